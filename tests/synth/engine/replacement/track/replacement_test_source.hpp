// An instrument source for replacement tests: it sounds while its state says
// so, records the sustain and expression it is given, and counts its own
// destruction, noting whether that happened while a test marked the thread
// as the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/synth/compile/graph_work.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"

namespace veltrane::synth::replacement_test {

// Set by a test around what the audio thread runs.
inline thread_local bool on_audio_thread = false;

struct TailState {
  bool sounding = false;
  float value = 0.25f;
  float latency = 0.0f;
  std::optional<GraphWork> work;
  bool supports_notes = false;
  std::optional<bool> sustain;
  std::optional<Expression> expression;
  int notes_off = 0;
  int destroyed = 0;
  int destroyed_on_audio_thread = 0;
};

class TailSource final : public InstrumentSource {
 public:
  explicit TailSource(std::shared_ptr<TailState> state) : state_(std::move(state)) {}
  ~TailSource() override {
    ++state_->destroyed;
    if (on_audio_thread) ++state_->destroyed_on_audio_thread;
  }

  const WorkModel* work_model() const override { return state_->work ? &*state_->work : nullptr; }
  bool supports_identified_notes() const override { return state_->supports_notes; }
  bool accepts_modular_updates() const override { return state_->supports_notes; }
  bool set_channel_expression(const Expression& expression) override {
    state_->expression = expression;
    return true;
  }
  float latency_frames() const override { return state_->latency; }
  void note_on(std::uint8_t, float, float) override { state_->sounding = true; }
  void note_off(std::uint8_t) override {}
  void set_sustain_pedal(bool down) override { state_->sustain = down; }
  // Notes released, the source keeps ringing until the test lets it die.
  void all_notes_off() override { ++state_->notes_off; }
  void all_sound_off() override { state_->sounding = false; }
  void apply_settings(const InstrumentSettings&) override {}
  void render(std::span<float> left, std::span<float> right) override {
    for (float& sample : left) sample += state_->value;
    for (float& sample : right) sample += state_->value;
  }
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    render(left, right);
  }
  bool is_idle() const override { return !state_->sounding; }
  std::uint64_t active_voices() const override { return state_->sounding ? 1 : 0; }
  bool is_key_sounding(std::uint8_t) const override { return state_->sounding; }
  void reset_voices() override { state_->sounding = false; }

 private:
  std::shared_ptr<TailState> state_;
};

struct Tail {
  std::unique_ptr<InstrumentSource> source;
  std::shared_ptr<TailState> state;
};

inline Tail make_tail(TailState initial = {}) {
  auto state = std::make_shared<TailState>(initial);
  return {std::make_unique<TailSource>(state), state};
}

}  // namespace veltrane::synth::replacement_test
