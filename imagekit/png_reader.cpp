// PNG reader: walks the chunks, checks every CRC and ordering rule, and streams the IDAT data
// through zlib into a stage of a few rows that are unfiltered and converted straight into the
// image; nothing larger than a few rows besides the image is ever held.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "png_rows.h"
#include "readers.h"

namespace {

constexpr uint32_t ChunkType(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

constexpr uint32_t kIHDR = ChunkType("IHDR"), kPLTE = ChunkType("PLTE"), kIDAT = ChunkType("IDAT"),
                   kIEND = ChunkType("IEND"), kbKGD = ChunkType("bKGD"), kgAMA = ChunkType("gAMA"),
                   kcHRM = ChunkType("cHRM"), ksBIT = ChunkType("sBIT"), kpHYs = ChunkType("pHYs"),
                   khIST = ChunkType("hIST"), ktRNS = ChunkType("tRNS"), ktIME = ChunkType("tIME"),
                   ktEXt = ChunkType("tEXt"), kzTXt = ChunkType("zTXt");

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

enum ColourType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// Enough for the largest chunk whose contents are looked at (a full PLTE); tEXt and zTXt only
// need their keyword, which ends within the first 80 bytes.
const size_t kKeepBytes = 768;
const size_t kInputBuffer = 16384;
const size_t kGather = 65536;
// Room that the row stage keeps free for zlib beyond one row.
const size_t kMinSpace = 16384;

[[noreturn]] void Fail(const char *why) {
  throw EPngError(why);
}

uint32_t Be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

unsigned Be16(const uint8_t *p) {
  return unsigned(p[0]) << 8 | p[1];
}

// One malloc'd block released on every way out of the reader.
struct Block {
  uint8_t *data = nullptr;
  ~Block() { std::free(data); }
  void Allocate(size_t size) {
    data = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (!data)
      throw EImageTooLarge();
  }
};

struct Inflater {
  z_stream z{};
  bool live = false;
  ~Inflater() {
    if (live)
      inflateEnd(&z);
  }
};

// The Adam7 passes: first column, first row, column step, row step.
const unsigned kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

struct PngReader {
  InStream &in;
  ImageBuffer &image;

  // Buffered input.
  std::vector<uint8_t> input;
  size_t inPos = 0, inEnd = 0;

  // Header.
  uint32_t width = 0, height = 0;
  unsigned depth = 0, colourType = 0, channels = 0;
  bool interlaced = false;

  // Chunk bookkeeping.
  bool seenHeader = false, seenPalette = false, seenData = false, dataClosed = false;
  unsigned paletteEntries = 0;
  uint8_t palette[768] = {};
  uint8_t background[3] = {}; // red, green, blue (or grey in [0]) reduced to 8 bits
  int backgroundIndex = -1;   // a palette image's bKGD index, -1 without one
  bool seenTransparency = false;
  unsigned transparencyBytes = 0; // of tRNS, kept in `transparency`
  uint8_t transparency[256] = {};
  uint8_t keep[kKeepBytes];

  // Image data.
  Inflater inflater;
  // Inflated rows collect in `stage` and are unfiltered in place, each against the row before it;
  // inflating many rows per call keeps zlib on its fast path.
  Block stage;
  size_t stageSize = 0, filled = 0, consumed = 0;
  size_t rowLen = 0;       // counts the filter byte
  unsigned pixelBytes = 1; // filter distance
  unsigned pass = 0;       // the current Adam7 pass; 7 for the one pass of a plain image
  uint32_t passWidth = 0, passHeight = 0, row = 0;
  bool firstRow = true, rowsDone = false, streamEnded = false;
  PngRowConversion conversion;
  Block scatter;      // one converted pass row before it is spread over the picture
  Block alphaScatter; // and its alpha
  Block gather;       // IDAT payloads waiting for zlib
  size_t gatherFill = 0;
  unsigned outPixelBytes = 1;

  PngReader(InStream &stream, ImageBuffer &target) : in(stream), image(target) {}

  size_t Fill();
  size_t ReadUpTo(uint8_t *dst, size_t n);
  void ReadExact(uint8_t *dst, size_t n);
  template <class Use> uint32_t StreamBody(uint32_t length, uint32_t crc, Use use);
  uint32_t ReadBody(uint32_t length, uint32_t crc);
  void CheckCrc(uint32_t crc);
  void Run();
  bool ReadChunk();
  void HandleChunk(uint32_t type, uint32_t length);
  void Header(uint32_t length);
  void Palette(uint32_t length);
  void Background(uint32_t length);
  void Transparency(uint32_t length);
  void Histogram(uint32_t length);
  void Keyword(uint32_t length);
  void CheckAncillary(uint32_t type, uint32_t length);
  void StartImage();
  void SetUpOutput();
  void SetUpTransparency();
  void SetUpColourKey();
  int SoleTransparentEntry() const;
  void ImageData(uint32_t length, uint32_t crc);
  void Gather(const uint8_t *p, size_t n);
  void FlushGather();
  bool NextIdatBuffered(uint32_t &length, uint32_t &crc);
  void Inflate(const uint8_t *data, size_t n);
  void Compact();
  void ConsumeRows();
  void EmitRow(const uint8_t *samples);
  void NextPass();
  bool ImageComplete() const { return rowsDone && streamEnded; }
};

size_t PngReader::Fill() {
  if (inPos == inEnd) {
    inPos = 0;
    inEnd = in.Read(input.data(), input.size());
  }
  return inEnd - inPos;
}

size_t PngReader::ReadUpTo(uint8_t *dst, size_t n) {
  size_t done = 0;
  while (done < n && Fill()) {
    size_t take = n - done < inEnd - inPos ? n - done : inEnd - inPos;
    std::memcpy(dst + done, input.data() + inPos, take);
    inPos += take;
    done += take;
  }
  return done;
}

void PngReader::ReadExact(uint8_t *dst, size_t n) {
  if (ReadUpTo(dst, n) != n)
    Fail("file ends inside a chunk");
}

// Hands a chunk's data to `use` piece by piece, straight from the input buffer, and returns the
// running CRC.
template <class Use> uint32_t PngReader::StreamBody(uint32_t length, uint32_t crc, Use use) {
  for (uint32_t done = 0; done < length;) {
    if (!Fill())
      Fail("file ends inside a chunk");
    size_t take = inEnd - inPos < length - done ? inEnd - inPos : length - done;
    const uint8_t *p = input.data() + inPos;
    crc = uint32_t(crc32(crc, p, uInt(take)));
    use(p, take, done);
    inPos += take;
    done += uint32_t(take);
  }
  return crc;
}

// Reads a chunk's data, keeping its first kKeepBytes in `keep`; returns the running CRC.
uint32_t PngReader::ReadBody(uint32_t length, uint32_t crc) {
  return StreamBody(length, crc, [this](const uint8_t *p, size_t take, size_t done) {
    if (done < kKeepBytes)
      std::memcpy(keep + done, p, take < kKeepBytes - done ? take : kKeepBytes - done);
  });
}

void PngReader::CheckCrc(uint32_t crc) {
  uint8_t stored[4];
  ReadExact(stored, 4);
  if (Be32(stored) != crc)
    Fail("chunk CRC mismatch");
}

void PngReader::Run() {
  input.resize(kInputBuffer);
  uint8_t signature[8];
  if (ReadUpTo(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0)
    Fail("not a PNG signature");
  while (ReadChunk()) {
  }
}

// Returns false after IEND, or at a clean end of the file once the image is complete.
bool PngReader::ReadChunk() {
  uint8_t head[8];
  size_t got = ReadUpTo(head, 8);
  if (got == 0 && seenData && ImageComplete())
    return false;
  if (got != 8)
    Fail("file ends before the image is complete");
  uint32_t length = Be32(head), type = Be32(head + 4);
  if (length & 0x80000000u)
    Fail("chunk length out of range");
  if (!seenHeader && type != kIHDR)
    Fail("first chunk is not IHDR");
  if (seenData && !dataClosed && type != kIDAT) {
    dataClosed = true;
    if (!ImageComplete())
      Fail("image data ends early");
  }
  uint32_t crc = uint32_t(crc32(0, head + 4, 4));
  if (type == kIDAT) {
    ImageData(length, crc);
    return true;
  }
  CheckCrc(ReadBody(length, crc));
  HandleChunk(type, length);
  return type != kIEND;
}

void PngReader::HandleChunk(uint32_t type, uint32_t length) {
  if (type == kIHDR)
    Header(length);
  else if (type == kPLTE)
    Palette(length);
  else if (type == kIEND) {
    if (!seenData)
      Fail("no image data");
  } else if (type == kbKGD)
    Background(length);
  else if (type == ktRNS)
    Transparency(length);
  else if (type == khIST)
    Histogram(length);
  else if (type == ktEXt || type == kzTXt)
    Keyword(length);
  else
    CheckAncillary(type, length);
}

void PngReader::Header(uint32_t length) {
  if (seenHeader)
    Fail("second IHDR");
  if (length != 13)
    Fail("IHDR length");
  seenHeader = true;
  width = Be32(keep);
  height = Be32(keep + 4);
  depth = keep[8];
  colourType = keep[9];
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    Fail("image size out of range");
  if (keep[10] != 0 || keep[11] != 0 || keep[12] > 1)
    Fail("unknown compression, filter or interlace method");
  interlaced = keep[12] == 1;
  bool anyDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  bool wide = depth == 8 || depth == 16;
  switch (colourType) {
  case kGrey: channels = 1; break;
  case kRgb: channels = 3, anyDepth = wide; break;
  case kPalette: channels = 1, anyDepth = anyDepth && depth != 16; break;
  case kGreyAlpha: channels = 2, anyDepth = wide; break;
  case kRgba: channels = 4, anyDepth = wide; break;
  default: Fail("unknown colour type");
  }
  if (!anyDepth)
    Fail("bit depth not allowed for the colour type");
}

void PngReader::Palette(uint32_t length) {
  if (seenPalette)
    Fail("second PLTE");
  if (colourType == kGrey || colourType == kGreyAlpha)
    Fail("PLTE in a greyscale image");
  // A palette image with IDAT before PLTE was refused at its first IDAT, so a PLTE after IDAT can
  // only be a truecolour one, which nothing reads: it is checked like any PLTE and ignored.
  if (length % 3 != 0 || length > 768 || length == 0)
    Fail("PLTE length");
  seenPalette = true;
  paletteEntries = length / 3;
  if (depth < 16 && paletteEntries > (1u << depth))
    throw ESubscriptOutOfRange();
  std::memcpy(palette, keep, length);
  if (backgroundIndex >= 0 && unsigned(backgroundIndex) >= paletteEntries)
    Fail("bKGD index out of range");
}

void PngReader::Background(uint32_t length) {
  if (seenData)
    return; // the rows are made already: a late background changes nothing
  if (colourType == kPalette) {
    if (length < 1)
      Fail("bKGD too short");
    // Before PLTE the index waits for the palette to be checked against.
    backgroundIndex = keep[0];
    if (seenPalette && keep[0] >= paletteEntries)
      Fail("bKGD index out of range");
    return;
  }
  unsigned samples = colourType == kRgb || colourType == kRgba ? 3 : 1;
  if (length < 2 * samples)
    Fail("bKGD too short");
  for (unsigned i = 0; i < samples; ++i) {
    unsigned value = Be16(keep + 2 * i);
    if (depth < 16 && value >= (1u << depth))
      Fail("bKGD value out of range");
    background[i] = uint8_t(depth == 16 ? value >> 8 : value);
  }
}

void PngReader::Transparency(uint32_t length) {
  if (seenData)
    Fail("tRNS after IDAT");
  if (colourType == kPalette && !seenPalette)
    Fail("tRNS before PLTE");
  bool ok = (colourType == kGrey && length == 2) || (colourType == kRgb && length == 6) ||
            (colourType == kPalette && length <= paletteEntries);
  if (!ok)
    Fail("tRNS length");
  if (seenTransparency)
    return; // a file may hold one; of a repeated one the first counts, as other decoders have it
  seenTransparency = true;
  transparencyBytes = length;
  std::memcpy(transparency, keep, length);
}

void PngReader::Histogram(uint32_t length) {
  if (seenData)
    Fail("hIST after IDAT");
  if (!seenPalette)
    Fail("hIST before PLTE");
  if (length != 2 * paletteEntries)
    Fail("hIST length");
}

// tEXt and zTXt: a keyword of 1 to 79 printable Latin-1 characters without leading, trailing or
// doubled spaces, then a NUL.
void PngReader::Keyword(uint32_t length) {
  size_t limit = length < 80 ? length : 80;
  const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(keep, 0, limit));
  if (!nul || nul == keep)
    Fail("text keyword missing or too long");
  size_t n = size_t(nul - keep);
  if (keep[0] == ' ' || keep[n - 1] == ' ')
    Fail("text keyword has leading or trailing space");
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = keep[i];
    if (c < 32 || (c > 126 && c < 161))
      Fail("text keyword character");
    if (c == ' ' && i + 1 < n && keep[i + 1] == ' ')
      Fail("text keyword has doubled spaces");
  }
}

void PngReader::CheckAncillary(uint32_t type, uint32_t length) {
  if (!(type & 0x20000000u))
    Fail("unknown critical chunk");
  if (type == kgAMA || type == kcHRM || type == ksBIT) {
    if (seenPalette || seenData)
      Fail("gAMA, cHRM or sBIT after PLTE or IDAT");
    static const uint32_t kSbit[7] = {1, 0, 3, 3, 2, 0, 4};
    uint32_t want = type == kgAMA ? 4 : type == kcHRM ? 32 : kSbit[colourType];
    if (length != want)
      Fail("gAMA, cHRM or sBIT length");
  } else if (type == kpHYs) {
    if (seenData)
      Fail("pHYs after IDAT");
    if (length != 9)
      Fail("pHYs length");
  } else if (type == ktIME && length != 7) {
    Fail("tIME length");
  }
}

void PngReader::SetUpOutput() {
  bool keepPacked = !interlaced && (depth == 1 || depth == 4 || depth == 8);
  unsigned outBits = 8;
  if (colourType == kGrey || colourType == kPalette) {
    if (depth == 16)
      conversion.format = PngRowFormat::Grey16;
    else if (keepPacked)
      conversion.format = PngRowFormat::Copy, outBits = depth;
    else
      conversion.format = depth == 8 ? PngRowFormat::Copy : PngRowFormat::Expand;
  } else if (colourType == kRgb) {
    conversion.format = depth == 8 ? PngRowFormat::Rgb8 : PngRowFormat::Rgb16;
    outBits = 24;
  } else if (colourType == kGreyAlpha) {
    conversion.format = depth == 8 ? PngRowFormat::GreyAlpha8 : PngRowFormat::GreyAlpha16;
    conversion.background[0] = background[0];
  } else {
    conversion.format = depth == 8 ? PngRowFormat::Rgba8 : PngRowFormat::Rgba16;
    conversion.background[0] = background[2];
    conversion.background[1] = background[1];
    conversion.background[2] = background[0];
    outBits = 24;
  }
  conversion.bits = depth;
  outPixelBytes = outBits == 24 ? 3 : 1;

  unsigned mapBits = depth > 8 || colourType == kGreyAlpha ? 8 : depth;
  uint32_t colours = outBits == 24 ? 0 : 1u << mapBits;
  image.SetSize(colours, outBits, width, height);
  if (colourType == kPalette) {
    for (unsigned i = 0; i < paletteEntries; ++i) {
      uint8_t *entry = image.ColorMapEntry(i);
      entry[0] = palette[3 * i + 2], entry[1] = palette[3 * i + 1], entry[2] = palette[3 * i];
    }
  } else if (colours) {
    for (uint32_t i = 0; i < colours; ++i)
      std::memset(image.ColorMapEntry(i), int(i * 255 / (colours - 1)), 3);
  }
  SetUpTransparency();
}

// The alpha plane, for the pictures that can be transparent: the alpha types, and the others
// with a tRNS chunk that names anything (a palette tRNS may be empty).
void PngReader::SetUpTransparency() {
  PngRowConversion &c = conversion;
  if (colourType == kGreyAlpha || colourType == kRgba) {
    c.alpha = PngAlphaSource::Channel;
  } else if (!seenTransparency || transparencyBytes == 0) {
    return;
  } else if (colourType == kPalette) {
    // Entries past the end of tRNS are opaque.
    std::memset(c.alphaOf, 255, sizeof c.alphaOf);
    std::memcpy(c.alphaOf, transparency, transparencyBytes);
    c.alpha = PngAlphaSource::Table;
    image.SetTransparentIndex(SoleTransparentEntry());
  } else if (colourType == kGrey && depth <= 8) {
    std::memset(c.alphaOf, 255, sizeof c.alphaOf);
    c.alphaOf[Be16(transparency) & ((1u << depth) - 1)] = 0;
    c.alpha = PngAlphaSource::Table;
  } else {
    SetUpColourKey();
  }
  image.AllocateAlpha();
}

// 16-bit grey and truecolour: the tRNS samples laid out as a pixel of the unfiltered row, so a
// pixel is compared whole and at full depth. Below 16 bits only the sample's own bits count.
void PngReader::SetUpColourKey() {
  PngRowConversion &c = conversion;
  c.alpha = PngAlphaSource::ColourKey;
  const unsigned samples = colourType == kRgb ? 3 : 1;
  c.keyBytes = samples * depth / 8;
  for (unsigned i = 0; i < samples; ++i) {
    unsigned value = Be16(transparency + 2 * i);
    if (depth == 16)
      c.key[2 * i] = uint8_t(value >> 8), c.key[2 * i + 1] = uint8_t(value);
    else
      c.key[i] = uint8_t(value);
  }
}

// The palette entry that tRNS alone makes fully transparent, which modules may treat as the
// picture's transparent index as they do a GIF's; -1 when no entry or several are.
int PngReader::SoleTransparentEntry() const {
  int found = -1;
  for (unsigned i = 0; i < transparencyBytes; ++i)
    if (transparency[i] == 0) {
      if (found >= 0)
        return -1;
      found = int(i);
    }
  return found;
}

void PngReader::StartImage() {
  if (colourType == kPalette && !seenPalette)
    Fail("IDAT before PLTE");
  unsigned bitsPerPixel = depth * channels;
  // Deflate expands at most 1032 times, so a header whose pixels the rest of the file cannot hold
  // is refused before the image is allocated rather than after it has been.
  uint64_t leastInput = uint64_t(width) * height / (8 * 1032) * bitsPerPixel;
  size_t rest = in.RemainingHint();
  if (rest != SIZE_MAX && leastInput > uint64_t(rest) + (inEnd - inPos) + 64)
    Fail("image data larger than the rest of the file can hold");
  SetUpOutput();
  pixelBytes = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
  uint64_t fullRow = (uint64_t(width) * bitsPerPixel + 7) / 8 + 1;
  if (fullRow > ImageBuffer::kMaxPixelBytes)
    throw EImageTooLarge();
  stageSize = 3 * size_t(fullRow) + 2 * kMinSpace;
  stage.Allocate(stageSize);
  if (interlaced) {
    scatter.Allocate(size_t(width) * outPixelBytes);
    if (image.alpha)
      alphaScatter.Allocate(width);
  }
  if (inflateInit(&inflater.z) != Z_OK)
    throw EImageTooLarge();
  inflater.live = true;
  pass = interlaced ? 0 : 7;
  NextPass();
}

// Moves to the next pass that has pixels (for a plain image: the one full pass).
void PngReader::NextPass() {
  unsigned bitsPerPixel = depth * channels;
  for (;;) {
    if (pass == 7 && !interlaced) {
      passWidth = width, passHeight = height;
    } else if (pass < 7) {
      const unsigned *p = kPasses[pass];
      passWidth = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
      passHeight = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
    } else {
      rowsDone = true;
      return;
    }
    if (passWidth && passHeight)
      break;
    ++pass;
  }
  rowLen = size_t((uint64_t(passWidth) * bitsPerPixel + 7) / 8) + 1;
  row = 0, firstRow = true;
}

// A run of IDAT chunks. Encoders often write small ones, so their payloads are gathered (each
// chunk's CRC checked as it ends) to hand zlib large inputs; the run goes on while the next chunk
// header in the input buffer is another IDAT, and ReadChunk brings any other one back here.
void PngReader::ImageData(uint32_t length, uint32_t crc) {
  if (dataClosed)
    Fail("IDAT chunks not consecutive");
  if (!seenData) {
    StartImage();
    gather.Allocate(kGather);
    seenData = true;
  }
  do {
    CheckCrc(StreamBody(length, crc,
                        [this](const uint8_t *p, size_t take, size_t) { Gather(p, take); }));
  } while (NextIdatBuffered(length, crc));
  FlushGather();
}

void PngReader::Gather(const uint8_t *p, size_t n) {
  if (gatherFill == 0 && n >= kGather / 4) {
    Inflate(p, n); // already large: no copy
    return;
  }
  while (n > 0) {
    size_t take = n < kGather - gatherFill ? n : kGather - gatherFill;
    std::memcpy(gather.data + gatherFill, p, take);
    gatherFill += take, p += take, n -= take;
    if (gatherFill == kGather)
      FlushGather();
  }
}

void PngReader::FlushGather() {
  if (gatherFill > 0)
    Inflate(gather.data, gatherFill);
  gatherFill = 0;
}

bool PngReader::NextIdatBuffered(uint32_t &length, uint32_t &crc) {
  if (inEnd - inPos < 8 || Be32(input.data() + inPos + 4) != kIDAT)
    return false;
  length = Be32(input.data() + inPos);
  if (length & 0x80000000u)
    Fail("chunk length out of range");
  crc = uint32_t(crc32(0, input.data() + inPos + 4, 4));
  inPos += 8;
  return true;
}

void PngReader::Inflate(const uint8_t *data, size_t n) {
  if (streamEnded)
    Fail("IDAT data after the end of the zlib stream");
  z_stream &z = inflater.z;
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = uInt(n);
  while (z.avail_in > 0) {
    if (stageSize - filled < rowLen + kMinSpace)
      Compact();
    z.next_out = stage.data + filled;
    z.avail_out = uInt(stageSize - filled);
    int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END)
      streamEnded = true;
    else if (status != Z_OK)
      Fail(status == Z_NEED_DICT ? "zlib preset dictionary" : z.msg ? z.msg : "zlib error");
    filled = stageSize - z.avail_out;
    ConsumeRows();
    if (rowsDone) {
      if (filled != consumed)
        Fail("more image data than the image holds");
      filled = consumed = 0;
    }
    if (streamEnded) {
      if (!rowsDone)
        Fail("too little image data");
      if (z.avail_in > 0)
        Fail("IDAT data after the end of the zlib stream");
    }
  }
}

