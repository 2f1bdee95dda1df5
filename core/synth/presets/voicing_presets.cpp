/*
 * Builds presets by copying a finished patch, swapping or adding nodes, then bringing the cables
 * and macros into line with them. The sampled presets share build_sampled_preset_base, and the
 * additive ones form a chain from glass to contours to spectral morph, so an edit to an earlier
 * link reaches the later ones. The others edit the warm poly patch directly and depend on its node
 * ids and on the position of its fourth cable. Cables, macro routes and the output refer to nodes
 * by number, so these must change together.
 */
#include "core/synth/presets/voicing_presets.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/math/exact_math.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_assets.hpp"
#include "core/synth/presets/preset_edits.hpp"

namespace veltrane::synth {
namespace {

using presets::key;
using presets::node_with_id;
using presets::preset_cable;
using presets::preset_macro;
using presets::preset_node;
using presets::preset_route;
using presets::replace_node;
using presets::set_values;
using K = ParameterKind;
using NK = NodeKind;

NodeKind voicing_kind(NodeKind::Payload payload) { return NodeKind{std::move(payload)}; }

// The display texts the mode-parameterised presets are named with.
std::string_view voicing_mode_text(SlewMode mode) {
  // Any mode other than Linear reads as "Exponential", so a further mode would need its own
  // branch; the two overloads below work the same way.
  return mode == SlewMode::Linear ? "Linear" : "Exponential";
}
std::string_view voicing_mode_text(FunctionGeneratorMode mode) {
  return mode == FunctionGeneratorMode::OneShot ? "OneShot" : "Gated";
}
std::string_view voicing_mode_text(SpectralInterpolation interpolation) {
  return interpolation == SpectralInterpolation::Polar ? "Polar" : "Cartesian";
}

// The callers supply the spaces: "Modular ", "Linear" and " slew sequence" give "Modular Linear
// slew sequence".
std::string voicing_name(std::string_view before, std::string_view mode, std::string_view after) {
  std::string name(before);
  name += mode;
  name += after;
  return name;
}

// Consecutive numbered keys from `first` (band01 .., step01 ..).
template <std::size_t N>
void set_numbered_keys(NodeSpec& node, K first, const std::array<float, N>& values) {
  // Element i lands on the key i places after `first`, so values[9] counted from Band01 goes to
  // Band10. N is not checked against the length of the run: a longer array would write to whatever
  // keys follow it.
  for (std::size_t i = 0; i < N; ++i) {
    const auto numbered = static_cast<K>(static_cast<std::uint8_t>(first) + i);
    set_values(node, {{key(numbered), values[i]}});
  }
}

// Members count from 0, unlike the numbered keys, and the index is narrowed to 8 bits, so it must
// stay below 256.
void set_family_member(NodeSpec& node, K family, std::size_t index, float value) {
  set_values(node, {{key(family, static_cast<std::uint8_t>(index)), value}});
}

// The fourth cable of the base patch: the envelope into the filter's cutoff.
Cable& base_envelope_cable(Patch& patch) { return patch.cables.at(3); }

}  // namespace

// Keeps only the patch-wide settings of the warm poly patch that are not overwritten here. The
// sampler becomes node 1 and must offer output ports 0 and 1, which feed the two inputs of the
// output node. The caller still has to set the name, the sampler's values and the macros.
Patch build_sampled_preset_base(const NodeKind& sampler) {
  Patch patch = build_preset_modular_warm_poly();
  SampleSpec sample;
  sample.id = 1;
  sample.sample_rate = kPresetSampleRate;
  // Has to agree with the 220 Hz main tone that preset_sample_pcm writes; changing one alone would
  // put the notes out of tune.
  sample.root_frequency = 220.0f;
  sample.channels = 2;
  sample.pcm = preset_sample_pcm();
  patch.samples = {std::move(sample)};
  // Nodes and cables are replaced as a pair, because the base cables name nodes that no longer
  // exist. The macros are cleared further down for the same reason: their route leads to the old
  // filter.
  patch.nodes = {preset_node(1, sampler), preset_node(2, voicing_kind(NK::Output{}))};
  patch.cables = {preset_cable(1, 0, 2, 0), preset_cable(1, 1, 2, 1)};
  patch.output = 2;
  patch.macros.clear();
  // No envelope node is left in the graph, so this is the only envelope the patch sets up.
  patch.voice.envelope = AdsrConfig{5.0f, 100.0f, 0.8f, 200.0f};
  return patch;
}

Patch build_preset_modular_stereo_grain_cloud() {
  Patch patch = build_sampled_preset_base(voicing_kind(NK::Granular{1, 16}));
  patch.name = "Modular stereo grain cloud";
  // Values are stored as binary32, which holds whole numbers exactly up to 16777216, so the seed
  // 314159 arrives unrounded.
  set_values(node_with_id(patch, 1), {
                                         {key(K::Level), 0.25f},
                                         {key(K::Rate), 32.0f},
                                         {key(K::GrainSize), 100.0f},
                                         {key(K::GrainPositionSpread), 0.08f},
                                         {key(K::GrainPitchSpread), 35.0f},
                                         {key(K::GrainPanSpread), 0.5f},
                                         {key(K::GrainTimingSpread), 0.2f},
                                         {key(K::GrainSizeSpread), 0.15f},
                                         {key(K::ScanRate), 0.07f},
                                         {key(K::GrainBoundaryMode), 1.0f},
                                         {key(K::RandomSeed), 314159.0f},
                                     });
  patch.macros = {preset_macro("Scan", 0, 0.0f, {preset_route(1, key(K::Position), 0.4f)})};
  return patch;
}

Patch build_preset_modular_stereo_sample_loop() {
  Patch patch = build_sampled_preset_base(voicing_kind(NK::SamplePlayer{1}));
  patch.name = "Modular stereo sample loop";
  set_values(node_with_id(patch, 1), {{key(K::LoopMode), 1.0f}, {key(K::Crossfade), 12.0f}});
  patch.macros = {
      preset_macro("Read position", 0, 0.0f, {preset_route(1, key(K::Position), 0.2f)})};
  return patch;
}

Patch build_preset_modular_driven_ladder() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular driven ladder";
  patch.quality = RenderQuality::X4;
  // The ladder takes over id 4, so the base cables into and out of the filter stay in force
  // without being touched. Values not listed here are not carried over from the old filter.
  replace_node(patch, preset_node(4, voicing_kind(NK::LadderFilter{LadderMode::Lowpass}),
                                  {
                                      {key(K::Cutoff), 180.0f},
                                      {key(K::Resonance), 0.7f},
                                      {key(K::KeyTracking), 0.5f},
                                      {key(K::Drive), 6.0f},
                                      {key(K::PassbandCompensation), 0.5f},
                                      {key(K::OutputGain), -9.0f},
                                  }));
  replace_node(patch, preset_node(5, voicing_kind(NK::Envelope{}),
                                  {
                                      {key(K::Attack), 1.0f},
                                      {key(K::Decay), 180.0f},
                                      {key(K::Sustain), 0.08f},
                                      {key(K::Release), 120.0f},
                                  }));
  // Only the scale changes; the cable still runs from node 5 to node 4. This relies on the
  // envelope cable being at index 3, and at() throws if the patch has fewer than four cables.
  base_envelope_cable(patch).scale = MappingValue::binary32(42.0f);
  // Assigning the list drops the base patch's "Brightness" macro, whereas push_back, used in other
  // builders here, would keep it.
  patch.macros = {
      preset_macro("Open", 0, 0.0f, {preset_route(4, key(K::Cutoff), 2400.0f)}),
      preset_macro("Drive", 1, 0.0f, {preset_route(4, key(K::Drive), 12.0f)}),
  };
  return patch;
}

