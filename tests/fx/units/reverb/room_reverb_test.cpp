/*
 * Drives a room and an acoustic room, both built as the same RoomReverb type, and checks decay
 * time, coefficients, parameter changes, input routing, dry pass-through, reset and argument
 * checks. Two factories build units at 48 kHz from a kind's values with a few overridden. The
 * tests then advance a unit frame by frame through room_reverb_process, which changes its state,
 * so the number and order of calls matter. Several tests read internal fields directly and so
 * depend on the unit's structure as well as on its output.
 */
#include "core/fx/units/reverb/room_reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/fx/units/reverb/reverb_values.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using reverb_test::reverb_kind_values;

DelayLayout room_test_layout(double rate = 48000) { return *room_reverb_layout(rate); }

RoomReverb make_room(std::initializer_list<std::pair<P, double>> set = {}) {
  return room_reverb_new(room_test_layout(), reverb_kind_values(EffectKindId::RoomReverb, set));
}

RoomReverb make_acoustic(std::initializer_list<std::pair<P, double>> set = {}) {
  return acoustic_room_new(room_test_layout(), reverb_kind_values(EffectKindId::AcousticRoom, set));
}

// The energy of the response to a left impulse, both channels summed.
std::vector<double> room_energy(RoomReverb& unit, double seconds) {
  // The unit must be freshly built, since the impulse enters at frame 0 and any earlier signal
  // would add to the energy. A run of 1.25 s gives 60000 entries.
  std::vector<double> energy(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t n = 0; n < energy.size(); ++n) {
    const auto out = room_reverb_process(unit, n == 0 ? 1.0f : 0.0f, 0.0f);
    energy[n] = static_cast<double>(out[0]) * out[0] + static_cast<double>(out[1]) * out[1];
  }
  return energy;
}

TEST(RoomReverb, DecayTimeMatchesTheSettingBySchroederIntegration) {
  for (const double decay : {0.5, 2.1, 8.0}) {
    RoomReverb unit = make_room({{P::DecaySeconds, decay},
                                 {P::RoomSize, 1},
                                 {P::HighDecayRatio, 1},
                                 {P::ModDepthMs, 0},
                                 {P::Mix, 1}});
    // At one and a half decay times the response is about 90 dB down, and the extra 0.5 s helps
    // the short settings, so cutting the record there barely changes the backward integral.
    const double t30 = reverb_test::schroeder_t30(room_energy(unit, decay * 1.5 + 0.5), 48000);
    EXPECT_NEAR(t30, decay, 0.1 * decay) << decay;
  }
  for (const double decay : {1.5, 4.0}) {
    RoomReverb unit = make_acoustic({{P::DecaySeconds, decay},
                                     {P::LowDecayRatio, 1},
                                     {P::HighDecayRatio, 1},
                                     {P::DuckDb, 0},
                                     {P::ModDepthMs, 0},
                                     {P::Mix, 1}});
    const double t30 = reverb_test::schroeder_t30(room_energy(unit, decay * 1.5 + 0.5), 48000);
    EXPECT_NEAR(t30, decay, 0.1 * decay) << "acoustic " << decay;
  }
}

TEST(RoomReverb, CoefficientsDelaysAndIntervalsAt48k) {
  const RoomReverb room = make_room();
  EXPECT_NEAR(room.gain_mid_less_high[0] + room.gain_high[0], 0.93178, 5e-6);
  EXPECT_NEAR(room.gain_high[0], 0.86312, 5e-6);
  EXPECT_NEAR(room.damping_coefficient, 0.3933, 5e-5);
  const double delays[] = {1031.04, 1236.96, 1499.04, 1732.8, 1999.2, 2339.04, 2683.2, 3023.04};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(room.tank_base[i], delays[i], 1e-9) << i;
  EXPECT_EQ(room.interval, 24u);
  const RoomReverb acoustic = make_acoustic();
  // 1152 frames are 24 ms at 48 kHz.
  EXPECT_EQ(acoustic.room.predelay_fade.length, 1152u);
  EXPECT_EQ(acoustic.room.size_fade.length, 1152u);
  // Depth 4 dB: amount 10^(4/20) - 1.
  EXPECT_NEAR(acoustic.room.ducker.amount, std::pow(10.0, 0.2) - 1, 1e-6);
}

TEST(RoomReverb, PredelayJumpSlewsInTheRoomAndCrossfadesInTheAcousticRoom) {
  RoomReverb room = make_room({{P::PredelayMs, 0}});
  std::vector<double> values = reverb_kind_values(EffectKindId::RoomReverb, {{P::PredelayMs, 16}});
  room_reverb_set_values(room, values);
  int frames = 0;
  // The exact comparison requires the slew to land on the target without overshoot; 16 ms are 768
  // frames. The limit of 5000 ends the loop if it does not.
  while (room.current_predelay != 768.0 && frames < 5000) {
    room_reverb_process(room, 0, 0);
    ++frames;
  }
  // A slew of 0.45 frames per frame needs 768 / 0.45 = 1706.7 calls, so the target is reached on
  // call 1707.
  EXPECT_EQ(frames, 1707);

  RoomReverb acoustic = make_acoustic({{P::PredelayMs, 0}});
  std::vector<double> acoustic_values =
      reverb_kind_values(EffectKindId::AcousticRoom, {{P::PredelayMs, 16}});
  acoustic_room_update(acoustic, acoustic_values);
  frames = 0;
  // A frame is processed before the counter is looked at, so the count includes the call that
  // completes the fade.
  do {
    room_reverb_process(acoustic, 0, 0);
    ++frames;
  } while (acoustic.room.predelay_fade.counter < acoustic.room.predelay_fade.length);
  EXPECT_EQ(frames, 1152);
  EXPECT_EQ(acoustic.room.predelay_fade.new_value, 768.0);
}

