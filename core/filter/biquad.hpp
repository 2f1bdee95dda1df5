// Biquad designs (peak, shelves, low-pass, high-pass) from the bilinear-transform
// formulas of the Audio EQ Cookbook, and a filter record that redesigns only on change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane::filter {

// Numbered as stored; documents spell them "peak", "low_shelf", "high_shelf",
// "lowpass" and "highpass".
enum class BiquadKind : std::uint8_t {
  Peak = 0,
  LowShelf = 1,
  HighShelf = 2,
  Lowpass = 3,
  Highpass = 4,
};

std::string_view biquad_kind_text(BiquadKind kind) noexcept;
std::optional<BiquadKind> biquad_kind_from_text(std::string_view text) noexcept;

struct BiquadSettings {
  double frequency = 1000.0;  // Hz
  double gain = 0.0;          // dB
  double q = 0.707;
  BiquadKind kind = BiquadKind::Peak;
};

// Normalised by a0; the default is the identity.
struct BiquadCoefficients {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

struct BiquadFilter {
  // How the eight values are used (direct form, channels) is up to the users.
  std::array<double, 8> state{};
  double sample_rate = 48000.0;
  BiquadCoefficients coefficients;
  BiquadSettings settings;  // last applied, already clamped
};

// Pure designs. A non-finite sample rate, frequency or q (and, for the kinds
// that use it, a non-finite gain) designs the identity.
BiquadCoefficients biquad_peak(double frequency, double gain, double q,
                               double sample_rate) noexcept;
BiquadCoefficients biquad_low_shelf(double frequency, double gain, double q,
                                    double sample_rate) noexcept;
BiquadCoefficients biquad_high_shelf(double frequency, double gain, double q,
                                     double sample_rate) noexcept;
BiquadCoefficients biquad_lowpass(double frequency, double q, double sample_rate) noexcept;
BiquadCoefficients biquad_highpass(double frequency, double q, double sample_rate) noexcept;
// Any kind value outside the five designs as a peak.
BiquadCoefficients biquad_design_by_kind(const BiquadSettings& settings,
                                         double sample_rate) noexcept;

// Neither allocates nor locks, so both may run on the audio thread.
BiquadFilter biquad_new(float sample_rate, const BiquadSettings& settings) noexcept;
// Keeps the state; redesigns only when the clamped settings differ from the last.
void biquad_update(BiquadFilter& filter, const BiquadSettings& settings) noexcept;
// True when every state value is zero (of either sign).
bool biquad_is_at_rest(const BiquadFilter& filter) noexcept;

}  // namespace veltrane::filter