Patch build_preset_modular_spectral_voice() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular spectral voice";
  patch.quality = RenderQuality::X4;
  NodeSpec bank = preset_node(4, voicing_kind(NK::FilterBank{}), {{key(K::Quality), 4.0f}});
  // The array starts at Band01, so the two peaks of 0.7 fall on Band06 and Band10.
  set_numbered_keys(bank, K::Band01,
                    std::array<float, 14>{0.1f, 0.05f, 0.05f, 0.05f, 0.4f, 0.7f, 0.5f, 0.05f, 0.4f,
                                          0.7f, 0.2f, 0.05f, 0.05f, 0.05f});
  set_values(bank, {{key(K::OutputGain), -3.0f}});
  replace_node(patch, std::move(bank));
  replace_node(patch, preset_node(5, voicing_kind(NK::Lfo{LfoShape::Sine}),
                                  {{key(K::Rate), 0.3f}, {key(K::Level), 0.2f}}));
  // Unlike the ladder preset, this overwrites the whole cable, since the destination port changes
  // too. Scale and offset fall back to 1 and 0, which leaves the depth of the movement to the
  // LFO's Level of 0.2.
  base_envelope_cable(patch) = preset_cable(5, 0, 4, 10);
  // Taken as offsets at full macro, the depths of "Shape" move Band05 from 0.4 to 1.0, Band06 from
  // 0.7 to 0.3, Band10 from 0.7 to 1.3 and Band11 from 0.2 to 0.05. "Width" takes Quality from 4
  // to 1.
  patch.macros = {
      preset_macro("Shape", 0, 0.0f,
                   {
                       preset_route(4, key(K::Band05), 0.6f),
                       preset_route(4, key(K::Band06), -0.4f),
                       preset_route(4, key(K::Band10), 0.6f),
                       preset_route(4, key(K::Band11), -0.15f),
                   }),
      preset_macro("Width", 1, 0.0f, {preset_route(4, key(K::Quality), -3.0f)}),
  };
  return patch;
}

