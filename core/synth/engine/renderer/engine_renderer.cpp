/*
 * Drives one callback through a fixed order: playback update, replacement commit, source program
 * block, live commands, then scheduled commands, the render itself and the telemetry. The steps
 * after the update draw on one budget of 256 commands, each passing on what it left. A null slot_
 * means source programs are off, which admits every command; with a slot, a command that touches a
 * reserved track refuses the block before any frame is rendered. The scheduler's position is the
 * host frame clock, read at the start of a block and moved on once the block is rendered.
 */
#include "core/synth/engine/renderer/engine_renderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/engine/internal/scheduled_render.hpp"
#include "core/synth/engine/renderer/renderer_commit.hpp"
#include "core/synth/engine/source_program/source_program.hpp"

namespace veltrane::synth {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Whole microseconds from `from` to `to`, 0 when the clock went backwards.
std::uint64_t micros_between(base::HostInstant from, base::HostInstant to) {
  // The 128-bit product keeps seconds times a billion from overflowing 64 bits.
  const auto total = [](base::HostInstant instant) {
    return static_cast<unsigned __int128>(instant.seconds) * kNanosPerSecond + instant.nanoseconds;
  };
  const auto from_nanos = total(from);
  const auto to_nanos = total(to);
  // Also guards the unsigned subtraction below, which would wrap to a huge duration.
  if (to_nanos <= from_nanos) return 0;
  const auto micros = (to_nanos - from_nanos) / 1000;
  return micros > std::numeric_limits<std::uint64_t>::max()
             ? std::numeric_limits<std::uint64_t>::max()
             : static_cast<std::uint64_t>(micros);
}

// The playing time of a block, rounded to the nearest microsecond: 256 frames at 48000 Hz are
// 5333.33, so 5333.
std::uint32_t block_duration_micros(std::uint64_t frames, float sample_rate) {
  const double micros = std::round(static_cast<double>(frames) * 1e6 / sample_rate);
  // Written as a negation so that NaN (0 frames at rate 0) also gives 0. Frames at rate 0 give
  // infinity, which the next line caps; converting either to an integer would be undefined.
  if (!(micros > 0.0)) return 0;
  if (micros >= static_cast<double>(kMaxU32)) return kMaxU32;
  return static_cast<std::uint32_t>(micros);
}

// What a source program sees of the engine it is installed in.
class ProgramEngine final : public SourceProgramEngine {
 public:
  ProgramEngine(SynthEngine& engine, const SourceProgramSlot& slot)
      : engine_(engine), slot_(slot) {}
  SourceProgramOwner identity() const noexcept override { return {slot_.status->policy}; }
  // Each installed program advances the generation the next must name.
  std::uint64_t generation() const noexcept override { return slot_.commits; }
  // A track index beyond the engine's tracks, or a track without a source, counts as inactive.
  bool track_is_active(std::uint8_t track) const noexcept override {
    if (track >= engine_.tracks.size()) return false;
    const EngineTrack& t = engine_.tracks[track];
    return t.source != nullptr && !t.source->is_idle();
  }
  // Goes straight to the engine with no reservation check, unlike live and due commands, which
  // pass command_admitted first.
  void apply_command(const EngineCommand& command) noexcept override {
    engine_apply_command(engine_, command);
  }

 private:
  SynthEngine& engine_;
  const SourceProgramSlot& slot_;
};

}  // namespace

// Rounds up, so a capacity of 100 gives 2 batches; 256 or more gives 4 and 0 gives none. The early
// return also keeps the rounding sum from overflowing on huge capacities.
std::uint64_t live_command_batch_count(std::uint64_t ring_capacity) noexcept {
  if (ring_capacity >= kCallbackCommandBudget) return kCallbackCommandBudget / kLiveCommandBatch;
  return (ring_capacity + kLiveCommandBatch - 1) / kLiveCommandBatch;
}

// Relaxed is enough for the byte alone; the load orders no other data, so nothing else may be
// inferred from having seen a value.
std::uint8_t source_program_state(const SourceProgramStatus& status) noexcept {
  return status.state.load(std::memory_order_relaxed);
}

