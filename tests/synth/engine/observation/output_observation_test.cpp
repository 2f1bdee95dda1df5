/*
 * Checks both ends of the channel that observes an engine's output. Opening gives a source for the
 * audio side and a handle for the control side: a selection goes in through the handle, the source
 * picks it up at a capture after a rendered block, and the packets wait in a ring until the handle
 * drains them. The large table plays lists of requests and captures and compares the drained
 * packets. Later tests cover tags, the reset epoch, the release of either end and the direct
 * observation of a track. Everything runs on one thread, so the results are exact.
 */
#include "core/synth/engine/observation/output_observation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/observation/probing_source.hpp"

namespace veltrane::synth {
namespace {

using observation_test::make_probing_engine;
using observation_test::TrackPlan;
using observation_test::watch_one;
using Status = ObservationRenderStatus;
using E = ObservationError;

// The largest frame count, used to bring the schedule to its overflow. It is also the reset epoch
// found in an empty tag.
constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();

// --- Opening -----------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::uint32_t rate;
  std::uint64_t packets;
  std::uint32_t interval_us;
  // The error, or the interval in frames.
  std::variant<std::uint64_t, ObservationError> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenObservation : public testing::TestWithParam<OpenCase> {};

// The interval in frames is the rate times the microseconds over a million, rounded up and
// therefore at least 1: 8000 Hz and 1 us give 0.008 and so one frame.
TEST_P(OpenObservation, ChecksPolicyThenRateAndRoundsTheIntervalUp) {
  const OpenCase& c = GetParam();
  auto opened = open_output_observation(c.rate, 0, c.packets, c.interval_us);
  if (const auto* error = std::get_if<ObservationError>(&c.expected)) {
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), *error);
    return;
  }
  ASSERT_TRUE(opened.has_value()) << observation_error_text(opened.error());
  EXPECT_EQ(opened->first.interval_frames(), std::get<std::uint64_t>(c.expected));
  EXPECT_EQ(opened->first.sample_rate(), c.rate);
  // The clock starts with a capture, and the source counts as stopped only once it has been
  // released; opening does neither.
  EXPECT_FALSE(opened->first.clock_started());
  EXPECT_FALSE(opened->second.source_stopped());
}

const E kPolicy{E::InvalidPolicy{}};
const E kRate{E::InvalidRate{}};

// The rate limits are tried from both sides: 8000 and 384000 Hz pass, 7999 and 384001 do not. The
// tests are named by index because GoogleTest does not allow the spaces and punctuation of the
// case names in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenObservation,
    testing::Values(
        OpenCase{"no packets", 48000, 0, 1000, kPolicy},
        OpenCase{"65 packets", 48000, 65, 1000, kPolicy},
        // A count that would read as 1 if cut to 32 bits.
        OpenCase{"2^32 + 1 packets", 48000, (std::uint64_t{1} << 32) + 1, 1000, kPolicy},
        OpenCase{"no interval", 48000, 4, 0, kPolicy},
        OpenCase{"interval past a second", 48000, 4, 1000001, kPolicy},
        OpenCase{"rate below 8 kHz", 7999, 4, 1000, kRate},
        OpenCase{"rate above 384 kHz", 384001, 4, 1000, kRate},
        OpenCase{"bad policy is named before a bad rate", 7999, 0, 1000, kPolicy},
        OpenCase{"48 kHz, 1 ms", 48000, 1, 1000, std::uint64_t{48}},
        OpenCase{"44.1 kHz, 10 us rounds 0.441 up", 44100, 64, 10, std::uint64_t{1}},
        OpenCase{"44.1 kHz, 1001 us rounds 44.1441 up", 44100, 8, 1001, std::uint64_t{45}},
        OpenCase{"8 kHz, 125 us is exactly one frame", 8000, 8, 125, std::uint64_t{1}},
        OpenCase{"384 kHz, one second", 384000, 8, 1000000, std::uint64_t{384000}},
        OpenCase{"8 kHz, 1 us", 8000, 8, 1, std::uint64_t{1}}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::to_string(info.index); });

