// giflib as an encoder of test pictures and as the reference decoder, both over memory.
// Shared by the oracle test, the fixture generator and the benchmark.
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

struct GifTestImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // picture order, top row first
  std::vector<uint8_t> palette; // local table, red-green-blue; empty: none
  bool interlaced = false;
  int transparent = -1; // >= 0: a graphic control extension with this index first
};

struct GifTestFile {
  bool gif89 = true;
  std::vector<uint8_t> palette; // global table, red-green-blue; empty: none
  bool comment = false;         // a comment extension before the first image
  bool application = false;     // an application extension before the first image
  std::vector<GifTestImage> images;
};

// What giflib decodes from the first image, in picture order.
struct GiflibPicture {
  int error = 0; // 0: decoded
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> palette; // red-green-blue
  std::vector<uint8_t> pixels;  // picture order, top row first
  int transparent = -1;
};

namespace giflib_io {

struct Sink {
  std::vector<uint8_t> bytes;
};

inline int WriteToSink(GifFileType *gif, const GifByteType *data, int n) {
  auto *sink = static_cast<Sink *>(gif->UserData);
  sink->bytes.insert(sink->bytes.end(), data, data + n);
  return n;
}

struct Source {
  const uint8_t *data;
  size_t size, pos;
};

inline int ReadFromSource(GifFileType *gif, GifByteType *dst, int n) {
  auto *src = static_cast<Source *>(gif->UserData);
  size_t take = src->size - src->pos < size_t(n) ? src->size - src->pos : size_t(n);
  std::memcpy(dst, src->data + src->pos, take);
  src->pos += take;
  return int(take);
}

inline ColorMapObject *MakeMap(const std::vector<uint8_t> &rgb) {
  if (rgb.empty())
    return nullptr;
  std::vector<GifColorType> colors(rgb.size() / 3);
  for (size_t i = 0; i < colors.size(); ++i)
    colors[i] = GifColorType{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  ColorMapObject *map = GifMakeMapObject(int(colors.size()), colors.data());
  if (!map)
    throw std::runtime_error("palette size is not a power of two");
  return map;
}

// File order of the rows of an interlaced picture: row i of the file is picture row Order[i].
inline std::vector<uint32_t> InterlacedOrder(uint32_t height) {
  std::vector<uint32_t> order;
  static const uint32_t passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto &p : passes)
    for (uint32_t y = p[0]; y < height; y += p[1])
      order.push_back(y);
  return order;
}

inline void Check(int result, const char *what) {
  if (result != GIF_OK)
    throw std::runtime_error(what);
}

inline void PutImage(GifFileType *gif, const GifTestImage &im) {
  if (im.transparent >= 0) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, im.transparent};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext), "gce");
  }
  ColorMapObject *local = MakeMap(im.palette);
  int r = EGifPutImageDesc(gif, 0, 0, int(im.width), int(im.height), im.interlaced, local);
  GifFreeMapObject(local);
  Check(r, "image descriptor");
  std::vector<uint32_t> order;
  if (im.interlaced)
    order = InterlacedOrder(im.height);
  for (uint32_t i = 0; i < im.height; ++i) {
    uint32_t y = im.interlaced ? order[i] : i;
    auto *row = const_cast<GifPixelType *>(im.pixels.data() + size_t(y) * im.width);
    Check(EGifPutLine(gif, row, int(im.width)), "line");
  }
  // giflib drops its copy of a local table without freeing it when the next image has none.
  GifFreeMapObject(gif->Image.ColorMap);
  gif->Image.ColorMap = nullptr;
}

inline void PutExtras(GifFileType *gif, const GifTestFile &f) {
  if (f.comment)
    Check(EGifPutComment(gif, "made by the velbrix GIF tests"), "comment");
  if (f.application) {
    static const GifByteType id[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loop[3] = {1, 0, 0};
    Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "app");
    Check(EGifPutExtensionBlock(gif, 11, id), "app");
    Check(EGifPutExtensionBlock(gif, 3, loop), "app");
    Check(EGifPutExtensionTrailer(gif), "app");
  }
}

} // namespace giflib_io

inline std::vector<uint8_t> EncodeWithGiflib(const GifTestFile &f) {
  using namespace giflib_io;
  Sink sink;
  int error = 0;
  GifFileType *gif = EGifOpen(&sink, WriteToSink, &error);
  if (!gif)
    throw std::runtime_error("EGifOpen");
  EGifSetGifVersion(gif, f.gif89);
  uint32_t sw = 1, sh = 1;
  for (const auto &im : f.images) {
    sw = im.width > sw ? im.width : sw;
    sh = im.height > sh ? im.height : sh;
  }
  ColorMapObject *global = MakeMap(f.palette);
  int r = EGifPutScreenDesc(gif, int(sw), int(sh), 8, 0, global);
  GifFreeMapObject(global);
  Check(r, "screen descriptor");
  PutExtras(gif, f);
  for (const auto &im : f.images)
    PutImage(gif, im);
  Check(EGifCloseFile(gif, &error), "close");
  return sink.bytes;
}

// Decodes with DGifSlurp and returns the first image in picture order.
inline GiflibPicture DecodeWithGiflib(const std::vector<uint8_t> &bytes) {
  using namespace giflib_io;
  GiflibPicture out;
  Source src{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&src, ReadFromSource, &error);
  if (!gif) {
    out.error = error ? error : -1;
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    out.error = gif->Error ? gif->Error : -1;
    DGifCloseFile(gif, &error);
    return out;
  }
  const SavedImage &im = gif->SavedImages[0];
  out.width = uint32_t(im.ImageDesc.Width);
  out.height = uint32_t(im.ImageDesc.Height);
  const ColorMapObject *map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
  for (int i = 0; map && i < map->ColorCount; ++i) {
    out.palette.push_back(map->Colors[i].Red);
    out.palette.push_back(map->Colors[i].Green);
    out.palette.push_back(map->Colors[i].Blue);
  }
  size_t w = out.width;
  out.pixels.assign(im.RasterBits, im.RasterBits + w * out.height);
  for (int i = 0; i < im.ExtensionBlockCount; ++i) {
    GraphicsControlBlock gcb;
    const ExtensionBlock &e = im.ExtensionBlocks[i];
    if (e.Function == GRAPHICS_EXT_FUNC_CODE &&
        DGifExtensionToGCB(size_t(e.ByteCount), e.Bytes, &gcb) == GIF_OK &&
        gcb.TransparentColor != NO_TRANSPARENT_COLOR)
      out.transparent = gcb.TransparentColor;
  }
  DGifCloseFile(gif, &error);
  return out;
}
