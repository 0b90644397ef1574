// GIF87a/89a reader: the block structure, the colour tables, the transparency of the graphic
// control extension and the row order. The first image is decoded (gif_lzw.cpp) straight into the
// image's pixel block, top-down and back to back, then its rows are moved to their bottom-up
// (and, when interlaced, de-interlaced) slots in place; a transparent index then gives the
// picture an alpha plane read off the placed pixels.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gif_lzw.h"
#include "gif_source.h"
#include "readers.h"

namespace {

struct GifState {
  GifState(InStream &in, ImageBuffer &img) : src(in), image(img) {}

  GifSource src;
  ImageBuffer &image;
  uint8_t globalTable[768];
  uint32_t globalCount = 0; // 0: the file has no global colour table
  int32_t transparent = -1; // from the graphic control extensions before the first image
  bool beforeImage = true;
};

struct ImageDescriptor {
  uint32_t width, height;
  bool interlaced;
  uint8_t localTable[768];
  uint32_t localCount; // 0: none
};

template <class Error> void Need(bool ok) {
  if (!ok)
    throw Error();
}

uint32_t Le16(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t TableEntries(uint8_t packed) {
  return 2u << (packed & 7);
}

void ReadHeader(GifState &s) {
  uint8_t h[6];
  Need<EGifFileReadError>(s.src.Bytes(h, 6));
  Need<EGifNotAGifFile>(std::memcmp(h, "GIF", 3) == 0 &&
                        (std::memcmp(h + 3, "87a", 3) == 0 || std::memcmp(h + 3, "89a", 3) == 0));
}

// Logical screen descriptor (its size and background are not used) and the global table.
void ReadScreen(GifState &s) {
  uint8_t d[7];
  Need<EGifFileReadError>(s.src.Bytes(d, 7));
  if (d[4] & 0x80) {
    s.globalCount = TableEntries(d[4]);
    Need<EGifFileReadError>(s.src.Bytes(s.globalTable, 3 * s.globalCount));
  }
}

void SkipSubBlocks(GifState &s) {
  for (;;) {
    uint8_t n;
    Need<EGifCorruptFile>(s.src.Byte(n));
    if (n == 0)
      return;
    Need<EGifCorruptFile>(s.src.Skip(n));
  }
}

// The fixed first block of plain text and application extensions.
void SkipFixedBlock(GifState &s, uint8_t size) {
  uint8_t n;
  Need<EGifCorruptFile>(s.src.Byte(n));
  Need<EGifCorruptFile>(n == size);
  Need<EGifCorruptFile>(s.src.Skip(n));
}

void ReadGraphicControl(GifState &s) {
  uint8_t b[6]; // size 4, packed fields, delay (2), transparent index, terminator
  Need<EGifCorruptFile>(s.src.Byte(b[0]));
  Need<EGifCorruptFile>(b[0] == 4);
  Need<EGifCorruptFile>(s.src.Bytes(b + 1, 5));
  Need<EGifCorruptFile>(b[5] == 0);
  if (s.beforeImage && (b[1] & 1))
    s.transparent = b[4];
}

void ReadExtension(GifState &s) {
  uint8_t label;
  Need<EGifCorruptFile>(s.src.Byte(label));
  switch (label) {
  case 0xF9: ReadGraphicControl(s); return;
  case 0x01: SkipFixedBlock(s, 12); break;
  case 0xFF: SkipFixedBlock(s, 11); break;
  default: break; // comment and unknown extensions: sub-blocks only
  }
  SkipSubBlocks(s);
}

// Reads blocks up to an image separator or the trailer and returns which of the two it was.
uint8_t ReadBlocks(GifState &s) {
  for (;;) {
    uint8_t b;
    Need<EGifCorruptFile>(s.src.Byte(b));
    switch (b) {
    case 0x2C: return b;
    case 0x3B: return b;
    case 0x21: ReadExtension(s); break;
    case 0x00: break;
    default: throw EGifCorruptFile();
    }
  }
}

void ReadImageDescriptor(GifState &s, ImageDescriptor &d) {
  uint8_t b[9];
  Need<EGifFileReadError>(s.src.Bytes(b, 9));
  d.width = Le16(b + 4);
  d.height = Le16(b + 6);
  d.interlaced = (b[8] & 0x40) != 0;
  d.localCount = 0;
  if (b[8] & 0x80) {
    d.localCount = TableEntries(b[8]);
    Need<EGifFileReadError>(s.src.Bytes(d.localTable, 3 * d.localCount));
  }
}

// Sizes the image and stores the colour table (file order red, green, blue) as blue, green, red.
void SetUpImage(GifState &s, const ImageDescriptor &d) {
  const uint8_t *table = d.localCount ? d.localTable : s.globalTable;
  uint32_t count = d.localCount ? d.localCount : s.globalCount;
  Need<EGifCorruptFile>(count > 0);
  s.image.SetSize(count, 8, d.width, d.height);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t *e = s.image.ColorMapEntry(i);
    e[0] = table[3 * i + 2];
    e[1] = table[3 * i + 1];
    e[2] = table[3 * i];
  }
  s.image.SetTransparentIndex(s.transparent);
}

// The decoder leaves its rows back to back (file row i at i * width); give each its stride.
void SpreadRows(uint8_t *block, size_t rows, size_t w, size_t stride) {
  if (stride == w)
    return;
  for (size_t r = rows; r-- > 1;) {
    std::memmove(block + r * stride, block + r * w, w);
    std::memset(block + r * stride + w, 0, stride - w);
  }
  std::memset(block + w, 0, stride - w);
}

// The block slot of each file row: rows are stored bottom-up, and interlaced rows arrive in four
// passes (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
std::vector<uint32_t> RowSlots(uint32_t h, bool interlaced) {
  static const uint32_t kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  std::vector<uint32_t> slots;
  slots.reserve(h);
  if (!interlaced) {
    for (uint32_t y = 0; y < h; ++y)
      slots.push_back(h - 1 - y);
    return slots;
  }
  for (const auto &pass : kPasses)
    for (uint32_t y = pass[0]; y < h; y += pass[1])
      slots.push_back(h - 1 - y);
  return slots;
}

// Moves the row in slot i to slot slots[i] for every i, in place, one cycle of the permutation at a
// time. Slots from `rows` on hold zeros: moving zeros onto zeros touches no memory, so a picture
// whose data ended early costs only what it holds.
void PermuteRows(uint8_t *block, const std::vector<uint32_t> &slots, size_t rows, size_t w,
                 size_t stride) {
  std::vector<uint8_t> done(slots.size()), carried(w), saved(w);
  for (size_t start = 0; start < slots.size(); ++start) {
    if (done[start])
      continue;
    bool carriedZero = start >= rows;
    if (!carriedZero)
      std::memcpy(carried.data(), block + start * stride, w);
    for (size_t at = start;;) {
      done[at] = 1;
      size_t to = slots[at];
      bool savedZero = to >= rows; // what slot `to` held before the cycle began
      if (to != start && !savedZero)
        std::memcpy(saved.data(), block + to * stride, w);
      if (!carriedZero)
        std::memcpy(block + to * stride, carried.data(), w);
      else if (!savedZero)
        std::memset(block + to * stride, 0, w);
      if (to == start)
        break;
      carried.swap(saved);
      carriedZero = savedZero;
      at = to;
    }
  }
}

// Puts the decoded rows (top-down, back to back at the block's start) into their slots.
void PlaceRows(ImageBuffer &image, size_t decoded, bool interlaced) {
  const size_t w = image.width, rows = (decoded + w - 1) / w;
  SpreadRows(image.pixels, rows, w, image.rowStride);
  PermuteRows(image.pixels, RowSlots(image.height, interlaced), rows, w, image.rowStride);
}

// Alpha 0 for every pixel of the transparent index, 255 for the rest. Pixels that the data ended
// before reaching hold index 0 by now, so they are as transparent as index 0 is.
void FillAlpha(ImageBuffer &image) {
  const uint8_t key = uint8_t(image.transparentIndex);
  uint8_t *alpha = image.AllocateAlpha();
  for (uint32_t y = 0; y < image.height; ++y, alpha += image.width) {
    const uint8_t *row = image.pixels + size_t(y) * image.rowStride;
    for (uint32_t x = 0; x < image.width; ++x)
      alpha[x] = row[x] == key ? 0 : 255;
  }
}

void ReadImage(GifState &s) {
  ImageDescriptor d;
  ReadImageDescriptor(s, d);
  uint8_t minCodeSize;
  Need<EGifCorruptFile>(s.src.Byte(minCodeSize));
  // Two is the least (one-bit images use it too); above eight the roots would not fit a byte.
  Need<EGifCorruptFile>(minCodeSize >= 2 && minCodeSize <= 8);
  SetUpImage(s, d);
  s.beforeImage = false;
  ImageBuffer &image = s.image;
  size_t pixels = size_t(image.width) * image.height;
  size_t decoded = DecodeGifLzw(s.src, minCodeSize, image.pixels, pixels,
                                size_t(image.rowStride) * image.height);
  // Pixels the data ends before reaching keep index 0.
  if (decoded > 0)
    PlaceRows(image, decoded, d.interlaced);
  if (image.transparentIndex >= 0)
    FillAlpha(image);
}

} // namespace

void ReadGif(InStream &in, ImageBuffer &image) {
  image.Reset();
  try {
    GifState s(in, image);
    ReadHeader(s);
    ReadScreen(s);
    if (ReadBlocks(s) == 0x3B)
      throw EGifNoMoreImages();
    ReadImage(s);
    ReadBlocks(s); // the rest up to the next image or the trailer must be sound too
  } catch (const std::bad_alloc &) {
    throw EImageTooLarge();
  }
}
