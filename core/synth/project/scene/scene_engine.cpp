// Engines built from a cold scene, the pool checks before building inside a
// resource pool, external asset checks and the scene error's texts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/scene/scene_external_assets.hpp"

namespace veltrane::synth {

// Most kinds map to a fixed sentence. InvalidDescription appends the error's detail, Io returns
// the detail alone, and Policy takes its text from the nested policy error.
std::string scene_error_message(const SceneError& error) {
  switch (error.kind) {
    case SceneError::Kind::InvalidSampleRate:
      return "scene sample rate must be 8..=384kHz";
    case SceneError::Kind::TooLarge:
      return "scene exceeds its bounded document/assets/notes limit";
    case SceneError::Kind::InvalidFile:
      return "invalid or noncanonical scene file";
    case SceneError::Kind::UnsupportedVersion:
      return "unsupported scene schema or engine/work-model contract";
    case SceneError::Kind::MissingExternalAsset:
      return "streamed scene asset requires an explicit resolver";
    case SceneError::Kind::AssetMismatch:
      return "external scene asset content differs from its saved reference";
    case SceneError::Kind::UnsupportedSource:
      return "scene source requires piano-streaming support";
    case SceneError::Kind::InvalidDescription:
      return "invalid scene description: " + error.detail;
    case SceneError::Kind::Policy:
      // A Policy error that carries no policy value yields an empty string instead of
      // dereferencing it.
      return error.policy ? error.policy->message : std::string();
    case SceneError::Kind::Io:
      return error.detail;
  }
  // Reached only when kind holds a value that matches no case above.
  return {};
}

// Written by hand because the program is duplicated through an explicit clone() call, while the
// patch and mapping identity are copied as they are.
ModularSceneSource::ModularSceneSource(const ModularSceneSource& other)
    : patch(other.patch),
      program(other.program.clone()),
      mapping_identity(other.mapping_identity) {}

ModularSceneSource& ModularSceneSource::operator=(const ModularSceneSource& other) {
  // Self-assignment returns early, which spares a clone of the program that would only replace
  // itself.
  if (this != &other) {
    patch = other.patch;
    program = other.program.clone();
    mapping_identity = other.mapping_identity;
  }
  return *this;
}

// Absent notes leave the source's notes and end frame at their defaults. A supplied list, even an
// empty one, goes through sanitizing and ordering first.
SceneSource make_scene_source(SceneSourceSettings settings, std::uint64_t voice_count, float gain,
                              std::optional<std::vector<SceneNote>> notes) {
  SceneSource source;
  source.settings = std::move(settings);
  source.voice_count = voice_count;
  source.gain = gain;
  if (notes) {
    OrderedSceneNotes ordered = sanitize_and_order_scene_notes(std::move(*notes));
    source.notes = std::move(ordered.notes);
    // The end frame comes from the ordering step along with the notes and later becomes the length
    // of the track's sequence, so the two must be set together.
    source.notes_end = ordered.end_frame;
  }
  return source;
}

// Returns an independent model, so building an engine leaves the scene's settings untouched and
// the same scene can be instantiated again.
InstrumentSpec::Model instrument_model_of(const SceneSourceSettings& settings) {
  return std::visit(
      [](const auto& model) -> InstrumentSpec::Model {
        using T = std::decay_t<decltype(model)>;
        // The branch is chosen at compile time for each alternative: modular sources are wrapped
        // around a cloned program, and other settings are returned as a copy of themselves.
        if constexpr (std::is_same_v<T, ModularSceneSource>) {
          return ModularInstrumentSpec(model.program.clone());
        } else {
          return model;
        }
      },
      settings);
}

// Translates the timeline into a build description without building anything. Tracks are appended
// in source order, so track i corresponds to source i.
EngineSpec scene_engine_spec(const SceneTimeline& timeline) {
  EngineSpec spec;
  // A scene starts stopped at frame 0; its loop is armed from the start.
  if (timeline.loop) {
    spec.transport.start = TransportStart::Loop{true, timeline.loop->first, timeline.loop->second};
  } else {
    spec.transport.start = TransportStart::Stop{};
  }
  // Without a musical start, the spec keeps its default musical time.
  if (timeline.musical_start) {
    spec.musical_time =
        MusicalTimeSpec{timeline.musical_start->quarter_notes, timeline.musical_start->tempo_bpm,
                        timeline.musical_start->running};
  }
  spec.voice_cap = timeline.engine_capacity;
  spec.master_gain = timeline.master_gain;
  spec.tracks.reserve(timeline.sources.size());
  for (const SceneSource& source : timeline.sources) {
    TrackSpec track;
    track.instrument.instrument =
        InstrumentSpec{instrument_model_of(source.settings), source.voice_count};
    track.gain = source.gain;
    // Whether notes are present decides if the track gets a sequence at all. A present but empty
    // list still produces one, with no events and the stored end frame as its length.
    if (source.notes) {
      PlaybackSequence sequence;
      sequence.events.reserve(source.notes->size());
      for (const SceneNote& note : *source.notes) {
        sequence.events.push_back(
            SequenceNote{note.start_frame, note.length, note.pitch_cents, note.velocity, note.key});
      }
      sequence.length = source.notes_end;
      track.sequence = std::move(sequence);
    }
    spec.tracks.push_back(std::move(track));
  }
  return spec;
}

EngineBuildConfig scene_engine_build_config(const SceneEngineSettings& settings) {
  EngineBuildConfig config;
  config.replacement = settings.replacement;
  config.work_limits = settings.work_budget;
  config.effects = settings.effects;
  config.mpe_inputs = settings.mpe_routes;
  return config;
}

// Membership means the very same budget object: the shared pointers are compared by address, so an
// equal but separate budget is refused. The first source that fails ends the check.
tl::expected<void, storage::SynthesisStorageError> check_scene_sources_in_pool(
    const SceneTimeline& timeline, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  // A missing sample or one without a reservation counts as outside the pool, and the order of the
  // tests keeps each dereference valid.
  const auto in_pool = [&pool](const SceneSample& sample) {
    return sample && sample->reservation && sample->reservation->budget() == pool;
  };
  for (const SceneSource& source : timeline.sources) {
    if (const auto* modular = std::get_if<ModularSceneSource>(&source.settings)) {
      const SharedProgram& program = modular->program;
      // Both the program's own reservation and the one for its arrays must belong to the pool. The
      // null tests come first because the later terms dereference what they check.
      if (!program || program.reservation() == nullptr || program.reservation()->budget() != pool ||
          program->arrays_reservation.budget() != pool) {
        return tl::unexpected(storage::SynthesisStorageError(storage::UnadmittedPreparation{}));
      }
    } else if (const auto* sampler = std::get_if<SamplerInstrumentSpec>(&source.settings)) {
      if (!in_pool(sampler->sample)) {
        return tl::unexpected(storage::SynthesisStorageError(storage::UnadmittedAssets{}));
      }
    } else if (const auto* piano = std::get_if<PianoInstrumentSpec>(&source.settings)) {
      // A piano with no bank or no layers has no samples to check, so it passes. With three layers
      // where the second is foreign, the loop below returns at the second and never looks at the
      // third.
      if (!piano->bank || !piano->bank->layers) continue;
      for (const PianoLayer& layer : *piano->bank->layers) {
        if (!in_pool(layer.sample)) {
          return tl::unexpected(storage::SynthesisStorageError(storage::UnadmittedAssets{}));
        }
      }
    }
  }
  return {};
}

// With no pool this is a plain copy. Otherwise the scene's document is decoded again with the pool
// as the decoding budget, and the values to be kept from the original are then carried over.
SceneResult<ColdScene> copy_cold_scene(const ColdScene& scene,
                                       const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (!pool) return scene;
  if (!scene.document) return tl::unexpected(SceneError::of(SceneError::Kind::InvalidFile));
  SceneDecodeContext context;
  context.budget = pool;
  auto copy = decode_scene_document(*scene.document, context);
  if (!copy) return copy;
  // The loop below indexes both source lists with the same i, so their sizes must agree before it
  // runs.
  if (copy->timeline.sources.size() != scene.timeline.sources.size()) {
    return tl::unexpected(SceneError::of(SceneError::Kind::InvalidFile));
  }
  for (std::size_t i = 0; i < scene.timeline.sources.size(); ++i) {
    const auto* from = std::get_if<ModularSceneSource>(&scene.timeline.sources[i].settings);
    auto* into = std::get_if<ModularSceneSource>(&copy->timeline.sources[i].settings);
    // The identity is taken from the original, and only where both scenes hold a modular source at
    // the same position.
    if (from != nullptr && into != nullptr) into->mapping_identity = from->mapping_identity;
  }
  copy->external_assets = scene.external_assets;
  // The copy was read from the scene's own bytes and re-encoded to them, so
  // it is the same document: it shares those bytes rather than its own equal
  // buffer, and whatever holds the scene by its bytes still recognises it.
  copy->document = scene.document;
  // The digest travels with the document bytes it is stored beside.
  copy->digest = scene.digest;
  return copy;
}

namespace {

// Last step shared by both public entry points, which run their checks first. A builder failure is
// wrapped as a Policy error. Whole-number sample rates such as 384000 survive the cast exactly,
// since float holds every integer up to 16777216.
SceneResult<SynthEngine> build_scene_engine(const ColdScene& scene,
                                            const std::shared_ptr<storage::SynthesisBudget>& pool) {
  auto engine = build_engine(scene_engine_spec(scene.timeline),
                             scene_engine_build_config(scene.engine_settings),
                             static_cast<float>(scene.sample_rate), pool);
  if (!engine) return tl::unexpected(SceneError::policy_error(std::move(engine.error())));
  return std::move(*engine);
}

}  // namespace

// External files are read and compared before any building starts, and the engine is then built
// with a null pool.
SceneResult<SynthEngine> instantiate_scene_engine(const ColdScene& scene) {
  if (auto checked = check_scene_external_assets(scene); !checked) {
    return tl::unexpected(checked.error());
  }
  return build_scene_engine(scene, nullptr);
}

SceneResult<SynthEngine> instantiate_scene_engine_in_pool(
    const ColdScene& scene, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (auto checked = check_scene_external_assets(scene); !checked) {
    return tl::unexpected(checked.error());
  }
  // This runs after the external asset check, so a scene failing both reports the asset error.
  if (auto admitted = check_scene_sources_in_pool(scene.timeline, pool); !admitted) {
    // The storage error is converted into a build error so that callers receive it as the Policy
    // kind, just like a failure from the builder itself.
    return tl::unexpected(SceneError::policy_error(
        EngineBuildError{EngineBuildError::Kind::SynthesisStorage,
                         std::string(storage::error_text(admitted.error())),
                         {}}));
  }
  return build_scene_engine(scene, pool);
}

// Hashes and measures the file in a single pass through a 64 KiB buffer, so memory use does not
// grow with file size.
SceneResult<SceneAssetFileDigest> scene_read_asset_file(const std::filesystem::path& path) {
  // A stream over the path itself: the system's own name on every system.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  // A failed open need not set errno. Since it was cleared beforehand, zero here means no cause is
  // known and EIO stands in.
  if (!file) return tl::unexpected(SceneError::io(std::strerror(errno != 0 ? errno : EIO)));
  digest::Sha256 hash;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> chunk(65536);
  for (;;) {
    file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got > 0) {
      // The limit is tested by subtraction because total + got could itself wrap around.
      if (total > std::numeric_limits<std::uint64_t>::max() - got) {
        return tl::unexpected(SceneError::of(SceneError::Kind::TooLarge));
      }
      total += got;
      hash.update(std::span<const std::uint8_t>(chunk.data(), got));
    }
    // A short read means the end or a failure, and bad() tells them apart. A 100000-byte file
    // gives 65536 then 34464 bytes and stops; a 131072-byte file needs a third read that returns
    // 0. An empty file yields length 0 and the digest of no bytes.
    if (got < chunk.size()) {
      if (file.bad())
        return tl::unexpected(SceneError::io(std::strerror(errno != 0 ? errno : EIO)));
      break;
    }
  }
  return SceneAssetFileDigest{hash.finish(), total};
}

// Reads each referenced file in full, in list order, and stops at the first failure. A file that
// cannot be read returns its own error, while a differing length or digest gives AssetMismatch.
// With no references it succeeds without touching the disk.
SceneResult<void> check_scene_external_assets(const ColdScene& scene) {
  for (const ExternalAssetReference& reference : scene.external_assets) {
    auto read = scene_read_asset_file(reference.path);
    if (!read) return tl::unexpected(read.error());
    if (read->length != reference.length || read->digest != reference.digest) {
      return tl::unexpected(SceneError::of(SceneError::Kind::AssetMismatch));
    }
  }
  return {};
}

}  // namespace veltrane::synth
