/*
 * Renders one block by cutting it into segments within which no command, sequencer event or loop
 * jump falls. render_block_loop first validates the command offsets, then services the effect
 * hand-off and the graph replacement, and only then starts on frames. Each pass applies the
 * commands due, fires sequencer notes, picks a segment length, probes staged sources, mixes,
 * applies the master stage and advances the clocks. A source fault shortens the segment and ends
 * the block there. The outcome reports how many frames and commands took effect, and telemetry is
 * published once at the end.
 */
#include "core/synth/engine/render/render_block.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"
#include "core/math/math.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/budget/work_budget.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/recording/recording_sink.hpp"
#include "core/synth/engine/render/mix_tracks.hpp"
#include "core/synth/engine/renderer/renderer_commit.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"

namespace veltrane::synth {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// Segments are capped at the scratch size because a track's source is rendered into scratch before
// it is mixed.
constexpr std::uint64_t kSegmentFrames = kMixScratchFrames;

// Offsets must not descend, because the render loop walks the list once and subtracts the current
// frame from the next offset, which would wrap. Equal offsets are fine, and so is an offset equal
// to the block length. For 256 frames, 0, 64, 64, 256 passes, while 64, 32 fails at index 1 with
// previous 64.
std::optional<CommandOffsetError> check_offsets(std::span<const TimedCommand> commands,
                                                std::uint64_t frames) {
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::uint64_t offset = commands[i].offset;
    if (offset > frames) {
      return CommandOffsetError{CommandOffsetError::Kind::OffsetOutOfRange, i, offset, frames, 0};
    }
    if (offset < previous) {
      return CommandOffsetError{CommandOffsetError::Kind::DescendingOffsets, i, offset, 0,
                                previous};
    }
    previous = offset;
  }
  return std::nullopt;
}

std::uint64_t active_voices_of(const SynthEngine& engine) {
  std::uint64_t total = 0;
  for (const EngineTrack& track : engine.tracks) {
    total = base::saturating_add<std::uint64_t>(total, track.source->active_voices());
  }
  return total;
}

// The sequencer notes due at the transport position, through each unmuted
// track's admission.
void fire_sequencer_events(SynthEngine& engine) {
  // A running total across tracks, so that notes admitted on one track count against the voice cap
  // for the next. Muted tracks fire nothing, but their sounding voices stay in the total.
  std::uint64_t voices = active_voices_of(engine);
  std::uint32_t refused = 0;
  std::uint32_t refused_by_work = 0;
  const std::uint64_t position = engine.transport.position;
  for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
    EngineTrack& track = engine.tracks[t];
    if (track.muted) continue;
    InstrumentSource& source = *track.source;
    const std::uint64_t own = source.active_voices();
    VoiceAdmission admission = prepare_voice_admission(engine.tracks, t, engine.work_limits);
    admission.source = &source;
    // The voices of the other tracks. With 3 and 5 voices, track 0 gets a base of 5; if it grows
    // to 5 voices the total becomes 10, and track 1 also gets a base of 10 - 5 = 5.
    admission.voice_base = voices - own;
    admission.voice_cap = engine.voice_cap;
    fire_due_slot_events(
        track.sequencer, position, [&](std::uint8_t key) { source.note_off(key); },
        [&](std::uint8_t key, float detune_cents, float velocity) {
          admitted_note_on(admission, key, detune_cents, velocity);
        });
    refused = base::saturating_add<std::uint32_t>(refused, admission.refused);
    refused_by_work =
        base::saturating_add<std::uint32_t>(refused_by_work, admission.refused_by_work);
    // The source is counted again because the events above may have started or ended voices.
    voices = base::saturating_add<std::uint64_t>(voices - own, source.active_voices());
  }
  engine.voices_refused = base::saturating_add<std::uint32_t>(engine.voices_refused, refused);
  engine.voices_refused_by_work =
      base::saturating_add<std::uint32_t>(engine.voices_refused_by_work, refused_by_work);
}

// The distance to the nearest event that must fall on a segment start. With 256 frames remaining,
// a command 64 frames away, position 1000, loop end 1100 and a sequencer boundary at 1040, the
// result is 40, provided the scratch cap is no smaller.
std::uint64_t segment_length(const SynthEngine& engine, std::uint64_t remaining,
                             std::optional<std::uint64_t> next_command) {
  std::uint64_t n = std::min(remaining, kSegmentFrames);
  if (next_command) n = std::min(n, *next_command);
  const Transport& transport = engine.transport;
  if (transport.running) {
    const std::uint64_t p = transport.position;
    if (transport.loop_armed && transport.loop_end > p) n = std::min(n, transport.loop_end - p);
    // Events at p have already fired for this segment, so the search starts one frame later;
    // starting at p would find them again.
    const std::uint64_t from = p == kU64Max ? kU64Max : p + 1;
    for (const EngineTrack& track : engine.tracks) {
      if (track.muted) continue;
      const SequencerBoundary next = playback_sequencer_advance(track.sequencer, from);
      if (next.found) n = std::min(n, next.boundary - p);
    }
  }
  // At the largest position the search cannot start past p and may give a distance of 0. The floor
  // of 1 keeps the render loop moving.
  return std::max<std::uint64_t>(n, 1);
}