// --- Texts -------------------------------------------------------------------

TEST(ObservationErrorText, EveryVariantInCodeOrder) {
  const std::vector<std::pair<ObservationError, std::string>> cases = {
      {E{E::InvalidPolicy{}},
       "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds"},
      {E{E::InvalidRate{}}, "observation sample rate must be 8..=384kHz"},
      {E{E::SampleRateMismatch{48000, 44100}},
       "observation rate 48000 differs from engine rate 44100"},
      {E{E::RequestExhausted{}}, "observation request identities are exhausted"},
      {E{E::Disconnected{}}, "observation source stopped"},
      {E{E::NoSelection{}}, "no observation selected"},
      {E{E::TrackUnavailable{}}, "selected audio track is unavailable"},
      {E{E::GraphChanged{18446744073709551615u}},
       "audio graph changed to generation 18446744073709551615"},
      {E{E::ClockDiscontinuity{}}, "observation source clock moved backwards"},
      {E{E::ClockAlreadyStarted{}}, "observation source clock already started"},
      {E{E::SourceUnavailable{}}, "source rendering did not leave a safely observable sample"},
      {E{E::Probe{ProbeRefusal{ProbeRefusal::UnknownTap{3}}}},
       "graph probe address 3 is unavailable"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Fixes the place of each error in the variant as well as its text, so swapping two
    // alternatives makes this fail.
    EXPECT_EQ(cases[i].first.kind.index(), i);
    EXPECT_EQ(observation_error_text(cases[i].first), cases[i].second);
  }
}

// --- Capturing ---------------------------------------------------------------

struct Step {
  enum class Kind : std::uint8_t { Request, Capture };
  Kind kind = Kind::Capture;
  ObservationSelection selection;
  // The frame count after the block. The newest frame is one less, so capture(32) gives a packet
  // for frame 31.
  std::uint64_t frame = 0;
  Status status = Status::Completed;
};

Step request(std::uint8_t track, std::uint64_t generation, ProbeRequest probe = watch_one()) {
  return Step{Step::Kind::Request, ObservationSelection{track, generation, probe}};
}
Step capture(std::uint64_t frame, Status status = Status::Completed) {
  return Step{Step::Kind::Capture, {}, frame, status};
}
Step failed(std::uint64_t frame) { return capture(frame, Status::SourceUnavailable); }

struct Seen {
  // The answer's first value (the source's probe count), or the error.
  std::variant<double, ObservationError> body;
  std::uint64_t request = 0;
  std::uint64_t frame = 0;
  std::uint8_t track = 0;
  // Empty where the engine has no such track and so no generation to report.
  std::optional<std::uint64_t> generation;
};

// Track 0 and 1 answer probes; track 2 keeps the refusing defaults.
const std::vector<TrackPlan> kTracks = {{true, 4}, {true, 9}, {false, 0}};

// The probe count runs over the whole engine, not per track: after one answer from track 0 the
// next one, from track 1, is 2. The generations 4 and 9 are those in kTracks.
Seen answer(double probes, std::uint64_t request, std::uint64_t frame, std::uint8_t track = 0) {
  return Seen{probes, request, frame, track, track == 1 ? 9u : 4u};
}
Seen error(ObservationError error, std::uint64_t request, std::uint64_t frame,
           std::uint8_t track = 0, std::optional<std::uint64_t> generation = 4) {
  return Seen{error, request, frame, track, generation};
}

struct CaptureCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Seen> packets;
  // At the source's 48 kHz this is 48 frames between observations.
  std::uint32_t interval_us = 1000;
  std::uint64_t ring = 16;
  // Only the engine's rate varies; the source is opened at 48 kHz in every case, so another value
  // here makes a mismatch.
  float engine_rate = 48000.0f;
  std::uint64_t dropped = 0;
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class CaptureObservation : public testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureObservation, PacketsFollowTheSchedule) {
  const CaptureCase& c = GetParam();
  auto engine = make_probing_engine(kTracks, c.engine_rate);
  auto opened = open_output_observation(48000, 0, c.ring, c.interval_us);
  ASSERT_TRUE(opened.has_value());
  auto& [source, handle] = *opened;

  std::uint64_t requests = 0;
  for (const Step& step : c.steps) {
    if (step.kind == Step::Kind::Request) {
      auto identity = request_observation(handle, step.selection);
      ASSERT_TRUE(identity.has_value());
      // Identities count up from 1 without gaps, also for a selection that a newer one replaces
      // before any capture.
      EXPECT_EQ(*identity, ++requests);
      continue;
    }
    // Opened only around the capture: requests belong to the control side, which is not held to
    // the real-time rules.
    veltrane::test::RealTimeScope real_time;
    capture_observation_packet(source, engine.engine, step.frame, step.status);
  }

  std::array<ObservationPacket, 64> out{};
  // Drained once at the end, so packets pile up and a small ring really overflows. The 64 places
  // are more than any case here fills.
  const std::size_t n = handle.drain(out);
  ASSERT_EQ(n, c.packets.size());
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(testing::Message() << "packet " << i);
    const ObservationPacket& got = out[i];
    const Seen& want = c.packets[i];
    if (const double* probes = std::get_if<double>(&want.body)) {
      const auto* body = std::get_if<ProbeAnswer<double>>(&got.body);
      ASSERT_NE(body, nullptr) << observation_error_text(std::get<ObservationError>(got.body));
      // The source answers with its running count, so this also shows how often it was asked: a
      // capture that was not due must not have probed it.
      EXPECT_EQ(body->values[0], *probes);
    } else {
      const auto* body = std::get_if<ObservationError>(&got.body);
      ASSERT_NE(body, nullptr) << "an answer";
      EXPECT_EQ(*body, std::get<ObservationError>(want.body)) << observation_error_text(*body);
    }
    EXPECT_EQ(got.request, want.request);
    EXPECT_EQ(got.frame, want.frame);
    EXPECT_EQ(got.track, want.track);
    EXPECT_EQ(got.selection.track, want.track);
    EXPECT_EQ(got.generation, want.generation);
    // This is the source's own rate, also in a packet that reports a mismatch with the engine.
    EXPECT_EQ(got.sample_rate, 48000u);
  }
  EXPECT_EQ(handle.dropped(), c.dropped);
  EXPECT_EQ(source.dropped(), c.dropped);
  // The last request counts as applied even if it selected nothing to probe or replaced one that
  // was never observed.
  EXPECT_EQ(handle.applied_request(), requests);
}

