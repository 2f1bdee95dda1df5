/*
 * Draws the controls that fit the active payload of a module's kind and turns a change into a
 * whole replacement node. draw_module_topology_section hands a copy of the kind to kind_controls,
 * which visits the payload and passes its fields by reference to small helpers. Each helper draws
 * from a local value, compares it with the stored one and writes back on a difference, so the
 * returned flags tell whether the copy differs from the node. The public field functions
 * underneath draw the widgets and know nothing of payloads. The caller's node stays untouched
 * throughout.
 */
#include "app/workbench/panels/inspector/module_topology.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/panels/inspector/choice_lists.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

using synth::NodeKind;

// In these lists the number is the byte that is cast to and from the payload's enumeration, so it
// has to agree with that enumeration. The second string goes into widget ids, and the third is the
// text looked up in the catalogue. Rows appear in list order, which need not be numeric order.
constexpr std::array<OptionChoice, 4> kWaveforms{{
    {0, "Sine", "Sine"},
    {1, "Saw", "Saw"},
    {2, "Pulse", "Pulse"},
    {3, "Triangle", "Triangle"},
}};
constexpr std::array<OptionChoice, 2> kShapes{{{0, "Sine", "Sine"}, {1, "Triangle", "Triangle"}}};
constexpr std::array<OptionChoice, 3> kFilterModes{{
    {0, "Lowpass", "Lowpass"},
    {1, "Bandpass", "Bandpass"},
    {2, "Highpass", "Highpass"},
}};
constexpr std::array<OptionChoice, 2> kLadderModes{{
    {0, "Lowpass", "Lowpass"},
    {1, "Highpass", "Highpass"},
}};
constexpr std::array<OptionChoice, 7> kOperations{{
    {0, "Add", "Add"},
    {1, "Subtract", "Subtract"},
    {2, "Multiply", "Multiply"},
    {3, "Minimum", "Minimum"},
    {4, "Maximum", "Maximum"},
    {5, "Absolute", "Absolute"},
    {6, "Clamp", "Clamp"},
}};
constexpr std::array<OptionChoice, 2> kSlewModes{{
    {0, "Linear", "Linear"},
    {1, "Exponential", "Exponential"},
}};
// Gated first: the mode most patches use.
constexpr std::array<OptionChoice, 2> kFunctionModes{{
    {1, "Gated", "Gated"},
    {0, "OneShot", "OneShot"},
}};
constexpr std::array<OptionChoice, 2> kInterpolations{{
    {0, "Polar", "Polar"},
    {1, "Cartesian", "Cartesian"},
}};
// The name and the shown text differ here. The name keys the row's widget id, while
// comb_mode_field records its rows by the stored byte.
constexpr std::array<OptionChoice, 3> kCombModes{{
    {0, "Feedback", "Feedback"},
    {1, "DecayPositive", "Decay \u00b7 positive loop"},
    {2, "DecayNegative", "Decay \u00b7 negative loop"},
}};

constexpr std::string_view kCombModeHelp =
    "Feedback sets the signed loop gain. Decay requests the fundamental mode's 60 dB decay time; "
    "damping can limit the stable gain available. Both signs tune the selected loop phase; low "
    "feedback need not form a sharp audible peak.";
constexpr std::string_view kLowestPitchHelp =
    "Sets the prepared delay capacity. Changing it rebuilds this module; the live pitch control "
    "stays in the parameter list.";

// Searches by stored value rather than by position, because a list may be out of numeric order:
// kFunctionModes holds 1 before 0. A value that no option carries gives an empty view instead of
// an error.
std::string_view option_text(std::span<const OptionChoice> options, std::uint8_t value) {
  for (const OptionChoice& option : options) {
    if (option.value == value) return option.text;
  }
  return {};
}

// The id is joined to the id of the surrounding ui, so labels drawn in the same ui need distinct
// ids. The cell takes the full width available.
void plain_label(ui::Ui& ui, std::string_view text, std::string_view id) {
  fixed_width_label_cell(ui, ui.id().with(id), text, ui.max_rect().width());
}

// An enumeration field of the kind's payload as a choice field.
template <class Enum>
bool enum_field(ui::Ui& ui, const TopologyInputs& inputs, std::string_view label,
                std::span<const OptionChoice> options, Enum& field, synth::NodeId node) {
  // The choice field writes a plain byte, so the enumeration goes through a copy and is assigned
  // only when the byte differs. With a waveform at Saw (1), picking Pulse leaves 2 in the copy,
  // which is stored and reported as true. Picking Saw again leaves 1, returns false and so causes
  // no node replacement.
  std::uint8_t value = static_cast<std::uint8_t>(field);
  topology_choice_field(ui, inputs.catalogue, label, options, value, node, inputs.edits);
  if (value == static_cast<std::uint8_t>(field)) return false;
  field = static_cast<Enum>(value);
  return true;
}

