#include "platform/audio/backend_messages.hpp"

namespace veltrane::audio {

// WASAPI prints nothing of its own: what RtAudio says goes to std::cerr,
// which the probe quiets itself.
void silence_system_audio_messages() noexcept {}

}  // namespace veltrane::audio
