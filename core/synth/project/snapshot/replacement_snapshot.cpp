/*
 * Builds replacement snapshots and decodes saved ones, keeping one canonical payload for each. The
 * builders check their input, encode the payload, and only then move the scene, controls or
 * effects into the new snapshot. Track snapshots must carry a scene that encodes to the same bytes
 * from its sources alone. The decoders do not trust the parsed parts as they are: they pass them
 * to the same builders and accept the result only if its payload equals the input byte for byte.
 * The accessors at the end look through a TracksWithEffects wrapper to the snapshot inside it.
 */
#include "core/synth/project/snapshot/replacement_snapshot.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/fx/graph/effects_setup_json.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "core/synth/engine/replacement/track/track_replacement.hpp"

namespace veltrane::synth {
namespace {

using Kind = SceneError::Kind;

constexpr std::uint32_t kMaxTrackNumber = 255;
// One more than kMaxTrackNumber, so an effect setup is prepared for every track number a snapshot
// can name, 0 to 255.
constexpr std::size_t kEffectsCheckTracks = 256;
constexpr std::uint64_t kCostPerTrack = 8;

tl::unexpected<SceneError> scene_error(Kind kind) { return tl::unexpected(SceneError::of(kind)); }
// Only TooLarge keeps its meaning; every other codec error becomes InvalidFile.
tl::unexpected<SceneError> from_codec(binary::CodecError error) {
  return scene_error(error == binary::CodecError::TooLarge ? Kind::TooLarge : Kind::InvalidFile);
}

// Accepts a non-empty list of distinct track numbers up to 255, in any order, since the order
// pairs tracks with scene sources.
bool track_list_valid(std::span<const std::uint32_t> tracks) {
  if (tracks.empty() || tracks.size() > kMaxSnapshotTracks) return false;
  std::array<bool, kMaxTrackNumber + 1> seen{};
  for (const std::uint32_t track : tracks) {
    // The range test must come first, as it keeps 256 and above from indexing past `seen`.
    if (track > kMaxTrackNumber || seen[track]) return false;
    seen[track] = true;
  }
  return true;
}

// A payload of 100 bytes for 2 tracks costs 116. The limit is tested by subtraction because the
// sum itself could wrap.
SceneResult<std::uint64_t> byte_cost(std::size_t payload, std::size_t tracks) {
  const std::uint64_t per_tracks = kCostPerTrack * tracks;
  if (payload > std::numeric_limits<std::uint64_t>::max() - per_tracks) {
    return scene_error(Kind::TooLarge);
  }
  return payload + per_tracks;
}

// Steps shared by the source and patch builders: the track list, and a scene
// that holds nothing but its sources in canonical form.
SceneResult<void> check_sources_only(std::span<const std::uint32_t> tracks,
                                     const ColdScene& scene) {
  // The document is tested here because it is dereferenced below, and by the callers once this
  // check has passed.
  if (!track_list_valid(tracks) || tracks.size() != scene.timeline.sources.size() ||
      !scene.document) {
    return scene_error(Kind::InvalidFile);
  }
  // Encodes the sources again with an otherwise empty timeline and default settings. If the
  // scene's document holds anything more, or was not written in canonical form, the bytes differ
  // and the scene is refused.
  SceneTimeline timeline;
  timeline.sources = scene.timeline.sources;
  auto again = encode_scene_document(scene.sample_rate, timeline, SceneEngineSettings{});
  if (!again) return tl::unexpected(again.error());
  if (!again->document || *again->document != *scene.document) {
    return scene_error(Kind::InvalidFile);
  }
  return {};
}

// Entry i of the controls belongs to source i, so the sizes must match before the loop indexes
// both. A source that is not modular, or has no program, fails the whole list.
bool controls_admitted(const ColdScene& scene, std::span<const TrackControls> controls) {
  if (controls.size() != scene.timeline.sources.size()) return false;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const auto* modular = std::get_if<ModularSceneSource>(&scene.timeline.sources[i].settings);
    if (modular == nullptr || !modular->program || !track_controls_well_formed(controls[i])) {
      return false;
    }
    const std::vector<AuthoredControlUpdate> updates =
        authored_control_updates(controls[i].controls);
    // Rebinding the program to itself tests whether these updates and global controls are admitted
    // for it; the answer is all that is kept.
    if (!admit_program_rebind(modular->program, modular->program, updates,
                              controls[i].global_controls)) {
      return false;
    }
  }
  return true;
}

// Returns a non-const pointer so that a builder can fill in the remaining fields. The builders
// hand it out as SharedSnapshot, which is const.
std::shared_ptr<ReplacementSnapshot> new_snapshot(SnapshotKind kind,
                                                  std::vector<std::uint8_t> payload) {
  auto snapshot = std::make_shared<ReplacementSnapshot>();
  snapshot->kind = kind;
  snapshot->payload = std::make_shared<const std::vector<std::uint8_t>>(std::move(payload));
  return snapshot;
}

// Last step of both decoders. A builder's error passes through unchanged, and a rebuilt payload
// that differs in length or in one byte is InvalidFile.
SceneResult<SharedSnapshot> same_payload(SceneResult<SharedSnapshot> rebuilt,
                                         std::span<const std::uint8_t> payload) {
  if (!rebuilt) return rebuilt;
  const auto& bytes = *(*rebuilt)->payload;
  if (!std::equal(bytes.begin(), bytes.end(), payload.begin(), payload.end())) {
    return scene_error(Kind::InvalidFile);
  }
  return rebuilt;
}

}  // namespace

