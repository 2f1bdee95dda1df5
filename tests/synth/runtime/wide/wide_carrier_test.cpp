/*
 * Exercises the binary64 signal path: summing cables into input ports, reading fallbacks and
 * delayed signals, and copying and resetting a carrier. Fixtures build ports, slots, timing tables
 * and rings by hand, call the gather functions and hand back the inputs, so no patch is compiled
 * and no voice rendered. Cable sums are judged against an MPFR reference, the rest against small
 * literal numbers. Arrays are filled beforehand with values no passing case expects or with a
 * different fill per carrier, so that a skipped write shows up.
 */
#include "core/synth/runtime/wide/wide_carrier.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

// The element at index i is whatever make(i) returns, so a lambda that uses its index gives each
// element a distinct value, and one that ignores it gives a uniform fill.
template <class Element, class Make>
storage::ExactArray<Element> wide_array_of(std::size_t count, Make make) {
  return storage::fill_exact<Element>(count, storage::no_source(), make);
}

// The scale and offset go into a port's cable, the value into the slot that the cable reads.
struct WideTerm {
  double scale;
  double value;
  double offset;
};

// One input port whose cables read slots 0, 1, ... with the given scales and
// offsets; the slots hold the terms' values.
struct CableFixture {
  std::vector<ExecutableInput> ports;
  std::vector<double> slots;

  explicit CableFixture(const std::vector<WideTerm>& terms) {
    ExecutableInput port;
    // Source i names slot i, which relies on the constructor pushing the slot values in the same
    // order as the terms.
    port.sources = wide_array_of<TargetTerm>(terms.size(), [&](std::size_t i) {
      return TargetTerm{MappingValue::binary64(terms[i].scale),
                        MappingValue::binary64(terms[i].offset), i};
    });
    ports.push_back(std::move(port));
    for (const WideTerm& term : terms) slots.push_back(term.value);
  }

  double gather(bool compensated) const {
    // A gather that left the port unwritten would return 99, which no case expects.
    std::vector<double> inputs(1, 99.0);
    gather_wide_inputs(ports, slots, WideFrameInputs{}, inputs, compensated);
    return inputs[0];
  }
};

// The sum of every offset + scale * value, exact in MPFR and then rounded
// once to binary64.
double exact_sum(const std::vector<WideTerm>& terms) {
  mpfr_t sum, product;
  // The product of two 53-bit significands needs at most 106 bits, and the terms used here lie
  // close enough in magnitude for 4096 bits to hold their running sum without loss. The rounding
  // mode on each step therefore has no effect until the final conversion.
  mpfr_init2(sum, 4096);
  mpfr_init2(product, 4096);
  mpfr_set_d(sum, 0.0, MPFR_RNDN);
  for (const WideTerm& term : terms) {
    mpfr_set_d(product, term.scale, MPFR_RNDN);
    mpfr_mul_d(product, product, term.value, MPFR_RNDN);
    mpfr_add(sum, sum, product, MPFR_RNDN);
    mpfr_add_d(sum, sum, term.offset, MPFR_RNDN);
  }
  const double rounded = mpfr_get_d(sum, MPFR_RNDN);
  mpfr_clear(sum);
  mpfr_clear(product);
  return rounded;
}

