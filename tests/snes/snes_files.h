// The SNES module's tests' access to it: its converters through their own extension records, the
// files a conversion leaves read back, and a colour word as the machine shows it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes.h"
#include "tiles_picture.h"

VX_PLUGIN_EXTERN_C const PluginInfo *VX_PLUGIN_CALL QueryModule(void);
VX_PLUGIN_EXTERN_C const PluginExtension *VX_PLUGIN_CALL QueryExtension(uint32_t,
                                                                        const PluginInfo *);

const std::string kOut = "snes_out.bin";

inline const PluginExtension *Extension(SnesKind kind) {
  const PluginInfo *e = QueryModule();
  for (int i = 0; i < int(kind); ++i)
    e = e->next;
  return QueryExtension(VX_PLUGIN_INTERFACE_VERSION, e);
}

inline std::string Part(const char *part) {
  return CompanionPath(kOut, part);
}

inline void RemoveOutputs() {
  for (const char *part : {"", ".map", ".pal", ".attr"})
    remove(Part(part).c_str());
}

inline uint32_t Widen(uint32_t c) {
  return c << 3 | c >> 2;
}

// 0xRRGGBB of a BGR555 word as the machine shows it.
inline uint32_t Shown(uint32_t w) {
  return Widen(w & 31) << 16 | Widen(w >> 5 & 31) << 8 | Widen(w >> 10 & 31);
}

struct Outcome {
  std::string text;
  std::vector<uint32_t> preview; // top-down
};

inline Outcome Convert(SnesKind kind, const Picture &p, const std::string &options) {
  RemoveOutputs();
  const ConvertRequest base = p.Request();
  const ConvertRequest2 r = Request2(p, &base);
  const PluginExtension *e = Extension(kind);
  Outcome run;
  run.text = e->convert(&r, options.c_str(), kOut.c_str());
  std::vector<uint32_t> bottomUp(size_t(p.width) * p.height, 0xDEADBEEF);
  EXPECT_EQ(std::string(e->preview(&r, options.c_str(), bottomUp.data())), run.text);
  for (uint32_t y = 0; y < p.height; ++y)
    run.preview.insert(run.preview.end(), bottomUp.begin() + size_t(p.height - 1 - y) * p.width,
                       bottomUp.begin() + size_t(p.height - y) * p.width);
  return run;
}

// Index of pixel (x, y) of the tile at bytes[at]: plane p's bit 7 - x in byte 16 * (p / 2) +
// 2 * y + p % 2.
inline uint32_t PlanarIndex(const Bytes &b, size_t at, uint32_t bits, uint32_t x, uint32_t y) {
  uint32_t v = 0;
  for (uint32_t p = 0; p < bits; ++p)
    v |= uint32_t(b.at(at + 16 * (p / 2) + 2 * y + p % 2) >> (7 - x) & 1) << p;
  return v;
}

inline void WriteFile(const std::string &path, const Bytes &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Little-endian words, as palette files hold them.
inline Bytes Words(const std::vector<uint16_t> &words) {
  Bytes b;
  for (uint16_t w : words)
    b.push_back(uint8_t(w)), b.push_back(uint8_t(w >> 8));
  return b;
}
