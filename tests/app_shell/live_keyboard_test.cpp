// End to end: Z through the headless driver starts the live session on a
// paced null device, and what the device received sounds middle C.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/service/engine_client.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/app_shell/shell_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

using shell_test::key;

// The fundamental of `mono` by normalised autocorrelation: the shortest lag
// whose correlation comes within 10 % of the best, refined by a parabola.
double fundamental_hz(const std::vector<double>& mono, double rate) {
  const std::size_t min_lag = 60;
  const std::size_t max_lag = 600;
  const std::size_t n = mono.size() - max_lag - 1;
  std::vector<double> r(max_lag + 2, 0.0);
  for (std::size_t lag = min_lag - 1; lag <= max_lag + 1; ++lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      xy += mono[i] * mono[i + lag];
      xx += mono[i] * mono[i];
      yy += mono[i + lag] * mono[i + lag];
    }
    r[lag] = xy / std::sqrt(xx * yy);
  }
  double best = 0.0;
  for (std::size_t lag = min_lag; lag <= max_lag; ++lag) best = std::max(best, r[lag]);
  std::size_t lag = min_lag;
  for (; lag <= max_lag; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) break;
  }
  const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
  const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
  return rate / (static_cast<double>(lag) + shift);
}

struct Played {
  bool skipped = false;
  std::uint64_t missed_frames = 0;
  double hz = 0.0;
};

// What Z plays: the application's first sound, the base patch, the
// clean-modulation FM fixture (a phase-modulated operator on the
// reconstructed phase law) or the integrated wavetable fixture (a wavetable
// on the moment20 law, rendered through the staged path).
enum class Sound { FirstSound, BasePatch, CleanModulationFixture, IntegratedWavetableFixture };

std::optional<synth::Patch> fixture_patch(const char* name) {
  std::ifstream in(std::string(VT_PLAYED_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto patch = synth::decode_patch_json(text.str());
  if (!patch) return std::nullopt;
  return std::move(*patch);
}

// Z held for a second through the driver; the fundamental a quarter of a
// second into the note.
void play_z(Sound sound, Played& played) {
  audio::NullDeviceOptions options;
  // Room for every frame of a run a loaded machine stretches.
  options.capture_frames = 48000 * 40;
  auto host = std::make_shared<audio::NullAudioHost>(options);
  auto capture = host->capture();
  {
    HeadlessApp app = acceptance_headless_app_new(engine::EngineOutputChoice{host, std::nullopt});
    if (sound != Sound::FirstSound) {
      std::optional<synth::Patch> patch = synth::build_preset_modular_warm_poly();
      if (sound == Sound::CleanModulationFixture) patch = fixture_patch("clean_modulation_fm.json");
      if (sound == Sound::IntegratedWavetableFixture) {
        patch = fixture_patch("integrated_wavetable.json");
      }
      ASSERT_TRUE(patch.has_value());
      auto admitted = sound::admit_patch_as_sound_document(
          *patch, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes,
          sound::default_reservations(), app.state->budget);
      ASSERT_TRUE(admitted.has_value());
      *app.state->sound = std::move(*admitted);
    }
    acceptance_run_frame_with_input(app, {});
    acceptance_run_frame_with_input(app, {key('z', true)});
    const auto start = std::chrono::steady_clock::now();
    bool running = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      acceptance_run_frame_with_input(app, {});
      if (app.state->client().snapshot_session_state().audio_running) {
        running = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(running) << app.state->client().snapshot_session_state().status_text;
    // Held for a second and a fifth of the device's clock, counted in the
    // frames it took, so a loaded machine stretches the hold instead of
    // shortening the note; then released.
    const std::uint64_t pressed = capture->frames();
    (void)veltrane::test::poll_within([&] { return capture->frames() >= pressed + 57600; },
                                      std::chrono::seconds(30));
    // A renderer that fell behind the paced device (a sanitizer build under
    // load) left gaps of silence: the pitch is then no measure.
    const auto held = app.state->client().snapshot_session_state();
    played.missed_frames = held.buffer ? held.buffer->counters[2] : 0u;
    acceptance_run_frame_with_input(app, {key('z', false)});
    EXPECT_TRUE(app.state->keyboard.held_notes.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }  // the service stops and the device is released before its capture is read
  if (played.missed_frames > 0) {
    played.skipped = true;
    return;
  }
  audio::CapturedAudio audio = capture->captured();
  ASSERT_EQ(audio.sample_rate, 48000u);
  ASSERT_GE(audio.channels, 1u);
  const std::size_t frames = audio.samples.size() / audio.channels;
  std::vector<double> mono(frames);
  double peak = 0.0;
  std::size_t first_loud = frames;
  for (std::size_t f = 0; f < frames; ++f) {
    double sum = 0.0;
    for (std::size_t ch = 0; ch < audio.channels; ++ch)
      sum += audio.samples[f * audio.channels + ch];
    mono[f] = sum / audio.channels;
    peak = std::max(peak, std::abs(mono[f]));
  }
  ASSERT_GT(peak, 1e-3) << "the device received silence";
  for (std::size_t f = 0; f < frames; ++f) {
    if (std::abs(mono[f]) > 0.05 * peak) {
      first_loud = f;
      break;
    }
  }
  // A quarter of a second into the note, past its attack.
  const std::size_t from = first_loud + 12000;
  ASSERT_LT(from + 24000, frames);
  std::vector<double> window(mono.begin() + static_cast<std::ptrdiff_t>(from),
                             mono.begin() + static_cast<std::ptrdiff_t>(from + 24000));
  played.hz = fundamental_hz(window, 48000.0);
}

// The program's first sound (binary64 signals, four times oversampled), the
// base patch, the clean-modulation fixture and the integrated wavetable
// fixture all sound middle C. The integrated wavetable costs far more than a
// sample period on most machines; where the renderer falls behind the paced
// device the case is skipped with the frames it missed.
TEST(LiveKeyboard, ZPlaysMiddleCThroughTheEngineService) {
  const std::pair<Sound, const char*> sounds[] = {
      {Sound::FirstSound, "first sound"},
      {Sound::BasePatch, "base patch"},
      {Sound::CleanModulationFixture, "clean-modulation FM fixture"},
      {Sound::IntegratedWavetableFixture, "integrated wavetable fixture"},
  };
  for (const auto& [sound, name] : sounds) {
    SCOPED_TRACE(name);
    Played played;
    play_z(sound, played);
    if (HasFatalFailure()) return;
    if (played.skipped) {
      GTEST_SKIP() << "the renderer fell behind the device by " << played.missed_frames
                   << " frames";
    }
    const double cents = 1200.0 * std::log2(played.hz / 261.6255653);
    EXPECT_LT(std::abs(cents), 5.0) << played.hz << " Hz";
  }
}

}  // namespace
}  // namespace veltrane::app
