/*
 * Turns a project's scene, take, replacement definitions and timeline entries into one byte file,
 * and checks such a file back into slices. Writing appends the parts in a fixed order and closes
 * with a digest over what came before it. Reading checks that digest first, then the magic and
 * version, slices the scene, decodes the take and walks the tables against it, so the take must be
 * in place before the entries are read. The scene and payload spans point into the caller's bytes,
 * which must outlive the returned structure.
 */
#include "core/synth/project/document/project_file.hpp"

#include <algorithm>
#include <array>

#include "core/binary/codec_try.hpp"
#include "core/synth/project/snapshot/snapshot_payload.hpp"
#include "core/synth/project/take/take_file.hpp"

namespace veltrane::synth {
namespace {

using binary::CodecError;
using binary::CodecResult;
using binary::CodecStatus;
using binary::DocumentBuffer;
using binary::DocumentCursor;
using Fault = ProjectFileFault;

constexpr std::array<std::uint8_t, 8> kProjectMagic = {0x4B, 0x5A, 0x50, 0x52,
                                                       0x4F, 0x4A, 0x0D, 0x0A};
constexpr std::size_t kDigestSize = 32;
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 384000;
// A track number must fit the std::uint8_t it is stored in. The limit also sizes the duplicate
// table in read_track_list: 256 flags for tracks 0 to 255.
constexpr std::uint32_t kMaxTrackNumber = 255;

tl::unexpected<Fault> fault(Fault::Kind kind) { return tl::unexpected(Fault{kind, {}}); }
tl::unexpected<Fault> invalid_file() { return fault(Fault::Kind::InvalidFile); }
tl::unexpected<Fault> recording(RecordingError error) {
  return tl::unexpected(Fault{Fault::Kind::Recording, error});
}
tl::unexpected<Fault> scene_fault(CodecError error) {
  return fault(error == CodecError::TooLarge ? Fault::Kind::SceneTooLarge
                                             : Fault::Kind::SceneInvalid);
}

// Reads four bytes as little-endian: 07 00 00 00 gives 7. There is no bounds check, so the caller
// must already know that four bytes exist from `at` on.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// Flags are raised and not cleared, so calls for successive definitions add up to one answer for
// the whole file.
void note_controls(std::span<const TrackControls> tracks, ProjectControlFeatures& features) {
  for (const TrackControls& track : tracks) {
    features.parameter64 = features.parameter64 || track_controls_hold_parameter64(track);
    features.macro64 = features.macro64 || track_controls_hold_macro64(track);
  }
}

tl::expected<std::vector<std::uint8_t>, Fault> read_track_list(DocumentCursor& in) {
  auto count = binary::binary_take_i32(in);
  // A track takes four bytes, so the count is held against the bytes left before the loop starts:
  // with 11 bytes left, at most 2 tracks are accepted.
  if (!count || *count == 0 || *count > kMaxSnapshotTracks || *count > in.remaining() / 4) {
    return invalid_file();
  }
  std::vector<std::uint8_t> tracks;
  std::array<bool, kMaxTrackNumber + 1> seen{};
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto track = binary::binary_take_i32(in);
    // The range test must come before seen[*track], which would otherwise be indexed past its end.
    // A repeated track is refused.
    if (!track || *track > kMaxTrackNumber || seen[*track]) return invalid_file();
    seen[*track] = true;
    tracks.push_back(static_cast<std::uint8_t>(*track));
  }
  return tracks;
}

// Checks a payload of kind 2 or 3 with the definition's track count and
// records the controls it saves.
tl::expected<void, Fault> check_payload(const ProjectDefinitionRecord& record,
                                        ProjectControlFeatures& features) {
  std::span<const std::uint8_t> patch_payload;
  if (record.kind == SnapshotKind::PatchTracks) {
    patch_payload = record.payload;
  } else if (record.kind == SnapshotKind::TracksWithEffects) {
    auto frame = check_tracks_with_effects_payload(record.payload, record.tracks.size());
    if (!frame) return scene_fault(frame.error());
    // Controls are gathered from patch tracks alone; for another inner kind the check ends with
    // the outer split.
    if (frame->inner_kind != static_cast<std::uint8_t>(SnapshotKind::PatchTracks)) return {};
    patch_payload = frame->inner_payload;
  } else {
    return {};
  }
  auto frame = read_patch_tracks_frame(patch_payload, record.tracks.size());
  if (!frame) return scene_fault(frame.error());
  note_controls(frame->tracks, features);
  return {};
}

tl::expected<ProjectDefinitionRecord, Fault> read_definition(DocumentCursor& in,
                                                             std::uint32_t version) {
  ProjectDefinitionRecord record;
  // Files before version 3 have no kind byte and keep the record's default, SourceTracks. Version
  // 3 admits kinds 0 and 1, version 4 adds PatchTracks and version 5 adds TracksWithEffects.
  if (version >= 3) {
    auto kind = binary::binary_take_u8(in);
    if (!kind || *kind > 3) return invalid_file();
    record.kind = static_cast<SnapshotKind>(*kind);
    if ((record.kind == SnapshotKind::PatchTracks && version < 4) ||
        (record.kind == SnapshotKind::TracksWithEffects && version < 5)) {
      return invalid_file();
    }
  }
  // An effect setup stores a sample rate where the other kinds store a track list, so
  // record.tracks stays empty.
  if (record.kind == SnapshotKind::EffectSetup) {
    auto rate = binary::binary_take_i32(in);
    if (!rate || *rate < kMinRate || *rate > kMaxRate) return invalid_file();
    record.sample_rate = *rate;
    auto payload = take_digest_framed_bytes(in);
    if (!payload) return invalid_file();
    // The digest has matched by now, so an oversized setup is reported as TooLarge, while a
    // damaged one has already ended as InvalidFile.
    if (payload->size() > kMaxEffectSetupJsonBytes) return fault(Fault::Kind::TooLarge);
    record.payload = *payload;
    return record;
  }
  auto tracks = read_track_list(in);
  if (!tracks) return tl::unexpected(tracks.error());
  record.tracks = std::move(*tracks);
  auto payload = take_digest_framed_bytes(in);
  if (!payload) return invalid_file();
  record.payload = *payload;
  return record;
}

// Sequence numbers must equal the commands' positions, without a gap: 0, 1, 3 fails at index 2.
// The expected status depends on the file version, so the caller passes it in.
bool take_is_complete(const RecordedTake& take, std::uint32_t status) noexcept {
  const TakeMetadata& m = take.metadata();
  if (m.sequence_count != m.command_count || m.status_flags != status || !m.sealed) return false;
  const auto& commands = take.commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].sequence != i) return false;
  }
  return true;
}

}  // namespace

