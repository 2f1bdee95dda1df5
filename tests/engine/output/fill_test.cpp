/*
 * Checks how a device buffer gets filled: mixing to the channel count, splitting into chunks, time
 * estimates, and silence where there is nothing to play. A scripted source supplies each channel
 * as a function of the frame index and records the size and estimate of each render. Most tests
 * call the fill routine on the handover's state directly. The callback tests go one step further
 * out: a callback first takes that state from the shared handover and then fills from it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/base/internal_error.hpp"
#include "engine/output/output_callback.hpp"
#include "tests/engine/output/test_sources.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::engine::output {
namespace {

using audio::DeviceBuffer;
using audio::SampleFormat;
using base::HostInstant;
using test::ScriptedSource;

// `source` only observes; the handover owns the object until a callback takes it. Use the pointer
// only while that owner is alive.
struct Fixture {
  ScriptedSource* source = nullptr;
  std::shared_ptr<OutputHandover> handover;
};

Fixture make(ScriptedSource::Signal left, ScriptedSource::Signal right, std::uint32_t frames,
             std::uint16_t channels) {
  auto source = std::make_unique<ScriptedSource>(std::move(left), std::move(right));
  // The raw pointer has to be read before the next statement moves the source away, or it would be
  // null.
  Fixture f{source.get(), nullptr};
  f.handover =
      make_output_handover(PreparedOutput{std::move(source)}, frames, channels, 48000, false);
  return f;
}

TEST(FillDeviceBuffer, MonoTakesTheMeanAndSixChannelsPadWithSilence) {
  {
    // The mean is (0.5 + 0.25) / 2 = 0.375, which a float holds exactly, so no tolerance is
    // needed.
    Fixture f = make([](std::size_t) { return 0.5f; }, [](std::size_t) { return 0.25f; }, 8, 1);
    std::vector<float> out(8, -9.0f);
    fill_device_buffer(DeviceBuffer{SampleFormat::F32, out.data(), out.size()}, f.handover->state,
                       std::nullopt, 48000);
    for (float v : out) EXPECT_EQ(v, 0.375f);
  }
  {
    // Steps of 0.125 become steps of 4096 in I16, so frame 3 starts with 12288 and -12288. The
    // other four channels of each frame must be 0, not the 99 the buffer started with.
    Fixture f = make([](std::size_t i) { return 0.125f * static_cast<float>(i); },
                     [](std::size_t i) { return -0.125f * static_cast<float>(i); }, 4, 6);
    std::vector<std::int16_t> out(24, 99);
    fill_device_buffer(DeviceBuffer{SampleFormat::I16, out.data(), out.size()}, f.handover->state,
                       std::nullopt, 48000);
    for (std::size_t j = 0; j < 4; ++j) {
      const auto full = static_cast<std::int16_t>(4096 * j);
      const std::vector<std::int16_t> frame(out.begin() + 6 * j, out.begin() + 6 * j + 6);
      EXPECT_EQ(frame,
                (std::vector<std::int16_t>{full, static_cast<std::int16_t>(-full), 0, 0, 0, 0}))
          << "frame " << j;
    }
  }
}

TEST(FillDeviceBuffer, LongBufferRendersInChunksWithAdvancingEstimates) {
  // 480 frames at 48 kHz is 10 ms a chunk.
  Fixture f = make([](std::size_t i) { return static_cast<float>(i) / 1024.0f; },
                   [](std::size_t) { return 0.0f; }, 480, 2);
  // Two full chunks and a rest of 3 frames, which shows that the last chunk is cut to what is
  // left.
  const std::size_t frames = 2 * 480 + 3;
  std::vector<float> out(frames * 2, -9.0f);
  // The start lies 5 ms before a full second, so the 10 ms of the first chunk force a carry:
  // 100.995 s becomes 101.005 s, and the third chunk starts at 101.015 s.
  const HostInstant e{100, 995000000};
  fill_device_buffer(DeviceBuffer{SampleFormat::F32, out.data(), out.size()}, f.handover->state, e,
                     48000);
  EXPECT_EQ(f.source->renders, (std::vector<std::size_t>{480, 480, 3}));
  ASSERT_EQ(f.source->estimates.size(), 3u);
  EXPECT_EQ(f.source->estimates[0], (HostInstant{100, 995000000}));
  EXPECT_EQ(f.source->estimates[1], (HostInstant{101, 5000000}));
  EXPECT_EQ(f.source->estimates[2], (HostInstant{101, 15000000}));
  // Frames follow one another without gaps across the chunks.
  for (std::size_t j = 0; j < frames; ++j) {
    ASSERT_EQ(out[2 * j], static_cast<float>(j) / 1024.0f) << "frame " << j;
  }

  // Without a buffer estimate no chunk has one.
  fill_device_buffer(DeviceBuffer{SampleFormat::F32, out.data(), out.size()}, f.handover->state,
                     std::nullopt, 48000);
  // Entries 3 to 5 come from this second fill; the first three were recorded by the fill above.
  for (std::size_t k = 3; k < 6; ++k) EXPECT_FALSE(f.source->estimates[k]);
}

TEST(FillDeviceBuffer, TrailingPartialFrameIsSilenceInTheFormat) {
  Fixture f = make([](std::size_t) { return 1.0f; }, [](std::size_t) { return -1.0f; }, 16, 2);
  // Seven samples make three stereo frames and one sample over. The source is not asked for a
  // partial frame, and the extra sample gets the U8 midpoint 128 instead of the 7 it held.
  std::vector<std::uint8_t> out(7, 7);
  fill_device_buffer(DeviceBuffer{SampleFormat::U8, out.data(), out.size()}, f.handover->state,
                     std::nullopt, 48000);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0, 255, 0, 255, 0, 128}));
}

TEST(FillDeviceBuffer, NoChunkFramesGivesSilence) {
  // A chunk of 0 frames could never use up the buffer, so the source is not called at all and the
  // buffer gets U16 silence.
  Fixture f = make([](std::size_t) { return 1.0f; }, [](std::size_t) { return 1.0f; }, 0, 2);
  std::vector<std::uint16_t> out(6, 7);
  fill_device_buffer(DeviceBuffer{SampleFormat::U16, out.data(), out.size()}, f.handover->state,
                     std::nullopt, 48000);
  EXPECT_EQ(out, std::vector<std::uint16_t>(6, 32768));
  EXPECT_TRUE(f.source->renders.empty());
}

// The callback and playback instants are only compared with each other; their distance is then
// added to `now`. For the carry row, 11.4 s - 10.5 s is a lead of 0.9 s, and 50.9 s + 0.9 s gives
// 51.8 s. A negative lead or one above 2 s gives no estimate, while 0 and exactly 2 s still count.
TEST(DriverPlaybackEstimate, LeadOfAtMostTwoSecondsIsAddedToNow) {
  const HostInstant now{50, 900000000};
  const HostInstant callback{10, 500000000};
  const struct {
    const char* name;
    std::optional<HostInstant> playback;
    std::optional<HostInstant> expected;
  } cases[] = {
      {"no playback instant", std::nullopt, std::nullopt},
      {"earlier than the callback", HostInstant{10, 499999999}, std::nullopt},
      {"same instant", HostInstant{10, 500000000}, HostInstant{50, 900000000}},
      {"20 ms later", HostInstant{10, 520000000}, HostInstant{50, 920000000}},
      {"exactly 2 s", HostInstant{12, 500000000}, HostInstant{52, 900000000}},
      {"2 s and 1 ns", HostInstant{12, 500000001}, std::nullopt},
      {"carry into seconds", HostInstant{11, 400000000}, HostInstant{51, 800000000}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver_playback_estimate(now, audio::CallbackInfo{callback, c.playback}), c.expected)
        << c.name;
  }
  // `now` is the last instant that can be represented, so even a lead of 1 ns would overflow the
  // seconds. The result is no estimate, not a wrapped time.
  const HostInstant last{~std::uint64_t{0}, 999999999};
  EXPECT_FALSE(
      driver_playback_estimate(last, audio::CallbackInfo{callback, HostInstant{10, 500000001}}));
}

TEST(OutputCallback, SilenceUntilTheHandoverIsTakenAndOnlyOneClosureTakesIt) {
  Fixture f = make([](std::size_t) { return 0.5f; }, [](std::size_t) { return 0.5f; }, 32, 2);
  auto status = std::make_shared<OutputStreamStatus>();
  // Both callbacks share one handover. Whichever runs first moves the render state out of it, and
  // the other then finds nothing to take.
  OutputCallback first(f.handover, 48000, status);
  OutputCallback second(f.handover, 48000, status);
  std::vector<std::uint8_t> out(64, 0);
  const audio::CallbackInfo info{base::monotonic_now(), std::nullopt};
  {
    // The scope covers the callback call alone, so the checks that follow are outside it.
    veltrane::test::RealTimeScope real_time;
    first(DeviceBuffer{SampleFormat::U8, out.data(), out.size()}, info);
  }
  EXPECT_TRUE(first.holds_render_state());
  // 0.5 in U8 is 128 + 64 = 192, so the first callback already plays in the call in which it takes
  // the state.
  EXPECT_EQ(out, std::vector<std::uint8_t>(64, 192));
  EXPECT_FALSE(f.handover->state.prepared.source);

  {
    veltrane::test::RealTimeScope real_time;
    second(DeviceBuffer{SampleFormat::U8, out.data(), out.size()}, info);
  }
  EXPECT_FALSE(second.holds_render_state());
  // The buffer still held 192 from the first callback, so 128 shows that the second one wrote
  // silence and did not just return.
  EXPECT_EQ(out, std::vector<std::uint8_t>(64, 128));
}

TEST(OutputCallback, InternalErrorInARenderGivesSilenceAndReportsTheFault) {
  Fixture f = make(
      [](std::size_t i) -> float {
        // The error comes in the fourth frame of eight, after three good ones. The whole buffer
        // must still be silent, with no part of the broken render left in it.
        if (i == 3) base::internal_error("render source broke");
        return 0.5f;
      },
      [](std::size_t) { return 0.5f; }, 8, 2);
  auto status = std::make_shared<OutputStreamStatus>();
  OutputCallback callback(f.handover, 48000, status);
  std::vector<std::uint16_t> out(16, 1);
  callback(DeviceBuffer{SampleFormat::U16, out.data(), out.size()},
           audio::CallbackInfo{base::monotonic_now(), std::nullopt});
  EXPECT_EQ(out, std::vector<std::uint16_t>(16, 32768));
  // The error does not leave the callback; its message is passed to the status shared with the
  // control side and is taken from there.
  EXPECT_EQ(status->faults.take(), "render source broke");
}

// A channel count of 0 is raised to 1, so a frame always has at least one sample. The left work
// buffer is sized by the chunk, 64 frames, whatever the channel count.
TEST(OutputHandover, ZeroChannelsCountAsOne) {
  Fixture f = make([](std::size_t) { return 0.0f; }, [](std::size_t) { return 0.0f; }, 64, 0);
  EXPECT_EQ(f.handover->state.channels, 1u);
  EXPECT_EQ(f.handover->state.chunk_frames, 64u);
  EXPECT_EQ(f.handover->state.left.size(), 64u);
}

}  // namespace
}  // namespace veltrane::engine::output
