// The patch codec's sound assets and voicing records.
#include <string_view>

#include "core/synth/patch/patch_json_records.hpp"

namespace veltrane::json {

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
             field("edge", &SampleSpec::edge, Presence::Optional),
             field("reduction", &SampleSpec::reduction, Presence::OptionalOmitDefault));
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
Result<WavetableSpec> Codec<WavetableSpec>::read(Reader& reader) {
  return RecordCodec<WavetableSpec>::read(reader);
}
Status Codec<WavetableSpec>::write(Writer& writer, const WavetableSpec& value) {
  return RecordCodec<WavetableSpec>::write(writer, value);
}
Result<SpectrumSpec> Codec<SpectrumSpec>::read(Reader& reader) {
  return RecordCodec<SpectrumSpec>::read(reader);
}
Status Codec<SpectrumSpec>::write(Writer& writer, const SpectrumSpec& value) {
  return RecordCodec<SpectrumSpec>::write(writer, value);
}
Result<SampleSpec> Codec<SampleSpec>::read(Reader& reader) {
  return RecordCodec<SampleSpec>::read(reader);
}
Status Codec<SampleSpec>::write(Writer& writer, const SampleSpec& value) {
  return RecordCodec<SampleSpec>::write(writer, value);
}
Result<VoiceConfig> Codec<VoiceConfig>::read(Reader& reader) {
  return RecordCodec<VoiceConfig>::read(reader);
}
Status Codec<VoiceConfig>::write(Writer& writer, const VoiceConfig& value) {
  return RecordCodec<VoiceConfig>::write(writer, value);
}
Result<MonoConfig> Codec<MonoConfig>::read(Reader& reader) {
  return RecordCodec<MonoConfig>::read(reader);
}
Result<MonoConfig> Codec<MonoConfig>::read_value(const Value& value) {
  return RecordCodec<MonoConfig>::read_value(value);
}
Status Codec<MonoConfig>::write(Writer& writer, const MonoConfig& value) {
  return RecordCodec<MonoConfig>::write(writer, value);
}

}  // namespace veltrane::json
