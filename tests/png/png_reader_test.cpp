// PNG reader: the committed fixtures against their expected pixels, and one corrupted file per
// refusal rule, built here by patching a valid file (with its CRCs fixed up unless the rule is
// the CRC itself).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "readers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- fixtures ------------------------------------------------------------------------------

Bytes FromHex(const std::string &hex) {
  // Each pair of hex digits becomes one byte, so "a5ff" gives {0xA5, 0xFF}; a trailing odd digit
  // is dropped because the loop needs two characters, and an empty line gives no bytes.
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The optional alpha section after the pixel rows: a line "alpha", then one hex line a row.
void CheckFixtureAlpha(std::ifstream &expect, const ImageBuffer &image) {
  std::string line;
  // Running out of lines here means the .expect file has no alpha section, which must match a
  // decoder that left the alpha plane null.
  if (!std::getline(expect, line)) {
    EXPECT_EQ(image.alpha, nullptr) << "an opaque picture has no alpha plane";
    return;
  }
  ASSERT_EQ(line, "alpha");
  ASSERT_NE(image.alpha, nullptr);
  // Only `width` alpha bytes per row are compared, one byte per pixel, so any padding past the
  // width is not checked.
  for (uint32_t y = 0; y < image.height; ++y) {
    ASSERT_TRUE(std::getline(expect, line));
    const uint8_t *row = image.AlphaRowFromTop(y);
    EXPECT_EQ(Bytes(row, row + image.width), FromHex(line)) << "alpha row " << y;
  }
}

// The .expect file holds width, height, bits per pixel, colour count and transparent index on its
// first line, then the colour map as hex, then one hex line per pixel row, then the optional alpha
// section.
void CheckFixture(const std::string &name) {
  SCOPED_TRACE(name);
  std::string base = std::string(VX_TEST_DATA_DIR) + "/png/" + name;
  std::ifstream expect(base + ".expect");
  ASSERT_TRUE(expect.good());
  uint32_t width, height, bpp, colours;
  int32_t transparent;
  expect >> width >> height >> bpp >> colours >> transparent;
  std::string mapHex, rowHex;
  // The stream extraction stops before the newline, so this read only consumes the rest of the
  // first line; without it the colour map would read as an empty string.
  std::getline(expect, mapHex); // rest of the first line
  std::getline(expect, mapHex);

  FILE *file = std::fopen((base + ".png").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  FileInStream in(file);
  ImageBuffer image;
  // The file is closed whether or not decoding throws, and the size checks below then stop the
  // test.
  EXPECT_NO_THROW(ReadPng(in, image));
  std::fclose(file);
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.bitsPerPixel, bpp);
  ASSERT_EQ(image.colorCount, colours);
  EXPECT_EQ(image.transparentIndex, transparent);
  Bytes map = FromHex(mapHex);
  // Three bytes per colour, so a file with no colour map needs an empty second line.
  ASSERT_EQ(map.size(), size_t(colours) * 3);
  if (colours) {
    EXPECT_EQ(Bytes(image.colorMap, image.colorMap + map.size()), map);
  }
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_TRUE(std::getline(expect, rowHex));
    Bytes want = FromHex(rowHex);
    // For example, 4 pixels at 2 bits give a one-byte hex line, and every byte up to `rowStride`
    // is expected to be zero.
    want.resize(image.rowStride, 0); // padding bits and bytes are zero
    const uint8_t *row = image.RowFromTop(y);
    EXPECT_EQ(Bytes(row, row + image.rowStride), want) << "row " << y;
  }
  CheckFixtureAlpha(expect, image);
}

TEST(PngFixtures, EveryLayoutMatchesItsExpectedPixels) {
  for (const char *name : {"grey1", "grey2", "grey4", "grey4_adam7", "grey16", "pal4", "pal2",
                           "pal8_adam7", "rgb8", "rgb16_adam7", "ga8_bkgd", "ga16", "rgba8_no_bkgd",
                           "rgba16_bkgd", "rgb8_no_iend", "pal1_ancillary"})
    CheckFixture(name);
}

// The alpha plane beside unchanged pixels: alpha channels (interlaced too), palette tRNS with one
// and with two fully transparent entries, and grey and truecolour keys whose neighbours differ
// only in their low byte or have the key's bits above the depth.
TEST(PngFixtures, TransparencyGivesTheAlphaPlane) {
  for (const char *name : {"rgba8_adam7", "pal4_trns", "pal2_trns_adam7", "grey4_trns",
                           "grey2_trns_high_bits", "grey16_trns", "rgb8_trns", "rgb16_trns"})
    CheckFixture(name);
}

// ---- an in-test PNG builder ----------------------------------------------------------------

struct Chunk {
  // A four-letter chunk type and its payload; `badCrc` makes Serialise flip the lowest bit of the
  // stored CRC.
  std::string type;
  Bytes data;
  bool badCrc = false;
};

struct Png {
  Bytes signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<Chunk> chunks;

  // Writes the signature, then each chunk as a big-endian length, the type, the data and a CRC-32
  // over type plus data, so edits to `data` always get a matching CRC unless `badCrc` is set.
  Bytes Serialise() const {
    Bytes out = signature;
    for (const Chunk &c : chunks) {
      uint32_t n = uint32_t(c.data.size());
      Bytes body(c.type.begin(), c.type.end());
      body.insert(body.end(), c.data.begin(), c.data.end());
      uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size()))) ^ (c.badCrc ? 1 : 0);
      for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(n >> s));
      out.insert(out.end(), body.begin(), body.end());
      for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(crc >> s));
    }
    return out;
  }
  // Index of the first chunk of that type, or `chunks.size()` when there is none.
  size_t Find(const std::string &type) const {
    for (size_t i = 0; i < chunks.size(); ++i)
      if (chunks[i].type == type)
        return i;
    return chunks.size();
  }
  // Refers to the first chunk of the type; every caller here names a type the file holds.
  Chunk &operator[](const std::string &type) { return chunks[Find(type)]; }
  // Puts the chunk just before the first chunk of type `before`, or appends it when there is none;
  // repeated inserts before the same type keep their call order.
  void Insert(const std::string &before, Chunk c) {
    chunks.insert(chunks.begin() + long(Find(before)), std::move(c));
  }
  // Only the first chunk of the type is erased.
  void Remove(const std::string &type) { chunks.erase(chunks.begin() + long(Find(type))); }
};