const E kUnavailable{E::SourceUnavailable{}};
// This error lasts: once the clock has gone back, later captures report it whatever the interval,
// and a new request does not clear it.
const E kBackwards{E::ClockDiscontinuity{}};

// With 48 frames between observations, the first case observes frame 31 and is next due at 31 + 48
// = 79. capture(64) ends at 63 and is too early, capture(80) ends at 79 and is taken, and
// capture(100) falls short of 127. In the last case frame kEnd - 41 is observed, and adding 48 to
// it would pass the largest 64-bit value, so nothing more is due until the new request. A clock
// that goes back from 100 to 50 is reported at 99, the highest frame seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureObservation,
    testing::Values(
        CaptureCase{"a new selection observes at once, then once per interval",
                    {request(0, 4), capture(32), capture(64), capture(80), capture(100)},
                    {answer(1, 1, 31), answer(2, 1, 79)}},
        CaptureCase{"a repeated frame after a good block gives nothing, after a failed one "
                    "a packet",
                    {request(0, 4), capture(32), capture(32), failed(32), capture(32)},
                    {answer(1, 1, 31), error(kUnavailable, 1, 31)}},
        CaptureCase{"a failed block is reported at once and the next good block observes",
                    {request(0, 4), capture(32), failed(40), capture(48)},
                    {answer(1, 1, 31), error(kUnavailable, 1, 39), answer(2, 1, 47)}},
        CaptureCase{"a failed first block reports frame 0",
                    {request(0, 4), failed(0)},
                    {error(kUnavailable, 1, 0)}},
        CaptureCase{"a clock that moved backwards marks every later packet",
                    {request(0, 4), capture(100), capture(50), capture(300), capture(310),
                     request(1, 9), capture(320)},
                    {answer(1, 1, 99), error(kBackwards, 1, 99), error(kBackwards, 1, 299),
                     error(kBackwards, 1, 309), error(kBackwards, 2, 319, 1, 9)}},
        CaptureCase{"only the newer of two waiting selections is observed",
                    {request(0, 4), request(1, 9), capture(32)},
                    {answer(1, 2, 31, 1)}},
        CaptureCase{"a new selection restarts the schedule",
                    {request(0, 4), capture(32), request(1, 9), capture(40)},
                    {answer(1, 1, 31), answer(2, 2, 39, 1)}},
        CaptureCase{"a later selection starts after the highest frame seen",
                    {capture(500), request(0, 4), capture(500), capture(501)},
                    {answer(1, 1, 500)}},
        CaptureCase{"an empty selection observes nothing",
                    {request(0, 4, ProbeRequest{}), capture(32), failed(100)},
                    {}},
        CaptureCase{"without a selection nothing is observed", {capture(32), failed(100)}, {}},
        CaptureCase{"a track past the engine's tracks is unavailable",
                    {request(5, 0), capture(32)},
                    {error(E{E::TrackUnavailable{}}, 1, 31, 5, std::nullopt)}},
        CaptureCase{"a replaced graph reports the track's generation",
                    {request(0, 3), capture(32)},
                    {error(E{E::GraphChanged{4}}, 1, 31)}},
        CaptureCase{
            "a source without probes refuses",
            {request(2, 0), capture(32)},
            {error(E{E::Probe{ProbeRefusal{ProbeRefusal::UnsupportedInstrument{}}}}, 1, 31, 2, 0)}},
        CaptureCase{"an engine at 44.1 kHz under a 48 kHz source, still on the interval",
                    {request(0, 4), capture(32), capture(40), capture(80)},
                    {error(E{E::SampleRateMismatch{48000, 44100}}, 1, 31),
                     error(E{E::SampleRateMismatch{48000, 44100}}, 1, 79)},
                    1000,
                    16,
                    44100.0f},
        CaptureCase{"an engine rate that is not a number reads as 0",
                    {request(0, 4), capture(32)},
                    {error(E{E::SampleRateMismatch{48000, 0}}, 1, 31)},
                    1000,
                    16,
                    std::numeric_limits<float>::quiet_NaN()},
        CaptureCase{"an engine rate past 32 bits saturates",
                    {request(0, 4), capture(32)},
                    {error(E{E::SampleRateMismatch{48000, 4294967295u}}, 1, 31)},
                    1000,
                    16,
                    1e10f},
        CaptureCase{"one second apart at 48 kHz",
                    {request(0, 4), capture(256), capture(48255), capture(48256)},
                    {answer(1, 1, 255), answer(2, 1, 48255)},
                    1000000},
        CaptureCase{"a full ring drops and counts each further packet",
                    {request(0, 4), capture(1), capture(2), capture(3), capture(4), capture(5)},
                    {answer(1, 1, 0), answer(2, 1, 1)},
                    1,
                    2,
                    48000.0f,
                    3},
        CaptureCase{
            "a ring for 3 packets holds 4",
            {request(0, 4), capture(1), capture(2), capture(3), capture(4), capture(5), capture(6)},
            {answer(1, 1, 0), answer(2, 1, 1), answer(3, 1, 2), answer(4, 1, 3)},
            1,
            3,
            48000.0f,
            2},
        CaptureCase{
            "the schedule stops where the frame count would overflow, until a new "
            "selection",
            {request(0, 4), capture(kEnd - 100), capture(kEnd - 40), capture(kEnd - 1),
             request(1, 9), capture(kEnd)},
            {answer(1, 1, kEnd - 101), answer(2, 1, kEnd - 41), answer(3, 2, kEnd - 1, 1)}}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return std::to_string(info.index); });

