// Patch emission from a candidate plan, the creation profiles and the
// checked patch builder. Every value is binary32, rounded after each
// operation; the varying ones come from the candidate's draws.
#include "core/sound/generation/patch_emission.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/math/exact_math.hpp"
#include "core/sound/generation/description.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/patch/mapping_precision.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

using synth::NodeId;
using synth::NodeKind;
using synth::ParameterId;
using synth::ParameterKind;
using K = synth::ParameterKind;

// One row per creation version 1..=14; each adds to the one before.
constexpr std::array<CreationProfile, 14> kCreationProfiles{{
    {1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {3, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    {4, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    {5, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    {6, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    {7, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    {8, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1},
    {9, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1},
    {10, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1},
    {11, 2, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1},
    {12, 2, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1},
    {13, 3, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1},
    {14, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
}};

constexpr ParameterId fixed(ParameterKind kind) { return ParameterId::fixed(kind); }
// The index is narrowed to eight bits, so it has to stay below 256. Callers pass partial and
// unison voice numbers, counted from 0.
constexpr ParameterId member(ParameterKind kind, std::uint32_t index) {
  return ParameterId::member(kind, static_cast<std::uint8_t>(index));
}

// Byte 1 selects Binary64, and any other byte falls back to the legacy value without an error. The
// two functions below read their bytes the same way.
synth::NumericPrecision precision(std::uint8_t byte) {
  return byte == 1 ? synth::NumericPrecision::Binary64 : synth::NumericPrecision::LegacyF32;
}
synth::RecurrenceLaw law(std::uint8_t byte) {
  return byte == 1 ? synth::RecurrenceLaw::Accurate : synth::RecurrenceLaw::LegacyF32;
}
synth::NodeNumerics numerics(std::uint8_t byte) {
  return byte == 1 ? synth::NodeNumerics::Binary64 : synth::NodeNumerics::Original;
}

// Built-in port catalogue positions; a missing name is a catalogue fault.
std::uint8_t port(const NodeKind& kind, std::string_view name, bool input) {
  // The result is the position in the catalogue list, which is what a cable stores. Input and
  // output ports are numbered separately, so the flag must match the cable end being filled. An
  // unknown name ends in internal_error, not in an error result.
  const auto ports = input ? synth::node_input_ports(kind) : synth::node_output_ports(kind);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].name == name) return static_cast<std::uint8_t>(i);
  }
  base::internal_error("generated patch addresses a catalogue port");
}

// Every whole number up to 16777215 is exact in binary32, so the seed is stored without loss and
// passes the whole-number check for integer controls. A draw of 0.5 gives 8388607.5, which rounds
// away from zero to 8388608.
float seed_value(float unit) { return std::round(unit * 16777215.0f); }

// One row per role for resonant(). The first field sets how long the comb on node 1 rings; the
// other five shape the envelope on node 3 that gates the noise burst feeding it.
struct RoleContour {
  float resonance_decay;
  float attack;
  float hold;
  float decay;
  float sustain;
  float release;
};
// Row order must follow the numeric values of SoundRole, because resonant() indexes with the cast
// role and no bounds check. A new role needs a row here and a column in the gain table below.
constexpr std::array<RoleContour, 6> kResonantContours{{
    {220, 1, 0, 40, 0.4f, 40},
    {400, 2, 0, 80, 0.55f, 80},
    {900, 300, 0, 600, 0.7f, 600},
    {500, 0, 1, 6, 0, 2},
    {700, 0, 0.5f, 4, 0, 2},
    {1100, 150, 0, 450, 0.6f, 450},
}};

// Voice gain factors of the resonant family by quality, then role.
constexpr std::array<std::array<float, 6>, 3> kResonantGainFactors{{
    {2, 1.2f, 1, 4, 4, 1},
    {3, 1.8f, 1.275f, 6, 6, 1.275f},
    {4, 2.4f, 1.75f, 8, 8, 1.75f},
}};

// One partial as additive() writes it to node parameters and spectral() writes it to spectrum
// frames. The ratio is relative to the fundamental, which has ratio 1.
struct GeneratedPartial {
  float ratio;
  float level;
  float phase;
};

// Builds the generated graph on fixed node numbers: sources and their helpers on 1 to 4, envelope
// 10, LFO 11, filters 20 and 21, output 30. The methods find each other's nodes by these numbers
// alone, so renumbering one means changing its cables, parameter writes and macro routes too. A
// node must be added before its parameters are set.
class Emission {
 public:
  Emission(PatchBuilder& builder, const CandidatePlan& plan, const DrawKey& key)
      : builder_(builder), plan_(plan), intent_(plan.intent), key_(key) {}

  using Status = tl::expected<void, std::string>;

  // The label is part of the draw's input, so editing its text or the numbering inside it changes
  // which draw a control receives under the same key.
  float u(const std::string& label) const { return generation_draw_unit(key_, label); }

  Status set(NodeId node, ParameterId parameter, float value) {
    return builder_.set_generated_parameter(node, parameter, value);
  }

  // Sets each (parameter, value) in order; stops at the first refusal.
  Status set_all(NodeId node, std::initializer_list<std::pair<ParameterId, float>> values) {
    // Nothing is rolled back on a refusal: pairs before the refused one stay written. That is
    // harmless to the caller of emit_generation_patch, which gets only the error and no patch.
    for (const auto& [parameter, value] : values) {
      if (auto done = set(node, parameter, value); !done) return done;
    }
    return {};
  }

  // The intent decides the node kind for a slot. If the lookup fails, no node is added. The kind
  // is handed back because callers need it to look up port positions.
  tl::expected<NodeKind, std::string> add_source(NodeId node, std::uint8_t slot) {
    auto kind = source_slot_kind(intent_, slot);
    if (!kind) return tl::unexpected(kind.error());
    builder_.add_generated_node(node, *kind);
    return *kind;
  }

  NodeKind add(NodeId node, NodeKind::Payload payload) {
    NodeKind kind{std::move(payload)};
    builder_.add_generated_node(node, kind);
    return kind;
  }

  // Cables are stored as given, with no check that either node exists, so a wrong number here is
  // not reported the way a wrong parameter write is.
  void cable(NodeId from, std::uint8_t from_port, NodeId to, std::uint8_t to_port, float scale) {
    builder_.add_generated_cable(from, from_port, to, to_port, scale);
  }

  // Depends only on the key, the intent and the two indexes. The ratio label leaves out the frame,
  // so a partial keeps one ratio across all spectral frames while its level and phase differ.
  GeneratedPartial partial(std::uint32_t i, std::uint32_t frame) const {
    const float number = static_cast<float>(i + 1);
    // The first partial stays exactly at ratio 1, and higher ones are only pulled down when
    // metallic is positive. For i = 1, metallic 0.5 and a draw of 0.5, the spread is 0.5 * 0.5 *
    // 0.4 = 0.1 and the ratio 1.9.
    const float spread =
        i == 0 ? 0.0f : intent_.metallic * u(fmt::format("partial.{}.ratio", i)) * 0.4f;
    // Frame 0 is the undisturbed reference with factor 1; later frames scale a partial by 0.35 to
    // 1 for draws from 0 to 1.
    const float g =
        frame == 0 ? 1.0f : 0.35f + 0.65f * u(fmt::format("partial.{}.frame.{}.level", i, frame));
    // Brightness flattens the level roll-off. At brightness 0 the exponent is 2.6 and the second
    // partial has level 2^-2.6, about 0.16; at brightness 1 the exponent is 0.8 and the level
    // about 0.57.
    const float exponent = 2.6f - 1.8f * intent_.brightness;
    return {number - spread, g / math::exact::pow(number, exponent),
            0.2f * u(fmt::format("partial.{}.frame.{}.phase", i, frame)) - 0.1f};
  }

  // Shared by additive() and spectral(), which must have added node 1 first. With additive false
  // the ratios, levels and phases are skipped, since spectral() has already put them in the
  // spectrum frames.
  Status partial_controls(bool additive) {
    if (auto done = set_all(1, {{fixed(K::Level), 0.45f}, {fixed(K::Retrigger), 1.0f}}); !done) {
      return done;
    }
    // A decay stated in the intent is used unchanged for all partials. Otherwise each partial gets
    // its own factor from 0.6 to 1.4: a planned decay of 500 with a draw of 0.25 becomes 500 * 0.8
    // = 400.
    const bool explicit_decay = intent_.physical && intent_.physical->envelope.decay_ms.has_value();
    for (std::uint32_t i = 0; i < intent_.partials; ++i) {
      if (additive) {
        const GeneratedPartial p = partial(i, 0);
        if (auto done = set_all(1, {{member(K::PartialRatio, i), p.ratio},
                                    {member(K::PartialLevel, i), p.level},
                                    {member(K::PartialPhase, i), p.phase}});
            !done) {
          return done;
        }
      }
      const float decay =
          explicit_decay ? plan_.decay_ms
                         : plan_.decay_ms * (0.6f + 0.8f * u(fmt::format("partial.{}.decay", i)));
      // Maps a draw from 0 to 1 onto a curve from -2 to 2, so the middle draw of 0.5 gives 0.
      const float curve = 4.0f * u(fmt::format("partial.{}.attack_curve", i)) - 2.0f;
      if (auto done = set_all(1, {{member(K::PartialEnvelopeAmount, i), 0.6f * intent_.motion},
                                  {member(K::PartialAttack, i), plan_.attack_ms},
                                  {member(K::PartialDecay, i), decay},
                                  {member(K::PartialSustain, i), plan_.sustain},
                                  {member(K::PartialRelease, i), plan_.release_ms},
                                  {member(K::PartialAttackCurve, i), curve},
                                  {member(K::PartialEnvelopeRetrigger, i), 1.0f}});
          !done) {
        return done;
      }
    }
    return {};
  }

  // Two detuned sources are summed in a mixer on node 3. filters() relies on that number when it
  // picks the feed for this family.
  Status subtractive() {
    for (NodeId n = 1; n <= 2; ++n) {
      if (auto kind = add_source(n, static_cast<std::uint8_t>(n - 1)); !kind) {
        return tl::unexpected(kind.error());
      }
      // The sources are detuned by the same amount in opposite directions, so the pair stays
      // centred on the played pitch: a detune of 7 gives -7 and 7.
      const float sign = n == 1 ? -1.0f : 1.0f;
      if (auto done = set_all(n, {{fixed(K::Fine), sign * plan_.detune},
                                  {fixed(K::Level), 0.45f},
                                  {fixed(K::Phase), u(fmt::format("source.{}.phase", n))},
                                  {fixed(K::Retrigger), 1.0f}});
          !done) {
        return done;
      }
    }
    // Only the second source receives a pulse width, from 0.2 to 0.7. The kind in slot 1 must
    // offer this control, or the write is refused and emission stops.
    if (auto done = set(2, fixed(K::PulseWidth), 0.2f + 0.5f * u("pulse_width")); !done) {
      return done;
    }
    // Half the ratio puts the second source an octave below the first for bass sounds.
    if (intent_.role == SoundRole::Bass) {
      if (auto done = set(2, fixed(K::Ratio), 0.5f); !done) return done;
    }
    const NodeKind mixer = add(3, NodeKind::Mixer{});
    cable(1, 0, 3, port(mixer, "input_1", true), 1.0f);
    cable(2, 0, 3, port(mixer, "input_2", true), 1.0f);
    return {};
  }

  // The operators form one chain: 3 modulates the phase of 2, whose output passes through the
  // amplifier on node 4 and then modulates the phase of 1. Envelope 10 controls that amplifier, so
  // the modulation depth, and with it the timbre, follows the envelope. Node 1 is the one heard
  // through the filters.
  Status fm() {
    NodeKind operator_kind;
    for (NodeId n = 1; n <= 3; ++n) {
      auto kind = add_source(n, static_cast<std::uint8_t>(n - 1));
      if (!kind) return tl::unexpected(kind.error());
      // After the loop this holds the kind of node 3, yet the port found from it is used on nodes
      // 2 and 1. The three slots must therefore have phase_modulation at the same position.
      operator_kind = *kind;
    }
    const NodeKind vca = add(4, NodeKind::Vca{});
    const float m = intent_.metallic;
    if (auto done = set_all(1, {{fixed(K::Level), 0.8f},
                                {fixed(K::PhaseModDepth), 3.0f * intent_.brightness + 0.8f}});
        !done) {
      return done;
    }
    // With metallic 0 the modulators sit at the whole ratios 2 and 3, which is harmonic. At
    // metallic 1 the ratios become about 3.414 and 3.618, giving inharmonic sidebands.
    if (auto done = set_all(
            2, {{fixed(K::Ratio), 1.4142135f * m + 2.0f}, {fixed(K::PhaseModDepth), 2.0f * m}});
        !done) {
      return done;
    }
    if (auto done = set_all(3, {{fixed(K::Ratio), 0.618034f * m + 3.0f}, {fixed(K::Level), 0.5f}});
        !done) {
      return done;
    }
    for (NodeId n = 1; n <= 3; ++n) {
      if (auto done = set(n, fixed(K::Retrigger), 1.0f); !done) return done;
    }
    const std::uint8_t phase_modulation = port(operator_kind, "phase_modulation", true);
    cable(3, 0, 2, phase_modulation, 1.0f);
    cable(2, 0, 4, port(vca, "audio", true), 1.0f);
    cable(10, 0, 4, port(vca, "control", true), 1.0f);
    cable(4, 0, 1, phase_modulation, 1.0f);
    return {};
  }

  Status additive() {
    if (auto kind = add_source(1, 0); !kind) return tl::unexpected(kind.error());
    return partial_controls(true);
  }

  // Stores three frames of partials as spectrum 1, then lets the LFO on node 11 move the morph
  // position around its midpoint of 0.5. Only frame 0 has undisturbed levels, so the morph changes
  // the balance of the partials but not their tuning.
  Status spectral() {
    synth::SpectrumSpec spectrum;
    spectrum.id = 1;
    for (std::uint32_t f = 0; f < 3; ++f) {
      auto& frame = spectrum.frames.emplace_back();
      for (std::uint32_t i = 0; i < intent_.partials; ++i) {
        const GeneratedPartial p = partial(i, f);
        frame.push_back({p.ratio, p.level, p.phase});
      }
    }
    // The spectrum is moved into the patch here, so the local must not be read afterwards.
    builder_.patch().spectra.push_back(std::move(spectrum));
    auto kind = add_source(1, 0);
    if (!kind) return tl::unexpected(kind.error());
    if (auto done = partial_controls(false); !done) return done;
    if (auto done = set_all(1, {{fixed(K::MorphPosition), 0.5f}, {fixed(K::MorphCvAmount), 0.45f}});
        !done) {
      return done;
    }
    cable(11, 0, 1, port(*kind, "morph_position", true), 1.0f);
    return {};
  }

  // One node produces the whole detuned stack, and its two outputs feed separate filters:
  // filters() takes output 1 for the right side in this family alone.
  Status unison() {
    if (auto kind = add_source(1, 0); !kind) return tl::unexpected(kind.error());
    if (auto done = set_all(1, {{fixed(K::Level), 0.7f},
                                {fixed(K::UnisonDetune), plan_.detune},
                                {fixed(K::UnisonSpread), intent_.width},
                                {fixed(K::UnisonPhaseSpread), 0.8f},
                                {fixed(K::Retrigger), 1.0f}});
        !done) {
      return done;
    }
    // All eight phase offsets are written, each between -0.1 and 0.1 for draws from 0 to 1.
    for (std::uint32_t i = 0; i < 8; ++i) {
      const float phase = 0.2f * u(fmt::format("unison.{}.phase", i)) - 0.1f;
      if (auto done = set(1, member(K::UnisonPhase, i), phase); !done) return done;
    }
    return {};
  }

  // Brightness tilts the noise slope from -5 at 0 to -0.5 at 1. The floor of 40 on the upper
  // cutoff keeps it above the fixed lower cutoff of 20, even when the planned filter cutoff is
  // smaller.
  Status noise() {
    if (auto kind = add_source(1, 0); !kind) return tl::unexpected(kind.error());
    return set_all(1, {{fixed(K::Level), 0.4f},
                       {fixed(K::Slope), 4.5f * intent_.brightness - 5.0f},
                       {fixed(K::LowCutoff), 20.0f},
                       {fixed(K::HighCutoff), std::max(plan_.cutoff_hz, 40.0f)},
                       {fixed(K::RandomSeed), seed_value(u("noise.seed"))},
                       {fixed(K::Retrigger), 1.0f}});
  }

  // A noise burst excites a tuned comb. Exciter 2 passes through the amplifier on node 4 under
  // envelope 3 and enters comb 1, which supplies the pitch and is the node the filters read.
  Status resonant() {
    NodeKind comb;
    NodeKind exciter;
    for (NodeId n = 1; n <= 3; ++n) {
      auto kind = add_source(n, static_cast<std::uint8_t>(n - 1));
      if (!kind) return tl::unexpected(kind.error());
      if (n == 1) comb = *kind;
      if (n == 2) exciter = *kind;
    }
    const NodeKind vca = add(4, NodeKind::Vca{});
    const RoleContour& contour = kResonantContours[static_cast<std::size_t>(intent_.role)];
    // Varies the role's ring time by about ten percent either way: a table value of 220 gives
    // roughly 198 to 242.
    const float ringing = contour.resonance_decay * (0.9f + 0.20000005f * u("resonant.ringing"));
    // Damping falls as brightness rises and reaches 0 at brightness 1. In that case
    // ringing_macros() adds no damping route, as there is nothing left to remove.
    if (auto done = set_all(1, {{fixed(K::ResonanceDecay), ringing},
                                {fixed(K::Damping), (1.0f - intent_.brightness) * 0.03f},
                                {fixed(K::InputGain), 1.0f},
                                {fixed(K::OutputGain), 1.0f},
                                {fixed(K::Mix), 1.0f},
                                {fixed(K::Retrigger), 1.0f}});
        !done) {
      return done;
    }
    const auto* high = synth::parameter_descriptor_for(exciter, fixed(K::HighCutoff));
    if (high == nullptr) base::internal_error("shared noise cutoff");
    // Out-of-range values are refused, not clamped, so the target of 16000 has to be lowered here
    // first. For a control in Hertz at a sample rate of 22050 the limit is 9922.5, and that is the
    // value used.
    const float high_cutoff = std::min(builder_.effective_maximum(*high), 16000.0f);
    if (auto done = set_all(2, {{fixed(K::Level), 0.65f},
                                {fixed(K::Slope), 4.0f * intent_.brightness - 4.0f},
                                {fixed(K::LowCutoff), 20.0f},
                                {fixed(K::HighCutoff), high_cutoff},
                                {fixed(K::ReferenceFrequency), 1000.0f},
                                {fixed(K::RandomSeed), seed_value(u("resonant.exciter.seed"))},
                                {fixed(K::Retrigger), 1.0f}});
        !done) {
      return done;
    }
    if (auto done = set_all(3, {{fixed(K::Delay), 0.0f},
                                {fixed(K::Attack), contour.attack},
                                {fixed(K::Hold), contour.hold},
                                {fixed(K::Decay), contour.decay},
                                {fixed(K::Sustain), contour.sustain},
                                {fixed(K::Release), contour.release},
                                {fixed(K::Retrigger), 1.0f},
                                {fixed(K::Level), 1.0f}});
        !done) {
      return done;
    }
    if (auto done =
            set_all(4, {{fixed(K::Gain), 1.0f}, {fixed(K::Bias), 0.0f}, {fixed(K::Curve), 0.0f}});
        !done) {
      return done;
    }
    cable(2, 0, 4, port(vca, "audio", true), 1.0f);
    cable(3, 0, 4, port(vca, "control", true), 1.0f);
    cable(4, 0, 1, port(comb, "audio", true), 1.0f);
    // The LFO bends the comb's pitch slightly. The added 0.25 keeps some movement at width 0,
    // where the scale is 0.00375; at width 1 it is 0.01875.
    cable(11, 0, 1, port(comb, "transpose", true), 0.015f * (intent_.width + 0.25f));
    return {};
  }

  // Each family must leave its final signal on node 1, or on node 3 for Subtractive, because
  // filters() connects to those numbers without checking.
  Status sources() {
    switch (intent_.family) {
      case SynthesisFamily::Subtractive:
        return subtractive();
      case SynthesisFamily::Fm:
        return fm();
      case SynthesisFamily::Additive:
        return additive();
      case SynthesisFamily::Spectral:
        return spectral();
      case SynthesisFamily::Unison:
        return unison();
      case SynthesisFamily::Noise:
        return noise();
      case SynthesisFamily::Resonant:
        return resonant();
    }
    return {};
  }

  // Slot n maps to node n + 1, matching how the families call add_source(). These writes come
  // after the derived ones and replace them, but pass the same range check, so an unsupported or
  // out-of-range control still fails the whole emission.
  Status explicit_sources() {
    for (const SourceIntent& source : intent_.sources) {
      const NodeId node = static_cast<NodeId>(source.slot) + 1;
      for (const SourceControl& control : source.controls) {
        if (auto done = set(node, control.parameter, control.value); !done) return done;
      }
    }
    return {};
  }

  // Two filters run side by side from the same feed, 20 for the left output and 21 for the right.
  // Width separates them through the cutoff and through LFO cables of opposite sign.
  Status filters() {
    const NodeId feed = intent_.family == SynthesisFamily::Subtractive ? 3 : 1;
    const std::uint8_t right_port = intent_.family == SynthesisFamily::Unison ? 1 : 0;
    const bool explicit_cutoff = intent_.physical && intent_.physical->filter.cutoff_hz.has_value();
    for (const NodeId node : {NodeId{20}, NodeId{21}}) {
      const float spread = node == 20 ? -1.0f : 1.0f;
      const NodeKind ladder = add(node, NodeKind::LadderFilter{});
      // A cutoff stated in the intent is kept equal on both sides. Otherwise width moves them
      // apart by up to six percent: a plan of 1000 at width 1 gives 940 on the left and 1060 on
      // the right.
      const float cutoff = explicit_cutoff
                               ? plan_.cutoff_hz
                               : plan_.cutoff_hz * (1.0f + 0.06f * intent_.width * spread);
      if (auto done =
              set_all(node, {{fixed(K::Cutoff), cutoff},
                             {fixed(K::Resonance), plan_.resonance},
                             {fixed(K::Drive), plan_.drive_db},
                             {fixed(K::KeyTracking), plan_.key_tracking},
                             {fixed(K::Saturation), plan_.saturation},
                             {fixed(K::Slope), plan_.slope_db_per_octave},
                             {fixed(K::OutputGain), plan_.output_gain_db},
                             {fixed(K::PassbandCompensation), plan_.passband_compensation}});
          !done) {
        return done;
      }
      const std::uint8_t offset = port(ladder, "cutoff_offset", true);
      cable(feed, node == 20 ? 0 : right_port, node, port(ladder, "audio", true), 1.0f);
      // The LFO pushes the two cutoffs in opposite directions, by 0.5 even at width 0, while the
      // envelope cable after it moves both the same way. Both cables end at the same offset port.
      cable(11, 0, node, offset, spread * (2.0f * intent_.width + 0.5f));
      cable(10, 0, node, offset, 6.0f * intent_.brightness);
    }
    return {};
  }

  void macros() {
    const NodeKind ladder{NodeKind::LadderFilter{}};
    const auto* cutoff = synth::parameter_descriptor_for(ladder, fixed(K::Cutoff));
    if (cutoff == nullptr) base::internal_error("ladder filter cutoff");
    const float limit = builder_.effective_maximum(*cutoff);
    // The factor 1.06 covers the higher of the two filters at full width, so the depth is 40
    // percent of the room left above it. With a limit of 20000 and a cutoff of 1000 it is 0.4 *
    // 18940 = 7576. The floor of 0 prevents a negative depth when the cutoff is already near the
    // limit.
    const float b = 0.4f * std::max(0.0f, limit - 1.06f * plan_.cutoff_hz);
    builder_.add_generated_macro("Brightness",
                                 {{20, fixed(K::Cutoff), b}, {21, fixed(K::Cutoff), b}});
    builder_.add_generated_macro("Warmth",
                                 {{20, fixed(K::Drive), 6.0f}, {21, fixed(K::Drive), 6.0f}});
    // The depth is what the LFO level lacks to reach 1: a level of 0.3 gets a route of 0.7.
    builder_.add_generated_macro("Motion", {{11, fixed(K::Level), 1.0f - intent_.motion}});
    if (intent_.family == SynthesisFamily::Resonant) ringing_macros();
  }

  // Needs node 1 and the Brightness macro to exist already. It reads the comb's stored values
  // instead of computing them again, so controls replaced by explicit_sources() are taken into
  // account.
  void ringing_macros() {
    synth::Patch& patch = builder_.patch();
    const synth::NodeSpec* comb = nullptr;
    for (const synth::NodeSpec& node : patch.nodes) {
      if (node.id == 1) comb = &node;
    }
    if (comb == nullptr) base::internal_error("resonant node 1");
    const auto value = [&](ParameterKind kind) {
      const auto stored = synth::parameter_values_get(comb->parameters, fixed(kind));
      if (!stored) base::internal_error("resonant node 1 values");
      return static_cast<float>(stored->widened());
    };
    const float c = value(K::ResonanceDecay);
    const float g = value(K::Damping);
    const auto* decay = synth::parameter_descriptor_for(comb->kind, fixed(K::ResonanceDecay));
    if (decay == nullptr) base::internal_error("resonant node 1 decay");
    synth::MacroSpec* brightness = nullptr;
    for (synth::MacroSpec& macro : patch.macros) {
      if (macro.name == "Brightness") brightness = &macro;
    }
    if (brightness == nullptr) base::internal_error("brightness macro");
    if (g > 0.0f) {
      // The depth is the negative of the stored damping, so a full turn of Brightness brings
      // damping exactly to 0 and not below it.
      brightness->routes.push_back(
          {synth::ParameterKey{1, fixed(K::Damping)}, synth::MappingValue::binary32(-g)});
    }
    // The route adds up to three times the current decay, limited to the room below the maximum.
    // For a decay of 1100 and a maximum of 3000, tripling gives 3300 but only 1900 is free, so the
    // depth is 1900.
    const float tripled = 3.0f * c;
    const float room = decay->maximum - c;
    // std::min returns its first argument when the comparison involves NaN, so a NaN product has
    // to be caught separately.
    const float h = std::isnan(tripled) ? room : std::min(tripled, room);
    // A decay already at its maximum leaves no room, and the macro is left out. Adding one can
    // reallocate the macro list, so the brightness pointer must not be used after this call.
    if (h > 0.0f) builder_.add_generated_macro("Ringing", {{1, fixed(K::ResonanceDecay), h}});
  }

 private:
  // The builder, plan and intent are held by reference, with intent_ pointing into the plan, so
  // both arguments must outlive this object. The draw key is a copy.
  PatchBuilder& builder_;
  const CandidatePlan& plan_;
  const GenerationIntent& intent_;
  DrawKey key_;
};

}  // namespace

std::optional<CreationProfile> creation_profile(std::uint32_t version) noexcept {
  // Versions count from 1 and rows from 0, so version 5 reads row 4. Version 0 and versions past
  // the table give an empty result.
  if (version < 1 || version > kCreationProfiles.size()) return std::nullopt;
  return kCreationProfiles[version - 1];
}

NodeLawProfile creation_node_law_profile(const CreationProfile& profile) noexcept {
  NodeLawProfile laws;
  laws.oscillator_level = profile.oscillator_level;
  // Only 0 and 1 are cast to a filter choice; from 2 upwards the default of NodeLawProfile stays
  // in place.
  if (profile.sync_filter < 2)
    laws.sync_filter = static_cast<synth::SyncFilter>(profile.sync_filter);
  // The domain follows target_precision, not parameter_precision, so a profile with only the
  // latter set still gets binary32 parameters here.
  laws.parameter_domain = profile.target_precision == 1 ? synth::ParameterDomain::Binary64
                                                        : synth::ParameterDomain::Binary32;
  laws.filter_numerics = numerics(profile.filter_numerics);
  laws.function_numerics = numerics(profile.function_numerics);
  laws.fm_numerics = numerics(profile.fm_numerics);
  laws.envelope_law = law(profile.envelope_law);
  laws.lfo_phase_law = law(profile.lfo_phase_law);
  return laws;
}

float generated_voice_gain(std::uint32_t profile_version, SynthesisFamily family, SoundRole role,
                           synth::RenderQuality quality) noexcept {
  float factor = 1.0f;
  // Before version 4 the factor stays 1 and the gain is 0.45 for all families. From version 4 on,
  // Noise and Resonant also depend on quality, and Resonant on the role.
  if (profile_version >= 4) {
    const auto q = static_cast<std::size_t>(quality);
    switch (family) {
      case SynthesisFamily::Subtractive:
      case SynthesisFamily::Fm:
        factor = 1.5f;
        break;
      case SynthesisFamily::Additive:
        factor = 2.25f;
        break;
      case SynthesisFamily::Spectral:
        factor = 3.0f;
        break;
      case SynthesisFamily::Unison:
        factor = 5.0f;
        break;
      case SynthesisFamily::Noise:
        // Indexed by the numeric quality, as is the resonant table, so both need an entry for each
        // quality value. The middle entry gives a gain of 0.45 * 4.2426405, about 1.91.
        factor = std::array<float, 3>{3.0f, 4.2426405f, 6.0f}[q];
        break;
      case SynthesisFamily::Resonant:
        factor = kResonantGainFactors[q][static_cast<std::size_t>(role)];
        break;
    }
  }
  return 0.45f * factor;
}

PatchBuilder::PatchBuilder(synth::Patch patch, const CreationProfile& profile, float sample_rate)
    : patch_(std::move(patch)), profile_(profile), sample_rate_(sample_rate) {}

// Controls in Hertz are also limited to 0.45 of the sample rate, which keeps them below half the
// rate. At 48000 that is 21600, the same value used when the rate is not finite. A rate of 1000 is
// first raised to 8000 and gives 3600.
float PatchBuilder::effective_maximum(const synth::ParameterDescriptor& descriptor) const noexcept {
  if (descriptor.unit != synth::ParameterUnit::Hertz) return descriptor.maximum;
  const float limit =
      std::isfinite(sample_rate_) ? std::clamp(sample_rate_, 8000.0f, 384000.0f) * 0.45f : 21600.0f;
  // std::min would return a NaN maximum unchanged, since it is the first argument, and range
  // checks against NaN would then pass.
  if (std::isnan(descriptor.maximum)) return limit;
  return std::min(descriptor.maximum, limit);
}

// Builds the node under the profile's laws, raises the patch schema for each newer law the node
// carries, and fills in the catalogue defaults. The checks read the finished node, not the
// profile. Ids are not compared with those already present, so callers must keep them unique.
void PatchBuilder::add_generated_node(NodeId id, const NodeKind& kind) {
  synth::NodeSpec node = node_from_law_profile(id, kind, creation_node_law_profile(profile_));
  using synth::NodeNumerics;
  using synth::RecurrenceLaw;
  if (node.lfo_phase_law == RecurrenceLaw::Accurate) {
    raise_schema_version(patch_, kSchemaAccurateLfoPhase);
  }
  if (node.envelope_law == RecurrenceLaw::Accurate) {
    raise_schema_version(patch_, kSchemaAccurateEnvelope);
  }
  if (node.oscillator_phase_law == RecurrenceLaw::Accurate) {
    raise_schema_version(patch_, kSchemaAccurateOscillatorPhase);
  }
  if (node.oscillator_tuning_law == synth::NumericPrecision::Binary64) {
    raise_schema_version(patch_, kSchemaBinary64Tuning);
  }
  if (node.filter_numerics == NodeNumerics::Binary64) {
    raise_schema_version(patch_, kSchemaBinary64Filter);
  }
  if (node.function_numerics == NodeNumerics::Binary64) {
    raise_schema_version(patch_, kSchemaBinary64Function);
  }
  if (node.oscillator_precision == NodeNumerics::Binary64) {
    raise_schema_version(patch_, kSchemaBinary64Oscillator);
  }
  if (node.fm_numerics == NodeNumerics::Binary64) raise_schema_version(patch_, kSchemaBinary64Fm);
  for (const synth::ParameterDescriptor& descriptor : synth::parameter_catalog_for_node(kind)) {
    const float maximum = effective_maximum(descriptor);
    // Defaults are cut to the limit of the current sample rate, so a Hertz default of 20000
    // becomes 9922.5 at a rate of 22050. A NaN default takes the maximum.
    const float value = std::isnan(descriptor.default_value)
                            ? maximum
                            : std::min(descriptor.default_value, maximum);
    synth::parameter_values_set(node.parameters, descriptor.key,
                                synth::ParameterValue::binary32(value));
  }
  // Appending may move the node list in memory, so pointers to nodes must not be kept across this
  // call.
  patch_.nodes.push_back(std::move(node));
}

tl::expected<void, std::string> PatchBuilder::set_generated_parameter(NodeId id,
                                                                      ParameterId parameter,
                                                                      float value) {
  synth::NodeSpec* node = nullptr;
  for (synth::NodeSpec& candidate : patch_.nodes) {
    if (candidate.id == id) node = &candidate;
  }
  if (node == nullptr) return tl::unexpected(fmt::format("Missing generated node {}", id));
  const std::string name = synth::parameter_name(parameter);
  const auto* descriptor = synth::parameter_descriptor_for(node->kind, parameter);
  if (descriptor == nullptr) {
    return tl::unexpected(fmt::format("Unsupported generated control {}:{}", id, name));
  }
  const bool integral = descriptor->scale == synth::ParameterScale::Integer;
  // A bad value is refused and the stored one stays. At a rate of 44100 a Hertz control of 20000
  // fails, because the limit is 19845. Finiteness is tested first, since a NaN would slip through
  // both range comparisons.
  if (!std::isfinite(value) || value < descriptor->minimum ||
      value > effective_maximum(*descriptor) || (integral && std::nearbyint(value) != value)) {
    return tl::unexpected(fmt::format("Generated physical value {}:{}={} is out of range", id, name,
                                      message_number(value)));
  }
  synth::parameter_values_set(node->parameters, parameter, synth::ParameterValue::binary32(value));
  return {};
}

void PatchBuilder::add_generated_cable(NodeId from, std::uint8_t from_port, NodeId to,
                                       std::uint8_t to_port, float scale) {
  synth::Cable cable;
  cable.from = {from, from_port};
  cable.to = {to, to_port};
  cable.scale = synth::MappingValue::binary32(scale);
  cable.offset = synth::MappingValue::binary32(0.0f);
  patch_.cables.push_back(cable);
}

void PatchBuilder::add_generated_macro(std::string name, const std::vector<Route>& routes) {
  synth::MacroSpec macro;
  // The id is the number of macros so far. As the list starts empty, Brightness, Warmth and Motion
  // get 0, 1 and 2, and Ringing gets 3 when present. Removing or reordering macros would break
  // this numbering.
  macro.id = static_cast<synth::MacroId>(patch_.macros.size());
  macro.name = std::move(name);
  macro.value = synth::MappingValue::binary32(0.0f);
  for (const Route& route : routes) {
    macro.routes.push_back({synth::ParameterKey{route.node, route.parameter},
                            synth::MappingValue::binary32(route.depth)});
  }
  patch_.macros.push_back(std::move(macro));
}

// Starts from a preset patch, replaces its graph with a generated one and returns it, or returns
// the first refusal as an error. Settings of the preset that are not overwritten here carry over
// into the result.
tl::expected<synth::Patch, std::string> emit_generation_patch(const CandidatePlan& plan,
                                                              const DrawKey& key,
                                                              std::uint32_t sample_rate,
                                                              synth::RenderQuality quality,
                                                              const CreationProfile& profile) {
  const GenerationIntent& intent = plan.intent;
  synth::Patch base = synth::build_preset_modular_warm_poly();
  base.schema_version = synth::kNormalisedSchemaVersion;
  base.control_precision = profile.control_precision == 1 ? synth::ControlPrecision::Precise
                                                          : synth::ControlPrecision::LegacyF32;
  base.signal_precision = precision(profile.signal_precision);
  base.parameter_precision = precision(profile.parameter_precision);
  base.target_precision = precision(profile.target_precision);
  base.voice_envelope_law = law(profile.voice_envelope_law);
  // This chain picks one starting schema, and the separate checks after it overwrite it, so the
  // last one that applies wins. With both filter_numerics and fm_numerics at 1 the result is
  // kSchemaBinary64Fm. Their order therefore matters.
  if (profile.target_precision == 1) {
    base.schema_version = kSchemaBinary64Targets;
  } else if (profile.parameter_precision == 1) {
    base.schema_version = kSchemaBinary64Parameters;
  } else if (profile.signal_precision == 1) {
    base.schema_version = kSchemaBinary64Signal;
  } else if (profile.voice_envelope_law == 1) {
    base.schema_version = kSchemaAccurateEnvelope;
  }
  if (profile.filter_numerics == 1) base.schema_version = kSchemaBinary64Filter;
  if (profile.function_numerics == 1) base.schema_version = kSchemaBinary64Function;
  if (profile.mapping_precision == 1) base.schema_version = kSchemaBinary64Mapping;
  if (profile.oscillator_level == 3) base.schema_version = kSchemaBinary64Oscillator;
  if (profile.fm_numerics == 1) base.schema_version = kSchemaBinary64Fm;
  base.name = fmt::format("Created {} {}", synthesis_family_display_name(intent.family),
                          sound_role_display_name(intent.role));
  // The preset's own content has to go before generation, as its nodes could share ids with the
  // generated ones and its macros would shift the macro ids.
  base.nodes.clear();
  base.cables.clear();
  base.macros.clear();
  base.wavetables.clear();
  base.spectra.clear();
  base.samples.clear();
  // The voice envelope gets the same four values as envelope node 10 below, so loudness and the
  // envelope's modulation move together.
  base.voice.envelope = {plan.attack_ms, plan.decay_ms, plan.sustain, plan.release_ms};
  base.voice.gain = generated_voice_gain(profile.version, intent.family, intent.role, quality);
  base.tuning_controls = plan.tuning;

  // The base patch is moved into the builder here; later changes must go through builder.patch().
  PatchBuilder builder(std::move(base), profile, static_cast<float>(sample_rate));
  Emission emission(builder, plan, key);
  // These two come first because the family graphs and the filters take their modulation from
  // nodes 10 and 11.
  builder.add_generated_node(10, NodeKind{NodeKind::Envelope{}});
  builder.add_generated_node(11, NodeKind{NodeKind::Lfo{}});
  if (auto done = emission.set_all(10, {{fixed(K::Attack), plan.attack_ms},
                                        {fixed(K::Decay), plan.decay_ms},
                                        {fixed(K::Sustain), plan.sustain},
                                        {fixed(K::Release), plan.release_ms}});
      !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = emission.set_all(11, {{fixed(K::Rate), plan.motion_hz},
                                        {fixed(K::Level), intent.motion},
                                        {fixed(K::Retrigger), 1.0f}});
      !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = emission.sources(); !done) return tl::unexpected(done.error());
  // Has to follow sources(), which creates the nodes and writes the derived values these ones
  // replace.
  if (auto done = emission.explicit_sources(); !done) return tl::unexpected(done.error());
  if (auto done = emission.filters(); !done) return tl::unexpected(done.error());
  const bool loud = profile.version >= 4 && quality == synth::RenderQuality::X4 &&
                    intent.family == SynthesisFamily::Resonant &&
                    (intent.role == SoundRole::Pluck || intent.role == SoundRole::Bell);
  const NodeKind output = emission.add(30, NodeKind::Output{});
  if (auto done = emission.set(30, fixed(K::Gain), loud ? 1.2f : 0.8f); !done) {
    return tl::unexpected(done.error());
  }
  emission.cable(20, 0, 30, port(output, "left", true), 1.0f);
  emission.cable(21, 0, 30, port(output, "right", true), 1.0f);
  builder.patch().output = 30;
  // Runs after all parameters are final, because the resonant macros take their depths from the
  // values stored on node 1.
  emission.macros();
  // Comes after the last cable and macro, since the builder has written their scales and depths as
  // binary32 mapping values.
  synth::set_mapping_precision(builder.patch(), profile.mapping_precision == 1);
  return std::move(builder).take();
}

}  // namespace veltrane::sound