std::string render_fault_text(const SourceFault& fault) {
  std::string text = "instrument render failed";
  if (fault.voice) text += fmt::format(" at voice {}", *fault.voice);
  if (fault.node) text += fmt::format(" at node {}", *fault.node);
  if (fault.lane) text += fmt::format(" at lane {}", *fault.lane);
  text += ": ";
  text += source_fault_message(fault);
  return text;
}

// The slot and the renderer share one status object, and both exist only when a policy was given.
// Later code tests slot_ for null to decide whether reservations and the program's block apply.
EngineRenderer::EngineRenderer(EngineRendererParts parts)
    : playback_updates_(std::move(parts.playback_updates)),
      engine_(std::move(parts.engine)),
      live_commands_(std::move(parts.live_commands)),
      timing_(std::move(parts.timing)),
      scheduler_(std::move(parts.scheduler)) {
  if (parts.source_program_policy) {
    source_program_status_ = new_source_program_status(*parts.source_program_policy);
    slot_ = std::make_unique<SourceProgramSlot>(source_program_status_);
  }
  // Without a ring the count is 0, and that alone keeps take_live_commands from dereferencing the
  // null pointer.
  live_batches_ = live_commands_ ? live_command_batch_count(live_commands_->capacity()) : 0;
  // publish_telemetry stores into the timing without a null check, so one must exist.
  if (!timing_) timing_ = std::make_shared<RenderTiming>();
}

// Defined here because the header only forward-declares SourceProgramSlot, and unique_ptr needs
// the complete type to delete it.
EngineRenderer::~EngineRenderer() = default;

void EngineRenderer::install_recorder(RecorderWriter writer) {
  recorder_.emplace(std::move(writer));
}

void EngineRenderer::install_frame_clock(audio_device::FrameClockPublisher publisher) {
  frame_clock_.reset();
  frame_clock_.emplace(std::move(publisher));
}

// Moving out of an optional would leave it engaged; the exchange empties it, so later blocks skip
// the anchor.
std::optional<audio_device::FrameClockPublisher> EngineRenderer::take_frame_clock() {
  return std::exchange(frame_clock_, std::nullopt);
}

void EngineRenderer::install_render_diagnostics(RenderDiagnosticsPublisher publisher) {
  diagnostics_.emplace(std::move(publisher));
}

void EngineRenderer::install_observation(ObservationSource source) {
  observation_.emplace(std::move(source));
}

// Checks the binding first and commits second; either failure returns before the reservation copy
// is rebuilt. A null program skips the check and goes to the commit with an empty group.
tl::expected<void, std::string> EngineRenderer::install_source_program(
    std::unique_ptr<SourceProgram>& program, std::uint64_t block_frames) {
  base::ensure(slot_ != nullptr, "source programs are installed only where enabled");
  std::vector<SourceProgramTrack> group;
  // Only a timed program brings its tracks into the group; for other modes the group stays empty.
  if (program != nullptr && program->mode == SourceProgramMode::Timed) {
    for (const std::uint8_t track : program->tracks) group.push_back({track, true, true});
  }
  ProgramEngine view(engine_, *slot_);
  if (program != nullptr) {
    auto bound = check_source_program_binding(*slot_, *program, group, block_frames, view);
    if (!bound) return tl::unexpected(source_program_error_text(bound.error()));
  }
  auto committed = commit_source_program(*slot_, program, group, view);
  if (!committed) return tl::unexpected(source_program_error_text(committed.error()));
  // Rebuilt from zero after the commit, so a track that only the previous program reserved does
  // not stay blocked for replacement commits.
  commit_reservations_.reset();
  for (std::size_t track = 0; track < kSourceTrackCount; ++track) {
    if (slot_->reservations.reserved(static_cast<std::uint8_t>(track))) {
      commit_reservations_.set(track);
    }
  }
  return {};
}

void EngineRenderer::set_render_ahead(std::shared_ptr<RenderAheadLink> link, bool voice_workers) {
  render_ahead_ = std::move(link);
  render_ahead_voice_workers_ = voice_workers;
}

bool EngineRenderer::command_admitted(const EngineCommand& command) const noexcept {
  return slot_ == nullptr || source_program_admits(slot_->reservations, command);
}