// --- Tags ---------------------------------------------------------------------

// Each packet carries the tag of the block it was captured after, failures
// included; a renderer without sessions leaves the empty tag.
TEST(ObservationTags, EveryPacketCarriesItsBlocksTag) {
  auto engine = make_probing_engine(kTracks);
  // One microsecond rounds up to one frame, so a block that adds at least one frame is due.
  auto opened = open_output_observation(48000, 0, 8, 1);
  ASSERT_TRUE(opened.has_value());
  auto& [source, handle] = *opened;
  ASSERT_TRUE(request_observation(handle, {0, 4, watch_one()}).has_value());
  // The two tags differ in their last two fields, so a packet with the other block's tag would be
  // noticed.
  const ObservationTag first{3, 7, 0};
  const ObservationTag second{3, 8, kEnd};
  {
    veltrane::test::RealTimeScope real_time;
    capture_observation_packet(source, engine.engine, 10, Status::Completed, first);
    capture_observation_packet(source, engine.engine, 20, Status::SourceUnavailable, second);
    // No tag is given here, so the packet has to carry the default one and not keep the tag of the
    // block before.
    capture_observation_packet(source, engine.engine, 30, Status::Completed);
  }
  std::array<ObservationPacket, 8> out{};
  ASSERT_EQ(handle.drain(out), 3u);
  EXPECT_EQ(out[0].tag, first);
  EXPECT_TRUE(std::holds_alternative<ProbeAnswer<double>>(out[0].body));
  EXPECT_EQ(out[1].tag, second);
  const auto* failure = std::get_if<ObservationError>(&out[1].body);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(*failure, E{E::SourceUnavailable{}});
  EXPECT_EQ(out[2].tag, ObservationTag{});
  EXPECT_EQ(out[2].tag.reset_epoch, kEnd);
}

