/*
 * Turns patch text into a checked `Patch` and back. Decoding bounds the text size, reads the
 * records bound here, then passes the result through the precision and feature gates. Encoding
 * goes through `Codec<synth::Patch>::write`, which scans the patch for non-finite numbers before
 * it writes, and bounds the size of the finished text. A patch nested in another document enters
 * at that codec directly, so it gets the scan but neither size bound nor gates.
 */
#include "core/synth/patch/patch_json.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/patch/patch_gates.hpp"
#include "core/synth/patch/patch_json_records.hpp"
#include "core/synth/tuning/tuning_json.hpp"

namespace veltrane::synth {
namespace {

// The JSON record of a binary64 mapping number: {"binary64": x}.
struct Wide {
  double binary64 = 0.0;
};

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::json {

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
    // The empty test must come first, since `front()` on an empty view is undefined.
    if (!text.empty() && text.front() == '{') {
      auto wide = read_document<synth::Wide>(text);
      if (!wide) return tl::unexpected(nested_error(wide.error()));
      return MappingValue::binary64(wide->binary64);
    }
    // Going through binary64 first could round twice. For 1 + 2^-24 + 2^-60, binary64 drops the
    // last term and the remaining tie goes to 1.0, while one direct rounding gives 1 + 2^-23.
    Reader inner(text);
    auto narrow = inner.read_binary32("f32");
    if (!narrow) return tl::unexpected(nested_error(inner.place(std::move(narrow.error()))));
    return MappingValue::binary32(*narrow);
  }

