// A replacement snapshot: an immutable, self-contained description of one
// graph replacement (new sources, a new effect setup, new modular programs,
// or sources with effects) with its canonical payload. Built once, shared by
// reference; the engine sees it only through its stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/fx/graph/effects_setup.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/engine/replacement/replacement_stamp.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/snapshot/snapshot_payload.hpp"

namespace veltrane::synth {

// A track's new source, from the track replacement.
struct SourceRef;

struct ReplacementSnapshot {
  SnapshotKind kind = SnapshotKind::SourceTracks;
  std::shared_ptr<const std::vector<std::uint8_t>> payload;
  // The payload length plus 8 bytes per replaced track.
  std::uint64_t byte_cost = 0;
  // SourceTracks and PatchTracks: the scene of the new sources and the
  // tracks they replace, in scene order.
  std::shared_ptr<const ColdScene> scene;
  std::vector<std::uint32_t> tracks;
  // PatchTracks: one per scene source.
  std::vector<TrackControls> track_controls;
  // EffectSetup.
  std::shared_ptr<const fx::EffectsSetup> effects_setup;
  std::uint32_t effects_sample_rate = 0;
  // TracksWithEffects.
  std::shared_ptr<const ReplacementSnapshot> inner;
  std::shared_ptr<const EffectControlRevision> effects;
  // Identity, sequence and the committed flag; the only part that changes.
  mutable ReplacementStamp stamp;
};

using SharedSnapshot = std::shared_ptr<const ReplacementSnapshot>;

SceneResult<SharedSnapshot> snapshot_source_tracks(std::span<const std::uint32_t> tracks,
                                                   std::shared_ptr<const ColdScene> scene);
// The scene a saved graph replacement installs: one source per replaced
// track, in track order, at `sample_rate` with the default scene settings
// (the form `snapshot_source_tracks` accepts).
SceneResult<std::shared_ptr<const ColdScene>> build_replacement_scene_graph(
    std::uint32_t sample_rate, std::span<const SceneSource> sources);
// A track's new source as a scene source: no notes, gain 1, the reference's
// voice count; a modular source carries the patch its program was compiled
// from.
SceneSource scene_source_of_instrument(const InstrumentSpec& instrument);
// The sources of `refs`, in their order, as a scene of their own at
// `sample_rate`, replacing the references' tracks.
SceneResult<SharedSnapshot> snapshot_source_refs(std::uint32_t sample_rate,
                                                 std::span<const SourceRef> refs);
SceneResult<SharedSnapshot> snapshot_patch_tracks(std::span<const std::uint32_t> tracks,
                                                  std::shared_ptr<const ColdScene> scene,
                                                  std::vector<TrackControls> controls);
SceneResult<SharedSnapshot> snapshot_tracks_with_effects(
    SharedSnapshot inner, std::shared_ptr<const EffectControlRevision> effects);
// Checks the setup by preparing it for 256 tracks at the rate; the payload is
// its compact JSON.
SceneResult<SharedSnapshot> build_effects_replacement(fx::EffectsSetup setup,
                                                      std::uint32_t sample_rate);

// A track's saved control changes as the authored updates a rebind admits.
std::vector<AuthoredControlUpdate> authored_control_updates(
    std::span<const ModularParamChange> controls);

// The embedded scene bytes, once the controls part decodes for the count.
SceneResult<std::span<const std::uint8_t>> split_patch_tracks_payload(
    std::span<const std::uint8_t> payload, std::size_t track_count);
SceneResult<SharedSnapshot> decode_patch_tracks_payload(std::span<const std::uint32_t> tracks,
                                                        std::shared_ptr<const ColdScene> scene,
                                                        std::span<const std::uint8_t> payload);

struct TracksWithEffectsSplit {
  SnapshotKind inner_kind = SnapshotKind::SourceTracks;
  std::span<const std::uint8_t> inner_payload;
  std::shared_ptr<const EffectControlRevision> effects;
};
SceneResult<TracksWithEffectsSplit> split_tracks_with_effects_payload(
    std::span<const std::uint8_t> payload, std::size_t track_count);
// `scene` is that of the inner snapshot.
SceneResult<SharedSnapshot> decode_tracks_with_effects_payload(
    std::span<const std::uint32_t> tracks, std::shared_ptr<const ColdScene> scene,
    std::span<const std::uint8_t> payload);

// The snapshot a TracksWithEffects wraps; the snapshot itself otherwise.
const ReplacementSnapshot& snapshot_body(const ReplacementSnapshot& snapshot) noexcept;
// The tracks replaced: empty for an effect setup.
std::span<const std::uint32_t> resolve_track_source_slice(
    const ReplacementSnapshot& snapshot) noexcept;
// The saved controls of the track at `position`, for patch replacements.
std::optional<std::span<const ModularParamChange>> snapshot_track_controls(
    const ReplacementSnapshot& snapshot, std::size_t position) noexcept;
// The rate of the snapshot's scene, or an effect setup's own.
std::uint32_t snapshot_sample_rate(const ReplacementSnapshot& snapshot) noexcept;

}  // namespace veltrane::synth
