/*
 * Builds the factory sounds and serves the tables that describe them and the effect kinds. A sound
 * number indexes both kFactory and kFactoryCategories, so the two tables must keep the same order.
 * build_factory_patch returns a preset as built, while build_factory_sound_document takes it
 * through binary64 promotion, the quality choice and loudness matching, in that order. A sound
 * number past the end falls back to sound 0 in the patch and category lookups alike.
 */
#include "core/sound/factory/factory_sounds.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/sound/edit/precision_rules.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/voicing_presets.hpp"

namespace veltrane::sound {
namespace {

using fx::EffectKindId;
using synth::NodeKindTag;
using synth::Patch;

struct CatalogueRow {
  EffectKindId id;
  std::string_view display_name;
};

constexpr std::array<CatalogueRow, 30> kCatalogue{{
    {EffectKindId::Gain, "Gain / balance"},
    {EffectKindId::Mixer, "Stereo mixer"},
    {EffectKindId::Equalizer, "Equalizer"},
    {EffectKindId::Echo, "Echo"},
    {EffectKindId::Reverb, "Reverb"},
    {EffectKindId::StereoWidth, "Stereo width"},
    {EffectKindId::LinkedBusDynamics, "Linked bus dynamics"},
    {EffectKindId::SoftClipper, "Soft clipper"},
    {EffectKindId::Chorus, "Multi-voice chorus"},
    {EffectKindId::Phaser, "Phaser"},
    {EffectKindId::Compressor, "Compressor"},
    {EffectKindId::StereoDelay, "Stereo delay"},
    {EffectKindId::RoomReverb, "Room reverb"},
    {EffectKindId::DeEsser, "De-esser"},
    {EffectKindId::TransientShaper, "Transient shaper"},
    {EffectKindId::StereoTremolo, "Stereo tremolo"},
    {EffectKindId::AutoPan, "Auto pan"},
    {EffectKindId::Flanger, "Stereo flanger"},
    {EffectKindId::StereoChorus, "Stereo chorus"},
    {EffectKindId::Saturation, "Saturation"},
    {EffectKindId::TruePeakLimiter, "True-peak limiter"},
    {EffectKindId::DynamicEqualizer, "Dynamic EQ"},
    {EffectKindId::MultibandCompressor, "Multiband compressor"},
    {EffectKindId::Expander, "Stereo expander"},
    {EffectKindId::RotarySpeaker, "Rotary speaker"},
    {EffectKindId::StereoPhaser, "Stereo phaser"},
    {EffectKindId::AcousticRoom, "Acoustic room"},
    {EffectKindId::PatternDelay, "Pattern delay"},
    {EffectKindId::HarmonicDrive, "Harmonic drive"},
    {EffectKindId::ResonanceSuppressor, "Resonance suppressor"},
}};

// Every row offers an effect kind (not the input) by a name, each kind once:
// a row missing from the count fails here instead of offering the input.
constexpr bool catalogue_rows_are_distinct() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    if (kCatalogue[i].id == EffectKindId::Input || kCatalogue[i].display_name.empty()) return false;
    // Looking only at earlier rows compares each pair once: 30 * 29 / 2 = 435 comparisons, made at
    // compile time by the assertion below.
    for (std::size_t j = 0; j < i; ++j) {
      if (kCatalogue[j].id == kCatalogue[i].id) return false;
    }
  }
  return true;
}
static_assert(catalogue_rows_are_distinct());

// How a factory sound's loudness is matched.
enum class Loudness : std::uint8_t { Multiply, Grain, Noise };

// `gain` is used only with Loudness::Multiply; the Grain and Noise cases have their own fixed
// numbers. `build` is a plain function pointer, so a lambda in the table cannot capture anything.
struct FactoryRow {
  Patch (*build)();
  float gain = 1.0f;
  Loudness loudness = Loudness::Multiply;
};

