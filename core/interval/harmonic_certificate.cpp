/*
 * Finds harmonic coefficients of one periodic frame with an ordinary FFT, then bounds in interval
 * arithmetic how far the frame's cell polynomials can lie from the signal those coefficients
 * define. harmonic_certificate_into does the work: it stores the harmonics, transforms them back
 * with enclosure_fft to compare with the samples, takes the worst cell from cell_bounds, and sums
 * error terms per harmonic. The triangle inequality joins the partial bounds into one total.
 * harmonic_certificate supplies a fresh plan and scratch, and frame_grid_certificate picks the
 * frame from a grid. Between calls the scratch keeps its storage, but only the twiddles are reused
 * as values.
 */
#include "core/interval/harmonic_certificate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/fft/prepared_fft.hpp"
#include "core/interval/trig.hpp"

namespace veltrane::interval {
namespace {

using base::double_from_bits;
using base::next_down;
using base::next_up;

constexpr std::uint64_t kLargestEnclosureFft = 65536;
constexpr Enclosure kZero{0.0, 0.0};
constexpr double kInf = std::numeric_limits<double>::infinity();

// gamma_7 = 7u / (1 - 7u) bounds the relative rounding of a degree-7 Horner
// evaluation; the underflow term covers its subnormal results.
const Enclosure kGammaNumerator{double_from_bits(0x3CDC000000000000),
                                double_from_bits(0x3CDC000000000000)};
const Enclosure kGammaDenominator{double_from_bits(0x3FEFFFFFFFFFFFF1),
                                  double_from_bits(0x3FEFFFFFFFFFFFF3)};
const Enclosure kUnderflowTerm{double_from_bits(0xD), double_from_bits(0xF)};
const Enclosure kTwoPi{double_from_bits(0x401921FB54442D17), double_from_bits(0x401921FB54442D1A)};
const double kArgumentFactor = double_from_bits(0x3CA0000000000000);
// max over [0, 1] of |(x + 3) ... (x - 4)| / 8!, at x = 1/2.
const Enclosure kRemainderFactor{double_from_bits(0x3F517FFFFFFFFFFF),
                                 double_from_bits(0x3F51800000000001)};
// The largest sum over r of the absolute Bernstein coefficients of l_r.
const Enclosure kLebesgueFactor{double_from_bits(0x3FF90A90A90A90A8),
                                double_from_bits(0x3FF90A90A90A90AA)};

using WindowMatrix = std::array<std::array<Enclosure, 8>, 8>;

// Row r: the Lagrange basis polynomial for the nodes -3 .. 4 that is 1 at
// r - 3, each coefficient an outward quotient of exact integers.
WindowMatrix lagrange_window_matrix() {
  WindowMatrix matrix;
  for (int r = 0; r < 8; ++r) {
    std::array<std::int64_t, 8> numerator{1, 0, 0, 0, 0, 0, 0, 0};
    std::int64_t denominator = 1;
    int degree = 0;
    for (int i = 0; i < 8; ++i) {
      if (i == r) continue;
      const std::int64_t node = i - 3;
      // Multiplies the running product by (x - node) in place. Going from the highest power down
      // leaves numerator[m - 1] at its old value until it has been used, and numerator[0], which
      // has no lower neighbour, is updated last.
      for (int m = degree + 1; m >= 1; --m) numerator[m] = numerator[m - 1] - node * numerator[m];
      numerator[0] = -node * numerator[0];
      ++degree;
      // The nodes are r - 3 and i - 3, so they differ by r - i. For r = 3 the product is 3 * 2 * 1
      // * -1 * -2 * -3 * -4 = 144; the largest in size is 5040, so the conversion to double is
      // exact.
      denominator *= r - i;
    }
    const double d = static_cast<double>(denominator);
    for (int e = 0; e < 8; ++e) {
      const double q = static_cast<double>(numerator[e]);
      matrix[r][e] = interval_div_outward({q, q}, {d, d});
    }
  }
  return matrix;
}

// Largest absolute value in the enclosure, 2 for {-2, 1}. A NaN end becomes +inf because
// std::max(x, NaN) returns x: the callers' running maxima would lose a NaN, while an infinity
// lasts until the usable() check rejects the certificate.
double magnitude(const Enclosure& e) {
  if (std::isnan(e.lower) || std::isnan(e.upper)) return kInf;
  if (e.lower >= 0.0) return e.upper;
  if (e.upper <= 0.0) return -e.lower;
  return std::max(-e.lower, e.upper);
}

// Mirrors the low `bits` bits of j: with 3 bits, 3 (011) becomes 6 (110). Applying it twice gives
// j back, so the permutation consists of swaps.
std::size_t bit_reversed(std::size_t j, int bits) {
  std::size_t r = 0;
  for (int b = 0; b < bits; ++b) r |= ((j >> b) & 1u) << (bits - 1 - b);
  return r;
}

bool usable(double bound) { return std::isfinite(bound) && bound >= 0.0; }

constexpr std::array<std::uint32_t, 8> kBinomial7{1, 7, 21, 35, 35, 21, 7, 1};

// After step j the value is the binomial of m - i + j over j, so each division is exact. For m =
// 5, i = 2 it runs 1, 4, then 4 * 5 / 2 = 10. Multiplying must come before dividing.
std::uint32_t binomial(std::uint32_t m, std::uint32_t i) {
  std::uint32_t value = 1;
  for (std::uint32_t j = 1; j <= i; ++j) value = value * (m - i + j) / j;
  return value;
}

struct CellBounds {
  double defect;
  double evaluation;
};

// The cell's distance from the interpolant of its window samples (through
// the Bernstein coefficients of the difference) and its evaluation rounding.
CellBounds cell_bounds(PeriodicTableView frame, std::size_t j, const WindowMatrix& window,
                       const std::array<std::array<Enclosure, 8>, 8>& conversion) {
  const std::size_t mask = frame.count - 1;
  const auto& c = frame.cells[j].c;
  std::array<Enclosure, 8> defects;
  for (int e = 0; e < 8; ++e) {
    Enclosure p = kZero;
    for (std::size_t r = 0; r < 8; ++r) {
      // The window wraps around the period. For j = 0 and r = 0 the unsigned difference wraps to a
      // huge value, and the mask brings it to count - 3; this holds only because count is a power
      // of two.
      const double s = frame.cells[(j - 3 + r) & mask].c[0];
      p = interval_add_outward(p, interval_mul_outward(point_enclosure(s), window[r][e]));
    }
    defects[e] = interval_sub_outward(point_enclosure(c[e]), p);
  }
  double defect = 0.0;
  // On [0, 1] a polynomial lies between its smallest and largest Bernstein coefficients, so the
  // largest magnitude of the eight bounds the difference over the whole cell without evaluating it
  // anywhere.
  for (int m = 0; m < 8; ++m) {
    Enclosure b = kZero;
    for (int i = 0; i <= m; ++i) {
      b = interval_add_outward(b, interval_mul_outward(defects[i], conversion[m][i]));
    }
    defect = std::max(defect, magnitude(b));
  }
  // For a position in [0, 1] no power exceeds 1, so the sum of |c| bounds the polynomial taken
  // with absolute coefficients, which is the quantity the relative factor gamma scales.
  Enclosure sum = kZero;
  for (double coefficient : c) {
    const double a = std::fabs(coefficient);
    sum = interval_add_outward(sum, point_enclosure(a));
  }
  const Enclosure gamma = interval_div_outward(kGammaNumerator, kGammaDenominator);
  const double evaluation =
      interval_add_outward(interval_mul_outward(sum, gamma), kUnderflowTerm).upper;
  return {defect, std::isnan(evaluation) ? kInf : evaluation};
}

}  // namespace

// The transform length comes from the span, so the caller must size it to n / 2 first. An angle
// without a result still overwrites its slot, so a reused buffer cannot keep an entry from another
// length.
void fill_enclosure_twiddles(std::span<ComplexEnclosure> twiddles) {
  const std::size_t n = 2 * twiddles.size();
  for (std::size_t k = 0; k < n / 2; ++k) {
    const auto pair = interval_sin_cos_ratio(static_cast<std::int64_t>(k), n);
    twiddles[k] = pair ? ComplexEnclosure{pair->cosine, pair->sine}
                       : ComplexEnclosure{kWholeLine, kWholeLine};
  }
}

std::vector<ComplexEnclosure> enclosure_twiddles(std::size_t n) {
  std::vector<ComplexEnclosure> twiddles(n / 2);
  fill_enclosure_twiddles(twiddles);
  return twiddles;
}

bool enclosure_fft(std::span<ComplexEnclosure> values) {
  const std::size_t n = values.size();
  // The overload repeats this check, but it is needed here too, so that a bad length is refused
  // before a twiddle table is computed for it.
  if (n < 1 || n > kLargestEnclosureFft || !std::has_single_bit(n)) return false;
  if (n == 1) return enclosure_fft(values, {});
  const std::vector<ComplexEnclosure> twiddles = enclosure_twiddles(n);
  return enclosure_fft(values, twiddles);
}

// Radix-2 transform, decimation in time: the inputs are put in bit-reversed order, then blocks of
// 2, 4, ..., n are combined in place. It stops at the first non-finite result, which leaves the
// array partly transformed.
bool enclosure_fft(std::span<ComplexEnclosure> values, std::span<const ComplexEnclosure> twiddles) {
  const std::size_t n = values.size();
  if (n < 1 || n > kLargestEnclosureFft || !std::has_single_bit(n)) return false;
  base::ensure(twiddles.size() == n / 2, "enclosure FFT twiddles match its length");
  for (const ComplexEnclosure& v : values) {
    if (!std::isfinite(v.re.lower) || !std::isfinite(v.re.upper) || !std::isfinite(v.im.lower) ||
        !std::isfinite(v.im.upper)) {
      return false;
    }
  }
  if (n == 1) return true;
  const int bits = std::countr_zero(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t r = bit_reversed(j, bits);
    // The condition j < r exchanges each pair once; without it the second visit would undo the
    // first.
    if (j < r) std::swap(values[j], values[r]);
  }
  for (std::size_t c = 2; c <= n; c *= 2) {
    const std::size_t half = c / 2;
    for (std::size_t block = 0; block < n; block += c) {
      for (std::size_t t = 0; t < half; ++t) {
        // A block of length c needs the angle t / c of a turn, which is entry t * (n / c) of the
        // table for n. With n = 16, c = 4 and t = 1 that is entry 4, a quarter turn.
        const ComplexEnclosure& w = twiddles[t * (n / c)];
        ComplexEnclosure& y = values[block + t];
        ComplexEnclosure& x = values[block + t + half];
        const Enclosure wx_re = interval_sub_outward(interval_mul_outward(w.re, x.re),
                                                     interval_mul_outward(w.im, x.im));
        const Enclosure wx_im = interval_add_outward(interval_mul_outward(w.re, x.im),
                                                     interval_mul_outward(w.im, x.re));
        // y and x refer into the array, so both results are formed before either is written back;
        // writing y early would spoil the bottom half.
        const ComplexEnclosure top{interval_add_outward(y.re, wx_re),
                                   interval_add_outward(y.im, wx_im)};
        const ComplexEnclosure bottom{interval_sub_outward(y.re, wx_re),
                                      interval_sub_outward(y.im, wx_im)};
        for (const Enclosure* e : {&top.re, &top.im, &bottom.re, &bottom.im}) {
          if (!std::isfinite(e->lower) || !std::isfinite(e->upper)) return false;
        }
        y = top;
        x = bottom;
      }
    }
  }
  return true;
}

std::optional<HarmonicCertificate> harmonic_certificate(PeriodicTableView frame, std::uint64_t a) {
  const std::uint64_t n = frame.count;
  // With a below n / 2, bins k and n - k are distinct for every harmonic and bin n / 2 is never
  // used. Frames of 0 or 1 cells also end here, since n / 2 is then 0.
  if (a == 0 || a >= n / 2) return std::nullopt;
  // The plan's own size check first: a length that is not a power of two is
  // the caller's fault whatever its size.
  fft::prepared_fft_storage_counts(n);
  if (n > kLargestEnclosureFft) return std::nullopt;
  const fft::PreparedFft<double> plan = fft::prepared_fft_plan<double>(n);
  HarmonicCertificateScratch scratch;
  HarmonicCertificate certificate;
  certificate.harmonics.resize(a);
  const auto bounds = harmonic_certificate_into(frame, certificate.harmonics, plan, scratch);
  if (!bounds) return std::nullopt;
  // Assigns the base part only, so the harmonics already written into the derived object stay in
  // place.
  static_cast<HarmonicCertificateBounds&>(certificate) = *bounds;
  return certificate;
}

std::optional<HarmonicCertificateBounds> harmonic_certificate_into(
    PeriodicTableView frame, std::span<HarmonicCoefficient> harmonics,
    const fft::PreparedFft<double>& plan, HarmonicCertificateScratch& scratch) {
  const std::uint64_t n = frame.count;
  const std::uint64_t a = harmonics.size();
  if (a == 0 || a >= n / 2) return std::nullopt;
  // Called for its length check alone. The power of two it insists on is also what the index mask
  // in cell_bounds and the bit reversal rely on.
  fft::prepared_fft_storage_counts(n);
  if (n > kLargestEnclosureFft) return std::nullopt;
  base::ensure(plan.size == n, "certificate FFT plan matches its frame");

  std::vector<double>& real = scratch.real;
  std::vector<double>& imaginary = scratch.imaginary;
  real.resize(n);
  // The transform overwrites both arrays, so the imaginary part of a reused scratch has to be
  // cleared each time.
  imaginary.assign(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) real[j] = frame.cells[j].c[0];
  fft::prepared_fft_forward(plan, real, imaginary);

  HarmonicCertificateBounds certificate;
  for (std::uint64_t k = 1; k <= a; ++k) {
    // The spectrum of real samples has conjugate values at k and n - k, so averaging the pair
    // gives one coefficient, and 1 / n makes it an amplitude. For n = 8 the factor is 0.0625.
    // Rounding here costs tightness, not validity, because everything below is bounded for the
    // stored values.
    const double re = (real[k] + real[n - k]) * (0.5 / static_cast<double>(n));
    const double im = (imaginary[k] - imaginary[n - k]) * (0.5 / static_cast<double>(n));
    if (!std::isfinite(re) || !std::isfinite(im)) return std::nullopt;
    harmonics[k - 1] = {re, im};
  }

  // B at the sample positions, enclosed for exactly the stored harmonics.
  std::vector<ComplexEnclosure>& reconstruction = scratch.reconstruction;
  reconstruction.assign(n, ComplexEnclosure{kZero, kZero});
  for (std::uint64_t k = 1; k <= a; ++k) {
    const HarmonicCoefficient& c = harmonics[k - 1];
    // A conjugate pair at k and n - k makes the unscaled transform yield 2 Re(c_k e^(2 pi i j k /
    // n)) at sample j. Bin 0 stays zero, so a constant offset in the frame shows up in the sample
    // residual.
    reconstruction[k] = {{c.re, c.re}, {c.im, c.im}};
    reconstruction[n - k] = {{c.re, c.re}, {-c.im, -c.im}};
  }
  // The table depends on n alone, so it is rebuilt only when the length changes. The length is
  // recorded after the fill, and code that alters the twiddles must keep the two in step.
  if (scratch.twiddle_length != n) {
    scratch.twiddles.resize(n / 2);
    fill_enclosure_twiddles(scratch.twiddles);
    scratch.twiddle_length = n;
  }
  if (!enclosure_fft(reconstruction,
                     std::span<const ComplexEnclosure>(scratch.twiddles.data(), n / 2))) {
    return std::nullopt;
  }
  double sample_residual = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double s = frame.cells[j].c[0];
    sample_residual = std::max(
        sample_residual, magnitude(interval_sub_outward(reconstruction[j].re, point_enclosure(s))));
  }