void apply_master(SynthEngine& engine, std::span<float> left, std::span<float> right) {
  GainSmoother& gain = engine.master_gain;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const auto g = static_cast<float>(gain_smoother_step(gain));
    left[i] = saturate_master_sample(left[i] * g);
    right[i] = saturate_master_sample(right[i] * g);
  }
}

void advance_transport(SynthEngine& engine, std::uint64_t frames) {
  Transport& transport = engine.transport;
  if (!transport.running) return;
  const std::uint64_t old = transport.position;
  // Saturates instead of wrapping, so a very long run cannot jump back to the start.
  transport.position = frames > kU64Max - old ? kU64Max : old + frames;
  // Only a segment that crosses the loop end jumps back; a transport already at or past it plays
  // on. Segments are cut at the loop end, so no overshoot is lost: from 960 with loop end 1000, a
  // segment of at most 40 frames lands exactly on 1000 and continues at loop_start.
  if (transport.loop_armed && old < transport.loop_end &&
      transport.position >= transport.loop_end) {
    transport.position = transport.loop_start;
    for (EngineTrack& track : engine.tracks) {
      engine_release_pending_keys(track);
      playback_sequencer_reset(track.sequencer, transport.loop_start);
    }
  }
}

void publish_telemetry(SynthEngine& engine, bool faulted) {
  engine.render_counter = engine.render_counter == kU64Max ? kU64Max : engine.render_counter + 1;
  EngineTelemetry& telemetry = *engine.telemetry;
  // Relaxed stores keep each value whole but give no order between them, so a reader may see a new
  // position next to an old voice count.
  constexpr auto relaxed = std::memory_order_relaxed;
  telemetry.transport_position.store(engine.transport.position, relaxed);
  telemetry.transport_running.store(engine.transport.running, relaxed);
  const std::uint64_t voices = active_voices_of(engine);
  telemetry.active_voices.store(
      static_cast<std::uint32_t>(std::min<std::uint64_t>(voices, UINT32_MAX)), relaxed);
  telemetry.render_count.store(engine.render_counter, relaxed);
  telemetry.voices_refused.store(engine.voices_refused, relaxed);
  telemetry.musical_position.store(musical_clock_position(engine.musical_clock), relaxed);
  telemetry.tempo.store(engine.musical_clock.tempo_bpm, relaxed);
  telemetry.playing.store(engine.musical_clock.playing, relaxed);
  if (engine.work_limits) publish_current_work(telemetry, engine_current_graph_work(engine));
  telemetry.voices_refused_by_work.store(engine.voices_refused_by_work, relaxed);
  if (faulted) telemetry.faults.fetch_add(1, relaxed);
}