// Takes the code as a byte and does nothing when source programs are off, so callers need no check
// of their own.
void EngineRenderer::stop_source_programs(std::uint8_t refusal) noexcept {
  if (source_program_status_ == nullptr) return;
  refuse_source_program(*source_program_status_, static_cast<SourceProgramRefusal>(refusal));
}

// Dresses a refusal up as a source fault at the frame reached. Only the program's first track is
// named; with no program installed, track and generation keep their defaults.
BlockOutcome EngineRenderer::refusal_outcome(std::uint8_t refusal, std::uint64_t completed,
                                             std::uint64_t committed) const noexcept {
  BlockOutcome outcome;
  outcome.status = BlockOutcome::Status::SourceFault;
  outcome.completed = completed;
  outcome.committed_commands = committed;
  RenderFault fault;
  fault.offset = completed;
  if (slot_ != nullptr && slot_->program != nullptr) {
    if (!slot_->program->tracks.empty()) fault.track = slot_->program->tracks.front();
    fault.generation = slot_->program->generation;
  }
  fault.source.cause = source_program_fault_cause(static_cast<SourceProgramRefusal>(refusal));
  outcome.fault = fault;
  return outcome;
}

// All or nothing: one sequence on a reserved track refuses the whole update and stops the source
// programs, and none of its other sequences is applied.
void EngineRenderer::take_playback_update(std::uint32_t& status) noexcept {
  PlaybackUpdate* update = playback_updates_.take();
  if (update == nullptr) return;
  bool touches_reserved = false;
  if (slot_ != nullptr) {
    for (const auto& sequence : update->sequences) {
      touches_reserved = touches_reserved || slot_->reservations.reserved(sequence.track);
    }
  }
  if (touches_reserved) {
    stop_source_programs(static_cast<std::uint8_t>(SourceProgramRefusal::ExternalCommand));
    status |= renderer_status::kInputRefused;
  } else {
    engine_apply_playback_update(engine_, *update);
    status |= renderer_status::kPlaybackUpdate;
  }
  // Reached on both paths, because this thread must not free the update. It may not be touched
  // after this.
  playback_updates_.give_back(update);
}

// Returns the commands popped, which after a refusal includes the batch that was not applied. With
// 230 already used, the first batch asks for min(64, 26) = 26, and the next pass stops at 256.
std::uint64_t EngineRenderer::take_live_commands(std::uint64_t start, std::uint64_t used_before,
                                                 bool& refused) noexcept {
  std::uint64_t taken = 0;
  for (std::uint64_t batch = 0; batch < live_batches_; ++batch) {
    const std::uint64_t used = used_before + taken;
    // Stops at a full budget and keeps the subtraction below from wrapping.
    if (used > kCallbackCommandBudget - 1) break;
    const std::uint64_t want = std::min(kLiveCommandBatch, kCallbackCommandBudget - used);
    std::fill(live_buffer_.begin(), live_buffer_.end(), EngineCommand{});
    const std::size_t got =
        live_commands_->pop_some(std::span(live_buffer_.data(), static_cast<std::size_t>(want)));
    taken += got;
    // The whole batch is checked before any of it is applied, so a refused batch leaves no command
    // half way in. Batches applied earlier in this call stay applied and recorded.
    for (std::size_t i = 0; i < got; ++i) {
      if (!command_admitted(live_buffer_[i])) {
        refused = true;
        return taken;
      }
    }
    for (std::size_t i = 0; i < got; ++i) {
      engine_apply_command(engine_, live_buffer_[i]);
      // Live commands carry no offset: they take effect before the block's first frame and are
      // recorded at that frame.
      if (recorder_) recorder_->record_command_at(start, live_buffer_[i]);
    }
    // A short batch means the ring ran empty, so further passes would find little or nothing.
    if (got < want) break;
  }
  return taken;
}

