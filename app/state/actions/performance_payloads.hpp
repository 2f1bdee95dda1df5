// The app-action payloads of the performance curves (kinds 60 and 67): the
// labelled lane edits the curve editor builds, and the lane it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sound/performance/performance_edit_session.hpp"

namespace veltrane::app {

// Field by field, values by their bits: what makes two queued edits the
// same edit.
bool performance_edits_equal(const std::vector<sound::PerformanceEdit>& a,
                             const std::vector<sound::PerformanceEdit>& b) noexcept;

// Kind 60: one history step under `label`.
struct PerformanceCurveEditsPayload {
  std::string label;
  std::vector<sound::PerformanceEdit> edits;
  friend bool operator==(const PerformanceCurveEditsPayload& a,
                         const PerformanceCurveEditsPayload& b) {
    return a.label == b.label && performance_edits_equal(a.edits, b.edits);
  }
};

// Kind 67: the automation lane the curve editor shows, by its index.
struct CurveLanePayload {
  std::uint64_t lane = 0;
  friend bool operator==(const CurveLanePayload&, const CurveLanePayload&) = default;
};

}  // namespace veltrane::app
