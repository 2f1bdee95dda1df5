// The master effect graph in the running engine service, on the null device
// in real time: a `gain` with `pan` 1 leaves the left channel exactly 0, and
// an effect parameter change from the live sender then silences the right
// channel after its glide.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/service_start.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

using P = fx::EffectParameterId;

fx::EffectDocument panned_gain() {
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  doc.nodes.push_back(
      {1, fx::effect_kind(fx::EffectKindId::Gain), {{P::Level, 1.0}, {P::Pan, 1.0}}, {{0, 1.0}}});
  doc.output = 1;
  return doc;
}

template <class Condition>
bool wait_for(Condition&& condition, std::chrono::milliseconds limit) {
  return veltrane::test::poll_within(condition, limit);
}

TEST(EffectsEndToEnd, MasterGainPansAndALiveParameterMovesIt) {
  audio::NullDeviceOptions device;
  // Room for half a minute: a loaded machine stretches the run.
  device.capture_frames = 48000 * 30;
  auto host = std::make_shared<audio::NullAudioHost>(device);
  auto program =
      synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr, test::test_budget());
  ASSERT_TRUE(program.has_value());
  auto sound = sound::seal_sound_document(std::move(*program), panned_gain());
  ASSERT_TRUE(sound.has_value());
  std::uint64_t missed_frames = 0;
  {
    EngineServiceHandles service = start_engine_service(test::test_budget(), {host, {}});
    const EngineClient client(service);
    ASSERT_TRUE(client.start_playback_session(*sound, 1, false));
    ASSERT_TRUE(wait_for([&] { return client.snapshot_session_state().audio_running; },
                         std::chrono::seconds(30)));
    // Time is counted in frames the device has taken, so a slow machine
    // stretches the run instead of squeezing it.
    const std::shared_ptr<const audio::NullCapture> capture = host->capture();
    const auto frames_after = [&](std::uint64_t from, std::uint64_t count) {
      wait_for([&] { return capture->frames() >= from + count; }, std::chrono::seconds(30));
      return capture->frames();
    };
    // Frames the device asked for while the renderer was behind (it is
    // given silence then).
    const auto missed = [&] {
      const PlaybackSessionState now = client.snapshot_session_state();
      return now.buffer ? now.buffer->counters[2] : 0u;
    };
    const std::uint64_t missed_before = missed();
    const synth::NoteCommand on{synth::NoteCommand::NoteOn{57, 0.0f, 0.9f}};
    ASSERT_TRUE(client.push_live_input_event(synth::engine_command::Note{0, on}));
    const std::uint64_t swung_at = frames_after(capture->frames(), 48000 * 4 / 10);
    const synth::engine_command::EffectParameter swing{
        synth::EffectBus{synth::EffectBus::Master{}}, {1, P::Pan}, -1.0};
    ASSERT_TRUE(client.push_live_input_event(swing));
    frames_after(swung_at, 48000 * 6 / 10);
    missed_frames = missed() - missed_before;
    client.finish_audio_session(*sound, 1);
    ASSERT_TRUE(wait_for(
        [&] {
          const PlaybackSessionState state = client.snapshot_session_state();
          return !state.audio_running && !state.transition_pending;
        },
        std::chrono::seconds(30)));
  }
  const audio::CapturedAudio captured = host->capture()->captured();
  ASSERT_EQ(captured.channels, 2);
  const std::size_t frames = captured.samples.size() / 2;
  const auto left = [&](std::size_t i) { return captured.samples[2 * i]; };
  const auto right = [&](std::size_t i) { return captured.samples[2 * i + 1]; };
  // Until the change arrives the left channel is exactly 0 while the right
  // plays the note.
  std::size_t change = frames;
  for (std::size_t i = 0; i < frames; ++i) {
    if (left(i) != 0.0f) {
      change = i;
      break;
    }
  }
  // A renderer that fell behind the device (a sanitizer build under load)
  // left gaps of silence: the levels after the change are then no measure.
  if (missed_frames > 0) {
    GTEST_SKIP() << "the renderer fell behind the device by " << missed_frames
                 << " frames; the levels after the change are not checked";
  }
  ASSERT_LT(change, frames);
  float loudest_right = 0;
  for (std::size_t i = 0; i < change; ++i)
    loudest_right = std::max(loudest_right, std::fabs(right(i)));
  EXPECT_GT(loudest_right, 0.01f);
  // 200 ms after the change the glide is over: the right is silent.
  const std::size_t settled = change + 9600;
  ASSERT_LT(settled + 4800, frames);
  float right_after = 0;
  float left_after = 0;
  for (std::size_t i = settled; i < settled + 4800; ++i) {
    right_after = std::max(right_after, std::fabs(right(i)));
    left_after = std::max(left_after, std::fabs(left(i)));
  }
  EXPECT_LT(right_after, 1e-6f);
  EXPECT_GT(left_after, 0.01f);
}

}  // namespace
}  // namespace veltrane::engine
