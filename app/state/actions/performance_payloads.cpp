/*
 * Decides whether two lists of performance edits are the same, and defines the special members of
 * the payload that carries them. Equality descends from payload to list to edit to lane. Each
 * level settles the structural conditions first (list size, edit alternative, point count), so
 * that the code after it can index or read both sides together.
 */
#include "app/state/actions/performance_payloads.hpp"

#include <cstddef>
#include <utility>
#include <variant>

#include "core/sound/performance/performance_edit_session.hpp"

namespace veltrane::app {
namespace {

bool lanes_equal(const synth::AutomationLane& a, const synth::AutomationLane& b) noexcept {
  // Equal point counts are settled here, so the loop can index b.points with the bound of a.
  // Points are compared in order.
  if (a.address.track != b.address.track || a.address.generation != b.address.generation ||
      !synth::automation_targets_equal(a.address.target, b.address.target) ||
      a.points.size() != b.points.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    const synth::AutomationPoint& p = a.points[i];
    const synth::AutomationPoint& q = b.points[i];
    if (p.frame != q.frame || p.curve != q.curve ||
        !synth::automation_values_identical(p.value, q.value)) {
      return false;
    }
  }
  return true;
}

bool edit_equal(const sound::PerformanceEdit& a, const sound::PerformanceEdit& b) noexcept {
  // Once the alternatives match, the std::get calls on b below cannot throw, which matters inside
  // a noexcept function.
  if (a.kind.index() != b.kind.index()) return false;
  using Edit = sound::PerformanceEdit;
  if (const auto* set = std::get_if<Edit::SetLane>(&a.kind)) {
    const auto& other = std::get<Edit::SetLane>(b.kind);
    return set->index == other.index && lanes_equal(set->lane, other.lane);
  }
  if (const auto* remove = std::get_if<Edit::RemoveLane>(&a.kind)) {
    return remove->index == std::get<Edit::RemoveLane>(b.kind).index;
  }
  if (const auto* tempo = std::get_if<Edit::SetTempo>(&a.kind)) {
    return tempo->tempo == std::get<Edit::SetTempo>(b.kind).tempo;
  }
  // Whatever was not caught above is read as SetQuantum; a further alternative needs its own
  // branch, or std::get would throw here and end the program.
  return std::get<Edit::SetQuantum>(a.kind).quantum == std::get<Edit::SetQuantum>(b.kind).quantum;
}

}  // namespace

bool performance_edits_equal(const std::vector<sound::PerformanceEdit>& a,
                             const std::vector<sound::PerformanceEdit>& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!edit_equal(a[i], b[i])) return false;
  }
  return true;
}

PerformanceCurveEditsPayload::PerformanceCurveEditsPayload() = default;
PerformanceCurveEditsPayload::PerformanceCurveEditsPayload(
    std::string label, std::vector<sound::PerformanceEdit> edits)
    : label(std::move(label)), edits(std::move(edits)) {}
PerformanceCurveEditsPayload::PerformanceCurveEditsPayload(
    const PerformanceCurveEditsPayload& other) = default;
// The noexcept is relied on: app_action.cpp asserts that the variant holding this payload moves
// without throwing.
PerformanceCurveEditsPayload::PerformanceCurveEditsPayload(
    PerformanceCurveEditsPayload&& other) noexcept = default;
PerformanceCurveEditsPayload& PerformanceCurveEditsPayload::operator=(
    const PerformanceCurveEditsPayload& other) = default;
PerformanceCurveEditsPayload& PerformanceCurveEditsPayload::operator=(
    PerformanceCurveEditsPayload&& other) noexcept = default;
PerformanceCurveEditsPayload::~PerformanceCurveEditsPayload() = default;

bool operator==(const PerformanceCurveEditsPayload& a,
                const PerformanceCurveEditsPayload& b) noexcept {
  return a.label == b.label && performance_edits_equal(a.edits, b.edits);
}

}  // namespace veltrane::app
