// The decimation filter of a voice graph's return: a graph running at 1, 2
// or 4 times the output rate hands back one output sample per output period
// through an optional 47-tap half-band stage and a 79-tap low-pass, both
// read from the program's stored host return table. Audio thread; nothing
// here allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::synth {

// Entries 0..23 the half-band's taps at delays 0, 2, .., 46 (the 0.5 centre
// tap at delay 23 implied); entries 24..102 the low-pass taps.
inline constexpr std::size_t kGraphReturnTableLength = 103;
inline constexpr std::size_t kGraphReturnHalfbandTaps = 24;

struct GraphReturnDecimator {
  std::array<double, 128> final{};
  // Position 0..127 of the newest final-history value.
  std::uint64_t final_position = 0;
  std::array<double, 64> halfband{};
  // Position 0..63 of the newest half-band value.
  std::uint64_t halfband_position = 0;
  friend bool operator==(const GraphReturnDecimator&, const GraphReturnDecimator&) = default;
};

// Takes two samples into the half-band history and returns one output.
double halfband_return_stage(GraphReturnDecimator& decimator,
                             std::span<const double, kGraphReturnHalfbandTaps> taps, double x0,
                             double x1) noexcept;

// One output sample from 1 (mode 0), 2 (mode 1) or 4 (mode 2 or more)
// inputs. Mode 0 passes the first input and leaves the state alone.
double graph_return_decimate(GraphReturnDecimator& decimator,
                             std::span<const double, kGraphReturnTableLength> table,
                             std::uint8_t mode, std::span<const double> inputs) noexcept;

}  // namespace veltrane::synth
