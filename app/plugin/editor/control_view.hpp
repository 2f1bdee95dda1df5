// What the hosted panels read of the host's controls: every exposable
// control of the sound with its host parameter slot, the exposed targets in
// slot order and the policy for later controls, derived from each coherent
// snapshot; and the exposure panel's view made of it with the slot
// inventory. UI thread; plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/plugin/editor/import.hpp"
#include "core/synth_host/host_state/exposure_summary.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

struct EditorCoordinator;

struct HostControlView {
  std::vector<ExposureRow> rows;
  // The exposed targets in slot order.
  std::vector<synth_host::Target> exposed;
  synth_host::NewTargetPolicy policy = synth_host::NewTargetPolicy::Automatic;
};

// The exposure panel's record of one frame.
using HostAutomationView = workbench::HostAutomationView;

// Rows for `preview`'s entries, labelled as `patch` and `effects` name them.
editor::SessionResult<std::vector<ExposureRow>> exposure_rows(
    const std::vector<synth_host::SlotPreviewEntry>& preview, const synth::Patch& patch,
    const fx::EffectDocument& effects);

// The control view of a host state; the host state's error otherwise.
editor::SessionResult<HostControlView> host_state_control_view(const synth_host::State& state);

// None until a coherent snapshot gave both summaries.
std::optional<HostAutomationView> host_automation_view(const EditorCoordinator& coordinator);

}  // namespace veltrane::plugin
