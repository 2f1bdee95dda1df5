/*
 * Lets one installed program play timed engine commands into tracks it holds, while live commands
 * to those tracks are turned away. A program is built, checked against the engine, the slot and
 * the track group, then committed by swapping it into the slot. From then on each callback
 * prepares a block of events, hands them out and commits the part that was applied; the prepared
 * block links these steps, set by the render call and consumed by the cursor commit. A refusal
 * stored in the shared state byte halts rendering until a later commit stores 0.
 */
#include "core/synth/engine/source_program/source_program.hpp"

#include <algorithm>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"

namespace veltrane::synth {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

tl::unexpected<SourceProgramError> fail(SourceProgramError::Kind kind) {
  return tl::unexpected(SourceProgramError{kind});
}

// The tracks whose notes a commit releases, in track order.
struct ReleaseSet {
  // Sized for every track number, so filling it cannot overrun; callers compare `count` with the
  // smaller kSourceReleaseCapacity.
  std::array<std::uint8_t, kSourceTrackCount> tracks{};
  std::size_t count = 0;
};

// The check and the commit both compute this set, so the room the check leaves for releases
// matches what the commit applies as long as reservations, group and track activity stay the same
// in between. A null program still releases the reserved tracks; a Stop releases nothing.
ReleaseSet release_set(const SourceProgramSlot& slot, const SourceProgram* program,
                       std::span<const SourceProgramTrack> group,
                       const SourceProgramEngine& engine) {
  std::array<bool, kSourceTrackCount> wanted{};
  if (program == nullptr || program->mode != SourceProgramMode::Stop) {
    // Flags merge both sources, so a track that is reserved and also in the group gives one
    // release. With 3 and 5 reserved, a group of 5 and 9, and track 3 idle, the set is 5, 9 with
    // count 2.
    for (std::size_t track = 0; track < kSourceTrackCount; ++track) {
      wanted[track] = slot.reservations.reserved(static_cast<std::uint8_t>(track));
    }
    for (const SourceProgramTrack& member : group) wanted[member.track] = true;
  }
  ReleaseSet set;
  for (std::size_t track = 0; track < kSourceTrackCount; ++track) {
    // The loop counter is wider than a track number because a uint8_t could never reach 256 and
    // the loop would not end.
    const auto number = static_cast<std::uint8_t>(track);
    if (wanted[track] && engine.track_is_active(number)) set.tracks[set.count++] = number;
  }
  return set;
}

// A uint8_t can only index the 256 flags, so no bound check is needed. {4, 7, 4} fails at its
// third entry; an empty list passes.
bool distinct(const std::vector<std::uint8_t>& tracks) {
  std::array<bool, kSourceTrackCount> seen{};
  for (std::uint8_t track : tracks) {
    if (seen[track]) return false;
    seen[track] = true;
  }
  return true;
}

// Gates rendering, reading events and the cursor commit alike: a stopped or untimed program is
// silent, not refused.
bool plays(const SourceProgram* program) noexcept {
  return program != nullptr && program->timeline.has_value() && !program->stopped;
}

// These are separate relaxed stores, so a reader may see a new position beside an old pass count.
void publish_cursor(SourceProgramStatus& status, const TimelineCursor& cursor) noexcept {
  status.position.store(cursor.position, std::memory_order_relaxed);
  status.pass_count.store(cursor.pass_count, std::memory_order_relaxed);
  status.total_frames.store(cursor.total_frames, std::memory_order_relaxed);
  status.running.store(cursor.state != TimelineState::Finished, std::memory_order_relaxed);
}

void publish_program(SourceProgramStatus& status, const SourceProgram* program) noexcept {
  if (program == nullptr || !program->timeline) {
    status.sample_rate.store(program == nullptr ? 0 : program->sample_rate,
                             std::memory_order_relaxed);
    status.period.store(0, std::memory_order_relaxed);
    publish_cursor(status, TimelineCursor{});
    // Must follow publish_cursor, which sets `running` from the cursor's state; nothing runs
    // without a timeline.
    status.running.store(false, std::memory_order_relaxed);
    return;
  }
  status.sample_rate.store(program->sample_rate, std::memory_order_relaxed);
  status.period.store(program->timeline->period, std::memory_order_relaxed);
  publish_cursor(status, program->cursor.cursor);
}

}  // namespace

