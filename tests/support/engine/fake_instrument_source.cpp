/*
 * Builds a scripted instrument source whose calls, held keys and rendered frame count land in a
 * shared FakeSourceState. Note calls change the held keys and arm an impulse; the direct fill and
 * the staged steps then draw their samples through next_sample and advance the same frame count,
 * which stamps the logged calls. Source and test each hold a shared pointer to the state, and the
 * staged renderer, a member of the source, works on that state too, its steps committed by accept
 * or undone by rollback.
 */
#include "tests/support/engine/fake_instrument_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::test {

using Kind = FakeSourceCall::Kind;

// Tests the real capacity, which reserve may have made larger than asked, so push_back never
// reallocates here.
void FakeSourceState::record(FakeSourceCall call) {
  if (log.size() < log.capacity()) {
    log.push_back(call);
  } else {
    ++dropped;
  }
}

std::size_t FakeSourceState::count(Kind kind) const {
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [&](const FakeSourceCall& c) { return c.kind == kind; }));
}

std::vector<FakeSourceCall> FakeSourceState::calls(Kind kind) const {
  std::vector<FakeSourceCall> found;
  for (const FakeSourceCall& call : log) {
    if (call.kind == kind) found.push_back(call);
  }
  return found;
}

namespace {

// The first sample drawn uses the impulse up: with value 0.5 the samples run 0.5, 0, 0. Several
// note-ons before that sample still give one impulse. Constant output leaves the flag alone.
float next_sample(FakeSourceState& state) {
  if (state.config.output == FakeSourceConfig::Output::Constant) return state.config.value;
  if (!state.pending_impulse) return 0.0f;
  state.pending_impulse = false;
  return state.config.value;
}

class FakeStaged final : public synth::StagedBlockRender {
 public:
  explicit FakeStaged(FakeSourceState& state) : state_(state) {}

  void begin(const synth::MusicalClockState& clock, std::size_t frames) override {
    state_.last_clock = clock;
    state_.record({Kind::StagedBegin, 0, 0.0f, state_.rendered, frames});
    frames_ = frames;
    count_ = 0;
    attempted_ = false;
    // Fixed here for the whole block's output, while step() judges idleness anew for each sample.
    idle_ = state_.held_count == 0 && !state_.config.always_active;
  }

  // Computes one sample without committing it. The frame count moves only in accept(), so a step
  // that is rolled back and tried again has the same frame and meets the same fault.
  synth::StagedStep step() override {
    synth::StagedStep step;
    step.work.values[0] = state_.config.staged_step_work;
    // Saved before next_sample can clear it, for rollback() to restore.
    saved_impulse_ = state_.pending_impulse;
    // An empty optional equals no frame, so without a chosen frame no step faults.
    if (state_.config.staged_fault_frame == state_.rendered) {
      step.fault = synth::SourceFault{std::nullopt, std::nullopt, std::nullopt,
                                      synth::SourceFaultCause::NonfiniteSample, std::nullopt};
    }
    const bool idle = state_.held_count == 0 && !state_.config.always_active;
    sample_ = idle ? 0.0f : next_sample(state_);
    attempted_ = true;
    return step;
  }

  // Commits the sample of the last step(). At most kStagedBlockFrames accepts may follow one
  // begin(), since count_ indexes the fixed arrays directly.
  void accept() override {
    left_[count_] = sample_;
    right_[count_] = sample_;
    ++count_;
    ++state_.rendered;
    attempted_ = false;
  }

  // Does nothing without an open step, so a call after accept() cannot bring back an impulse
  // already played.
  void rollback() override {
    if (!attempted_) return;
    state_.pending_impulse = saved_impulse_;
    attempted_ = false;
  }

  // The spans view this object's own arrays and cover the accepted frames only; the next block
  // overwrites them.
  synth::StagedOutput staged_output() const override {
    return {std::span<const float>(left_.data(), count_),
            std::span<const float>(right_.data(), count_), idle_};
  }

  bool attempted() const { return attempted_; }

 private:
  FakeSourceState& state_;
  std::array<float, synth::kStagedBlockFrames> left_{};
  std::array<float, synth::kStagedBlockFrames> right_{};
  std::size_t frames_ = 0;
  std::size_t count_ = 0;
  bool attempted_ = false;
  bool idle_ = false;
  bool saved_impulse_ = false;
  float sample_ = 0.0f;
};

class FakeInstrumentSource final : public synth::InstrumentSource {
 public:
  // state_ is declared before staged_ and so is initialised first, which makes the reference given
  // to staged_ valid. The work model is copied once here, while the other settings are read from
  // the shared config at each call.
  explicit FakeInstrumentSource(std::shared_ptr<FakeSourceState> state)
      : state_(std::move(state)), staged_(*state_) {
    if (state_->config.work_model) work_model_ = *state_->config.work_model;
  }

