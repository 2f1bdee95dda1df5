// The spectrum laws of the coloured noise nodes: a cascade of up to 32
// sections that tilts white noise by a slope in dB/octave over a frequency
// range, with unity magnitude at a reference frequency. `TiltShelfLaw`
// designs first-order sections through the bilinear transform;
// `PhysicalSpectrumLaw` designs second-order sections directly in hertz.
// Both retune only when their sanitised request changes and heal a cascade
// that produced a non-finite value by clearing its histories.
//
// Plain state and functions; nothing allocates after construction.
#pragma once

#include <array>
#include <cstdint>

namespace veltrane::synth {

inline constexpr std::uint32_t kNoiseMaximumSections = 32;

struct SpectrumRequest {
  float slope = -3.0103f;  // dB per octave
  float start = 20.0f;     // Hz
  float end = 20000.0f;    // Hz
  float reference = 1000.0f;
};

// A law's rate: non-finite gives 48000, then clamped to [8000, 1536000].
double noise_law_sample_rate(double rate) noexcept;
// 0 sections run as 1, more than 32 as 32.
std::uint32_t noise_section_count(std::uint32_t sections) noexcept;
// Frequencies into [1, min(0.45 x rate, 20000)], the range ordered, the slope
// into [-6, 6]; non-finite values take their defaults.
SpectrumRequest sanitise_spectrum_request(SpectrumRequest request, double sample_rate) noexcept;

// How the physical law recomputes its coefficients: chosen once when the law
// is built, from the section count and the processor's vector level.
enum class NoiseCoefficientKernel : std::uint8_t { Scalar = 0, Avx = 1, Avx512f = 2 };
NoiseCoefficientKernel choose_noise_coefficient_kernel(std::uint32_t sections) noexcept;

struct TiltSection {
  double b0 = 1.0;
  double b1 = 0.0;
  double a1 = 0.0;
  double history = 0.0;
};

struct TiltShelfLaw {
  std::array<TiltSection, kNoiseMaximumSections> sections{};
  SpectrumRequest request;
  double sample_rate = 48000.0;
  std::uint32_t count = 1;
  // Warped analog angular frequencies of the sections, a log step apart.
  std::array<double, kNoiseMaximumSections> frequencies{};
  double log_step = 0.0;
};

// Second-order section designs {c0, c1, c2, A} for one frequency each.
struct PhysicalPoleSets {
  std::array<double, kNoiseMaximumSections> c0{};
  std::array<double, kNoiseMaximumSections> c1{};
  std::array<double, kNoiseMaximumSections> c2{};
  std::array<double, kNoiseMaximumSections> a{};
};

struct PhysicalSections {
  std::array<double, kNoiseMaximumSections> a1{};
  std::array<double, kNoiseMaximumSections> a2{};
  std::array<double, kNoiseMaximumSections> s1{};
  std::array<double, kNoiseMaximumSections> s2{};
  std::array<double, kNoiseMaximumSections> b0{};
  std::array<double, kNoiseMaximumSections> b1{};
  std::array<double, kNoiseMaximumSections> b2{};
};

struct PhysicalSpectrumLaw {
  NoiseCoefficientKernel kernel = NoiseCoefficientKernel::Scalar;
  double sample_rate = 48000.0;
  std::uint32_t count = 1;
  SpectrumRequest request;
  // Section frequencies in Hz, a log step apart.
  std::array<double, kNoiseMaximumSections> frequencies{};
  double log_step = 0.0;
  // Kept so that a change of slope or reference alone redesigns only the
  // zeros.
  PhysicalPoleSets poles;
  PhysicalSections sections;
};

// Built at the sanitised rate and section count with zero histories.
TiltShelfLaw tilt_shelf_law(double rate, std::uint32_t sections, SpectrumRequest request) noexcept;
PhysicalSpectrumLaw physical_spectrum_law(double rate, std::uint32_t sections,
                                          SpectrumRequest request) noexcept;

// Histories survive a retune.
void tilt_shelf_retune(TiltShelfLaw& law, SpectrumRequest request) noexcept;
void physical_spectrum_retune(PhysicalSpectrumLaw& law, SpectrumRequest request);

// One sample through the cascade: the input is made finite and limited to
// +-1e6; a non-finite result clears every history and gives 0.
double tilt_shelf_process(TiltShelfLaw& law, double input) noexcept;
double physical_spectrum_process(PhysicalSpectrumLaw& law, double input) noexcept;

void tilt_shelf_clear(TiltShelfLaw& law) noexcept;
void physical_spectrum_clear(PhysicalSpectrumLaw& law) noexcept;

// The physical law's coefficient routines, by kernel: the pole sets of
// sections [0, count), and every section's coefficients from the kept pole
// sets, the zero ratio r and x = sin^2(pi reference / rate). Each vector
// kernel equals the scalar one bit for bit; a kernel the processor lacks must
// not be passed.
void physical_pole_sets(NoiseCoefficientKernel kernel, double sample_rate,
                        const std::array<double, kNoiseMaximumSections>& frequencies,
                        std::uint32_t count, PhysicalPoleSets& poles) noexcept;
void physical_coefficients(NoiseCoefficientKernel kernel, double sample_rate,
                           const std::array<double, kNoiseMaximumSections>& frequencies,
                           std::uint32_t count, double zero_ratio, double x,
                           const PhysicalPoleSets& poles, PhysicalSections& sections) noexcept;

}  // namespace veltrane::synth
