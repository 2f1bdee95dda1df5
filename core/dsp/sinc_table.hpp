// The process-wide table of Kaiser-windowed sinc coefficients that every
// band-limited sample read filters with: 33 cutoff levels x 513 phases x 64 taps.
#pragma once

#include <cstddef>
#include <vector>

namespace veltrane::dsp {

inline constexpr int kSincLevels = 33;
inline constexpr int kSincPhases = 513;
inline constexpr int kSincTaps = 64;
inline constexpr std::size_t kSincTableSize =
    static_cast<std::size_t>(kSincLevels) * kSincPhases * kSincTaps;

// Level-major: value (level, phase, tap) at ((level * 513) + phase) * 64 + tap.
// Level L has cutoff 0.4 / (1 + L/32) cycles per source sample; phase P puts
// the read point P/512 of a sample past tap 31. Each row sums to 1 before
// rounding to binary32.
struct SincCoefficientTable {
  std::vector<float> values;

  const float* row(int level, int phase) const noexcept {
    return values.data() + (static_cast<std::size_t>(level) * kSincPhases + phase) * kSincTaps;
  }
};

// Builds the table on the first call (thread-safe; later callers wait and
// share it); it is never freed. Build it before audio starts: the first call
// allocates and takes a few tens of milliseconds. Later calls are safe on the
// audio thread.
const SincCoefficientTable& sinc_coefficient_table();

}  // namespace veltrane::dsp