  static Status write(Writer& writer, const MappingValue& value) {
    // The alternative held decides the form, not the patch's `mapping_precision`, so each number
    // keeps its own width on a round trip: 0.5 is written bare from Binary32 and as {"binary64":
    // 0.5} from Binary64.
    if (const auto* narrow = std::get_if<MappingValue::Binary32>(&value.number)) {
      writer.binary32(narrow->value);
      return {};
    }
    writer.begin_object();
    writer.key("binary64");
    // `std::get` throws for any other alternative, so a further width would need its own branch
    // before this point.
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
// `scale` and `offset` are mapping numbers, so each goes through the codec above and one cable may
// mix a bare number with a {"binary64": x} object.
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
// The macro's `value` and the `depth` of its routes are mapping numbers too, each with its own
// width.
template <>
struct Record<MacroSpec> {
  static constexpr std::string_view kName = "MacroSpec";
  static constexpr auto kFields =
      fields(field("id", &MacroSpec::id), field("name", &MacroSpec::name),
             field("value", &MacroSpec::value), field("routes", &MacroSpec::routes));
};

// ---- play mode ----

template <>
struct Tagged<PlayMode> {
  static constexpr std::string_view kName = "PlayMode";
  // The variants below are alternatives of this member. A new play mode needs an entry there, and
  // a case in `NonFiniteScan::patch` if it carries floating-point numbers.
  static constexpr auto kPayload = &PlayMode::mode;
  static constexpr auto kVariants =
      variants(unit_variant<PlayMode::Polyphonic>("polyphonic", "Polyphonic"),
               struct_variant<PlayMode::Monophonic>(
                   "monophonic", "Monophonic", field("config", &PlayMode::Monophonic::config)));
};

// ---- tuning controls and control memory ----

template <>
struct Record<TuningControls> {
  static constexpr std::string_view kName = base::RecordFields<TuningControls>::kName;
  // `reference_hz` is singled out as the field that may hold no value; the other two controls are
  // plain numbers.
  static constexpr auto kFields = fields_of<TuningControls>({"reference_hz"});
  // The array form names the reference too, as null when absent: [0, 0, null].
  static constexpr bool kArrayNeedsAllFields = true;
};
template <>
struct Record<LinearGlideControls> {
  static constexpr std::string_view kName = base::RecordFields<LinearGlideControls>::kName;
  static constexpr auto kFields = fields_of<LinearGlideControls>();
};
template <>
struct Record<ExponentialGlideControls> {
  static constexpr std::string_view kName = base::RecordFields<ExponentialGlideControls>::kName;
  static constexpr auto kFields = fields_of<ExponentialGlideControls>();
};
template <>
struct Record<ControlMemory> {
  static constexpr std::string_view kName = "ControlMemory";
  static constexpr auto kFields = fields(
      field("mono", &ControlMemory::mono, Presence::OptionalOmitDefault),
      field("linear_glide", &ControlMemory::linear_glide, Presence::OptionalOmitDefault),
      field("exponential_glide", &ControlMemory::exponential_glide, Presence::OptionalOmitDefault),
      field("reference_hz", &ControlMemory::reference_hz, Presence::OptionalOmitDefault));
};

// ---- the patch ----

inline bool tuning_controls_omitted(const TuningControls& controls) {
  // Passed to `field()` as the omission test of `tuning_controls`, so a patch whose controls are
  // all at their defaults gets no such key.
  return tuning_controls_are_default(controls);
}

template <>
struct Record<Patch> {
  static constexpr std::string_view kName = "Patch";
  // Fields marked OptionalOmitDefault may be missing from the text and are left out while they
  // hold their default, so documents that do not use a feature do not mention it. A new field
  // needs the same treatment if existing documents are to stay readable.
  static constexpr auto kFields = fields(
      field("schema_version", &Patch::schema_version),
      field("control_precision", &Patch::control_precision, Presence::OptionalOmitDefault),
      field("signal_precision", &Patch::signal_precision, Presence::OptionalOmitDefault),
      field("parameter_precision", &Patch::parameter_precision, Presence::OptionalOmitDefault),
      field("target_precision", &Patch::target_precision, Presence::OptionalOmitDefault),
      field("mapping_precision", &Patch::mapping_precision, Presence::OptionalOmitDefault),
      field("name", &Patch::name), field("nodes", &Patch::nodes), field("cables", &Patch::cables),
      field("modulations", &Patch::modulations, Presence::OptionalOmitDefault),
      field("output", &Patch::output), field("voice", &Patch::voice),
      field("voice_envelope_law", &Patch::voice_envelope_law, Presence::OptionalOmitDefault),
      field("play_mode", &Patch::play_mode, Presence::OptionalOmitDefault),
      field("macros", &Patch::macros, Presence::Optional),
      field("quality", &Patch::quality, Presence::Optional),
      field("wavetables", &Patch::wavetables, Presence::Optional),
      field("tuning", &Patch::tuning, Presence::OptionalOmitDefault),
      field("tuning_controls", &Patch::tuning_controls, Presence::Optional,
            &tuning_controls_omitted),
      field("control_memory", &Patch::control_memory, Presence::OptionalOmitDefault),
      field("spectra", &Patch::spectra, Presence::OptionalOmitDefault),
      field("samples", &Patch::samples, Presence::OptionalOmitDefault));
};

}  // namespace veltrane::json

namespace veltrane::synth {
namespace {

// Whether any binary32 or binary64 number of the patch is not finite. The
// tuning is left to its own writer, which refuses what would not read back.
class NonFiniteScan {
 public:
  bool found() const { return found_; }

  // One test serves both widths: widening a float to double is exact, so finite values stay finite
  // and NaN or infinity stays what it was.
  void number(double value) { found_ = found_ || !std::isfinite(value); }
  template <class Number>
  void numbers(const std::vector<Number>& values) {
    for (const Number value : values) number(value);
  }
  void mapping(const MappingValue& value) { number(value.widened()); }
  void glide(const Glide& glide) {
    // A law that is neither linear nor exponential adds nothing to the scan.
    if (const auto* linear = std::get_if<Glide::Linear>(&glide.law)) {
      number(linear->rise_semitones_per_second);
      number(linear->fall_semitones_per_second);
    } else if (const auto* exponential = std::get_if<Glide::Exponential>(&glide.law)) {
      number(exponential->rise_ms);
      number(exponential->fall_ms);
    }
  }
  // Walks the patch by hand, independently of the field lists above. A floating-point field added
  // to a record must be visited here as well, otherwise a NaN in it would pass the check and reach
  // the writer.
  void patch(const Patch& patch) {
    for (const NodeSpec& node : patch.nodes) {
      const ParameterValues& values = node.parameters;
      // Both entry lists are walked, so the scan does not have to ask for the domain as the writer
      // does.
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
    // The braced list deduces a single element type, so these six members must share one; changing
    // just one of them to double would not compile.
    for (const float value : {envelope.attack_ms, envelope.decay_ms, envelope.sustain,
                              envelope.release_ms, patch.voice.velocity_amount, patch.voice.gain}) {
      number(value);
    }
    // Only the monophonic mode is looked into, for the glide in its config.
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
    // An absent reference is legal and has no number to test.
    if (patch.tuning_controls.reference_hz) number(*patch.tuning_controls.reference_hz);
    // The memory and each of its parts are optional, so every part is tested before it is read.
    // Its glides are separate from the one in the play mode and are scanned on their own.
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
      // Every sample value is visited, so the cost of the scan grows with the audio the patch
      // carries.
      numbers(sample.pcm);
    }
  }

