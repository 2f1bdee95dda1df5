// Harmonic certificates: how far one frame of a periodic table lies from the
// band-limited signal B(theta) = sum over k = 1 .. a of 2 Re(c_k e^(2 pi i k
// theta)) of its first a harmonics. The harmonics come from an ordinary FFT;
// every bound is outward-rounded for exactly the stored coefficients, so the
// FFT's rounding cannot weaken it. Preparation only: it allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/fft/prepared_fft.hpp"
#include "core/interval/bernstein_fourier.hpp"
#include "core/interval/harmonic_coefficient.hpp"
#include "core/interval/periodic_hull.hpp"
#include "core/interval/periodic_table.hpp"

namespace veltrane::interval {

// The bounds of a certificate, apart from its harmonics.
struct HarmonicCertificateBounds {
  // Largest distance of B from the samples at the sample positions.
  double sample_residual = 0.0;
  // Largest gap between each cell and the exact interpolant of its samples.
  double interpolation_defect = 0.0;
  // Interpolation error of B itself between the samples.
  double truncation_bound = 0.0;
  // Rounding of evaluating a cell polynomial.
  double evaluation_bound = 0.0;
  // Rounding of the phase argument of B.
  double argument_bound = 0.0;
  // |cell polynomial - B| <= total_bound at every position of the frame.
  double total_bound = 0.0;
  // |B| <= amplitude_sum everywhere.
  double amplitude_sum = 0.0;
};

struct HarmonicCertificate : HarmonicCertificateBounds {
  // c_1 .. c_a.
  std::vector<HarmonicCoefficient> harmonics;
};

// The certificate of a frame of n cells (n a power of two of at least 2, else
// an internal error of the FFT plan) for a harmonics. Absent for a = 0, a >=
// n / 2, n above 65536, or frames whose content gives a non-finite bound.
std::optional<HarmonicCertificate> harmonic_certificate(PeriodicTableView frame, std::uint64_t a);

// Working arrays of certificates, kept between calls so that a run of
// certificates allocates only when a frame is longer than any before it.
struct HarmonicCertificateScratch {
  std::vector<double> real;
  std::vector<double> imaginary;
  std::vector<ComplexEnclosure> reconstruction;
  std::vector<ComplexEnclosure> twiddles;
  std::size_t twiddle_length = 0;
};

// The same certificate, with its a = `harmonics.size()` harmonics written to
// storage the caller holds, the frame's FFT taken with `plan` (which must be
// of the frame's length, else an internal error) and the work done in
// `scratch`. The harmonics are unspecified when the certificate is absent.
std::optional<HarmonicCertificateBounds> harmonic_certificate_into(
    PeriodicTableView frame, std::span<HarmonicCoefficient> harmonics,
    const fft::PreparedFft<double>& plan, HarmonicCertificateScratch& scratch);

// The certificate of frame `index` of the grid (which must exist).
std::optional<HarmonicCertificate> frame_grid_certificate(const FrameGrid& grid, std::size_t index,
                                                          std::uint64_t harmonic_count);

// In place, for every j: the sum over k of X_k e^(+2 pi i j k / n), unscaled.
// False (values unspecified) unless n is a power of two in [1, 65536], every
// input end is finite and every butterfly stays finite.
bool enclosure_fft(std::span<ComplexEnclosure> values);

// The same with the twiddles of `enclosure_twiddles(values.size())`.
bool enclosure_fft(std::span<ComplexEnclosure> values, std::span<const ComplexEnclosure> twiddles);

// e^(+2 pi i k / n) for k = 0 .. n / 2 - 1 (real part the cosine).
std::vector<ComplexEnclosure> enclosure_twiddles(std::size_t n);
// The same into `twiddles`, whose length gives n / 2.
void fill_enclosure_twiddles(std::span<ComplexEnclosure> twiddles);

}  // namespace veltrane::interval
