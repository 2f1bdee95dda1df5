#include "platform/audio/backend_messages.hpp"

#include <alsa/asoundlib.h>

#include <mutex>

namespace veltrane::audio {
namespace {

extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// ALSA prints what it finds missing (no card, no sound server) before RtAudio
// can be told to be quiet.
void silence_system_audio_messages() noexcept {
  static std::once_flag alsa_once;
  std::call_once(alsa_once, [] { snd_lib_error_set_handler(&ignore_alsa_error); });
}

}  // namespace veltrane::audio
