// The frames of a sample that a player or a grain reads: a region given as
// fractions of the whole sample, turned into whole frames that always hold at
// least one frame. Plain arithmetic; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::synth {

// Frames [first, end) of a sample.
struct SampleRegion {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  friend bool operator==(const SampleRegion&, const SampleRegion&) = default;
};

// A non-finite start counts as 0 and a non-finite end as 1; both are clamped
// to 0..1. Refuses a sample without frames ("sample region requires source
// frames"); callers treat that as an internal fault.
tl::expected<SampleRegion, std::string> sample_region_bounds(float start, float end,
                                                             std::uint64_t frames);

// The same for callers whose samples always hold frames: the refusal raises
// the internal error.
SampleRegion checked_sample_region(float start, float end, std::uint64_t frames);

// The non-negative floating remainder of a by b (b not 0).
inline double positive_remainder(double a, double b) noexcept {
  double r = __builtin_fmod(a, b);
  if (r < 0.0) r += b < 0.0 ? -b : b;
  return r;
}

}  // namespace veltrane::synth
