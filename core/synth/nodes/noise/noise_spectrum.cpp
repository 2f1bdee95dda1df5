/*
 * Shapes white noise with a cascade of filter sections whose poles are evenly spaced in log
 * frequency and whose zeros are shifted from them to set the slope. A request is first sanitised,
 * then the geometry places the poles from its range, and then the coefficients follow from slope,
 * reference and geometry, so these steps must run in that order. A retune repeats only the steps
 * whose inputs moved and keeps the histories. Processing passes each sample through the sections
 * in series and clears the histories if the result is not finite.
 */
#include "core/synth/nodes/noise/noise_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/noise/physical_coefficient_kernels.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace noise_lanes {
namespace {

// One section per step: the definition the vector routines reproduce.
struct Scalar1 {
  double v;
  Scalar1(double x) : v(x) {}  // NOLINT: converts as the vector lanes broadcast
};
Scalar1 operator+(Scalar1 a, Scalar1 b) { return a.v + b.v; }
Scalar1 operator-(Scalar1 a, Scalar1 b) { return a.v - b.v; }
Scalar1 operator*(Scalar1 a, Scalar1 b) { return a.v * b.v; }
Scalar1 operator/(Scalar1 a, Scalar1 b) { return a.v / b.v; }
Scalar1 operator-(Scalar1 a) { return -a.v; }
Scalar1 lane_sqrt(Scalar1 a) { return std::sqrt(a.v); }
Scalar1 lane_select_equal(Scalar1 a, Scalar1 b, Scalar1 equal, Scalar1 other) {
  return a.v == b.v ? equal : other;
}
// The pointer is never read; its type alone selects this overload.
Scalar1 lane_load(Scalar1*, const double* p) { return *p; }
void lane_store(double* p, Scalar1 a) { *p = a.v; }

}  // namespace
}  // namespace noise_lanes

namespace {

constexpr double kPi = noise_lanes::kPi;
// Slope in dB/octave over this gives the natural log of a section's ratio per
// unit of log step (20 log10 2, negated).
constexpr double kDecibelsPerOctave = -6.020599913279624;
constexpr double kMaximumMagnitude = 1e6;

double guarded_input(double input) noexcept {
  // A NaN or infinite input becomes silence here, before it can enter the histories.
  return std::isfinite(input) ? std::clamp(input, -kMaximumMagnitude, kMaximumMagnitude) : 0.0;
}

// Exact comparison works because both sides have been sanitised; a NaN would never equal itself
// and would force a recalculation on every call.
bool same_request(const SpectrumRequest& a, const SpectrumRequest& b) noexcept {
  return a.slope == b.slope && a.start == b.start && a.end == b.end && a.reference == b.reference;
}

bool same_range(const SpectrumRequest& a, const SpectrumRequest& b) noexcept {
  return a.start == b.start && a.end == b.end;
}

// Frequencies a log step apart between lo and hi, at the step's centres.
double log_spaced(std::array<double, kNoiseMaximumSections>& frequencies, double lo, double hi,
                  std::uint32_t count) noexcept {
  // With lo 100, hi 10000 and two sections the step is ln(100) / 2 = 2.303, and the frequencies
  // are about 316 and 3162.
  const double step = math::log(hi / lo) / count;
  for (std::uint32_t i = 0; i < count; ++i) frequencies[i] = lo * math::exp(step * (i + 0.5));
  return step;
}

// The prewarped analog angular frequency of f.
double warped(double f, double fs) noexcept { return 2.0 * fs * math::tan(kPi * f / fs); }

void tilt_geometry(TiltShelfLaw& law) noexcept {
  const double fs = law.sample_rate;
  // The range is widened by four octaves at each end, after warping. The request stays at or below
  // 0.45 of the sample rate, which keeps the tangent short of its pole, while the widened edges
  // are free to go beyond. Even when start and end are equal the span is a factor of 256, so the
  // step stays positive.
  law.log_step = log_spaced(law.frequencies, warped(law.request.start, fs) / 16.0,
                            warped(law.request.end, fs) * 16.0, law.count);
}

void tilt_coefficients(TiltShelfLaw& law) noexcept {
  const double fs = law.sample_rate;
  // The ratio of each zero to its pole. Slope 0 gives r = 1, so zero and pole cancel; -3.0103
  // gives half a log step, which puts the zero midway to the next pole. A positive slope puts the
  // zero below its pole.
  const double r =
      math::exp(static_cast<double>(law.request.slope) / kDecibelsPerOctave * law.log_step);
  const double k = 2.0 * fs;
  const double w_reference = warped(law.request.reference, fs);
  const double rr = w_reference * w_reference;
  for (std::uint32_t i = 0; i < law.count; ++i) {
    const double p = law.frequencies[i];
    const double z = r * p;
    // Unity magnitude of the whole cascade at the reference frequency.
    const double o = std::sqrt((rr + p * p) / (rr + z * z));
    TiltSection& section = law.sections[i];
    // Bilinear transform of (s + z) / (s + p) with s = k (1 - q) / (1 + q), where q is a
    // one-sample delay, scaled by o. Both p and k are positive, so a1 lies between -1 and 1 and
    // the section is stable.
    section.b0 = o * (z + k) / (p + k);
    section.b1 = o * (z - k) / (p + k);
    section.a1 = (p - k) / (p + k);
  }
}

void physical_geometry(PhysicalSpectrumLaw& law) noexcept {
  law.log_step =
      log_spaced(law.frequencies, law.request.start / 32.0, law.request.end * 32.0, law.count);
  physical_pole_sets(law.kernel, law.sample_rate, law.frequencies, law.count, law.poles);
}

void physical_zeros(PhysicalSpectrumLaw& law) noexcept {
  const double r =
      math::exp(static_cast<double>(law.request.slope) / kDecibelsPerOctave * law.log_step);
  // The reference is passed on as sin^2(pi f / fs); 1000 Hz at a rate of 48000 gives about 0.0043.
  const double s = math::sin(kPi * law.request.reference / law.sample_rate);
  physical_coefficients(law.kernel, law.sample_rate, law.frequencies, law.count, r, s * s,
                        law.poles, law.sections);
}

noise_lanes::PoleOutputs pole_outputs(PhysicalPoleSets& poles) noexcept {
  return {poles.c0.data(), poles.c1.data(), poles.c2.data(), poles.a.data()};
}

}  // namespace