// Adds a sequencer as node 7 and a slew as node 8 to the base voice. The slewed steps go to port 1
// of both node 1 and node 2, so the two move together. Ids 7 and 8 must stay unused in the base
// patch.
Patch build_preset_slew_sequence(SlewMode mode) {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = voicing_name("Modular ", voicing_mode_text(mode), " slew sequence");
  NodeSpec steps = preset_node(7, voicing_kind(NK::StepSequencer{}),
                               {{key(K::Rate), 3.0f}, {key(K::Length), 4.0f}});
  // The four values match the Length of 4 set above; a longer pattern needs both changed.
  set_numbered_keys(steps, K::Step01, std::array<float, 4>{0.0f, 7.0f, 12.0f, -5.0f});
  patch.nodes.push_back(std::move(steps));
  const bool linear = mode == SlewMode::Linear;
  NodeSpec slew = preset_node(8, voicing_kind(NK::Slew{mode}));
  // Linear mode is set by rates and exponential mode by times, so the macro at the end must choose
  // its target by the same flag.
  if (linear) {
    set_values(slew, {{key(K::RiseRate), 24.0f}, {key(K::FallRate), 36.0f}});
  } else {
    set_values(slew, {{key(K::RiseTime), 120.0f}, {key(K::FallTime), 250.0f}});
  }
  set_values(slew, {{key(K::Retrigger), 1.0f}});
  patch.nodes.push_back(std::move(slew));
  patch.cables.push_back(preset_cable(7, 0, 8, 0));
  patch.cables.push_back(preset_cable(8, 0, 1, 1));
  patch.cables.push_back(preset_cable(8, 0, 2, 1));
  // Appended beside the base macro, hence id 1. A higher rate is faster but a longer time is
  // slower, so turning the macro up quickens the linear rise and lengthens the exponential one.
  patch.macros.push_back(preset_macro("Rise", 1, 0.0f,
                                      {linear ? preset_route(8, key(K::RiseRate), 24.0f)
                                              : preset_route(8, key(K::RiseTime), 120.0f)}));
  return patch;
}

