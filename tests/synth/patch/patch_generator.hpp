// Seeded generator of random patches that pass the reader's gates, for
// round-trip property tests and fuzz seeds.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/synth/patch/patch.hpp"

namespace veltrane::synth::test {

// Seeded draws from one engine feed every choice, so within one build the same seed and the same
// calls give the same patches. patch() settles the schema version and the four precisions first,
// because the helpers read them from the half-built patch to decide what they may emit. Adding,
// removing or moving one draw changes all that follow for a given seed.
class PatchGenerator {
 public:
  explicit PatchGenerator(std::uint64_t seed) : rng_(seed) {}

  Patch patch() {
    Patch p;
    // Gives 27 to 46. The ends matter for round trips: the decoder turns schema 26 into 27 and
    // refuses 47.
    p.schema_version = 27 + below(20);
    const std::uint32_t v = p.schema_version;
    p.control_precision = coin() ? ControlPrecision::Precise : ControlPrecision::LegacyF32;
    // The wider precisions form a chain: parameter needs signal, while target and mapping each
    // need parameter, and target also needs precise control. At schema 40, for example, signal and
    // parameter may be wide but target and mapping stay narrow. coin() comes last in each test, so
    // a closed gate uses up no draw.
    const bool signal = v >= 39 && coin();
    const bool parameter = signal && v >= 40 && coin();
    const bool target =
        v >= 41 && parameter && p.control_precision == ControlPrecision::Precise && coin();
    const bool mapping = v >= 44 && parameter && coin();
    // These must be set before the nodes, cables, modulations and macros are drawn, because node()
    // and mapping_value() read them from p.
    p.signal_precision = precision(signal);
    p.parameter_precision = precision(parameter);
    p.target_precision = precision(target);
    p.mapping_precision = precision(mapping);
    p.name = text();
    // One to six nodes, never none. Node ids, cable ends and the output are independent draws, so
    // nothing ties an endpoint to a node that exists.
    const std::uint32_t node_count = 1 + below(6);
    for (std::uint32_t i = 0; i < node_count; ++i) p.nodes.push_back(node(p));
    // The count is drawn once, in the loop's initialiser, and then counted down. Calling below()
    // in the condition instead would draw a new bound on each pass.
    for (std::uint32_t i = below(4); i > 0; --i) {
      p.cables.push_back({endpoint(), endpoint(), mapping_value(p), mapping_value(p)});
    }
    for (std::uint32_t i = below(3); i > 0; --i) {
      p.modulations.push_back({endpoint(), key(), mapping_value(p), mapping_value(p)});
    }
    p.output = static_cast<NodeId>(rng_());
    p.voice = VoiceConfig{AdsrConfig{f32(), f32(), f32(), f32()}, f32(), f32()};
    // When the schema is too old or the coin says no, the field keeps its default. The other
    // schema-gated fields below work the same way.
    if (v >= 36 && coin()) p.voice_envelope_law = RecurrenceLaw::Accurate;
    if (coin()) p.play_mode = PlayMode{PlayMode::Monophonic{mono()}};
    for (std::uint32_t i = below(3); i > 0; --i) {
      MacroSpec macro;
      // Before schema 29 a macro id stays within 0 to 7; from 29 on it may be any drawn value.
      macro.id = v >= 29 ? static_cast<MacroId>(rng_()) : below(8);
      macro.name = text();
      // The true argument keeps the macro's value within 0 to 1. The route depths below use the
      // wider mapping limit, so they may be negative or large.
      macro.value = mapping_value(p, true);
      for (std::uint32_t r = below(3); r > 0; --r)
        macro.routes.push_back({key(), mapping_value(p)});
      p.macros.push_back(std::move(macro));
    }
    // The cast covers values 0 to 2, matching the three quality names x1, x2 and x4. A further
    // quality would not be drawn until this bound is raised.
    p.quality = static_cast<RenderQuality>(below(3));
    for (std::uint32_t i = below(3); i > 0; --i) {
      WavetableSpec wavetable{static_cast<WavetableId>(rng_()), {}};
      // Both the frame list and a single frame may be empty, and frames of one wavetable may
      // differ in length, from 0 to 4 values.
      for (std::uint32_t f = below(3); f > 0; --f) wavetable.frames.push_back(f32s(below(5)));
      p.wavetables.push_back(std::move(wavetable));
    }
    p.tuning = tuning();
    if (coin()) {
      p.tuning_controls.transpose_semitones = f32();
      p.tuning_controls.fine_cents = f32();
      // A second coin leaves the reference absent about half the time, so controls with and
      // without one both occur.
      if (coin()) p.tuning_controls.reference_hz = f64();
    }
    // The decoder refuses control memory in a schema before 34, even an empty one.
    if (v >= 34 && coin()) p.control_memory = memory();
    for (std::uint32_t i = below(3); i > 0; --i) {
      SpectrumSpec spectrum{static_cast<SpectrumId>(rng_()), {}};
      for (std::uint32_t f = below(3); f > 0; --f) {
        std::vector<SpectralPartial> frame;
        for (std::uint32_t k = below(4); k > 0; --k) frame.push_back({f32(), f32(), f32()});
        spectrum.frames.push_back(std::move(frame));
      }
      p.spectra.push_back(std::move(spectrum));
    }
    for (std::uint32_t i = below(3); i > 0; --i) {
      SampleSpec sample;
      sample.id = static_cast<SampleId>(rng_());
      sample.sample_rate = static_cast<std::uint32_t>(rng_());
      sample.root_frequency = f32();
      // Channels may be any byte, zero included, and are not matched to the number of pcm values.
      sample.channels = static_cast<std::uint8_t>(rng_());
      sample.pcm = f32s(below(6));
      sample.edge = coin() ? SampleEdge::Periodic : SampleEdge::Clamp;
      // Balanced reduction is refused before schema 30, so older patches keep the default.
      if (v >= 30 && coin()) sample.reduction = SampleReduction::BalancedF64;
      p.samples.push_back(std::move(sample));
    }
    return p;
  }