TEST(RoomReverb, MonoInputFeedsOnlyTheSumLines) {
  for (const bool acoustic : {false, true}) {
    RoomReverb unit = acoustic ? make_acoustic({{P::PredelayMs, 0}, {P::LowCutHz, 0}})
                               : make_room({{P::PredelayMs, 0}});
    // Equal channels have no difference, so one frame must write the four sum lines and leave the
    // other four untouched. Predelay 0 lets the input reach the tank within this single call.
    room_reverb_process(unit, 0.5f, 0.5f);
    for (std::size_t i = 0; i < 8; ++i) {
      const bool sum_line = i == 0 || i == 2 || i == 5 || i == 7;
      EXPECT_EQ(unit.tank[i].non_zero, sum_line ? 1u : 0u) << acoustic << " line " << i;
    }
  }
}

TEST(RoomReverb, EdgeCases) {
  // Low cut 0 leaves the low-cut state at 0.
  RoomReverb open = make_room({{P::LowCutHz, 0}});
  for (int n = 0; n < 100; ++n) room_reverb_process(open, 0.3f, -0.2f);
  EXPECT_EQ(open.low_cut_state[0], 0.0f);
  // Diffusion 0: the diffusers pass the predelayed signal and are still written.
  RoomReverb plain = make_room({{P::Diffusion, 0}, {P::PredelayMs, 0}});
  room_reverb_process(plain, 0.25f, 0.0f);
  EXPECT_EQ(plain.diffuser[0].non_zero, 1u);
  // Depth 0 ducking gives no ducking.
  EXPECT_EQ(make_acoustic({{P::DuckDb, 0}}).room.ducker.amount, 0.0f);
}

TEST(RoomReverb, MixZeroReturnsTheInputWhileTheLinesFill) {
  for (const bool acoustic : {false, true}) {
    RoomReverb unit = acoustic ? make_acoustic({{P::Mix, 0}}) : make_room({{P::Mix, 0}});
    std::uint32_t seed = 7;
    for (int n = 0; n < 4000; ++n) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed fit a float exactly, giving noise in [-0.5, 0.5) that repeats
      // from run to run. The dry path must return it exactly, not just closely.
      const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      const auto out = room_reverb_process(unit, x, -0.5f * x);
      ASSERT_EQ(out[0], x);
      ASSERT_EQ(out[1], -0.5f * x);
    }
    EXPECT_FALSE(room_reverb_is_silent(unit));
  }
}

TEST(RoomReverb, ResetSilencesAndTheTailEndsWithoutAllocating) {
  for (const bool acoustic : {false, true}) {
    RoomReverb unit = acoustic ? make_acoustic() : make_room();
    // The unit is built before the scope opens, so construction is outside it and the processing,
    // reset and silence checks are inside.
    veltrane::test::RealTimeScope real_time;
    for (int n = 0; n < 2000; ++n) room_reverb_process(unit, n % 7 == 0 ? 0.5f : 0.0f, 0.1f);
    EXPECT_FALSE(room_reverb_is_silent(unit));
    room_reverb_reset(unit);
    EXPECT_TRUE(room_reverb_is_silent(unit));
    for (int n = 0; n < 2000; ++n) room_reverb_process(unit, n % 7 == 0 ? 0.5f : 0.0f, 0.1f);
    int frames = 0;
    // The limit is 60 s of frames. The check after the loop tells a tail that ended from one that
    // ran into the limit.
    while (!room_reverb_is_silent(unit) && frames < 48000 * 60) {
      room_reverb_process(unit, 0, 0);
      ++frames;
    }
    EXPECT_TRUE(room_reverb_is_silent(unit)) << acoustic;
  }
}

TEST(RoomReverb, LayoutCheckAndShapeChecks) {
  const RoomReverb room = make_room();
  EXPECT_TRUE(room_reverb_matches_layout(room, room_test_layout()));
  EXPECT_FALSE(room_reverb_matches_layout(room, room_test_layout(44100)));
  // Twelve values fit neither kind, so both constructors must refuse them.
  const std::vector<double> twelve(12, 0.5);
  EXPECT_THAT([&] { room_reverb_new(room_test_layout(), twelve); },
              veltrane::test::ThrowsInternalError("room descriptor shape"));
  EXPECT_THAT([&] { acoustic_room_new(room_test_layout(), twelve); },
              veltrane::test::ThrowsInternalError("acoustic room descriptor shape"));
  RoomReverb plain = make_room();
  // These values have the right shape for an acoustic room, so the update can be refused only
  // because the unit is a plain room.
  const std::vector<double> eighteen = reverb_kind_values(EffectKindId::AcousticRoom);
  EXPECT_THAT([&] { acoustic_room_update(plain, eighteen); },
              veltrane::test::ThrowsInternalError("acoustic room"));
}

}  // namespace
}  // namespace veltrane::fx