// Keeps the order and the 32-bit or 64-bit width of each change. Other kinds of change are left
// out, so the result can be shorter than the input; controls_admitted has already refused such
// kinds through track_controls_well_formed.
std::vector<AuthoredControlUpdate> authored_control_updates(
    std::span<const ModularParamChange> controls) {
  std::vector<AuthoredControlUpdate> updates;
  updates.reserve(controls.size());
  for (const ModularParamChange& change : controls) {
    if (const auto* p = std::get_if<ParameterChange>(&change)) {
      updates.push_back(
          {AuthoredControlUpdate::Parameter32{p->key.node, p->key.parameter, p->value}});
    } else if (const auto* p = std::get_if<ParameterChange64>(&change)) {
      updates.push_back(
          {AuthoredControlUpdate::Parameter64{p->key.node, p->key.parameter, p->value}});
    } else if (const auto* m = std::get_if<MacroChange>(&change)) {
      updates.push_back({AuthoredControlUpdate::Macro32{m->id, m->value}});
    } else if (const auto* m = std::get_if<MacroChange64>(&change)) {
      updates.push_back({AuthoredControlUpdate::Macro64{m->id, m->value}});
    }
  }
  return updates;
}

SceneResult<SharedSnapshot> snapshot_source_tracks(std::span<const std::uint32_t> tracks,
                                                   std::shared_ptr<const ColdScene> scene) {
  if (!scene) return scene_error(Kind::InvalidFile);
  if (auto checked = check_sources_only(tracks, *scene); !checked) {
    return tl::unexpected(checked.error());
  }
  // The payload is a copy of the scene document itself, with no framing. That is why
  // decode_tracks_with_effects_payload can compare an inner source payload directly with the
  // document.
  auto snapshot = new_snapshot(SnapshotKind::SourceTracks, *scene->document);
  auto cost = byte_cost(snapshot->payload->size(), tracks.size());
  if (!cost) return tl::unexpected(cost.error());
  snapshot->byte_cost = *cost;
  snapshot->tracks.assign(tracks.begin(), tracks.end());
  // Moved last, because the payload above is read through this pointer.
  snapshot->scene = std::move(scene);
  return snapshot;
}

