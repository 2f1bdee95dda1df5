// Live value changes: whether a new compiled patch or effect document differs
// from the one playing only in values, and if so the value updates that
// carry the difference, in a fixed order. The engine service picks between
// value updates, a program update and a full replacement with the answer.
// Control side only.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/performance/global_controls.hpp"

namespace veltrane::sound {

struct LiveValueUpdate {
  // The complete new state of the patch-wide controls.
  struct GlobalControls {
    synth::GlobalControlState state;
  };
  struct Parameter32 {
    synth::NodeId node = 0;
    synth::ParameterId parameter;
    float value = 0.0f;
  };
  struct Parameter64 {
    synth::NodeId node = 0;
    synth::ParameterId parameter;
    double value = 0.0;
  };
  struct Macro32 {
    synth::MacroId macro = 0;
    float value = 0.0f;
  };
  struct Macro64 {
    synth::MacroId macro = 0;
    double value = 0.0;
  };

  std::variant<GlobalControls, Parameter32, Parameter64, Macro32, Macro64> update;
};

struct LivePatchChange {
  struct ValueUpdates {
    std::vector<LiveValueUpdate> updates;
  };
  // The plan of the compiled-program comparison.
  struct ProgramUpdate {
    synth::MappingContinuation plan;
  };
  // The new program must replace the old one.
  struct Replacement {
    synth::SharedProgram program;
  };

  std::variant<ValueUpdates, ProgramUpdate, Replacement> change;
};

struct EffectValueUpdate {
  std::uint32_t node = 0;
  fx::EffectParameterId parameter = fx::EffectParameterId::Level;
  double value = 0.0;
  friend bool operator==(const EffectValueUpdate&, const EffectValueUpdate&) = default;
};

LivePatchChange plan_live_patch_change(const synth::SharedProgram& old_program,
                                       const synth::SharedProgram& new_program);

// None unless the documents differ in parameter values alone.
std::optional<std::vector<EffectValueUpdate>> plan_live_effect_change(
    const fx::EffectDocument& old_document, const fx::EffectDocument& new_document);

}  // namespace veltrane::sound
