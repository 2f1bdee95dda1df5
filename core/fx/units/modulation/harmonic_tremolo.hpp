// The harmonic tremolo: each channel split at a crossover, the low and high
// bands modulated by LFO copies a band phase apart (in opposition by
// default) with a further offset on the right; a tempo-lockable skewed
// cosine toward a rounded square, an optical-response smoother on its
// edges and a pick detector that eases the depth on transients. Binary64
// inside, binary32 in and out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::fx {

inline constexpr std::size_t kHarmonicTremoloValueCount = 17;

struct HarmonicTremolo {
  double phase = 0;
  // Left low, left high, right low, right high.
  std::array<double, 4> lfo{};
  std::array<double, 2> crossover_state{};
  double peak = 0;
  double envelope = 0;
  double protection = 0;
  double crossover = 0;
  double low_gain = 1;
  double high_gain = 1;
  double optical_attack = 1;
  double optical_release = 1;
  double peak_decay = 0;
  double envelope_coefficient = 0;
  double pick_floor = 0;
  double recovery = 0;
  double division_beats = 0;
  double sample_rate = 48000;
  bool started = false;
  std::array<double, kHarmonicTremoloValueCount> applied{};
};

// Exactly seventeen values, else the program stops ("harmonic tremolo
// descriptor shape"). The timing division (value 4) arrives already
// converted to beats per cycle, 0 for free time.
HarmonicTremolo harmonic_tremolo_new(double sample_rate, std::span<const double> values,
                                     double division_beats);
void harmonic_tremolo_update(HarmonicTremolo& unit, std::span<const double> values,
                             double division_beats) noexcept;
std::array<float, 2> harmonic_tremolo_process(HarmonicTremolo& unit, float left, float right,
                                              double tempo) noexcept;
// `frames` interleaved stereo frames in place, each as
// `harmonic_tremolo_process` gives it, the cosines taken over the block.
void harmonic_tremolo_process_block(HarmonicTremolo& unit, float* interleaved, std::size_t frames,
                                    double tempo) noexcept;
void harmonic_tremolo_reset(HarmonicTremolo& unit) noexcept;
bool harmonic_tremolo_is_silent(const HarmonicTremolo& unit) noexcept;

}  // namespace veltrane::fx