Patch build_preset_multi_segment_motion(FunctionGeneratorMode mode) {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = voicing_name("Modular ", voicing_mode_text(mode), " multi-segment motion");
  // Takes the place of the envelope under id 5, so the base cable carries this contour to the
  // cutoff with its scale unchanged. The count of 6 must match the rows of the segment table
  // below.
  NodeSpec motion = preset_node(5, voicing_kind(NK::FunctionGenerator{6, mode}),
                                {
                                    {key(K::LoopMode), 1.0f},
                                    {key(K::LoopStart), 1.0f},
                                    {key(K::LoopEnd), 3.0f},
                                    {key(K::SustainPoint), 5.0f},
                                    {key(K::ReleaseStart), 5.0f},
                                });
  struct Segment {
    float time;
    float value;
    float curve;
  };
  const std::array<Segment, 6> segments{{
      {25.0f, 1.0f, -3.0f},
      {75.0f, 0.35f, 2.0f},
      {40.0f, 0.8f, -1.0f},
      {140.0f, 0.15f, 3.0f},
      {90.0f, 0.5f, -2.0f},
      {150.0f, 0.0f, -2.0f},
  }};
  // Row i fills member i of three parallel families, so time, value and curve stay aligned. The
  // last row ends at 0, which brings the contour back to rest.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    set_family_member(motion, K::SegmentTime, i, segments[i].time);
    set_family_member(motion, K::SegmentValue, i, segments[i].value);
    set_family_member(motion, K::SegmentCurve, i, segments[i].curve);
  }
  replace_node(patch, std::move(motion));
  patch.macros.push_back(
      preset_macro("Time stretch", 1, 0.0f, {preset_route(5, key(K::TimeScale), 4.0f)}));
  std::vector<MacroRoute> bends;
  // Indices 1 to 3 are the second to fourth rows, with curves 2, -1 and 3; as offsets at full
  // macro, the depth makes them 5, 2 and 6.
  for (std::uint8_t j = 1; j <= 3; ++j) {
    bends.push_back(preset_route(5, key(K::SegmentCurve, j), 3.0f));
  }
  patch.macros.push_back(preset_macro("Curve bend", 2, 0.0f, std::move(bends)));
  return patch;
}

Patch build_preset_modular_additive_glass() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular additive glass";
  patch.quality = RenderQuality::X2;
  NodeSpec glass = preset_node(1, voicing_kind(NK::Additive{32}), {{key(K::Retrigger), 1.0f}});
  // Slightly stretched harmonics falling as n^-1.4, in binary32 like the
  // values they become.
  for (std::size_t i = 0; i < 32; ++i) {
    const auto n = static_cast<float>(i + 1);
    // The stretch grows with n: ratio 1.00035 for n = 1, but about 41.93 for n = 32. IEEE 754
    // square roots are correctly rounded, while the power on the next line goes through
    // math::exact.
    set_family_member(glass, K::PartialRatio, i, n * std::sqrt(1.0f + 0.0007f * n * n));
    set_family_member(glass, K::PartialLevel, i, 0.4f / math::exact::pow(n, 1.4f));
    set_family_member(glass, K::PartialPhase, i, 0.07f * static_cast<float>(i % 5));
  }
  // The whole graph is rebuilt, so the base filter, envelope and second oscillator go, along with
  // their cables.
  patch.nodes = {std::move(glass), preset_node(2, voicing_kind(NK::Output{}))};
  patch.cables = {preset_cable(1, 0, 2, 0)};
  patch.output = 2;
  std::vector<MacroRoute> routes;
  // Starts at 1 so that the fundamental, member 0, is left out. The depths fall as 1/n, more
  // slowly than the levels: n = 2 has level 0.152 and depth 0.15, while n = 32 has 0.0031 and
  // 0.0094, so the macro favours the upper partials.
  for (std::size_t k = 1; k <= 31; ++k) {
    routes.push_back(preset_route(1, key(K::PartialLevel, static_cast<std::uint8_t>(k)),
                                  0.3f / static_cast<float>(k + 1)));
  }
  patch.macros = {preset_macro("Spectrum", 0, 0.0f, std::move(routes))};
  return patch;
}

