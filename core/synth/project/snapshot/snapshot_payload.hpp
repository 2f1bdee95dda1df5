// The byte forms inside replacement snapshots that do not depend on a scene:
// the saved controls of the tracks of a patch replacement, and the framing of
// a replacement that carries effects. Readers check every count and length
// against what remains before anything is reserved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/binary/binary_document.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/engine/effects/effect_controls.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxSnapshotTracks = 64;
inline constexpr std::uint64_t kMaxSnapshotControls = 1000000;
inline constexpr std::size_t kMaxEffectSetupJsonBytes = 8388608;
// A control tag, a macro id byte and a binary32 value.
inline constexpr std::size_t kMinControlRecordSize = 6;
// A master bus byte, a node, a code byte and a binary64 value.
inline constexpr std::size_t kMinEffectControlRecordSize = 14;

// The saved controls of one track of a patch replacement: parameter changes
// (binary32 or binary64) with distinct keys, then macro changes with distinct
// ids, every value finite; and optionally the global controls to apply
// (`from`) with their baseline (`to`, the program's own state).
struct TrackControls {
  std::vector<ModularParamChange> controls;
  std::optional<GlobalControlsPair> global_controls;
};

enum class SnapshotKind : std::uint8_t {
  SourceTracks = 0,
  EffectSetup = 1,
  PatchTracks = 2,
  TracksWithEffects = 3,
};

// The list's own rules; the program it meets is checked by the builder.
bool track_controls_well_formed(const TrackControls& controls) noexcept;
bool track_controls_hold_parameter64(const TrackControls& controls) noexcept;
bool track_controls_hold_macro64(const TrackControls& controls) noexcept;

// The track count, then one record per track. Invalid for a list that breaks
// its rules.
binary::CodecStatus write_track_controls_part(std::span<const TrackControls> tracks,
                                              binary::DocumentBuffer& out);
// Reads the part to the end of `in`: exactly `expected` tracks (1 to 64) and
// nothing after them.
binary::CodecResult<std::vector<TrackControls>> read_track_controls_part(binary::DocumentCursor& in,
                                                                         std::size_t expected);

struct PatchTracksFrame {
  std::span<const std::uint8_t> scene;
  std::vector<TrackControls> tracks;
};

binary::CodecStatus write_patch_tracks_payload(std::span<const std::uint8_t> scene,
                                               std::span<const TrackControls> tracks,
                                               binary::DocumentBuffer& out);
binary::CodecResult<PatchTracksFrame> read_patch_tracks_frame(std::span<const std::uint8_t> payload,
                                                              std::size_t track_count);

struct TracksWithEffectsFrame {
  std::uint8_t inner_kind = 0;
  std::span<const std::uint8_t> inner_payload;
  std::span<const std::uint8_t> setup_json;
  std::vector<EffectControlUpdate> controls;
};

binary::CodecStatus write_tracks_with_effects_payload(std::uint8_t inner_kind,
                                                      std::span<const std::uint8_t> inner_payload,
                                                      std::span<const std::uint8_t> setup_json,
                                                      std::span<const EffectControlUpdate> controls,
                                                      binary::DocumentBuffer& out);
// The framing only: the inner kind (0 or 2), both lengths within what remains
// (a setup above its limit is TooLarge), 1 to 256 well-formed controls, and no
// bytes after them.
binary::CodecResult<TracksWithEffectsFrame> read_tracks_with_effects_frame(
    std::span<const std::uint8_t> payload);

// An effect setup with the control batch that goes with it.
struct EffectControlRevision {
  fx::EffectsSetup setup;
  std::vector<EffectControlUpdate> controls;
};

// The frame's setup read from its JSON, its batch validated for it, and the
// JSON exactly the setup's compact text; Invalid otherwise.
binary::CodecResult<EffectControlRevision> read_effect_control_revision(
    const TracksWithEffectsFrame& frame);
// The whole check of an effect-carrying payload: framing, effect replacement
// and, for inner patch tracks, the inner payload's controls part.
binary::CodecResult<TracksWithEffectsFrame> check_tracks_with_effects_payload(
    std::span<const std::uint8_t> payload, std::size_t track_count);

binary::CodecStatus write_effect_control_record(const EffectControlUpdate& update,
                                                binary::DocumentBuffer& out);
binary::CodecResult<EffectControlUpdate> read_effect_control_record(binary::DocumentCursor& in);

}  // namespace veltrane::synth
