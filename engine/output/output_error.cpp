/*
 * Turns output errors and the stream's status byte into text for display. Device and stream errors
 * gain a prefix that names their kind, while a preparation failure passes through with the
 * engine's own words unchanged.
 */
#include "engine/output/output_error.hpp"

#include <fmt/format.h>

#include "core/base/overloaded.hpp"

namespace veltrane::engine::output {

std::string fmt_audio_device_error(const AudioDeviceError& error) {
  // Overloaded has one lambda per error kind and no catch-all, so a kind added to the variant
  // fails to compile until it gets its text here.
  return std::visit(base::Overloaded{
                        [](const DeviceError& e) { return "audio device error: " + e.text; },
                        [](const StreamError& e) { return "audio stream error: " + e.text; },
                        [](const StartTimeout& e) {
                          return fmt::format("audio stream start timed out after {} ms",
                                             e.milliseconds);
                        },
                    },
                    error.kind);
}

std::string fmt_audio_output_error(const AudioOutputError& error) {
  return std::visit(base::Overloaded{
                        [](const AudioDeviceError& e) { return fmt_audio_device_error(e); },
                        [](const PreparationFailure& e) { return e.text; },
                    },
                    error.kind);
}

std::optional<std::string> output_status_text(std::uint8_t status) {
  switch (status) {
    case kStatusDeviceGone:
      return "audio output device is no longer available";
    case kStatusBackendError:
      return "audio output backend reported a stream error";
    // Status 0 and bytes with no text of their own both give nullopt, which callers read as no
    // failure.
    default:
      return std::nullopt;
  }
}

}  // namespace veltrane::engine::output