void SourceTrackReservations::reserve(std::uint8_t track) noexcept {
  // Counting only when the flag changes keeps `count_` equal to the number of set flags, which
  // any() relies on.
  if (!flags_[track]) ++count_;
  flags_[track] = true;
}

void SourceTrackReservations::release(std::uint8_t track) noexcept {
  // The commit releases all 256 numbers without looking, so an unreserved track must leave the
  // count alone or it would wrap below zero.
  if (flags_[track]) --count_;
  flags_[track] = false;
}

bool source_program_admits(const SourceTrackReservations& reservations,
                           const EngineCommand& command) noexcept {
  return std::visit(
      base::Overloaded{
          [&](const engine_command::Note& note) { return !reservations.reserved(note.track); },
          [&](const engine_command::Params& params) {
            return !reservations.reserved(params.track);
          },
          [&](const engine_command::TrackMute& mute) { return !reservations.reserved(mute.track); },
          [&](const engine_command::Midi&) { return !reservations.any(); },
          [&](const engine_command::ResetMpeInput&) { return !reservations.any(); },
          [](const auto&) { return true; },
      },
      command);
}

std::unique_ptr<SourceProgram> new_source_program(SourceProgramOwner owner,
                                                  std::uint64_t generation, SourceProgramMode mode,
                                                  std::optional<SourceTimeline> timeline,
                                                  std::vector<std::uint8_t> tracks) {
  auto program = std::make_unique<SourceProgram>();
  program->owner = owner;
  program->generation = generation;
  program->mode = mode;
  program->timeline = std::move(timeline);
  if (program->timeline) {
    program->cursor.timeline_identity = program->timeline->identity;
    program->cursor.cursor = timeline_cursor_start(*program->timeline);
  }
  program->tracks = std::move(tracks);
  // Allocated here so that preparing a block can write into existing storage; the binding check
  // rejects a timed program with a smaller buffer.
  program->events.resize(kSourceBlockEventCapacity);
  return program;
}

std::shared_ptr<SourceProgramStatus> new_source_program_status(
    std::array<std::uint64_t, 2> policy) {
  auto status = std::make_shared<SourceProgramStatus>();
  status->policy = policy;
  return status;
}

void refuse_source_program(SourceProgramStatus& status, SourceProgramRefusal refusal) noexcept {
  status.state.store(source_program_state_byte(refusal), std::memory_order_relaxed);
}