// Follows the same copy and compare pattern as enum_field. The copy moves at the field's commit,
// so half-typed digits never reach the payload, and committing the number already stored counts as
// no change.
bool count_field(ui::Ui& ui, const TopologyInputs& inputs, std::string_view label,
                 std::uint8_t& count, std::uint8_t max, synth::NodeId node) {
  std::uint8_t value = count;
  topology_count_field(ui, inputs, node, label, value, max);
  if (value == count) return false;
  count = value;
  return true;
}

// Draws the label with its help, the exact number field and a note below it, then reports whether
// the stored pitch moved. The two bounds are passed to the number spec, and they have to fit 16
// bits because the edited double is converted back to that width.
bool comb_lowest_pitch(ui::Ui& ui, const TopologyInputs& inputs, NodeKind::CombResonator& comb,
                       synth::NodeId node) {
  const ui::Response label = fixed_width_label_cell(
      ui, ui.id().with("lowest-pitch"), workbench_text(inputs.catalogue, "Lowest pitch"),
      ui.max_rect().width());
  kit::detail::hover_text_show(ui.ctx(), label, workbench_text(inputs.catalogue, kLowestPitchHelp));
  ColdNumberSpec spec =
      cold_u16_spec("topology-comb-minimum", {node}, synth::kCombMinimumFrequencyLowHz,
                    synth::kCombMinimumFrequencyHighHz);
  spec.range_test = true;
  spec.exact_integer_text = true;
  double value = comb.minimum_frequency_hz;
  cold_number_field_show(ui, inputs.drafts, inputs.revision, spec, value);
  plain_label(ui,
              workbench_text(inputs.catalogue,
                             "Hz \u00b7 reserved history covers this pitch at every supported rate "
                             "and quality"),
              "lowest-pitch-note");
  // The comparison comes after the conversion, which drops any fraction, so what counts as a
  // change is a different whole number of hertz. A double of 40.9 against a stored 40 would
  // convert to 40 and return false.
  const auto hz = static_cast<std::uint16_t>(value);
  if (hz == comb.minimum_frequency_hz) return false;
  comb.minimum_frequency_hz = hz;
  return true;
}

// A bank choice over one of the patch's asset lists; true on a pick of
// another bank.
template <class Bank, class Id>
bool asset_field(ui::Ui& ui, const TopologyInputs& inputs, std::string_view label,
                 const std::vector<Bank>* banks, Id& bank) {
  // With no list the drop-down is still drawn, but over an empty set of identities. The entries
  // are bank identities and not positions, so reordering the patch's list does not alter what a
  // module refers to.
  const std::vector<std::uint32_t> ids = banks != nullptr
                                             ? bank_identities(std::span<const Bank>(*banks))
                                             : std::vector<std::uint32_t>{};
  std::uint32_t selected = bank;
  const ui::Response response =
      draw_bank_choice(ui, inputs.catalogue, label, selected, ids, inputs.edits);
  // Both tests are needed to report a change: the widget must say that it changed and the identity
  // must differ from the stored one. Picking the bank already in use therefore rebuilds nothing.
  if (!response.changed || selected == bank) return false;
  bank = static_cast<Id>(selected);
  return true;
}

// Takes a pointer to one of the patch's list members, such as &synth::Patch::samples, and gives
// the address of that list, or null when there is no patch. The result borrows from the patch and
// must not outlive it.
template <class Member>
const auto* asset_list(const TopologyInputs& inputs, Member member) {
  return inputs.assets != nullptr ? &(inputs.assets->*member) : nullptr;
}

// The spectral morph's bank; a bank with frames brings its partial count.
bool spectrum_field(ui::Ui& ui, const TopologyInputs& inputs, NodeKind::SpectralMorph& morph) {
  // The loop below dereferences this pointer without a test of its own. It relies on the early
  // return: a null list offers no identities, so there is nothing to pick.
  const auto* spectra = asset_list(inputs, &synth::Patch::spectra);
  if (!asset_field(ui, inputs, "Spectrum", spectra, morph.bank)) return false;
  // The partial count comes from the size of the first frame and is capped to fit its byte: 300
  // partials become 255, where a bare cast would wrap to 44. A bank without frames leaves the
  // previous count in place. The loop runs to the end, so if two spectra shared the identity, the
  // later one with frames would decide.
  for (const synth::SpectrumSpec& spectrum : *spectra) {
    if (spectrum.id != morph.bank || spectrum.frames.empty()) continue;
    morph.partials =
        static_cast<std::uint8_t>(std::min<std::size_t>(spectrum.frames[0].size(), 255));
  }
  return true;
}