TEST(WideCableSums, CompensatedSumsLieWithinOneUlpOfTheExactSum) {
  struct Case {
    const char* name;
    std::vector<WideTerm> terms;
    // Whether the plain sum already gives the exactly rounded result.
    bool plain_exact;
  };
  // The first case stays exact: 1.75 - 3 + 0 = -1.25. In the cancellation case neighbouring
  // doubles near 1e5 are about 1.5e-11 apart, so adding 1e-12 leaves 1e5 unchanged and the plain
  // sum ends at 0 instead of 1e-12.
  const std::vector<Case> cases = {
      {"representable products", {{0.5, 3.0, 0.25}, {2.0, -1.5, 0.0}, {0.125, 8.0, -1.0}}, true},
      {"cancellation", {{1.0, 1e5, 0.0}, {1e-12, 1.0, 0.0}, {-1.0, 1e5, 0.0}}, false},
      {"products with rounding errors",
       {{0.1, 0.1, 0.0}, {0.2, 0.2, 0.0}, {0.3, -0.3, 0.0}, {-0.3, 0.3, 0.13}},
       false},
      {"a product below the others' rounding",
       {{0.1, 3.0, 0.0}, {0.7, 0.3, 0.0}, {1.0 / 3.0, 3.0, -1.51}, {1e-3, 1e-3, 0.0}},
       false},
      {"offsets that cancel",
       {{1.0, 0.0, 999999.0}, {1e-10, 3.0, -999999.0}, {1.0, 1e-17, 0.0}},
       false},
  };
  for (const Case& c : cases) {
    const CableFixture fixture(c.terms);
    const double exact = exact_sum(c.terms);
    const double compensated = fixture.gather(true);
    // The gap is measured on the magnitude, so it steps away from zero for negative sums such as
    // -1.25 too.
    const double ulp = std::nextafter(std::fabs(exact), INFINITY) - std::fabs(exact);
    EXPECT_LE(std::fabs(compensated - exact), ulp) << c.name;
    if (c.plain_exact) {
      EXPECT_EQ(fixture.gather(false), compensated) << c.name;
    } else {
      // Guards the case itself: if the plain sum were already right, the bound above would say
      // nothing about compensation.
      EXPECT_NE(fixture.gather(false), exact) << c.name << ": the case shows no rounding";
    }
  }
}

TEST(WideCableSums, SumsAreSanitisedAfterSumming) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<WideTerm> terms;
    double expected;
  };
  // NaN and a product that overflows to infinity become 0, while finite sums are limited to ±1e6.
  // The last case fixes the order: 4e6 - 3e6 is 1e6, whereas limiting each product first would
  // give 1e6 - 1e6 = 0.
  const Case cases[] = {
      {{{1.0, nan, 0.0}}, 0.0},
      {{{1e300, 1e300, 0.0}}, 0.0},
      {{{1.0, 1e300, 0.0}}, 1e6},
      {{{1.0, -2e6, 0.0}}, -1e6},
      {{{4.0, 1e6, 0.0}, {-3.0, 1e6, 0.0}}, 1e6},
  };
  for (const Case& c : cases) {
    const CableFixture fixture(c.terms);
    EXPECT_EQ(fixture.gather(false), c.expected);
    EXPECT_EQ(fixture.gather(true), c.expected);
  }
}

TEST(WideInputs, UnconnectedPortsReadTheirFallbacksInBinary64) {
  std::vector<ExecutableInput> ports(6);
  ports[0].fallback = PortFallback::NoteFrequency;
  ports[1].fallback = PortFallback::NoteGate;
  ports[2].fallback = PortFallback::One;
  // Copies the input already gathered for port 0, so it must yield the note frequency as well.
  ports[3].fallback = PortFallback::Input;
  ports[3].fallback_input = 0;
  ports[4].fallback = PortFallback::Zero;
  ports[5].fallback = PortFallback::Input;
  // Only the five inputs before port 5 can be referred to from it, hence the length 5 in the
  // expected message although the array holds six.
  ports[5].fallback_input = 7;
  WideFrameInputs frame;
  // This frequency has no exact binary32 form, so a detour through float would fail the exact
  // comparison below.
  frame.frequency = 261.6255653005986;
  frame.gate = 1.0;
  std::vector<double> inputs(6, 5.0);
  const std::vector<double> slots;
  EXPECT_THAT([&] { gather_wide_inputs(ports, slots, frame, inputs, false); },
              ThrowsInternalError("index out of bounds: the len is 5 but the index is 7"));
  // With the faulty port gone the gather succeeds, and the sixth input, which no longer has a
  // port, keeps its earlier 5.0.
  ports.pop_back();
  gather_wide_inputs(ports, slots, frame, inputs, false);
  EXPECT_THAT(inputs,
              ::testing::ElementsAre(261.6255653005986, 1.0, 1.0, 261.6255653005986, 0.0, 5.0));
}

