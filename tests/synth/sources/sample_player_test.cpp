/*
 * Checks how a sample player turns region fractions, settings and a per-step speed into a cursor
 * path and audio. The helpers build a mono sample and region settings; each player test makes a
 * state from the sample and passes it to sample_player_step again and again. That state carries
 * the cursor between calls, so expected values depend on every earlier step in the same block.
 * Most samples are ramps, where the output level shows which frame was read.
 */
#include "core/synth/sources/sample_player.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/synth/sources/sample_read.hpp"
#include "core/synth/sources/sample_region.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kPlayerNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPlayerInf = std::numeric_limits<float>::infinity();

std::shared_ptr<const PreparedSample> mono_sample(const std::vector<float>& pcm,
                                                  std::uint32_t rate = 48000) {
  SampleSpec spec;
  spec.id = 1;
  spec.sample_rate = rate;
  spec.root_frequency = 440.0f;
  spec.channels = 1;
  spec.pcm = pcm;
  auto asset = prepare_sample_from_spec(spec);
  EXPECT_TRUE(asset) << asset.error();
  return asset->sample;
}

// Frame i holds i / frames, so values rise from 0 to just below 1. Only frame 0 is silent, which
// lets a region further in tell playing from finished.
std::vector<float> player_ramp(std::size_t frames) {
  std::vector<float> pcm(frames);
  for (std::size_t i = 0; i < frames; ++i) pcm[i] = static_cast<float>(i) / frames;
  return pcm;
}

TEST(SampleRegionBounds, FractionsBecomeRegionsOfAtLeastOneFrame) {
  struct Case {
    const char* name;
    float start, end;
    std::uint64_t frames;
    SampleRegion region;
  };
  // A region is half open and keeps at least one frame inside the source. With 10 frames, a start
  // of 1.0 would land on frame 10, so it is pulled back to 9 and the end becomes 10. A non-finite
  // end becomes 1 whatever its sign, so negative infinity is not clamped to 0.
  const Case cases[] = {
      {"whole", 0.0f, 1.0f, 1000, {0, 1000}},
      {"middle", 0.25f, 0.5f, 1000, {250, 500}},
      {"reversed gives one frame", 0.5f, 0.25f, 1000, {500, 501}},
      {"equal gives one frame", 0.3f, 0.3f, 10, {3, 4}},
      {"start at the end stays inside", 1.0f, 1.0f, 10, {9, 10}},
      {"clamped", -3.0f, 7.0f, 10, {0, 10}},
      {"not finite start counts as 0", kPlayerNaN, 0.5f, 10, {0, 5}},
      {"not finite end counts as 1", 0.5f, kPlayerInf, 10, {5, 10}},
      {"negative infinite end counts as 1", 0.5f, -kPlayerInf, 10, {5, 10}},
      {"one frame", 0.7f, 0.1f, 1, {0, 1}},
  };
  for (const Case& c : cases) {
    const auto region = sample_region_bounds(c.start, c.end, c.frames);
    ASSERT_TRUE(region) << c.name;
    EXPECT_EQ(*region, c.region) << c.name;
  }
  // With no frames even the one-frame minimum cannot be met, so the call returns an error instead
  // of an empty region.
  EXPECT_EQ(sample_region_bounds(0.0f, 1.0f, 0),
            tl::unexpected(std::string("sample region requires source frames")));
}

TEST(SamplePlayerState, NewStateCoversTheSampleAtItsRateScale) {
  const auto sample = mono_sample(player_ramp(300), 44100);
  struct Case {
    double rate, scale;
  };
  // The scale is the sample's rate over the engine's rate, here 44100 / 48000 = 0.91875. A NaN
  // engine rate counts as 48000, and finite ones are held between 8000 and 1536000, so 100 divides
  // by 8000.
  for (const Case c : {Case{48000.0, 44100.0 / 48000.0}, Case{std::nan(""), 44100.0 / 48000.0},
                       Case{100.0, 44100.0 / 8000.0}, Case{1e9, 44100.0 / 1536000.0}}) {
    const SamplePlayerState state = sample_player_state_new(sample, c.rate);
    EXPECT_EQ(state.rate_scale, c.scale) << c.rate;
    EXPECT_EQ(state.region_first, 0u);
    EXPECT_EQ(state.region_end, 300u);
    EXPECT_FALSE(state.started || state.finished || state.rearm);
  }
}

// Turns frame numbers into the fractions the settings take, dividing in double before narrowing to
// float. In these tests mode 0 plays once, 1 loops forward and 2 runs back and forth.
SamplePlayerSettings region_settings(std::uint64_t first, std::uint64_t end, std::uint64_t n,
                                     std::uint8_t mode) {
  SamplePlayerSettings settings;
  settings.region_start = static_cast<float>(static_cast<double>(first) / n);
  settings.region_end = static_cast<float>(static_cast<double>(end) / n);
  settings.mode = mode;
  return settings;
}