std::uint32_t choose_project_version(bool has_timeline, std::span<const SnapshotKind> kinds,
                                     const ProjectControlFeatures& controls) noexcept {
  // Tested from the highest requirement down, so the order of these lines matters. A timeline with
  // an effect setup and patch tracks but no 64-bit controls gives 4; adding a macro64 gives 7,
  // whatever the kinds are.
  if (!has_timeline) return 1;
  if (controls.macro64) return 7;
  if (controls.parameter64) return 6;
  const auto any = [&](SnapshotKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  if (any(SnapshotKind::TracksWithEffects)) return 5;
  if (any(SnapshotKind::PatchTracks)) return 4;
  if (any(SnapshotKind::EffectSetup)) return 3;
  return 2;
}

bool project_version_matches_controls(std::uint32_t version, bool has_entries,
                                      const ProjectControlFeatures& controls) noexcept {
  if (!has_entries) return version < 6;
  // Both tests work in two directions: a feature needs its version, and the version needs its
  // feature. With parameter64 alone 6 passes and 7 fails the macro test; with macro64 7 passes;
  // with neither, 6 and 7 are refused. Versions below 6 are not told apart here.
  if (controls.parameter64 ? version < 6 : version == 6) return false;
  if (controls.macro64 ? version < 7 : version == 7) return false;
  return true;
}

CodecStatus put_digest_framed_bytes(DocumentBuffer& out, std::span<const std::uint8_t> bytes) {
  // Digest, then length, then data, so 5 bytes of data take 45 in the file.
  // take_digest_framed_bytes reads in this same order.
  VT_CODEC_TRY(binary::binary_put_bytes(out, digest::sha256(bytes)));
  VT_CODEC_TRY(binary::binary_put_i64(out, bytes.size()));
  return binary::binary_put_bytes(out, bytes);
}

CodecResult<std::span<const std::uint8_t>> take_digest_framed_bytes(DocumentCursor& in) {
  if (in.remaining() < kDigestFrameHeader) return tl::make_unexpected(CodecError::Invalid);
  VT_CODEC_TAKE(const std::span<const std::uint8_t> stored, in.take(kDigestSize));
  VT_CODEC_TAKE(const std::uint64_t length, binary::binary_take_i64(in));
  // Compared with what remains, never added to a position.
  if (length > in.remaining()) return tl::make_unexpected(CodecError::Invalid);
  // The length is at most what remains, so narrowing it to std::size_t loses nothing.
  VT_CODEC_TAKE(const std::span<const std::uint8_t> bytes,
                in.take(static_cast<std::size_t>(length)));
  const digest::Sha256Digest actual = digest::sha256(bytes);
  if (!std::equal(actual.begin(), actual.end(), stored.begin())) {
    return tl::make_unexpected(CodecError::Invalid);
  }
  return bytes;
}

// Looks at the two neighbours of the position alone, which relies on commands sorted by frame.
// With commands at frames 10, 20, 20, 30, frame 20 may stand at index 1, 2 or 3, while frame 25
// fits index 3 only.
bool check_project_take_position(const RecordedTake& take, std::uint64_t frame,
                                 std::uint64_t command_index) noexcept {
  const auto& commands = take.commands();
  if (command_index > commands.size() || frame > take.metadata().end_frame) return false;
  if (command_index > 0 && commands[command_index - 1].frame > frame) return false;
  // At index size() there is no next command to compare, so the equality test must come first.
  return command_index == commands.size() || commands[command_index].frame >= frame;
}

tl::expected<std::vector<std::uint8_t>, Fault> write_project_file(
    const ProjectFileContent& content) {
  DocumentBuffer out;
  // The steps run in a lambda that returns a CodecStatus, so a failure at any of them is turned
  // into a Fault in one place below.
  const auto write = [&]() -> CodecStatus {
    VT_CODEC_TRY(binary::binary_put_bytes(out, kProjectMagic));
    VT_CODEC_TRY(binary::binary_put_i32(out, content.version));
    VT_CODEC_TRY(put_digest_framed_bytes(out, content.scene));
    VT_CODEC_TRY(binary::binary_put_i64(out, content.take_file.size()));
    VT_CODEC_TRY(binary::binary_put_bytes(out, content.take_file));
    if (content.version >= 2) {
      VT_CODEC_TRY(
          binary::binary_put_i32(out, static_cast<std::uint32_t>(content.definitions.size())));
      for (const ProjectDefinitionRecord& d : content.definitions) {
        // The reader takes this byte under the same condition; in a version 2 file it would be
        // read as part of the track count.
        if (content.version >= 3) VT_CODEC_TRY(binary::binary_put_u8(out, std::uint8_t(d.kind)));
        if (d.kind == SnapshotKind::EffectSetup) {
          VT_CODEC_TRY(binary::binary_put_i32(out, d.sample_rate));
        } else {
          VT_CODEC_TRY(binary::binary_put_i32(out, static_cast<std::uint32_t>(d.tracks.size())));
          for (const std::uint8_t track : d.tracks)
            VT_CODEC_TRY(binary::binary_put_i32(out, track));
        }
        VT_CODEC_TRY(put_digest_framed_bytes(out, d.payload));
      }
      VT_CODEC_TRY(binary::binary_put_i32(out, static_cast<std::uint32_t>(content.entries.size())));
      for (const ProjectEntryRecord& e : content.entries) {
        VT_CODEC_TRY(binary::binary_put_i64(out, e.frame));
        VT_CODEC_TRY(binary::binary_put_i64(out, e.command_index));
        VT_CODEC_TRY(binary::binary_put_i32(out, e.definition));
      }
    }
    // The digest is computed before its own bytes are appended, so it covers the file from the
    // magic up to this point.
    return binary::binary_put_bytes(out, digest::sha256(out.bytes()));
  };
  if (auto status = write(); !status) {
    return fault(status.error() == CodecError::TooLarge ? Fault::Kind::TooLarge
                                                        : Fault::Kind::InvalidFile);
  }
  return out.release();
}

tl::expected<void, Fault> read_project_replacements(DocumentCursor& in, std::uint32_t version,
                                                    const RecordedTake& take,
                                                    ProjectStructure& out) {
  // Version 1 has no tables, so nothing is taken from the cursor; leftover bytes are caught by the
  // caller. The take must be sealed and carry no status flag.
  if (version == 1) {
    if (!take.metadata().sealed || take.metadata().status_flags != 0) {
      return recording(RecordingError::IncompleteTake);
    }
    return {};
  }
  auto count = binary::binary_take_i32(in);
  // The count is checked against the bytes left before memory is reserved for it: 100 bytes left
  // allow at most 100 / 48 = 2 definitions.
  if (!count || *count == 0 || *count > kMaxProjectDefinitions ||
      *count > in.remaining() / kMinProjectDefinitionSize) {
    return invalid_file();
  }
  out.definitions.reserve(*count);
  std::array<bool, 4> kinds_seen{};
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto record = read_definition(in, version);
    if (!record) return tl::unexpected(record.error());
    if (auto checked = check_payload(*record, out.controls); !checked) return checked;
    kinds_seen[static_cast<std::size_t>(record->kind)] = true;
    out.definitions.push_back(std::move(*record));
  }
  // Versions 3 to 5 must hold the kind that calls for them. A version 4 file with effect setups
  // but no patch tracks is refused, as choose_project_version would give it 3.
  if ((version == 3 && !kinds_seen[1]) || (version == 4 && !kinds_seen[2]) ||
      (version == 5 && !kinds_seen[3])) {
    return invalid_file();
  }
  auto entries = binary::binary_take_i32(in);
  if (!entries || *entries == 0 || *entries > kMaxProjectEntries ||
      *entries > in.remaining() / kProjectEntrySize) {
    return invalid_file();
  }
  out.entries.reserve(*entries);
  // Starts at frame 0 and index 0, so the first entry passes the order test below.
  ProjectEntryRecord previous;
  // The number of definitions met so far, which is also the one new number the next entry may use.
  // Definitions are thus numbered by first use: 0, 1, 0, 2 passes, while 0, 2 fails because 2 is
  // above 1.
  std::uint32_t used = 0;
  for (std::uint32_t i = 0; i < *entries; ++i) {
    ProjectEntryRecord entry;
    auto frame = binary::binary_take_i64(in);
    auto index = frame ? binary::binary_take_i64(in) : frame;
    // After a failed read the placeholder holds a value, not an error, so the next line has to
    // test all three results.
    auto definition = index ? binary::binary_take_i32(in) : CodecResult<std::uint32_t>{};
    if (!frame || !index || !definition) return invalid_file();
    entry = {*frame, *index, *definition};
    // Equal frames and equal indexes are allowed; going backwards in either is not.
    if (entry.frame < previous.frame || entry.command_index < previous.command_index ||
        entry.definition >= *count ||
        !check_project_take_position(take, entry.frame, entry.command_index) ||
        entry.definition > used) {
      return invalid_file();
    }
    if (entry.definition == used) ++used;
    out.entries.push_back(entry);
    previous = entry;
  }
  // `used` grows at a definition's first reference, so a smaller value here means that some
  // definition has no entry.
  if (used != *count) return invalid_file();
  if (take.metadata().status_flags != kTakeStatusReplaced) {
    return recording(RecordingError::IncompleteTake);
  }
  return {};
}

