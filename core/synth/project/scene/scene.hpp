// The cold scene: everything an engine needs to start playing at one fixed
// sample rate (track sources with their notes and sample assets, engine
// settings, master gain, loop, musical start), its one canonical binary
// document ("KZSCNE\r\n") with the SHA-256 that identifies it, and the
// engines built from it. Control side only: everything here allocates.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/binary/binary_document.hpp"
#include "core/digest/sha256.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/engine/engine/engine_settings.hpp"
#include "core/synth/instruments/factory/instrument_spec.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::synth {

// Built from a scene; complete in core/synth/engine/engine/engine.hpp.
struct EngineSpec;
struct EngineBuildConfig;
struct SynthEngine;

inline constexpr std::array<std::uint8_t, 8> kSceneMagic{'K', 'Z', 'S', 'C', 'N', 'E', '\r', '\n'};
inline constexpr std::uint32_t kSceneOldestSchema = 10;
inline constexpr std::uint32_t kSceneNewestSchema = 41;
inline constexpr std::uint32_t kSceneLowestSampleRate = 8000;
inline constexpr std::uint32_t kSceneHighestSampleRate = 384000;
inline constexpr std::size_t kSceneMostSources = 256;
inline constexpr std::uint64_t kSceneMostNotes = 1000000;
inline constexpr std::size_t kSceneMostAssets = 65535;
inline constexpr std::size_t kSceneMostMpeRoutes = 16;
inline constexpr std::size_t kSceneMostPatchJsonBytes = 67108864;
inline constexpr std::size_t kSceneMostEffectsJsonBytes = 8388608;
inline constexpr std::uint64_t kSceneMostAssetFrames = 2305843009213693951ull;  // 2^61 - 1

// --- Errors --------------------------------------------------------------

struct SceneError {
  enum class Kind : std::uint8_t {
    InvalidSampleRate,
    TooLarge,
    InvalidFile,
    UnsupportedVersion,
    MissingExternalAsset,
    AssetMismatch,
    UnsupportedSource,
    InvalidDescription,
    Policy,
    Io,
  };
  Kind kind = Kind::InvalidFile;
  // The text of InvalidDescription and Io.
  std::string detail;
  // The engine preparation error of Policy.
  std::optional<EngineBuildError> policy;

  static SceneError of(Kind kind) { return SceneError{kind, {}, std::nullopt}; }
  static SceneError invalid_description(std::string text) {
    return SceneError{Kind::InvalidDescription, std::move(text), std::nullopt};
  }
  static SceneError policy_error(EngineBuildError error) {
    return SceneError{Kind::Policy, {}, std::move(error)};
  }
  static SceneError io(std::string text) { return SceneError{Kind::Io, std::move(text), {}}; }
};

// The display text: fixed per kind, or the carried error's message.
std::string scene_error_message(const SceneError& error);

template <class T>
using SceneResult = tl::expected<T, SceneError>;

// --- Notes, zone layouts --------------------------------------------------

struct SceneNote {
  std::uint64_t start_frame = 0;
  std::uint64_t length = 1;
  std::uint8_t key = 0;
  float pitch_cents = 0.0f;
  float velocity = 0.0f;
  friend bool operator==(const SceneNote&, const SceneNote&) = default;
};

// 25 bytes: start, length, key, pitch offset, velocity.
binary::CodecStatus write_scene_note_record(const SceneNote& note, binary::DocumentBuffer& out);
binary::CodecResult<SceneNote> read_scene_note_record(binary::DocumentCursor& in) noexcept;

// Keys limited to 127, velocity and pitch made finite and clamped, lengths at
// least 1, sorted stably by start; the end is the largest start + length
// (saturating), 0 for no notes.
struct OrderedSceneNotes {
  std::vector<SceneNote> notes;
  std::uint64_t end_frame = 0;
};
OrderedSceneNotes sanitize_and_order_scene_notes(std::vector<SceneNote> notes);

struct MpeZoneLayout {
  std::uint8_t lower_members = 0;
  std::uint8_t upper_members = 0;
  friend bool operator==(const MpeZoneLayout&, const MpeZoneLayout&) = default;
};
// Each count at most 15; when both are non-zero their sum at most 14.
bool mpe_zone_layout_is_valid(MpeZoneLayout layout) noexcept;
binary::CodecResult<MpeZoneLayout> read_mpe_zone_layout(binary::DocumentCursor& in) noexcept;

// --- Sample assets ----------------------------------------------------------