// The kind's own controls; true when one changed the kind.
bool kind_controls(ui::Ui& ui, const TopologyInputs& inputs, NodeKind& kind, synth::NodeId id) {
  // The payload is a reference into the caller's kind, so the helpers edit that kind in place. The
  // branches are chosen at compile time because each names fields that other payloads need not
  // have.
  return std::visit(
      [&](auto& payload) -> bool {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, NodeKind::Oscillator> ||
                      std::is_same_v<T, NodeKind::SyncOscillator>) {
          return enum_field(ui, inputs, "Waveform", kWaveforms, payload.waveform, id);
        } else if constexpr (std::is_same_v<T, NodeKind::Unison>) {
          // Both results are stored before they are combined. Writing the two calls directly
          // around the || would skip the second control in the frame where the first one changes,
          // and it would not be drawn. The other branches with two controls keep to the same rule.
          const bool count = count_field(ui, inputs, "Oscillators", payload.oscillators,
                                         synth::kMaxUnisonOscillators, id);
          const bool shape = enum_field(ui, inputs, "Waveform", kWaveforms, payload.waveform, id);
          return count || shape;
        } else if constexpr (std::is_same_v<T, NodeKind::Lfo>) {
          return enum_field(ui, inputs, "Shape", kShapes, payload.shape, id);
        } else if constexpr (std::is_same_v<T, NodeKind::Filter>) {
          return enum_field(ui, inputs, "Filter mode", kFilterModes, payload.mode, id);
        } else if constexpr (std::is_same_v<T, NodeKind::LadderFilter>) {
          return enum_field(ui, inputs, "Ladder mode", kLadderModes, payload.mode, id);
        } else if constexpr (std::is_same_v<T, NodeKind::Math>) {
          return enum_field(ui, inputs, "Operation", kOperations, payload.operation, id);
        } else if constexpr (std::is_same_v<T, NodeKind::Slew>) {
          return enum_field(ui, inputs, "Slew mode", kSlewModes, payload.mode, id);
        } else if constexpr (std::is_same_v<T, NodeKind::Wavetable>) {
          return asset_field(ui, inputs, "Wavetable", asset_list(inputs, &synth::Patch::wavetables),
                             payload.bank);
        } else if constexpr (std::is_same_v<T, NodeKind::SamplePlayer>) {
          return asset_field(ui, inputs, "Sample", asset_list(inputs, &synth::Patch::samples),
                             payload.sample);
        } else if constexpr (std::is_same_v<T, NodeKind::Granular>) {
          const bool sample = asset_field(
              ui, inputs, "Sample", asset_list(inputs, &synth::Patch::samples), payload.sample);
          const bool grains =
              count_field(ui, inputs, "Grains", payload.grains, synth::kMaxGranularGrains, id);
          return sample || grains;
        } else if constexpr (std::is_same_v<T, NodeKind::CombResonator>) {
          std::uint8_t mode = static_cast<std::uint8_t>(payload.mode);
          comb_mode_field(ui, inputs.catalogue, mode, id, inputs.edits);
          // The comparison has to come before the assignment below, which runs in every frame;
          // after it the two values would be equal and the pick would go unreported.
          const bool mode_changed = mode != static_cast<std::uint8_t>(payload.mode);
          payload.mode = static_cast<synth::CombMode>(mode);
          const bool pitch = comb_lowest_pitch(ui, inputs, payload, id);
          return mode_changed || pitch;
        } else if constexpr (std::is_same_v<T, NodeKind::Additive>) {
          return count_field(ui, inputs, "Partials", payload.partials, synth::kMaxPartials, id);
        } else if constexpr (std::is_same_v<T, NodeKind::ColoredNoise> ||
                             std::is_same_v<T, NodeKind::PhysicalNoise>) {
          return count_field(ui, inputs, "Sections", payload.sections, synth::kMaxNoiseSections,
                             id);
        } else if constexpr (std::is_same_v<T, NodeKind::SampleHoldBank>) {
          return count_field(ui, inputs, "Channels", payload.channels,
                             synth::kMaxSampleHoldBankChannels, id);
        } else if constexpr (std::is_same_v<T, NodeKind::TriggerDelay>) {
          return count_field(ui, inputs, "Channels", payload.channels,
                             synth::kMaxTriggerDelayChannels, id);
        } else if constexpr (std::is_same_v<T, NodeKind::SequentialSwitch>) {
          return count_field(ui, inputs, "Channels", payload.channels,
                             synth::kMaxSequentialSwitchChannels, id);
        } else if constexpr (std::is_same_v<T, NodeKind::ControlSequencer>) {
          return count_field(ui, inputs, "Steps", payload.steps, synth::kMaxControlSequencerSteps,
                             id);
        } else if constexpr (std::is_same_v<T, NodeKind::FunctionGenerator>) {
          const bool count =
              count_field(ui, inputs, "Segments", payload.segments, synth::kMaxPartials, id);
          const bool mode =
              enum_field(ui, inputs, "Function mode", kFunctionModes, payload.mode, id);
          return count || mode;
        } else if constexpr (std::is_same_v<T, NodeKind::SpectralMorph>) {
          // The bank is handled first so that the partial count shown below already belongs to a
          // bank picked in this frame.
          const bool bank = spectrum_field(ui, inputs, payload);
          std::string partials(workbench_text(inputs.catalogue, "{count} authored partials"));
          // The placeholder is replaced after translation, so a translation may put it anywhere in
          // the sentence. The 7 is the length of "{count}": with 64 partials the English text
          // becomes "64 authored partials". A text without the placeholder is shown as it stands.
          if (const std::size_t at = partials.find("{count}"); at != std::string::npos) {
            partials.replace(at, 7, std::to_string(payload.partials));
          }
          plain_label(ui, partials, "authored-partials");
          const bool interpolation =
              enum_field(ui, inputs, "Interpolation", kInterpolations, payload.interpolation, id);
          return bank || interpolation;
        } else {
          // A kind without a branch draws nothing and reports no change, so the section returns no
          // node for it.
          return false;
        }
      },
      kind.payload);
}

}  // namespace

