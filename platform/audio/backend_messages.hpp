// The system audio libraries' own diagnostics, which some print on standard
// error while RtAudio probes them; the layer reports what it finds as values.
#pragma once

namespace veltrane::audio {

// Keeps the system audio library's messages off the terminal for good; safe to
// call from any thread, any number of times.
void silence_system_audio_messages() noexcept;

}  // namespace veltrane::audio