double noise_law_sample_rate(double rate) noexcept {
  return std::isfinite(rate) ? std::clamp(rate, 8000.0, 1536000.0) : 48000.0;
}

std::uint32_t noise_section_count(std::uint32_t sections) noexcept {
  return std::clamp(sections, std::uint32_t{1}, kNoiseMaximumSections);
}

SpectrumRequest sanitise_spectrum_request(SpectrumRequest request, double sample_rate) noexcept {
  // At a rate of 48000 the 20000 limit applies; at 8000 the top is 3600. The laws pass a rate of
  // at least 8000, so the top stays above the clamp's lower bound of 1.
  const float top = std::min(static_cast<float>(0.45 * sample_rate), 20000.0f);
  auto frequency = [top](float value, float fallback) {
    // An infinite value takes the fallback, not the nearest limit.
    return std::isfinite(value) ? std::clamp(value, 1.0f, top) : fallback;
  };
  SpectrumRequest result;
  result.start = frequency(request.start, std::min(top, 20.0f));
  result.end = frequency(request.end, top);
  // A reversed range is swapped, since the log spacing needs its upper edge above its lower one.
  if (result.end < result.start) std::swap(result.start, result.end);
  result.slope = std::isfinite(request.slope) ? std::clamp(request.slope, -6.0f, 6.0f) : -3.0103f;
  result.reference = frequency(request.reference, std::min(top, 1000.0f));
  return result;
}

// Fewer than 4 sections use the scalar routine and 4 to 7 never use Avx512f, even where it is
// available; an AVX register holds 4 doubles and an AVX-512 register holds 8.
NoiseCoefficientKernel choose_noise_coefficient_kernel(std::uint32_t sections) noexcept {
  if (sections < 4) return NoiseCoefficientKernel::Scalar;
  const cpu::VectorLevel level = cpu::active_vector_level();
  if (sections > 7 && level >= cpu::VectorLevel::Avx512f) return NoiseCoefficientKernel::Avx512f;
  if (level >= cpu::VectorLevel::Avx) return NoiseCoefficientKernel::Avx;
  return NoiseCoefficientKernel::Scalar;
}

void physical_pole_sets(NoiseCoefficientKernel kernel, double sample_rate,
                        const std::array<double, kNoiseMaximumSections>& frequencies,
                        std::uint32_t count, PhysicalPoleSets& poles) noexcept {
  const noise_lanes::PoleOutputs out = pole_outputs(poles);
  std::size_t i = 0;
  if (kernel == NoiseCoefficientKernel::Avx512f) {
    i = noise_lanes::pole_sets_avx512f(sample_rate, frequencies.data(), out, count);
  } else if (kernel == NoiseCoefficientKernel::Avx) {
    i = noise_lanes::pole_sets_avx(sample_rate, frequencies.data(), out, count);
  }
  // Continues at the index the vector routine returned, or at 0 for the scalar kernel. If a
  // routine stops at 8 of 10 sections, this loop does sections 8 and 9.
  for (; i < count; ++i) {
    noise_lanes::pole_group<noise_lanes::Scalar1>(sample_rate, frequencies.data(), out, i);
  }
}

