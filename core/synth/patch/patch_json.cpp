#include "core/synth/patch/patch_json.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/json/binding.hpp"
#include "core/synth/kinds/node_kind_json.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/patch/patch_gates.hpp"
#include "core/synth/tuning/tuning_json.hpp"

namespace veltrane::synth {
namespace {

// The JSON record of a binary64 mapping number: {"binary64": x}.
struct Wide {
  double binary64 = 0.0;
};

constexpr std::string_view kNarrowMapExpected = "legacy physical map or one binary64 map";
constexpr std::string_view kWideMapExpected = "unique binary64 physical parameters";

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::json {

using namespace veltrane::synth;  // NOLINT: the declarations below name many records

// ---- choices ----

template <>
struct Choice<ControlPrecision> {
  static constexpr std::array<std::string_view, 2> kNames{"legacy_f32", "precise"};
};
template <>
struct Choice<NumericPrecision> {
  static constexpr std::array<std::string_view, 2> kNames{"legacy_f32", "binary64"};
};
template <>
struct Choice<RecurrenceLaw> {
  static constexpr std::array<std::string_view, 2> kNames{"legacy_f32", "accurate"};
};
template <>
struct Choice<RenderQuality> {
  static constexpr std::array<std::string_view, 3> kNames{"x1", "x2", "x4"};
};
template <>
struct Choice<PhaseSourceLaw> {
  static constexpr std::array<std::string_view, 3> kNames{"legacy_point", "reconstructed20",
                                                          "moment20"};
};
template <>
struct Choice<SyncFilter> {
  static constexpr std::array<std::string_view, 2> kNames{"triangle", "cubic"};
};
template <>
struct Choice<NodeNumerics> {
  static constexpr std::array<std::string_view, 2> kNames{"original", "binary64"};
};
template <>
struct Choice<NotePriority> {
  static constexpr std::array<std::string_view, 3> kNames{"last", "highest_key", "lowest_key"};
};
template <>
struct Choice<LegatoVelocity> {
  static constexpr std::array<std::string_view, 2> kNames{"keep_initial", "follow_note"};
};
template <>
struct Choice<GlideApplication> {
  static constexpr std::array<std::string_view, 2> kNames{"always", "overlap_only"};
};
template <>
struct Choice<SampleEdge> {
  static constexpr std::array<std::string_view, 2> kNames{"clamp", "periodic"};
};
template <>
struct Choice<SampleReduction> {
  static constexpr std::array<std::string_view, 2> kNames{"ordered_f64", "balanced_f64"};
};

// ---- mapping numbers, wiring and macros ----

template <>
struct Record<synth::Wide> {
  static constexpr std::string_view kName = "Wide";
  static constexpr auto kFields = fields(field("binary64", &synth::Wide::binary64));
};

// The value's text is taken as written and read on its own: an object is a
// binary64 `Wide`, anything else must be a number rounded once to binary32.
template <>
struct Codec<MappingValue> {
  static Result<MappingValue> read(Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    // The raw text is a view into the document, which outlives this read.
    const std::string_view text = *raw;
    if (!text.empty() && text.front() == '{') {
      auto wide = read_document<synth::Wide>(text);
      if (!wide) return tl::unexpected(nested_error(wide.error()));
      return MappingValue::binary64(wide->binary64);
    }
    Reader inner(text);
    auto narrow = inner.read_binary32("f32");
    if (!narrow) return tl::unexpected(nested_error(inner.place(std::move(narrow.error()))));
    return MappingValue::binary32(*narrow);
  }

  static Status write(Writer& writer, const MappingValue& value) {
    if (const auto* narrow = std::get_if<MappingValue::Binary32>(&value.number)) {
      writer.binary32(narrow->value);
      return {};
    }
    writer.begin_object();
    writer.key("binary64");
    writer.binary64(std::get<MappingValue::Binary64>(value.number).value);
    writer.end_object();
    return {};
  }
};

template <>
struct Record<Endpoint> {
  static constexpr std::string_view kName = "Endpoint";
  static constexpr auto kFields =
      fields(field("node", &Endpoint::node), field("port", &Endpoint::port));
};
template <>
struct Record<Cable> {
  static constexpr std::string_view kName = "Cable";
  static constexpr auto kFields =
      fields(field("from", &Cable::from), field("to", &Cable::to), field("scale", &Cable::scale),
             field("offset", &Cable::offset));
};
template <>
struct Record<ParameterModulation> {
  static constexpr std::string_view kName = "ParameterModulation";
  static constexpr auto kFields = fields(
      field("from", &ParameterModulation::from), field("target", &ParameterModulation::target),
      field("scale", &ParameterModulation::scale), field("offset", &ParameterModulation::offset));
};
template <>
struct Record<MacroRoute> {
  static constexpr std::string_view kName = "MacroRoute";
  static constexpr auto kFields =
      fields(field("target", &MacroRoute::target), field("depth", &MacroRoute::depth));
};
template <>
struct Record<MacroSpec> {
  static constexpr std::string_view kName = "MacroSpec";
  static constexpr auto kFields =
      fields(field("id", &MacroSpec::id), field("name", &MacroSpec::name),
             field("value", &MacroSpec::value), field("routes", &MacroSpec::routes));
};

// ---- sound assets ----

template <>
struct Record<WavetableSpec> {
  static constexpr std::string_view kName = "WavetableSpec";
  static constexpr auto kFields =
      fields(field("id", &WavetableSpec::id), field("frames", &WavetableSpec::frames));
};
template <>
struct Record<SpectralPartial> {
  static constexpr std::string_view kName = "SpectralPartial";
  static constexpr auto kFields =
      fields(field("ratio", &SpectralPartial::ratio), field("level", &SpectralPartial::level),
             field("phase", &SpectralPartial::phase));
};
template <>
struct Record<SpectrumSpec> {
  static constexpr std::string_view kName = "SpectrumSpec";
  static constexpr auto kFields =
      fields(field("id", &SpectrumSpec::id), field("frames", &SpectrumSpec::frames));
};
template <>
struct Record<SampleSpec> {
  static constexpr std::string_view kName = "SampleSpec";
  static constexpr auto kFields =
      fields(field("id", &SampleSpec::id), field("sample_rate", &SampleSpec::sample_rate),
             field("root_frequency", &SampleSpec::root_frequency),
             field("channels", &SampleSpec::channels), field("pcm", &SampleSpec::pcm),
             field("edge", &SampleSpec::edge, Presence::kOptional),
             field("reduction", &SampleSpec::reduction, Presence::kOptionalOmitDefault));
};

// ---- voicing ----

template <>
struct Record<AdsrConfig> {
  static constexpr std::string_view kName = "AdsrConfig";
  static constexpr auto kFields =
      fields(field("attack_ms", &AdsrConfig::attack_ms), field("decay_ms", &AdsrConfig::decay_ms),
             field("sustain", &AdsrConfig::sustain), field("release_ms", &AdsrConfig::release_ms));
};
template <>
struct Record<VoiceConfig> {
  static constexpr std::string_view kName = "VoiceConfig";
  static constexpr auto kFields = fields(field("envelope", &VoiceConfig::envelope),
                                         field("velocity_amount", &VoiceConfig::velocity_amount),
                                         field("gain", &VoiceConfig::gain));
};
template <>
struct Tagged<Glide> {
  static constexpr std::string_view kName = "Glide";
  static constexpr auto kPayload = &Glide::law;
  static constexpr auto kVariants =
      variants(unit_variant<Glide::Off>("off", "Off"),
               struct_variant<Glide::Linear>(
                   "linear", "Linear",
                   field("rise_semitones_per_second", &Glide::Linear::rise_semitones_per_second),
                   field("fall_semitones_per_second", &Glide::Linear::fall_semitones_per_second)),
               struct_variant<Glide::Exponential>("exponential", "Exponential",
                                                  field("rise_ms", &Glide::Exponential::rise_ms),
                                                  field("fall_ms", &Glide::Exponential::fall_ms)));
};
template <>
struct Record<MonoConfig> {
  static constexpr std::string_view kName = "MonoConfig";
  static constexpr auto kFields =
      fields(field("priority", &MonoConfig::priority), field("legato", &MonoConfig::legato),
             field("velocity", &MonoConfig::velocity),
             field("glide_application", &MonoConfig::glide_application),
             field("glide", &MonoConfig::glide));
};
template <>
struct Tagged<PlayMode> {
  static constexpr std::string_view kName = "PlayMode";
  static constexpr auto kPayload = &PlayMode::mode;
  static constexpr auto kVariants =
      variants(unit_variant<PlayMode::Polyphonic>("polyphonic", "Polyphonic"),
               struct_variant<PlayMode::Monophonic>(
                   "monophonic", "Monophonic", field("config", &PlayMode::Monophonic::config)));
};

// ---- tuning controls and control memory ----

template <>
struct Record<TuningControls> {
  static constexpr std::string_view kName = "TuningControls";
  static constexpr auto kFields =
      fields(field("transpose_semitones", &TuningControls::transpose_semitones),
             field("fine_cents", &TuningControls::fine_cents),
             field("reference_hz", &TuningControls::reference_hz, Presence::kOptional));
  // The array form names the reference too, as null when absent: [0, 0, null].
  static constexpr bool kArrayNeedsAllFields = true;
};
template <>
struct Record<LinearGlideControls> {
  static constexpr std::string_view kName = "LinearGlideControls";
  static constexpr auto kFields =
      fields(field("rise_semitones_per_second", &LinearGlideControls::rise_semitones_per_second),
             field("fall_semitones_per_second", &LinearGlideControls::fall_semitones_per_second));
};
template <>
struct Record<ExponentialGlideControls> {
  static constexpr std::string_view kName = "ExponentialGlideControls";
  static constexpr auto kFields = fields(field("rise_ms", &ExponentialGlideControls::rise_ms),
                                         field("fall_ms", &ExponentialGlideControls::fall_ms));
};
template <>
struct Record<ControlMemory> {
  static constexpr std::string_view kName = "ControlMemory";
  static constexpr auto kFields = fields(
      field("mono", &ControlMemory::mono, Presence::kOptionalOmitDefault),
      field("linear_glide", &ControlMemory::linear_glide, Presence::kOptionalOmitDefault),
      field("exponential_glide", &ControlMemory::exponential_glide, Presence::kOptionalOmitDefault),
      field("reference_hz", &ControlMemory::reference_hz, Presence::kOptionalOmitDefault));
};

// ---- nodes ----

// A node's authored values: {"name": number, ...} in binary32, or
// {"binary64": {"name": number, ...}}; stored in key order either way.
template <>
struct Codec<ParameterValues> {
  static Result<ParameterValues> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if (*next != Next::kObject) return tl::unexpected(reader.invalid_type_here(kNarrowMapExpected));
    if (auto begun = reader.begin_object(kNarrowMapExpected); !begun) {
      return tl::unexpected(std::move(begun.error()));
    }
    ParameterValues narrow;
    std::optional<ParameterValues> wide;
    auto status = [&]() -> Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(std::move(key.error()));
        if (!*key) return {};
        if (wide) return tl::unexpected(custom_error("mixed or duplicate binary64 map"));
        if (**key == "binary64") {
          if (!narrow.empty()) return tl::unexpected(custom_error("mixed physical precision maps"));
          auto map = read_wide_map(reader);
          if (!map) return tl::unexpected(std::move(map.error()));
          wide = std::move(*map);
          continue;
        }
        auto id = parameter_from_name(**key);
        if (!id) return tl::unexpected(custom_error(id.error().message()));
        auto value = reader.read_binary32("f32");
        if (!value) return tl::unexpected(std::move(value.error()));
        if (parameter_values_set(narrow, *id, ParameterValue::binary32(*value))) {
          return tl::unexpected(custom_error("duplicate parameter"));
        }
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    if (wide) return *std::move(wide);
    return narrow;
  }

  static Status write(Writer& writer, const ParameterValues& values) {
    writer.begin_object();
    const bool is_wide = values.domain() == ParameterDomain::Binary64;
    if (is_wide) {
      writer.key("binary64");
      writer.begin_object();
    }
    std::string name;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const ParameterId key = values.key_at(i);
      if (!parameter_id_in_bound(key)) {
        return tl::unexpected(write_error(std::string(kIndexedParameterExceedsBound)));
      }
      name.clear();
      write_parameter_name(key, name);
      writer.key(name);
      if (is_wide) {
        writer.binary64(values.entries64()[i].value);
      } else {
        writer.binary32(values.entries32()[i].value);
      }
    }
    if (is_wide) writer.end_object();
    writer.end_object();
    return {};
  }

