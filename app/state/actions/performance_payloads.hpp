// The app-action payloads of the performance curves (kinds 60 and 67): the
// labelled lane edits the curve editor builds, and the lane it shows. The
// edit type is only named here: every includer of the action list would
// otherwise parse the whole automation document, so the payload's copies,
// moves and comparison are compiled once, beside the edits' definition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::sound {
struct PerformanceEdit;
}

namespace veltrane::app {

// Field by field, values by their bits: what makes two queued edits the
// same edit.
bool performance_edits_equal(const std::vector<sound::PerformanceEdit>& a,
                             const std::vector<sound::PerformanceEdit>& b) noexcept;

// Kind 60: one history step under `label`.
struct PerformanceCurveEditsPayload {
  std::string label;
  std::vector<sound::PerformanceEdit> edits;

  PerformanceCurveEditsPayload();
  PerformanceCurveEditsPayload(std::string label, std::vector<sound::PerformanceEdit> edits);
  PerformanceCurveEditsPayload(const PerformanceCurveEditsPayload& other);
  PerformanceCurveEditsPayload(PerformanceCurveEditsPayload&& other) noexcept;
  PerformanceCurveEditsPayload& operator=(const PerformanceCurveEditsPayload& other);
  PerformanceCurveEditsPayload& operator=(PerformanceCurveEditsPayload&& other) noexcept;
  ~PerformanceCurveEditsPayload();

  friend bool operator==(const PerformanceCurveEditsPayload& a,
                         const PerformanceCurveEditsPayload& b) noexcept;
};

// Kind 67: the automation lane the curve editor shows, by its index.
struct CurveLanePayload {
  std::uint64_t lane = 0;
  friend bool operator==(const CurveLanePayload&, const CurveLanePayload&) = default;
};

}  // namespace veltrane::app
