/*
 * Writes and reads the binary payloads of patch-track and tracks-with-effects snapshots. The
 * writers check their limits and put lengths and counts ahead of the data; the readers mirror that
 * order through a cursor. The readers test each count against a limit before reserving memory and
 * refuse bytes left over at the end. Both directions use track_controls_well_formed, so a control
 * list that cannot be written cannot be read either. Frames borrow their byte ranges from the
 * payload, which must outlive them.
 */
#include "core/synth/project/snapshot/snapshot_payload.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/binary/codec_try.hpp"
#include "core/fx/graph/effects_setup_json.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"
#include "core/synth/instruments/settings/settings_records.hpp"

namespace veltrane::synth {
namespace {

using binary::CodecError;
using binary::CodecResult;
using binary::CodecStatus;
using binary::DocumentBuffer;
using binary::DocumentCursor;

// These codes are the first byte of a tracks-with-effects payload. The writer and the reader
// refuse every other value.
constexpr std::uint8_t kInnerSourceTracks = 0;
constexpr std::uint8_t kInnerPatchTracks = 2;

CodecStatus invalid() { return tl::make_unexpected(CodecError::Invalid); }

// Parameters first (0), then macros (1); anything else may not be saved.
std::optional<int> control_rank(const ModularParamChange& change) noexcept {
  return std::visit(
      [](const auto& c) -> std::optional<int> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ParameterChange> || std::is_same_v<T, ParameterChange64>) {
          // A NaN or an infinity gets no rank, which makes the whole control list invalid.
          if (!std::isfinite(c.value)) return std::nullopt;
          return 0;
        } else if constexpr (std::is_same_v<T, MacroChange> || std::is_same_v<T, MacroChange64>) {
          if (!std::isfinite(c.value)) return std::nullopt;
          return 1;
        } else {
          return std::nullopt;
        }
      },
      change);
}

// Checks ranks and order; hands the keys and ids out for the repeat check.
bool controls_ordered(const std::vector<ModularParamChange>& controls,
                      std::vector<ParameterKey>& keys, std::vector<std::uint32_t>& ids) {
  // Ranks may stay level or rise: 0, 0, 1 passes, while 0, 1, 0 fails at the last change because 0
  // is below 1.
  int last = 0;
  for (const ModularParamChange& change : controls) {
    const std::optional<int> rank = control_rank(change);
    if (!rank || *rank < last) return false;
    last = *rank;
    // Both widths go into the same list, so a parameter set once in 32 bits and once in 64 bits
    // counts as a repeat. The macro ids below work the same way.
    if (const auto* p = std::get_if<ParameterChange>(&change)) keys.push_back(p->key);
    if (const auto* p = std::get_if<ParameterChange64>(&change)) keys.push_back(p->key);
    if (const auto* m = std::get_if<MacroChange>(&change)) ids.push_back(m->id);
    if (const auto* m = std::get_if<MacroChange64>(&change)) ids.push_back(m->id);
  }
  return true;
}

template <typename T>
bool all_distinct(std::vector<T>& values) {
  // Sorting brings equal values together, so comparing neighbours is enough. It reorders the
  // caller's vector, which here is a scratch list and not the saved controls.
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) == values.end();
}

template <typename T>
bool holds_change(const TrackControls& controls) noexcept {
  return std::any_of(controls.controls.begin(), controls.controls.end(),
                     [](const ModularParamChange& c) { return std::holds_alternative<T>(c); });
}

// Layout: the change count, the changes, a flag, and if the flag is set the `from` state followed
// by the `to` state. read_track_record depends on this order.
CodecStatus write_track_record(const TrackControls& track, DocumentBuffer& out) {
  VT_CODEC_TRY(binary::binary_put_i32(out, static_cast<std::uint32_t>(track.controls.size())));
  for (const ModularParamChange& change : track.controls) {
    VT_CODEC_TRY(binary_encode_engine_command(change, out));
  }
  VT_CODEC_TRY(binary::binary_put_bool(out, track.global_controls.has_value()));
  if (track.global_controls) {
    VT_CODEC_TRY(write_global_controls_record(track.global_controls->from, out));
    VT_CODEC_TRY(write_global_controls_record(track.global_controls->to, out));
  }
  return {};
}