// The position is the sound number, so moving a row renumbers sounds and needs the same move in
// kFactoryCategories. With fewer rows than kFactorySoundCount the remaining ones would hold a null
// `build`, which is called without a test.
const std::array<FactoryRow, kFactorySoundCount> kFactory{{
    {synth::build_preset_modular_warm_poly, 1.0f},
    {synth::build_preset_modular_phase_bell, 1.0f},
    {synth::build_preset_modular_spectrum_pad, 1.5f},
    {synth::build_preset_modular_driven_ladder, 2.25f},
    {synth::build_preset_modular_spectral_voice, 3.0f},
    {synth::build_preset_modular_state_variable_voice, 2.0f},
    {synth::build_preset_modular_additive_glass, 1.25f},
    {synth::build_preset_evolving_additive_contours, 1.5f},
    {[] { return synth::build_preset_spectral_morph_scan(synth::SpectralInterpolation::Polar); },
     3.0f},
    {[] {
       return synth::build_preset_spectral_morph_scan(synth::SpectralInterpolation::Cartesian);
     },
     3.0f},
    {synth::build_preset_modular_stereo_sample_loop, 3.0f},
    {synth::build_preset_modular_stereo_grain_cloud, 1.0f, Loudness::Grain},
    {synth::build_preset_modular_independent_unison, 2.0f},
    {synth::build_preset_monophonic_stacked_lead, 2.0f},
    {[] { return synth::build_preset_multi_segment_motion(synth::FunctionGeneratorMode::Gated); },
     1.0f},
    {[] { return synth::build_preset_multi_segment_motion(synth::FunctionGeneratorMode::OneShot); },
     1.0f},
    {synth::build_preset_modular_colored_noise, 1.0f, Loudness::Noise},
    {synth::build_preset_modular_physical_hz_noise, 1.0f, Loudness::Noise},
    {[] { return synth::build_preset_slew_sequence(synth::SlewMode::Exponential); }, 1.0f},
    {synth::build_preset_sequential_pitch_routing, 1.0f},
    {synth::build_preset_three_row_control_sequence, 1.25f},
    {synth::build_preset_delayed_pulse_contours, 4.0f},
    {synth::build_preset_clocked_control_bank, 1.0f},
    {synth::build_preset_fractional_sync_lead, 1.0f},
    {synth::build_preset_shared_phase_wave_blend, 3.0f},
    {synth::build_preset_folded_sine_contours, 1.75f},
    {synth::build_preset_modulated_partial_contours, 1.5f},
    {synth::build_preset_project_synced_eight_step_sequence, 1.0f},
}};

// The range test makes every number usable: one past the table gives row 0 instead of an error.
const FactoryRow& factory_row(std::uint32_t number) {
  return number < kFactory.size() ? kFactory[number] : kFactory[0];
}

// Must name the same kinds as the filter rule in precision_rules.cpp, or a factory patch could
// carry a filter law that the edit rules refuse.
bool is_binary64_filter(NodeKindTag tag) {
  return tag == NodeKindTag::StateVariableFilter || tag == NodeKindTag::LadderFilter;
}

// Every node law that has a binary64 form takes it, and the patch-wide
// precisions follow.
void bring_to_binary64_profile(Patch& patch) {
  // The laws are written directly, without the check functions, because each branch has already
  // matched the kind. Other kinds, such as Lfo and Envelope, keep the laws their preset gave them.
  for (synth::NodeSpec& node : patch.nodes) {
    const NodeKindTag tag = node.kind.tag();
    if (tag == NodeKindTag::Oscillator) {
      node.oscillator_phase_law = synth::RecurrenceLaw::Accurate;
      node.oscillator_tuning_law = synth::NumericPrecision::Binary64;
      node.oscillator_precision = synth::NodeNumerics::Binary64;
      raise_schema_version(patch, kSchemaBinary64Oscillator);
    } else if (is_binary64_filter(tag)) {
      node.filter_numerics = synth::NodeNumerics::Binary64;
      raise_schema_version(patch, kSchemaBinary64Filter);
    } else if (tag == NodeKindTag::FunctionGenerator) {
      node.function_numerics = synth::NodeNumerics::Binary64;
      raise_schema_version(patch, kSchemaBinary64Function);
    } else if (tag == NodeKindTag::FmOperator) {
      node.fm_numerics = synth::NodeNumerics::Binary64;
      raise_schema_version(patch, kSchemaBinary64Fm);
    }
  }
  // These supply the patch-wide flags that the laws above need. With a LadderFilter as its only
  // converted node, a preset from an older version goes to 42, stays there for targets (41) and
  // ends at 44 for mapping; an Oscillator would make it 45.
  promote_patch_to_binary64_targets(patch);
  promote_patch_to_binary64_mapping(patch);
}

// The one node the loudness rule sets; a built-in preset without exactly one
// is broken.
synth::NodeSpec& single_source(Patch& patch, bool (*matches)(NodeKindTag), std::string_view missing,
                               std::string_view several) {
  // A second match is reported as soon as it is met, a missing one after the scan. The dereference
  // at the end needs internal_error not to return, and the reference points into patch.nodes.
  synth::NodeSpec* found = nullptr;
  for (synth::NodeSpec& node : patch.nodes) {
    if (!matches(node.kind.tag())) continue;
    if (found != nullptr) base::internal_error(several);
    found = &node;
  }
  if (found == nullptr) base::internal_error(missing);
  return *found;
}