Bytes Be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Level-9 deflate with the given window bits, so bits 9 to 15 give a header CINFO of bits minus 8;
// the output buffer exceeds deflateBound, so one Z_FINISH call completes the stream.
Bytes Zlib(const Bytes &raw, int windowBits = 15) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(raw.size())) + 16);
  z.next_in = const_cast<Bytef *>(raw.data());
  z.avail_in = uInt(raw.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Unfiltered image data of `height` rows of `rowBytes` bytes, every row filter type 0.
Bytes RawRows(uint32_t rowBytes, uint32_t height) {
  // Each row is a filter byte 0 and then `(i * 37 + y * 11) mod 256`, so row 1 begins 11, 48, 85.
  Bytes raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (uint32_t i = 0; i < rowBytes; ++i)
      raw.push_back(uint8_t(i * 37 + y * 11));
  }
  return raw;
}

// A 4x3 image of the colour type and depth; palette images get a 2-entry PLTE.
Png Valid(uint8_t colourType = 3, uint8_t depth = 2, uint32_t width = 4, uint32_t height = 3) {
  // IHDR is width, height, depth, colour type and three zero bytes for compression, filter and
  // interlace method.
  Png png;
  Bytes ihdr = Be32(width);
  Bytes h = Be32(height);
  ihdr.insert(ihdr.end(), h.begin(), h.end());
  ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
  png.chunks.push_back({"IHDR", ihdr});
  // Channels per PNG colour type: grey 1, truecolour 3, palette 1, grey+alpha 2, truecolour+alpha
  // 4; types 1 and 5 have none.
  static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  if (colourType == 3)
    png.chunks.push_back({"PLTE", {1, 2, 3, 4, 5, 6}});
  // Row bytes are the row's bits rounded up to bytes, so the default palette image of 4 pixels at
  // depth 2 has (8 + 7) / 8 = 1 byte per row.
  Bytes raw = RawRows((width * depth * kChannels[colourType] + 7) / 8, height);
  // Each position at a multiple of row bytes plus one is a filter byte and stays 0; at depth 2,
  // 0x44 is 01 00 01 00, the indices 1, 0, 1, 0.
  if (colourType == 3) // keep indices inside the 2-entry palette
    for (size_t i = 0; i < raw.size(); ++i)
      raw[i] = i % ((width * depth + 7) / 8 + 1) == 0 ? 0 : 0x44;
  png.chunks.push_back({"IDAT", Zlib(raw)});
  png.chunks.push_back({"IEND", {}});
  return png;
}

