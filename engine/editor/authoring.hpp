// Chosen global controls written into the sound as a labelled history step,
// through the physical-control baseline edit. Play mode changes only this
// way.
#pragma once

#include <span>
#include <string_view>

#include "core/synth/performance/global_controls.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::editor {

inline constexpr std::string_view kInvalidGlobalSelectionText =
    "invalid explicit global control selection";

SessionResult<PreparedTicket> global_authoring_build(
    EditorSession& session, const HostSnapshot& snapshot, std::string_view label,
    const synth::GlobalControlState& state, std::span<const synth::GlobalControlId> selection,
    BindingsRequest bindings);

}  // namespace veltrane::editor
