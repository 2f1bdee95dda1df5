/*
 * Reads the steady clock as whole seconds plus nanoseconds, and adds fractional seconds to such a
 * reading, refusing results that do not fit.
 */
#include "core/base/host_instant.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "core/base/time_units.hpp"

namespace veltrane::base {

HostInstant monotonic_now() noexcept {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  constexpr auto kNanos = static_cast<std::int64_t>(kNanosecondsPerSecond);
  return {static_cast<std::uint64_t>(ns / kNanos), static_cast<std::uint32_t>(ns % kNanos)};
}

std::optional<HostInstant> add_seconds(HostInstant instant, double seconds) noexcept {
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) return std::nullopt;
  const double whole = std::floor(seconds);
  // The limit is 2^64: converting a double that large to a 64-bit unsigned integer would be
  // undefined.
  if (whole >= 18446744073709551616.0) return std::nullopt;
  auto add_whole = static_cast<std::uint64_t>(whole);
  // Nearest nanosecond, so that a step like 480 / 48000 s is exactly 10 ms.
  auto nanos = static_cast<std::uint64_t>(std::llround((seconds - whole) * kNanosecondsPerSecond));
  std::uint64_t total_nanos = instant.nanoseconds + nanos;
  // One carry is enough, since an instant's nanoseconds below a second plus the rounded part reach
  // at most 1,999,999,999. Rounding alone can cause it: 0.9999999999 s becomes 1,000,000,000 ns.
  if (total_nanos >= kNanosecondsPerSecond) {
    total_nanos -= kNanosecondsPerSecond;
    if (add_whole == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    ++add_whole;
  }
  if (instant.seconds > std::numeric_limits<std::uint64_t>::max() - add_whole) return std::nullopt;
  return HostInstant{instant.seconds + add_whole, static_cast<std::uint32_t>(total_nanos)};
}

}  // namespace veltrane::base
