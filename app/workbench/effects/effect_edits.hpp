// How the effects pane and pages hand their changes on: structural edits as
// one guarded chain edit, parameter values as live adjustments inside a
// gesture bracket and one guarded commit, and the authoring baseline the
// pages read against. UI thread only.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "core/sound/edit/effect_edit.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kSoundChangedText = "The sound changed; make this edit again";

// The sound's effect document (the passthrough document while it has none).
const fx::EffectDocument& effect_document_of(const sound::SoundEditSession& session);
// The draft node list while present, else the document's nodes.
std::span<const fx::EffectNodeSpec> shown_effect_nodes(const EffectPageContext& context);
const fx::EffectNodeSpec* find_effect_node(std::span<const fx::EffectNodeSpec> nodes,
                                           std::uint32_t id);

// One authored edit (kind 4) against the session as it is now.
void queue_effect_chain_edit(const sound::SoundEditSession& session, WorkbenchFrameEdits& intents,
                             std::string_view label, std::vector<sound::EffectEdit> edits);
// One guarded control batch (kind 6); nothing while edits are locked or for
// an empty list.
void queue_effect_control_edit(const EffectPageContext& context, WorkbenchFrameEdits& intents,
                               std::string_view label, std::vector<ControlValue> values);
ControlValue effect_control_value(std::uint32_t effect, fx::EffectParameterId key, double value);

// The gesture bracket on the state's one live target.
void set_live_effect_gesture(EffectsEditorState& state, WorkbenchFrameEdits& intents,
                             const GestureTarget& target);
void end_live_effect_gesture(EffectsEditorState& state, WorkbenchFrameEdits& intents);

// Ends any slot drag.
void drop_effect_drag(EffectsEditorState& state);

// Once per frame before the pages: a locked view drops the drag and the
// gesture; a changed or stale document rebuilds the baseline; a selection
// or details whose effect is gone are dropped. The live values of a held
// slider change the document each frame: while `pointer_held` a rebuild
// keeps that gesture open.
void refresh_effect_authoring_baseline(const EffectPageContext& context, EffectsEditorState& state,
                                       WorkbenchFrameEdits& intents, bool pointer_held = false);

}  // namespace veltrane::workbench
