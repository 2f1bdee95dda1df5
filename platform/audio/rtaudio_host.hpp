// The RtAudio backend of the audio output layer (ALSA, PulseAudio and JACK on
// Linux; WASAPI in shared mode on Windows). Every RtAudio failure is caught
// here and returned as the layer's error; RtAudio's warnings and the probing
// messages of ALSA and RtAudio on standard error are kept off the terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio_device.hpp"

namespace veltrane::audio {

// Every device operation probes RtAudio afresh, so devices that come and go
// are seen; listing failures are returned, never thrown.
std::shared_ptr<AudioHost> rtaudio_host();
// The devices of one backend only, by RtAudio's name for it ("alsa", "pulse",
// "jack", "wasapi"); none when this build has no such backend.
std::shared_ptr<AudioHost> rtaudio_host(const std::string& backend);

}  // namespace veltrane::audio
