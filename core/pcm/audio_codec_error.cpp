/*
 * Turns an audio codec error into its display text by visiting the variant with one lambda per
 * alternative, and prints 128-bit counts in decimal for the alternatives that carry them.
 */
#include "core/pcm/audio_codec_error.hpp"

#include <fmt/format.h>

#include "core/base/overloaded.hpp"

namespace veltrane::pcm {

std::string decimal_text(Uint128 value) {
  // A 128-bit value has at most 39 decimal digits. They are filled in from the end, since the
  // remainder yields the lowest digit first: 120 stores 0, then 2, then 1.
  char digits[40];
  std::size_t at = sizeof digits;
  // The body runs before the test so that 0 gives one digit rather than an empty string.
  do {
    digits[--at] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(digits + at, sizeof digits - at);
}

std::string fmt_audio_codec_error(const AudioCodecError& error) {
  return std::visit(
      base::Overloaded{
          [](const CodecIoError& e) { return fmt::format("io error: {}", e.code.message()); },
          [](const DecodeError& e) { return fmt::format("decode failed: {}", e.text); },
          [](const EncodeError& e) { return fmt::format("encode failed: {}", e.text); },
          [](const UnsupportedChannelLayout& e) {
            return fmt::format("unsupported channel layout: {}", e.text);
          },
          [](const InvalidInput& e) { return fmt::format("invalid input: {}", e.text); },
          [](const LimitExceeded& e) {
            return fmt::format("audio {} exceeds its limit ({} > {})", e.label,
                               decimal_text(e.actual), decimal_text(e.maximum));
          },
          [](const AllocationFailed& e) {
            return fmt::format("audio allocation failed for {} ({} bytes requested)", e.context,
                               decimal_text(e.requested_bytes));
          },
          [](const BackendUnavailable& e) {
            return fmt::format("backend unavailable: {}", e.text);
          },
      },
      error.kind);
}

}  // namespace veltrane::pcm