using SceneSample = std::shared_ptr<const StereoSamplePcm>;

// SHA-256 over "ostrim-planar-pcm-v1", a zero byte, the rate (u32), the frame
// count (u64) and both planes' f32 bit patterns, little-endian.
digest::Sha256Digest scene_asset_digest(const StereoSamplePcm& sample);

// The deduplicated assets of one scene, in index order. A sample seen before
// (the same storage) keeps its index without a second digest; a distinct
// sample with equal content shares the first one's entry.
struct SceneAssetTable {
  std::vector<SceneSample> assets;
  // The digest of each asset, in index order.
  std::vector<digest::Sha256Digest> digests;
  std::map<digest::Sha256Digest, std::uint32_t> by_digest;
  std::unordered_map<const StereoSamplePcm*, std::uint32_t> by_identity;
};

// TooLarge once the table holds 65535 assets.
SceneResult<std::uint32_t> intern_scene_asset(SceneAssetTable& table, const SceneSample& sample);
// InvalidFile for a sample the table does not hold.
SceneResult<std::uint32_t> scene_asset_index_of(const SceneAssetTable& table,
                                                const StereoSamplePcm& sample);
// InvalidFile for an index at or beyond the count.
SceneResult<SceneSample> scene_asset_at(const SceneAssetTable& table, std::uint32_t index);

// --- The scene in memory -------------------------------------------------

// A modular track: the patch document it was compiled from and the compiled
// program.
struct ModularSceneSource {
  Patch patch;
  SharedProgram program;
  // Which running mapping the source belongs to: a saved program change may
  // only continue the mapping it was recorded on. The document does not
  // carry it; every source read from a document is the document's own
  // mapping, 0, and only sources built in memory (a live recording's) carry
  // another.
  std::uint64_t mapping_identity = 0;

  ModularSceneSource() = default;
  ModularSceneSource(Patch document, SharedProgram compiled, std::uint64_t mapping = 0)
      : patch(std::move(document)), program(std::move(compiled)), mapping_identity(mapping) {}
  // A copy holds its own copy of the program (in scene_engine.cpp, so that
  // an includer does not compile the patch's and the program's copies).
  ModularSceneSource(const ModularSceneSource& other);
  ModularSceneSource& operator=(const ModularSceneSource& other);
  ModularSceneSource(ModularSceneSource&&) noexcept = default;
  ModularSceneSource& operator=(ModularSceneSource&&) noexcept = default;
};

// In instrument-kind order, as `InstrumentSpec::Model`.
using SceneSourceSettings =
    std::variant<ModularSceneSource, SubtractiveConfig, AdditiveConfig, FmConfig, PluckConfig,
                 GuitarConfig, SamplerInstrumentSpec, PianoInstrumentSpec, GuitarStringConfig>;

struct SceneSource {
  SceneSourceSettings settings;
  // 0: the kind's default.
  std::uint64_t voice_count = 0;
  float gain = 1.0f;
  // Normalised (see `sanitize_and_order_scene_notes`); absent when the track
  // has no note list at all.
  std::optional<std::vector<SceneNote>> notes;
  std::uint64_t notes_end = 0;
};

// A source whose notes are normalised and whose end is computed.
SceneSource make_scene_source(SceneSourceSettings settings, std::uint64_t voice_count, float gain,
                              std::optional<std::vector<SceneNote>> notes);

struct SceneMusicalStart {
  std::optional<double> quarter_notes;
  std::optional<double> tempo_bpm;
  bool running = false;
  friend bool operator==(const SceneMusicalStart&, const SceneMusicalStart&) = default;
};

struct SceneTimeline {
  std::vector<SceneSource> sources;
  std::optional<SceneMusicalStart> musical_start;
  // (start frame, end frame); the engine loops only when start < end.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> loop;
  // 0: 128; otherwise clamped to 8..=1024 by the engine.
  std::uint64_t engine_capacity = 0;
  float master_gain = 1.0f;
};

struct SceneEngineSettings {
  std::vector<MpeInputConfig> mpe_routes;
  std::optional<GraphWorkLimits> work_budget;
  std::optional<ReplacementSetup> replacement;
  fx::EffectsSetup effects;
};

// A file a scene's asset is read from; complete in scene_external_assets.hpp,
// so that an includer that only holds scenes does not parse the file system's
// paths.
struct ExternalAssetReference;

