// The resonance suppressor's analysis: the window of its analysis frame and
// the search for at most four narrow peaks in the frame's power spectrum,
// each with the cut its notch should make.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace veltrane::fx {

// Filled by the suppressor from its parameters.
struct ResonanceSearchSettings {
  double detection_low_hz = 0.0;
  double detection_high_hz = 0.0;
  double prominence_db = 0.0;
  // The detector floor in dBFS, on the power spectrum's scale.
  double floor_db = 0.0;
  double maximum_cut_db = 0.0;
  double notch_q = 1.0;
};

// A slot with cut 0 (and frequency 0) is empty.
struct ResonancePeak {
  double frequency_hz = 0.0;
  double cut_db = 0.0;
  friend bool operator==(const ResonancePeak&, const ResonancePeak&) = default;
};

// Up to four peaks, in no particular order. `cumulative` holds the running
// sums of `power` (cumulative[k] = power[0] + ... + power[k - 1]) and must
// reach every bin the background ranges read: power.size() + 1 entries always
// do. One pass over the bins between the detection limits; allocates nothing.
// Fewer than three bins leave every slot empty.
std::array<ResonancePeak, 4> find_resonance_peaks(std::span<const double> power,
                                                  std::span<const double> cumulative, double bin_hz,
                                                  const ResonanceSearchSettings& settings);

// The periodic Hann window of `size` values, 0.5 - 0.5 cos(2 pi i / size),
// computed in binary64 and stored in binary32.
std::vector<float> resonance_analysis_window(std::size_t size);

}  // namespace veltrane::fx