// Track numbers play no part here; the list is checked when the scene is passed to
// snapshot_source_tracks. Using an otherwise empty timeline and default settings is what lets the
// scene pass check_sources_only.
SceneResult<std::shared_ptr<const ColdScene>> build_replacement_scene_graph(
    std::uint32_t sample_rate, std::span<const SceneSource> sources) {
  SceneTimeline timeline;
  timeline.sources.assign(sources.begin(), sources.end());
  auto encoded = encode_scene_document(sample_rate, timeline, SceneEngineSettings{});
  if (!encoded) return tl::unexpected(encoded.error());
  return std::make_shared<const ColdScene>(std::move(*encoded));
}

SceneSource scene_source_of_instrument(const InstrumentSpec& instrument) {
  SceneSourceSettings settings = std::visit(
      [](const auto& model) -> SceneSourceSettings {
        using T = std::decay_t<decltype(model)>;
        if constexpr (std::is_same_v<T, ModularInstrumentSpec>) {
          // Without a program there is no patch to recover, so an empty modular source results.
          // snapshot_source_refs refuses such a reference before it gets here.
          if (!model.program) return ModularSceneSource{};
          return ModularSceneSource(program_patch(*model.program), model.program.clone());
        } else {
          return model;
        }
      },
      instrument.model);
  return make_scene_source(std::move(settings), instrument.voice_count, 1.0f, std::nullopt);
}

// Track numbers are capped at 256 before they are narrowed to 32 bits. Without the cap, 4294967299
// would become 3 and replace the wrong track; with it, the number becomes 256, which
// track_list_valid refuses. That refusal comes only after the scene has been encoded, so an
// encoding error is reported first.
SceneResult<SharedSnapshot> snapshot_source_refs(std::uint32_t sample_rate,
                                                 std::span<const SourceRef> refs) {
  SceneTimeline timeline;
  std::vector<std::uint32_t> tracks;
  timeline.sources.reserve(refs.size());
  tracks.reserve(refs.size());
  for (const SourceRef& ref : refs) {
    const auto* modular = std::get_if<ModularInstrumentSpec>(&ref.instrument.model);
    if (modular != nullptr && !modular->program) return scene_error(Kind::InvalidFile);
    // A track beyond the largest index must stay beyond it once narrowed.
    tracks.push_back(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(ref.track, kMaxTrackNumber + 1)));
    timeline.sources.push_back(scene_source_of_instrument(ref.instrument));
  }
  auto scene = encode_scene_document(sample_rate, timeline, SceneEngineSettings{});
  if (!scene) return tl::unexpected(scene.error());
  return snapshot_source_tracks(tracks, std::make_shared<const ColdScene>(std::move(*scene)));
}

SceneResult<SharedSnapshot> snapshot_patch_tracks(std::span<const std::uint32_t> tracks,
                                                  std::shared_ptr<const ColdScene> scene,
                                                  std::vector<TrackControls> controls) {
  // The two checks together tie the sizes: controls match sources here and tracks match sources
  // below, so position i means the same track in all three.
  if (!scene || !controls_admitted(*scene, controls)) return scene_error(Kind::InvalidFile);
  if (auto checked = check_sources_only(tracks, *scene); !checked) {
    return tl::unexpected(checked.error());
  }
  binary::DocumentBuffer out;
  // Dereferencing the document relies on check_sources_only having found one. If writing fails,
  // the partly filled buffer is dropped with the return.
  if (auto written = write_patch_tracks_payload(*scene->document, controls, out); !written) {
    return from_codec(written.error());
  }
  auto snapshot = new_snapshot(SnapshotKind::PatchTracks, out.release());
  auto cost = byte_cost(snapshot->payload->size(), tracks.size());
  if (!cost) return tl::unexpected(cost.error());
  snapshot->byte_cost = *cost;
  snapshot->tracks.assign(tracks.begin(), tracks.end());
  snapshot->scene = std::move(scene);
  snapshot->track_controls = std::move(controls);
  return snapshot;
}