// The handle's epoch follows the renderer's reset epoch at every capture,
// also one that yields no packet.
TEST(ObservationTags, TheHandleSeesTheRenderersResetEpoch) {
  auto engine = make_probing_engine(kTracks);
  auto opened = open_output_observation(48000, 0, 8, 1);
  ASSERT_TRUE(opened.has_value());
  auto& [source, handle] = *opened;
  EXPECT_EQ(handle.epoch(), kEnd);
  ASSERT_TRUE(request_observation(handle, {0, 4, watch_one()}).has_value());
  {
    veltrane::test::RealTimeScope real_time;
    capture_observation_packet(source, engine.engine, 10, Status::Completed, {0, 0, 0});
  }
  EXPECT_EQ(handle.epoch(), 0u);
  {
    veltrane::test::RealTimeScope real_time;
    // No frame rendered: no packet, but the renderer has started over.
    capture_observation_packet(source, engine.engine, 10, Status::Completed, {0, 0, 1});
  }
  // The epoch has moved though the capture left no packet, so the control side need not wait for
  // one to learn of a reset.
  EXPECT_EQ(handle.epoch(), 1u);
  std::array<ObservationPacket, 8> out{};
  EXPECT_EQ(handle.drain(out), 1u);
  // The request the source took comes back and is freed here, between
  // submissions too.
  handle.reclaim_requests();
  EXPECT_EQ(handle.applied_request(), 1u);
}

// --- Lifecycle ---------------------------------------------------------------

