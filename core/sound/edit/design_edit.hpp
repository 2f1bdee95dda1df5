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
  friend bool operator==(const PortRef&, const PortRef&) = default;
  synth::NodeId node = 0;
  std::uint8_t port = 0;
  PortDirection direction = PortDirection::Output;
};

// The node kind (with its setting) a module is added as; none when the patch
// cannot host it.
using ModuleTemplate = std::optional<synth::NodeKind>;

struct DesignEdit {
  friend bool operator==(const DesignEdit&, const DesignEdit&) = default;
  struct Effect {
    friend bool operator==(const Effect&, const Effect&) = default;
    EffectEdit edit;
  };
  struct SourceAsset {
    friend bool operator==(const SourceAsset&, const SourceAsset&) = default;
    SourceAssetEdit edit;
  };
  // Absent restores equal temperament.
  struct Tuning {
    friend bool operator==(const Tuning&, const Tuning&) = default;
    std::optional<synth::TuningSpec> tuning;
  };
  struct MasterTuning {
    friend bool operator==(const MasterTuning&, const MasterTuning&) = default;
    synth::TuningControls controls;
  };
  struct GlobalControls {
    friend bool operator==(const GlobalControls&, const GlobalControls&) = default;
    synth::GlobalControlState state;
  };
  struct GlobalControl {
    friend bool operator==(const GlobalControl&, const GlobalControl&) = default;
    std::uint8_t id = 0;
    double value = 0.0;
  };
  struct Parameter32 {
    friend bool operator==(const Parameter32&, const Parameter32&) = default;
    synth::NodeId node = 0;
    synth::ParameterId key;
    std::optional<float> value;
  };
  struct Parameter64 {
    friend bool operator==(const Parameter64&, const Parameter64&) = default;
    synth::NodeId node = 0;
    synth::ParameterId key;
    std::optional<double> value;
  };
  struct MacroValue {
    friend bool operator==(const MacroValue&, const MacroValue&) = default;
    synth::MacroId macro = 0;
    synth::MappingValue value;
  };
  struct Rename {
    friend bool operator==(const Rename&, const Rename&) = default;
    std::string name;
  };
  struct Voice {
    friend bool operator==(const Voice&, const Voice&) = default;
    synth::VoiceConfig voice;
  };
  struct Quality {
    friend bool operator==(const Quality&, const Quality&) = default;
    synth::RenderQuality quality = synth::RenderQuality::X1;
  };
  struct PlayMode {
    friend bool operator==(const PlayMode&, const PlayMode&) = default;
    synth::PlayMode play_mode;
  };
  struct AddNode {
    friend bool operator==(const AddNode&, const AddNode&) = default;
    synth::NodeSpec node;
  };
  struct RemoveNode {
    friend bool operator==(const RemoveNode&, const RemoveNode&) = default;
    synth::NodeId node = 0;
  };
  // The node's id names the node to replace.
  struct ReplaceNode {
    friend bool operator==(const ReplaceNode&, const ReplaceNode&) = default;
    synth::NodeSpec node;
  };
  struct AddCable {
    friend bool operator==(const AddCable&, const AddCable&) = default;
    synth::Cable cable;
  };
  struct RemoveCable {
    friend bool operator==(const RemoveCable&, const RemoveCable&) = default;
    std::uint64_t index = 0;
  };
  struct ReplaceCable {
    friend bool operator==(const ReplaceCable&, const ReplaceCable&) = default;
    std::uint64_t index = 0;
    synth::Cable cable;
  };
  struct RewireCable {
    friend bool operator==(const RewireCable&, const RewireCable&) = default;
    std::uint64_t index = 0;
    PortRef port;
  };
  struct CableMapping {
    friend bool operator==(const CableMapping&, const CableMapping&) = default;
    std::uint64_t index = 0;
    synth::MappingValue scale;
    synth::MappingValue offset;
  };
  struct AddModulation {
    friend bool operator==(const AddModulation&, const AddModulation&) = default;
    synth::ParameterModulation modulation;
  };
  struct RemoveModulation {
    friend bool operator==(const RemoveModulation&, const RemoveModulation&) = default;
    std::uint64_t index = 0;
  };
  struct ReplaceModulation {
    friend bool operator==(const ReplaceModulation&, const ReplaceModulation&) = default;
    std::uint64_t index = 0;
    synth::ParameterModulation modulation;
  };
  struct AddMacro {
    friend bool operator==(const AddMacro&, const AddMacro&) = default;
    synth::MacroSpec macro;
  };
  struct RemoveMacro {
    friend bool operator==(const RemoveMacro&, const RemoveMacro&) = default;
    synth::MacroId macro = 0;
  };
  // The macro's id names the macro to replace.
  struct ReplaceMacro {
    friend bool operator==(const ReplaceMacro&, const ReplaceMacro&) = default;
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
  friend bool operator==(const ModuleTemplateEntry&, const ModuleTemplateEntry&) = default;
  std::string label;
  ModuleTemplate module;
};

// The 38 fixed entries, then one entry per further asset bank of the patch.
std::vector<ModuleTemplateEntry> module_templates(const synth::Patch& patch);

}  // namespace veltrane::sound
