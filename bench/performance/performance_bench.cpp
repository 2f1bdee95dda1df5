// Cost of one voice-sample of the per-sample performance path: the four
// smoothed signal reads and the precise pitch delivery, for a held note, a
// moving pitch bend and a monophonic glide. One iteration is one sample, so
// the time per iteration is the cost per voice-sample.
#include <benchmark/benchmark.h>

#include "core/synth/performance/global_controls.hpp"
#include "core/synth/performance/performance_signals.hpp"
#include "core/synth/performance/pitch_delivery.hpp"

namespace veltrane::synth {
namespace {

constexpr float kRate = 48000.0f;

struct Voice {
  PerformanceSignalState signals;
  PitchDelivery pitch;
};

Voice make_voice(const PlayMode& play_mode) {
  Voice voice{new_performance_signal_state(kRate), new_pitch_delivery(kRate, play_mode)};
  voice.signals.wide_delivery = true;
  modular_voice_set_expression(voice.signals, {0.0f, 0.5f, 0.25f, 0.75f});
  performance_signals_note_start(voice.signals, false, ExpressionValues{0.0f, 0.1f, 0.1f, 0.1f});
  precise_pitch_for_note(voice.pitch, 69, 440.0, 0.0, false);
  return voice;
}

double voice_sample(Voice& voice) {
  const auto signals = read_performance_signals_wide(voice.signals);
  benchmark::DoNotOptimize(signals);
  return deliver_precise_pitch(voice.pitch, signals[0], 0.0);
}

void BM_HeldNote(benchmark::State& state) {
  Voice voice = make_voice(PlayMode{});
  for (auto _ : state) benchmark::DoNotOptimize(voice_sample(voice));
}
BENCHMARK(BM_HeldNote);

void BM_MovingBend(benchmark::State& state) {
  Voice voice = make_voice(PlayMode{});
  std::uint32_t sample = 0;
  for (auto _ : state) {
    // A performer sweeping the wheel: a new bend target every 64 samples
    // keeps the smoother and so the pitch moving on every sample.
    if ((++sample & 63u) == 0) {
      const float bend = (sample & 64u) != 0 ? 2.0f : -2.0f;
      modular_voice_set_expression(voice.signals, {bend, 0.5f, 0.25f, 0.75f});
    }
    benchmark::DoNotOptimize(voice_sample(voice));
  }
}
BENCHMARK(BM_MovingBend);

void BM_Gliding(benchmark::State& state) {
  MonoConfig config = default_mono_config();
  config.glide = Glide{Glide::Linear{12.0f, 12.0f}};
  config.glide_application = GlideApplication::Always;
  Voice voice = make_voice(PlayMode{PlayMode::Monophonic{config}});
  bool up = true;
  for (auto _ : state) {
    // An octave at 12 semitones per second lasts 48000 samples; restart the
    // glide whenever it settles so that every sample glides.
    if (voice.pitch.glide->settled) {
      state.PauseTiming();
      precise_pitch_for_note(voice.pitch, up ? 81 : 69, up ? 880.0 : 440.0, 0.0, true);
      up = !up;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(voice_sample(voice));
  }
}
BENCHMARK(BM_Gliding);

}  // namespace
}  // namespace veltrane::synth

BENCHMARK_MAIN();