 private:
  static Result<ParameterValues> read_wide_map(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if (*next != Next::kObject) return tl::unexpected(reader.invalid_type_here(kWideMapExpected));
    if (auto begun = reader.begin_object(kWideMapExpected); !begun) {
      return tl::unexpected(std::move(begun.error()));
    }
    ParameterValues wide(ParameterDomain::Binary64);
    auto status = [&]() -> Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(std::move(key.error()));
        if (!*key) return {};
        auto id = parameter_from_name(**key);
        if (!id) return tl::unexpected(custom_error(id.error().message()));
        auto value = reader.read_binary64("f64");
        if (!value) return tl::unexpected(std::move(value.error()));
        if (parameter_values_set(wide, *id, ParameterValue::binary64(*value))) {
          return tl::unexpected(custom_error("duplicate parameter"));
        }
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    return wide;
  }
};

template <>
struct Record<NodeSpec> {
  static constexpr std::string_view kName = "NodeSpec";
  static constexpr auto kFields = fields(
      field("id", &NodeSpec::id), field("kind", &NodeSpec::kind),
      field("stochastic_identity", &NodeSpec::stochastic_identity, Presence::kOptionalOmitDefault),
      field("sync_filter", &NodeSpec::sync_filter, Presence::kOptionalOmitDefault),
      field("phase_source_law", &NodeSpec::phase_source_law, Presence::kOptionalOmitDefault),
      field("lfo_phase_law", &NodeSpec::lfo_phase_law, Presence::kOptionalOmitDefault),
      field("oscillator_phase_law", &NodeSpec::oscillator_phase_law,
            Presence::kOptionalOmitDefault),
      field("oscillator_tuning_law", &NodeSpec::oscillator_tuning_law,
            Presence::kOptionalOmitDefault),
      field("oscillator_precision", &NodeSpec::oscillator_precision,
            Presence::kOptionalOmitDefault),
      field("envelope_law", &NodeSpec::envelope_law, Presence::kOptionalOmitDefault),
      field("filter_numerics", &NodeSpec::filter_numerics, Presence::kOptionalOmitDefault),
      field("function_numerics", &NodeSpec::function_numerics, Presence::kOptionalOmitDefault),
      field("fm_numerics", &NodeSpec::fm_numerics, Presence::kOptionalOmitDefault),
      field("parameters", &NodeSpec::parameters, Presence::kOptional));
};

// ---- the patch ----

inline bool tuning_controls_omitted(const TuningControls& controls) {
  return tuning_controls_are_default(controls);
}

template <>
struct Record<Patch> {
  static constexpr std::string_view kName = "Patch";
  static constexpr auto kFields = fields(
      field("schema_version", &Patch::schema_version),
      field("control_precision", &Patch::control_precision, Presence::kOptionalOmitDefault),
      field("signal_precision", &Patch::signal_precision, Presence::kOptionalOmitDefault),
      field("parameter_precision", &Patch::parameter_precision, Presence::kOptionalOmitDefault),
      field("target_precision", &Patch::target_precision, Presence::kOptionalOmitDefault),
      field("mapping_precision", &Patch::mapping_precision, Presence::kOptionalOmitDefault),
      field("name", &Patch::name), field("nodes", &Patch::nodes), field("cables", &Patch::cables),
      field("modulations", &Patch::modulations, Presence::kOptionalOmitDefault),
      field("output", &Patch::output), field("voice", &Patch::voice),
      field("voice_envelope_law", &Patch::voice_envelope_law, Presence::kOptionalOmitDefault),
      field("play_mode", &Patch::play_mode, Presence::kOptionalOmitDefault),
      field("macros", &Patch::macros, Presence::kOptional),
      field("quality", &Patch::quality, Presence::kOptional),
      field("wavetables", &Patch::wavetables, Presence::kOptional),
      field("tuning", &Patch::tuning, Presence::kOptionalOmitDefault),
      field("tuning_controls", &Patch::tuning_controls, Presence::kOptional,
            &tuning_controls_omitted),
      field("control_memory", &Patch::control_memory, Presence::kOptionalOmitDefault),
      field("spectra", &Patch::spectra, Presence::kOptionalOmitDefault),
      field("samples", &Patch::samples, Presence::kOptionalOmitDefault));
};

}  // namespace veltrane::json

