// The scene document: its writer at a given schema, the encoder that
// validates and chooses the schema, and the reader that accepts only the
// canonical bytes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effects_setup_json.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/instruments/piano/layers.hpp"
#include "core/synth/instruments/settings/settings_records.hpp"
#include "core/synth/patch/patch_gates.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/scene/scene_external_assets.hpp"

namespace veltrane::synth {

ColdScene::ColdScene() noexcept = default;
ColdScene::~ColdScene() = default;
// Copying is memberwise. The document is held through a shared pointer to constant bytes, so
// copies of a scene share one document.
ColdScene::ColdScene(const ColdScene& other) = default;
ColdScene::ColdScene(ColdScene&& other) noexcept = default;
ColdScene& ColdScene::operator=(const ColdScene& other) = default;
ColdScene& ColdScene::operator=(ColdScene&& other) noexcept = default;

SceneDocumentBytes::SceneDocumentBytes() noexcept = default;
SceneDocumentBytes::~SceneDocumentBytes() = default;
SceneDocumentBytes::SceneDocumentBytes(const SceneDocumentBytes& other) = default;
SceneDocumentBytes::SceneDocumentBytes(SceneDocumentBytes&& other) noexcept = default;
SceneDocumentBytes& SceneDocumentBytes::operator=(const SceneDocumentBytes& other) = default;
SceneDocumentBytes& SceneDocumentBytes::operator=(SceneDocumentBytes&& other) noexcept = default;

using binary::CodecError;
using binary::CodecStatus;
using binary::DocumentBuffer;
using binary::DocumentCursor;

namespace {

using Kind = SceneError::Kind;

tl::unexpected<SceneError> scene_failure(Kind kind) { return tl::unexpected(SceneError::of(kind)); }

// Keeps the size error apart from the rest; other codec errors, such as input that ends early, are
// reported as an invalid file.
SceneError codec_scene_error(CodecError error) {
  return SceneError::of(error == CodecError::TooLarge ? Kind::TooLarge : Kind::InvalidFile);
}

// Wire kind bytes, indexed by the settings' variant position (Modular,
// Subtractive, Additive, Fm, Pluck, Guitar, Sampler, Piano, GuitarString).
constexpr std::array<std::uint8_t, 9> kWireKindOfVariant{0, 1, 2, 3, 4, 7, 5, 6, 8};

// Work-budget counters in their file order; the last three only from schema
// 28 on.
constexpr std::array<std::size_t, 19> kWorkCounterOrder{0,  1,  2,  3,  4,  5,  6, 7, 11, 12,
                                                        13, 14, 15, 16, 17, 18, 8, 9, 10};
// Below this schema there is no room for limits 8, 9 and 10, and write_engine_settings refuses a
// budget that sets one of them.
constexpr std::uint32_t kLateCountersSchema = 28;

// Gives the length of the prefix of kWorkCounterOrder that a schema stores. Writer and reader both
// loop to this count, so a budget has the same number of entries on both sides.
std::size_t work_counters_at(std::uint32_t schema) {
  return schema >= kLateCountersSchema ? 19 : 16;
}

// The format follows from the content: a musical start gives 3, otherwise effect buses give 2 and
// their absence gives 1. Since the reader writes the scene again, a file marked 2 without buses
// comes out as 1 and is refused.
std::uint32_t scene_format_code(const SceneTimeline& timeline,
                                const SceneEngineSettings& settings) {
  if (timeline.musical_start) return 3;
  return settings.effects.buses.empty() ? 1 : 2;
}

// Appends pieces, remembering the first failure.
class SceneWriter {
 public:
  explicit SceneWriter(DocumentBuffer& out) : out_(out) {}
  // A later failure would replace the stored one. Callers stop at the first false result, so
  // error() still returns the failure that stopped them.
  bool ok(CodecStatus status) {
    if (!status) error_ = codec_scene_error(status.error());
    return status.has_value();
  }
  bool u8(std::uint8_t v) { return ok(binary::binary_put_u8(out_, v)); }
  bool u32(std::uint32_t v) { return ok(binary::binary_put_i32(out_, v)); }
  bool u64(std::uint64_t v) { return ok(binary::binary_put_i64(out_, v)); }
  bool f32(float v) { return ok(binary::binary_put_f32(out_, v)); }
  bool bytes(std::span<const std::uint8_t> v) { return ok(binary::binary_put_bytes(out_, v)); }
  SceneError error() const { return error_; }

