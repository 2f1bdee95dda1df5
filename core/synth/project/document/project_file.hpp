// The performance project file (".kzproj"): the byte layout, its versions,
// the writer over already collected definitions, and the first reading stage
// that checks the whole structure (digests, counts, ranges, order, version
// features) and slices scenes and payloads out of the caller's bytes without
// decoding them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/binary/binary_document.hpp"
#include "core/digest/sha256.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/project/snapshot/snapshot_payload.hpp"

namespace veltrane::synth {

inline constexpr std::uint32_t kProjectVersionFirst = 1;
inline constexpr std::uint32_t kProjectVersionLast = 7;
inline constexpr std::uint32_t kMaxProjectDefinitions = 1000000;
inline constexpr std::uint32_t kMaxProjectEntries = 1000000;
inline constexpr std::size_t kDigestFrameHeader = 40;
// A kind byte, a track count, a track, a digest frame: the least a definition
// takes.
inline constexpr std::size_t kMinProjectDefinitionSize = 48;
inline constexpr std::size_t kProjectEntrySize = 20;
// The take status of a recording during which replacements were committed.
inline constexpr std::uint32_t kTakeStatusReplaced = 4;

// Stage-one faults; the project reader turns them into its own error.
struct ProjectFileFault {
  enum class Kind : std::uint8_t {
    InvalidFile,
    UnsupportedVersion,
    TooLarge,
    BaselineMismatch,
    Recording,
    // A snapshot payload failed its split: the scene error of that codec
    // failure.
    SceneInvalid,
    SceneTooLarge,
  };
  Kind kind = Kind::InvalidFile;
  RecordingError recording = RecordingError::InvalidFile;
  friend bool operator==(const ProjectFileFault&, const ProjectFileFault&) = default;
};

struct ProjectDefinitionRecord {
  SnapshotKind kind = SnapshotKind::SourceTracks;
  // Kind 1 only; 0 otherwise.
  std::uint32_t sample_rate = 0;
  std::span<const std::uint8_t> payload;
  std::vector<std::uint8_t> tracks;
};

struct ProjectEntryRecord {
  std::uint64_t frame = 0;
  std::uint64_t command_index = 0;
  std::uint32_t definition = 0;
  friend bool operator==(const ProjectEntryRecord&, const ProjectEntryRecord&) = default;
};

// What a version needs beyond the kinds its definitions have.
struct ProjectControlFeatures {
  bool parameter64 = false;
  bool macro64 = false;
};

struct ProjectStructure {
  std::uint32_t version = 1;
  std::span<const std::uint8_t> scene;
  std::optional<RecordedTake> take;
  std::vector<ProjectDefinitionRecord> definitions;
  std::vector<ProjectEntryRecord> entries;
  // Of the saved controls of the patch replacements, inner ones included.
  ProjectControlFeatures controls;
};

// The version the writer chooses: 1 without a timeline; else by the richest
// content (7 a binary64 macro, 6 a binary64 parameter, 5, 4, 3 a definition of
// kind 3, 2, 1), else 2.
std::uint32_t choose_project_version(bool has_timeline, std::span<const SnapshotKind> kinds,
                                     const ProjectControlFeatures& controls) noexcept;
// False when the version is not exactly the one the content needs.
bool project_version_matches_controls(std::uint32_t version, bool has_entries,
                                      const ProjectControlFeatures& controls) noexcept;

binary::CodecStatus put_digest_framed_bytes(binary::DocumentBuffer& out,
                                            std::span<const std::uint8_t> bytes);
// Invalid when fewer than 40 bytes remain, the length passes what remains, or
// the stored digest differs.
binary::CodecResult<std::span<const std::uint8_t>> take_digest_framed_bytes(
    binary::DocumentCursor& in);

// Whether a saved replacement may stand after the first `command_index`
// commands at `frame`.
bool check_project_take_position(const RecordedTake& take, std::uint64_t frame,
                                 std::uint64_t command_index) noexcept;

struct ProjectFileContent {
  std::uint32_t version = 1;
  std::span<const std::uint8_t> scene;
  std::span<const std::uint8_t> take_file;
  std::span<const ProjectDefinitionRecord> definitions;
  std::span<const ProjectEntryRecord> entries;
};

// Writes the file with its trailing digest; TooLarge past the file limit.
tl::expected<std::vector<std::uint8_t>, ProjectFileFault> write_project_file(
    const ProjectFileContent& content);

// The first stage of reading. The slices point into `bytes`.
tl::expected<ProjectStructure, ProjectFileFault> read_project_structure(
    std::span<const std::uint8_t> bytes);

// Reads the definition table and the timeline for versions 2 to 7 (nothing
// for version 1), checking every entry against the take.
tl::expected<void, ProjectFileFault> read_project_replacements(binary::DocumentCursor& in,
                                                               std::uint32_t version,
                                                               const RecordedTake& take,
                                                               ProjectStructure& out);

}  // namespace veltrane::synth
