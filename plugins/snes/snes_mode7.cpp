// SNES mode 7: the picture's distinct tiles (mirrors are distinct, the map has no mirror bits) at
// a byte a pixel in one palette of 255 colours beside the backdrop, the 128x128 byte map padded
// past the picture with a tile of index 0 alone; written as video memory holds them (word k: map
// byte k low, tile byte k high, 32 KiB) or as two files. The preview draws the identity matrix.
#include <algorithm>

#include "snes.h"
#include "tilekit_internal.h"
#include "tiles_canvas.h"

namespace {

const size_t kPlaneBytes = size_t(kMode7MapSide) * kMode7MapSide; // 16 KiB of each half

// The map and the tiles woven into the 32 KiB video memory image.
std::vector<uint8_t> Interleave(const std::vector<uint16_t> &map,
                                const std::vector<uint8_t> &tiles) {
  std::vector<uint8_t> vram(2 * kPlaneBytes, 0);
  for (size_t k = 0; k < kPlaneBytes; ++k) {
    vram[2 * k] = uint8_t(map[k]);
    vram[2 * k + 1] = k < tiles.size() ? tiles[k] : 0;
  }
  return vram;
}

} // namespace

std::string MakeSnesMode7(const ConvertRequest2 &request, const TileOptions &options,
                          TileOutput &out) {
  const ConvertRequest &r = *request.base;
  const uint32_t side = 8 * kMode7MapSide;
  if (r.width > side || r.height > side)
    return Format(" error: a %ux%u picture is larger than mode 7's plane of %ux%u; crop or split "
                  "it ",
                  r.width, r.height, side, side);
  TileOptions mode7 = options;
  mode7.flips = false;
  mode7.map = kMapAffine;
  std::string text = MakeSnesBackground(request, mode7, SnesMachine(kSnesMode7), out);
  if (IsRefusal(text.c_str()))
    return text;
  out.byteMap = true;
  if (options.splitMode7)
    return text;
  out.data = Interleave(out.map, out.data);
  out.map.clear();
  out.hasMap = false;
  return text;
}

void RenderSnesMode7(const TileOutput &out, uint32_t width, uint32_t height, uint32_t *argb) {
  const Canvas c = {argb, width, height};
  // The map byte and tile byte k, wherever the conversion put them.
  const auto mapByte = [&](size_t k) -> uint32_t {
    return out.hasMap ? out.map[k] : out.data[2 * k];
  };
  const auto tileByte = [&](size_t k) -> uint32_t {
    if (!out.hasMap)
      return k < kPlaneBytes ? out.data[2 * k + 1] : 0;
    return k < out.data.size() ? out.data[k] : 0;
  };
  const uint32_t backdrop = ShownColour(out.palette.empty() ? 0 : out.palette[0]) & 0xFFFFFFu;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t *row = c.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      const size_t tile = mapByte(size_t(y / 8) * kMode7MapSide + x / 8);
      const uint32_t index = tileByte(64 * tile + 8 * (y % 8) + x % 8);
      row[x] =
          index == 0 ? backdrop : ShownColour(index < out.palette.size() ? out.palette[index] : 0);
    }
  }
}
