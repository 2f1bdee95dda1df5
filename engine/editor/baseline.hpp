// Explicit physical values written into the sound as one labelled history
// step, prepared as the request that makes the processor adopt the result:
// an admission of a candidate built from the host's sound, or a reservation
// when nothing changes.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::editor {

inline constexpr std::string_view kInvalidSelectionText =
    "invalid explicit physical control selection";
inline constexpr std::string_view kInvalidControlText = "invalid explicit physical control";
inline constexpr std::string_view kInvalidGlobalValueText = "invalid explicit global control value";
inline constexpr std::size_t kMaximumPhysicalControls = 256;

// One explicit physical value for one control, in its precision.
using PhysicalControl = synth_host::PrivateControlUpdate;

SessionResult<PreparedTicket> physical_baseline_build(EditorSession& session,
                                                      const HostSnapshot& snapshot,
                                                      std::string_view label,
                                                      std::span<const PhysicalControl> selection,
                                                      BindingsRequest bindings);

SessionResult<void> physical_control_validate(const synth::Patch& patch,
                                              const fx::EffectDocument& effects,
                                              const PhysicalControl& control);
// A Global value rounded to binary32 when its control holds binary32.
PhysicalControl physical_control_normalize(const PhysicalControl& control);
std::optional<double> current_physical_value(const synth::Patch& patch,
                                             const fx::EffectDocument& effects,
                                             const Target& target);
// Whether two controls of a selection address the same control.
bool physical_controls_collide(const PhysicalControl& a, const PhysicalControl& b) noexcept;
SessionResult<bool> physical_controls_apply(synth::Patch& patch, fx::EffectDocument& effects,
                                            synth::GlobalControlState& globals,
                                            std::span<const PhysicalControl> selection);

}  // namespace veltrane::editor