 private:
  // Returns 0 to n - 1. n must not be zero, since the remainder would then be undefined. The
  // slight bias of the remainder does not matter for such small bounds.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool coin() { return (rng_() & 1) != 0; }

  static NumericPrecision precision(bool wide) {
    return wide ? NumericPrecision::Binary64 : NumericPrecision::LegacyF32;
  }

  // Any finite value, drawn from its bit pattern so that every exponent and
  // both zeros occur.
  float f32() {
    // Infinities and NaNs are the patterns whose exponent bits are all ones, 1 in 256 for
    // binary32, so a second draw is rarely needed. They are skipped because JSON has no number for
    // them and the encoder refuses them.
    for (;;) {
      const float value = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
      if (std::isfinite(value)) return value;
    }
  }
  double f64() {
    // The same rejection as in f32(), with 1 in 2048 patterns redrawn.
    for (;;) {
      const double value = std::bit_cast<double>(rng_());
      if (std::isfinite(value)) return value;
    }
  }
  std::vector<float> f32s(std::uint32_t count) {
    std::vector<float> values;
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(f32());
    return values;
  }

  // A mapping number the gates accept: the patch's form, within 1000000, and
  // for a macro value within 0 to 1.
  MappingValue mapping_value(const Patch& p, bool unit = false) {
    const double limit = unit ? 1.0 : 1000000.0;
    // Redraws until a value fits instead of scaling it, which keeps the wide spread of exponents.
    // With unit set about a quarter of the draws pass, so roughly four are needed on average.
    for (;;) {
      const bool wide = p.mapping_precision == NumericPrecision::Binary64;
      // A binary32 draw widens to double without loss and narrows back to the same value below, so
      // the limit is tested on exactly the number that is stored.
      const double value = wide ? f64() : static_cast<double>(f32());
      // Negative zero passes the unit test, because -0.0 < 0.0 is false.
      if (std::fabs(value) > limit || (unit && value < 0.0)) continue;
      return wide ? MappingValue::binary64(value)
                  : MappingValue::binary32(static_cast<float>(value));
    }
  }

  std::string text() {
    // The pieces mix plain characters with ones that JSON must escape. A multi-byte piece is kept
    // whole in one entry, so joining pieces in any order cannot split it.
    static constexpr const char* kPieces[] = {"a",
                                              "Z",
                                              " ",
                                              "\"",
                                              "\\",
                                              "\n",
                                              "\t",
                                              "\x01",
                                              "\x1f",
                                              "/",
                                              "\xc3\xa9",
                                              "\xe2\x82\xac",
                                              "\xf0\x9f\x98\x80",
                                              "0"};
    std::string out;
    // Joins 0 to 7 pieces, so empty names occur too.
    for (std::uint32_t i = below(8); i > 0; --i) out += kPieces[below(std::size(kPieces))];
    return out;
  }

