// The Game Boy harness: writes the scene as C arrays (scene_data.h), compiles the viewer
// (rom/gameboy_viewer.c) with sdcc around them, makes the ROM with makebin (Nintendo logo,
// header checksum, colour flag) and runs it without a boot ROM in mGBA's Game Boy core, or in
// gambatte through the libretro frontend.
#include "gameboy_screen.h"

#include <mgba/core/core.h>
#include <mgba/core/log.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "machine_tools.h"

namespace {

// Byte copies with the screen off take 5 to 7 frames; the rest are cheap.
const int kFrames = 60;
const int kWidth = 160, kHeight = 144;

void PutArray(const char *name, const std::vector<uint8_t> &bytes, std::ostringstream *out) {
  std::string lower = name;
  for (char &c : lower)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  *out << "#define VX_" << name << "_SIZE " << bytes.size() << "u\n"
       << "static const unsigned char vx_" << lower << "[] = {";
  for (uint8_t b : bytes)
    *out << unsigned(b) << ",";
  *out << "0};\n"; // a spare byte after the data: C has no empty arrays
}

std::vector<uint8_t> Part(const std::vector<uint8_t> &bytes, size_t from, size_t to) {
  from = std::min(from, bytes.size());
  return {bytes.begin() + long(from), bytes.begin() + long(std::min(to, bytes.size()))};
}

std::vector<uint8_t> SpriteTable(const GameBoyScene &scene) {
  std::vector<uint8_t> oam(160, 0); // y = 0: hidden
  for (size_t i = 0; i < scene.sprites.size(); ++i) {
    const GameBoySprite &s = scene.sprites[i];
    const int colour = scene.color ? (s.bank & 1) << 3 | (s.palette & 7) : (s.palette & 1) << 4;
    oam[i * 4] = uint8_t(s.y + 16);
    oam[i * 4 + 1] = uint8_t(s.x + 8);
    oam[i * 4 + 2] = uint8_t(s.tile);
    oam[i * 4 + 3] =
        uint8_t((s.behind ? 0x80 : 0) | (s.vflip ? 0x40 : 0) | (s.hflip ? 0x20 : 0) | colour);
  }
  return oam;
}

std::string SceneData(const GameBoyScene &scene) {
  std::ostringstream s;
  // Screen on, tiles from 0x8000, map at 0x9800, background on, sprites on when there are some.
  const int lcdc = 0x91 | (scene.tallSprites ? 0x04 : 0) | (scene.sprites.empty() ? 0 : 0x02);
  s << "#define VX_COLOR " << (scene.color ? 1 : 0) << "\n#define VX_LCDC " << lcdc
    << "\n#define VX_BGP " << unsigned(scene.bgp) << "\n#define VX_OBP0 " << unsigned(scene.obp0)
    << "\n#define VX_OBP1 " << unsigned(scene.obp1) << "\n#define VX_SCX " << (scene.scrollX & 255)
    << "\n#define VX_SCY " << (scene.scrollY & 255) << "\n";
  PutArray("TILES0", Part(scene.tiles, 0, 4096), &s);
  PutArray("TILES1", Part(scene.tiles, 4096, 8192), &s);
  PutArray("MAP", scene.map, &s);
  PutArray("ATTRIBUTES", scene.attributes, &s);
  PutArray("BG_PALETTES", scene.bgPalettes, &s);
  PutArray("SPRITE_PALETTES", scene.spritePalettes, &s);
  PutArray("OAM", SpriteTable(scene), &s);
  return s.str();
}

std::string CheckScene(const GameBoyScene &scene) {
  if (scene.tiles.size() > (scene.color ? 8192u : 4096u))
    return "too many tiles";
  if (scene.map.size() > 1024 || scene.attributes.size() > 1024)
    return "the map holds at most 32x32 entries";
  if (scene.bgPalettes.size() > 64 || scene.spritePalettes.size() > 64)
    return "at most 8 palettes of 4 colours";
  if (scene.sprites.size() > 40)
    return "more than 40 sprites";
  return "";
}

// The cartridge header's checksum over $134-$14C, which the boot program would check.
bool HeaderChecksumHolds(const std::vector<uint8_t> &rom) {
  uint8_t sum = 0;
  for (size_t i = 0x134; i <= 0x14C; ++i)
    sum = uint8_t(sum - rom[i] - 1);
  return rom.size() >= 0x8000 && rom[0x14D] == sum;
}

std::string BuildRom(const GameBoyScene &scene, const std::string &dir) {
  if (!WriteText(dir + "/scene_data.h", SceneData(scene)))
    return "cannot write the data file in " + dir;
  std::string error =
      RunTool(dir,
              "'" VX_SDCC "' -msm83 --opt-code-speed -I . -o scene.ihx '" VX_MACHINES_ROM_DIR
              "/gameboy_viewer.c'",
              "sdcc.txt");
  if (error.empty())
    error = RunTool(dir,
                    std::string("'" VX_MAKEBIN "' -Z -yn VELBRIX ") + (scene.color ? "-yC " : "") +
                        "scene.ihx scene.gb",
                    "makebin.txt");
  if (!error.empty())
    return error;
  const std::vector<uint8_t> rom = ReadBytes(dir + "/scene.gb");
  if (!HeaderChecksumHolds(rom))
    return "the ROM's header checksum is wrong";
  if (((rom[0x143] & 0x80) != 0) != scene.color)
    return "the ROM's colour flag is wrong";
  return "";
}

void DropLog(struct mLogger *, int, enum mLogLevel, const char *, va_list) {}

// mGBA's pixels are 32 bits, red in the low byte.
RgbFrame ToRgb(const std::vector<uint32_t> &pixels) {
  RgbFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  for (uint32_t p : pixels) {
    frame.rgb.push_back(uint8_t(p));
    frame.rgb.push_back(uint8_t(p >> 8));
    frame.rgb.push_back(uint8_t(p >> 16));
  }
  return frame;
}

// Runs the loaded ROM for kFrames frames into `pixels`; an empty text on success.
std::string RunFrames(struct mCore *core, const std::string &romPath,
                      std::vector<uint32_t> *pixels) {
  // The buffer must be in place before the ROM is loaded, or the core never draws into it.
  core->setVideoBuffer(core, reinterpret_cast<color_t *>(pixels->data()), kWidth);
  if (!mCoreLoadFile(core, romPath.c_str()))
    return "mGBA cannot load " + romPath;
  core->reset(core);
  unsigned width = 0, height = 0;
  core->desiredVideoDimensions(core, &width, &height);
  if (width != kWidth || height != kHeight)
    return "unexpected screen size " + std::to_string(width) + "x" + std::to_string(height);
  for (int i = 0; i < kFrames; ++i)
    core->runFrame(core);
  return "";
}

RgbFrame RunRom(const std::string &romPath) {
  static struct mLogger silent = {DropLog, nullptr};
  mLogSetDefaultLogger(&silent);
  struct mCore *core = mCoreFind(romPath.c_str());
  if (!core || !core->init(core))
    return RgbFrame::Failure("mGBA has no core for " + romPath);
  mCoreInitConfig(core, nullptr);
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
  const std::string error = RunFrames(core, romPath, &pixels);
  mCoreConfigDeinit(&core->config);
  core->deinit(core);
  return error.empty() ? ToRgb(pixels) : RgbFrame::Failure(error);
}

} // namespace

RgbFrame GameBoyScreen(const GameBoyScene &scene, const std::string &workDir, GameBoyCore core) {
  std::string error = CheckScene(scene);
  if (error.empty() && !MakeFolder(workDir))
    error = "cannot create " + workDir;
  if (error.empty())
    error = BuildRom(scene, workDir);
  if (!error.empty())
    return RgbFrame::Failure(error);
  if (core == GameBoyCore::kMgba)
    return RunRom(workDir + "/scene.gb");
  // Its colour correction is on by default and changes every Game Boy Color pixel.
  return RunLibretroCore(VX_GAMBATTE_CORE, {{"gambatte_gbc_color_correction", "disabled"}},
                         workDir + "/scene.gb", kFrames);
}