 private:
  // This is the same buffer that the record functions append to directly, so the order of calls is
  // the order of bytes in the file.
  DocumentBuffer& out_;
  SceneError error_ = SceneError::of(Kind::TooLarge);
};

// Writes the optional position, the optional tempo and the running byte. The doubles travel as
// their 64-bit patterns, so they come back bit for bit and absence stays distinct from zero.
SceneResult<void> write_musical_start(SceneWriter& w, DocumentBuffer& out,
                                      const SceneMusicalStart& start) {
  const auto option_f64 = [&](std::optional<double> value) {
    return w.ok(binary::binary_put_option_i64(
        out,
        value ? std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(*value)) : std::nullopt));
  };
  if (!option_f64(start.quarter_notes) || !option_f64(start.tempo_bpm) ||
      !w.u8(start.running ? 1 : 0)) {
    return tl::unexpected(w.error());
  }
  return {};
}

// Writes the MPE routes, the work budget, the replacement setup and, from format 2 on, the effects
// text. read_engine_settings takes them in this order with no field markers, so the two functions
// must change together.
SceneResult<void> write_engine_settings(SceneWriter& w, DocumentBuffer& out,
                                        const SceneEngineSettings& settings, std::uint32_t schema,
                                        std::uint32_t format) {
  if (settings.mpe_routes.size() > kSceneMostMpeRoutes) return scene_failure(Kind::TooLarge);
  // An older schema cannot store these three limits. Failing here keeps a scene from losing a
  // limit without notice when it is written and read back.
  if (settings.work_budget && schema < kLateCountersSchema) {
    const auto& limits = settings.work_budget->limits;
    if (limits[8] || limits[9] || limits[10]) return scene_failure(Kind::UnsupportedVersion);
  }
  if (!w.u32(static_cast<std::uint32_t>(settings.mpe_routes.size()))) {
    return tl::unexpected(w.error());
  }
  for (const MpeInputConfig& route : settings.mpe_routes) {
    const std::array<std::uint8_t, 5> wire{route.input, route.lower_track, route.upper_track,
                                           route.lower_members, route.upper_members};
    if (!w.bytes(wire)) return tl::unexpected(w.error());
  }
  // The presence byte separates having no budget from having a budget in which no limit is set.
  if (!w.u8(settings.work_budget ? 1 : 0)) return tl::unexpected(w.error());
  if (settings.work_budget) {
    // The file order differs from the array order: entry 8 writes limits[11], and entry 16,
    // reached from schema 28 on, writes limits[8].
    for (std::size_t i = 0; i < work_counters_at(schema); ++i) {
      const auto& limit = settings.work_budget->limits[kWorkCounterOrder[i]];
      if (!w.ok(binary::binary_put_option_i64(out, limit))) return tl::unexpected(w.error());
    }
  }
  if (!w.u8(settings.replacement ? 1 : 0)) return tl::unexpected(w.error());
  if (settings.replacement && (!w.f32(settings.replacement->latency_ceiling) ||
                               !w.u64(settings.replacement->tail_capacity))) {
    return tl::unexpected(w.error());
  }
  // Formats 2 and 3 both carry this text. A scene with a musical start but no buses is format 3,
  // so it still writes its effects setup.
  if (format >= 2) {
    auto text = fx::effects_setup_json_text(settings.effects);
    if (!text) return tl::unexpected(SceneError::invalid_description(text.error().message()));
    // The size is checked against the limit before it is narrowed to the 32-bit length that goes
    // in front of the text.
    if (text->size() > kSceneMostEffectsJsonBytes) return scene_failure(Kind::TooLarge);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
    if (!w.u32(static_cast<std::uint32_t>(text->size())) || !w.bytes({data, text->size()})) {
      return tl::unexpected(w.error());
    }
  }
  return {};
}

// The patch text as a scene of `schema` stores it.
SceneResult<std::string> scene_patch_text(const Patch& patch, std::uint32_t schema) {
  // Works on a copy, because the version may be changed for storage while the caller's patch must
  // stay as it is.
  const std::uint32_t equivalent = scene_schema_patch_equivalent(schema);
  Patch copy = patch;
  // Before schema 24 the scene schema dictates the patch version, so the patch's own is
  // overwritten. From 24 on the patch keeps its version, and one newer than the scene schema's
  // equivalent is refused.
  if (schema < 24) {
    copy.schema_version = equivalent;
  } else if (copy.schema_version > equivalent) {
    return scene_failure(Kind::UnsupportedVersion);
  }
  // Runs after the version is set, so the precision check sees the patch at the version it will be
  // stored under.
  auto validated = validate_patch_numeric_precision(copy);
  if (!validated) {
    return tl::unexpected(
        SceneError::invalid_description(fmt_patch_document_error(validated.error())));
  }
  // From schema 24 on the stored version is the patch's own, in the form a
  // reader gives it back (old versions normalised), so that it re-encodes.
  if (schema >= 24) copy.schema_version = validated->schema_version;
  auto text = encode_patch_json(copy);
  if (!text)
    return tl::unexpected(SceneError::invalid_description(fmt_patch_document_error(text.error())));
  if (text->size() > kSceneMostPatchJsonBytes) return scene_failure(Kind::TooLarge);
  return std::move(*text);
}

// Writes the part of a source that depends on its type; the caller has already written the kind
// byte and voice count. The branches must match the cases of read_source_body, since the body does
// not name its type.
SceneResult<void> write_source_body(SceneWriter& w, DocumentBuffer& out, const SceneSource& source,
                                    const SceneAssetTable& assets, std::uint32_t schema) {
  const auto status = [&w](CodecStatus s) -> SceneResult<void> {
    if (!w.ok(s)) return tl::unexpected(w.error());
    return {};
  };
  // Samples are stored as indexes into the asset table, not as audio. A null sample is refused
  // before it is dereferenced, and the table must already contain the others.
  const auto index_of = [&](const SceneSample& sample) -> SceneResult<std::uint32_t> {
    if (!sample) return scene_failure(Kind::InvalidFile);
    return scene_asset_index_of(assets, *sample);
  };
  return std::visit(
      [&](const auto& settings) -> SceneResult<void> {
        using T = std::decay_t<decltype(settings)>;
        if constexpr (std::is_same_v<T, ModularSceneSource>) {
          auto text = scene_patch_text(settings.patch, schema);
          if (!text) return tl::unexpected(text.error());
          const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
          if (!w.u32(static_cast<std::uint32_t>(text->size())) || !w.bytes({data, text->size()})) {
            return tl::unexpected(w.error());
          }
          return {};
        } else if constexpr (std::is_same_v<T, SubtractiveConfig>) {
          return status(document_codec_write_record_d(settings, out));
        } else if constexpr (std::is_same_v<T, AdditiveConfig>) {
          return status(document_codec_write_record_c(settings, out));
        } else if constexpr (std::is_same_v<T, FmConfig>) {
          return status(binary_put_fm_config(settings, out));
        } else if constexpr (std::is_same_v<T, PluckConfig>) {
          return status(write_pluck_settings(settings, out));
        } else if constexpr (std::is_same_v<T, GuitarConfig>) {
          return status(document_codec_write_f32_record11(settings, out));
        } else if constexpr (std::is_same_v<T, GuitarStringConfig>) {
          return status(binary_put_state_record_flags(settings, out));
        } else if constexpr (std::is_same_v<T, SamplerInstrumentSpec>) {
          // The index is looked up before any of the body is written, although its place in the
          // file is after the sampler's config.
          auto index = index_of(settings.sample);
          if (!index) return tl::unexpected(index.error());
          if (auto written = status(document_codec_write_record_b(settings.config, out));
              !written) {
            return written;
          }
          if (!w.u32(*index)) return tl::unexpected(w.error());
          return {};
        } else {
          // A type added to the variant without its own branch stops the build here instead of
          // being written as a piano.
          static_assert(std::is_same_v<T, PianoInstrumentSpec>);
          if (auto written = status(binary_encode_seven_field_record(settings.config, out));
              !written) {
            return written;
          }
          // A piano without a bank or without layers is stored with tag 0 and ends here. That
          // differs from an empty layer list, which is refused below.
          if (!settings.bank || !settings.bank->layers) {
            if (!w.u8(0)) return tl::unexpected(w.error());
            return {};
          }
          const auto& layers = *settings.bank->layers;
          if (layers.empty() || layers.size() > kPianoMostLayers) {
            return scene_failure(Kind::InvalidFile);
          }
          if (!w.u8(1) || !w.u32(static_cast<std::uint32_t>(layers.size()))) {
            return tl::unexpected(w.error());
          }
          // A layer takes 17 bytes: 4 for the index, 5 for keys and velocities, and 4 each for
          // tuning and gain. The reader divides by this size to bound the layer count, so a new
          // field must change that as well.
          for (const PianoLayer& layer : layers) {
            auto index = index_of(layer.sample);
            if (!index) return tl::unexpected(index.error());
            const std::array<std::uint8_t, 5> keys{layer.root_key, layer.key_low, layer.key_high,
                                                   layer.velocity_low, layer.velocity_high};
            if (!w.u32(*index) || !w.bytes(keys) || !w.f32(layer.tune_cents) ||
                !w.f32(layer.gain)) {
              return tl::unexpected(w.error());
            }
          }
          return {};
        }
      },
      source.settings);
}

}  // namespace

