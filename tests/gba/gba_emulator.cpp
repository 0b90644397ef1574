// The mGBA core driven headless: no BIOS file (the core's own takes over), no logging, 32-bit
// pixels, frames run one by one.
#include "gba_emulator.h"

#include <mgba/core/core.h>
#include <mgba/core/log.h>

#include "rom/payload.h"

namespace {

// Discards every log message the core emits.
void DropLog(struct mLogger *, int, enum mLogLevel, const char *, va_list) {}

struct mLogger silentLogger = {DropLog, nullptr};

} // namespace

GbaScreen RunGbaRom(const std::string &romPath, int maxFrames, int settle) {
  GbaScreen screen;
  // Installed before the core is found, so messages from lookup and loading are dropped as well.
  mLogSetDefaultLogger(&silentLogger);
  struct mCore *core = mCoreFind(romPath.c_str());
  if (!core) {
    screen.error = "no core for " + romPath;
    return screen;
  }
  if (!core->init(core)) {
    screen.error = "core init failed";
    return screen;
  }
  mCoreInitConfig(core, nullptr);
  unsigned width = 0, height = 0;
  core->desiredVideoDimensions(core, &width, &height);
  // On a size mismatch the pixel buffer stays empty and no ROM is loaded, but the config and core
  // are still torn down below.
  if (width != GbaScreen::kWidth || height != GbaScreen::kHeight) {
    screen.error = "unexpected screen size " + std::to_string(width) + "x" + std::to_string(height);
  } else {
    screen.pixels.assign(size_t(width) * height, 0);
    core->setVideoBuffer(core, reinterpret_cast<color_t *>(screen.pixels.data()), width);
    if (!mCoreLoadFile(core, romPath.c_str())) {
      screen.error = "cannot load " + romPath;
    } else {
      core->reset(core);
      // The status word is read after each frame, so a nonzero status stops the loop. For example,
      // with maxFrames 600 and status set on frame 30, the loop runs 30 frames.
      while (screen.frames < maxFrames && screen.status == 0) {
        core->runFrame(core);
        ++screen.frames;
        screen.status = core->busRead32(core, VX_STATUS_ADDRESS);
      }
      // Settling frames run even when the status never came, and they count toward frames: 30 plus
      // settle 2 gives 32.
      for (int i = 0; i < settle; ++i, ++screen.frames)
        core->runFrame(core);
    }
  }
  mCoreConfigDeinit(&core->config);
  core->deinit(core);
  return screen;
}
