#include "core/fx/graph/effect_document_json.hpp"

#include <utility>

#include "core/base/enum_names.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/json/binding.hpp"

namespace veltrane::json {

template <>
struct Choice<fx::EqualizerMode> {
  static constexpr base::EnumNames<fx::EqualizerMode> kNames =
      base::enum_names<fx::EqualizerMode>("peak", "low_shelf", "high_shelf", "lowpass", "highpass");
};
template <>
struct Choice<fx::SoftClipperMode> {
  static constexpr base::EnumNames<fx::SoftClipperMode> kNames =
      base::enum_names<fx::SoftClipperMode>("cubic", "tanh", "hard", "asymmetric");
};
template <>
struct Choice<fx::ExpanderLookahead> {
  static constexpr base::EnumNames<fx::ExpanderLookahead> kNames =
      base::enum_names<fx::ExpanderLookahead>("off", "short", "medium", "long");
};

template <>
struct Tagged<fx::EffectKind> {
  static constexpr std::string_view kName = "EffectKind";
  static constexpr TagForm kForm = TagForm::External;
  static constexpr auto kPayload = &fx::EffectKind::payload;
  static constexpr auto kVariants = variants(
      unit_variant<fx::PlainKind<fx::EffectKindId::Input>>("input", "Input"),
      unit_variant<fx::PlainKind<fx::EffectKindId::Gain>>("gain", "Gain"),
      unit_variant<fx::PlainKind<fx::EffectKindId::Mixer>>("mixer", "Mixer"),
      struct_variant<fx::EqualizerKind>("equalizer", "Equalizer",
                                        field("mode", &fx::EqualizerKind::mode)),
      struct_variant<fx::EchoKind>("echo", "Echo",
                                   field("maximum_delay_ms", &fx::EchoKind::maximum_delay_ms)),
      unit_variant<fx::PlainKind<fx::EffectKindId::Reverb>>("reverb", "Reverb"),
      unit_variant<fx::PlainKind<fx::EffectKindId::StereoWidth>>("stereo_width", "StereoWidth"),
      unit_variant<fx::PlainKind<fx::EffectKindId::LinkedBusDynamics>>("linked_bus_dynamics",
                                                                       "LinkedBusDynamics"),
      unit_variant<fx::PlainKind<fx::EffectKindId::Compressor>>("compressor", "Compressor"),
      struct_variant<fx::SoftClipperKind>("soft_clipper", "SoftClipper",
                                          field("mode", &fx::SoftClipperKind::mode)),
      unit_variant<fx::PlainKind<fx::EffectKindId::Chorus>>("chorus", "Chorus"),
      struct_variant<fx::PhaserKind>("phaser", "Phaser", field("stages", &fx::PhaserKind::stages)),
      unit_variant<fx::PlainKind<fx::EffectKindId::StereoDelay>>("stereo_delay", "StereoDelay"),
      unit_variant<fx::PlainKind<fx::EffectKindId::RoomReverb>>("room_reverb", "RoomReverb"),
      unit_variant<fx::PlainKind<fx::EffectKindId::DeEsser>>("de_esser", "DeEsser"),
      unit_variant<fx::PlainKind<fx::EffectKindId::TransientShaper>>("transient_shaper",
                                                                     "TransientShaper"),
      unit_variant<fx::PlainKind<fx::EffectKindId::StereoTremolo>>("stereo_tremolo",
                                                                   "StereoTremolo"),
      unit_variant<fx::PlainKind<fx::EffectKindId::AutoPan>>("auto_pan", "AutoPan"),
      unit_variant<fx::PlainKind<fx::EffectKindId::Flanger>>("flanger", "Flanger"),
      unit_variant<fx::PlainKind<fx::EffectKindId::Saturation>>("saturation", "Saturation"),
      unit_variant<fx::PlainKind<fx::EffectKindId::StereoChorus>>("stereo_chorus", "StereoChorus"),
      unit_variant<fx::PlainKind<fx::EffectKindId::TruePeakLimiter>>("true_peak_limiter",
                                                                     "TruePeakLimiter"),
      unit_variant<fx::PlainKind<fx::EffectKindId::DynamicEqualizer>>("dynamic_equalizer",
                                                                      "DynamicEqualizer"),
      unit_variant<fx::PlainKind<fx::EffectKindId::MultibandCompressor>>("multiband_compressor",
                                                                         "MultibandCompressor"),
      struct_variant<fx::ExpanderKind>("expander", "Expander",
                                       field("lookahead", &fx::ExpanderKind::lookahead)),
      unit_variant<fx::PlainKind<fx::EffectKindId::RotarySpeaker>>("rotary_speaker",
                                                                   "RotarySpeaker"),
      unit_variant<fx::PlainKind<fx::EffectKindId::StereoPhaser>>("stereo_phaser", "StereoPhaser"),
      unit_variant<fx::PlainKind<fx::EffectKindId::AcousticRoom>>("acoustic_room", "AcousticRoom"),
      unit_variant<fx::PlainKind<fx::EffectKindId::PatternDelay>>("pattern_delay", "PatternDelay"),
      unit_variant<fx::PlainKind<fx::EffectKindId::HarmonicDrive>>("harmonic_drive",
                                                                   "HarmonicDrive"),
      unit_variant<fx::PlainKind<fx::EffectKindId::ResonanceSuppressor>>("resonance_suppressor",
                                                                         "ResonanceSuppressor"),
      unit_variant<fx::PlainKind<fx::EffectKindId::OctaveSynth>>("octave_synth", "OctaveSynth"),
      unit_variant<fx::PlainKind<fx::EffectKindId::StereoDetune>>("stereo_detune", "StereoDetune"),
      unit_variant<fx::PlainKind<fx::EffectKindId::HarmonicTremolo>>("harmonic_tremolo",
                                                                     "HarmonicTremolo"),
      unit_variant<fx::PlainKind<fx::EffectKindId::EnvelopeFilter>>("envelope_filter",
                                                                    "EnvelopeFilter"));
};

// Names are keys; a key given twice keeps its later value.
template <>
struct Codec<fx::EffectParameters> {
  static Result<fx::EffectParameters> read(Reader& reader) {
    if (auto begun = reader.begin_object("a map"); !begun) return tl::unexpected(begun.error());
    fx::EffectParameters out;
    auto status = [&]() -> Status {
      for (;;) {
        auto name = reader.next_key();
        if (!name) return tl::unexpected(std::move(name.error()));
        if (!*name) return {};
        const auto key = fx::effect_parameter_from_name(**name);
        if (!key) {
          const auto names = fx::effect_parameter_names();
          return tl::unexpected(reader.place(unknown_variant(**name, names.data(), names.size())));
        }
        auto value = reader.read_binary64("f64");
        if (!value) return tl::unexpected(std::move(value.error()));
        out.insert_or_assign(*key, *value);
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    return out;
  }
  static Result<fx::EffectParameters> read_value(const Value& value) {
    if (value.type() != Value::Type::Object) {
      return tl::unexpected(invalid_type(found_text(value), "a map"));
    }
    fx::EffectParameters out;
    for (const Member& member : value.members()) {
      const auto key = fx::effect_parameter_from_name(member.key.as_string());
      if (!key) {
        const auto names = fx::effect_parameter_names();
        return tl::unexpected(unknown_variant(member.key.as_string(), names.data(), names.size()));
      }
      auto number = Codec<double>::read_value(member.value);
      if (!number) return tl::unexpected(std::move(number.error()));
      out.insert_or_assign(*key, *number);
    }
    return out;
  }
  static void write(Writer& writer, const fx::EffectParameters& parameters) {
    writer.begin_object();
    for (const auto& [key, value] : parameters) {
      writer.key(fx::effect_parameter_name(key));
      writer.binary64(value);
    }
    writer.end_object();
  }
};

template <>
struct Record<fx::EffectConnection> {
  static constexpr std::string_view kName = "EffectConnection";
  static constexpr auto kFields = fields(field("source", &fx::EffectConnection::source),
                                         field("gain", &fx::EffectConnection::gain));
};

template <>
struct Record<fx::EffectNodeSpec> {
  static constexpr std::string_view kName = "EffectNodeSpec";
  static constexpr auto kFields =
      fields(field("id", &fx::EffectNodeSpec::id), field("kind", &fx::EffectNodeSpec::kind),
             field("parameters", &fx::EffectNodeSpec::parameters, Presence::Optional),
             field("inputs", &fx::EffectNodeSpec::inputs, Presence::Optional));
};

template <>
struct Record<fx::EffectDocument> {
  static constexpr std::string_view kName = "EffectDocument";
  static constexpr auto kFields = fields(
      field("schema_version", &fx::EffectDocument::schema_version),
      field("nodes", &fx::EffectDocument::nodes), field("output", &fx::EffectDocument::output));
};

}  // namespace veltrane::json

namespace veltrane::fx {
namespace {

// The document text's numbers: "1e+16", and binary32 values plain from
// 1e-6 on.
constexpr json::WriterOptions kDocumentText{true, json::NumberLayout{-5, 15, -6, 12, true}};

}  // namespace
}  // namespace veltrane::fx

namespace veltrane::json {

Result<fx::EffectDocument> Codec<fx::EffectDocument>::read(Reader& reader) {
  return RecordCodec<fx::EffectDocument>::read(reader);
}

Status Codec<fx::EffectDocument>::write(Writer& writer, const fx::EffectDocument& document) {
  const NumberLayout enclosing = writer.number_layout();
  writer.set_number_layout(fx::kDocumentText.numbers);
  auto written = RecordCodec<fx::EffectDocument>::write(writer, document);
  writer.set_number_layout(enclosing);
  return written;
}

}  // namespace veltrane::json

namespace veltrane::fx {

EffectResult<EffectDocument> read_effect_document_json(std::string_view bytes) {
  if (bytes.size() > kMaxEffectDocumentBytes) {
    return tl::unexpected(EffectGraphError::too_large());
  }
  auto document = json::read_document<EffectDocument>(bytes);
  if (!document) return tl::unexpected(EffectGraphError::invalid(document.error().text()));
  if (auto checked = check_effect_document(*document); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  return std::move(*document);
}

EffectResult<std::string> write_effect_document_json(const EffectDocument& document) {
  if (auto checked = check_effect_document(document); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  std::string out;
  out.reserve(128);
  json::Writer writer(out, kDocumentText);
  if (auto written = json::write(writer, document); !written) {
    return tl::unexpected(EffectGraphError::invalid(written.error().text()));
  }
  if (out.size() > kMaxEffectDocumentBytes) return tl::unexpected(EffectGraphError::too_large());
  return out;
}

}  // namespace veltrane::fx