// Keeps the ratios, levels, phases and "Spectrum" macro of the glass preset and gives each partial
// its own envelope. Higher partials rise and decay more slowly and settle lower.
Patch build_preset_evolving_additive_contours() {
  Patch patch = build_preset_modular_additive_glass();
  patch.name = "Modular evolving additive contours";
  // Longer than the longest partial release, 80 + 4 × 31 = 204 at index 31; keep it so if the
  // formula below changes, or the voice could end before its partials do.
  patch.voice.envelope.release_ms = 400.0f;
  NodeSpec& node = node_with_id(patch, 1);
  for (std::size_t a = 0; a < 32; ++a) {
    const auto index = static_cast<float>(a);
    set_family_member(node, K::PartialEnvelopeAmount, a, 1.0f);
    // Delays repeat in fours as 0, 4, 8, 12, so neighbouring partials do not start together.
    set_family_member(node, K::PartialDelay, a, 4.0f * static_cast<float>(a % 4));
    set_family_member(node, K::PartialAttack, a, 2.0f + 0.3f * index);
    set_family_member(node, K::PartialHold, a, static_cast<float>(a % 5));
    set_family_member(node, K::PartialDecay, a, 40.0f + 5.0f * index);
    // Falls from 0.8 at index 0 to about 0.31 at index 31 and cannot drop below 0.2.
    set_family_member(node, K::PartialSustain, a, 0.2f + 0.6f / std::sqrt(index + 1.0f));
    set_family_member(node, K::PartialRelease, a, 80.0f + 4.0f * index);
    set_family_member(node, K::PartialAttackCurve, a, -2.0f);
    set_family_member(node, K::PartialDecayCurve, a, -3.0f);
    set_family_member(node, K::PartialReleaseCurve, a, -2.0f);
    set_family_member(node, K::PartialEnvelopeRetrigger, a, 1.0f);
  }
  return patch;
}

Patch build_preset_spectral_morph_scan(SpectralInterpolation interpolation) {
  Patch patch = build_preset_evolving_additive_contours();
  patch.name = voicing_name("Modular spectral morph ", voicing_mode_text(interpolation), "");
  patch.spectra = {SpectrumSpec{1, spectral_morph_preset_frames()}};
  // This reference must not be used after the push_back below, which may reallocate patch.nodes.
  NodeSpec& node = node_with_id(patch, 1);
  // The count of 32 matches the partials in each generated frame. The kind is assigned first
  // because the next call fits the inherited parameters to it.
  node.kind = voicing_kind(NK::SpectralMorph{32, 1, interpolation});
  retain_parameters_for_kind(node.parameters, node.kind);
  // Offset 0.5 with level 0.4 keeps the sine between 0.1 and 0.9. Id 3 is free because the glass
  // graph has only nodes 1 and 2.
  patch.nodes.push_back(
      preset_node(3, voicing_kind(NK::Lfo{LfoShape::Sine}),
                  {{key(K::Rate), 0.13f}, {key(K::Level), 0.4f}, {key(K::Offset), 0.5f}}));
  patch.cables.push_back(preset_cable(3, 0, 1, 5));
  // Replaces the inherited "Spectrum" macro, whose routes lead to the partial levels of the former
  // additive node.
  patch.macros = {
      preset_macro("Morph scan", 0, 0.0f, {preset_route(1, key(K::MorphPosition), 1.0f)})};
  return patch;
}

}  // namespace veltrane::synth