namespace veltrane::synth {
namespace {

// Whether any binary32 or binary64 number of the patch is not finite. The
// tuning is left to its own writer, which refuses what would not read back.
class NonFiniteScan {
 public:
  bool found() const { return found_; }

  void number(double value) { found_ = found_ || !std::isfinite(value); }
  template <class Number>
  void numbers(const std::vector<Number>& values) {
    for (const Number value : values) number(value);
  }
  void mapping(const MappingValue& value) { number(value.widened()); }
  void glide(const Glide& glide) {
    if (const auto* linear = std::get_if<Glide::Linear>(&glide.law)) {
      number(linear->rise_semitones_per_second);
      number(linear->fall_semitones_per_second);
    } else if (const auto* exponential = std::get_if<Glide::Exponential>(&glide.law)) {
      number(exponential->rise_ms);
      number(exponential->fall_ms);
    }
  }
  void patch(const Patch& patch) {
    for (const NodeSpec& node : patch.nodes) {
      const ParameterValues& values = node.parameters;
      for (const auto& entry : values.entries32()) number(entry.value);
      for (const auto& entry : values.entries64()) number(entry.value);
    }
    for (const Cable& cable : patch.cables) {
      mapping(cable.scale);
      mapping(cable.offset);
    }
    for (const ParameterModulation& modulation : patch.modulations) {
      mapping(modulation.scale);
      mapping(modulation.offset);
    }
    const AdsrConfig& envelope = patch.voice.envelope;
    for (const float value : {envelope.attack_ms, envelope.decay_ms, envelope.sustain,
                              envelope.release_ms, patch.voice.velocity_amount, patch.voice.gain}) {
      number(value);
    }
    if (const auto* mono = std::get_if<PlayMode::Monophonic>(&patch.play_mode.mode)) {
      glide(mono->config.glide);
    }
    for (const MacroSpec& macro : patch.macros) {
      mapping(macro.value);
      for (const MacroRoute& route : macro.routes) mapping(route.depth);
    }
    for (const WavetableSpec& wavetable : patch.wavetables) {
      for (const auto& frame : wavetable.frames) numbers(frame);
    }
    number(patch.tuning_controls.transpose_semitones);
    number(patch.tuning_controls.fine_cents);
    if (patch.tuning_controls.reference_hz) number(*patch.tuning_controls.reference_hz);
    if (const auto& memory = patch.control_memory) {
      if (memory->mono) glide(memory->mono->glide);
      if (memory->linear_glide) {
        number(memory->linear_glide->rise_semitones_per_second);
        number(memory->linear_glide->fall_semitones_per_second);
      }
      if (memory->exponential_glide) {
        number(memory->exponential_glide->rise_ms);
        number(memory->exponential_glide->fall_ms);
      }
      if (memory->reference_hz) number(*memory->reference_hz);
    }
    for (const SpectrumSpec& spectrum : patch.spectra) {
      for (const auto& frame : spectrum.frames) {
        for (const SpectralPartial& partial : frame) {
          number(partial.ratio);
          number(partial.level);
          number(partial.phase);
        }
      }
    }
    for (const SampleSpec& sample : patch.samples) {
      number(sample.root_frequency);
      numbers(sample.pcm);
    }
  }