  Endpoint endpoint() { return {static_cast<NodeId>(rng_()), static_cast<std::uint8_t>(rng_())}; }

  ParameterId parameter() {
    for (;;) {
      const auto kind = static_cast<ParameterKind>(below(kParameterKindCount));
      // A family size of 0 marks a parameter without an index. Otherwise the index is drawn below
      // the size, because the encoder refuses an indexed parameter beyond its bound.
      const std::uint8_t size = parameter_family_size(kind);
      if (size == 0) return ParameterId::fixed(kind);
      return ParameterId::member(kind, static_cast<std::uint8_t>(below(size)));
    }
  }
  ParameterKey key() { return {static_cast<NodeId>(rng_()), parameter()}; }

  // Needs p's schema version and precisions already set. The parameters drawn at the end are not
  // matched to the node's kind.
  NodeSpec node(const Patch& p) {
    const std::uint32_t v = p.schema_version;
    NodeSpec n;
    n.id = static_cast<NodeId>(rng_());
    n.kind = default_node_kind(static_cast<NodeKindTag>(below(kNodeKindCount)));
    // Starts from the kind's default payload and overwrites whichever of these fields it has. The
    // requires tests are resolved at compile time, so a payload without a field skips that branch.
    // A payload field with a name not listed here silently keeps its default.
    std::visit(
        [this](auto& k) {
          if constexpr (requires { k.waveform; }) k.waveform = static_cast<Waveform>(below(4));
          if constexpr (requires { k.minimum_frequency_hz; }) {
            k.minimum_frequency_hz = static_cast<std::uint16_t>(rng_());
          }
          // The enumeration is taken from the payload itself, so payloads may use different types
          // for a field of this name, as long as values 0 and 1 are valid.
          if constexpr (requires { k.mode; }) k.mode = static_cast<decltype(k.mode)>(below(2));
          if constexpr (requires { k.oscillators; }) k.oscillators = byte();
          if constexpr (requires { k.partials; }) k.partials = byte();
          if constexpr (requires { k.bank; }) k.bank = static_cast<std::uint32_t>(rng_());
          if constexpr (requires { k.shape; }) k.shape = static_cast<LfoShape>(below(2));
          if constexpr (requires { k.operation; }) {
            k.operation = static_cast<MathOperation>(below(7));
          }
          if constexpr (requires { k.sections; }) k.sections = byte();
          if constexpr (requires { k.channels; }) k.channels = byte();
          if constexpr (requires { k.steps; }) k.steps = byte();
          if constexpr (requires { k.segments; }) k.segments = byte();
          if constexpr (requires { k.interpolation; }) {
            k.interpolation = static_cast<SpectralInterpolation>(below(2));
          }
          if constexpr (requires { k.sample; }) k.sample = static_cast<std::uint32_t>(rng_());
          if constexpr (requires { k.grains; }) k.grains = byte();
        },
        n.kind.payload);
    // Before schema 28 a present identity is always 0. That still differs from an absent one,
    // since the writer emits a present 0.
    if (coin()) n.stochastic_identity = v >= 28 ? static_cast<std::uint32_t>(rng_()) : 0;
    if (v >= 31 && coin()) n.sync_filter = coin() ? SyncFilter::Cubic : SyncFilter::Triangle;
    if (v >= 32 && coin()) n.phase_source_law = PhaseSourceLaw::Reconstructed20;
    // Overrides the previous line when both coins succeed. From schema 33 on, Moment20 therefore
    // comes up half the time, and Reconstructed20 and the default a quarter each.
    if (v >= 33 && coin()) n.phase_source_law = PhaseSourceLaw::Moment20;
    if (v >= 35 && coin()) n.lfo_phase_law = RecurrenceLaw::Accurate;
    if (v >= 36 && coin()) n.envelope_law = RecurrenceLaw::Accurate;
    if (v >= 37 && coin()) n.oscillator_phase_law = RecurrenceLaw::Accurate;
    if (v >= 38 && coin()) n.oscillator_tuning_law = NumericPrecision::Binary64;
    // The binary64 numerics below need wide parameter precision, a late enough schema and a
    // matching node kind; otherwise they keep their defaults.
    const bool wide_laws = p.parameter_precision == NumericPrecision::Binary64;
    const NodeKindTag tag = n.kind.tag();
    if (wide_laws && v >= 42 && coin() &&
        (tag == NodeKindTag::StateVariableFilter || tag == NodeKindTag::LadderFilter)) {
      n.filter_numerics = NodeNumerics::Binary64;
    }
    if (wide_laws && v >= 43 && coin() && tag == NodeKindTag::FunctionGenerator) {
      n.function_numerics = NodeNumerics::Binary64;
    }
    if (wide_laws && v >= 46 && coin() && tag == NodeKindTag::FmOperator) {
      n.fm_numerics = NodeNumerics::Binary64;
    }
    // Has to follow the phase and tuning law draws above, because it needs both in their wider
    // form. Once the other gates are open, an oscillator gets binary64 precision about one time in
    // eight.
    if (wide_laws && v >= 45 && tag == NodeKindTag::Oscillator &&
        n.oscillator_phase_law == RecurrenceLaw::Accurate &&
        n.oscillator_tuning_law == NumericPrecision::Binary64 && coin()) {
      n.oscillator_precision = NodeNumerics::Binary64;
    }
    // The parameter map's domain and each value put into it must take the same form, so both
    // follow this one flag.
    const bool wide_values = p.target_precision == NumericPrecision::Binary64;
    n.parameters =
        ParameterValues(wide_values ? ParameterDomain::Binary64 : ParameterDomain::Binary32);
    for (std::uint32_t i = below(5); i > 0; --i) {
      parameter_values_set(
          n.parameters, parameter(),
          wide_values ? ParameterValue::binary64(f64()) : ParameterValue::binary32(f32()));
    }
    return n;
  }

