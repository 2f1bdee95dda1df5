// Importing source material into a sound: samples and wavetables cut from
// audio files, spectra from spectral import JSON, tunings from Scala scale
// and keyboard-map files or tuning JSON. One job reads, decodes and checks
// the file and applies the material to the sound's open edit transaction as
// one edit. Blocking and stateless: it runs on a background lane with its
// own copy of the request and the transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/codec/decode.hpp"
#include "core/sound/edit/asset_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::engine {

// Text sources (spectral JSON, scales, keyboard maps, tuning JSON).
inline constexpr std::uint64_t kSourceFileLimitBytes = 1048576;
inline constexpr std::string_view kSourceNotRegularText = "Source must be a regular file";
inline constexpr std::string_view kScaleBeforeMappingText =
    "Import a scale before its keyboard mapping";

// What the decoder accepts of an audio file for each import.
inline constexpr codec::DecodeLimits kSampleImportLimits = codec::kSampleDecodeLimits;
inline constexpr codec::DecodeLimits kWavetableImportLimits = codec::kWavetableDecodeLimits;

// The chosen file's path travels beside the request. A request with
// `replace` clear adds a bank under the given (fresh) identity; with it set
// it replaces the data of that bank.
struct SourceImportRequest {
  struct Sample {
    bool replace = false;
    synth::SampleId bank = 0;
    float root_frequency = 0.0f;
    synth::SampleEdge edge = synth::SampleEdge::Clamp;
    synth::SampleReduction reduction = synth::SampleReduction::OrderedF64;
  };
  struct Wavetable {
    bool replace = false;
    synth::WavetableId bank = 0;
    std::uint64_t frame_size = 0;
    sound::WavetableChannel channel = sound::WavetableChannel::Left;
  };
  struct Spectrum {
    bool replace = false;
    synth::SpectrumId bank = 0;
  };
  // A Scala scale; the sound's keyboard mapping stays, or the default one
  // comes with it.
  struct ScalaScale {};
  // A Scala scale (the chosen path) and the keyboard map at `mapping`.
  struct ScalaScaleWithMapping {
    std::filesystem::path mapping;
  };
  // A Scala keyboard map for the sound's current scale.
  struct KeyboardMapping {};
  struct TuningJson {};

  // The alternative's index is the request's stored tag.
  std::variant<Sample, Wavetable, Spectrum, ScalaScale, ScalaScaleWithMapping, KeyboardMapping,
               TuningJson>
      kind;
};

// The bytes of a text source: a regular file (links followed) of at most
// 1048576 bytes; otherwise "Source must be a regular file", "Source exceeds
// 1048576 encoded bytes" or the system's text.
tl::expected<std::string, std::string> read_source_file(const std::filesystem::path& path);

// The transaction carrying the applied edit, or the first failure's text
// (the decoders', readers' and editing rules' own texts, unchanged).
tl::expected<sound::AuthoringResult, std::string> run_source_import_job(
    sound::SoundEditTransaction transaction, const std::filesystem::path& path,
    const SourceImportRequest& request);

}  // namespace veltrane::engine
