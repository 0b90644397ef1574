// The libretro frontend: the core calls back through plain C function pointers without a context,
// so one process-wide session holds what the callbacks need; runs are one at a time.
#include "libretro_frontend.h"

#include <dlfcn.h>
#include <libretro.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

struct CoreApi {
  void (*setEnvironment)(retro_environment_t);
  void (*setVideoRefresh)(retro_video_refresh_t);
  void (*setAudioSample)(retro_audio_sample_t);
  void (*setAudioSampleBatch)(retro_audio_sample_batch_t);
  void (*setInputPoll)(retro_input_poll_t);
  void (*setInputState)(retro_input_state_t);
  void (*init)();
  bool (*loadGame)(const retro_game_info *);
  void (*run)();
  void (*unloadGame)();
  void (*getAvInfo)(retro_system_av_info *);
};

// What the callbacks of the running core read and write.
struct Session {
  CoreOptions options; // every option the core declared, with its value
  retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
  std::vector<uint8_t> frame; // the last picture, as the core delivered it
  unsigned width = 0, height = 0;
  size_t pitch = 0;
  std::string directory = "/tmp";
};

// The session of the core now running (each core keeps its own).
Session *active = nullptr;

struct Core {
  CoreApi api;
  Session session;
};

// "Description; default|other|..." -> "default"
std::string DeclaredDefault(const char *declaration) {
  const char *values = std::strstr(declaration, "; ");
  std::string rest = values ? values + 2 : declaration;
  return rest.substr(0, rest.find('|'));
}

void DeclareOptions(const retro_variable *variables) {
  for (; variables->key; ++variables)
    active->options.emplace(variables->key, DeclaredDefault(variables->value));
}

bool AnswerVariable(retro_variable *variable) {
  const auto found = active->options.find(variable->key);
  variable->value = found == active->options.end() ? nullptr : found->second.c_str();
  return variable->value != nullptr;
}

// The cores' messages would bury the test's own output.
void DropLog(enum retro_log_level, const char *, ...) {}

bool Environment(unsigned command, void *data) {
  switch (command) {
  case RETRO_ENVIRONMENT_SET_VARIABLES:
    DeclareOptions(static_cast<const retro_variable *>(data));
    return true;
  case RETRO_ENVIRONMENT_GET_VARIABLE: return AnswerVariable(static_cast<retro_variable *>(data));
  case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE: *static_cast<bool *>(data) = false; return true;
  case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    active->format = *static_cast<const retro_pixel_format *>(data);
    return true;
  case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
    static_cast<retro_log_callback *>(data)->log = DropLog;
    return true;
  case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool *>(data) = true; return true;
  case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
  case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
    *static_cast<const char **>(data) = active->directory.c_str();
    return true;
  default: return false;
  }
}

// A null picture repeats the previous one, so only real ones are kept.
void VideoRefresh(const void *data, unsigned width, unsigned height, size_t pitch) {
  if (!data)
    return;
  const auto *bytes = static_cast<const uint8_t *>(data);
  active->frame.assign(bytes, bytes + pitch * height);
  active->width = width;
  active->height = height;
  active->pitch = pitch;
}

void AudioSample(int16_t, int16_t) {}
size_t AudioSampleBatch(const int16_t *, size_t frames) {
  return frames;
}
void InputPoll() {}
int16_t InputState(unsigned, unsigned, unsigned, unsigned) {
  return 0;
}