// Renders a block whose source events and due commands are merged into one list, then tells the
// scheduler and the source program how many of their own commands went in. Refusals found before
// the render leave both slices untouched and report zero frames and commands.
BlockOutcome EngineRenderer::render_scheduled(std::span<float> left, std::span<float> right,
                                              std::uint64_t budget,
                                              std::span<const TimedCommand> events, bool staged,
                                              bool& refused) {
  constexpr auto kEventCapacity = static_cast<std::uint8_t>(SourceProgramRefusal::EventCapacity);
  constexpr auto kExternal = static_cast<std::uint8_t>(SourceProgramRefusal::ExternalCommand);
  constexpr auto kCursor = static_cast<std::uint8_t>(SourceProgramRefusal::CursorCommit);
  const std::uint64_t start = scheduler_.position();
  const std::uint64_t frames = std::min(left.size(), right.size());
  const std::uint64_t event_count = events.size();
  // Tested before the scheduler begins the block, and needed for the subtraction below: 3 events
  // against a budget of 2 would wrap to a huge allowance.
  if (budget < event_count) {
    refused = true;
    stop_source_programs(kEventCapacity);
    return refusal_outcome(kEventCapacity, 0, 0);
  }
  // Source events are paid for first; due commands get what is left, so the merged list fits the
  // fixed arrays.
  const std::span<const DueCommand> due = scheduler_.begin_block(frames, budget - event_count);
  const std::uint64_t due_count = due.size();

  bool any_refused = false;
  // Does not stop at the first refusal: the cancellation reads a flag for each due command, and a
  // skipped entry would hold a value from an earlier block.
  for (std::uint64_t i = 0; i < due_count; ++i) {
    refused_due_[i] = !command_admitted(due[i].command);
    any_refused = any_refused || refused_due_[i];
  }
  if (any_refused) {
    // Nothing of the block is applied: the batches that touch a reserved
    // track are cancelled with their receipts, the rest wait in the heap.
    scheduler_.cancel_refused_batches(std::span<const bool>(refused_due_.data(), due_count));
    refused = true;
    stop_source_programs(kExternal);
    return refusal_outcome(kExternal, 0, 0);
  }

  // Merge from the back: on equal offsets the source event goes behind the
  // scheduled command.
  const std::uint64_t command_count = due_count + event_count;
  // Due offsets 0 and 64 with one event at 64 fill the list from the end: event 64, due 64, due 0.
  // Read forwards it is due 0, due 64, event 64, with only the last marked in from_source_.
  std::uint64_t due_left = due_count;
  std::uint64_t events_left = event_count;
  for (std::uint64_t position = command_count; position-- > 0;) {
    const bool take_event = events_left > 0 && (due_left == 0 || events[events_left - 1].offset >=
                                                                     due[due_left - 1].offset);
    if (take_event) {
      merged_[position] = events[--events_left];
      from_source_[position] = true;
    } else {
      --due_left;
      merged_[position] = TimedCommand{due[due_left].command, due[due_left].offset};
      from_source_[position] = false;
    }
  }
  const std::span<const TimedCommand> list(merged_.data(), static_cast<std::size_t>(command_count));

  // Lives on the stack, which suffices because render_block only needs it during the call. The
  // start turns block offsets into host frames for the recorder.
  const RecordingContext recording{recorder_ ? &*recorder_ : nullptr, start};
  const BlockResult result =
      render_block(engine_, left, right, list,
                   {staged ? SourceRenderKind::Workers : SourceRenderKind::Plain,
                    recorder_ ? &recording : nullptr, nullptr});
  base::ensure(result.has_value(), "scheduler emits ordered in-range host offsets");
  BlockOutcome outcome = *result;
  const std::uint64_t committed = outcome.committed_commands;
  const std::uint64_t completed_frames = outcome.completed;
  const bool completed = outcome.status == BlockOutcome::Status::Completed;
  base::ensure(committed <= command_count && completed_frames <= frames,
               "assertion failed: committed <= count && outcome.completed_host_frames <= frames");
  if (completed)
    base::ensure(committed == command_count && completed_frames == frames,
                 "a completed block applies every command");
  // Commands at one offset commit together or not at all. For offsets 0, 64, 64 a count of 1 or 3
  // passes, while 2 would split the pair and fails here.
  if (committed > 0 && committed < command_count) {
    base::ensure(merged_[committed - 1].offset != merged_[committed].offset,
                 "an engine command boundary cannot partially commit");
  }
  std::uint64_t committed_events = 0;
  // The committed commands are a prefix of the merged list, so its flags split the count by
  // origin: 5 committed with 2 from the source leave 3 for the scheduler.
  for (std::uint64_t i = 0; i < committed; ++i) committed_events += from_source_[i] ? 1 : 0;
  scheduler_.finish_block(committed - committed_events, completed_frames, completed);
  // The frames are already rendered and the scheduler has moved on, so this refusal reports the
  // real counts, not zeros.
  if (slot_ != nullptr &&
      !commit_source_program_cursor(*slot_, completed_frames, committed_events)) {
    refused = true;
    return refusal_outcome(kCursor, completed_frames, committed);
  }
  return outcome;
}