namespace {

// Digests already computed for samples (by the reader), so that writing
// them back does not hash them again.
using KnownSceneDigests = std::unordered_map<const StereoSamplePcm*, digest::Sha256Digest>;

// Does the work of intern_scene_asset but takes the digest from known when it is there, which
// saves hashing audio the reader has just hashed. Both must number assets alike, or a file could
// not be reproduced from its content.
SceneResult<std::uint32_t> intern_known_scene_asset(SceneAssetTable& table,
                                                    const SceneSample& sample,
                                                    const KnownSceneDigests* known) {
  // Samples already in the table also take the plain path, because it finds their address and
  // returns before hashing.
  if (known == nullptr || table.by_identity.count(sample.get()) != 0) {
    return intern_scene_asset(table, sample);
  }
  const auto found = known->find(sample.get());
  if (found == known->end()) return intern_scene_asset(table, sample);
  std::uint32_t index = 0;
  // Two addresses with the same digest share one index, and the second sample is not stored again.
  if (const auto same = table.by_digest.find(found->second); same != table.by_digest.end()) {
    index = same->second;
  } else {
    if (table.assets.size() >= kSceneMostAssets) return scene_failure(Kind::TooLarge);
    index = static_cast<std::uint32_t>(table.assets.size());
    table.assets.push_back(sample);
    table.digests.push_back(found->second);
    table.by_digest.emplace(found->second, index);
  }
  table.by_identity.emplace(sample.get(), index);
  return index;
}

// Works in two passes: the first collects the samples into the asset table, the second writes the
// document. The table comes before the sources in the file, so the indexes must be settled before
// any source body is written.
SceneResult<SceneDocumentBytes> write_scene_file_known(std::uint32_t sample_rate,
                                                       const SceneTimeline& timeline,
                                                       const SceneEngineSettings& settings,
                                                       std::uint32_t scene_schema,
                                                       const KnownSceneDigests* known) {
  if (auto gated = gate_scene_schema_content(scene_schema, timeline); !gated) {
    return tl::unexpected(gated.error());
  }
  if (timeline.sources.size() > kSceneMostSources) return scene_failure(Kind::TooLarge);
  SceneAssetTable assets;
  // Assets are numbered by first use in source and layer order. A sampler on A followed by a piano
  // on B, A, C gives A 0, B 1 and C 2, so the same timeline yields the same table.
  for (const SceneSource& source : timeline.sources) {
    if (const auto* sampler = std::get_if<SamplerInstrumentSpec>(&source.settings)) {
      if (!sampler->sample) return scene_failure(Kind::InvalidFile);
      if (auto index = intern_known_scene_asset(assets, sampler->sample, known); !index) {
        return tl::unexpected(index.error());
      }
    } else if (const auto* piano = std::get_if<PianoInstrumentSpec>(&source.settings)) {
      // A piano without layers has no samples to collect; write_source_body later stores it with
      // tag 0.
      if (!piano->bank || !piano->bank->layers) continue;
      for (const PianoLayer& layer : *piano->bank->layers) {
        if (!layer.sample) return scene_failure(Kind::InvalidFile);
        if (auto index = intern_known_scene_asset(assets, layer.sample, known); !index) {
          return tl::unexpected(index.error());
        }
      }
    }
  }

  DocumentBuffer out;
  SceneWriter w(out);
  const std::uint32_t format = scene_format_code(timeline, settings);
  // The format is written twice, and the reader refuses a file in which the two differ. With the
  // 8-byte magic, the schema and the sample rate this makes a 24-byte header.
  if (!w.bytes(kSceneMagic) || !w.u32(format) || !w.u32(format) || !w.u32(scene_schema) ||
      !w.u32(sample_rate)) {
    return tl::unexpected(w.error());
  }
  if (format == 3) {
    if (auto written = write_musical_start(w, out, *timeline.musical_start); !written) {
      return tl::unexpected(written.error());
    }
  }
  if (!w.u32(static_cast<std::uint32_t>(assets.assets.size()))) return tl::unexpected(w.error());
  for (std::size_t i = 0; i < assets.assets.size(); ++i) {
    const StereoSamplePcm& sample = *assets.assets[i];
    // One frame count stands for both planes, so they must have the same length. Empty planes and
    // a zero rate are refused here because the reader would refuse them too.
    if (sample.left.size() != sample.right.size() || sample.left.empty() ||
        sample.sample_rate == 0) {
      return scene_failure(Kind::InvalidFile);
    }
    const auto planes = [](const std::vector<float>& plane) {
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plane.data()),
                                           plane.size() * sizeof(float));
    };
    // The digest stored is the one computed or supplied during interning, so the audio is not
    // hashed a second time. The planes are written as raw memory, which relies on the
    // little-endian check made for the digest.
    if (!w.bytes(assets.digests[i]) || !w.u32(sample.sample_rate) || !w.u64(sample.left.size()) ||
        !w.bytes(planes(sample.left)) || !w.bytes(planes(sample.right))) {
      return tl::unexpected(w.error());
    }
  }
  if (auto written = write_engine_settings(w, out, settings, scene_schema, format); !written) {
    return tl::unexpected(written.error());
  }
  if (!w.f32(timeline.master_gain) ||
      !w.ok(binary::binary_put_option_i64_pair(out, timeline.loop)) ||
      !w.u64(timeline.engine_capacity) ||
      !w.u32(static_cast<std::uint32_t>(timeline.sources.size()))) {
    return tl::unexpected(w.error());
  }
  std::uint64_t total_notes = 0;
  // A source is written as kind, voice count, body, gain and notes tag, followed by the note count
  // and the notes when the tag is 1.
  for (const SceneSource& source : timeline.sources) {
    // A guitar string is stored with a voice count of 1 whatever the source holds, because the
    // reader refuses another count for this kind.
    const bool guitar_string = std::holds_alternative<GuitarStringConfig>(source.settings);
    // The variant position is translated and not written directly: Guitar is at position 5 but has
    // wire kind 7, while Sampler is at 6 and has kind 5. Reordering the variant requires
    // reordering the table.
    if (!w.u8(kWireKindOfVariant[source.settings.index()]) ||
        !w.u64(guitar_string ? 1 : source.voice_count)) {
      return tl::unexpected(w.error());
    }
    if (auto body = write_source_body(w, out, source, assets, scene_schema); !body) {
      return tl::unexpected(body.error());
    }
    if (!w.f32(source.gain) || !w.u8(source.notes ? 1 : 0)) return tl::unexpected(w.error());
    // Missing notes end the source at tag 0, while an empty list writes tag 1 and a count of 0, so
    // the two stay distinct when read.
    if (!source.notes) continue;
    // The limit applies to the sum over the sources, not to one source, and is checked before this
    // source's notes are written.
    total_notes += source.notes->size();
    if (total_notes > kSceneMostNotes) return scene_failure(Kind::TooLarge);
    if (!w.u32(static_cast<std::uint32_t>(source.notes->size()))) {
      return tl::unexpected(w.error());
    }
    for (const SceneNote& note : *source.notes) {
      if (!w.ok(write_scene_note_record(note, out))) return tl::unexpected(w.error());
    }
  }
  SceneDocumentBytes written;
  written.bytes = out.release();
  return written;
}

