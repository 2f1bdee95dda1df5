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