  const WindowMatrix window = lagrange_window_matrix();
  std::array<std::array<Enclosure, 8>, 8> conversion{};
  for (std::uint32_t m = 0; m < 8; ++m) {
    for (std::uint32_t i = 0; i <= m; ++i) {
      // Entry (m, i) is the weight of the x^i coefficient in Bernstein coefficient m. For m = 3, i
      // = 2 it is 3 / 21. Entries with i > m stay unused.
      const double num = binomial(m, i);
      const double den = kBinomial7[i];
      conversion[m][i] = interval_div_outward({num, num}, {den, den});
    }
  }
  double interpolation_defect = 0.0;
  double evaluation_bound = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const CellBounds bounds = cell_bounds(frame, j, window, conversion);
    interpolation_defect = std::max(interpolation_defect, bounds.defect);
    evaluation_bound = std::max(evaluation_bound, bounds.evaluation);
  }

  Enclosure truncation = kZero, argument = kZero, amplitude = kZero;
  const double cells = static_cast<double>(n);
  for (std::uint64_t k = 1; k <= a; ++k) {
    const HarmonicCoefficient& c = harmonics[k - 1];
    const Enclosure sum =
        interval_add_outward(point_enclosure(std::fabs(c.re)), point_enclosure(std::fabs(c.im)));
    // Since |c| <= |re| + |im|, twice the sum bounds the harmonic's amplitude without a square
    // root. For c = 0.3 - 0.4i it gives 1.4, where the exact amplitude is 1.
    const Enclosure amp{next_down(2.0 * sum.lower), next_up(2.0 * sum.upper)};
    const double kd = static_cast<double>(k);
    const Enclosure w{next_down(kd * kTwoPi.lower), next_up(kd * kTwoPi.upper)};
    // The phase advance per cell, 2 pi k / n. Differentiating harmonic k eight times in the cell
    // coordinate multiplies its amplitude by v^8, and that derivative governs the error of
    // interpolating through eight nodes.
    const Enclosure v = interval_div_outward(w, {cells, cells});
    const Enclosure v2 = interval_mul_outward(v, v);
    const Enclosure v4 = interval_mul_outward(v2, v2);
    const Enclosure v8 = interval_mul_outward(v4, v4);
    truncation = interval_add_outward(truncation, interval_mul_outward(amp, v8));
    // amp * w bounds the slope of harmonic k in theta, so the sum turns an error in the phase
    // argument into an error in B.
    argument = interval_add_outward(argument, interval_mul_outward(amp, w));
    amplitude = interval_add_outward(amplitude, amp);
  }
  certificate.sample_residual = sample_residual;
  certificate.interpolation_defect = interpolation_defect;
  certificate.truncation_bound = interval_mul_outward(truncation, kRemainderFactor).upper;
  certificate.evaluation_bound = evaluation_bound;
  certificate.argument_bound = next_up(std::max(argument.lower, argument.upper) * kArgumentFactor);
  certificate.amplitude_sum = amplitude.upper;

  // Sample errors reach the interior of a cell through the interpolation basis and can grow by the
  // Lebesgue factor, about 1.565: a residual of 2e-6 adds about 3.13e-6. The other terms already
  // hold for whole cells and are added as they are.
  Enclosure total = interval_mul_outward(point_enclosure(sample_residual), kLebesgueFactor);
  total = interval_add_outward(total, point_enclosure(interpolation_defect));
  total = interval_add_outward(total, point_enclosure(certificate.truncation_bound));
  total = interval_add_outward(total, point_enclosure(evaluation_bound));
  total = interval_add_outward(total, point_enclosure(certificate.argument_bound));
  certificate.total_bound = total.upper;

  // amplitude_sum is not part of the total, so it needs its own check. By now the harmonics have
  // been written, even when the result is absent.
  for (double bound :
       {certificate.sample_residual, certificate.interpolation_defect, certificate.truncation_bound,
        certificate.argument_bound, certificate.total_bound, certificate.evaluation_bound,
        certificate.amplitude_sum}) {
    if (!usable(bound)) return std::nullopt;
  }
  return certificate;
}

std::optional<HarmonicCertificate> frame_grid_certificate(const FrameGrid& grid, std::size_t index,
                                                          std::uint64_t harmonic_count) {
  // Checked before the frame is read, because indexing the grid does not itself promise a bounds
  // check.
  base::ensure(index < grid.frames.size(), "frame index is within the frame grid");
  return harmonic_certificate(grid.frames[index], harmonic_count);
}

}  // namespace veltrane::interval