// Validates the scene, writes it at the schema chosen for its content and packs the bytes with
// their digest. The reader ends here as well, so a decoded scene passes the same checks as a new
// one.
SceneResult<ColdScene> encode_scene_document_known(std::uint32_t sample_rate,
                                                   const SceneTimeline& timeline,
                                                   const SceneEngineSettings& settings,
                                                   const KnownSceneDigests* known) {
  if (sample_rate < kSceneLowestSampleRate || sample_rate > kSceneHighestSampleRate) {
    return scene_failure(Kind::InvalidSampleRate);
  }
  if (timeline.sources.size() > kSceneMostSources) return scene_failure(Kind::TooLarge);
  {
    // The engine's own validation runs before anything is written, so a scene that the engine
    // would refuse does not become a document.
    const EngineSpec spec = scene_engine_spec(timeline);
    const EngineBuildConfig config = scene_engine_build_config(settings);
    if (auto valid = validate_engine_spec(config, spec); !valid) {
      return tl::unexpected(SceneError::policy_error(std::move(valid.error())));
    }
  }
  // The effects are prepared just to learn whether they can be at this sample rate and source
  // count. The result is dropped and the scene keeps the settings.
  if (auto prepared = fx::prepare_effects_setup(settings.effects, static_cast<float>(sample_rate),
                                                timeline.sources.size());
      !prepared) {
    return tl::unexpected(SceneError::policy_error(EngineBuildError{
        EngineBuildError::Kind::EffectGraph, fx::fmt_effect_graph_error(prepared.error()), {}}));
  }
  auto written = write_scene_file_known(sample_rate, timeline, settings,
                                        choose_scene_schema(timeline, settings), known);
  if (!written) return tl::unexpected(written.error());
  ColdScene scene;
  // The digest must be taken before the next statement moves the bytes out of written.
  scene.digest = digest::sha256(std::span<const std::uint8_t>(written->bytes));
  scene.document = std::make_shared<const std::vector<std::uint8_t>>(std::move(written->bytes));
  scene.external_assets = std::move(written->external_assets);
  // The scene keeps the caller's timeline as it was passed in, beside the document that was
  // written from it.
  scene.timeline = timeline;
  scene.engine_settings = settings;
  scene.sample_rate = sample_rate;
  return scene;
}

}  // namespace

// Writes at the schema the caller names. The engine and effects checks of encode_scene_document
// are not run here; schema gating, size limits and sample checks still are.
SceneResult<SceneDocumentBytes> write_scene_file(std::uint32_t sample_rate,
                                                 const SceneTimeline& timeline,
                                                 const SceneEngineSettings& settings,
                                                 std::uint32_t scene_schema) {
  return write_scene_file_known(sample_rate, timeline, settings, scene_schema, nullptr);
}

SceneResult<ColdScene> encode_scene_document(std::uint32_t sample_rate,
                                             const SceneTimeline& timeline,
                                             const SceneEngineSettings& settings) {
  return encode_scene_document_known(sample_rate, timeline, settings, nullptr);
}

// --- Reading ------------------------------------------------------------------

namespace {

// Reads pieces, turning a codec failure into the scene's error.
class SceneReader {
 public:
  // Holds the cursor by reference, so several readers over one cursor share its position. That
  // lets the nested functions make their own reader and continue where the caller stopped.
  explicit SceneReader(DocumentCursor& in) : in_(in) {}
  // Stores the value on success. On failure out keeps its old value and the error is kept for
  // read_failure, so callers must test the result before using out.
  template <class T>
  bool ok(binary::CodecResult<T> result, T& out) {
    if (!result) {
      error_ = codec_scene_error(result.error());
      return false;
    }
    out = std::move(*result);
    return true;
  }
  bool u8(std::uint8_t& v) { return ok(binary::binary_take_u8(in_), v); }
  bool u32(std::uint32_t& v) { return ok(binary::binary_take_i32(in_), v); }
  bool u64(std::uint64_t& v) { return ok(binary::binary_take_i64(in_), v); }
  bool f32(float& v) { return ok(binary::binary_take_f32(in_), v); }
  // Accepts 0 and 1 alone. Treating 2 as true would let several byte sequences stand for the same
  // scene.
  bool tag(bool& present) {
    std::uint8_t byte = 0;
    if (!u8(byte)) return false;
    if (byte > 1) {
      error_ = SceneError::of(Kind::InvalidFile);
      return false;
    }
    present = byte == 1;
    return true;
  }
  // Moves the error out, so it should be taken once, when the read is being abandoned.
  SceneError take_error() { return std::move(error_); }

