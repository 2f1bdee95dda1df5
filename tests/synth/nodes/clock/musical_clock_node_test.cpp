// The musical clock node: phase against the voice clock, the stopped
// transport, the quadrature outputs by the node's flag, and the base phase of
// large positions against exact rationals.
#include "core/synth/nodes/clock/musical_clock_node.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/math/exact_math.hpp"
#include "tests/synth/nodes/dispatched_node.hpp"

namespace veltrane::synth {
namespace {

// Controls are the cycles per quarter note, the phase offset and the pulse width. The six outputs
// are phase, pulse, sine, cosine, quarter notes per second and playing. Quadrature is chosen in
// the descriptor, not by a control.
test::DispatchedNode clock_node(bool quadrature, std::vector<float> controls = {1, 0, 0.5f}) {
  return test::DispatchedNode(
      test::descriptor_of(ProcessorKind::MusicalClock, 0, 0, quadrature ? 1 : 0),
      std::move(controls), 0, 6);
}

// The state keeps the phase in double; output 0 is its float rounding, too coarse for the 1e-15
// tolerance used below.
double phase_of(const test::DispatchedNode& node) {
  return ProcessorStateAccess::get<ProcessorKind::MusicalClock>(node.state).phase;
}

TEST(MusicalClockNode, FollowsTheVoiceClockAt120Bpm) {
  VoiceClock clock{0, 0.0, 120.0, 48000.0, true};
  test::DispatchedNode node = clock_node(true);
  node.frame.clock = &clock;
  // Several frames sit at the edges: 24000 is one full quarter and wraps to 0, and 60001 leaves
  // 12001, a phase just above 0.5 where the pulse must already be low.
  for (const std::uint64_t frame : {0u, 1u, 2u, 6000u, 12345u, 23999u, 24000u, 36000u, 60001u}) {
    clock.frames = frame;
    node.step();
    const double expected = static_cast<double>(frame % 24000) / 24000.0;
    EXPECT_NEAR(phase_of(node), expected, 1e-15) << frame;
    EXPECT_EQ(node.outputs[0], static_cast<float>(phase_of(node)));
    EXPECT_EQ(node.outputs[1], expected < 0.5 ? 1.0f : 0.0f) << frame;
    // Against the correctly rounded functions: the C library's differ by system.
    EXPECT_EQ(node.outputs[2], static_cast<float>(math::exact::sin(2 * M_PI * phase_of(node))));
    EXPECT_EQ(node.outputs[3], static_cast<float>(math::exact::cos(2 * M_PI * phase_of(node))));
    EXPECT_EQ(node.outputs[4], 2.0f);
    EXPECT_EQ(node.outputs[5], 1.0f);
  }

  // Stopped: no pulse, not playing, and the phase still follows the position.
  clock.running = false;
  clock.frames = 6000;
  node.step();
  EXPECT_EQ(node.outputs[0], 0.25f);
  EXPECT_EQ(node.outputs[1], 0.0f);
  EXPECT_EQ(node.outputs[5], 0.0f);
  EXPECT_EQ(node.outputs[4], 2.0f);
}

TEST(MusicalClockNode, ControlsOffsetAndQuadratureFlag) {
  VoiceClock clock{6000, 2.5, 90.0, 48000.0, true};
  // The position is 2.5 + 0.1875 = 2.6875 quarters in each row. Two cycles per quarter with offset
  // 0.25 give 5.375 + 0.25, so 0.625. NaN controls act as 1, 0 and 0.5, like the first row. The
  // ratio 0.001 is raised to 1/64, giving 2.6875 / 64, about 0.042.
  struct Case {
    std::vector<float> controls;
    double phase;
    float pulse;
  };
  // 90 BPM: 6000 frames are 0.1875 quarters.
  const Case cases[] = {
      {{1, 0, 0.5f}, 0.6875, 0},
      {{2, 0.25f, 0.5f}, 0.625, 0},
      {{NAN, NAN, NAN}, 0.6875, 0},
      {{100, 2, 1}, 0.0, 1},  // 64 cycles, offset 1: the phase wraps to exactly 0
      {{0.001f, 0, 0.9f}, 0.5 * 0.015625 * 2.6875 / 0.5, 1},
  };
  for (const Case& c : cases) {
    for (const bool quadrature : {false, true}) {
      test::DispatchedNode node = clock_node(quadrature, c.controls);
      node.frame.clock = &clock;
      node.step();
      EXPECT_NEAR(phase_of(node), c.phase, 1e-12) << c.controls[0];
      EXPECT_EQ(node.outputs[1], c.pulse) << c.controls[0];
      EXPECT_EQ(node.outputs[4], 1.5f);
      if (quadrature) {
        EXPECT_EQ(node.outputs[2], musical_clock_sine(phase_of(node)));
        EXPECT_EQ(node.outputs[3], musical_clock_cosine(phase_of(node)));
      } else {
        EXPECT_EQ(node.outputs[2], 0.0f);
        EXPECT_EQ(node.outputs[3], 0.0f);
      }
    }
  }
}

TEST(MusicalClockNode, PositionCacheAndCopy) {
  VoiceClock clock{0, 7.25, 120.0, 48000.0, true};
  test::DispatchedNode node = clock_node(false, {3, 0, 0.5f});
  node.frame.clock = &clock;
  node.step();
  // A reference, so the checks below see what later steps and the reset write.
  const auto& state = ProcessorStateAccess::get<ProcessorKind::MusicalClock>(node.state);
  // The base phase depends on the beat base and the ratio, so changing either has to refresh the
  // cache. 3 × 7.25 = 21.75 leaves 0.75, 3 × 7.5 = 22.5 leaves 0.5, and 2 × 7.5 = 15 leaves 0. A
  // stale cache would keep the earlier fraction.
  EXPECT_TRUE(state.cache.valid);
  EXPECT_EQ(state.cache.base_phase, 0.75);
  clock.beat_base = 7.5;
  node.step();
  EXPECT_EQ(state.cache.base_phase, 0.5);
  node.controls[0] = 2;
  node.step();
  EXPECT_EQ(state.cache.base_phase, 0.0);

  test::DispatchedNode copy = clock_node(false, node.controls);
  copy.frame.clock = &clock;
  copy.copy_from(node);
  for (std::uint64_t frame = 1; frame < 500; frame += 7) {
    clock.frames = frame;
    node.step();
    copy.step();
    ASSERT_EQ(copy.outputs, node.outputs);
  }
  node.reset();
  EXPECT_FALSE(state.cache.valid);
  // Without a clock in the frame the node reads a stopped transport.
  node.frame.clock = nullptr;
  node.step();
  EXPECT_EQ(node.outputs[5], 0.0f);
}

// frac(q x c) exactly, as a rational in [0, 1).
mpq_class exact_fraction(double q, double c) {
  // Each finite double converts to a rational without rounding, so the product and its fraction
  // are exact.
  mpq_class product = mpq_class(q) * mpq_class(c);
  mpz_class whole;
  // Flooring, not truncating, keeps negative products in range: -1000.3 / 64 is about -15.63,
  // floors to -16 and leaves about 0.37.
  mpz_fdiv_q(whole.get_mpz_t(), product.get_num_mpz_t(), product.get_den_mpz_t());
  return product - mpq_class(whole);
}

TEST(MusicalClockNode, BasePhaseIsWithinAnUlpOfTheExactFraction) {
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> exponent(0.0, 40.0);
  std::uniform_real_distribution<float> ratio(0.015625f, 64.0f);
  // For 3e15 × 63.99, about 1.9e17, the product lies above 2^53, where a plain double has no
  // fraction bits left. Multiplying in double and taking the fraction would fail this row.
  std::vector<std::pair<double, double>> cases = {
      {1e12 + 0.1, 1.0 / 3.0},
      {123456789.123, 0.75},
      {-1000.3, 0.015625},
      {3e15, 63.99},
      {0.1, 0.1},
      {-0.0, 1.0},
      {1e9 + 1.0 / 7.0, 64.0},
  };
  for (int i = 0; i < 4000; ++i) {
    const double q = std::exp2(exponent(random)) * (i % 5 == 0 ? -1.0 : 1.0);
    cases.emplace_back(q, static_cast<double>(ratio(random)));
  }
  for (const auto& [q, c] : cases) {
    const double base = musical_clock_base_phase(q, c);
    ASSERT_GE(base, 0.0);
    // 1.0 itself is allowed, since a tiny negative product has a fraction that rounds up to it.
    ASSERT_LE(base, 1.0);
    const mpq_class exact = exact_fraction(q, c);
    // The distance on the unit circle, so 1 - tiny and 0 count as close.
    mpq_class distance = abs(mpq_class(base) - exact);
    if (distance > mpq_class(1, 2)) distance = 1 - distance;
    const double ulp =
        std::nextafter(std::max(base, exact.get_d()), 2.0) - std::max(base, exact.get_d());
    EXPECT_LE(distance.get_d(), ulp) << q << " x " << c;
  }
}

}  // namespace
}  // namespace veltrane::synth
