// Design edits: one queued user change to a sound (add a module, connect two
// ports, move a macro, switch the play mode, ...), applied to the working
// copy of a transaction's patch; the port helpers and the node defaults the
// graph editor builds edits with; and the catalogue of module templates it
// offers. Edits check only what they need to find their target and the
// precision rules; the compiler checks the rest once after the batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/sound/edit/asset_edit.hpp"
#include "core/sound/edit/edit_result.hpp"
#include "core/sound/edit/effect_edit.hpp"
#include "core/sound/edit/precision_rules.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"

namespace veltrane::sound {

enum class PortDirection : std::uint8_t { Output, Input };

// One port of a node's output or input port list.
struct PortRef {
  synth::NodeId node = 0;
  std::uint8_t port = 0;
  PortDirection direction = PortDirection::Output;
};

// The node kind (with its setting) a module is added as; none when the patch
// cannot host it.
using ModuleTemplate = std::optional<synth::NodeKind>;

struct DesignEdit {
  struct Effect {
    EffectEdit edit;
  };
  struct SourceAsset {
    SourceAssetEdit edit;
  };
  // Absent restores equal temperament.
  struct Tuning {
    std::optional<synth::TuningSpec> tuning;
  };
  struct MasterTuning {
    synth::TuningControls controls;
  };
  struct GlobalControls {
    synth::GlobalControlState state;
  };
  struct GlobalControl {
    std::uint8_t id = 0;
    double value = 0.0;
  };
  struct Parameter32 {
    synth::NodeId node = 0;
    synth::ParameterId key;
    std::optional<float> value;
  };
  struct Parameter64 {
    synth::NodeId node = 0;
    synth::ParameterId key;
    std::optional<double> value;
  };
  struct MacroValue {
    synth::MacroId macro = 0;
    synth::MappingValue value;
  };
  struct Rename {
    std::string name;
  };
  struct Voice {
    synth::VoiceConfig voice;
  };
  struct Quality {
    synth::RenderQuality quality = synth::RenderQuality::X1;
  };
  struct PlayMode {
    synth::PlayMode play_mode;
  };
  struct AddNode {
    synth::NodeSpec node;
  };
  struct RemoveNode {
    synth::NodeId node = 0;
  };
  // The node's id names the node to replace.
  struct ReplaceNode {
    synth::NodeSpec node;
  };
  struct AddCable {
    synth::Cable cable;
  };
  struct RemoveCable {
    std::uint64_t index = 0;
  };
  struct ReplaceCable {
    std::uint64_t index = 0;
    synth::Cable cable;
  };
  struct RewireCable {
    std::uint64_t index = 0;
    PortRef port;
  };
  struct CableMapping {
    std::uint64_t index = 0;
    synth::MappingValue scale;
    synth::MappingValue offset;
  };
  struct AddModulation {
    synth::ParameterModulation modulation;
  };
  struct RemoveModulation {
    std::uint64_t index = 0;
  };
  struct ReplaceModulation {
    std::uint64_t index = 0;
    synth::ParameterModulation modulation;
  };
  struct AddMacro {
    synth::MacroSpec macro;
  };
  struct RemoveMacro {
    synth::MacroId macro = 0;
  };
  // The macro's id names the macro to replace.
  struct ReplaceMacro {
    synth::MacroSpec macro;
  };

  // The 37 kinds in their fixed order.
  std::variant<Effect, SourceAsset, Tuning, MasterTuning, GlobalControls, GlobalControl,
               Parameter32, Parameter64, MacroValue, Rename, Voice, VoiceEnvelopeLawSelection,
               Quality, ControlPrecisionSelection, SignalPrecisionSelection,
               ParameterPrecisionSelection, TargetPrecisionSelection, MappingPrecisionSelection,
               FilterNumericsSelection, FunctionNumericsSelection, OscillatorPrecisionSelection,
               FmNumericsSelection, PlayMode, AddNode, RemoveNode, ReplaceNode, AddCable,
               RemoveCable, ReplaceCable, RewireCable, CableMapping, AddModulation,
               RemoveModulation, ReplaceModulation, AddMacro, RemoveMacro, ReplaceMacro>
      kind;
};

inline constexpr std::size_t kDesignEditKindCount = 37;
static_assert(std::variant_size_v<decltype(DesignEdit::kind)> == kDesignEditKindCount);

// Applies one edit of any kind but `Effect` (which acts on the effect
// document) to the working patch. On failure the patch may hold the edits
// made before it; the batch is dropped whole.
EditResult apply_design_edit(synth::Patch& patch, const DesignEdit& edit);

tl::expected<synth::PortDescriptor, AuthoringError> resolve_port_endpoint(const synth::Patch& patch,
                                                                          const PortRef& port);
// The cable from whichever port is the output to the other, scale 1 and
// offset 0 in the patch's mapping precision.
tl::expected<synth::Cable, AuthoringError> connect_ports(const synth::Patch& patch,
                                                         const PortRef& a, const PortRef& b);
// A new node of the template's kind with the default laws for this patch.
synth::NodeSpec default_node(synth::NodeId id, const synth::NodeKind& kind,
                             const synth::Patch& patch);

struct ModuleTemplateEntry {
  std::string label;
  ModuleTemplate module;
};

// The 38 fixed entries, then one entry per further asset bank of the patch.
std::vector<ModuleTemplateEntry> module_templates(const synth::Patch& patch);

}  // namespace veltrane::sound