 private:
  DocumentCursor& in_;
  SceneError error_ = SceneError::of(Kind::InvalidFile);
};

tl::unexpected<SceneError> read_failure(SceneReader& r) { return tl::unexpected(r.take_error()); }

// Reports a refused storage reservation as an engine policy error, so a caller can tell a lack of
// budget from a damaged file.
SceneError storage_policy(std::string_view text) {
  return SceneError::policy_error(
      EngineBuildError{EngineBuildError::Kind::SynthesisStorage, std::string(text), {}});
}

// Reads the samples with their digests and fills both lookup maps. Counts and sizes are checked
// against the remaining bytes before memory is reserved for them, so a large number in a short
// file costs nothing.
SceneResult<SceneAssetTable> read_scene_asset_table(DocumentCursor& in,
                                                    const SceneDecodeContext& context) {
  SceneReader r(in);
  std::uint32_t count = 0;
  if (!r.u32(count)) return read_failure(r);
  if (count > kSceneMostAssets) return scene_failure(Kind::TooLarge);
  // The smallest entry: digest, rate, frame count and one stereo frame.
  constexpr std::size_t kSmallestAsset = 32 + 4 + 8 + 8;
  // An entry takes at least 52 bytes, so with 100 bytes left a count of 2 is already refused.
  // Dividing the remainder avoids a product that could overflow.
  if (count > in.remaining() / kSmallestAsset) return scene_failure(Kind::InvalidFile);
  SceneAssetTable table;
  for (std::uint32_t i = 0; i < count; ++i) {
    digest::Sha256Digest stored{};
    auto digest_bytes = in.take(32);
    if (!digest_bytes) return scene_failure(Kind::InvalidFile);
    std::memcpy(stored.data(), digest_bytes->data(), 32);
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    if (!r.u32(rate) || !r.u64(frames)) return read_failure(r);
    if (frames > kSceneMostAssetFrames) return scene_failure(Kind::TooLarge);
    // 8n cannot wrap below 2^61; checked against what remains before any
    // reservation or allocation.
    if (rate == 0 || frames == 0 || in.remaining() / 8 < frames) {
      return scene_failure(Kind::InvalidFile);
    }
    std::optional<storage::SynthesisReservation> reservation;
    // The budget is charged for both planes, 8 bytes per frame, before the vectors are allocated.
    // On a later failure the local reservation goes out of scope with the function.
    if (context.budget) {
      auto reserved = storage::try_reserve_synthesis_resources(context.budget,
                                                               storage::StorageSize{8 * frames, 2});
      if (!reserved) return tl::unexpected(storage_policy(storage::error_text(reserved.error())));
      reservation = std::move(*reserved);
    }
    std::vector<float> planes[2];
    for (auto& plane : planes) {
      auto run = in.take(4 * frames);
      if (!run) return scene_failure(Kind::InvalidFile);
      try {
        plane.resize(frames);
      } catch (const std::bad_alloc&) {
        // The frame count may be within the limits and still exceed the memory at hand; that is
        // reported as too large and does not escape as an exception.
        return scene_failure(Kind::TooLarge);
      }
      std::memcpy(plane.data(), run->data(), 4 * frames);
      // One NaN or infinity refuses the whole file.
      for (float sample : plane) {
        if (!std::isfinite(sample)) return scene_failure(Kind::InvalidFile);
      }
    }
    SceneSample sample;
    // The reservation moves into the sample it was made for. Without a budget the plain builder is
    // used, and its failure is reported as an invalid description instead of a storage error.
    if (reservation) {
      auto built = build_reserved_stereo_sample_pcm(std::move(planes[0]), std::move(planes[1]),
                                                    rate, std::move(*reservation));
      if (!built) return tl::unexpected(storage_policy(storage::error_text(built.error())));
      sample = std::move(*built);
    } else {
      auto built = build_stereo_sample_pcm(std::move(planes[0]), std::move(planes[1]), rate);
      if (!built) return tl::unexpected(SceneError::invalid_description(std::move(built.error())));
      sample = std::move(*built);
    }
    const digest::Sha256Digest actual = scene_asset_digest(*sample);
    // The digest is computed again from the decoded audio and must equal the stored one. A
    // repeated digest is refused too, since the writer stores equal audio once and would not
    // produce such a table.
    if (actual != stored || table.by_digest.count(actual) != 0) {
      return scene_failure(Kind::AssetMismatch);
    }
    // The maps get the entry's position in the file, the number that source bodies refer to. The
    // sample is moved into the table last because its address is needed here.
    table.by_digest.emplace(actual, i);
    table.digests.push_back(actual);
    table.by_identity.emplace(sample.get(), i);
    table.assets.push_back(std::move(sample));
  }
  return table;
}

// Decodes each sequence to its code point and checks lead byte, length, continuation bytes and
// range. E2 82 AC gives 2, then 82 hex, then 20AC hex, and passes as three bytes.
bool valid_utf8(std::span<const std::uint8_t> text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = text[i];
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    // The lead byte counts towards what is left: a three-byte lead with two bytes remaining gives
    // 2 <= 2 and fails before the loop can read past the end.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (text[i + k] & 0x3F);
    }
    // Refuses longer forms of smaller values, surrogates and values above 10FFFF hex. E0 80 80 has
    // valid continuation bytes but decodes to 0, which is below 800 hex.
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The compact text of a JSON value, or null when absent.
void write_member_or_null(json::Writer& writer, const json::Value& patch, std::string_view key) {
  // A value that is not an object counts as having no such member, so the caller still gets one
  // array element. When a key is repeated, the first member is used.
  if (patch.type() == json::Value::Type::Object) {
    for (const json::Member& member : patch.members()) {
      if (member.key.as_string() == key) {
        writer.value(member.value);
        return;
      }
    }
  }
  writer.null();
}

// What decides a patch's prepared resources: its asset lists, its precision
// choices and, per node, the choices that select or shape a resource.
std::string compiled_resource_key(const json::Value& patch) {
  // Node entries are gathered as finished JSON texts so that they can be sorted and compared as
  // plain strings.
  std::vector<std::string> nodes;
  if (patch.type() == json::Value::Type::Object) {
    for (const json::Member& member : patch.members()) {
      if (member.key.as_string() != "nodes" || member.value.type() != json::Value::Type::Array) {
        continue;
      }
      for (const json::Value& node : member.value.items()) {
        std::string entry;
        json::Writer writer(entry, json::WriterOptions{.compact = true});
        writer.begin_array();
        const json::Value* kind = nullptr;
        if (node.type() == json::Value::Type::Object) {
          for (const json::Member& field : node.members()) {
            if (field.key.as_string() == "kind") kind = &field.value;
          }
        }
        // Missing members are written as null, so positions stay fixed: a node whose kind has just
        // the type "x" gives ["x",null,null,null]. Without the nulls, a bank and a wavetable of
        // the same name could give the same entry.
        for (std::string_view key : {"type", "bank", "wavetable"}) {
          if (kind) {
            write_member_or_null(writer, *kind, key);
          } else {
            writer.null();
          }
        }
        write_member_or_null(writer, node, "phase_source_law");
        writer.end_array();
        nodes.push_back(std::move(entry));
      }
    }
  }
  // Sorting and removing repeats makes the key independent of node order and number. Two patches
  // that use the same kinds of node in another arrangement can then share a cached program.
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::string key;
  json::Writer writer(key, json::WriterOptions{.compact = true});
  writer.begin_array();
  for (std::string_view name : {"wavetables", "spectra", "samples", "control_precision",
                                "signal_precision", "parameter_precision", "target_precision"}) {
    write_member_or_null(writer, patch, name);
  }
  writer.begin_array();
  // The entries are already JSON text, so they are inserted as they are; writing them as string
  // values would quote them again.
  for (const std::string& node : nodes) writer.verbatim(node);
  writer.end_array();
  writer.end_array();
  return key;
}

// Compiling can fail for lack of storage or because of the patch itself. The first becomes a
// policy error, the second a description error that carries the patch message.
SceneError compile_scene_error(const PatchDocumentError& error) {
  if (const auto* storage = std::get_if<PatchDocumentError::Storage>(&error.kind)) {
    return storage_policy(storage::error_text(storage->error));
  }
  return SceneError::invalid_description(fmt_patch_document_error(error));
}

// Decodes the patch and compiles it. With a budget it also looks for a program compiled earlier
// from a patch with the same resource key, and hands that program's sources to the compiler.
SceneResult<ModularSceneSource> read_modular_scene_source(std::string_view text,
                                                          SceneDecodeContext& context) {
  auto patch = decode_patch_json(text);
  if (!patch) {
    return tl::unexpected(SceneError::invalid_description(fmt_patch_document_error(patch.error())));
  }
  // Without a budget the cache is neither read nor filled, and the patch is compiled on its own.
  if (!context.budget) {
    auto program = compile_patch(*patch);
    if (!program) return tl::unexpected(compile_scene_error(program.error()));
    return ModularSceneSource(std::move(*patch), std::move(*program));
  }
  // The text is parsed again as plain JSON because the key is built from the members as written in
  // the file, not from the decoded patch.
  json::Reader reader(text);
  auto value = reader.read_value();
  if (!value) return tl::unexpected(SceneError::invalid_description(value.error().text()));
  std::string key = compiled_resource_key(*value);
  for (const auto& [cached_key, cached] : context.compiled_resources) {
    if (cached_key != key) continue;
    // A match does not replace compiling: the patch is still compiled, with the cached program
    // offered as the previous one. The cache entry stays as it is, so later patches with this key
    // also match it.
    const PreviousProgramSources previous = cached->previous_sources();
    auto program = compile_patch(*patch, &previous, context.budget);
    if (!program) return tl::unexpected(compile_scene_error(program.error()));
    return ModularSceneSource(std::move(*patch), std::move(*program));
  }
  auto program = compile_patch(*patch, nullptr, context.budget);
  if (!program) return tl::unexpected(compile_scene_error(program.error()));
  // The cache gets a clone because the program itself moves into the source in the next statement.
  // The entry is added only after a successful compile.
  context.compiled_resources.emplace_back(std::move(key), program->clone());
  return ModularSceneSource(std::move(*patch), std::move(*program));
}

// Reads the config, a tag and, for tag 1, the layers, whose asset indexes are turned back into
// samples. The bank builder gets the finished list and may still refuse it.
SceneResult<SceneSourceSettings> read_piano_scene_source(DocumentCursor& in,
                                                         const SceneAssetTable& assets) {
  SceneReader r(in);
  PianoInstrumentSpec piano;
  if (!r.ok(binary_decode_seven_field_record(in), piano.config)) return read_failure(r);
  std::uint8_t tag = 0;
  if (!r.u8(tag)) return read_failure(r);
  if (tag == 0) return piano;
  // The writer produces tags 0 and 1. Tag 2 is reported as an unsupported source, while higher
  // values make the file invalid.
  if (tag == 2) return scene_failure(Kind::UnsupportedSource);
  if (tag != 1) return scene_failure(Kind::InvalidFile);
  std::uint32_t count = 0;
  if (!r.u32(count)) return read_failure(r);
  // A layer takes 17 bytes, so 40 remaining bytes allow at most 2. The check comes before the
  // vector is sized from the count.
  if (count == 0 || count > kPianoMostLayers || count > in.remaining() / 17) {
    return scene_failure(Kind::InvalidFile);
  }
  std::vector<PianoLayer> layers(count);
  for (PianoLayer& layer : layers) {
    std::uint32_t index = 0;
    auto keys = binary::CodecResult<std::span<const std::uint8_t>>();
    if (!r.u32(index)) return read_failure(r);
    keys = in.take(5);
    if (!keys) return scene_failure(Kind::InvalidFile);
    if (!r.f32(layer.tune_cents) || !r.f32(layer.gain)) return read_failure(r);
    // The index comes from the file, so scene_asset_at checks it against the table; layers naming
    // the same index get the same sample.
    auto sample = scene_asset_at(assets, index);
    if (!sample) return tl::unexpected(sample.error());
    layer.sample = std::move(*sample);
    layer.root_key = (*keys)[0];
    layer.key_low = (*keys)[1];
    layer.key_high = (*keys)[2];
    layer.velocity_low = (*keys)[3];
    layer.velocity_high = (*keys)[4];
  }
  auto bank = build_piano_sample_bank(std::move(layers));
  if (!bank) return tl::unexpected(SceneError::invalid_description(std::move(bank.error())));
  piano.bank = std::move(*bank);
  return piano;
}

// Reads the body for a wire kind and leaves the cursor at the source's gain. Kinds are the bytes
// of kWireKindOfVariant, not variant positions, so Guitar is case 7 here.
SceneResult<SceneSourceSettings> read_source_body(DocumentCursor& in, std::uint8_t kind,
                                                  std::uint64_t voice_count,
                                                  const SceneAssetTable& assets,
                                                  SceneDecodeContext& context) {
  SceneReader r(in);
  const auto record = [](auto result) -> SceneResult<SceneSourceSettings> {
    if (!result) return tl::unexpected(codec_scene_error(result.error()));
    return SceneSourceSettings(std::move(*result));
  };
  switch (kind) {
    case 0: {
      auto text = binary::binary_take_block(in, kSceneMostPatchJsonBytes);
      if (!text) return tl::unexpected(codec_scene_error(text.error()));
      // The bytes are checked as UTF-8 before they are handed to the patch decoder as text.
      if (!valid_utf8(*text)) return scene_failure(Kind::InvalidFile);
      auto modular = read_modular_scene_source(
          std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), context);
      if (!modular) return tl::unexpected(modular.error());
      return SceneSourceSettings(std::move(*modular));
    }
    case 1:
      return record(document_codec_read_record_d(in));
    case 2:
      return record(document_codec_read_record_c(in));
    case 3:
      return record(binary_take_fm_config(in));
    case 4:
      return record(read_pluck_settings(in));
    case 5: {
      SamplerInstrumentSpec sampler;
      std::uint32_t index = 0;
      if (!r.ok(document_codec_read_record_b(in), sampler.config) || !r.u32(index)) {
        return read_failure(r);
      }
      // Only loop modes 0 and 1 are accepted; the record reader's result is checked here before
      // the sampler is built.
      if (static_cast<std::uint8_t>(sampler.config.loop_mode) > 1) {
        return scene_failure(Kind::InvalidFile);
      }
      auto sample = scene_asset_at(assets, index);
      if (!sample) return tl::unexpected(sample.error());
      sampler.sample = std::move(*sample);
      return SceneSourceSettings(std::move(sampler));
    }
    case 6:
      return read_piano_scene_source(in, assets);
    case 7:
      return record(document_codec_read_f32_record11(in));
    // This is kind 8, the guitar string, because the caller has already refused kinds above 8. A
    // new kind needs its own case and a higher bound there, or it would be read as a guitar
    // string.
    default:
      // The writer stores 1 for this kind in all cases, so another count cannot come from it.
      if (voice_count != 1) return scene_failure(Kind::InvalidFile);
      return record(binary_take_state_record_flags(in));
  }
}