// Region fractions of a 1024-frame sample are exact.
TEST(SamplePlayer, CursorPathsPerMode) {
  const auto sample = mono_sample(player_ramp(1024));
  {  // A reversed launch places the cursor from the region's end.
    SamplePlayerState state = sample_player_state_new(sample, 48000.0);
    SamplePlayerSettings settings = region_settings(100, 200, 1024, 0);
    // The launch offset is a fraction of the span between the first and last frame, 99 for frames
    // 100 to 199. In reverse it counts down from the last frame: 199 - 0.25 x 99 = 174.25.
    settings.start_offset = 0.25f;
    EXPECT_EQ(sample_player_step(state, settings, -1.0, 0.0f, true, false).cursor, 174.25);
  }
  {  // One shot: ten samples, then finished and silent; a trigger relaunches.
    SamplePlayerState state = sample_player_state_new(sample, 48000.0);
    const SamplePlayerSettings settings = region_settings(500, 510, 1024, 0);
    // A step reports the cursor it read and advances afterwards, so the first call gives 500 and
    // the tenth 509.
    for (int i = 0; i < 10; ++i) {
      const auto out = sample_player_step(state, settings, 1.0, 0.0f, true, false);
      EXPECT_EQ(out.cursor, 500.0 + i);
      EXPECT_FALSE(out.finished);
      EXPECT_NE(out.left, 0.0f);
    }
    // The eleventh step is the first to report the end; the step that reads the last frame still
    // counts as playing.
    auto out = sample_player_step(state, settings, 1.0, 0.0f, true, false);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.left, 0.0f);
    EXPECT_EQ(out.right, 0.0f);
    // The gate has been high all along, so the last argument, the trigger, is what restarts the
    // finished player.
    out = sample_player_step(state, settings, 1.0, 0.0f, true, true);
    EXPECT_FALSE(out.finished);
    EXPECT_EQ(out.cursor, 500.0);
  }
  {  // Ping pong over five frames.
    SamplePlayerState state = sample_player_state_new(sample, 48000.0);
    const SamplePlayerSettings settings = region_settings(300, 305, 1024, 2);
    // Each turning frame is read once, not twice, so five frames repeat every 2 x (5 - 1) = 8
    // steps.
    const double expected[] = {300, 301, 302, 303, 304, 303, 302, 301, 300, 301, 302};
    for (double e : expected)
      EXPECT_EQ(sample_player_step(state, settings, 1.0, 0.0f, true, false).cursor, e);
  }
  {  // A rate of 0 and a frozen cursor hold; displacement still moves the read.
    SamplePlayerState state = sample_player_state_new(sample, 48000.0);
    SamplePlayerSettings settings = region_settings(0, 1024, 1024, 1);
    settings.start_offset = 0.5f;
    // A NaN speed counts as 0. The launch is at 0.5 x 1023 = 511.5, which leaves rising ramp above
    // it for the displaced read below.
    const auto first = sample_player_step(state, settings, std::nan(""), 0.0f, true, false);
    EXPECT_EQ(sample_player_step(state, settings, std::nan(""), 0.0f, true, false).cursor,
              first.cursor);
    settings.freeze = true;
    // The speed of 2 must have no effect while frozen, so two steps in a row give the same cursor
    // and the same output bits.
    const auto frozen = sample_player_step(state, settings, 2.0, 0.0f, true, false);
    const auto again = sample_player_step(state, settings, 2.0, 0.0f, true, false);
    EXPECT_EQ(again.cursor, frozen.cursor);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(again.left), std::bit_cast<std::uint32_t>(frozen.left));
    // Displacement shifts where the sound is read but not the reported cursor, so only the output
    // level can show it.
    const auto displaced = sample_player_step(state, settings, 2.0, 0.1f, true, false);
    EXPECT_EQ(displaced.cursor, frozen.cursor);
    EXPECT_GT(displaced.left, frozen.left);  // the ramp rises
  }
}

TEST(SamplePlayer, NoteStartsRelaunchOnlyWithRestartOnNote) {
  const auto sample = mono_sample(player_ramp(1000));
  for (const bool restart : {false, true}) {
    SamplePlayerState state = sample_player_state_new(sample, 48000.0);
    SamplePlayerSettings settings = region_settings(0, 1000, 1000, 1);
    settings.restart_on_note = restart;
    settings.start_offset = 0.1f;
    for (int i = 0; i < 20; ++i) sample_player_step(state, settings, 1.0, 0.0f, true, false);
    // One step with the gate low makes the next high step a rise. The loop keeps running
    // meanwhile: twenty steps leave the cursor at launch + 20, and this one moves it to launch +
    // 21.
    sample_player_step(state, settings, 1.0, 0.0f, false, false);
    // The same launch rule as above: 999 is the last frame of the region. The offset stays a float
    // widened to double, since 0.1 as a double would differ and break the exact comparison.
    const double launch = 999.0 * static_cast<double>(0.1f);
    const double cursor = sample_player_step(state, settings, 1.0, 0.0f, true, false).cursor;
    EXPECT_EQ(cursor, restart ? launch : launch + 21.0) << restart;
    // A note start through the re-arm flag behaves as a gate rise.
    state.rearm = true;
    // The gate was already high on the step before, so only the flag marks a note here. Without it
    // the restarting player would read launch + 1.
    const double rearmed = sample_player_step(state, settings, 1.0, 0.0f, true, false).cursor;
    EXPECT_EQ(rearmed, restart ? launch : launch + 22.0) << restart;
  }
}