TEST(ObservationLifecycle, ReleasedHandleStopsProbing) {
  auto engine = make_probing_engine(kTracks);
  auto opened = open_output_observation(48000, 0, 4, 1);
  ASSERT_TRUE(opened.has_value());
  // Both halves are moved out of the result so that the handle can be destroyed on its own at the
  // end of the inner block.
  ObservationSource source = std::move(opened->first);
  {
    ObservationHandle handle = std::move(opened->second);
    ASSERT_TRUE(request_observation(handle, {0, 4, watch_one()}).has_value());
    capture_observation_packet(source, engine.engine, 10, Status::Completed);
    EXPECT_EQ(engine.log->probes, 1u);
  }
  // Both frames are new and would be due at a one-frame interval, so it is the released handle
  // that keeps the probe count at 1. The captures run under the real-time scope because the audio
  // thread has to cope with the loss without allocating or freeing.
  for (std::uint64_t frame : {20u, 30u}) {
    veltrane::test::RealTimeScope real_time;
    capture_observation_packet(source, engine.engine, frame, Status::Completed);
  }
  EXPECT_EQ(engine.log->probes, 1u);
  EXPECT_TRUE(source.clock_started());
}

TEST(ObservationLifecycle, ReleasedSourceRefusesRequests) {
  auto opened = open_output_observation(48000, 0, 4, 1000);
  ASSERT_TRUE(opened.has_value());
  ObservationHandle handle = std::move(opened->second);
  // Held in an optional so that the test can destroy it at a chosen point while the handle lives
  // on.
  std::optional<ObservationSource> source(std::move(opened->first));
  ASSERT_EQ(request_observation(handle, {0, 4, watch_one()}), 1u);

  // A source that takes another's place keeps it running.
  ObservationSource moved = std::move(*source);
  // Destroys an object whose contents have been moved away; that must not count as the source
  // stopping.
  source.reset();
  EXPECT_FALSE(handle.source_stopped());
  ASSERT_EQ(request_observation(handle, {0, 4, watch_one()}), 2u);

  // Replacing it with a fresh source stops the old one.
  auto other = open_output_observation(48000, 0, 4, 1000);
  ASSERT_TRUE(other.has_value());
  // The assignment releases the source held until now, which was the one serving this handle.
  moved = std::move(other->first);
  EXPECT_TRUE(handle.source_stopped());
  EXPECT_EQ(request_observation(handle, {0, 4, watch_one()}), tl::unexpected(E{E::Disconnected{}}));
  // The refused request used up no identity.
  EXPECT_EQ(handle.request_counter(), 2u);
  EXPECT_FALSE(other->second.source_stopped());
}

// --- Track observation -------------------------------------------------------

TEST(EngineObserveTrack, ChecksTrackThenGenerationThenAsksTheSource) {
  auto engine = make_probing_engine(kTracks);
  // Becomes track 3. It must refuse in the same way as track 2, which has a source that does not
  // answer probes.
  engine.engine.tracks.emplace_back().generation = 2;  // no source at all
  using F = TrackObservationFailure;
  const auto refused = [](ProbeRefusal refusal) { return F{F::Refused{refusal}}; };
  const ProbeRefusal unsupported{ProbeRefusal::UnsupportedInstrument{}};
  // Track numbers run from 0 to 3 here, so 4 is the first unknown one. Track 1 has generation 9,
  // and a request for generation 4 gets the current 9 back in the error.
  const std::vector<std::pair<TrackObservationRequest, std::optional<F>>> cases = {
      {{4, 2, watch_one()}, F{F::UnknownTrack{}}},
      {{255, 0, watch_one()}, F{F::UnknownTrack{}}},
      {{1, 4, watch_one()}, F{F::GenerationChanged{9}}},
      {{2, 0, watch_one()}, refused(unsupported)},
      {{3, 2, watch_one()}, refused(unsupported)},
      {{1, 9, watch_one()}, std::nullopt},
  };
  for (const auto& [request, failure] : cases) {
    SCOPED_TRACE(testing::Message() << "track " << int{request.track});
    const auto got = engine_observe_track(engine.engine, request);
    if (failure) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *failure);
    } else {
      ASSERT_TRUE(got.has_value());
      // This is the first probe counted in the engine: none of the refused requests before it
      // reached a source that answers.
      EXPECT_EQ(got->values[0], 1.0);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
