// The modular host's staged storage and staged block render: every frame
// is rendered ahead from a state saved in the cold twin, so that it can be
// committed or undone as if it never happened.
#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/synth/instruments/host/modular_host.hpp"

namespace veltrane::synth {
namespace {

// Voices count sub-samples: the host's frames scale by the factor.
void hand_staged_clock_to_voice(ModularVoice& voice, const MusicalClockState& clock,
                                std::uint32_t factor) noexcept {
  // Frames and rate scale by the same factor, so elapsed time is unchanged: with factor 2, 480
  // frames at 48000 become 960 at 96000, still 10 ms.
  voice.clock.frames = clock.frames_since_anchor * factor;
  voice.clock.beat_base = clock.anchor_quarter_notes;
  voice.clock.tempo_bpm = clock.tempo_bpm;
  voice.clock.rate = clock.sample_rate * factor;
  voice.clock.running = clock.playing;
}

SourceFault voice_fault(std::size_t voice, const InstrumentRenderFault& fault) noexcept {
  SourceFault out;
  out.voice = static_cast<std::uint8_t>(voice);
  out.node = static_cast<std::uint32_t>(fault.node);
  out.lane = fault.lane;
  out.cause = source_fault_cause(fault.cause);
  out.node_fault = fault.cause;
  return out;
}

SourceFault source_fault(SourceFaultCause cause) noexcept {
  SourceFault out;
  out.cause = cause;
  return out;
}

}  // namespace

// The storage's constructor builds the twin from this host, so it needs a fully built owner. A
// repeated call returns early and leaves any block in progress untouched.
void ModularHostInstrument::build_cold_twin() {
  if (staged_) return;
  staged_ = std::make_unique<StagedStorage>(*this);
  staged_->clock = clock_;
}

StagedStorage& ModularHostInstrument::staged_or_fatal() const {
  if (!staged_) base::internal_error(kColdStagedStorageText);
  return *staged_;
}

// Runs before a frame touches the clock or voices. What it records in `saved` or `mono_saved`
// tells the matching restore what was copied whole, so the two calls must pair up with no other
// save between them.
void ModularHostInstrument::save_frame(StagedStorage& staged) {
  ModularHostInstrument& twin = staged.twin;
  twin.clock_ = clock_;
  if (mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    staged.mono_saved = save_mono_frame_twin(*slot, *twin.bank_.mono_slot(), true);
  } else {
    save_frame_twin(*bank_.poly_pool(), *twin.bank_.poly_pool(), staged.saved, true);
  }
}

void ModularHostInstrument::restore_frame(StagedStorage& staged) {
  const ModularHostInstrument& twin = staged.twin;
  if (mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    restore_mono_frame_twin(*slot, *twin.bank_.mono_slot(), staged.mono_saved, true);
  } else {
    restore_frame_twin(*bank_.poly_pool(), *twin.bank_.poly_pool(), staged.saved, true);
  }
  clock_ = twin.clock_;
}

void ModularHostInstrument::begin_staged_block(const MusicalClockState& clock,
                                               std::uint64_t frames) {
  StagedStorage& staged = staged_or_fatal();
  // A pending frame must be committed or rolled back before a new block may start, since resetting
  // the counters would lose track of it.
  base::ensure(!staged.attempted && frames <= kStagedBlockFrames, kStagedBeginText);
  staged.clock = clock;
  staged.frames = frames;
  staged.count = 0;
  staged.frame_output.reset();
  // Sampled once for the whole block: when no voice is active here, every frame skips the voices
  // and yields zeros.
  staged.silent_at_start = bank_.active_voice_count() == 0;
  staged.record_voice_outputs = false;
}

StagedStep ModularHostInstrument::render_staged_frame() {
  base::ensure(staged_ != nullptr, kColdStagedStorageText);
  base::ensure(!staged_->attempted && staged_->count < staged_->frames, kStagedRenderText);
  // Nothing else reaches the storage while the frame renders.
  std::unique_ptr<StagedStorage> taken = std::move(staged_);
  // Only the owning pointer moves, so this reference stays good until the storage is handed back
  // at the end, which happens on faults too.
  StagedStorage& staged = *taken;

  // The save must precede the write to `clock_` below, or a rollback would restore the new clock.
  // `attempted` is set before any voice runs, so a fault midway can still be undone.
  save_frame(staged);
  staged.attempted = true;

  MusicalClockState clock = staged.clock;
  // The position is derived from the block's start clock, not from `clock_`: with two frames
  // committed, the third starts two frames past the start.
  if (clock.playing && !staged.silent_at_start) advance_musical_clock(clock, staged.count);
  if (clock.sample_rate != static_cast<double>(sample_rate_)) {
    set_musical_clock_sample_rate(clock, sample_rate_);
  }
  clock_ = clock;

  StagedStep result;
  float left = 0.0f;
  float right = 0.0f;
  if (staged.record_voice_outputs) staged.voice_sounding.fill(false);
  if (!staged.silent_at_start) {
    if (has_clock_node_) {
      const std::uint32_t factor = oversampling_factor(*program_);
      bank_.for_each_voice(
          [&](ModularVoice& voice) { hand_staged_clock_to_voice(voice, clock_, factor); });
    }
    std::size_t index = 0;
    bank_.for_each_voice([&](ModularVoice& voice) {
      const std::size_t at = index++;
      // After a fault the remaining voices are not stepped, but those before it have already
      // advanced. The voices are then out of step until the frame is rolled back.
      if (result.fault) return;
      float l = 0.0f;
      float r = 0.0f;
      const VoiceStepResult step = modular_graph_render_step(voice, l, r, &result.work);
      if (const auto* faulted = std::get_if<VoiceStepResult::Faulted>(&step.outcome)) {
        result.fault = voice_fault(at, faulted->fault);
        return;
      }
      // A voice that did not render is no fault; it adds nothing to the sum and its sounding flag
      // stays clear.
      if (!std::get<VoiceStepResult::Rendered>(step.outcome).rendered) return;
      left += l;
      right += r;
      if (staged.record_voice_outputs && at < kMaxFrameVoices) {
        staged.voice_outputs[at] = {l, r};
        staged.voice_sounding[at] = true;
      }
    });
  }
  if (!result.fault) {
    if (clock_.playing) advance_musical_clock(clock_, 1);
    // Tests the sum, because finite voices can still overflow when added. On failure
    // `frame_output` stays empty, so the frame cannot be committed, only rolled back.
    if (std::isfinite(left) && std::isfinite(right)) {
      staged.frame_output = std::array<float, 2>{left, right};
    } else {
      result.fault = source_fault(SourceFaultCause::NonfiniteSample);
    }
  }
  staged_ = std::move(taken);
  return result;
}

// The voices already hold the state after the frame, so committing only stores its sample and
// gives up the chance to undo it.
void ModularHostInstrument::commit_staged_frame() {
  StagedStorage& staged = staged_or_fatal();
  base::ensure(
      staged.attempted && staged.frame_output.has_value() && staged.count < kStagedBlockFrames,
      kStagedCommitText);
  staged.left[staged.count] = (*staged.frame_output)[0];
  staged.right[staged.count] = (*staged.frame_output)[1];
  ++staged.count;
  staged.attempted = false;
  staged.frame_output.reset();
}

// Does nothing to the voices or clock when no frame is pending, so calling it twice is harmless.
void ModularHostInstrument::rollback_staged_frame() {
  StagedStorage& staged = staged_or_fatal();
  if (staged.attempted) {
    restore_frame(staged);
    staged.attempted = false;
  }
  staged.frame_output.reset();
}

StagedOutput ModularHostInstrument::staged_block_output() const {
  const StagedStorage& staged = staged_or_fatal();
  const std::size_t count = static_cast<std::size_t>(staged.count);
  // The spans view the storage itself and cover only committed frames; commits of a later block
  // overwrite them.
  return StagedOutput{std::span<const float>(staged.left.data(), count),
                      std::span<const float>(staged.right.data(), count), staged.silent_at_start};
}

StagedStep ModularHostInstrument::render_host_staged(std::span<float> left,
                                                     std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  if (!staged_) {
    render_plain(left, right);
    return {};
  }
  StagedStep block;
  // 600 frames run as chunks of 256, 256 and 88.
  for (std::size_t at = 0; at < frames && !block.fault; at += kStagedBlockFrames) {
    const std::size_t chunk = std::min(kStagedBlockFrames, frames - at);
    const MusicalClockState start = clock_;
    begin_staged_block(start, chunk);
    staged_->record_voice_outputs = true;
    std::size_t committed = 0;
    for (; committed < chunk; ++committed) {
      StagedStep frame = render_staged_frame();
      // Merged before the fault check, so the work of a frame that is rolled back still counts.
      merge_render_statistics(block.work, frame.work);
      // A frame that rendered well is also undone when the block's statistics overflow; a fault of
      // its own takes precedence.
      if (!frame.fault && block.work.overflowed) {
        frame.fault = source_fault(SourceFaultCause::WorkOverflow);
      }
      if (frame.fault) {
        rollback_staged_frame();
        block.fault = frame.fault;
        break;
      }
      commit_staged_frame();
      const StagedStorage& staged = *staged_;
      // Adds voice by voice onto what the buffers already hold, instead of adding the frame's sum,
      // since float rounding depends on the order of additions.
      for (std::size_t v = 0; v < kMaxFrameVoices; ++v) {
        if (!staged.voice_sounding[v]) continue;
        left[at + committed] += staged.voice_outputs[v][0];
        right[at + committed] += staged.voice_outputs[v][1];
      }
    }
    // Rendering rewrote `clock_` frame by frame, so it is rebuilt from the chunk's start. A fault
    // in the eleventh frame leaves ten committed, and a playing clock moves on by ten.
    clock_ = start;
    if (clock_.playing) advance_musical_clock(clock_, committed);
  }
  staged_->last_result = block;
  return block;
}

StagedBlockRender* ModularHostInstrument::staged_renderer() {
  return staged_ ? &staged_view_ : nullptr;
}

void ModularHostInstrument::StagedView::begin(const MusicalClockState& clock, std::size_t frames) {
  host_->begin_staged_block(clock, frames);
}
StagedStep ModularHostInstrument::StagedView::step() { return host_->render_staged_frame(); }
void ModularHostInstrument::StagedView::accept() { host_->commit_staged_frame(); }
void ModularHostInstrument::StagedView::rollback() { host_->rollback_staged_frame(); }
StagedOutput ModularHostInstrument::StagedView::staged_output() const {
  return host_->staged_block_output();
}

StagedStep render_host_staged(ModularHostInstrument& host, std::span<float> left,
                              std::span<float> right) {
  return host.render_host_staged(left, right);
}

}  // namespace veltrane::synth