// The default rest is a NUL separator then "value", with the length given so the NUL is kept;
// passing "" leaves no separator at all.
Bytes Text(const std::string &keyword, const std::string &rest = std::string("\0value", 6)) {
  Bytes out(keyword.begin(), keyword.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Sets the zlib header of an IDAT payload, with a header check that passes.
void SetZlibHeader(Bytes &stream, uint8_t cmf, uint8_t flagBits) {
  stream[0] = cmf;
  uint8_t flg = uint8_t(flagBits & 0xE0);
  flg = uint8_t(flg + (31 - (cmf * 256u + flg) % 31) % 31);
  stream[1] = flg;
}

// Decodes the bytes in memory, letting any exception reach the caller.
void Decode(const Bytes &file, ImageBuffer &image) {
  MemInStream in(file.data(), file.size());
  ReadPng(in, image);
}

// EXPECT rather than ASSERT, so a missing fixture gives an empty byte vector.
Bytes ReadFixture(const std::string &name) {
  std::ifstream f(std::string(VX_TEST_DATA_DIR) + "/png/" + name + ".png", std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The chunks of a well-formed file, in order.
Png Parse(const Bytes &file) {
  // Starts past the 8-byte signature and reads length, type and data, skipping the CRC; it stops
  // once fewer than 12 bytes remain, and lengths are not checked against the file size.
  Png png;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n =
        uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    Chunk c{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8), {}};
    c.data.assign(file.begin() + long(at) + 8, file.begin() + long(at + 8 + n));
    png.chunks.push_back(c);
    at += 12 + n;
  }
  return png;
}

// Compares size, depth, colour map, each row including its padding up to `rowStride`, and `width *
// height` alpha bytes from the start of the plane.
void ExpectSamePicture(const ImageBuffer &a, const ImageBuffer &b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.bitsPerPixel, b.bitsPerPixel);
  ASSERT_EQ(a.colorCount, b.colorCount);
  EXPECT_EQ(Bytes(a.colorMap, a.colorMap + 3 * a.colorCount),
            Bytes(b.colorMap, b.colorMap + 3 * b.colorCount));
  for (uint32_t y = 0; y < a.height; ++y)
    EXPECT_EQ(Bytes(a.RowFromTop(y), a.RowFromTop(y) + a.rowStride),
              Bytes(b.RowFromTop(y), b.RowFromTop(y) + b.rowStride))
        << "row " << y;
  ASSERT_EQ(a.alpha == nullptr, b.alpha == nullptr);
  if (a.alpha) {
    EXPECT_EQ(Bytes(a.alpha, a.alpha + size_t(a.width) * a.height),
              Bytes(b.alpha, b.alpha + size_t(b.width) * b.height));
  }
}

// Chunks out of their usual places that change no pixel: each fixture decodes as its .expect
// says, and exactly as the same file without that chunk.
TEST(PngFixtures, MisplacedChunksChangeNoPixel) {
  // The fixture, the chunk that is out of place, and the chunks that must stand just before and
  // just after it.
  const struct {
    const char *name, *chunk, *after, *before;
  } cases[] = {{"rgb8_late_plte", "PLTE", "IDAT", "IEND"},
               {"rgba8_late_bkgd", "bKGD", "IDAT", "IEND"},
               {"pal4_bkgd_first", "bKGD", "IHDR", "PLTE"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CheckFixture(c.name);
    const Bytes file = ReadFixture(c.name);
    Png without = Parse(file);
    // Serialise recomputes every CRC, so an identical round trip shows the parse lost nothing and
    // the fixture's CRCs were right; the removed chunk is then the only difference.
    ASSERT_EQ(without.Serialise(), file) << "parsed back to the same bytes";
    const size_t at = without.Find(c.chunk);
    ASSERT_EQ(at, without.Find(c.after) + 1) << "the chunk stands where the case says";
    ASSERT_EQ(at + 1, without.Find(c.before));
    without.Remove(c.chunk);
    ImageBuffer misplaced, plain;
    ASSERT_NO_THROW(Decode(file, misplaced));
    ASSERT_NO_THROW(Decode(without.Serialise(), plain));
    // Same size, map, rows and alpha plane with and without the misplaced chunk.
    ExpectSamePicture(misplaced, plain);
  }
}

// Which exception a refused file must raise.
enum class Want { Png, Subscript };

struct Refusal {
  const char *rule;
  // Builds the corrupted file each time the test calls it.
  std::function<Bytes()> make;
  Want want;
};

// The base file is taken by value, so each edit works on a copy and the shared bases stay valid.
Bytes With(Png png, const std::function<void(Png &)> &edit) {
  edit(png);
  return png.Serialise();
}

Bytes Patched(Bytes file, size_t offset, uint8_t value) {
  // `at` throws std::out_of_range on an offset past the file.
  file.at(offset) = value;
  return file;
}

// Byte offset of the IHDR data in a serialised file.
const size_t kIhdrData = 8 + 8;

std::vector<Refusal> Refusals() {
  // Bases for the rules: a 4x3 palette image at depth 2, and 8-bit grey, truecolour and
  // truecolour+alpha images.
  Png pal = Valid(), grey = Valid(0, 8), rgb = Valid(2, 8), rgba = Valid(6, 8);
  // IHDR data offsets used: 8 depth, 9 colour type, 10 compression, 11 filter, 12 interlace.
  auto ihdrByte = [](Png png, size_t at, uint8_t v) {
    return With(png, [&](Png &p) { p["IHDR"].data.at(at) = v; });
  };
  // Only the stated size changes; the IDAT still holds 4x3 of 8-bit grey.
  auto ihdrSize = [](uint32_t w, uint32_t h) {
    return With(Valid(0, 8), [&](Png &p) {
      Bytes size = Be32(w), hb = Be32(h);
      std::copy(size.begin(), size.end(), p["IHDR"].data.begin());
      std::copy(hb.begin(), hb.end(), p["IHDR"].data.begin() + 4);
    });
  };
  auto before = [](Png png, const std::string &where, Chunk c) {
    return With(png, [&](Png &p) { p.Insert(where, c); });
  };
  auto zlibHead = [](Png png, uint8_t cmf, uint8_t flags) {
    return With(png, [&](Png &p) { SetZlibHeader(p["IDAT"].data, cmf, flags); });
  };
  // A well-formed four-byte gAMA payload, so gAMA rules fail on placement only.
  Bytes gama = {0, 0, 0xB1, 0x8F};
  // Each maker captures its base by value and builds the file on demand.
  return {
      {"signature", [=] { return Patched(pal.Serialise(), 1, 'Q'); }, Want::Png},
      {"signature cut short", [=] { return Bytes(pal.signature.begin(), pal.signature.end() - 1); },
       Want::Png},
      {"first chunk not IHDR",
       [=] {
         // Placed before IHDR, so the file's first chunk is gAMA.
         return before(pal, "IHDR", {"gAMA", gama});
       },
       Want::Png},
      {"second IHDR", [=] { return before(pal, "PLTE", pal.chunks[0]); }, Want::Png},
      {"IHDR length 14", [=] { return With(pal, [](Png &p) { p["IHDR"].data.push_back(0); }); },
       Want::Png},
      {"compression method 1", [=] { return ihdrByte(pal, 10, 1); }, Want::Png},
      {"filter method 1", [=] { return ihdrByte(pal, 11, 1); }, Want::Png},
      {"interlace method 2", [=] { return ihdrByte(pal, 12, 2); }, Want::Png},
      {"depth 3", [=] { return ihdrByte(grey, 8, 3); }, Want::Png},
      {"grey depth 32", [=] { return ihdrByte(grey, 8, 32); }, Want::Png},
      {"truecolour depth 4", [=] { return ihdrByte(rgb, 8, 4); }, Want::Png},
      {"grey+alpha depth 2", [=] { return ihdrByte(Valid(4, 8), 8, 2); }, Want::Png},
      {"truecolour+alpha depth 1", [=] { return ihdrByte(rgba, 8, 1); }, Want::Png},
      {"palette depth 16", [=] { return ihdrByte(pal, 8, 16); }, Want::Png},
      {"colour type 1", [=] { return ihdrByte(grey, 9, 1); }, Want::Png},
      {"colour type 5", [=] { return ihdrByte(grey, 9, 5); }, Want::Png},
      {"colour type 7", [=] { return ihdrByte(grey, 9, 7); }, Want::Png},
      {"width 0", [=] { return ihdrSize(0, 3); }, Want::Png},
      {"height 0", [=] { return ihdrSize(4, 0); }, Want::Png},
      {"width 2^31", [=] { return ihdrSize(0x80000000u, 3); }, Want::Png},
      {"chunk length top bit", [=] { return Patched(pal.Serialise(), 8, 0x80); }, Want::Png},
      {"IHDR CRC", [=] { return With(pal, [](Png &p) { p["IHDR"].badCrc = true; }); }, Want::Png},
      {"PLTE CRC", [=] { return With(pal, [](Png &p) { p["PLTE"].badCrc = true; }); }, Want::Png},
      {"IDAT CRC", [=] { return With(pal, [](Png &p) { p["IDAT"].badCrc = true; }); }, Want::Png},
      {"IEND CRC", [=] { return With(pal, [](Png &p) { p["IEND"].badCrc = true; }); }, Want::Png},
      {"ancillary chunk CRC",
       [=] {
         // An ancillary chunk (lowercase first letter) with its CRC flipped is still refused.
         return before(pal, "IDAT", {"prVt", {1, 2, 3}, true});
       },
       Want::Png},
      {"unknown critical chunk",
       [=] {
         // An uppercase first letter marks this unknown chunk as critical.
         return before(pal, "IDAT", {"XyZw", {1}});
       },
       Want::Png},
      {"second PLTE", [=] { return before(pal, "IDAT", pal.chunks[1]); }, Want::Png},
      {"PLTE in greyscale",
       [=] {
         return before(grey, "IDAT", {"PLTE", {1, 2, 3}});
       },
       Want::Png},
      {"PLTE in grey+alpha",
       [=] {
         return before(Valid(4, 8), "IDAT", {"PLTE", {1, 2, 3}});
       },
       Want::Png},
      {"PLTE length 4", [=] { return With(pal, [](Png &p) { p["PLTE"].data.push_back(9); }); },
       Want::Png},
      {"PLTE length 771",
       [=] {
         // 771 bytes is a multiple of 3 but 257 entries, one more than any palette may hold.
         return before(rgb, "IDAT", {"PLTE", Bytes(771, 7)});
       },
       Want::Png},
      {"PLTE empty", [=] { return With(pal, [](Png &p) { p["PLTE"].data.clear(); }); }, Want::Png},
      {"PLTE 5 entries at depth 2",
       [=] { return With(pal, [](Png &p) { p["PLTE"].data.assign(15, 1); }); }, Want::Subscript},
      {"PLTE 257 entries at depth 8",
       [=] { return With(Valid(3, 8), [](Png &p) { p["PLTE"].data.assign(771, 1); }); }, Want::Png},
      {"palette image without PLTE", [=] { return With(pal, [](Png &p) { p.Remove("PLTE"); }); },
       Want::Png},
      {"PLTE after IDAT",
       [=] {
         // PLTE is copied before removal, then put back just before IEND, so it follows IDAT.
         return With(pal, [](Png &p) {
           Chunk plte = p["PLTE"];
           p.Remove("PLTE");
           p.Insert("IEND", plte);
         });
       },
       Want::Png},
      {"IDAT not consecutive",
       [=] {
         // The zlib stream is split after 4 bytes, and a tEXt chunk separates the two IDATs.
         return With(pal, [](Png &p) {
           Bytes &stream = p["IDAT"].data;
           Bytes tail(stream.begin() + 4, stream.end());
           stream.resize(4);
           p.Insert("IEND", {"tEXt", Text("Comment")});
           p.Insert("IEND", {"IDAT", tail});
         });
       },
       Want::Png},
      {"zlib method 7", [=] { return zlibHead(pal, 0x77, 0); }, Want::Png},
      {"zlib header check", [=] { return With(pal, [](Png &p) { p["IDAT"].data[1] ^= 1; }); },
       Want::Png},
      {"zlib window 64 KiB (CINFO 8)", [=] { return zlibHead(pal, 0x88, 0); }, Want::Png},
      {"zlib preset dictionary",
       [=] {
         // FDICT is set and a four-byte dictionary id follows the header, as zlib's format places
         // it.
         return With(pal, [](Png &p) {
           Bytes &s = p["IDAT"].data;
           SetZlibHeader(s, 0x78, 0x20);
           s.insert(s.begin() + 2, {0, 0, 0, 1});
         });
       },
       Want::Png},
      {"deflate invalid block type",
       [=] { return With(pal, [](Png &p) { p["IDAT"].data[2] = 0x07; }); }, Want::Png},
      {"Adler-32 mismatch",
       [=] { return With(pal, [](Png &p) { p["IDAT"].data.back() ^= 0x40; }); }, Want::Png},
      {"no IDAT", [=] { return With(pal, [](Png &p) { p.Remove("IDAT"); }); }, Want::Png},
      {"unknown filter type 5",
       [=] {
         // Rows are 5 bytes (filter plus 4 pixels), so byte 5 is the filter byte of row 1; filter
         // types run 0 to 4.
         return With(grey, [](Png &p) {
           Bytes raw = RawRows(4, 3);
           raw[5] = 5;
           p["IDAT"].data = Zlib(raw);
         });
       },
       Want::Png},
      {"too little image data",
       [=] { return With(grey, [](Png &p) { p["IDAT"].data = Zlib(RawRows(4, 2)); }); }, Want::Png},
      {"too much image data",
       [=] { return With(grey, [](Png &p) { p["IDAT"].data = Zlib(RawRows(4, 4)); }); }, Want::Png},
      {"IDAT data after the zlib stream",
       [=] { return With(grey, [](Png &p) { p["IDAT"].data.push_back(0); }); }, Want::Png},
      {"IDAT chunk after the zlib stream",
       [=] {
         // A second IDAT follows the IDAT whose stream already ended.
         return before(grey, "IEND", {"IDAT", {0x03, 0x00}});
       },
       Want::Png},
      {"zlib stream cut short, then IEND",
       [=] { return With(grey, [](Png &p) { p["IDAT"].data.resize(p["IDAT"].data.size() - 4); }); },
       Want::Png},
      {"file ends inside IDAT",
       [=] {
         // Dropping IEND (12), the IDAT CRC (4) and 3 more bytes leaves the file ending 3 bytes
         // short of the end of IDAT's data.
         Bytes f = grey.Serialise();
         return Bytes(f.begin(), f.end() - 12 - 4 - 3);
       },
       Want::Png},
      {"file ends in the last IDAT's CRC",
       [=] {
         // Drops IEND and the last 2 bytes of IDAT's CRC.
         Bytes f = grey.Serialise();
         return Bytes(f.begin(), f.end() - 12 - 2);
       },
       Want::Png},
      {"file ends inside a chunk after the image",
       [=] {
         // Leaves 9 of IEND's 12 bytes.
         Bytes f = grey.Serialise();
         return Bytes(f.begin(), f.end() - 3);
       },
       Want::Png},
      {"gAMA after PLTE",
       [=] {
         // Inserting before IDAT puts gAMA after PLTE.
         return before(pal, "IDAT", {"gAMA", gama});
       },
       Want::Png},
      {"cHRM after IDAT",
       [=] {
         // A cHRM of the right length, 32 bytes, placed after IDAT.
         return before(grey, "IEND", {"cHRM", Bytes(32, 1)});
       },
       Want::Png},
      {"sBIT after PLTE",
       [=] {
         // A correctly sized three-byte sBIT for a palette image, placed after PLTE.
         return before(pal, "IDAT", {"sBIT", {2, 2, 2}});
       },
       Want::Png},
      {"gAMA after PLTE in truecolour",
       [=] {
         // Both inserts land before IDAT in call order, so gAMA follows the optional truecolour
         // PLTE.
         return With(rgb, [&](Png &p) {
           p.Insert("IDAT", {"PLTE", {1, 2, 3}});
           p.Insert("IDAT", {"gAMA", gama});
         });
       },
       Want::Png},
      {"pHYs after IDAT",
       [=] {
         // pHYs of the right length placed after IDAT.
         return before(grey, "IEND", {"pHYs", Bytes(9, 0)});
       },
       Want::Png},
      {"hIST after IDAT",
       [=] {
         // A hIST of the right length, 2 bytes per palette entry, placed after IDAT.
         return before(pal, "IEND", {"hIST", Bytes(4, 0)});
       },
       Want::Png},
      {"tRNS after IDAT",
       [=] {
         // A right-sized grey tRNS after IDAT.
         return before(grey, "IEND", {"tRNS", Bytes(2, 0)});
       },
       Want::Png},
      {"hIST before PLTE",
       [=] {
         // hIST ahead of the palette it describes.
         return before(pal, "PLTE", {"hIST", Bytes(4, 0)});
       },
       Want::Png},
      {"hIST in greyscale",
       [=] {
         // hIST in an image without a palette.
         return before(grey, "IDAT", {"hIST", Bytes(2, 0)});
       },
       Want::Png},
      {"tRNS before PLTE",
       [=] {
         // tRNS ahead of the palette it describes.
         return before(pal, "PLTE", {"tRNS", {0}});
       },
       Want::Png},
      {"bKGD too short (grey)",
       [=] {
         // A grey bKGD needs two bytes.
         return before(grey, "IDAT", {"bKGD", {0}});
       },
       Want::Png},
      {"bKGD too short (truecolour)",
       [=] {
         // A truecolour bKGD needs six bytes.
         return before(rgb, "IDAT", {"bKGD", {0, 1, 0, 2}});
       },
       Want::Png},
      {"bKGD empty (palette)",
       [=] {
         // A palette bKGD needs one byte.
         return before(pal, "IDAT", {"bKGD", {}});
       },
       Want::Png},
      {"bKGD grey 2 at depth 1",
       [=] {
         // At depth 1 the largest grey value is 1.
         return before(Valid(0, 1), "IDAT", {"bKGD", {0, 2}});
       },
       Want::Png},
      {"bKGD grey 256 at depth 8",
       [=] {
         // Big-endian {1, 0} is 256, past the 8-bit maximum of 255.
         return before(grey, "IDAT", {"bKGD", {1, 0}});
       },
       Want::Png},
      {"bKGD blue 256 at depth 8",
       [=] {
         // The third big-endian pair is blue, here 256.
         return before(rgb, "IDAT", {"bKGD", {0, 0, 0, 0, 1, 0}});
       },
       Want::Png},
      {"bKGD index past the palette",
       [=] {
         // The palette holds entries 0 and 1 only.
         return before(pal, "IDAT", {"bKGD", {2}});
       },
       Want::Png},
      {"bKGD before PLTE past the palette",
       [=] {
         // The index is refused even when bKGD precedes the PLTE that bounds it.
         return before(pal, "PLTE", {"bKGD", {2}});
       },
       Want::Png},
      {"gAMA length 3",
       [=] {
         // gAMA must be 4 bytes.
         return before(grey, "IDAT", {"gAMA", {0, 0, 1}});
       },
       Want::Png},
      {"cHRM length 31",
       [=] {
         // cHRM must be 32 bytes.
         return before(grey, "IDAT", {"cHRM", Bytes(31, 1)});
       },
       Want::Png},
      {"pHYs length 8",
       [=] {
         // pHYs must be 9 bytes.
         return before(grey, "IDAT", {"pHYs", Bytes(8, 0)});
       },
       Want::Png},
      {"sBIT length 3 in greyscale",
       [=] {
         // Greyscale sBIT is 1 byte.
         return before(grey, "IDAT", {"sBIT", {8, 8, 8}});
       },
       Want::Png},
      {"sBIT length 3 in RGBA",
       [=] {
         // Truecolour+alpha sBIT is 4 bytes.
         return before(rgba, "IDAT", {"sBIT", {8, 8, 8}});
       },
       Want::Png},
      {"tIME length 6",
       [=] {
         // tIME must be 7 bytes.
         return before(grey, "IDAT", {"tIME", Bytes(6, 1)});
       },
       Want::Png},
      {"tRNS length 3 in greyscale",
       [=] {
         // Greyscale tRNS is 2 bytes.
         return before(grey, "IDAT", {"tRNS", {0, 0, 0}});
       },
       Want::Png},
      {"tRNS length 2 in truecolour",
       [=] {
         // Truecolour tRNS is 6 bytes.
         return before(rgb, "IDAT", {"tRNS", {0, 0}});
       },
       Want::Png},
      {"tRNS longer than the palette",
       [=] {
         // Three alpha entries for a two-entry palette.
         return before(pal, "IDAT", {"tRNS", {0, 0, 0}});
       },
       Want::Png},
      {"tRNS in RGBA",
       [=] {
         // Any tRNS is refused in a type that already has an alpha channel, even at a plausible
         // length.
         return before(rgba, "IDAT", {"tRNS", Bytes(6, 0)});
       },
       Want::Png},
      {"hIST length 2 for 2 entries",
       [=] {
         // Two entries need 4 bytes of hIST.
         return before(pal, "IDAT", {"hIST", {0, 1}});
       },
       Want::Png},
      {"tEXt empty keyword",
       [=] {
         // The data starts with the NUL separator.
         return before(pal, "IDAT", {"tEXt", Text("")});
       },
       Want::Png},
      {"tEXt 80-character keyword",
       [=] {
         // One character past the 79 that the accepted cases use.
         return before(pal, "IDAT", {"tEXt", Text(std::string(80, 'k'))});
       },
       Want::Png},
      {"tEXt leading space",
       [=] {
         return before(pal, "IDAT", {"tEXt", Text(" Title")});
       },
       Want::Png},
      {"tEXt trailing space",
       [=] {
         return before(pal, "IDAT", {"tEXt", Text("Title ")});
       },
       Want::Png},
      {"tEXt doubled space",
       [=] {
         return before(pal, "IDAT", {"tEXt", Text("A  B")});
       },
       Want::Png},
      {"tEXt control character",
       [=] {
         return before(pal, "IDAT", {"tEXt", Text("A\tB")});
       },
       Want::Png},
      {"tEXt character 0x80",
       [=] {
         return before(pal, "IDAT",
                       {"tEXt", Text("A\x80"
                                     "B")});
       },
       Want::Png},
      {"tEXt without NUL",
       [=] {
         // Passing an empty rest leaves no NUL separator after the keyword.
         return before(pal, "IDAT", {"tEXt", Text("Title", "")});
       },
       Want::Png},
      {"zTXt leading space",
       [=] {
         // The rest is the NUL separator and a compression method byte of 0.
         return before(pal, "IDAT", {"zTXt", Text(" Title", std::string("\0\0", 2))});
       },
       Want::Png},
      {"zTXt without NUL",
       [=] {
         // No NUL separator after the keyword.
         return before(pal, "IDAT", {"zTXt", Text("Title", "")});
       },
       Want::Png},
  };
}

TEST(PngRefusals, EachRuleRaisesItsException) {
  // Each make() builds its file afresh from the captured bases.
  for (const Refusal &r : Refusals()) {
    SCOPED_TRACE(r.rule);
    Bytes file = r.make();
    ImageBuffer image;
    try {
      Decode(file, image);
      // Reached only when the file decoded without throwing.
      ADD_FAILURE() << "accepted";
    } catch (const ESubscriptOutOfRange &) {
      EXPECT_EQ(r.want, Want::Subscript);
    } catch (const EPngError &) {
      EXPECT_EQ(r.want, Want::Png);
    } catch (const std::exception &e) {
      ADD_FAILURE() << "unexpected exception: " << e.what();
    }
  }
}

// The variations that stay valid next to the rules they border on.
TEST(PngAccepted, BorderCasesDecode) {
  // The same three bases as the refusals, so each case sits beside the rule it borders.
  Png pal = Valid(), grey = Valid(0, 8), rgb = Valid(2, 8);
  struct {
    const char *what;
    Bytes file;
  } cases[] = {
      {"unchanged palette file", pal.Serialise()},
      {"no IEND once the image is complete",
       [&] {
         // IEND's 12 bytes removed, ending the file right after the last IDAT.
         Bytes f = grey.Serialise();
         return Bytes(f.begin(), f.end() - 12);
       }()},
      {"bytes after IEND",
       [&] {
         Bytes f = grey.Serialise();
         f.insert(f.end(), {1, 2, 3});
         return f;
       }()},
      {"PLTE in truecolour", With(rgb,
                                  [](Png &p) {
                                    // A suggested palette before IDAT in a truecolour image.
                                    p.Insert("IDAT", {"PLTE", {1, 2, 3}});
                                  })},
      {"unknown ancillary chunks", With(pal,
                                        [](Png &p) {
                                          // An unknown ancillary chunk before PLTE and an empty
                                          // one before IEND.
                                          p.Insert("PLTE", {"prVt", {1, 2, 3}});
                                          p.Insert("IEND", {"zzZZ", {}});
                                        })},
      {"IDAT split into single bytes, then an empty IDAT", With(grey,
                                                                [](Png &p) {
                                                                  // Each stream byte gets its own IDAT in order,
                                                                  // followed by an empty IDAT, all before IEND.
                                                                  Bytes stream = p["IDAT"].data;
                                                                  p.Remove("IDAT");
                                                                  for (uint8_t b : stream)
                                                                    p.Insert("IEND", {"IDAT", {b}});
                                                                  p.Insert("IEND", {"IDAT", {}});
                                                                })},
      {"ancillary chunks in their places",
       With(pal,
            [](Png &p) {
              // Each chunk stands where the refusal list allows it; tRNS makes entry 0 transparent
              // and entry 1 half, and bKGD uses the last index.
              p.Insert("PLTE", {"gAMA", {0, 0, 0xB1, 0x8F}});
              p.Insert("PLTE", {"cHRM", Bytes(32, 1)});
              p.Insert("PLTE", {"sBIT", {2, 2, 2}});
              p.Insert("IDAT", {"pHYs", Bytes(9, 0)});
              p.Insert("IDAT", {"hIST", Bytes(4, 0)});
              p.Insert("IDAT", {"tRNS", {0, 128}});
              p.Insert("IDAT", {"bKGD", {1}});
              p.Insert("IEND", {"tIME", {7, 0xD0, 1, 1, 0, 0, 0}});
              p.Insert("IEND", {"tEXt", Text("Comment")});
            })},
      {"PLTE in truecolour after IDAT", With(rgb,
                                             [](Png &p) {
                                               p.Insert("IEND", {"PLTE", {1, 2, 3}});
                                             })},
      {"PLTE in truecolour+alpha after IDAT", With(Valid(6, 8),
                                                   [](Png &p) {
                                                     p.Insert("IEND", {"PLTE", {1, 2, 3}});
                                                   })},
      {"bKGD before PLTE at the last index", With(pal,
                                                  [](Png &p) {
                                                    // Index 1 is the last entry of the two-entry palette
                                                    // that follows.
                                                    p.Insert("PLTE", {"bKGD", {1}});
                                                  })},
      {"bKGD after IDAT, too short and out of range", With(grey,
                                                           [](Png &p) {
                                                             // The same two bKGD payloads as two refusal rules,
                                                             // here placed after IDAT and accepted.
                                                             p.Insert("IEND", {"bKGD", {1}});
                                                             p.Insert("IEND", {"bKGD", {1, 0}});
                                                           })},
      {"longer bKGD", With(grey,
                           [](Png &p) {
                             // Four bytes where grey needs two: a longer bKGD is accepted.
                             p.Insert("IDAT", {"bKGD", {0, 1, 9, 9}});
                           })},
      {"keywords at their limits",
       With(pal,
            [](Png &p) {
              // 79 characters, the longest keyword accepted.
              p.Insert("IDAT", {"tEXt", Text(std::string(79, 'k'))});
              p.Insert("IDAT", {"tEXt", Text("A", std::string(1, '\0'))}); // empty text
              // The literal is split so that B is not read as part of the \xA1 escape; bytes 0x80
              // and above are accepted here.
              p.Insert("IDAT", {"zTXt", Text("Caf\xE9 \xA1"
                                             "B",
                                             std::string("\0\0", 2))});
              p.Insert("IDAT", {"tEXt", Text("A b c~")});
            })},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuffer image;
    EXPECT_NO_THROW(Decode(c.file, image));
    // Every case keeps the 4x3 size of its base.
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 3u);
  }
}

// Which tRNS counts in a palette picture whose rows are indices 1, 0, 1, 0: an empty one makes
// nothing transparent, the first of two stands, and the transparent index needs exactly one
// fully transparent entry.
TEST(PngTransparency, WhichPaletteTrnsCounts) {
  // Rows hold indices 1, 0, 1, 0, so each expected alpha row maps through the tRNS entries, with
  // any missing entry taken as 255.
  const struct {
    const char *what;
    std::vector<Bytes> chunks;
    Bytes alphaRow; // empty: no plane
    int32_t transparentIndex;
  } cases[] = {
      {"no tRNS", {}, {}, -1},
      {"empty tRNS", {{}}, {}, -1},
      {"entry 0 transparent", {{0}}, {255, 0, 255, 0}, 0},
      {"entry 1 transparent, entry 0 half", {{128, 0}}, {0, 128, 0, 128}, 1},
      {"both transparent", {{0, 0}}, {0, 0, 0, 0}, -1},
      {"the first of two", {{0}, {255, 0}}, {255, 0, 255, 0}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Png png = Valid();
    for (const Bytes &data : c.chunks)
      png.Insert("IDAT", {"tRNS", data});
    ImageBuffer image;
    ASSERT_NO_THROW(Decode(png.Serialise(), image));
    EXPECT_EQ(image.transparentIndex, c.transparentIndex);
    // An empty `alphaRow` means the decoder must leave the alpha plane null.
    ASSERT_EQ(image.alpha == nullptr, c.alphaRow.empty());
    for (uint32_t y = 0; image.alpha && y < image.height; ++y)
      EXPECT_EQ(Bytes(image.AlphaRowFromTop(y), image.AlphaRowFromTop(y) + 4), c.alphaRow) << y;
  }
}

// A zlib window below 32 KiB (CINFO 0 to 6) is valid zlib and decodes exactly; CINFO 7 is the
// usual 32 KiB.
TEST(PngAccepted, EveryZlibWindowUpTo32KiB) {
  // 40 pixels of 8-bit grey, so each raw row is 41 bytes with its filter byte first.
  Bytes raw = RawRows(40, 30);
  for (int bits = 9; bits <= 15; ++bits) {
    SCOPED_TRACE(bits);
    Png png = Valid(0, 8, 40, 30);
    png["IDAT"].data = Zlib(raw, bits);
    // Confirms zlib wrote CINFO as bits minus 8, from 1 to 7.
    ASSERT_EQ(png["IDAT"].data[0] >> 4, bits - 8);
    ImageBuffer image;
    ASSERT_NO_THROW(Decode(png.Serialise(), image));
    for (uint32_t y = 0; y < 30; ++y)
      ASSERT_EQ(0, std::memcmp(image.RowFromTop(y), &raw[y * 41 + 1], 40)) << y;
  }
  // CINFO 0 (a 256-byte window) is written by hand: zlib's encoder does not make it.
  Png png = Valid(0, 8);
  // The 4x3 image is 15 raw bytes, so every back-reference in the stream lies within a 256-byte
  // window.
  SetZlibHeader(png["IDAT"].data, 0x08, 0);
  ImageBuffer image;
  EXPECT_NO_THROW(Decode(png.Serialise(), image));
}

// A header whose pixels could not come out of the rest of the file even at deflate's largest
// ratio is refused before the image is allocated; a file just large enough still decodes.
TEST(PngRefusals, ImageLargerThanTheFileCanHold) {
  Png huge = Valid(0, 8);
  // 16000 * 16000 one-byte pixels is 256,000,000 bytes, while the IDAT holds only the 4x3 stream.
  Bytes size = Be32(16000); // 256 MB of pixels, within what the image buffer allows
  std::copy(size.begin(), size.end(), huge["IHDR"].data.begin());
  std::copy(size.begin(), size.end(), huge["IHDR"].data.begin() + 4);
  ImageBuffer image;
  EXPECT_THROW(Decode(huge.Serialise(), image), EPngError);
  // Refused before any pixel buffer was allocated.
  EXPECT_EQ(image.pixels, nullptr);

  Png flat = Valid(0, 8, 3000, 2000);
  // 2000 rows of 3001 zero bytes, filter byte included.
  flat["IDAT"].data = Zlib(Bytes(size_t(3001) * 2000, 0));
  EXPECT_LT(flat["IDAT"].data.size() * 1000, size_t(3001) * 2000); // a ratio beyond 1000
  EXPECT_NO_THROW(Decode(flat.Serialise(), image));
}

// The two edge cases the result rules single out.
TEST(PngEdgeCases, OneBitGreyAndTransparentRgbaWithoutBackground) {
  Png grey1 = Valid(0, 1, 9, 2);
  // Two rows of 2 bytes after their filter bytes; in 0x7F only the top bit is pixel 9, and the
  // remaining bits lie past the width.
  grey1["IDAT"].data = Zlib({0, 0xA5, 0x80, 0, 0x00, 0x7F});
  ImageBuffer image;
  Decode(grey1.Serialise(), image);
  EXPECT_EQ(image.bitsPerPixel, 1u);
  ASSERT_EQ(image.colorCount, 2u);
  EXPECT_EQ(Bytes(image.colorMap, image.colorMap + 6), (Bytes{0, 0, 0, 255, 255, 255}));
  // A 4-byte row stride; the bits past pixel 9 and the padding bytes come out zero, so 0x7F reads
  // as 0x00.
  EXPECT_EQ(Bytes(image.RowFromTop(0), image.RowFromTop(0) + 4), (Bytes{0xA5, 0x80, 0, 0}));
  EXPECT_EQ(Bytes(image.RowFromTop(1), image.RowFromTop(1) + 4), (Bytes{0x00, 0x00, 0, 0}));

  Png rgba = Valid(6, 8, 2, 1);
  // Two pixels of colour 200, 100, 50: the first with alpha 0, the second with alpha 255.
  rgba["IDAT"].data = Zlib({0, 200, 100, 50, 0, 200, 100, 50, 255});
  Decode(rgba.Serialise(), image);
  EXPECT_EQ(image.bitsPerPixel, 24u);
  EXPECT_EQ(image.colorCount, 0u);
  // Channels come out in blue, green, red order; the fully transparent pixel with no bKGD gives
  // zero bytes; the 6 pixel bytes are padded to 8.
  EXPECT_EQ(Bytes(image.pixels, image.pixels + 8), (Bytes{0, 0, 0, 50, 100, 200, 0, 0}));
}

// Every truncation of a valid file is refused with an EPngError, except the ones that only lose
// whole chunks after the image data.
TEST(PngRefusals, EveryTruncation) {
  // 16-bit truecolour, 5x4, with a tEXt chunk between the image data and IEND.
  Png png = Valid(2, 16, 5, 4);
  png.Insert("IEND", {"tEXt", Text("Comment")});
  Bytes file = png.Serialise();
  // Where tEXt begins: the file size minus IEND's 12 bytes and tEXt's 12 plus its data.
  size_t textStart = file.size() - 12 - (12 + png["tEXt"].data.size());
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    ImageBuffer image;
    // The two accepted lengths end the file right after the last IDAT or right after tEXt; every
    // other length from 0 upward must throw.
    bool atBoundary = n == textStart || n == file.size() - 12;
    if (atBoundary)
      EXPECT_NO_THROW(Decode(Bytes(file.begin(), file.begin() + long(n)), image));
    else
      EXPECT_THROW(Decode(Bytes(file.begin(), file.begin() + long(n)), image), EPngError);
  }
}

} // namespace
