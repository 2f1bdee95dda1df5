#include "platform/audio/audio_device.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "core/base/time_units.hpp"

namespace veltrane::audio {

std::size_t sample_bytes(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  return 4;
}

const char* sample_format_name(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::I64:
      return "i64";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::U64:
      return "u64";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  return "?";
}

StreamInstant monotonic_now() noexcept {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  constexpr auto kNanos = static_cast<std::int64_t>(base::kNanosecondsPerSecond);
  return {static_cast<std::uint64_t>(ns / kNanos), static_cast<std::uint32_t>(ns % kNanos)};
}

std::optional<StreamInstant> add_seconds(StreamInstant instant, double seconds) noexcept {
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) return std::nullopt;
  const double whole = std::floor(seconds);
  if (whole >= 18446744073709551616.0) return std::nullopt;
  auto add_whole = static_cast<std::uint64_t>(whole);
  // Nearest nanosecond, so that a step like 480 / 48000 s is exactly 10 ms.
  auto nanos =
      static_cast<std::uint64_t>(std::llround((seconds - whole) * base::kNanosecondsPerSecond));
  std::uint64_t total_nanos = instant.nanoseconds + nanos;
  if (total_nanos >= base::kNanosecondsPerSecond) {
    total_nanos -= base::kNanosecondsPerSecond;
    if (add_whole == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    ++add_whole;
  }
  if (instant.seconds > std::numeric_limits<std::uint64_t>::max() - add_whole) return std::nullopt;
  return StreamInstant{instant.seconds + add_whole, static_cast<std::uint32_t>(total_nanos)};
}

}  // namespace veltrane::audio
