// Catalogue-default controls of a function generator node, with overrides.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/synth/nodes/function/function_engine.hpp"

namespace veltrane::synth::test_support {

struct SegmentSpec {
  double duration_ms = 100.0;
  double target = 0.0;
  double curvature = 0.0;
};

// Fixed control positions.
enum Control : std::size_t {
  kInitial = 0,
  kMultiplier = 1,
  kLoopMode = 2,
  kLoopFirst = 3,
  kLoopLast = 4,
  kHoldAfter = 5,
  kRelease = 6,
  kRestartInitial = 7,
  kGain = 8,
  kOffset = 9,
};

// Segments count from 0; field 0 is the duration, 1 the target and 2 the curvature. With ten fixed
// controls, the duration of segment 2 sits at 10 + 6 = 16.
inline std::size_t segment_control(std::size_t segment, std::size_t field) {
  return kFunctionFixedControls + 3 * segment + field;
}

// Loop end and release default to the last segment, n - 1, which is -1 for an empty list.
// Overrides are applied last and by absolute index, so they can replace segment fields too; an
// index past the end throws from at().
template <class Real>
std::vector<Real> function_controls(const std::vector<SegmentSpec>& segments,
                                    const std::vector<std::pair<std::size_t, double>>& overrides) {
  const double n = static_cast<double>(segments.size());
  std::vector<Real> c{0, 1, 0, 0, static_cast<Real>(n - 1), 0, static_cast<Real>(n - 1), 1, 1, 0};
  for (const SegmentSpec& s : segments) {
    c.push_back(static_cast<Real>(s.duration_ms));
    c.push_back(static_cast<Real>(s.target));
    c.push_back(static_cast<Real>(s.curvature));
  }
  for (const auto& [index, value] : overrides) c.at(index) = static_cast<Real>(value);
  return c;
}

}  // namespace veltrane::synth::test_support
