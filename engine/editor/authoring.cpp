/*
 * Turns a chosen set of global controls into physical controls, each with its value read from the
 * given state, and hands them to physical_baseline_build, which derives the document edit and the
 * request.
 */
#include "engine/editor/authoring.hpp"

#include <utility>
#include <vector>

#include "engine/editor/baseline.hpp"

namespace veltrane::editor {

SessionResult<PreparedTicket> global_authoring_build(
    EditorSession& session, const HostSnapshot& snapshot, std::string_view label,
    const synth::GlobalControlState& state, std::span<const synth::GlobalControlId> selection,
    BindingsRequest bindings) {
  // Checked first, so a pending edit is reported even when the selection is invalid too.
  if (session.pending) {
    return tl::unexpected(EditorSessionError{EditorSessionError::Kind::AdmissionPending, {}});
  }
  const auto refuse = [] {
    return tl::unexpected(EditorSessionError::fixed(kInvalidGlobalSelectionText));
  };
  if (!synth::global_controls_are_valid(state)) return refuse();
  if (selection.empty() || selection.size() > synth::kGlobalControlCount) return refuse();
  // The count limit alone does not ensure distinct ids: two equal ids pass the size check.
  for (std::size_t i = 0; i < selection.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (selection[i] == selection[j]) return refuse();
    }
  }
  std::vector<PhysicalControl> controls;
  controls.reserve(selection.size());
  for (const synth::GlobalControlId id : selection) {
    controls.push_back(
        PhysicalControl{PhysicalControl::Global{id, synth::global_control_value(state, id)}});
  }
  return physical_baseline_build(session, snapshot, label, controls, std::move(bindings));
}

}  // namespace veltrane::editor