// The pole sets must already have been filled for the same rate and frequencies. Only coefficients
// are written; the histories s1 and s2 are not among the outputs.
void physical_coefficients(NoiseCoefficientKernel kernel, double sample_rate,
                           const std::array<double, kNoiseMaximumSections>& frequencies,
                           std::uint32_t count, double zero_ratio, double x,
                           const PhysicalPoleSets& poles, PhysicalSections& sections) noexcept {
  const noise_lanes::PoleArrays in{poles.c0.data(), poles.c1.data(), poles.c2.data(),
                                   poles.a.data()};
  const noise_lanes::SectionOutputs out{sections.a1.data(), sections.a2.data(), sections.b0.data(),
                                        sections.b1.data(), sections.b2.data()};
  std::size_t i = 0;
  if (kernel == NoiseCoefficientKernel::Avx512f) {
    i = noise_lanes::coefficients_avx512f(sample_rate, frequencies.data(), zero_ratio, x, in, out,
                                          count);
  } else if (kernel == NoiseCoefficientKernel::Avx) {
    i = noise_lanes::coefficients_avx(sample_rate, frequencies.data(), zero_ratio, x, in, out,
                                      count);
  }
  for (; i < count; ++i) {
    noise_lanes::coefficient_group<noise_lanes::Scalar1>(sample_rate, frequencies.data(),
                                                         zero_ratio, x, in, out, i);
  }
}

TiltShelfLaw tilt_shelf_law(double rate, std::uint32_t sections, SpectrumRequest request) noexcept {
  TiltShelfLaw law;
  // The cleaned rate is stored first because the request's upper limit depends on it.
  law.sample_rate = noise_law_sample_rate(rate);
  law.count = noise_section_count(sections);
  law.request = sanitise_spectrum_request(request, law.sample_rate);
  tilt_geometry(law);
  tilt_coefficients(law);
  return law;
}

PhysicalSpectrumLaw physical_spectrum_law(double rate, std::uint32_t sections,
                                          SpectrumRequest request) noexcept {
  PhysicalSpectrumLaw law;
  law.sample_rate = noise_law_sample_rate(rate);
  law.count = noise_section_count(sections);
  // Chosen from the clamped count and kept in the law, so later retunes use the same routine
  // without asking for the vector level again.
  law.kernel = choose_noise_coefficient_kernel(law.count);
  law.request = sanitise_spectrum_request(request, law.sample_rate);
  physical_geometry(law);
  physical_zeros(law);
  return law;
}

void tilt_shelf_retune(TiltShelfLaw& law, SpectrumRequest request) noexcept {
  const SpectrumRequest sanitised = sanitise_spectrum_request(request, law.sample_rate);
  // Comparing sanitised requests also skips changes beyond the limits: slopes of 8 and 9 both
  // become 6, so moving between them costs no recalculation.
  if (same_request(sanitised, law.request)) return;
  const bool range_moved = !same_range(sanitised, law.request);
  law.request = sanitised;
  // A change of slope or reference alone reuses the stored frequencies and log step.
  if (range_moved) tilt_geometry(law);
  tilt_coefficients(law);
}

void physical_spectrum_retune(PhysicalSpectrumLaw& law, SpectrumRequest request) {
  const SpectrumRequest sanitised = sanitise_spectrum_request(request, law.sample_rate);
  if (same_request(sanitised, law.request)) return;
  // Checked before the request is replaced and before the arrays are rewritten up to this count.
  base::ensure(law.count <= kNoiseMaximumSections, "noise retuning count exceeds capacity");
  const bool range_moved = !same_range(sanitised, law.request);
  law.request = sanitised;
  if (range_moved) physical_geometry(law);
  physical_zeros(law);
}

double tilt_shelf_process(TiltShelfLaw& law, double input) noexcept {
  double x = guarded_input(input);
  for (std::uint32_t i = 0; i < law.count; ++i) {
    TiltSection& section = law.sections[i];
    // Transposed direct form: y uses the history left by the previous sample, and the history for
    // the next one then needs this y.
    const double y = section.b0 * x + section.history;
    section.history = section.b1 * x - section.a1 * y;
    x = y;
  }
  if (std::isfinite(x)) return std::clamp(x, -kMaximumMagnitude, kMaximumMagnitude);
  // A non-finite history would spoil all later samples, so the cascade starts again from silence.
  // The clamp above limits the output but not the histories.
  tilt_shelf_clear(law);
  return 0.0;
}

double physical_spectrum_process(PhysicalSpectrumLaw& law, double input) noexcept {
  double x = guarded_input(input);
  PhysicalSections& s = law.sections;
  for (std::uint32_t i = 0; i < law.count; ++i) {
    const double y = s.b0[i] * x + s.s1[i];
    // s1 takes in the previous sample's s2, so it must be updated before s2 is overwritten.
    s.s1[i] = s.b1[i] * x - s.a1[i] * y + s.s2[i];
    s.s2[i] = s.b2[i] * x - s.a2[i] * y;
    x = y;
  }
  if (std::isfinite(x)) return std::clamp(x, -kMaximumMagnitude, kMaximumMagnitude);
  physical_spectrum_clear(law);
  return 0.0;
}

// Covers the whole array, including sections beyond count, and leaves the coefficients as they
// are, so processing can go on without a retune.
void tilt_shelf_clear(TiltShelfLaw& law) noexcept {
  for (TiltSection& section : law.sections) section.history = 0.0;
}

void physical_spectrum_clear(PhysicalSpectrumLaw& law) noexcept {
  law.sections.s1.fill(0.0);
  law.sections.s2.fill(0.0);
}

}  // namespace veltrane::synth