SceneResult<SharedSnapshot> snapshot_tracks_with_effects(
    SharedSnapshot inner, std::shared_ptr<const EffectControlRevision> effects) {
  // Accepting only the two track kinds keeps wrapping to one level, so snapshot_body never has to
  // unwrap twice.
  if (!inner || !effects ||
      (inner->kind != SnapshotKind::SourceTracks && inner->kind != SnapshotKind::PatchTracks)) {
    return scene_error(Kind::InvalidFile);
  }
  auto json = fx::effects_setup_json_text(effects->setup);
  if (!json) return scene_error(Kind::InvalidFile);
  // A view into `json`, which must stay alive until the payload is written.
  const std::span<const std::uint8_t> json_bytes(
      reinterpret_cast<const std::uint8_t*>(json->data()), json->size());
  binary::DocumentBuffer out;
  if (auto written =
          write_tracks_with_effects_payload(static_cast<std::uint8_t>(inner->kind), *inner->payload,
                                            json_bytes, effects->controls, out);
      !written) {
    return from_codec(written.error());
  }
  auto snapshot = new_snapshot(SnapshotKind::TracksWithEffects, out.release());
  // The outer payload already contains the inner one, so the inner byte_cost is not added. Only
  // the track count is taken from the inner snapshot, and it must be read before `inner` is moved.
  // The wrapper's own `tracks` and `scene` stay empty.
  auto cost = byte_cost(snapshot->payload->size(), inner->tracks.size());
  if (!cost) return tl::unexpected(cost.error());
  snapshot->byte_cost = *cost;
  snapshot->inner = std::move(inner);
  snapshot->effects = std::move(effects);
  return snapshot;
}

SceneResult<SharedSnapshot> build_effects_replacement(fx::EffectsSetup setup,
                                                      std::uint32_t sample_rate) {
  // The rate is checked before the setup is prepared, so a bad rate is reported as
  // InvalidSampleRate and not as an effect graph error.
  if (sample_rate < kSceneLowestSampleRate || sample_rate > kSceneHighestSampleRate) {
    return scene_error(Kind::InvalidSampleRate);
  }
  // The prepared result is discarded; only its error matters, and its text goes into the policy
  // error.
  if (auto prepared =
          fx::prepare_effects_setup(setup, static_cast<float>(sample_rate), kEffectsCheckTracks);
      !prepared) {
    return tl::unexpected(SceneError::policy_error(EngineBuildError{
        EngineBuildError::Kind::EffectGraph, fx::fmt_effect_graph_error(prepared.error()), {}}));
  }
  auto text = fx::effects_setup_json_text(setup);
  if (!text) return scene_error(Kind::InvalidFile);
  const std::string json = std::move(*text);
  if (json.size() > kMaxEffectSetupJsonBytes) return scene_error(Kind::TooLarge);
  auto snapshot =
      new_snapshot(SnapshotKind::EffectSetup, std::vector<std::uint8_t>(json.begin(), json.end()));
  // An effect setup replaces no tracks, so its cost is the payload length alone.
  snapshot->byte_cost = snapshot->payload->size();
  // The setup is moved only after it has been prepared and turned into JSON, since both steps read
  // it.
  snapshot->effects_setup = std::make_shared<const fx::EffectsSetup>(std::move(setup));
  snapshot->effects_sample_rate = sample_rate;
  return snapshot;
}

SceneResult<std::span<const std::uint8_t>> split_patch_tracks_payload(
    std::span<const std::uint8_t> payload, std::size_t track_count) {
  // The payload opens with an 8-byte scene length, so anything shorter cannot be a frame.
  if (payload.size() < 8) return scene_error(Kind::InvalidFile);
  auto frame = read_patch_tracks_frame(payload, track_count);
  if (!frame) return from_codec(frame.error());
  // The span points into `payload` and is valid only as long as those bytes are.
  return frame->scene;
}