// Immutable once built; its document and samples are shared with whatever
// was built from it. Its copies and moves are in scene_codec.cpp, where the
// external asset references are complete.
struct ColdScene {
  SceneTimeline timeline;
  SceneEngineSettings engine_settings;
  std::vector<ExternalAssetReference> external_assets;
  std::shared_ptr<const std::vector<std::uint8_t>> document;
  digest::Sha256Digest digest{};
  std::uint32_t sample_rate = 0;

  ColdScene() noexcept;
  ~ColdScene();
  ColdScene(const ColdScene& other);
  ColdScene(ColdScene&& other) noexcept;
  ColdScene& operator=(const ColdScene& other);
  ColdScene& operator=(ColdScene&& other) noexcept;
};

// Read-side options: the pool sample data and compiled resources are
// reserved in (none: ordinary memory), and the compiled resources found so
// far, keyed by what decides them, so that equal patches share them.
struct SceneDecodeContext {
  std::shared_ptr<storage::SynthesisBudget> budget;
  std::vector<std::pair<std::string, SharedProgram>> compiled_resources;
};

// --- Schemas ----------------------------------------------------------------

// The patch schema a scene schema holds (10..=41; 0 outside).
std::uint32_t scene_schema_patch_equivalent(std::uint32_t scene_schema) noexcept;
// The lowest schema from 23 up that holds the timeline's patches and the
// work budget.
std::uint32_t choose_scene_schema(const SceneTimeline& timeline,
                                  const SceneEngineSettings& settings) noexcept;
// UnsupportedVersion for a schema outside 10..=41 or a modular patch that
// uses a feature newer than the schema's patch equivalent.
SceneResult<void> gate_scene_schema_content(std::uint32_t scene_schema,
                                            const SceneTimeline& timeline);

// --- Codec ------------------------------------------------------------------

struct SceneDocumentBytes {
  std::vector<std::uint8_t> bytes;
  // Always empty in this format.
  std::vector<ExternalAssetReference> external_assets;

  // In scene_codec.cpp, as `ColdScene`'s.
  SceneDocumentBytes() noexcept;
  ~SceneDocumentBytes();
  SceneDocumentBytes(const SceneDocumentBytes& other);
  SceneDocumentBytes(SceneDocumentBytes&& other) noexcept;
  SceneDocumentBytes& operator=(const SceneDocumentBytes& other);
  SceneDocumentBytes& operator=(SceneDocumentBytes&& other) noexcept;
};

// Writes the document at `scene_schema` without validating the content
// beyond the format's own checks.
SceneResult<SceneDocumentBytes> write_scene_file(std::uint32_t sample_rate,
                                                 const SceneTimeline& timeline,
                                                 const SceneEngineSettings& settings,
                                                 std::uint32_t scene_schema);

// Validates the content as an engine build would, chooses the schema and
// writes the document.
SceneResult<ColdScene> encode_scene_document(std::uint32_t sample_rate,
                                             const SceneTimeline& timeline,
                                             const SceneEngineSettings& settings);

// Reads a document, refusing anything but its one canonical byte form.
SceneResult<ColdScene> decode_scene_document(std::span<const std::uint8_t> bytes,
                                             SceneDecodeContext& context);

// A copy of `scene`. Without a pool it shares the document, programs and
// samples; with one, its tracks are read again from the document into the
// pool, so that an engine may be built in that pool from the copy. Mapping
// identities and the shared document bytes are kept either way.
SceneResult<ColdScene> copy_cold_scene(const ColdScene& scene,
                                       const std::shared_ptr<storage::SynthesisBudget>& pool);

// --- Engines and external assets -------------------------------------------

// The engine inputs of a scene: its tracks (notes as playback sequences),
// transport, musical start, capacity and gains; and its build settings.
// The instrument model a scene source builds: a modular source with its own
// copy of the program, any other model as it is.
InstrumentSpec::Model instrument_model_of(const SceneSourceSettings& settings);
EngineSpec scene_engine_spec(const SceneTimeline& timeline);
EngineBuildConfig scene_engine_build_config(const SceneEngineSettings& settings);

SceneResult<SynthEngine> instantiate_scene_engine(const ColdScene& scene);
SceneResult<SynthEngine> instantiate_scene_engine_in_pool(
    const ColdScene& scene, const std::shared_ptr<storage::SynthesisBudget>& pool);

// Whether every compiled program and prepared sample of the timeline was
// admitted to `pool`.
tl::expected<void, storage::SynthesisStorageError> check_scene_sources_in_pool(
    const SceneTimeline& timeline, const std::shared_ptr<storage::SynthesisBudget>& pool);

}  // namespace veltrane::synth
