// Measurements the string tests share: an interpolated spectral peak, the
// short-time amplitude of one frequency, and the 60 dB decay time of a
// signal's fundamental.
#pragma once

#include <cstddef>
#include <vector>

namespace veltrane::synth::test {

// The frequency of the largest Hann-windowed FFT peak between `low` and
// `high` Hz, refined by a parabola through the log magnitudes around it.
// `signal` has a power-of-two length.
double spectral_peak_hz(const std::vector<float>& signal, double rate, double low, double high);

// Hann-windowed magnitude spectrum of a power-of-two block.
std::vector<double> hann_spectrum(const std::vector<float>& signal);

// The amplitude of `frequency` in the Hann window of `length` samples that
// starts at `start`.
double tone_amplitude(const std::vector<float>& signal, std::size_t start, std::size_t length,
                      double frequency, double rate);

// Seconds for `frequency` to fall by 60 dB: a straight line fitted to its
// short-time level in dB between `from` and `to` seconds.
double sixty_db_time(const std::vector<float>& signal, double frequency, double rate, double from,
                     double to, std::size_t window);

}  // namespace veltrane::synth::test