SceneResult<SharedSnapshot> decode_patch_tracks_payload(std::span<const std::uint32_t> tracks,
                                                        std::shared_ptr<const ColdScene> scene,
                                                        std::span<const std::uint8_t> payload) {
  auto frame = read_patch_tracks_frame(payload, tracks.size());
  if (!frame) return from_codec(frame.error());
  // The caller supplies the decoded scene, so its document must match the embedded bytes exactly;
  // otherwise the controls would be attached to a different scene.
  if (!scene || !scene->document ||
      !std::equal(frame->scene.begin(), frame->scene.end(), scene->document->begin(),
                  scene->document->end())) {
    return scene_error(Kind::InvalidFile);
  }
  return same_payload(snapshot_patch_tracks(tracks, std::move(scene), std::move(frame->tracks)),
                      payload);
}

SceneResult<TracksWithEffectsSplit> split_tracks_with_effects_payload(
    std::span<const std::uint8_t> payload, std::size_t track_count) {
  // This check parses the effects only to test them, so they are read again below to be kept. It
  // also limits the inner kind to the two accepted codes, which the cast to SnapshotKind relies
  // on.
  auto frame = check_tracks_with_effects_payload(payload, track_count);
  if (!frame) return from_codec(frame.error());
  auto effects = read_effect_control_revision(*frame);
  if (!effects) return from_codec(effects.error());
  return TracksWithEffectsSplit{static_cast<SnapshotKind>(frame->inner_kind), frame->inner_payload,
                                std::make_shared<const EffectControlRevision>(std::move(*effects))};
}

SceneResult<SharedSnapshot> decode_tracks_with_effects_payload(
    std::span<const std::uint32_t> tracks, std::shared_ptr<const ColdScene> scene,
    std::span<const std::uint8_t> payload) {
  auto split = split_tracks_with_effects_payload(payload, tracks.size());
  if (!split) return tl::unexpected(split.error());
  SceneResult<SharedSnapshot> inner;
  if (split->inner_kind == SnapshotKind::PatchTracks) {
    inner = decode_patch_tracks_payload(tracks, std::move(scene), split->inner_payload);
  } else {
    // For source tracks the inner payload is the bare scene document. The frame check has not
    // looked inside it, so it is compared here.
    if (!scene || !scene->document ||
        !std::equal(split->inner_payload.begin(), split->inner_payload.end(),
                    scene->document->begin(), scene->document->end())) {
      return scene_error(Kind::InvalidFile);
    }
    inner = snapshot_source_tracks(tracks, std::move(scene));
  }
  if (!inner) return inner;
  // The comparison covers the whole outer payload, including the framing and the effects.
  return same_payload(snapshot_tracks_with_effects(std::move(*inner), std::move(split->effects)),
                      payload);
}

// The result refers to the argument or to the snapshot it owns, so it must not outlive the
// argument. A wrapper with no inner snapshot is returned as itself.
const ReplacementSnapshot& snapshot_body(const ReplacementSnapshot& snapshot) noexcept {
  return snapshot.kind == SnapshotKind::TracksWithEffects && snapshot.inner ? *snapshot.inner
                                                                            : snapshot;
}

std::span<const std::uint32_t> resolve_track_source_slice(
    const ReplacementSnapshot& snapshot) noexcept {
  return snapshot_body(snapshot).tracks;
}

// `position` is the place in scene order, not the track number. A patch track without changes
// gives an empty span, while another snapshot kind or a position past the end gives nullopt.
std::optional<std::span<const ModularParamChange>> snapshot_track_controls(
    const ReplacementSnapshot& snapshot, std::size_t position) noexcept {
  const ReplacementSnapshot& body = snapshot_body(snapshot);
  if (body.kind != SnapshotKind::PatchTracks || position >= body.track_controls.size()) {
    return std::nullopt;
  }
  return std::span<const ModularParamChange>(body.track_controls[position].controls);
}

// An effect setup is handled first because it has no scene. 0 means that no scene is present.
std::uint32_t snapshot_sample_rate(const ReplacementSnapshot& snapshot) noexcept {
  if (snapshot.kind == SnapshotKind::EffectSetup) return snapshot.effects_sample_rate;
  const ReplacementSnapshot& body = snapshot_body(snapshot);
  return body.scene ? body.scene->sample_rate : 0;
}

}  // namespace veltrane::synth
