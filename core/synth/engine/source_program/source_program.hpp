// The source program of a supplying output: a prepared timeline of engine
// commands that the output plays by itself, callback by callback, into the
// tracks it reserves while live input may not change them. The engine binds
// and commits a program with a track replacement at a block boundary, runs
// its cursor once per callback and commits the applied prefix after the
// render. Everything here that runs on the audio thread neither allocates,
// frees nor blocks; programs are prepared, and released, elsewhere.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/source_program/source_program_error.hpp"
#include "core/synth/engine/source_program/timeline_cursor.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kSourceTrackCount = 256;
inline constexpr std::size_t kSourceBlockEventCapacity = 256;
inline constexpr std::size_t kSourceReleaseCapacity = 64;

// One flag per track number; a set flag marks a track a source program owns.
class SourceTrackReservations {
 public:
  bool reserved(std::uint8_t track) const noexcept { return flags_[track]; }
  bool any() const noexcept { return count_ != 0; }
  void reserve(std::uint8_t track) noexcept;
  void release(std::uint8_t track) noexcept;

 private:
  std::array<bool, kSourceTrackCount> flags_{};
  std::uint16_t count_ = 0;
};

// Whether live or scheduled input may be applied beside the source program:
// Note, Params and TrackMute only to an unreserved track, Midi and
// ResetMpeInput only while no track is reserved, anything else always.
bool source_program_admits(const SourceTrackReservations& reservations,
                           const EngineCommand& command) noexcept;

enum class SourceProgramMode : std::uint8_t {
  Timed = 0,
  // No timeline: releases what the current program holds.
  Untimed = 1,
  // No timeline: stops the installed program.
  Stop = 2,
};

struct SourceProgramOwner {
  std::array<std::uint64_t, 2> words{};
  friend bool operator==(const SourceProgramOwner&, const SourceProgramOwner&) = default;
};

// Prepared, and its storage allocated, off the audio thread.
struct SourceProgram {
  SourceProgramOwner owner;
  // The engine generation it was prepared for.
  std::uint64_t generation = 0;
  SourceProgramMode mode = SourceProgramMode::Timed;
  // The rate its timeline's frames count at; published with the status.
  std::uint32_t sample_rate = 0;
  std::optional<SourceTimeline> timeline;
  SourceCursorState cursor;
  // Track numbers in the order of the replacement group that carries them.
  std::vector<std::uint8_t> tracks;
  // kSourceBlockEventCapacity entries; the first `event_count` are the block
  // just prepared.
  std::vector<SourceEvent> events;
  std::uint32_t event_count = 0;
  std::optional<PreparedSourceBlock> prepared;
  // 2 once it has started or stopped.
  std::uint8_t state = 0;
  bool stopped = false;
};

// A program with its event buffer in place and its cursor at the start of
// its timeline.
std::unique_ptr<SourceProgram> new_source_program(SourceProgramOwner owner,
                                                  std::uint64_t generation, SourceProgramMode mode,
                                                  std::optional<SourceTimeline> timeline,
                                                  std::vector<std::uint8_t> tracks);

// Shared between the output's audio side and its control side. The state
// byte is 0 while running, else the refusal that stopped the output
// (source_program_state_byte). The other figures are relaxed.
struct SourceProgramStatus {
  std::atomic<std::uint8_t> state{0};
  std::atomic<std::uint64_t> commits{0};
  std::atomic<std::uint32_t> sample_rate{0};
  std::atomic<std::uint64_t> period{0};
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint64_t> pass_count{0};
  std::atomic<std::uint64_t> total_frames{0};
  std::atomic<bool> running{false};
  // Handed over by the output's options; fixed at creation.
  std::array<std::uint64_t, 2> policy{};
};

std::shared_ptr<SourceProgramStatus> new_source_program_status(std::array<std::uint64_t, 2> policy);

// Sets the state byte for a refusal; the output stays stopped until a
// program commit clears it.
void refuse_source_program(SourceProgramStatus& status, SourceProgramRefusal refusal) noexcept;

// The output's bounds on every block a program prepares: events (1..=256),
// frames (1..=1048576) and pass wraps (1..=1024).
struct SourceProgramLimits {
  std::uint64_t event_capacity = 256;
  std::uint32_t frame_limit = 1048576;
  std::uint32_t wrap_limit = 1024;
};

// One per supplying output with source programs enabled; owned by the thread
// that renders the engine.
struct SourceProgramSlot {
  explicit SourceProgramSlot(std::shared_ptr<SourceProgramStatus> shared_status,
                             SourceProgramLimits block_limits = {})
      : status(std::move(shared_status)), limits(block_limits) {}

  std::unique_ptr<SourceProgram> program;
  SourceTrackReservations reservations;
  std::uint64_t commits = 0;
  std::shared_ptr<SourceProgramStatus> status;
  // Given to each program's cursor when it is bound.
  SourceProgramLimits limits;
};

// What the engine offers a source program's binding and commit.
class SourceProgramEngine {
 public:
  virtual SourceProgramOwner identity() const noexcept = 0;
  virtual std::uint64_t generation() const noexcept = 0;
  // Not idle, or replacement material pending; false past the track count.
  virtual bool track_is_active(std::uint8_t track) const noexcept = 0;
  virtual void apply_command(const EngineCommand& command) noexcept = 0;

 protected:
  ~SourceProgramEngine() = default;
};

// A track of the replacement group that carries the program.
struct SourceProgramTrack {
  std::uint8_t track = 0;
  // Its source and its binding are present.
  bool prepared = false;
  bool admitted = false;
};

// Before a commit: checks the program against the engine, the slot and the
// group, and prepares its cursor, within the slot's limits, for a first block
// of `block_frames` (below 2^32) beside the releases the commit will apply.
tl::expected<void, SourceProgramError> check_source_program_binding(
    SourceProgramSlot& slot, SourceProgram& program, std::span<const SourceProgramTrack> group,
    std::uint64_t block_frames, const SourceProgramEngine& engine);

struct SourceProgramCommit {
  // The releases applied, the rest Nop.
  std::array<EngineCommand, kSourceReleaseCapacity> commands{};
  std::uint64_t count = 0;
};

// Releases the notes of the tracks the old and new programs hold and
// installs `program`; on success `program` holds the program it replaced
// (or nothing), to be freed off the audio thread. A stop leaves `program`
// with the caller and stops the installed one. On failure nothing changes.
tl::expected<SourceProgramCommit, SourceProgramError> commit_source_program(
    SourceProgramSlot& slot, std::unique_ptr<SourceProgram>& program,
    std::span<const SourceProgramTrack> group, SourceProgramEngine& engine);

// Prepares the program's next block of `frames` within min(budget, 256)
// events and gives their count, or the refusal that stops the output (at
// once while the state byte holds one).
tl::expected<std::uint32_t, SourceProgramRefusal> source_program_render_block(
    SourceProgramSlot& slot, std::uint64_t frames, std::uint64_t budget);

// The events of the block just prepared; empty without a running program.
std::span<const SourceEvent> source_program_block_events(const SourceProgramSlot& slot);

// After the render: commits the first `completed` frames and `applied`
// events of the prepared block. False sets the state byte to CursorCommit's.
bool commit_source_program_cursor(SourceProgramSlot& slot, std::uint64_t completed,
                                  std::uint64_t applied) noexcept;

inline bool source_program_allows(const SourceProgramSlot& slot,
                                  const EngineCommand& command) noexcept {
  return source_program_admits(slot.reservations, command);
}

}  // namespace veltrane::synth