BlockResult render_block_loop(SynthEngine& engine, std::span<float> left, std::span<float> right,
                              std::span<const TimedCommand> commands,
                              const RenderOptions& options) {
  // The shorter channel sets the block length.
  const std::uint64_t frames = std::min(left.size(), right.size());
  // Nothing in the engine has changed yet, so a refused block leaves it as it was.
  if (auto error = check_offsets(commands, frames)) return tl::unexpected(*error);
  engine.rendering_started = true;
  // A renderer that already took the hand-off or committed in this callback
  // says so once; the next block takes and commits again.
  if (engine.handoff && engine.handoff->state == EffectHandoffState::Serviced) {
    engine.handoff->state = EffectHandoffState::Enabled;
  } else if (auto installed = effect_handoff_take_lease(engine);
             installed && options.recording != nullptr) {
    options.recording->sink->record_replacement(options.recording->block_start,
                                                effect_outcome_marker(*installed));
  }
  if (engine.replacement && engine.replacement->done) {
    engine.replacement->done = false;
  } else if (auto committed = commit_replacement(engine, nullptr, 0);
             committed && !committed->refused && options.recording != nullptr) {
    const RecordingContext& recording = *options.recording;
    recording.sink->record_replacement(
        recording.block_start, ReplacementOutcomeMarker{true, committed->summary.recording[0],
                                                        committed->summary.recording[1]});
    for (std::uint64_t m = 0; m < committed->member_count; ++m) {
      recording.sink->record_member(recording.block_start);
    }
  }

  // Determined after the replacement step, so that it describes the tracks this block renders.
  bool staged_path = false;
  for (const EngineTrack& track : engine.tracks) {
    if (track.source->staged_renderer() != nullptr) staged_path = true;
  }
  RenderWork fresh;
  // With a caller's accumulator the counts continue from earlier calls, and outcome.work then
  // includes that earlier work.
  RenderWork& work = options.accumulated_work != nullptr ? *options.accumulated_work : fresh;

  std::size_t next = 0;
  // Applies the commands at exactly this offset in list order, recording each after it was
  // applied. Testing for equality is enough because segments never run past the next command.
  const auto apply_due = [&](std::uint64_t offset) {
    while (next < commands.size() && commands[next].offset == offset) {
      engine_apply_command(engine, commands[next].command);
      if (options.recording != nullptr) {
        options.recording->sink->record_command(options.recording->block_start, offset,
                                                commands[next].command);
      }
      ++next;
    }
  };

  BlockOutcome outcome;
  std::uint64_t u = 0;
  while (u < frames) {
    // Commands come before sequencer events, so a command that starts the transport lets notes due
    // at this same frame sound. The segment length is worked out last because both steps can
    // change what comes next.
    apply_due(u);
    if (engine.transport.running) fire_sequencer_events(engine);
    std::optional<std::uint64_t> until_command;
    // Always above zero here, since everything due at u has just been applied.
    if (next < commands.size()) until_command = commands[next].offset - u;
    const std::uint64_t n = segment_length(engine, frames - u, until_command);
    // A copy, so the probe and the mix see the same clock.
    const MusicalClockState clock = engine.musical_clock;

    StagedProbe probe;
    probe.frames = n;
    if (staged_path) probe = probe_staged_segment(engine, n, clock, work);
    const std::uint64_t z = probe.frames;
    // z is 0 when a source faults on the segment's first frame; nothing is rendered, but the fault
    // is still reported below. The clocks advance by z rather than n, so they stop at the fault.
    if (z > 0) {
      auto segment_left = left.subspan(u, z);
      auto segment_right = right.subspan(u, z);
      mix_tracks(engine, segment_left, segment_right, clock, staged_path, options.render);
      render_master_effects(engine, segment_left, segment_right, clock.tempo_bpm);
      apply_master(engine, segment_left, segment_right);
      advance_musical_clock(engine.musical_clock, z);
      advance_transport(engine, z);
    }
    if (probe.fault) {
      outcome.status =
          probe.from_tail ? BlockOutcome::Status::TailFault : BlockOutcome::Status::SourceFault;
      // The fault frame counts from the block start, so it is computed before u moves on: u = 128
      // and z = 37 give frame 165.
      outcome.fault = RenderFault{u + z, probe.track, probe.generation,
                                  probe.from_tail ? std::optional(probe.tail_slot) : std::nullopt,
                                  *probe.fault};
      u += z;
      break;
    }
    u += z;
  }
  // Commands at the block's very end, or at offset 0 of an empty block, are applied here. After a
  // fault the rest stay unapplied, and committed_commands counts exactly those with offsets up to
  // the fault frame.
  if (!outcome.fault) apply_due(frames);
  outcome.work = work;
  outcome.completed = u;
  outcome.committed_commands = next;
  publish_telemetry(engine, outcome.fault.has_value());
  engine.last_outcome = outcome;
  return outcome;
}

}  // namespace

float saturate_master_sample(float sample) noexcept {
  if (!std::isfinite(sample)) return 0.0f;
  const float magnitude = std::fabs(sample);
  if (magnitude <= 0.5f) return sample;
  const float shaped = 0.5f + 0.5f * math::tanh(2.0f * (magnitude - 0.5f));
  return std::copysign(shaped, sample);
}

BlockResult render_block(SynthEngine& engine, std::span<float> left, std::span<float> right,
                         std::span<const TimedCommand> commands, const RenderOptions& options) {
  BlockResult result = render_block_loop(engine, left, right, commands, options);
  // On an offset error the buffers are left untouched. Otherwise each channel is cleared from the
  // completed frame to its own end, which also covers the extra frames of a longer channel.
  if (result && options.silence_tail) {
    const auto completed = static_cast<std::ptrdiff_t>(result->completed);
    std::fill(left.begin() + completed, left.end(), 0.0f);
    std::fill(right.begin() + completed, right.end(), 0.0f);
  }
  return result;
}

}  // namespace veltrane::synth