CodecResult<GlobalControlState> read_valid_state(DocumentCursor& in) {
  VT_CODEC_TAKE(const GlobalControlState state, read_global_controls_record(in));
  if (!global_controls_are_valid(state)) return tl::make_unexpected(CodecError::Invalid);
  return state;
}

// `total` runs across all the tracks of one payload, so the limit applies to their sum and not to
// each track alone.
CodecResult<TrackControls> read_track_record(DocumentCursor& in, std::uint64_t& total) {
  VT_CODEC_TAKE(const std::uint32_t count, binary::binary_take_i32(in));
  // The subtraction cannot wrap, because this same test keeps `total` within the limit. Dividing
  // the remaining bytes by the smallest record size refuses a count the payload could not hold,
  // before memory is reserved for it.
  if (count > kMaxSnapshotControls - total || count > in.remaining() / kMinControlRecordSize) {
    return tl::make_unexpected(CodecError::Invalid);
  }
  total += count;
  TrackControls track;
  track.controls.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    VT_CODEC_TAKE(ModularParamChange change, binary_decode_engine_command(in));
    track.controls.push_back(change);
  }
  VT_CODEC_TAKE(const bool present, binary::binary_take_bool(in));
  if (present) {
    // The first state read is the one written as `from`, the second the one written as `to`.
    VT_CODEC_TAKE(const GlobalControlState applied, read_valid_state(in));
    VT_CODEC_TAKE(const GlobalControlState baseline, read_valid_state(in));
    track.global_controls = GlobalControlsPair{applied, baseline};
  }
  // Decoding the changes one by one does not show whether they are in order or repeated, so the
  // finished record is checked as a whole.
  if (!track_controls_well_formed(track)) return tl::make_unexpected(CodecError::Invalid);
  return track;
}

// Reads a u64 length and borrows that many bytes, comparing the length with
// what remains: adding it to a position could wrap.
CodecResult<std::span<const std::uint8_t>> take_u64_run(DocumentCursor& in) {
  VT_CODEC_TAKE(const std::uint64_t length, binary::binary_take_i64(in));
  if (length > in.remaining()) return tl::make_unexpected(CodecError::Invalid);
  // The length is now known to fit in what remains, so the cast loses nothing.
  return in.take(static_cast<std::size_t>(length));
}

}  // namespace

// The order check runs first and also collects the keys and ids that the repeat checks need. An
// empty list without global controls is well formed.
bool track_controls_well_formed(const TrackControls& controls) noexcept {
  std::vector<ParameterKey> keys;
  std::vector<std::uint32_t> ids;
  if (!controls_ordered(controls.controls, keys, ids)) return false;
  if (!all_distinct(keys) || !all_distinct(ids)) return false;
  return !controls.global_controls || (global_controls_are_valid(controls.global_controls->from) &&
                                       global_controls_are_valid(controls.global_controls->to));
}

bool track_controls_hold_parameter64(const TrackControls& controls) noexcept {
  return holds_change<ParameterChange64>(controls);
}
bool track_controls_hold_macro64(const TrackControls& controls) noexcept {
  return holds_change<MacroChange64>(controls);
}

// All tracks are checked before the first byte is written, so a refused list leaves `out` as it
// was.
CodecStatus write_track_controls_part(std::span<const TrackControls> tracks, DocumentBuffer& out) {
  if (tracks.empty() || tracks.size() > kMaxSnapshotTracks) return invalid();
  std::uint64_t total = 0;
  for (const TrackControls& track : tracks) {
    total += track.controls.size();
    if (!track_controls_well_formed(track) || total > kMaxSnapshotControls) return invalid();
  }
  VT_CODEC_TRY(binary::binary_put_i32(out, static_cast<std::uint32_t>(tracks.size())));
  for (const TrackControls& track : tracks) VT_CODEC_TRY(write_track_record(track, out));
  return {};
}

CodecResult<std::vector<TrackControls>> read_track_controls_part(DocumentCursor& in,
                                                                 std::size_t expected) {
  VT_CODEC_TAKE(const std::uint32_t count, binary::binary_take_i32(in));
  // The count must match the number of tracks the caller is replacing, and it is limited before it
  // sizes the vector.
  if (count != expected || count == 0 || count > kMaxSnapshotTracks) {
    return tl::make_unexpected(CodecError::Invalid);
  }
  std::vector<TrackControls> tracks;
  tracks.reserve(count);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    VT_CODEC_TAKE(TrackControls track, read_track_record(in, total));
    tracks.push_back(std::move(track));
  }
  // The controls must be the last part of the payload, so leftover bytes are an error.
  if (!in.empty()) return tl::make_unexpected(CodecError::Invalid);
  return tracks;
}

