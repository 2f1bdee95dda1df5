// The patch JSON codec: text to a checked `Patch` and back, by the document
// rules shared by every patch record. Control side only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/json/error.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::json {
class Reader;
class Writer;
template <class T>
struct Codec;

// The patch record nested in another document: read without the file's
// size limit, trailing-text rule or gates, written in the enclosing
// writer's layout (a non-finite number is refused as by the encoder).
template <>
struct Codec<synth::Patch> {
  static tl::expected<synth::Patch, Error> read(Reader& reader);
  static tl::expected<void, Error> write(Writer& writer, const synth::Patch& patch);
};
}  // namespace veltrane::json

namespace veltrane::synth {

// Longest text the codec reads or writes.
inline constexpr std::size_t kMaxPatchDocumentBytes = 67108864;

// Reads one patch (nothing but white space may follow), then applies the
// precision rules, feature gates and version normalisation.
tl::expected<Patch, PatchDocumentError> decode_patch_json(std::string_view text);

// Writes the patch in the two-space document layout, without a final line
// break. Refuses a non-finite number anywhere in the patch: it would be
// written as null, which no reader accepts back.
tl::expected<std::string, PatchDocumentError> encode_patch_json(const Patch& patch);

// Readers of single precision choices, for documents that read them on their
// own ("binary64" or {"binary64": null}).
tl::expected<NodeNumerics, json::Error> read_fm_numerics(json::Reader& reader);
tl::expected<NumericPrecision, json::Error> read_target_precision(json::Reader& reader);

// One record's JSON object, written into a document being written: the
// master tuning controls ({"transpose_semitones", "fine_cents",
// "reference_hz"}, an absent reference as null) and one parameter
// modulation route ({"from", "target", "scale", "offset"}). A failure of the
// writer is returned unchanged.
json::Status write_tuning_controls_json(const TuningControls& controls, json::Writer& writer);
json::Status write_parameter_modulation_json(const ParameterModulation& route,
                                             json::Writer& writer);

// Text of the encoder's refusal of a non-finite number.
inline constexpr std::string_view kNonFiniteNumberRefused =
    "non-finite number cannot be written: the document would not read back";

}  // namespace veltrane::synth