// A ring of period 4 with two channels: a delayed signal at base 0 and the
// gate at base 4.
struct WideTimedFixture {
  std::vector<ExecutableInput> ports;
  CompiledTimingEntry entry;
  CompiledTimingTable table;
  WideHistory history;
  std::vector<double> slots{0.5};

  WideTimedFixture(std::uint16_t cable_delay, std::uint16_t gate_delay, bool gate_channel) {
    ports.resize(2);
    ports[0].sources = wide_array_of<TargetTerm>(1, [](std::size_t) {
      return TargetTerm{MappingValue::binary64(2.0), MappingValue::binary64(0.0), 0};
    });
    ports[1].fallback = PortFallback::NoteGate;
    entry.inputs = wide_array_of<CompiledInputAlignment>(2, [&](std::size_t i) {
      CompiledInputAlignment alignment;
      if (i == 0) {
        alignment.connections = wide_array_of<ConnectionAlignment>(1, [&](std::size_t) {
          return ConnectionAlignment{0, cable_delay};
        });
      } else {
        alignment.gate_delay_frames = gate_delay;
      }
      return alignment;
    });
    // Each channel takes four consecutive values. The gate channel starts where the delayed
    // signals end, at index 4, and the mask of 3 wraps positions within a channel, which needs a
    // period that is a power of two.
    table.ring_period = 4;
    table.delayed_signal_storage = 4;
    table.total_storage = 8;
    table.note_gate_delayed = gate_channel;
    // Values run from 10 to 17, so a result tells which index was read: 10 to 13 belong to the
    // signal, 14 to 17 to the gate.
    history.values = wide_array_of<double>(8, [](std::size_t i) { return 10.0 + double(i); });
    history.position = 1;
    history.mask = 3;
  }

  std::vector<double> gather(const WideHistory* ring) const {
    WideFrameInputs frame;
    frame.gate = 1.0;
    std::vector<double> inputs(2, -1.0);
    gather_wide_timed_inputs(ports, entry, ring, table, slots, frame, inputs, false);
    return inputs;
  }
};

TEST(WideInputs, TimedInputsReadTheRingWhenDelayed) {
  struct Case {
    std::uint16_t cable_delay;
    std::uint16_t gate_delay;
    // The cable's scale of 2 applies to slot and ring alike: undelayed it gives 2 * 0.5 = 1. A
    // delay of 4, the whole period, wraps to (1 - 4) & 3 = 1, the current position, which holds
    // 11.
    double cable;
    // Undelayed, this is the frame's own gate of 1. A delay of 2 reads index 4 + 3 = 7, which
    // holds 17.
    double gate;
  };
  // Position 1: a delay of 2 reads index (1 - 2) & 3 = 3 of each channel.
  const Case cases[] = {
      {0, 0, 1.0, 1.0},
      {2, 0, 2.0 * 13.0, 1.0},
      {1, 2, 2.0 * 10.0, 17.0},
      {4, 1, 2.0 * 11.0, 14.0},
  };
  for (const Case& c : cases) {
    const WideTimedFixture fixture(c.cable_delay, c.gate_delay, true);
    EXPECT_THAT(fixture.gather(&fixture.history), ::testing::ElementsAre(c.cable, c.gate))
        << c.cable_delay << " " << c.gate_delay;
  }
}

TEST(WideInputs, TimedInputsStopWithoutTheirRingOrGateChannel) {
  const WideTimedFixture no_ring(1, 0, true);
  EXPECT_THAT([&] { no_ring.gather(nullptr); },
              ThrowsInternalError(std::string(kCompiledWideTransportText)));
  // The ring is present and the cable undelayed, so the gate's delay without a channel for it is
  // the sole reason to stop.
  const WideTimedFixture no_gate(0, 1, false);
  EXPECT_THAT([&] { no_gate.gather(&no_gate.history); },
              ThrowsInternalError(std::string(kGateHistoryText)));
}