// The body shared by both render forms; staged only chooses whether voices may spread over
// workers. Even a refused block runs through to the telemetry.
BlockOutcome EngineRenderer::render_steps(std::span<float> left, std::span<float> right,
                                          bool staged) {
  const std::uint64_t frames = std::min(left.size(), right.size());
  // Read before rendering moves the position, so the recorder, the diagnostics and the clock
  // anchor agree on the block's first frame.
  const std::uint64_t start = scheduler_.position();
  const base::HostInstant began = clock_();
  // Used once: if the caller stores no new time before the next render, that block has none, not a
  // stale one.
  const std::optional<base::HostInstant> playback =
      std::exchange(pending_playback_time_, std::nullopt);
  RecorderWriter* recorder = recorder_ ? &*recorder_ : nullptr;

  std::uint32_t status = 0;
  take_playback_update(status);
  const RendererCommitStep commit = renderer_commit_step(
      engine_, slot_ != nullptr ? &commit_reservations_ : nullptr, frames, recorder, start);
  if (commit.refused) status |= renderer_status::kInputRefused;
  const std::uint64_t commit_commands = commit.commands;

  bool refused = false;
  std::uint8_t refusal = 0;
  std::span<const TimedCommand> events;
  if (slot_ != nullptr) {
    // A commit may report more than the whole budget, and the subtraction would then wrap.
    const std::uint64_t budget =
        commit_commands > kCallbackCommandBudget ? 0 : kCallbackCommandBudget - commit_commands;
    const auto prepared = source_program_render_block(*slot_, frames, budget);
    if (!prepared) {
      refused = true;
      refusal = static_cast<std::uint8_t>(prepared.error());
    } else {
      const std::span<const SourceEvent> block = source_program_block_events(*slot_);
      // Copied into the member array because the span made below must stay valid until
      // render_scheduled has merged it.
      for (std::size_t i = 0; i < block.size(); ++i) {
        events_[i] = TimedCommand{block[i].command, block[i].offset};
      }
      events = std::span<const TimedCommand>(events_.data(), block.size());
    }
  }
  const std::uint64_t event_count = events.size();

  std::uint64_t live = 0;
  if (!refused && live_batches_ != 0) {
    // A due batch the scheduler held back for budget last time is served
    // before new live commands, so a steady trickle cannot starve it.
    const std::uint64_t committed = std::min(commit_commands + event_count, kCallbackCommandBudget);
    const std::uint64_t reserve =
        std::min(scheduler_.held_back_batch(), kCallbackCommandBudget - committed);
    bool live_refused = false;
    // With 20 commit commands, 30 events and a held-back batch of 10, this call starts at 60 and
    // may take up to 196. The budget below is then 256 - 216 = 40: the 30 events and the 10 held
    // back.
    live = take_live_commands(start, committed + reserve, live_refused);
    if (live_refused) {
      refused = true;
      refusal = static_cast<std::uint8_t>(SourceProgramRefusal::ExternalCommand);
      stop_source_programs(refusal);
    }
  }
  // The source events are left out here because render_scheduled subtracts them itself; counting
  // them twice would starve the scheduled commands.
  const std::uint64_t spent = commit_commands + live;
  const std::uint64_t budget = spent >= kCallbackCommandBudget ? 0 : kCallbackCommandBudget - spent;

  BlockOutcome outcome;
  // A refusal renders no frame, and the recorder is advanced by 0 to match.
  if (refused) {
    outcome = refusal_outcome(refusal, 0, 0);
    status |= renderer_status::kInputRefused;
    if (recorder != nullptr) recorder->advance(start, 0);
  } else if (slot_ == nullptr && recorder != nullptr) {
    // The recorder is handed over in the options here, whereas the branch below advances it
    // explicitly.
    outcome =
        schedule_render(scheduler_, engine_, left, right, budget,
                        {staged ? SourceRenderKind::Workers : SourceRenderKind::Plain, recorder});
  } else {
    bool block_refused = false;
    outcome = render_scheduled(left, right, budget, events, staged, block_refused);
    if (block_refused) status |= renderer_status::kInputRefused;
    if (recorder != nullptr) recorder->advance(start, outcome.completed);
  }
  if (recorder != nullptr && status != 0) recorder->set_status(status);

  publish_telemetry(start, frames, outcome, began, playback);
  return outcome;
}

