/*
 * Turns one chosen file into one edit of a sound and applies it. The request's kind selects a
 * reader: audio is decoded into a sample or wavetable bank, and text goes through the bounded
 * source reader into a spectrum or a tuning. Each path ends in a DesignEdit or in a text that says
 * why not, and the first failure stops the job. The transaction is only read while the edit is
 * built, then given up to the step that applies it.
 */
#include "engine/files/source_import.hpp"

#include <utility>

#include "core/base/overloaded.hpp"
#include "core/json/reader.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/sources/sample_asset.hpp"
#include "core/synth/tuning/scale_text.hpp"
#include "core/synth/tuning/tuning_json.hpp"
#include "engine/files/regular_file.hpp"
#include "engine/files/spectral_import_json.hpp"

namespace veltrane::engine {
namespace {

// Errors travel as finished text, so a step can pass on the error of another step whose value type
// differs.
template <class T>
using ImportResult = tl::expected<T, std::string>;
using ImportEdit = ImportResult<sound::DesignEdit>;

tl::unexpected<std::string> import_failure(std::string text) {
  return tl::unexpected(std::move(text));
}

sound::DesignEdit asset_edit_of(sound::SourceAssetEdit edit) {
  return sound::DesignEdit{sound::DesignEdit::SourceAsset{std::move(edit)}};
}

sound::DesignEdit tuning_edit_of(synth::TuningSpec tuning) {
  return sound::DesignEdit{sound::DesignEdit::Tuning{std::move(tuning)}};
}

// Takes the buffer by value so that the samples are moved, not copied. The channel layout is
// translated case by case, while the sample rate passes through unchanged.
synth::DecodedAudio decoded_audio_of(pcm::PcmBuffer buffer) {
  synth::DecodedAudio audio;
  audio.channels = std::visit(
      base::Overloaded{
          [](const pcm::Mono&) -> synth::DecodedChannelLayout { return synth::MonoChannels{}; },
          [](const pcm::Stereo&) -> synth::DecodedChannelLayout { return synth::StereoChannels{}; },
          [](const pcm::Multichannel& layout) -> synth::DecodedChannelLayout {
            // The decode limits allow two channels at most.
            return synth::ExplicitChannels{static_cast<std::uint32_t>(layout.channels)};
          },
      },
      buffer.layout);
  audio.pcm = std::move(buffer.samples);
  audio.sample_rate = buffer.sample_rate;
  // Any arrangement other than planar is reported as not planar, so a new arrangement in the codec
  // would need a decision here.
  audio.planar = buffer.arrangement == pcm::SampleArrangement::Planar;
  return audio;
}

// The limits come from the caller because samples and wavetables accept different audio. The
// codec's error is turned into text here, which lets both callers forward it as it is.
ImportResult<synth::DecodedAudio> decode_import_audio(const std::filesystem::path& path,
                                                      const codec::DecodeLimits& limits) {
  auto decoded = codec::decode_audio_file(path, limits);
  if (!decoded) return import_failure(pcm::fmt_audio_codec_error(decoded.error()));
  return decoded_audio_of(std::move(*decoded));
}

ImportEdit sample_edit(const std::filesystem::path& path,
                       const SourceImportRequest::Sample& request) {
  auto audio = decode_import_audio(path, kSampleImportLimits);
  if (!audio) return tl::unexpected(std::move(audio.error()));
  auto spec = synth::sample_spec_from_import(request.bank, request.root_frequency, *audio);
  if (!spec) return tl::unexpected(std::move(spec.error()));
  // The importer is not given these two settings, so they are filled in afterwards. Validation has
  // to follow them, or it would judge a spec without the request's own edge and reduction.
  spec->edge = request.edge;
  spec->reduction = request.reduction;
  if (auto valid = synth::validate_sample_spec(*spec); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  using Edit = sound::SourceAssetEdit;
  // Both edits carry the same spec, with the bank's identity already inside; the flag only decides
  // whether that bank is added or has its data replaced.
  if (request.replace) return asset_edit_of({Edit::ReplaceSampleBank{std::move(*spec)}});
  return asset_edit_of({Edit::AddSampleBank{std::move(*spec)}});
}

ImportEdit wavetable_edit(const std::filesystem::path& path,
                          const SourceImportRequest::Wavetable& request) {
  auto audio = decode_import_audio(path, kWavetableImportLimits);
  if (!audio) return tl::unexpected(std::move(audio.error()));
  // Frame size and channel are handed on just as requested, and a refusal comes back as an
  // authoring error that still has to be formatted.
  auto spec =
      sound::wavetable_from_audio(*audio, request.bank, request.frame_size, request.channel);
  if (!spec) return import_failure(sound::fmt_authoring_error(spec.error()));
  using Edit = sound::SourceAssetEdit;
  if (request.replace) return asset_edit_of({Edit::ReplaceWavetableBank{std::move(*spec)}});
  return asset_edit_of({Edit::AddWavetableBank{std::move(*spec)}});
}

ImportEdit spectrum_edit(const std::filesystem::path& path,
                         const SourceImportRequest::Spectrum& request) {
  auto text = read_source_file(path);
  if (!text) return tl::unexpected(std::move(text.error()));
  // This step checks the JSON form only. Frames that parse but break the bank rules are refused
  // later, when run_source_import_job applies the edit.
  auto frames = read_spectral_import_json(*text);
  if (!frames) return import_failure(frames.error().text());
  synth::SpectrumSpec spec{request.bank, std::move(*frames)};
  using Edit = sound::SourceAssetEdit;
  if (request.replace) return asset_edit_of({Edit::ReplaceSpectralBank{std::move(spec)}});
  return asset_edit_of({Edit::AddSpectralBank{std::move(spec)}});
}

// The scale reader's error is already text, so its result is returned directly, without the
// formatting that the JSON and audio paths need.
ImportResult<synth::Scale> read_scale_source(const std::filesystem::path& path) {
  auto bytes = read_source_file(path);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return synth::read_scala_scale(*bytes);
}

ImportResult<synth::KeyboardMapping> read_keyboard_map_source(const std::filesystem::path& path) {
  auto bytes = read_source_file(path);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return synth::read_scala_keyboard_map(*bytes);
}

// For a scale and a mapping that come from separate sources. The join may refuse the pair even
// though each part was read without error.
ImportEdit joined_tuning_edit(synth::Scale scale, synth::KeyboardMapping mapping) {
  auto joined = synth::join_scale_and_keyboard_map(std::move(scale), std::move(mapping));
  if (!joined) return tl::unexpected(std::move(joined.error()));
  return tuning_edit_of(std::move(*joined));
}

ImportEdit tuning_json_edit(const std::filesystem::path& path) {
  auto text = read_source_file(path);
  if (!text) return tl::unexpected(std::move(text.error()));
  json::Reader reader(*text);
  auto tuning = synth::deserialize_tuning_spec(reader);
  if (!tuning) return import_failure(tuning.error().text());
  // Deserializing stops at the end of the tuning value. Without this call, further content after a
  // valid value would go unnoticed.
  if (auto finished = reader.finish(); !finished) return import_failure(finished.error().text());
  return tuning_edit_of(std::move(*tuning));
}

ImportEdit import_edit(const sound::SoundEditTransaction& transaction,
                       const std::filesystem::path& path, const SourceImportRequest& request) {
  using Request = SourceImportRequest;
  // Gives the scale and mapping the sound has now, or nothing when its tuning is of another kind.
  // The spec is a local value, so moving out of it leaves the transaction's document untouched.
  const auto current_scale = [&]() -> std::optional<synth::TuningSpec::Scale> {
    synth::TuningSpec tuning = synth::program_tuning_spec(*transaction.document.patch());
    if (auto* scale = std::get_if<synth::TuningSpec::Scale>(&tuning.payload)) {
      return std::move(*scale);
    }
    return std::nullopt;
  };
  // Every alternative of the request needs a handler here; a new kind will not compile until it
  // gets one.
  return std::visit(
      base::Overloaded{
          [&](const Request::Sample& sample) { return sample_edit(path, sample); },
          [&](const Request::Wavetable& wavetable) { return wavetable_edit(path, wavetable); },
          [&](const Request::Spectrum& spectrum) { return spectrum_edit(path, spectrum); },
          [&](const Request::ScalaScale&) -> ImportEdit {
            auto scale = read_scale_source(path);
            if (!scale) return tl::unexpected(std::move(scale.error()));
            auto existing = current_scale();
            // Importing only a scale keeps the mapping the user already had. A sound whose tuning
            // is not a scale has none to keep and gets the default.
            synth::KeyboardMapping mapping =
                existing ? std::move(existing->mapping) : synth::default_keyboard_mapping();
            return tuning_edit_of(
                synth::TuningSpec{synth::TuningSpec::Scale{std::move(*scale), std::move(mapping)}});
          },
          [&](const Request::ScalaScaleWithMapping& pair) -> ImportEdit {
            // Here `path` is the scale and the request carries the second path. The scale is read
            // first, so if both files are bad the user sees the scale's error.
            auto scale = read_scale_source(path);
            if (!scale) return tl::unexpected(std::move(scale.error()));
            auto mapping = read_keyboard_map_source(pair.mapping);
            if (!mapping) return tl::unexpected(std::move(mapping.error()));
            return joined_tuning_edit(std::move(*scale), std::move(*mapping));
          },
          [&](const Request::KeyboardMapping&) -> ImportEdit {
            // Tested before the file is opened: a mapping has no meaning without a scale to map
            // onto, and that message then wins over any trouble with the file itself.
            auto existing = current_scale();
            if (!existing) return import_failure(std::string(kScaleBeforeMappingText));
            auto mapping = read_keyboard_map_source(path);
            if (!mapping) return tl::unexpected(std::move(mapping.error()));
            return joined_tuning_edit(std::move(existing->scale), std::move(*mapping));
          },
          [&](const Request::TuningJson&) { return tuning_json_edit(path); },
      },
      request.kind);
}

}  // namespace

tl::expected<std::string, std::string> read_source_file(const std::filesystem::path& path) {
  auto bytes = read_bounded_regular_file(path, kSourceFileLimitBytes);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().reason) {
    case BoundedReadRefusal::Reason::NotRegularFile:
      return import_failure(std::string(kSourceNotRegularText));
    case BoundedReadRefusal::Reason::TooLarge:
      // Built from the constant so that the message follows the limit if it changes.
      return import_failure("Source exceeds " + std::to_string(kSourceFileLimitBytes) +
                            " encoded bytes");
    // Leaves the switch for the return below, which passes on the text that came with the failed
    // read.
    case BoundedReadRefusal::Reason::System:
      break;
  }
  return import_failure(std::move(bytes.error().text));
}

tl::expected<sound::AuthoringResult, std::string> run_source_import_job(
    sound::SoundEditTransaction transaction, const std::filesystem::path& path,
    const SourceImportRequest& request) {
  // The edit must be complete before the transaction is moved away below, since building it may
  // look up the current scale in the transaction's document.
  auto edit = import_edit(transaction, path, request);
  if (!edit) return tl::unexpected(std::move(edit.error()));
  // Edits are applied as a list; a list of one makes the whole import a single edit.
  const sound::DesignEdit edits[] = {std::move(*edit)};
  auto applied = sound::apply_sound_edits(std::move(transaction), edits);
  if (!applied) return import_failure(sound::fmt_authoring_error(applied.error()));
  return std::move(*applied);
}

}  // namespace veltrane::engine