// Mirrors write_engine_settings step by step. The schema decides how many work counters to take
// and the format whether effects text follows, so both must come from the checked header.
SceneResult<void> read_engine_settings(DocumentCursor& in, std::uint32_t schema,
                                       std::uint32_t format, SceneEngineSettings& settings) {
  SceneReader r(in);
  // A route takes 5 bytes; passing that size and the limit lets the count be checked before the
  // loop starts.
  auto routes = binary::binary_take_count(in, kSceneMostMpeRoutes, 5, CodecError::Invalid);
  if (!routes) return scene_failure(Kind::InvalidFile);
  for (std::uint32_t i = 0; i < *routes; ++i) {
    auto wire = in.take(5);
    if (!wire) return scene_failure(Kind::InvalidFile);
    MpeInputConfig route;
    route.input = (*wire)[0];
    route.lower_track = (*wire)[1];
    route.upper_track = (*wire)[2];
    route.lower_members = (*wire)[3];
    route.upper_members = (*wire)[4];
    // Zone sizes are checked route by route, so 8 lower and 7 upper members refuse the file here,
    // before the engine's validation sees them.
    if (!mpe_zone_layout_is_valid({route.lower_members, route.upper_members})) {
      return scene_failure(Kind::InvalidFile);
    }
    settings.mpe_routes.push_back(route);
  }
  bool present = false;
  if (!r.tag(present)) return read_failure(r);
  if (present) {
    GraphWorkLimits limits;
    for (std::size_t i = 0; i < work_counters_at(schema); ++i) {
      // Uses the same order table as the writer, so entry 8 lands in limits[11]. Below schema 28
      // the loop ends after 16 entries and limits 8, 9 and 10 keep their defaults.
      if (!r.ok(binary::binary_take_option_i64(in), limits.limits[kWorkCounterOrder[i]])) {
        return read_failure(r);
      }
    }
    settings.work_budget = limits;
  }
  if (!r.tag(present)) return read_failure(r);
  if (present) {
    ReplacementSetup setup;
    if (!r.f32(setup.latency_ceiling) || !r.u64(setup.tail_capacity)) return read_failure(r);
    settings.replacement = setup;
  }
  if (format >= 2) {
    auto text = binary::binary_take_block(in, kSceneMostEffectsJsonBytes);
    if (!text) return tl::unexpected(codec_scene_error(text.error()));
    auto effects = fx::read_effects_setup_json(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!effects) return scene_failure(Kind::InvalidFile);
    settings.effects = std::move(*effects);
  }
  return {};
}

