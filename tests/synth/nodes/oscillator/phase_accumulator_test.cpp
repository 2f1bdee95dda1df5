/*
 * Checks a phase accumulator that holds its phase as two doubles, hi and lo, scaled by the period,
 * so that one period is one cycle. The early tests pin single results of set, read and advance
 * against hand-worked values. The later ones start two copies from the same state, drive one
 * through the full or single call and the other through a shorter or vector variant, and demand
 * equal state after each step. Since the state carries over, one wrong rounding would persist into
 * later steps.
 */
#include "core/synth/nodes/oscillator/phase_accumulator.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

// Goes through phase_accumulator_set rather than filling hi and lo directly, so the start phase is
// wrapped and split as the code under test does it.
PhaseAccumulator64 at_phase(double phase, double period) {
  PhaseAccumulator64 accumulator{0.0, 0.0, period};
  phase_accumulator_set(accumulator, phase);
  return accumulator;
}

TEST(PhaseAccumulator, ReadsRelativeToAReferenceAtFullPrecision) {
  // The stored phase is 0.3 (the double nearest it) times 48000, exactly; a
  // reference one unit in the last place away must read as that unit, which
  // a plain (hi - period x c) / period would lose.
  const PhaseAccumulator64 accumulator = at_phase(0.3, 48000.0);
  // The next double above 0.3 is 2^-54 away, so the expected read is about -5.6e-17, and the
  // subtraction that states it is itself exact.
  const double reference = std::nextafter(0.3, 1.0);
  EXPECT_EQ(phase_accumulator_read(accumulator, 0.3), 0.0);
  EXPECT_EQ(phase_accumulator_read(accumulator, reference), 0.3 - reference);
  EXPECT_DOUBLE_EQ(phase_accumulator_read(accumulator, 0.0), 0.3);
}

TEST(PhaseAccumulator, SetWrapsIntoOneCycle) {
  struct Case {
    double phase;
    double expected;
  };
  // Wrapping takes off the floor: -2.5 - (-3) = 0.5, and 3.0 lands on 0, not 1. These phases and
  // their products with 44100 are exact in binary, which is why plain equality holds.
  for (const Case c : {Case{1.25, 0.25}, Case{-0.25, 0.75}, Case{3.0, 0.0}, Case{-2.5, 0.5}}) {
    const PhaseAccumulator64 accumulator = at_phase(c.phase, 44100.0);
    EXPECT_EQ(phase_accumulator_read(accumulator, 0.0), c.expected) << c.phase;
  }
}

TEST(PhaseAccumulator, ForwardAndBackwardWraps) {
  struct Case {
    const char* name;
    double start;
    double hz;
    bool wrapped;
    double wrap_time;
    int direction;
    double after;
  };
  // The step is hz / 48000 cycles and wrap_time is the fraction of it spent before the crossing:
  // 0.9 + 0.2 passes 1 after 0.1 / 0.2 = 0.5. Landing exactly on a boundary counts as a wrap at
  // 1.0 in both directions, so leaving 0 backwards afterwards must not count again, though the
  // phase still moves to 0.8.
  const Case cases[] = {
      {"forward past the end", 0.9, 9600.0, true, 0.5, 1, 0.1},
      {"forward onto the end", 0.875, 6000.0, true, 1.0, 1, 0.0},
      {"forward inside", 0.5, 4800.0, false, 1.0, 1, 0.6},
      {"backward past zero", 0.1, -9600.0, true, 0.5, -1, 0.9},
      {"backward onto zero", 0.125, -6000.0, true, 1.0, -1, 0.0},
      {"backward from exactly zero is no event", 0.0, -9600.0, false, 1.0, 1, 0.8},
  };
  for (const Case& c : cases) {
    PhaseAccumulator64 accumulator = at_phase(c.start, 48000.0);
    const PhaseAdvance advance = phase_accumulator_advance(accumulator, c.hz, 1.0);
    EXPECT_EQ(advance.wrapped, c.wrapped) << c.name;
    EXPECT_DOUBLE_EQ(advance.wrap_time, c.wrap_time) << c.name;
    // Without a wrap the direction has no meaning, so the 1 in those rows is never compared.
    if (c.wrapped) {
      EXPECT_EQ(advance.direction, c.direction) << c.name;
    }
    EXPECT_DOUBLE_EQ(advance.phase_before, c.start) << c.name;
    EXPECT_NEAR(advance.phase_after, c.after, 1e-15) << c.name;
    EXPECT_NEAR(phase_accumulator_read(accumulator, 0.0), c.after, 1e-15) << c.name;
  }
}

TEST(PhaseAccumulator, IntegralFrequenciesAdvanceExactly) {
  PhaseAccumulator64 accumulator{0.0, 0.0, 48000.0};
  int wraps = 0;
  // Adding 441 per sample against a period of 48000 keeps the stored sums whole numbers, so
  // nothing is rounded: 48000 x 441 / 48000 = 441 cycles, ending on exactly 0.
  for (int i = 0; i < 48000; ++i)
    wraps += phase_accumulator_advance(accumulator, 441.0, 1.0).wrapped;
  EXPECT_EQ(wraps, 441);
  EXPECT_EQ(accumulator.hi, 0.0);
  EXPECT_EQ(accumulator.lo, 0.0);
}

