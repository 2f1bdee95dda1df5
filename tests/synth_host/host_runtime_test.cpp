/*
 * Drives a running runtime with scripted blocks and judges it by the samples it writes and the
 * revisions it reports. The sound tests share one path: events and parameter queues go into a fake
 * input, the first block is rendered, and further empty blocks follow on the same renderer until
 * the tone has settled or died. Only then is the output measured, as pitch from zero crossings or
 * as loudness from the peak. The order of the blocks matters, because held notes, bend and pedal
 * carry over from one to the next. A separate table checks the latency rule without rendering.
 */
#include "core/synth_host/runtime/host_runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::error_text;
using runtime_test::render;
using runtime_test::RuntimeFixture;
using runtime_test::StereoBlock;
using test::FakeBlockInput;
using test::note_off;
using test::note_on;
using veltrane::test::RealTimeScope;

[[maybe_unused]] std::size_t held_count(const HeldNoteTable& table) {
  std::size_t count = 0;
  for (const auto& slot : table.notes) count += slot.used ? 1 : 0;
  return count;
}

// Frequency of a steady tone from its upward zero crossings, each placed by
// linear interpolation between the two samples around it.
double measured_frequency(const std::vector<float>& samples, double rate) {
  // The first crossing only opens the measured span and is not counted, so crossings is the number
  // of whole periods between first and last.
  std::optional<double> first;
  double last = 0.0;
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // The left side is strict and the right side is not, so a sample of exactly 0 ends one
    // crossing and cannot begin another. It also keeps the divisor below from being zero.
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      // With samples -0.25 and 0.75 the quotient is -0.25 / -1.0 = 0.25, which puts the crossing a
      // quarter of a frame after i - 1.
      const double at = static_cast<double>(i - 1) +
                        samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]);
      if (!first) {
        first = at;
      } else {
        last = at;
        ++crossings;
      }
    }
  }
  // Silence, or a single crossing, has no full period to measure. The 0 returned here becomes
  // minus infinity in cents(), so a silent render fails the pitch check.
  if (!first || crossings == 0) return 0.0;
  // Crossings at frames 100, 300 and 500 give two periods over 400 frames, so at 48000 Hz the
  // result is 240 Hz.
  return static_cast<double>(crossings) * rate / (last - *first);
}

// An octave is 1200 cents and a semitone 100, so a fixed tolerance in cents means the same musical
// error at any pitch. The sign tells sharp from flat.
double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

TEST(HostRuntime, StartsWithItsFirstSessionInstalledAndNothingRendered) {
  // Read before the fixture exists, because building a runtime takes this value as its owner
  // identity and moves the counter on by one.
  const std::uint64_t identity = runtime_identity_peek();
  RuntimeFixture fixture;
  EXPECT_EQ(fixture.owner().session_revision(), (SessionRevision{identity, 1}));
  EXPECT_EQ(fixture.owner().authoring(), (AuthoringRevision{identity, 1}));
  EXPECT_EQ(runtime_identity_peek(), identity + 1);
  const SessionStatus status = session_status_snapshot(*fixture.owner().status_cell());
  EXPECT_EQ(status.installed.number, 1u);
  EXPECT_EQ(status.latest_admitted.number, 1u);
  EXPECT_FALSE(status.last_rendered.has_value());

  // The buffers start at 1.0, so the zeros found later prove that the renderer wrote silence and
  // did not merely leave the output alone.
  StereoBlock out(256, 1.0f);
  FakeBlockInput input;
  {
    RealTimeScope real_time;
    ASSERT_TRUE(render(fixture.renderer(), out, input));
  }
  EXPECT_EQ(fixture.renderer().host_source_frame(), 256u);
  for (const float sample : out.left) ASSERT_EQ(sample, 0.0f);
  const SessionStatus after = session_status_snapshot(*fixture.owner().status_cell());
  ASSERT_TRUE(after.last_rendered.has_value());
  EXPECT_EQ(after.last_rendered->number, 1u);
}

// Quicker instruments are delayed to the runtime's 89 frames; a fractional
// delay needs 32 frames for its kernel, so only slower instruments, or ones
// too close to it by a fraction, make the runtime slower.
TEST(HostRuntimeLatency, InstrumentsArePaddedToTheRuntimesLatency) {
  struct Case {
    float instrument;
    std::uint64_t runtime;
  };
  // A fractional latency gets 32 added and is rounded up: 56.5 gives 88.5, which fits 89, but
  // 57.25 gives 89.25 and so 90, and 89.5 gives 121.5 and so 122. A whole latency needs no kernel,
  // which is why 88 stays at 89 and 100 stays at 100.
  const Case cases[] = {{0.0f, 89},   {1.0f, 89},    {38.75f, 89},     {47.5f, 89}, {57.0f, 89},
                        {56.5f, 89},  {57.25f, 90},  {60.5f, 93},      {88.0f, 89}, {89.0f, 89},
                        {89.5f, 122}, {100.0f, 100}, {65536.0f, 65536}};
  for (const Case& c : cases) {
    EXPECT_EQ(runtime_latency_frames(c.instrument), c.runtime) << c.instrument;
  }
}