// Layout: an 8-byte scene length, the scene, then the controls part. For a scene of 100 bytes the
// controls start at offset 108. The scene is written before the controls are checked, so on
// failure `out` holds a partial payload that the caller must discard.
CodecStatus write_patch_tracks_payload(std::span<const std::uint8_t> scene,
                                       std::span<const TrackControls> tracks, DocumentBuffer& out) {
  VT_CODEC_TRY(binary::binary_put_i64(out, scene.size()));
  VT_CODEC_TRY(binary::binary_put_bytes(out, scene));
  return write_track_controls_part(tracks, out);
}

// The scene is a view into `payload`, while the track controls are decoded into the frame's own
// vector.
CodecResult<PatchTracksFrame> read_patch_tracks_frame(std::span<const std::uint8_t> payload,
                                                      std::size_t track_count) {
  DocumentCursor in(payload);
  PatchTracksFrame frame;
  VT_CODEC_TAKE(frame.scene, take_u64_run(in));
  VT_CODEC_TAKE(frame.tracks, read_track_controls_part(in, track_count));
  return frame;
}

CodecStatus write_effect_control_record(const EffectControlUpdate& update, DocumentBuffer& out) {
  // The master form has no track byte: 1 + 4 + 1 + 8 = 14 bytes, against 15 for a track.
  if (update.bus == EffectControlBusKind::Master) {
    VT_CODEC_TRY(binary::binary_put_u8(out, 0));
  } else {
    VT_CODEC_TRY(binary::binary_put_u8(out, 1));
    VT_CODEC_TRY(binary::binary_put_u8(out, update.track));
  }
  VT_CODEC_TRY(binary::binary_put_i32(out, update.node));
  VT_CODEC_TRY(binary::binary_put_u8(out, fx::effect_parameter_code(update.parameter)));
  return binary::binary_put_f64(out, update.value);
}

CodecResult<EffectControlUpdate> read_effect_control_record(DocumentCursor& in) {
  EffectControlUpdate update;
  VT_CODEC_TAKE(const std::uint8_t bus, binary::binary_take_enum(in, 1));
  // For a 0 the bus and track keep the defaults of EffectControlUpdate, so those defaults must
  // describe the master bus that the writer records as 0.
  if (bus == 1) {
    update.bus = EffectControlBusKind::Track;
    VT_CODEC_TAKE(update.track, binary::binary_take_u8(in));
  }
  VT_CODEC_TAKE(update.node, binary::binary_take_i32(in));
  VT_CODEC_TAKE(const std::uint8_t code, binary::binary_take_u8(in));
  const std::optional<fx::EffectParameterId> parameter = fx::effect_parameter_from_code(code);
  // An unknown parameter code is refused here. Whether the node and parameter suit the setup is
  // tested later, in read_effect_control_revision.
  if (!parameter) return tl::make_unexpected(CodecError::Invalid);
  update.parameter = *parameter;
  VT_CODEC_TAKE(update.value, binary::binary_take_f64(in));
  return update;
}

CodecStatus write_tracks_with_effects_payload(std::uint8_t inner_kind,
                                              std::span<const std::uint8_t> inner_payload,
                                              std::span<const std::uint8_t> setup_json,
                                              std::span<const EffectControlUpdate> controls,
                                              DocumentBuffer& out) {
  // Every limit is tested before anything is written. An oversized setup has its own error, which
  // the snapshot code passes on as TooLarge.
  if (inner_kind != kInnerSourceTracks && inner_kind != kInnerPatchTracks) return invalid();
  if (setup_json.size() > kMaxEffectSetupJsonBytes)
    return tl::make_unexpected(CodecError::TooLarge);
  // A payload without control updates is not allowed, and the reader likewise refuses a count of
  // 0.
  if (controls.empty() || controls.size() > kMaxEffectControlUpdates) return invalid();
  VT_CODEC_TRY(binary::binary_put_u8(out, inner_kind));
  // After the kind byte come the inner length and the inner payload, then the setup length and its
  // JSON. With an inner payload of 100 bytes, the setup length starts at offset 109 and the JSON
  // at 117.
  VT_CODEC_TRY(binary::binary_put_i64(out, inner_payload.size()));
  VT_CODEC_TRY(binary::binary_put_bytes(out, inner_payload));
  VT_CODEC_TRY(binary::binary_put_i64(out, setup_json.size()));
  VT_CODEC_TRY(binary::binary_put_bytes(out, setup_json));
  VT_CODEC_TRY(binary::binary_put_i32(out, static_cast<std::uint32_t>(controls.size())));
  for (const EffectControlUpdate& update : controls) {
    VT_CODEC_TRY(write_effect_control_record(update, out));
  }
  return {};
}