TEST(PhaseAccumulator, AdvanceWithoutReportMovesTheSame) {
  PhaseAccumulator64 reported = at_phase(0.0, 44100.0);
  PhaseAccumulator64 quiet = reported;
  const double rates[] = {440.0, -1234.5678, 0.1, 22049.999, -0.3, 7.0 / 3.0};
  for (int i = 0; i < 30000; ++i) {
    const double hz = rates[i % 6];
    phase_accumulator_advance(reported, hz, 1.0);
    phase_accumulator_advance_sum(quiet, hz, 1.0);
    // Both halves are compared, because two different splits could read as the same phase and
    // drift apart later.
    ASSERT_EQ(reported.hi, quiet.hi) << i;
    ASSERT_EQ(reported.lo, quiet.lo) << i;
    const double phase = phase_accumulator_read(quiet, 0.0);
    ASSERT_GE(phase, 0.0) << i;
    // The upper bound is strict: a tiny backward step from near 0 must not round up to a phase of
    // 1.
    ASSERT_LT(phase, 1.0) << i;
  }
}

TEST(PhaseAccumulator, SawStepReadsAndAdvancesAsTheSeparateCalls) {
  // Rates that wrap forward, backward and not at all, and a held phase.
  const double rates[] = {440.0, -1234.5678, 0.1, 22049.999, -0.3, 7.0 / 3.0, 0.0};
  for (const double period : {8000.0, 44100.0, 192000.0}) {
    // Starting at 0.999 makes the first step wrap at each period. At 8000, the rate 22049.999
    // moves about 2.76 cycles in one step, so more than one whole cycle has to come off.
    PhaseAccumulator64 separate = at_phase(0.999, period);
    PhaseAccumulator64 together = separate;
    for (int i = 0; i < 20000; ++i) {
      const double hz = rates[i % 7];
      const double from_zero = phase_accumulator_read(separate, 0.0);
      const double from_one = phase_accumulator_read(separate, 1.0);
      const double from_half = phase_accumulator_read(separate, 0.5);
      // The three reads come before this advance because the combined step reports the phase it
      // started from. At rate 0 the separate path does nothing, so the combined step has to leave
      // hi and lo untouched to the bit.
      if (hz != 0.0) phase_accumulator_advance_sum(separate, hz, 1.0);
      const PhaseSawReads reads = phase_accumulator_saw_step(together, hz);
      // Comparing bit patterns also tells -0.0 from 0.0, which equality of doubles would let pass.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(reads.from_zero),
                std::bit_cast<std::uint64_t>(from_zero))
          << period << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(reads.from_one),
                std::bit_cast<std::uint64_t>(from_one))
          << period << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(reads.from_half),
                std::bit_cast<std::uint64_t>(from_half))
          << period << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(together.hi),
                std::bit_cast<std::uint64_t>(separate.hi))
          << period << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(together.lo),
                std::bit_cast<std::uint64_t>(separate.lo))
          << period << " " << i;
    }
  }
}

// Saws stepped side by side, at every vector level the processor has: each
// lane (its own period, start and rate; rates that wrap forward, backward
// and not at all, held at 0, and a backward move from exactly 0) reads and
// advances bit for bit as the single step, for every lane count up to two
// registers and one more.
TEST(PhaseAccumulator, SawStepLanesMatchTheSingleStep) {
  const double rates[] = {440.0, -1234.5678, 0.1, 22049.999, -0.3, 7.0 / 3.0, 0.0, -21000.25};
  const double periods[] = {8000.0, 44100.0, 192000.0, 48000.0};
  // One start for each of the nine lanes; a larger count in the loop below needs more entries
  // here.
  const double starts[] = {0.999, 0.0, 0.5, 0.25, 0.0, 0.75, 0.125, 0.0, 0.9};
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const cpu::ScopedVectorLevelLimit limit(static_cast<cpu::VectorLevel>(level));
    for (std::size_t count = 1; count <= 9; ++count) {
      SCOPED_TRACE(std::string(cpu::vector_level_name(static_cast<cpu::VectorLevel>(level))) +
                   ", " + std::to_string(count) + " lanes");
      std::vector<PhaseAccumulator64> alone;
      for (std::size_t j = 0; j < count; ++j) alone.push_back(at_phase(starts[j], periods[j % 4]));
      std::vector<PhaseAccumulator64> lanes = alone;
      std::vector<PhaseAccumulator64*> pointers;
      // Pointers into lanes stay valid only while that vector does not grow, so they are taken
      // once it is complete.
      for (PhaseAccumulator64& lane : lanes) pointers.push_back(&lane);
      std::vector<double> hz(count);
      // Room for whole registers of four.
      const std::size_t room = (count + 3) / 4 * 4;
      std::vector<double> from_zero(room), from_one(room), from_half(room);
      const PhaseSawReadLanes reads{from_zero.data(), from_one.data(), from_half.data()};
      for (int i = 0; i < 3000; ++i) {
        // Each lane keeps a rate for 7 steps, then takes the next, and up to eight neighbouring
        // lanes differ because 3 and 8 share no factor. Lane 4 starts at 0 with index 12 % 8 = 4,
        // rate -0.3, which is the backward move from exactly 0.
        for (std::size_t j = 0; j < count; ++j) hz[j] = rates[(j * 3 + i / 7) % 8];
        phase_accumulator_saw_step_lanes(pointers.data(), hz.data(), count, reads);
        for (std::size_t j = 0; j < count; ++j) {
          const PhaseSawReads single = phase_accumulator_saw_step(alone[j], hz[j]);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(from_zero[j]),
                    std::bit_cast<std::uint64_t>(single.from_zero))
              << "lane " << j << " step " << i;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(from_one[j]),
                    std::bit_cast<std::uint64_t>(single.from_one))
              << "lane " << j << " step " << i;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(from_half[j]),
                    std::bit_cast<std::uint64_t>(single.from_half))
              << "lane " << j << " step " << i;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(lanes[j].hi),
                    std::bit_cast<std::uint64_t>(alone[j].hi))
              << "lane " << j << " step " << i;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(lanes[j].lo),
                    std::bit_cast<std::uint64_t>(alone[j].lo))
              << "lane " << j << " step " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
