// The error of audio file decoding and of float WAV writing, with the display
// texts users see.
#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace veltrane::pcm {

using Uint128 = unsigned __int128;

struct CodecIoError {
  std::error_code code;
};
struct DecodeError {
  std::string text;
};
struct EncodeError {
  std::string text;
};
struct UnsupportedChannelLayout {
  std::string text;
};
struct InvalidInput {
  std::string text;
};
// `actual` is wide enough for the exact product of two 64-bit counts.
struct LimitExceeded {
  std::string_view label;
  Uint128 actual = 0;
  Uint128 maximum = 0;
};
struct AllocationFailed {
  std::string_view context;
  Uint128 requested_bytes = 0;
};
struct BackendUnavailable {
  std::string text;
};

struct AudioCodecError {
  std::variant<CodecIoError, DecodeError, EncodeError, UnsupportedChannelLayout, InvalidInput,
               LimitExceeded, AllocationFailed, BackendUnavailable>
      kind;
};

std::string fmt_audio_codec_error(const AudioCodecError& error);

// Decimal digits of a 128-bit count.
std::string decimal_text(Uint128 value);

}  // namespace veltrane::pcm

template <>
struct fmt::formatter<veltrane::pcm::AudioCodecError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const veltrane::pcm::AudioCodecError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(veltrane::pcm::fmt_audio_codec_error(error),
                                                    context);
  }
};
