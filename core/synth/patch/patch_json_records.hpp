// Shared by the patch codec's source files only: the names of the patch's
// enumerations, and the codecs of its large records, each compiled once in
// its own source file (nodes in patch_json_nodes.cpp, sound assets and
// voicing in patch_json_sounds.cpp) so that no one file instantiates the
// whole document.
#pragma once

#include "core/json/binding.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::json {

using namespace veltrane::synth;  // NOLINT: the declarations below name many records

// ---- choices ----

template <>
struct Choice<ControlPrecision> {
  static constexpr base::EnumNames<ControlPrecision> kNames =
      base::enum_names<ControlPrecision>("legacy_f32", "precise");
};
template <>
struct Choice<NumericPrecision> {
  static constexpr base::EnumNames<NumericPrecision> kNames =
      base::enum_names<NumericPrecision>("legacy_f32", "binary64");
};
template <>
struct Choice<RecurrenceLaw> {
  static constexpr base::EnumNames<RecurrenceLaw> kNames =
      base::enum_names<RecurrenceLaw>("legacy_f32", "accurate");
};
template <>
struct Choice<RenderQuality> {
  static constexpr base::EnumNames<RenderQuality> kNames =
      base::enum_names<RenderQuality>("x1", "x2", "x4");
};
template <>
struct Choice<PhaseSourceLaw> {
  static constexpr base::EnumNames<PhaseSourceLaw> kNames =
      base::enum_names<PhaseSourceLaw>("legacy_point", "reconstructed20", "moment20");
};
template <>
struct Choice<SyncFilter> {
  static constexpr base::EnumNames<SyncFilter> kNames =
      base::enum_names<SyncFilter>("triangle", "cubic");
};
template <>
struct Choice<NodeNumerics> {
  static constexpr base::EnumNames<NodeNumerics> kNames =
      base::enum_names<NodeNumerics>("original", "binary64");
};
template <>
struct Choice<NotePriority> {
  static constexpr const auto& kNames = kNotePriorityNames;
};
template <>
struct Choice<LegatoVelocity> {
  static constexpr const auto& kNames = kLegatoVelocityNames;
};
template <>
struct Choice<GlideApplication> {
  static constexpr const auto& kNames = kGlideApplicationNames;
};
template <>
struct Choice<SampleEdge> {
  static constexpr base::EnumNames<SampleEdge> kNames =
      base::enum_names<SampleEdge>("clamp", "periodic");
};
template <>
struct Choice<SampleReduction> {
  static constexpr base::EnumNames<SampleReduction> kNames =
      base::enum_names<SampleReduction>("ordered_f64", "balanced_f64");
};

// ---- records compiled in their own source files ----
// Read from text; only the mono configuration, the payload of a tagged play
// mode, is also read from a gathered value.

template <>
struct Codec<NodeSpec> {
  static Result<NodeSpec> read(Reader& reader);
  static Status write(Writer& writer, const NodeSpec& value);
};
template <>
struct Codec<WavetableSpec> {
  static Result<WavetableSpec> read(Reader& reader);
  static Status write(Writer& writer, const WavetableSpec& value);
};
template <>
struct Codec<SpectrumSpec> {
  static Result<SpectrumSpec> read(Reader& reader);
  static Status write(Writer& writer, const SpectrumSpec& value);
};
template <>
struct Codec<SampleSpec> {
  static Result<SampleSpec> read(Reader& reader);
  static Status write(Writer& writer, const SampleSpec& value);
};
template <>
struct Codec<VoiceConfig> {
  static Result<VoiceConfig> read(Reader& reader);
  static Status write(Writer& writer, const VoiceConfig& value);
};
template <>
struct Codec<MonoConfig> {
  static Result<MonoConfig> read(Reader& reader);
  static Result<MonoConfig> read_value(const Value& value);
  static Status write(Writer& writer, const MonoConfig& value);
};

}  // namespace veltrane::json