  synth::StagedBlockRender* staged_renderer() override {
    return state_->config.staged ? &staged_ : nullptr;
  }
  const synth::WorkModel* work_model() const override {
    return work_model_ ? &*work_model_ : nullptr;
  }
  bool accepts_modular_updates() const override { return state_->config.global_expression; }
  bool supports_identified_notes() const override { return state_->config.independent_notes; }
  // Logged and accepted only; held keys and the impulse stay as they are.
  bool identified_note(const synth::IdentifiedNoteEvent&) override {
    state_->record({Kind::Identified, 0, 0.0f, state_->rendered, 0});
    return true;
  }
  float latency_frames() const override { return state_->config.latency; }
  // A velocity that rounds to byte 0 is logged as a note-on but acts as a release. Striking a held
  // key again arms a new impulse without raising held_count.
  void note_on(std::uint8_t key, float, float velocity) override {
    state_->record({Kind::NoteOn, key, velocity, state_->rendered, 0});
    if (synth::velocity_byte(velocity) == 0) {
      release(key);
      return;
    }
    // Keys above 127 share the last of the 128 flags; the log keeps the key as given.
    const std::uint8_t k = key > 127 ? 127 : key;
    if (!state_->held[k]) ++state_->held_count;
    state_->held[k] = true;
    state_->pending_impulse = true;
  }
  void note_off(std::uint8_t key) override {
    state_->record({Kind::NoteOff, key, 0.0f, state_->rendered, 0});
    release(key);
  }
  // The log carries the pedal in the key field, 1 for down; held keys are not affected.
  void set_sustain_pedal(bool down) override {
    state_->record({Kind::Sustain, static_cast<std::uint8_t>(down), 0.0f, state_->rendered, 0});
  }
  void all_notes_off() override {
    state_->record({Kind::AllNotesOff, 0, 0.0f, state_->rendered, 0});
    release_everything();
  }
  void all_sound_off() override {
    state_->record({Kind::AllSoundOff, 0, 0.0f, state_->rendered, 0});
    release_everything();
  }
  void apply_settings(const synth::InstrumentSettings&) override {
    state_->record({Kind::Settings, 0, 0.0f, state_->rendered, 0});
  }
  void render(std::span<float> left, std::span<float> right) override {
    state_->record({Kind::Render, 0, 0.0f, state_->rendered, left.size()});
    fill(left, right);
  }
  void set_musical_clock(const synth::MusicalClockState& clock) override {
    state_->last_clock = clock;
    state_->record({Kind::Clock, 0, 0.0f, state_->rendered, 0});
  }
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    state_->record({Kind::RenderWorkers, 0, 0.0f, state_->rendered, left.size()});
    fill(left, right);
  }
  bool is_idle() const override { return active_voices() == 0; }
  std::uint64_t active_voices() const override {
    return state_->config.always_active ? std::max<std::uint64_t>(1, state_->held_count)
                                        : state_->held_count;
  }
  bool is_key_sounding(std::uint8_t key) const override {
    return state_->held[key > 127 ? 127 : key];
  }
  bool retrigger_reuses_voice() const override { return state_->config.retrigger_reuses_voice; }
  void reset_voices() override { release_everything(); }

 private:
  // Lowers the count only for a key that was held, so a repeated note-off cannot wrap the unsigned
  // count below zero.
  void release(std::uint8_t key) {
    const std::uint8_t k = key > 127 ? 127 : key;
    if (state_->held[k]) --state_->held_count;
    state_->held[k] = false;
  }
  void release_everything() {
    state_->held.fill(false);
    state_->held_count = 0;
  }
  // Adds to what the buffers hold instead of overwriting it, over the shorter of the two spans.
  // Unlike the staged step, it draws samples whether or not a key is held.
  void fill(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
      const float sample = next_sample(*state_);
      left[i] += sample;
      right[i] += sample;
    }
    state_->rendered += n;
  }

  std::shared_ptr<FakeSourceState> state_;
  FakeStaged staged_;
  std::optional<synth::GraphWork> work_model_;
};

}  // namespace

FakeSource make_fake_source(FakeSourceConfig config, std::size_t log_capacity) {
  auto state = std::make_shared<FakeSourceState>();
  state->config = std::move(config);
  state->log.reserve(log_capacity);
  auto source = std::make_unique<FakeInstrumentSource>(state);
  return {std::move(source), std::move(state)};
}

}  // namespace veltrane::test