 private:
  // Never reset: once a bad number is seen the result stays true, so each patch needs a fresh scan
  // object.
  bool found_ = false;
};

// Only a starting reservation; the string grows past it as the writer appends.
constexpr std::size_t kInitialEncodeCapacity = 128;
// States the value of `kMaxPatchDocumentBytes`, 64 * 1024 * 1024 = 67108864, so the two must
// change together.
constexpr std::string_view kDocumentTooLarge = "document exceeds 64 MiB";

}  // namespace

tl::expected<Patch, PatchDocumentError> decode_patch_json(std::string_view text) {
  // Checked before any parsing, so an oversized text costs no work. Exactly 67108864 bytes still
  // pass; one more is refused.
  if (text.size() > kMaxPatchDocumentBytes) {
    return tl::unexpected(PatchDocumentError::invalid_patch(std::string(kDocumentTooLarge)));
  }
  auto patch = json::read_document<Patch>(text);
  // Malformed text is reported as a JSON error, whereas a readable patch that fails a gate comes
  // back from the next call as an invalid patch.
  if (!patch) return tl::unexpected(PatchDocumentError::json_error(std::move(patch.error())));
  // The gates take the patch by value and hand back a normalised one: a document with schema
  // version 3 is returned as 27, and encoding it again writes 27.
  return validate_patch_numeric_precision(*std::move(patch));
}

// Writes the record alone. The non-finite scan belongs to the patch codec and does not run here,
// so the caller must pass finite numbers.
json::Status write_tuning_controls_json(const TuningControls& controls, json::Writer& writer) {
  return json::write(writer, controls);
}

json::Status write_parameter_modulation_json(const ParameterModulation& route,
                                             json::Writer& writer) {
  return json::write(writer, route);
}

tl::expected<std::string, PatchDocumentError> encode_patch_json(const Patch& patch) {
  std::string text;
  text.reserve(kInitialEncodeCapacity);
  // The writer fills `text`, which must therefore outlive it. On failure the partial text is
  // dropped with this function's locals.
  json::Writer writer(text);
  if (auto status = json::write(writer, patch); !status) {
    return tl::unexpected(PatchDocumentError::json_error(std::move(status.error())));
  }
  // The length is known only once everything is written. Refusing here keeps the encoder from
  // returning a text that `decode_patch_json` would reject for its size.
  if (text.size() > kMaxPatchDocumentBytes) {
    return tl::unexpected(PatchDocumentError::invalid_patch(std::string(kDocumentTooLarge)));
  }
  return text;
}

// Gives other documents this one choice without a surrounding node record; the gates that relate
// it to the rest of a patch do not run.
tl::expected<NodeNumerics, json::Error> read_fm_numerics(json::Reader& reader) {
  return json::read<NodeNumerics>(reader);
}

tl::expected<NumericPrecision, json::Error> read_target_precision(json::Reader& reader) {
  return json::read<NumericPrecision>(reader);
}

}  // namespace veltrane::synth

namespace veltrane::json {

// Forwards to `RecordCodec` by name, because `json::read` for a patch resolves to this very
// specialisation and would call itself.
Result<synth::Patch> Codec<synth::Patch>::read(Reader& reader) {
  return RecordCodec<synth::Patch>::read(reader);
}

Status Codec<synth::Patch>::write(Writer& writer, const synth::Patch& patch) {
  // The scan runs before the first write, so a refusal adds nothing of the patch to the enclosing
  // document.
  synth::NonFiniteScan scan;
  scan.patch(patch);
  if (scan.found()) return tl::unexpected(write_error(std::string(synth::kNonFiniteNumberRefused)));
  return RecordCodec<synth::Patch>::write(writer, patch);
}

}  // namespace veltrane::json