  std::uint8_t byte() { return static_cast<std::uint8_t>(rng_()); }

  Glide glide() {
    switch (below(3)) {
      case 0:
        return Glide{};
      case 1:
        return Glide{Glide::Linear{f32(), f32()}};
      default:
        return Glide{Glide::Exponential{f32(), f32()}};
    }
  }

  // Shared by the play mode and the control memory, so both cover the same range of settings.
  MonoConfig mono() {
    MonoConfig config;
    config.priority = static_cast<NotePriority>(below(3));
    config.legato = coin();
    config.velocity = static_cast<LegatoVelocity>(below(2));
    config.glide_application = static_cast<GlideApplication>(below(2));
    config.glide = glide();
    return config;
  }

  // Each part is present or absent on its own. One time in sixteen all four are absent, giving a
  // memory that is present but empty, which the writer keeps apart from no memory.
  ControlMemory memory() {
    ControlMemory m;
    if (coin()) m.mono = mono();
    if (coin()) m.linear_glide = LinearGlideControls{f32(), f32()};
    if (coin()) m.exponential_glide = ExponentialGlideControls{f32(), f32()};
    if (coin()) m.reference_hz = f64();
    return m;
  }

  TuningSpec tuning() {
    switch (below(3)) {
      case 0:
        return TuningSpec{};
      case 1: {
        TuningSpec::Scale scale;
        scale.scale.name = text();
        for (std::uint32_t i = below(4); i > 0; --i) {
          if (coin()) {
            scale.scale.intervals.push_back(Interval{Interval::Cents{f64()}});
          } else {
            // Two full 64-bit draws. Values above 2^53 occur often, so a round trip through a
            // double on the way to or from text would be noticed.
            scale.scale.intervals.push_back(Interval{Interval::Ratio{rng_(), rng_()}});
          }
        }
        // Refers into scale, so the mapping has to be filled before scale is moved into the
        // result.
        KeyboardMapping& mapping = scale.mapping;
        mapping.first_key = byte();
        mapping.last_key = byte();
        mapping.middle_key = byte();
        mapping.reference_key = byte();
        mapping.reference_hz = f64();
        mapping.formal_octave = static_cast<std::int32_t>(rng_());
        for (std::uint32_t i = below(5); i > 0; --i) {
          mapping.degrees.push_back(
              coin() ? std::optional<std::int32_t>(static_cast<std::int32_t>(rng_()))
                     : std::nullopt);
        }
        return TuningSpec{std::move(scale)};
      }
      default: {
        TuningSpec::KeyFrequencies keys;
        keys.name = text();
        keys.reference_key = byte();
        // Draws 0 to 129 entries, by far the longest list here, with empty entries mixed among the
        // numbers.
        for (std::uint32_t i = below(130); i > 0; --i) {
          keys.frequencies_hz.push_back(coin() ? std::optional<double>(f64()) : std::nullopt);
        }
        return TuningSpec{std::move(keys)};
      }
    }
  }

  // The only state. A copy of the generator copies it, so both would go on to produce the same
  // patches.
  std::mt19937_64 rng_;
};

}  // namespace veltrane::synth::test
