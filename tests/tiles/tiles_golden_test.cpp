// Files the module wrote before its converters took options (tests/data/tiles/golden), written
// again from the same pictures: byte for byte the same through the ordinal-1 convert and through
// the extended convert with the options text a host sends at the declared defaults.
#include <gtest/gtest.h>

#include <string>

#include "tiles_decode.h"

namespace {

const std::string kData = std::string(VX_TEST_DATA_DIR) + "/tiles/";

struct Golden {
  const char *picture;
  TileKind kind;
  int32_t key[3]; // -1: none; a paletted key is its index three times
  const char *name;
};

const Golden kGolden[] = {
    {"themed24.bmp", kBackground4, {248, 0, 248}, "themed24_bg4.bin"},
    {"themed24.bmp", kBackground8, {248, 0, 248}, "themed24_bg8.bin"},
    {"themed24.bmp", kBackground4, {248, 0, 248}, "themed24_bg4.c"},
    {"indexed16.bmp", kBackground4, {-1, -1, -1}, "indexed16_bg4.bin"},
    {"indexed16.bmp", kSprite4, {-1, -1, -1}, "indexed16_sprite4.bin"},
    {"indexed200.bmp", kBackground8, {3, 3, 3}, "indexed200_bg8.bin"},
    {"indexed200.bmp", kSprite8, {3, 3, 3}, "indexed200_sprite8.bin"},
    {"indexed200.bmp", kBitmap8, {3, 3, 3}, "indexed200_bitmap.bin"},
    {"strip24.bmp", kSprite4, {0, 0, 0}, "strip24_sprite4.bin"},
    {"strip24.bmp", kSprite8, {0, 0, 0}, "strip24_sprite8.bin"},
};

// The names a conversion to name writes: the data and its companions, or the C file and header.
std::vector<std::string> Parts(const std::string &name) {
  if (name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0)
    return {name, name.substr(0, name.size() - 1) + "h"};
  std::vector<std::string> parts = {name, CompanionPath(name, ".pal")};
  if (Exists(kData + "golden/" + CompanionPath(name, ".map")))
    parts.push_back(CompanionPath(name, ".map"));
  return parts;
}

// The options text a host sends with every option at its declared default.
std::string DefaultOptions(TileKind kind) {
  uint32_t count = 0;
  const PluginOption *const *options = TileOptionList(kind, &count);
  std::string text;
  for (uint32_t i = 0; i < count; ++i)
    text += std::string(options[i]->name) + "=" + options[i]->defaultValue + "\n";
  return text;
}

void ExpectGolden(const Golden &g, bool extended) {
  Picture p = ReadBitmapFile(kData + g.picture);
  ASSERT_GT(p.width, 0u) << g.picture;
  p.key[0] = g.key[0], p.key[1] = g.key[1], p.key[2] = g.key[2];
  for (const std::string &part : Parts(g.name))
    remove(part.c_str());
  const Result res = extended ? ConvertWith(g.kind, p, DefaultOptions(g.kind), g.name)
                              : Convert(g.kind, p, g.name);
  ASSERT_FALSE(IsError(res.text)) << res.text;
  for (const std::string &part : Parts(g.name)) {
    const Bytes kept = ReadBytes(kData + "golden/" + part);
    ASSERT_FALSE(kept.empty()) << part;
    EXPECT_EQ(ReadBytes(part), kept) << part;
  }
}

TEST(TilesGolden, DefaultOptionsWriteTheEarlierFilesByteForByte) {
  for (const Golden &g : kGolden) {
    SCOPED_TRACE(g.name);
    ExpectGolden(g, false);
    ExpectGolden(g, true);
  }
}

} // namespace