TEST(HostRuntimeSound, NoteAtOffsetStartsThereAtItsKeyPitch) {
  RuntimeFixture fixture;
  StereoBlock first(256);
  FakeBlockInput input;
  input.events = {note_on(100, 60)};
  {
    RealTimeScope real_time;
    ASSERT_TRUE(render(fixture.renderer(), first, input));
  }
  // Exactly the runtime's latency after its event.
  constexpr std::size_t kStart = 100 + kRuntimeLatencyFrames;
  // The comparison is with exactly 0, so a start even one frame early fails. The event at 100 plus
  // 89 frames of latency puts the first permitted sound at frame 189.
  for (std::size_t i = 0; i < kStart; ++i) {
    ASSERT_EQ(first.left[i], 0.0f) << i;
    ASSERT_EQ(first.right[i], 0.0f) << i;
  }
  // Looks ten frames in, since a tone rising from silence may still be at or near zero on its
  // first frame.
  EXPECT_NE(first.left[kStart + 10], 0.0f);

  std::vector<float> tone;
  FakeBlockInput empty;
  for (int block = 0; block < 160; ++block) {
    StereoBlock out(256);
    ASSERT_TRUE(render(fixture.renderer(), out, empty));
    // The first 8 blocks, 2048 frames, are left out so that the onset does not disturb the
    // measurement. The other 152 blocks hold 38912 frames, about 212 periods of this note.
    if (block >= 8) tone.insert(tone.end(), out.left.begin(), out.left.end());
  }
  // The expected value is key 60 in equal temperament with A at 440 Hz.
  EXPECT_NEAR(cents(measured_frequency(tone, 48000.0), 261.6255653005986), 0.0, 3.0);
}

// The channel's bend moves a held note, and a bend set at a note's frame
// reaches the engine before the note starts.
TEST(HostRuntimeSound, ChannelBendOfTwoSemitonesMovesTheNote) {
  struct Case {
    const char* what;
    double bend;  // normalized: 0.5 centre
    double semitones;
  };
  const Case cases[] = {{"up", 1.0, 2.0}, {"down", 0.0, -2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeFixture fixture;
    FakeBlockInput input;
    input.events = {note_on(0, 60)};
    // Bend range 2/120 of its 120-semitone span, and the bend itself.
    input.queues = {{0x10000 + 4, {{0, 2.0 / 120.0}}}, {0x10000 + 0, {{0, c.bend}}}};
    StereoBlock first(256);
    ASSERT_TRUE(render(fixture.renderer(), first, input));
    std::vector<float> tone;
    FakeBlockInput empty;
    // These blocks carry no queues, so the bend set in the first block has to persist for the
    // measured tone to be shifted.
    for (int block = 0; block < 160; ++block) {
      StereoBlock out(256);
      ASSERT_TRUE(render(fixture.renderer(), out, empty));
      if (block >= 8) tone.insert(tone.end(), out.left.begin(), out.left.end());
    }
    // Two semitones up is a factor of 2^(2/12), about 1.1225, so about 293.7 Hz. Two down gives
    // about 233.1 Hz.
    const double expected = 261.6255653005986 * std::exp2(c.semitones / 12.0);
    EXPECT_NEAR(cents(measured_frequency(tone, 48000.0), expected), 0.0, 3.0);
  }
}

// Takes the largest magnitude in the left channel; an empty block gives 0.
double block_peak(const StereoBlock& out) {
  double peak = 0.0;
  for (const float s : out.left) peak = std::max(peak, static_cast<double>(std::fabs(s)));
  return peak;
}

TEST(HostRuntimeSound, KeyUpUnderThePedalSoundsUntilThePedalRises) {
  RuntimeFixture fixture;
  FakeBlockInput down;
  down.events = {note_on(0, 60)};
  down.queues = {{0x11000, {{0, 1.0}}}};
  StereoBlock out(256);
  ASSERT_TRUE(render(fixture.renderer(), out, down));
  FakeBlockInput key_up;
  key_up.events = {note_off(0, 60)};
  ASSERT_TRUE(render(fixture.renderer(), out, key_up));
  FakeBlockInput empty;
  // Twenty blocks are 5120 frames, about 107 ms, which gives an unpedalled note time to fade. Each
  // render reuses out, so the peak below belongs to the last block only.
  for (int block = 0; block < 20; ++block) ASSERT_TRUE(render(fixture.renderer(), out, empty));
  EXPECT_GT(block_peak(out), 0.2) << "held by the pedal";
  FakeBlockInput pedal_up;
  pedal_up.queues = {{0x11000, {{0, 0.0}}}};
  ASSERT_TRUE(render(fixture.renderer(), out, pedal_up));
  // The wait is as long as the one under the pedal, so the fall from above 0.2 to below 1e-4 is
  // due to the pedal and not to extra time.
  for (int block = 0; block < 20; ++block) ASSERT_TRUE(render(fixture.renderer(), out, empty));
  EXPECT_LT(block_peak(out), 1e-4) << "released with the pedal";
}

}  // namespace
}  // namespace veltrane::synth_host