// The cursor is worked on as a copy and stored only at the end, so a failed check leaves the
// program's cursor, prepared block and event count as they were. The slot is only read.
tl::expected<void, SourceProgramError> check_source_program_binding(
    SourceProgramSlot& slot, SourceProgram& program, std::span<const SourceProgramTrack> group,
    std::uint64_t block_frames, const SourceProgramEngine& engine) {
  using Kind = SourceProgramError::Kind;
  if (program.owner != engine.identity()) return fail(Kind::ForeignEngine);
  if (program.generation != engine.generation()) {
    return tl::unexpected(
        SourceProgramError{Kind::GenerationDiffers, program.generation, engine.generation()});
  }
  // The highest generation has no successor, so only a Stop, which installs nothing, is accepted
  // at it.
  if (program.generation == kMax && program.mode != SourceProgramMode::Stop) {
    return fail(Kind::GenerationExhausted);
  }
  const ReleaseSet releases = release_set(slot, &program, group, engine);
  // The commit records each release in an array of 64, so a 65th active track must be refused
  // before anything is applied.
  if (releases.count > kSourceReleaseCapacity) return fail(Kind::TrackBinding);

  switch (program.mode) {
    case SourceProgramMode::Untimed:
      if (!group.empty() || program.timeline) return fail(Kind::TrackBinding);
      return {};
    case SourceProgramMode::Stop:
      if (!group.empty() || program.timeline || slot.program == nullptr) {
        return fail(Kind::NotEnabled);
      }
      return {};
    case SourceProgramMode::Timed:
      break;
  }

  if (!program.timeline || program.timeline->period == 0 ||
      program.events.size() < kSourceBlockEventCapacity) {
    return fail(Kind::InvalidTimeline);
  }
  // Equal sizes are what allow the loop below to index both lists with the same `i`.
  if (group.size() != program.tracks.size() || !distinct(program.tracks)) {
    return fail(Kind::TrackBinding);
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    // Order counts as well as content: tracks {2, 6} do not match a group of 6, 2. `admitted` is
    // left to the commit, which insists on it.
    if (group[i].track != program.tracks[i] || !group[i].prepared) {
      return fail(Kind::TrackBinding);
    }
  }
  if (block_frames > std::numeric_limits<std::uint32_t>::max()) return fail(Kind::EventBudget);

  // The first block renders in the callback of the commit, beside its
  // releases.
  SourceCursorState cursor = program.cursor;
  cursor.event_capacity = slot.limits.event_capacity;
  cursor.frame_limit = slot.limits.frame_limit;
  cursor.wrap_limit = slot.limits.wrap_limit;
  cursor.timeline_identity = program.timeline->identity;
  cursor.cursor = timeline_cursor_start(*program.timeline);
  // Releases and first events share one budget of 256: with 10 releases the block may hold 246
  // events. The count is at most 64 here, so the subtraction cannot wrap.
  auto first = prepare_source_block(cursor, *program.timeline, block_frames, program.events,
                                    kSourceBlockEventCapacity - releases.count);
  if (!first) return fail(Kind::EventBudget);
  program.cursor = cursor;
  program.event_count = 0;
  // That block only proved the first one fits. Without a prepared block no events are handed out
  // until the render call prepares its own.
  program.prepared.reset();
  return {};
}

tl::expected<SourceProgramCommit, SourceProgramError> commit_source_program(
    SourceProgramSlot& slot, std::unique_ptr<SourceProgram>& program,
    std::span<const SourceProgramTrack> group, SourceProgramEngine& engine) {
  using Kind = SourceProgramError::Kind;
  SourceProgramStatus& status = *slot.status;

  // A Stop changes the installed program in place. The slot keeps it and its reservations, so live
  // input stays shut out of those tracks until another program is committed, and the returned
  // commit has count 0.
  if (program != nullptr && program->mode == SourceProgramMode::Stop) {
    if (slot.program == nullptr) return fail(Kind::NotEnabled);
    SourceProgram& installed = *slot.program;
    if (!installed.stopped && installed.state <= 2) {
      // Tested before the first change, so a failure leaves the installed program untouched and
      // the increment cannot wrap to 0. A repeated stop skips this whole step.
      if (installed.cursor.words[1] == kMax) return fail(Kind::CursorRejected);
      ++installed.cursor.words[1];
      if (installed.timeline) installed.cursor.cursor = timeline_cursor_start(*installed.timeline);
    }
    installed.stopped = true;
    installed.state = 2;
    installed.prepared.reset();
    installed.event_count = 0;
    status.commits.store(slot.commits, std::memory_order_relaxed);
    status.running.store(false, std::memory_order_relaxed);
    status.state.store(0, std::memory_order_relaxed);
    return SourceProgramCommit{};
  }

  const ReleaseSet releases = release_set(slot, program.get(), group, engine);
  if (releases.count > kSourceReleaseCapacity) return fail(Kind::TrackBinding);
  // Must come before the first release, since an applied release cannot be taken back.
  for (const SourceProgramTrack& member : group) {
    base::ensure(member.admitted, "entire group admitted before source commit");
  }

  SourceProgramCommit commit;
  for (std::size_t i = 0; i < releases.count; ++i) {
    EngineCommand release =
        engine_command::Note{releases.tracks[i], NoteCommand{NoteCommand::AllNotesOff{}}};
    // Goes straight to the engine, not through source_program_admits, which would turn away a note
    // for a reserved track.
    engine.apply_command(release);
    commit.commands[commit.count++] = release;
  }

  // The slot's flags are exactly the installed program's tracks.
  for (std::size_t track = 0; track < kSourceTrackCount; ++track) {
    slot.reservations.release(static_cast<std::uint8_t>(track));
  }
  if (program != nullptr) {
    // Setting flags after clearing them all handles overlap: going from tracks {1, 2} to {2, 3}
    // leaves 2 and 3 reserved and a count of 2.
    for (std::uint8_t track : program->tracks) slot.reservations.reserve(track);
  }
  // Assigning over the slot's pointer would destroy the old program and free its buffers on this
  // thread; the swap passes it out to the caller.
  std::swap(slot.program, program);
  ++slot.commits;
  status.commits.store(slot.commits, std::memory_order_relaxed);
  publish_program(status, slot.program.get());
  status.state.store(0, std::memory_order_relaxed);
  return commit;
}