// Two carriers with different fills differ in each part set here, so a part left out of a copy
// keeps a recognisable old value. Without a ring the history stays empty.
WideCarrier carrier_of(std::size_t slots, bool ring, double fill) {
  WideCarrier carrier;
  carrier.slots = wide_array_of<double>(slots, [&](std::size_t i) { return fill + double(i); });
  carrier.inputs = wide_array_of<double>(2, [&](std::size_t) { return fill; });
  carrier.adapter_inputs = wide_array_of<float>(2, [&](std::size_t) { return float(fill); });
  carrier.adapter_outputs = wide_array_of<float>(3, [&](std::size_t) { return float(fill); });
  if (ring) {
    WideHistory history;
    history.values = wide_array_of<double>(4, [&](std::size_t) { return fill; });
    // Masked to stay inside the four-value ring; fills of 1, 2 and 3 give those same positions.
    history.position = static_cast<std::uint64_t>(fill) & 3;
    history.mask = 3;
    carrier.history = std::move(history);
  }
  carrier.pitch.reference_hz = 100.0 + fill;
  carrier.pitch.note = fill;
  return carrier;
}

TEST(WideCarrierCopy, CopiesEveryPartBetweenCarriersOfOneShape) {
  WideCarrier destination = carrier_of(3, true, 1.0);
  const WideCarrier source = carrier_of(3, true, 2.0);
  copy_wide_carrier(destination, source);
  EXPECT_THAT(destination.slots.span(), ::testing::ElementsAre(2.0, 3.0, 4.0));
  EXPECT_THAT(destination.inputs.span(), ::testing::Each(2.0));
  EXPECT_THAT(destination.adapter_inputs.span(), ::testing::Each(2.0f));
  EXPECT_THAT(destination.adapter_outputs.span(), ::testing::Each(2.0f));
  EXPECT_THAT(destination.history->values.span(), ::testing::Each(2.0));
  EXPECT_EQ(destination.history->position, 2u);
  EXPECT_EQ(destination.pitch.reference_hz, 102.0);
  EXPECT_EQ(destination.pitch.note, 2.0);
}

// The destination must be intact after either refusal, so both shape checks have to come before
// the first write. In the first case the slots do match, and a copy that noticed the absent ring
// only after writing them would fail here.
TEST(WideCarrierCopy, RefusalsChangeNothing) {
  struct Case {
    std::size_t slots;
    bool ring;
    std::string text;
  };
  const Case cases[] = {
      {3, false, std::string(kWideCarrierTransportText)},
      {4, true, "destination and source slices have different lengths"},
  };
  for (const Case& c : cases) {
    WideCarrier destination = carrier_of(3, true, 1.0);
    const WideCarrier source = carrier_of(c.slots, c.ring, 2.0);
    EXPECT_THAT([&] { copy_wide_carrier(destination, source); }, ThrowsInternalError(c.text));
    EXPECT_THAT(destination.slots.span(), ::testing::ElementsAre(1.0, 2.0, 3.0));
    EXPECT_THAT(destination.history->values.span(), ::testing::Each(1.0));
    EXPECT_EQ(destination.pitch.note, 1.0);
  }
}

TEST(WideCarrierReset, ZeroesSignalsAndRingAndReturnsThePitchTo440) {
  WideCarrier carrier = carrier_of(3, true, 3.0);
  carrier.pitch.cached_base = 5.0;
  carrier.pitch.last_hz = 300.0;
  reset_wide_carrier(carrier);
  EXPECT_THAT(carrier.slots.span(), ::testing::Each(0.0));
  EXPECT_THAT(carrier.history->values.span(), ::testing::Each(0.0));
  EXPECT_EQ(carrier.history->position, 0u);
  EXPECT_EQ(carrier.pitch.reference_hz, 440.0);
  EXPECT_EQ(carrier.pitch.note, 69.0);
  // Comparing bits holds for whatever value marks the empty cache, even a NaN, which is unequal to
  // itself under ==.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(carrier.pitch.cached_base),
            std::bit_cast<std::uint64_t>(PitchDelivery::kNoPitch));
  // Delivery after the reset must start from 440, untouched by the 300 Hz and the cached base set
  // before it.
  EXPECT_EQ(deliver_precise_pitch(carrier.pitch, 0.0, 0.0), 440.0);
}

}  // namespace
}  // namespace veltrane::synth
