// A mapping edit reaches the audio thread without a new engine: the control
// side prepares the new program's install, the new mirror and the value
// changes; the audio thread checks the hand-off against its session at a
// block start, applies it in place and hands it back marked as applied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/engine/replacement/mapping_track.hpp"
#include "core/synth_host/runtime/session.hpp"

namespace veltrane::synth_host {

// One authored value a mapping change sets.
struct ValueDelta {
  std::variant<synth::ParameterChange, synth::ParameterChange64, synth::MacroChange,
               synth::MacroChange64>
      change;
};

// What the editor sends for a mapping edit: the new document, its global
// controls when they changed, the values it set, and the continuation the
// rebind admission derived them from. The continuation's source must be the
// program the runtime is running, or the editor edited an older sound.
struct MappingChange {
  synth::Patch patch;
  std::optional<fx::EffectDocument> effects;
  std::optional<synth::GlobalControlState> globals;
  std::vector<ValueDelta> deltas;
  synth::MappingContinuation rebind;
};

// The mapping change that installs `patch` (and `effects`) as `rebind`
// continues its source: the target controls when they change, and every
// parameter and macro update in the continuation's order.
MappingChange mapping_change_from_rebind(synth::MappingContinuation rebind, synth::Patch patch,
                                         std::optional<fx::EffectDocument> effects);

struct MappingEffectChange {
  synth::engine_command::EffectParameter command;
  double requested = 0.0;  // before clamping
};

// The output-effect parameters that differ between two documents of the
// same topology, clamped to the rate; "mapping edits cannot change
// output-effect topology" or "invalid mapping effect parameter".
HostResult<std::vector<MappingEffectChange>> mapping_effect_changes(const fx::EffectDocument& old,
                                                                    const fx::EffectDocument& next,
                                                                    float sample_rate);

struct MappingHandoff {
  std::optional<synth::GlobalControlState> globals;
  std::vector<ValueDelta> deltas;
  // The new registry; after the hand-off it holds the session's old one.
  ControlRegistry registry;
  std::vector<MappingEffectChange> effect_changes;
  std::unique_ptr<synth::PreparedMappingInstall> install;
  std::shared_ptr<synth::MappingTrackShared> track;
  // The new mirror; after the hand-off it holds the session's old one.
  std::shared_ptr<LiveMirror> mirror;
  SessionRevision expected;
  SessionRevision next;
  ProcessingSetup setup;
  // Set by the audio thread once the session took the hand-off.
  bool applied = false;
};

// Audio thread. "mapping handoff belongs to an obsolete audio session", or
// the source's refusal of the install.
HostStatus mapping_handoff_check(const MappingHandoff& handoff, Session& session);
HostStatus mapping_handoff_apply(MappingHandoff& handoff, Session& session);

// Audio thread: records one value a mapping admission changed.
void mapping_admission_record(LiveControlBank& bank, SlotRecords& slots, LiveValueTracker& tracker,
                              const Target& target, double plain);

}  // namespace veltrane::synth_host
