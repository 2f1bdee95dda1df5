/*
 * Converts two fractions of a sample into a non-empty, half-open range of whole frames inside it.
 */
#include "core/synth/sources/sample_region.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

// floor(x) as u64, saturating (x is never negative here).
std::uint64_t floor_frames(double x) noexcept {
  const double f = std::floor(x);
  // Written negated so that a NaN also gives 0.
  if (!(f > 0.0)) return 0;
  // The literal rounds to 2^64 as a double; converting a value that large to u64 would be
  // undefined.
  if (f >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(f);
}

}  // namespace

tl::expected<SampleRegion, std::string> sample_region_bounds(float start, float end,
                                                             std::uint64_t frames) {
  if (frames == 0) return tl::unexpected(std::string("sample region requires source frames"));
  const double s = std::isfinite(start) ? std::clamp(static_cast<double>(start), 0.0, 1.0) : 0.0;
  const double e = std::isfinite(end) ? std::clamp(static_cast<double>(end), 0.0, 1.0) : 1.0;
  const double n = static_cast<double>(frames);
  // A start of 1 would land one past the last frame, so it is pulled back.
  const std::uint64_t first = std::min(floor_frames(s * n), frames - 1);
  const std::uint64_t last = floor_frames(e * n);
  if (last > first) return SampleRegion{first, std::min(last, frames)};
  // Reached when the end is not after the start: 0.5 to 0.25 of 1000 frames gives [500, 501).
  return SampleRegion{first, first + 1};
}

SampleRegion checked_sample_region(float start, float end, std::uint64_t frames) {
  auto region = sample_region_bounds(start, end, frames);
  if (!region) base::internal_error(region.error());
  return *region;
}

}  // namespace veltrane::synth