template <typename F> bool Bind(void *library, const char *name, F *function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

// Loads and initialises the core; an empty text on success.
std::string OpenCore(const std::string &path, CoreApi *api) {
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library)
    return std::string("cannot load the core: ") + dlerror();
  const bool bound = Bind(library, "retro_set_environment", &api->setEnvironment) &&
                     Bind(library, "retro_set_video_refresh", &api->setVideoRefresh) &&
                     Bind(library, "retro_set_audio_sample", &api->setAudioSample) &&
                     Bind(library, "retro_set_audio_sample_batch", &api->setAudioSampleBatch) &&
                     Bind(library, "retro_set_input_poll", &api->setInputPoll) &&
                     Bind(library, "retro_set_input_state", &api->setInputState) &&
                     Bind(library, "retro_init", &api->init) &&
                     Bind(library, "retro_load_game", &api->loadGame) &&
                     Bind(library, "retro_run", &api->run) &&
                     Bind(library, "retro_unload_game", &api->unloadGame) &&
                     Bind(library, "retro_get_system_av_info", &api->getAvInfo);
  if (!bound)
    return "the core lacks a libretro entry point: " + path;
  // The core declares its options here and reads them in retro_init.
  api->setEnvironment(Environment);
  api->init();
  api->setVideoRefresh(VideoRefresh);
  api->setAudioSample(AudioSample);
  api->setAudioSampleBatch(AudioSampleBatch);
  api->setInputPoll(InputPoll);
  api->setInputState(InputState);
  return "";
}

uint8_t Widen5(unsigned c) {
  return uint8_t(c << 3 | c >> 2);
}

// One delivered pixel as 8-bit RGB, each channel widened by bit replication.
void ToRgb(retro_pixel_format format, const uint8_t *in, uint8_t *out) {
  if (format == RETRO_PIXEL_FORMAT_XRGB8888) {
    out[0] = in[2], out[1] = in[1], out[2] = in[0];
    return;
  }
  const unsigned word = in[0] | in[1] << 8;
  if (format == RETRO_PIXEL_FORMAT_RGB565) {
    const unsigned g = word >> 5 & 63;
    out[0] = Widen5(word >> 11 & 31), out[1] = uint8_t(g << 2 | g >> 4), out[2] = Widen5(word & 31);
  } else {
    out[0] = Widen5(word >> 10 & 31), out[1] = Widen5(word >> 5 & 31), out[2] = Widen5(word & 31);
  }
}

RgbFrame LastFrame() {
  if (active->frame.empty())
    return RgbFrame::Failure("the core drew no picture");
  RgbFrame frame;
  const size_t bytes = active->format == RETRO_PIXEL_FORMAT_XRGB8888 ? 4 : 2;
  frame.width = int(active->width);
  frame.height = int(active->height);
  frame.rgb.resize(size_t(frame.width) * frame.height * 3);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      ToRgb(active->format, &active->frame[y * active->pitch + x * bytes],
            &frame.rgb[(size_t(y) * frame.width + x) * 3]);
  return frame;
}

} // namespace

RgbFrame RunLibretroCore(const std::string &corePath, const CoreOptions &options,
                         const std::string &romPath, int frames) {
  static std::map<std::string, std::unique_ptr<Core>> cores;
  auto &core = cores[corePath];
  const bool fresh = !core;
  if (fresh)
    core = std::make_unique<Core>();
  active = &core->session;
  if (fresh) {
    active->options = options; // the caller's values win over the declared defaults
    const std::string error = OpenCore(corePath, &core->api);
    if (!error.empty()) {
      core.reset();
      return RgbFrame::Failure(error);
    }
  }
  std::ifstream file(romPath, std::ios::binary);
  const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), {}};
  if (rom.empty())
    return RgbFrame::Failure("cannot read " + romPath);
  active->frame.clear();
  const retro_game_info game = {romPath.c_str(), rom.data(), rom.size(), nullptr};
  if (!core->api.loadGame(&game))
    return RgbFrame::Failure("the core refused " + romPath);
  // Frontends ask for the timing and geometry after loading; some cores choose their pixel
  // format only then.
  retro_system_av_info info;
  core->api.getAvInfo(&info);
  for (int i = 0; i < frames; ++i)
    core->api.run();
  RgbFrame frame = LastFrame();
  core->api.unloadGame();
  return frame;
}