TEST(SamplePlayer, ForwardSeamOverlapIsAtMostHalfTheRegion) {
  // Over a ramp the seam blends toward the region's start, so the seam's
  // reach shows where the blend begins.
  const auto sample = mono_sample(player_ramp(1000));
  SamplePlayerState state = sample_player_state_new(sample, 48000.0);
  SamplePlayerSettings settings = region_settings(0, 100, 1000, 1);
  // The overlap is in milliseconds: 2000 x 48 frames. Half of the 100-frame region is the cap, so
  // the blend covers frames 50 to 99.
  settings.loop_overlap = 2000.0f;  // 96000 frames, cut to 50
  std::vector<float> out;
  std::vector<double> cursors;
  for (int i = 0; i < 150; ++i) {
    const auto o = sample_player_step(state, settings, 1.0, 0.0f, true, false);
    out.push_back(o.left);
    cursors.push_back(o.cursor);
  }
  const SampleLevelChoice choice = choose_sample_levels(*sample, 1.0);
  ASSERT_EQ(choice.level, 0u);
  // Before the blend begins the output must equal a plain read exactly, which shows the overlap
  // did not reach below frame 50.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(out[i], read_sample_at_rate(*sample, i, 1.0).left) << i;
  // At frame 75 the partner is at 75 - 50 = 25, lower on the ramp, so any share of it pulls the
  // output down.
  EXPECT_LT(out[75], read_sample_at_rate(*sample, 75, 1.0).left);
  // Past the end the cursor continues at t + n, where the partner arrived.
  EXPECT_EQ(cursors[100], 50.0);
}

TEST(SamplePlayer, ForwardLoopOverWholePeriodsIsContinuousAcrossTheSeam) {
  // A sine whose period (40 frames) divides the region (frames 200..600).
  std::vector<float> pcm(1000);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * i / 40.0));
  const auto sample = mono_sample(pcm);
  SamplePlayerState state = sample_player_state_new(sample, 48000.0);
  SamplePlayerSettings settings = region_settings(200, 600, 1000, 1);
  // Cursor and partner are 400 - 120 = 280 frames apart, seven whole periods, so the blend mixes
  // two equal phases. An overlap that broke this would fail the step limit for reasons unrelated
  // to the seam.
  settings.loop_overlap = 2.5f;  // 120 frames: whole periods on both sides of the seam
  settings.overlap_shape = 1.0f;
  float previous = 0.0f;
  double max_step = 0.0;
  // The first pass takes 400 steps and later ones 280, because each wrap lands at frame 320. The
  // run therefore crosses the seam at steps 400, 680, 960 and 1240.
  for (int i = 0; i < 1300; ++i) {
    const auto o = sample_player_step(state, settings, 1.0, 0.0f, true, false);
    // Step 0 is skipped because previous does not hold an output yet.
    if (i > 0) max_step = std::max(max_step, std::abs(static_cast<double>(o.left - previous)));
    previous = o.left;
    EXPECT_GE(o.cursor, 200.0);
    EXPECT_LT(o.cursor, 600.0);
  }
  // The largest step of the sine itself is 0.5 x 2 pi / 40 = 0.0785.
  EXPECT_LT(max_step, 0.081);
}

TEST(SamplePlayer, SpeedOneAtTheRecordingRateReadsConsecutiveFrames) {
  std::vector<float> pcm(4000);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<float>(std::sin(0.3 * i) * 0.25 + std::cos(0.0071 * i * i) * 0.25);
  const auto sample = mono_sample(pcm);
  SamplePlayerState state = sample_player_state_new(sample, 48000.0);
  // Playing once through 4000 frames for 3000 steps stays clear of the end, so no step is
  // silenced.
  const SamplePlayerSettings settings = region_settings(0, 4000, 4000, 0);
  std::vector<SamplePlayerOutput> outs(3000);
  {
    // The output buffer is sized before this scope opens, so only the stepping runs inside it.
    test::RealTimeScope real_time;
    for (auto& o : outs) o = sample_player_step(state, settings, 1.0, 0.0f, true, false);
  }
  for (std::size_t frame = 0; frame < outs.size(); ++frame) {
    // Sample and engine share one rate, so the cursor must land on whole frames. Comparing bits
    // leaves no room for drift or for a different read path.
    const dsp::SincPair expected = read_sample_at_rate(*sample, static_cast<double>(frame), 1.0);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(outs[frame].left),
              std::bit_cast<std::uint32_t>(expected.left))
        << frame;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(outs[frame].right),
              std::bit_cast<std::uint32_t>(expected.right))
        << frame;
  }
}

}  // namespace
}  // namespace veltrane::synth