CodecResult<TracksWithEffectsFrame> read_tracks_with_effects_frame(
    std::span<const std::uint8_t> payload) {
  DocumentCursor in(payload);
  TracksWithEffectsFrame frame;
  VT_CODEC_TAKE(frame.inner_kind, binary::binary_take_u8(in));
  if (frame.inner_kind != kInnerSourceTracks && frame.inner_kind != kInnerPatchTracks) {
    return tl::make_unexpected(CodecError::Invalid);
  }
  VT_CODEC_TAKE(frame.inner_payload, take_u64_run(in));
  VT_CODEC_TAKE(const std::uint64_t setup_length, binary::binary_take_i64(in));
  // take_u64_run is not used here because two errors must be told apart: a length beyond the
  // remaining bytes is Invalid, while a setup that is present but over the limit is TooLarge.
  if (setup_length > in.remaining()) return tl::make_unexpected(CodecError::Invalid);
  if (setup_length > kMaxEffectSetupJsonBytes) return tl::make_unexpected(CodecError::TooLarge);
  VT_CODEC_TAKE(frame.setup_json, in.take(static_cast<std::size_t>(setup_length)));
  VT_CODEC_TAKE(const std::uint32_t count, binary::binary_take_i32(in));
  // The count is held against both the fixed limit and the bytes left, so the reserve below cannot
  // be driven by a false count.
  if (count == 0 || count > kMaxEffectControlUpdates ||
      count > in.remaining() / kMinEffectControlRecordSize) {
    return tl::make_unexpected(CodecError::Invalid);
  }
  frame.controls.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    VT_CODEC_TAKE(const EffectControlUpdate update, read_effect_control_record(in));
    frame.controls.push_back(update);
  }
  if (!in.empty()) return tl::make_unexpected(CodecError::Invalid);
  return frame;
}

CodecResult<EffectControlRevision> read_effect_control_revision(
    const TracksWithEffectsFrame& frame) {
  const std::string_view text(reinterpret_cast<const char*>(frame.setup_json.data()),
                              frame.setup_json.size());
  auto setup = fx::read_effects_setup_json(text);
  if (!setup) return tl::make_unexpected(CodecError::Invalid);
  // The updates are tested as one batch against the setup stored beside them.
  if (!validate_effect_control_batch(*setup, frame.controls)) {
    return tl::make_unexpected(CodecError::Invalid);
  }
  // Writing the setup again must give the same text, so each setup has one accepted spelling. JSON
  // that parses but has extra spaces or another key order is refused. The text is made before the
  // setup is moved into the result.
  const auto again = fx::effects_setup_json_text(*setup);
  if (!again || *again != text) return tl::make_unexpected(CodecError::Invalid);
  return EffectControlRevision{std::move(*setup), frame.controls};
}

// Tests the nested parts without keeping them: the empty maps drop the values and pass on only
// errors. `track_count` matters just for inner patch tracks. An inner source payload is not looked
// into here; decode_tracks_with_effects_payload compares it with the scene document.
CodecResult<TracksWithEffectsFrame> check_tracks_with_effects_payload(
    std::span<const std::uint8_t> payload, std::size_t track_count) {
  VT_CODEC_TAKE(TracksWithEffectsFrame frame, read_tracks_with_effects_frame(payload));
  VT_CODEC_TRY(read_effect_control_revision(frame).map([](const EffectControlRevision&) {}));
  if (frame.inner_kind == kInnerPatchTracks) {
    VT_CODEC_TRY(
        read_patch_tracks_frame(frame.inner_payload, track_count).map([](const PatchTracksFrame&) {
        }));
  }
  return frame;
}

}  // namespace veltrane::synth
