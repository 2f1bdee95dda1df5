// Any bytes as one replacement definition of a project: the first byte picks
// the snapshot kind, the second the track count (1 to 64), then come the
// tracks, one byte each, and the rest is the payload. It is rebuilt as the
// project reader rebuilds it: the scene decoded from the payload's scene
// bytes, then the kind's decoder; an effect setup is read from its JSON and
// built at 48 kHz, and refused unless its text is the one the builder writes
// (the reader refuses a setup saved in any other form). Nothing crashes, and a snapshot that is
// rebuilt is of its kind, holds exactly the payload, the tracks and the scene's rate, costs its
// payload plus 8 bytes a track, and keeps one control list a track for patch replacements.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/fx/graph/effects_setup_json.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/snapshot/replacement_snapshot.hpp"

namespace {

using namespace veltrane;
using synth::SceneResult;
using synth::SharedSnapshot;
using synth::SnapshotKind;

constexpr std::uint32_t kEffectsRate = 48000;

SceneResult<std::shared_ptr<const synth::ColdScene>> scene_of(
    SceneResult<std::span<const std::uint8_t>> bytes) {
  if (!bytes) return tl::unexpected(bytes.error());
  synth::SceneDecodeContext context;
  auto scene = synth::decode_scene_document(*bytes, context);
  if (!scene) return tl::unexpected(scene.error());
  return std::make_shared<const synth::ColdScene>(std::move(*scene));
}

SceneResult<SharedSnapshot> rebuild(SnapshotKind kind, std::span<const std::uint32_t> tracks,
                                    std::span<const std::uint8_t> payload) {
  switch (kind) {
    case SnapshotKind::SourceTracks: {
      auto scene = scene_of(payload);
      if (!scene) return tl::unexpected(scene.error());
      return synth::snapshot_source_tracks(tracks, std::move(*scene));
    }
    case SnapshotKind::PatchTracks: {
      auto scene = scene_of(synth::split_patch_tracks_payload(payload, tracks.size()));
      if (!scene) return tl::unexpected(scene.error());
      return synth::decode_patch_tracks_payload(tracks, std::move(*scene), payload);
    }
    case SnapshotKind::TracksWithEffects: {
      auto split = synth::split_tracks_with_effects_payload(payload, tracks.size());
      if (!split) return tl::unexpected(split.error());
      SceneResult<std::span<const std::uint8_t>> scene_bytes = split->inner_payload;
      if (split->inner_kind == SnapshotKind::PatchTracks) {
        scene_bytes = synth::split_patch_tracks_payload(split->inner_payload, tracks.size());
      }
      auto scene = scene_of(scene_bytes);
      if (!scene) return tl::unexpected(scene.error());
      return synth::decode_tracks_with_effects_payload(tracks, std::move(*scene), payload);
    }
    case SnapshotKind::EffectSetup:
      break;
  }
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  auto setup = fx::read_effects_setup_json(text);
  if (!setup) return tl::unexpected(synth::SceneError::of(synth::SceneError::Kind::InvalidFile));
  auto built = synth::build_effects_replacement(std::move(*setup), kEffectsRate);
  if (built && !std::equal(payload.begin(), payload.end(), (*built)->payload->begin(),
                           (*built)->payload->end())) {
    return tl::unexpected(synth::SceneError::of(synth::SceneError::Kind::InvalidFile));
  }
  return built;
}

void check(const synth::ReplacementSnapshot& snapshot, SnapshotKind kind,
           std::span<const std::uint32_t> tracks, std::span<const std::uint8_t> payload) {
  if (snapshot.kind != kind || snapshot.payload == nullptr ||
      !std::equal(snapshot.payload->begin(), snapshot.payload->end(), payload.begin(),
                  payload.end())) {
    std::abort();
  }
  if (kind == SnapshotKind::EffectSetup) {
    if (snapshot.byte_cost != payload.size() || snapshot_sample_rate(snapshot) != kEffectsRate ||
        !synth::resolve_track_source_slice(snapshot).empty()) {
      std::abort();
    }
    return;
  }
  const synth::ReplacementSnapshot& body = synth::snapshot_body(snapshot);
  const auto replaced = synth::resolve_track_source_slice(snapshot);
  if (snapshot.byte_cost != payload.size() + 8 * tracks.size() || body.scene == nullptr ||
      !std::equal(replaced.begin(), replaced.end(), tracks.begin(), tracks.end()) ||
      synth::snapshot_sample_rate(snapshot) != body.scene->sample_rate) {
    std::abort();
  }
  if (kind == SnapshotKind::TracksWithEffects &&
      (snapshot.inner == nullptr || snapshot.effects == nullptr ||
       snapshot.inner->kind == SnapshotKind::TracksWithEffects ||
       snapshot.inner->kind == SnapshotKind::EffectSetup)) {
    std::abort();
  }
  const bool patch = body.kind == SnapshotKind::PatchTracks;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (synth::snapshot_track_controls(snapshot, i).has_value() != patch) std::abort();
  }
  if (synth::snapshot_track_controls(snapshot, tracks.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto kind = static_cast<SnapshotKind>(data[0] % 4);
  const std::size_t count = data[1] % synth::kMaxSnapshotTracks + 1;
  if (size < 2 + count) return 0;
  const std::vector<std::uint32_t> tracks(data + 2, data + 2 + count);
  const std::span<const std::uint8_t> payload(data + 2 + count, size - 2 - count);
  const auto snapshot = rebuild(kind, tracks, payload);
  if (!snapshot) {
    if (synth::scene_error_message(snapshot.error()).empty()) std::abort();
    return 0;
  }
  check(**snapshot, kind, tracks, payload);
  return 0;
}