// Joins four bytes with the lowest first: 80 BB 00 00 gives 48000. It does no bounds check, so the
// caller must make sure that four bytes exist at the offset.
std::uint32_t header_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

namespace {

// Checks the header, decodes the body, then encodes the result again and compares it with the
// input. That last step also catches differences the single readers let through, such as unused
// assets or an order the writer would not choose.
SceneResult<ColdScene> read_scene_document_bytes(std::span<const std::uint8_t> bytes,
                                                 SceneDecodeContext& context) {
  if (bytes.size() > binary::kDocumentLimit) return scene_failure(Kind::TooLarge);
  // The size test comes first, so the comparison with the magic cannot read past a short input.
  if (bytes.size() < 8 || !std::equal(kSceneMagic.begin(), kSceneMagic.end(), bytes.begin()) ||
      bytes.size() < 12) {
    return scene_failure(Kind::InvalidFile);
  }
  // From here on each header field has its length check just before it is read, so a truncated
  // file gets the error for the first field that is missing or wrong.
  const std::uint32_t format = header_u32(bytes, 8);
  if (format < 1 || format > 3) return scene_failure(Kind::UnsupportedVersion);
  if (bytes.size() < 16) return scene_failure(Kind::InvalidFile);
  // The header holds the format twice, and both copies must agree.
  if (header_u32(bytes, 12) != format) return scene_failure(Kind::UnsupportedVersion);
  if (bytes.size() < 20) return scene_failure(Kind::InvalidFile);
  const std::uint32_t schema = header_u32(bytes, 16);
  if (schema < kSceneOldestSchema || schema > kSceneNewestSchema) {
    return scene_failure(Kind::UnsupportedVersion);
  }
  if (bytes.size() < 24) return scene_failure(Kind::InvalidFile);
  const std::uint32_t sample_rate = header_u32(bytes, 20);
  if (sample_rate < kSceneLowestSampleRate || sample_rate > kSceneHighestSampleRate) {
    return scene_failure(Kind::InvalidSampleRate);
  }

  // The cursor starts after the 24 header bytes: 8 for the magic and four 32-bit fields.
  DocumentCursor in(bytes.subspan(24));
  SceneReader r(in);
  SceneTimeline timeline;
  if (format == 3) {
    SceneMusicalStart start;
    std::optional<std::uint64_t> position, tempo;
    if (!r.ok(binary::binary_take_option_i64(in), position) ||
        !r.ok(binary::binary_take_option_i64(in), tempo) || !r.tag(start.running)) {
      return read_failure(r);
    }
    if (position) start.quarter_notes = std::bit_cast<double>(*position);
    if (tempo) start.tempo_bpm = std::bit_cast<double>(*tempo);
    // The musical start is validated alone, in an otherwise default spec, so a bad tempo or
    // position is refused before the asset table is read and memory reserved for it.
    EngineSpec clock_only;
    clock_only.musical_time = MusicalTimeSpec{start.quarter_notes, start.tempo_bpm};
    if (auto valid = validate_engine_spec(EngineBuildConfig{}, clock_only); !valid) {
      return tl::unexpected(SceneError::policy_error(std::move(valid.error())));
    }
    timeline.musical_start = start;
  }
  auto assets = read_scene_asset_table(in, context);
  if (!assets) return tl::unexpected(assets.error());
  SceneEngineSettings settings;
  if (auto read = read_engine_settings(in, schema, format, settings); !read) {
    return tl::unexpected(read.error());
  }
  std::uint32_t source_count = 0;
  if (!r.f32(timeline.master_gain) ||
      !r.ok(binary::binary_take_option_i64_pair(in), timeline.loop) ||
      !r.u64(timeline.engine_capacity)) {
    return read_failure(r);
  }
  {
    // A source takes at least 14 bytes even with an empty body: kind 1, voice count 8, gain 4 and
    // notes tag 1. This bounds the count before space is reserved for the sources.
    auto count = binary::binary_take_count(in, kSceneMostSources, 14, CodecError::Invalid);
    if (!count) return scene_failure(Kind::InvalidFile);
    source_count = *count;
  }
  timeline.sources.reserve(source_count);
  std::uint64_t total_notes = 0;
  for (std::uint32_t i = 0; i < source_count; ++i) {
    std::uint8_t kind = 0;
    std::uint64_t voice_count = 0;
    // The bound on kind must hold before read_source_body is called, because its default case
    // takes what remains as kind 8.
    if (!r.u8(kind) || kind > 8 || !r.u64(voice_count)) return scene_failure(Kind::InvalidFile);
    auto body = read_source_body(in, kind, voice_count, *assets, context);
    if (!body) return tl::unexpected(body.error());
    float gain = 0.0f;
    bool has_notes = false;
    if (!r.f32(gain) || !r.tag(has_notes)) return read_failure(r);
    std::optional<std::vector<SceneNote>> notes;
    if (has_notes) {
      std::uint32_t count = 0;
      if (!r.u32(count)) return read_failure(r);
      // The sum is 64 bits wide, so adding 32-bit counts cannot wrap before the limit is tested.
      total_notes += count;
      if (total_notes > kSceneMostNotes) return scene_failure(Kind::TooLarge);
      // A note takes 25 bytes, so 60 remaining bytes allow at most 2. The check comes before the
      // reservation for the notes.
      if (count > in.remaining() / 25) return scene_failure(Kind::InvalidFile);
      notes.emplace();
      notes->reserve(count);
      for (std::uint32_t n = 0; n < count; ++n) {
        auto note = read_scene_note_record(in);
        if (!note) return scene_failure(Kind::InvalidFile);
        notes->push_back(*note);
      }
    }
    // If building the source changes a note, for example its order or an out-of-range field, the
    // bytes written later differ from the input and the file is refused.
    timeline.sources.push_back(
        make_scene_source(std::move(*body), voice_count, gain, std::move(notes)));
  }
  // Bytes after the last source are refused, so nothing can be appended to a valid document.
  if (!in.empty()) return scene_failure(Kind::InvalidFile);

  // Maps sample addresses to the digests just verified. The addresses stay valid during the
  // encoding because the asset table still holds the samples.
  KnownSceneDigests known;
  for (std::size_t i = 0; i < assets->assets.size(); ++i) {
    known.emplace(assets->assets[i].get(), assets->digests[i]);
  }
  auto scene = encode_scene_document_known(sample_rate, timeline, settings, &known);
  if (!scene) return tl::unexpected(scene.error());
  const std::vector<std::uint8_t>* canonical = scene->document.get();
  SceneResult<SceneDocumentBytes> rewritten;
  // The encoder picks the schema from the content, which may differ from the one in the file. The
  // scene is then written once more at the file's own schema, since comparing across schemas would
  // refuse a canonical file.
  if (choose_scene_schema(timeline, settings) != schema) {
    rewritten = write_scene_file_known(sample_rate, timeline, settings, schema, &known);
    if (!rewritten) return tl::unexpected(rewritten.error());
    canonical = &rewritten->bytes;
  }
  // Size and bytes must match the input exactly, so a scene has one accepted form at a given
  // schema.
  if (canonical->size() != bytes.size() ||
      !std::equal(canonical->begin(), canonical->end(), bytes.begin())) {
    return scene_failure(Kind::InvalidFile);
  }
  // The scene takes over the bytes at the file's schema, so its document equals what was read. The
  // digest must follow the new document, because the encoder computed it for the other schema.
  if (canonical != scene->document.get()) {
    scene->document =
        std::make_shared<const std::vector<std::uint8_t>>(std::move(rewritten->bytes));
    scene->digest = digest::sha256(std::span<const std::uint8_t>(*scene->document));
  }
  return scene;
}

}  // namespace

SceneResult<ColdScene> decode_scene_document(std::span<const std::uint8_t> bytes,
                                             SceneDecodeContext& context) {
  // Remembers the cache size before reading. New programs are appended at the end, so erasing from
  // this position removes what this call added and leaves earlier entries alone. After a success
  // they stay for later decodes with the same context.
  const std::size_t cached = context.compiled_resources.size();
  auto scene = read_scene_document_bytes(bytes, context);
  // A refused file keeps nothing reserved: what it compiled leaves the cache.
  if (!scene) {
    context.compiled_resources.erase(context.compiled_resources.begin() + cached,
                                     context.compiled_resources.end());
  }
  return scene;
}

}  // namespace veltrane::synth