// Runs after every block, refused ones included, so the control side sees failures too. Each
// publisher is optional; the timing is not.
void EngineRenderer::publish_telemetry(std::uint64_t start, std::uint64_t frames,
                                       const BlockOutcome& outcome, base::HostInstant began,
                                       std::optional<base::HostInstant> playback) noexcept {
  const bool completed = outcome.status == BlockOutcome::Status::Completed;
  if (diagnostics_) diagnostics_->publish(start, frames, outcome);
  if (frame_clock_) {
    // A refused anchor leaves the clock unreadable; rendering goes on.
    if (completed) {
      (void)frame_clock_->publish_anchor(start, outcome.completed, began, playback);
    } else {
      (void)frame_clock_->withdraw_anchor();
    }
  }
  if (observation_) {
    // The position here is the one after the block, unlike the start frame given to the
    // diagnostics and the clock.
    capture_observation_packet(*observation_, engine_, scheduler_.position(),
                               completed ? ObservationRenderStatus::Completed
                                         : ObservationRenderStatus::SourceUnavailable);
  }
  // The clock is read again only now, so the elapsed time covers the publishing above as well as
  // the render.
  const std::uint64_t elapsed = micros_between(began, clock_());
  const std::uint32_t elapsed32 = elapsed > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(elapsed);
  const std::uint32_t duration = block_duration_micros(frames, engine_.sample_rate);
  timing_->elapsed_micros.store(elapsed32, std::memory_order_relaxed);
  timing_->block_micros.store(duration, std::memory_order_relaxed);
  // Only strictly longer counts: against a block of 5333 microseconds, 5333 is in time and 5334 is
  // an overrun.
  if (duration < elapsed32) timing_->overruns.fetch_add(1, std::memory_order_relaxed);
}

BlockOutcome EngineRenderer::render(std::span<float> left, std::span<float> right) {
  return render_steps(left, right, false);
}

// Late frames are not trouble for a recording: the worker rendered them in
// order, every command in them applied and recorded, after the device had
// already played silence in their place (the render-ahead counts them). A
// take holding them is whole, and a loaded machine that once fell behind no
// longer costs the whole take. A worker that stopped is trouble.
bool EngineRenderer::render_ahead_trouble() const noexcept {
  if (!render_ahead_) return false;
  // Null until the worker's start has succeeded, which counts as no trouble. The acquire matches a
  // release by whoever stores the pointer, so the worker is seen fully built.
  const audio_device::RenderAheadWorker* worker =
      render_ahead_->worker.load(std::memory_order_acquire);
  if (worker == nullptr) return false;
  // Relies on the order of the enum: Ended and every state declared after it count as stopped.
  return worker->status().worker_state >= audio_device::RenderAheadState::Ended;
}

// Looks at the worker both before and after the render, since it may stop while the block is being
// made. Marking twice is harmless because the status bits are ORed.
RenderAheadBlock EngineRenderer::render_ahead(std::span<float> left, std::span<float> right) {
  if (recorder_ && render_ahead_trouble()) recorder_->set_status(renderer_status::kInputRefused);
  const BlockOutcome outcome = render_steps(left, right, render_ahead_voice_workers_);
  if (recorder_ && render_ahead_trouble()) recorder_->set_status(renderer_status::kInputRefused);
  // Refusals count as abnormal too, since they are reported as source faults.
  return {outcome.completed, outcome.status != BlockOutcome::Status::Completed};
}

}  // namespace veltrane::synth