// The recorded name uses the untranslated label and option names, so it stays the same in every
// language: for node 7 the Saw row is "topology:7:choice:Waveform:Saw". The widget id is built
// from the label too, so two fields in one ui need different labels.
void topology_choice_field(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label,
                           std::span<const OptionChoice> options, std::uint8_t& current,
                           synth::NodeId node, WorkbenchFrameEdits& edits) {
  const ui::Id id = ui.id().with(label);
  const std::string name = fmt::format("topology:{}:choice:{}", node, label);
  // The face is composed before the list runs, so it shows the value held on entry; a pick made
  // during this call is not in it yet.
  const std::string face = fmt::format("{}: {}", workbench_text(catalogue, label),
                                       workbench_text(catalogue, option_text(options, current)));
  const ui::Response response = ui::combo_box(ui, id, face, 0.0f, [&](ui::Ui& list) {
    for (const OptionChoice& option : options) {
      const ui::Response row =
          ui::selectable_value(list, id.with(option.name), current, option.value,
                               workbench_text(catalogue, option.text));
      record_named_widget_owned(edits, fmt::format("{}:{}", name, option.name), row);
    }
  });
  record_named_widget_owned(edits, name, response);
}

// The id is formed from the surrounding ui and the label alone. Without a node in it, fields with
// the same label must be drawn under different ui ids to stay apart.
void topology_choice_field(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label,
                           std::span<const OptionChoice> options, std::uint8_t& current) {
  const ui::Id id = ui.id().with(label);
  const std::string face = fmt::format("{}: {}", workbench_text(catalogue, label),
                                       workbench_text(catalogue, option_text(options, current)));
  ui::combo_box(ui, id, face, 0.0f, [&](ui::Ui& list) {
    for (const OptionChoice& option : options) {
      ui::selectable_value(list, id.with(option.name), current, option.value,
                           workbench_text(catalogue, option.text));
    }
  });
}

// The field's name holds the node but not the label, so a node can have one such count field at a
// time; a second would share its name. The kinds in kind_controls keep to this, with at most one
// count each.
ColdNumberResult topology_count_field(ui::Ui& ui, const TopologyInputs& inputs, synth::NodeId node,
                                      std::string_view label, std::uint8_t& count,
                                      std::uint8_t max) {
  plain_label(ui, workbench_text(inputs.catalogue, label), label);
  ColdNumberSpec spec =
      cold_byte_spec(fmt::format("topology:{}:count", node), {node}, 1, max, true);
  spec.range_test = true;
  spec.exact_integer_text = true;
  double value = count;
  const ColdNumberResult result =
      cold_number_field_show(ui, inputs.drafts, inputs.revision, spec, value);
  // The number is edited as a double, and the caller's count is left alone until a commit. The
  // narrowing cast relies on the spec's range of 1 to max, where max is itself a byte.
  if (result.committed) count = static_cast<std::uint8_t>(value);
  return result;
}

