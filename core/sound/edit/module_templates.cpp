/*
 * Builds the list of modules a patch can offer and the starting spec of a new node, both from the
 * node kind descriptor table. Descriptors name their bank source, law and numerics by string key,
 * and the small arrays here turn those keys into actions. Compile-time checks prove the table
 * consistent first, which is why the run-time code uses the keys without handling unknown ones. A
 * new key must therefore be added here as well as in the table.
 */
#include <fmt/core.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/node_kind_list.hpp"

namespace veltrane::sound {
namespace {

using synth::NodeKind;

// Whether a spectrum's first frame has a partial count a morph node takes.
std::optional<std::uint8_t> morph_partials(const synth::SpectrumSpec& spectrum) noexcept {
  if (spectrum.frames.empty()) return std::nullopt;
  const std::size_t count = spectrum.frames.front().size();
  // The range check must come before the narrowing: a count of 256 would wrap to 0 in eight bits.
  // The cast relies on `kMaxPartials` being at most 255.
  if (count < 1 || count > synth::kMaxPartials) return std::nullopt;
  return static_cast<std::uint8_t>(count);
}

// `partials` must come from `morph_partials` of the same bank, as nothing here compares the two.
NodeKind spectral_morph_on(synth::SpectrumId bank, std::uint8_t partials) {
  return NodeKind{NodeKind::SpectralMorph{partials, bank, synth::SpectralInterpolation::Polar}};
}

// The kind of a sample template on bank `id`.
NodeKind on_sample(NodeKind kind, synth::SampleId id) {
  // Writes the id into whichever of the two payloads the kind holds; a kind with another payload
  // comes back unchanged.
  if (auto* player = std::get_if<NodeKind::SamplePlayer>(&kind.payload)) player->sample = id;
  if (auto* granular = std::get_if<NodeKind::Granular>(&kind.payload)) granular->sample = id;
  return kind;
}

constexpr std::array<std::string_view, 4> kSourceKeys{"wavetable", "spectrum", "sample", "none"};

// The kind numbers in the order of their entries.
constexpr std::array<std::size_t, synth::kNodeKindCount> kTemplateOrder = [] {
  std::array<std::size_t, synth::kNodeKindCount> order{};
  // The fill value is one past the last kind number, so it marks a place that no kind has claimed.
  order.fill(synth::kNodeKindCount);
  for (std::size_t i = 0; i < synth::kNodeKindCount; ++i) {
    const std::size_t place = synth::kNodeKindDescriptors[i].module_template.place;
    if (place < order.size()) order[place] = i;
  }
  return order;
}();

// Every kind has a labelled entry with a source this file knows, and the
// places are 0, 1, ... without a gap or a place taken twice.
constexpr bool templates_are_consistent() {
  // One test finds all three mistakes, because there are as many places as kinds. With three kinds
  // at places 0, 2, 2, the second 2 overwrites the first and place 1 keeps the marker; a place out
  // of range leaves a gap in the same way.
  for (const std::size_t kind : kTemplateOrder) {
    if (kind >= synth::kNodeKindCount) return false;
  }
  for (const synth::NodeKindDescriptor& kind : synth::kNodeKindDescriptors) {
    const synth::KindTemplate& entry = kind.module_template;
    if (entry.label.empty() || !synth::key_known(kSourceKeys, entry.source)) return false;
  }
  return true;
}
static_assert(templates_are_consistent());

// The template of a kind whose node takes the patch's first bank of its source.
ModuleTemplate template_of(const synth::KindTemplate& entry, const synth::Patch& patch) {
  if (entry.source.empty()) return entry.kind;
  // The entry keeps its label in the list but has no kind to add.
  if (entry.source == "none") return std::nullopt;
  if (entry.source == "wavetable") {
    if (patch.wavetables.empty()) return std::nullopt;
    NodeKind kind = entry.kind;
    // `std::get` throws on a mismatch, so a descriptor with this source must hold a `Wavetable`
    // payload.
    std::get<NodeKind::Wavetable>(kind.payload).bank = patch.wavetables.front().id;
    return kind;
  }
  if (entry.source == "spectrum") {
    if (patch.spectra.empty()) return std::nullopt;
    const auto partials = morph_partials(patch.spectra.front());
    if (!partials) return std::nullopt;
    // The kind is built from the bank and not from `entry.kind`, since the partial count depends
    // on the bank's first frame.
    return spectral_morph_on(patch.spectra.front().id, *partials);
  }
  // Only "sample" is left here, as `templates_are_consistent` admits no source outside
  // `kSourceKeys`.
  if (patch.samples.empty()) return std::nullopt;
  return on_sample(entry.kind, patch.samples.front().id);
}

// The laws a new node takes, by the descriptors' keys.
using LawSetter = void (*)(synth::NodeSpec&);
// `kLawKeys` and `kLaws` are matched by position, so they must be extended and reordered together:
// "accurate_envelope" is at index 2 and runs the third setter, which changes `envelope_law`.
constexpr std::array<std::string_view, 4> kLawKeys{"accurate_oscillator", "accurate_lfo",
                                                   "accurate_envelope", "cubic_sync"};
constexpr std::array<LawSetter, 4> kLaws{
    [](synth::NodeSpec& node) {
      node.oscillator_phase_law = synth::RecurrenceLaw::Accurate;
      node.oscillator_tuning_law = synth::NumericPrecision::Binary64;
    },
    [](synth::NodeSpec& node) { node.lfo_phase_law = synth::RecurrenceLaw::Accurate; },
    [](synth::NodeSpec& node) { node.envelope_law = synth::RecurrenceLaw::Accurate; },
    [](synth::NodeSpec& node) { node.sync_filter = synth::SyncFilter::Cubic; }};

// The numerics a new node takes in a binary64 patch, by the descriptors' keys.
using NumericsField = synth::NodeNumerics* (*)(synth::NodeSpec&);
// These two arrays are also paired by position: "filter", at index 2, selects `filter_numerics`.
constexpr std::array<std::string_view, 4> kNumericsKeys{"oscillator", "fm", "filter", "function"};
constexpr std::array<NumericsField, 4> kNumerics{
    [](synth::NodeSpec& node) { return &node.oscillator_precision; },
    [](synth::NodeSpec& node) { return &node.fm_numerics; },
    [](synth::NodeSpec& node) { return &node.filter_numerics; },
    [](synth::NodeSpec& node) { return &node.function_numerics; }};

// Every kind's default keys are known here.
constexpr bool defaults_are_known() {
  for (std::size_t i = 0; i < synth::kNodeKindCount; ++i) {
    const synth::KindDefaults& defaults = synth::kNodeKindDescriptors[i].defaults;
    if (!synth::key_known(kLawKeys, defaults.law) ||
        !synth::key_known(kNumericsKeys, defaults.wide_numerics)) {
      return false;
    }
  }
  return true;
}
static_assert(defaults_are_known());

}  // namespace

synth::NodeSpec default_node(synth::NodeId id, const synth::NodeKind& kind,
                             const synth::Patch& patch) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = kind;
  node.parameters = synth::ParameterValues(synth::ParameterDomain::Binary32);
  const std::size_t index = static_cast<std::size_t>(kind.tag());
  // A tag beyond the table has no descriptor to index, so the node is returned without default
  // laws or numerics.
  if (index >= synth::kNodeKindCount) return node;
  const synth::KindDefaults& defaults = synth::kNodeKindDescriptors[index].defaults;
  if (!defaults.law.empty()) kLaws[synth::key_index(kLawKeys, defaults.law)](node);
  // Both precisions must be binary64. A patch with binary64 signals and binary32 parameters leaves
  // the node's numerics as `NodeSpec` sets them.
  const bool wide = patch.signal_precision == synth::NumericPrecision::Binary64 &&
                    patch.parameter_precision == synth::NumericPrecision::Binary64;
  if (wide && !defaults.wide_numerics.empty()) {
    *kNumerics[synth::key_index(kNumericsKeys, defaults.wide_numerics)](node) =
        synth::NodeNumerics::Binary64;
  }
  return node;
}