 private:
  bool found_ = false;
};

constexpr std::size_t kInitialEncodeCapacity = 128;
constexpr std::string_view kDocumentTooLarge = "document exceeds 64 MiB";

}  // namespace

tl::expected<Patch, PatchDocumentError> decode_patch_json(std::string_view text) {
  if (text.size() > kMaxPatchDocumentBytes) {
    return tl::unexpected(PatchDocumentError::invalid_patch(std::string(kDocumentTooLarge)));
  }
  auto patch = json::read_document<Patch>(text);
  if (!patch) return tl::unexpected(PatchDocumentError::json_error(std::move(patch.error())));
  return validate_patch_numeric_precision(*std::move(patch));
}

json::Status write_tuning_controls_json(const TuningControls& controls, json::Writer& writer) {
  return json::write(writer, controls);
}

json::Status write_parameter_modulation_json(const ParameterModulation& route,
                                             json::Writer& writer) {
  return json::write(writer, route);
}

tl::expected<std::string, PatchDocumentError> encode_patch_json(const Patch& patch) {
  NonFiniteScan scan;
  scan.patch(patch);
  if (scan.found()) {
    return tl::unexpected(
        PatchDocumentError::json_error(json::write_error(std::string(kNonFiniteNumberRefused))));
  }
  std::string text;
  text.reserve(kInitialEncodeCapacity);
  json::Writer writer(text);
  if (auto status = json::write(writer, patch); !status) {
    return tl::unexpected(PatchDocumentError::json_error(std::move(status.error())));
  }
  if (text.size() > kMaxPatchDocumentBytes) {
    return tl::unexpected(PatchDocumentError::invalid_patch(std::string(kDocumentTooLarge)));
  }
  return text;
}

tl::expected<NodeNumerics, json::Error> read_fm_numerics(json::Reader& reader) {
  return json::read<NodeNumerics>(reader);
}

tl::expected<NumericPrecision, json::Error> read_target_precision(json::Reader& reader) {
  return json::read<NumericPrecision>(reader);
}

}  // namespace veltrane::synth