// Moves the bytes not yet used, and the row above them that the filters need, to the front.
void PngReader::Compact() {
  size_t from = firstRow ? consumed : consumed - rowLen;
  std::memmove(stage.data, stage.data + from, filled - from);
  filled -= from, consumed -= from;
}

void PngReader::ConsumeRows() {
  while (!rowsDone && filled - consumed >= rowLen) {
    uint8_t *cur = stage.data + consumed;
    if (!PngUnfilterRow(cur[0], cur + 1, firstRow ? nullptr : cur - rowLen + 1, rowLen - 1,
                        pixelBytes))
      Fail("unknown filter type");
    EmitRow(cur + 1);
    consumed += rowLen, firstRow = false;
    if (++row == passHeight) {
      ++pass;
      NextPass();
    }
  }
}

// Spreads `count` pixels of `bytes` bytes each from `src` to every `step`-th pixel of `dst`.
void SpreadPixels(const uint8_t *src, uint32_t count, unsigned bytes, size_t step, uint8_t *dst) {
  step *= bytes;
  if (bytes == 1) {
    for (uint32_t x = 0; x < count; ++x, dst += step)
      *dst = src[x];
  } else {
    for (uint32_t x = 0; x < count; ++x, dst += step, src += 3)
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
  }
}

void PngReader::EmitRow(const uint8_t *samples) {
  if (!interlaced) {
    PngConvertRow(conversion, samples, width, image.RowFromTop(row),
                  image.alpha ? image.AlphaRowFromTop(row) : nullptr);
    return;
  }
  const unsigned *p = kPasses[pass];
  const uint32_t y = p[1] + row * p[3];
  PngConvertRow(conversion, samples, passWidth, scatter.data, alphaScatter.data);
  SpreadPixels(scatter.data, passWidth, outPixelBytes, p[2],
               image.RowFromTop(y) + size_t(p[0]) * outPixelBytes);
  if (image.alpha)
    SpreadPixels(alphaScatter.data, passWidth, 1, p[2], image.AlphaRowFromTop(y) + p[0]);
}

} // namespace

void ReadPng(InStream &in, ImageBuffer &image) {
  try {
    PngReader reader(in, image);
    reader.Run();
  } catch (const std::bad_alloc &) {
    throw EImageTooLarge();
  }
}