tl::expected<std::uint32_t, SourceProgramRefusal> source_program_render_block(
    SourceProgramSlot& slot, std::uint64_t frames, std::uint64_t budget) {
  SourceProgramStatus& status = *slot.status;
  // A stored refusal is returned again on every call, without touching the program, until a commit
  // clears the byte.
  if (auto refusal =
          source_program_refusal_for_state(status.state.load(std::memory_order_relaxed))) {
    return tl::unexpected(*refusal);
  }
  SourceProgram* program = slot.program.get();
  if (!plays(program)) return 0u;
  if (frames > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(SourceProgramRefusal::EventCapacity);
  }
  program->state = 2;
  // Drops a block that was never committed, so its events cannot be handed out if preparing the
  // next one fails.
  program->prepared.reset();
  program->event_count = 0;
  // The smaller bound wins: a budget of 40 allows 40 events, one of 300 allows 256.
  auto block = prepare_source_block(program->cursor, *program->timeline, frames, program->events,
                                    std::min<std::uint64_t>(budget, kSourceBlockEventCapacity));
  if (!block) {
    refuse_source_program(status, SourceProgramRefusal::EventCapacity);
    return tl::unexpected(SourceProgramRefusal::EventCapacity);
  }
  program->prepared = *block;
  program->event_count = static_cast<std::uint32_t>(block->events);
  return program->event_count;
}

std::span<const SourceEvent> source_program_block_events(const SourceProgramSlot& slot) {
  const SourceProgram* program = slot.program.get();
  if (!plays(program) || !program->prepared) return {};
  base::ensure(program->event_count <= kSourceBlockEventCapacity &&
                   program->event_count <= program->events.size(),
               "source program block holds at most 256 events");
  // The span points into the program's own buffer, so use it before the next render call refills
  // that buffer or a commit swaps the program out.
  return {program->events.data(), program->event_count};
}

bool commit_source_program_cursor(SourceProgramSlot& slot, std::uint64_t completed,
                                  std::uint64_t applied) noexcept {
  SourceProgramStatus& status = *slot.status;
  SourceProgram* program = slot.program.get();
  // With nothing playing there is nothing to commit, which counts as success.
  if (!plays(program)) return true;
  // A block can be committed once; a second call without a render between them ends here and stops
  // the output.
  if (!program->prepared) {
    refuse_source_program(status, SourceProgramRefusal::CursorCommit);
    return false;
  }
  auto committed = commit_source_block(program->cursor, *program->timeline, *program->prepared,
                                       completed, applied);
  // Cleared before the result is examined, so a block whose commit failed cannot be tried again.
  program->prepared.reset();
  program->event_count = 0;
  if (!committed) {
    refuse_source_program(status, SourceProgramRefusal::CursorCommit);
    return false;
  }
  // Published only after a successful commit, so readers never see progress for a block that was
  // merely prepared.
  publish_cursor(status, program->cursor.cursor);
  return true;
}

}  // namespace veltrane::synth
