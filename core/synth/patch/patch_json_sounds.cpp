// The patch codec's sound assets and voicing records.
#include <string_view>

#include "core/synth/patch/patch_json_records.hpp"

namespace veltrane::json {

// ---- sound assets ----

template <>
struct Record<WavetableSpec> {
  // The header declares the codec alone; this record's name and field table live here, where the
  // codec's definitions below use them.
  static constexpr std::string_view kName = "WavetableSpec";
  // Each key is spelled out beside its member pointer, so renaming a member leaves the stored key
  // alone, while editing the string changes the patch text.
  static constexpr auto kFields =
      fields(field("id", &WavetableSpec::id), field("frames", &WavetableSpec::frames));
};
// Partials have no codec declared in the shared header; they are reached through the frames of
// SpectrumSpec. C++ requires this specialisation to be declared before anything instantiates it,
// so it stays above the codec definitions.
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
  // Of these keys only edge and reduction carry a presence mark, and the two marks differ. Their
  // members start as Clamp and OrderedF64 in SampleSpec.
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
  // Name and fields come from base::RecordFields in voicing.hpp, so a key is added or reordered
  // there and not here.
  static constexpr std::string_view kName = base::RecordFields<AdsrConfig>::kName;
  static constexpr auto kFields = fields_of<AdsrConfig>();
};
template <>
struct Record<VoiceConfig> {
  static constexpr std::string_view kName = base::RecordFields<VoiceConfig>::kName;
  static constexpr auto kFields = fields_of<VoiceConfig>();
};
// Glide is a choice of laws rather than a flat record, and MonoConfig holds one, so this must be
// declared before the MonoConfig codec is instantiated.
template <>
struct Tagged<Glide> {
  static constexpr std::string_view kName = "Glide";
  static constexpr auto kPayload = &Glide::law;
  // The variants follow the order of the alternatives in Glide::law. Off has no fields and is a
  // bare unit, while the other two take their rates or times from their RecordFields.
  static constexpr auto kVariants =
      variants(unit_variant<Glide::Off>("off", "Off"), struct_variant_of<Glide::Linear>("linear"),
               struct_variant_of<Glide::Exponential>("exponential"));
};
template <>
struct Record<MonoConfig> {
  static constexpr std::string_view kName = base::RecordFields<MonoConfig>::kName;
  static constexpr auto kFields = fields_of<MonoConfig>();
};
// These definitions are members of explicit specialisations, hence no template<> in front. Each
// one instantiates RecordCodec here, so that users of the header need just the declaration.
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
// Goes through the same RecordCodec as read, so a mono configuration has one field table whether
// it comes from text or from a gathered value.
Result<MonoConfig> Codec<MonoConfig>::read_value(const Value& value) {
  return RecordCodec<MonoConfig>::read_value(value);
}
Status Codec<MonoConfig>::write(Writer& writer, const MonoConfig& value) {
  return RecordCodec<MonoConfig>::write(writer, value);
}

}  // namespace veltrane::json