// Replaces the node's Level instead of scaling it. Its callers have already run
// bring_to_binary64_profile, so the value is written in the domain the patch now uses.
void set_level(synth::NodeSpec& node, double level) {
  synth::parameter_values_set(node.parameters,
                              synth::ParameterId::fixed(synth::ParameterKind::Level),
                              synth::ParameterValue::binary64(level));
}

}  // namespace

// Entries come out in table order, so reordering kCatalogue reorders the list that callers
// receive.
std::vector<EffectKindCatalogueEntry> effect_kind_catalogue() {
  std::vector<EffectKindCatalogueEntry> entries;
  entries.reserve(kCatalogue.size());
  for (const CatalogueRow& row : kCatalogue) {
    entries.push_back(
        {fx::new_effect_kind(row.id), fx::effect_kind_name(row.id), row.display_name});
  }
  return entries;
}

// Applies no binary64 promotion, quality or loudness change, so its gain can differ from that of
// the document for the same number.
Patch build_factory_patch(std::uint32_t number) { return factory_row(number).build(); }

Patch build_factory_sound_document(std::uint32_t number,
                                   std::optional<synth::RenderQuality> quality) {
  const FactoryRow& row = factory_row(number);
  Patch patch = row.build();
  bring_to_binary64_profile(patch);
  // Must come before the loudness switch, since the Noise case picks its gain by patch.quality.
  // Without a choice the preset's own quality stays and is used there.
  if (quality) patch.quality = *quality;
  switch (row.loudness) {
    case Loudness::Multiply:
      // Scales the gain the preset chose: for sound 2, with a row gain of 1.5, a preset gain of
      // 0.4 would become 0.6.
      patch.voice.gain *= row.gain;
      break;
    case Loudness::Grain: {
      synth::NodeSpec& grains = single_source(
          patch, [](NodeKindTag tag) { return tag == NodeKindTag::Granular; },
          "grain factory must retain its authored granular source",
          "grain factory must retain exactly one granular source");
      // The source level is fixed at 0.5 whatever the preset had, while the voice gain is still
      // scaled from the preset's value.
      set_level(grains, 0.5);
      patch.voice.gain *= 6.0f;
      break;
    }
    case Loudness::Noise: {
      // Both noise kinds count towards the same total, so a preset with one of each is reported as
      // having several sources.
      synth::NodeSpec& noise = single_source(
          patch,
          [](NodeKindTag tag) {
            return tag == NodeKindTag::ColoredNoise || tag == NodeKindTag::PhysicalNoise;
          },
          "noise factory must retain its authored noise source",
          "noise factory must retain exactly one noise source");
      set_level(noise, 0.24);
      // Set, not scaled: the noise presets' gain follows the quality alone.
      constexpr std::array<float, 3> kNoiseGain{0.5f, 0.70710677f, 1.0f};
      // The quality serves as an index, so its value must be 0, 1 or 2. Each step up multiplies
      // the gain by about 1.414, roughly 3 dB.
      patch.voice.gain = kNoiseGain[static_cast<std::size_t>(patch.quality)];
      break;
    }
  }
  return patch;
}

namespace {

// In the order of the factory sounds.
constexpr std::array<std::uint8_t, kFactorySoundCount> kFactoryCategories{
    0, 0, 3, 1, 5, 0, 3, 3, 3, 3, 3, 3, 0, 2, 4, 4, 5, 5, 4, 4, 4, 4, 4, 2, 0, 1, 4, 4};

// Indexed by the values in kFactoryCategories: sound 3 has category 1, which is "Bass".
constexpr std::array<std::string_view, kFactoryCategoryCount> kFactoryCategoryNames{
    "Poly", "Bass", "Lead", "Pad", "Motion", "FX"};

}  // namespace

// Falls back to the category of sound 0, matching the patch that factory_row gives for the same
// number.
std::uint8_t factory_sound_category(std::uint32_t number) {
  return number < kFactoryCategories.size() ? kFactoryCategories[number] : kFactoryCategories[0];
}

// Each detail level adds to the one before: 1 gives the name, 2 the count, 3 or more the sound
// numbers. Detail 0 or an unknown category returns a default record. Example: category 1 at detail
// 3 gives "Bass", a count of 2 and sounds 3 and 25.
FactoryCategoryRecord factory_category_record(std::uint8_t category, std::uint8_t detail) {
  FactoryCategoryRecord record;
  if (category >= kFactoryCategoryCount || detail == 0) return record;
  record.name = kFactoryCategoryNames[category];
  if (detail < 2) return record;
  // Count and list come from the same scan, so at detail 3 they agree, and the sound numbers are
  // in ascending order.
  for (std::uint32_t number = 0; number < kFactorySoundCount; ++number) {
    if (kFactoryCategories[number] != category) continue;
    ++record.sound_count;
    if (detail >= 3) record.sounds.push_back(number);
  }
  return record;
}

}  // namespace veltrane::sound
