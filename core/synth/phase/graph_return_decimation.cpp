/*
 * Turns the samples of one output period into a single output by running them through circular
 * histories and weighted sums. At four inputs, two half-band calls produce the pair that the
 * low-pass takes; at two, the inputs go to the low-pass directly. Both histories persist between
 * calls, so samples must arrive in time order.
 */
#include "core/synth/phase/graph_return_decimation.hpp"

namespace veltrane::synth {
namespace {

// From position 127, y0 goes to slot 0 and y1 to slot 1, and j = 2 reads slot 127, the previous
// newest value. The start value -0.0 leaves the sign of an all-negative-zero sum intact, which
// +0.0 would not.
double final_output(GraphReturnDecimator& decimator,
                    std::span<const double, kGraphReturnTableLength> table, double y0,
                    double y1) noexcept {
  const std::uint64_t p = decimator.final_position;
  decimator.final[(p + 1) & 127u] = y0;
  decimator.final[(p + 2) & 127u] = y1;
  const std::uint64_t newest = (p + 2) & 127u;
  decimator.final_position = newest;
  double sum = -0.0;
  for (std::uint64_t j = 0; j < 79; ++j) {
    sum = sum + table[kGraphReturnHalfbandTaps + j] * decimator.final[(newest + 128 - j) & 127u];
  }
  return sum;
}

}  // namespace

// With a = 10 the newest slot is 12 and the centre slot is 53, which is 12 - 23 modulo 64. x0 has
// an odd delay, so it counts only through the centre tap, eleven calls later.
double halfband_return_stage(GraphReturnDecimator& decimator,
                             std::span<const double, kGraphReturnHalfbandTaps> taps, double x0,
                             double x1) noexcept {
  const std::uint64_t a = decimator.halfband_position;
  std::array<double, 64>& h = decimator.halfband;
  h[(a + 1) & 63u] = x0;
  h[(a + 2) & 63u] = x1;
  decimator.halfband_position = (a + 2) & 63u;
  // The centre tap sits at delay 23 from the newest value, the true centre
  // of the even taps' span 0..46.
  double s = taps[0] * x1 + 0.5 * h[(a + 43) & 63u];
  for (std::uint64_t i = 1; i < kGraphReturnHalfbandTaps; ++i) {
    s = taps[i] * h[(a + 64 + 2 - 2 * i) & 63u] + s;
  }
  return s;
}

double graph_return_decimate(GraphReturnDecimator& decimator,
                             std::span<const double, kGraphReturnTableLength> table,
                             std::uint8_t mode, std::span<const double> inputs) noexcept {
  if (mode == 0 || inputs.size() < 2) return inputs.empty() ? 0.0 : inputs[0];
  // With two or three inputs in a higher mode, only the first two are used and the half-band
  // history does not move.
  if (mode == 1 || inputs.size() < 4) return final_output(decimator, table, inputs[0], inputs[1]);
  const auto taps = table.first<kGraphReturnHalfbandTaps>();
  // The earlier pair must go first, since both calls advance the same history.
  const double y0 = halfband_return_stage(decimator, taps, inputs[0], inputs[1]);
  const double y1 = halfband_return_stage(decimator, taps, inputs[2], inputs[3]);
  return final_output(decimator, table, y0, y1);
}

}  // namespace veltrane::synth
