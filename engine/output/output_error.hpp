// The errors of opening and running the audio output, with their texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace veltrane::engine::output {

struct DeviceError {
  std::string text;
};
struct StreamError {
  std::string text;
};
struct StartTimeout {
  std::uint64_t milliseconds = 0;
};

// Displayed as "audio device error: ", "audio stream error: " or "audio
// stream start timed out after N ms".
struct AudioDeviceError {
  std::variant<DeviceError, StreamError, StartTimeout> kind;
};

// A failure of building the prepared output, carried with the engine's own
// display text.
struct PreparationFailure {
  std::string text;
};

struct AudioOutputError {
  std::variant<AudioDeviceError, PreparationFailure> kind;
  AudioOutputError(AudioDeviceError error) : kind(std::move(error)) {}
  AudioOutputError(PreparationFailure failure) : kind(std::move(failure)) {}
};

std::string fmt_audio_device_error(const AudioDeviceError& error);
std::string fmt_audio_output_error(const AudioOutputError& error);

inline AudioDeviceError device_error(std::string text) { return {DeviceError{std::move(text)}}; }
inline AudioDeviceError stream_error(std::string text) { return {StreamError{std::move(text)}}; }

// The stream status byte: 0 none, 1 device gone, 2 backend error.
inline constexpr std::uint8_t kStatusDeviceGone = 1;
inline constexpr std::uint8_t kStatusBackendError = 2;
std::optional<std::string> output_status_text(std::uint8_t status);

}  // namespace veltrane::engine::output