tl::expected<ProjectStructure, Fault> read_project_structure(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > binary::kDocumentLimit) return fault(Fault::Kind::TooLarge);
  if (bytes.size() < kDigestSize) return invalid_file();
  const std::span<const std::uint8_t> body = bytes.first(bytes.size() - kDigestSize);
  const digest::Sha256Digest actual = digest::sha256(body);
  if (!std::equal(actual.begin(), actual.end(), bytes.begin() + body.size())) {
    return invalid_file();
  }
  // The 44 bytes are magic 8, version 4 and digest 32, so u32_at below stays inside the body.
  if (bytes.size() < 40 || !std::equal(kProjectMagic.begin(), kProjectMagic.end(), bytes.begin()) ||
      bytes.size() < 44) {
    return invalid_file();
  }
  ProjectStructure out;
  out.version = u32_at(bytes, 8);
  if (out.version < kProjectVersionFirst || out.version > kProjectVersionLast) {
    return fault(Fault::Kind::UnsupportedVersion);
  }
  // Starts after the magic and version and ends before the trailing digest, which makes the
  // in.empty() test below exact.
  DocumentCursor in(body.subspan(12));
  auto scene = take_digest_framed_bytes(in);
  if (!scene) return invalid_file();
  out.scene = *scene;
  auto take_length = binary::binary_take_i64(in);
  if (!take_length || *take_length > in.remaining()) return invalid_file();
  auto take_file = in.take(static_cast<std::size_t>(*take_length));
  // Decoded here instead of being left as a slice, because the entries are checked against its
  // commands and end frame.
  auto take = decode_performance_file(*take_file);
  if (!take) return recording(take.error());
  out.take = std::move(*take);
  // `out` also owns the take passed beside it; the call fills the definitions, entries and
  // controls and must leave the take alone.
  if (auto read = read_project_replacements(in, out.version, *out.take, out); !read) {
    return tl::unexpected(read.error());
  }
  if (!in.empty()) return invalid_file();
  const std::uint32_t status = out.version >= 2 ? kTakeStatusReplaced : 0;
  if (!take_is_complete(*out.take, status)) return recording(RecordingError::IncompleteTake);
  // Project time counts from frame 0, so a take that starts later is refused even when it is
  // complete.
  if (out.take->metadata().start_frame != 0) return fault(Fault::Kind::BaselineMismatch);
  return out;
}

}  // namespace veltrane::synth