// Unlike topology_choice_field, the closed face shows the mode without a label in front, and the
// rows are recorded by number: on node 7 the positive decay loop is "topology-comb-mode:7:1". A
// pick is written to mode during the call, and the caller detects it by comparing.
void comb_mode_field(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& mode,
                     synth::NodeId node, WorkbenchFrameEdits& edits) {
  const ui::Id id = ui.id().with("comb-mode");
  const ui::Response response = ui::combo_box(
      ui, id, workbench_text(catalogue, option_text(kCombModes, mode)), 0.0f, [&](ui::Ui& list) {
        for (const OptionChoice& option : kCombModes) {
          const ui::Response row =
              ui::selectable_value(list, id.with(option.name), mode, option.value,
                                   workbench_text(catalogue, option.text));
          record_named_widget_owned(
              edits, fmt::format("topology-comb-mode:{}:{}", node, option.value), row);
        }
      });
  record_named_widget_owned(edits, fmt::format("topology-comb-mode:{}", node), response);
  kit::detail::hover_text_show(ui.ctx(), response, workbench_text(catalogue, kCombModeHelp));
}

// This list must match the branches of kind_controls. A kind added there but not here would have
// controls while this answers false, and one added here alone would promise a section that draws
// nothing.
bool kind_has_topology_controls(const synth::NodeKind& kind) {
  return std::visit(
      [](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        return std::is_same_v<T, NodeKind::Oscillator> ||
               std::is_same_v<T, NodeKind::SyncOscillator> || std::is_same_v<T, NodeKind::Unison> ||
               std::is_same_v<T, NodeKind::Lfo> || std::is_same_v<T, NodeKind::Filter> ||
               std::is_same_v<T, NodeKind::LadderFilter> || std::is_same_v<T, NodeKind::Math> ||
               std::is_same_v<T, NodeKind::Slew> || std::is_same_v<T, NodeKind::Wavetable> ||
               std::is_same_v<T, NodeKind::SamplePlayer> || std::is_same_v<T, NodeKind::Granular> ||
               std::is_same_v<T, NodeKind::CombResonator> ||
               std::is_same_v<T, NodeKind::Additive> || std::is_same_v<T, NodeKind::ColoredNoise> ||
               std::is_same_v<T, NodeKind::PhysicalNoise> ||
               std::is_same_v<T, NodeKind::SampleHoldBank> ||
               std::is_same_v<T, NodeKind::TriggerDelay> ||
               std::is_same_v<T, NodeKind::SequentialSwitch> ||
               std::is_same_v<T, NodeKind::ControlSequencer> ||
               std::is_same_v<T, NodeKind::FunctionGenerator> ||
               std::is_same_v<T, NodeKind::SpectralMorph>;
      },
      kind.payload);
}

// The controls work on a copy of the kind, and the rest of the node is copied only after one of
// them reports a change. In a frame without a change the result is empty.
std::optional<synth::NodeSpec> draw_module_topology_section(ui::Ui& ui,
                                                            const TopologyInputs& inputs,
                                                            const synth::NodeSpec& node) {
  synth::NodeKind kind = node.kind;
  if (!kind_controls(ui, inputs, kind, node.id)) return std::nullopt;
  synth::NodeSpec changed = node;
  // This has to be worked out before the kind is moved from below. Any difference in a spectral
  // morph counts, an interpolation pick as well as a new bank. Other kinds pass their parameters
  // on unchanged.
  const bool spectrum_changed =
      kind.tag() == synth::NodeKindTag::SpectralMorph && !(kind == node.kind);
  changed.kind = std::move(kind);
  if (spectrum_changed) {
    // A spectrum with another partial count rebuilds the module at that
    // count, as a reshaped bank does: the values of partials it no longer
    // has go with them.
    synth::ParameterValues kept(changed.parameters.domain());
    // Each key is checked against the new kind, which is why changed.kind is assigned first.
    // Copying the survivors into a second set keeps the indices steady, which erasing during the
    // walk would not. Going from 64 partials to 32 drops the values whose keys the smaller module
    // no longer describes.
    for (std::size_t i = 0; i < changed.parameters.size(); ++i) {
      const synth::ParameterId key = changed.parameters.key_at(i);
      if (synth::parameter_descriptor_for(changed.kind, key) != nullptr) {
        synth::parameter_values_set(kept, key, changed.parameters.value_at(i));
      }
    }
    changed.parameters = std::move(kept);
  }
  return changed;
}

}  // namespace veltrane::workbench