std::vector<ModuleTemplateEntry> module_templates(const synth::Patch& patch) {
  std::vector<ModuleTemplateEntry> entries;
  entries.reserve(synth::kNodeKindCount);
  // Entries without a kind are kept, so this part has the same length and order for any patch.
  for (const std::size_t kind : kTemplateOrder) {
    const synth::KindTemplate& entry = synth::kNodeKindDescriptors[kind].module_template;
    entries.push_back({std::string(entry.label), template_of(entry, patch)});
  }

  const NodeKind& player = synth::kSamplePlayerDescriptor.module_template.kind;
  const NodeKind& granular = synth::kGranularDescriptor.module_template.kind;
  // Position 0 is skipped because the fixed entries already use the first bank. Each further
  // sample bank gives two entries, so three banks add four. Labels show the bank's id and not its
  // position.
  for (std::size_t i = 1; i < patch.samples.size(); ++i) {
    const synth::SampleId id = patch.samples[i].id;
    entries.push_back({fmt::format("Sample player \u00b7 bank #{}", id), on_sample(player, id)});
    entries.push_back({fmt::format("Granular \u00b7 bank #{}", id), on_sample(granular, id)});
  }
  for (std::size_t i = 1; i < patch.wavetables.size(); ++i) {
    const synth::WavetableId id = patch.wavetables[i].id;
    entries.push_back(
        {fmt::format("Wavetable \u00b7 bank #{}", id), NodeKind{NodeKind::Wavetable{id}}});
  }
  for (std::size_t i = 1; i < patch.spectra.size(); ++i) {
    const auto partials = morph_partials(patch.spectra[i]);
    // A further bank with no usable partial count is left out altogether, while an unusable first
    // bank still has its fixed entry, without a kind.
    if (!partials) continue;
    const synth::SpectrumId id = patch.spectra[i].id;
    entries.push_back(
        {fmt::format("Spectral morph \u00b7 bank #{}", id), spectral_morph_on(id, *partials)});
  }
  return entries;
}

}  // namespace veltrane::sound
