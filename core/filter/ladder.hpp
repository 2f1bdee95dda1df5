// Four-stage zero-delay-feedback ladder low-pass with optional tanh saturation,
// solved exactly (linear) or by damped Newton steps, and its slope-blended taps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace veltrane::filter {

// In the precision the caller works in: float for the single-precision ladder
// node, double for the double-precision one.
template <class Real>
struct LadderSettings {
  Real cutoff = Real(1200);  // Hz
  Real resonance = Real(0.2f);
  Real drive = Real(0);         // dB
  Real saturation = Real(1);    // 0 linear .. 1 full tanh
  Real compensation = Real(0);  // passband compensation, 0 .. 1
};

// One sample's outputs.
template <class Real>
struct LadderTaps {
  std::array<Real, 4> lowpass;   // 6, 12, 18, 24 dB per octave
  std::array<Real, 4> highpass;  // 6, 12, 18, 24 dB per octave
  Real bandpass2;                // 12 dB per octave
  Real bandpass4;                // 24 dB per octave
};

// Which row of taps the slope response blends.
enum class LadderMode : std::uint8_t { Lowpass = 0, Highpass = 1 };

// The taps a caller reads: all ten, or all but the 6, 12 and 18 dB highpass
// taps (what a lowpass response needs), which are then left 0. Either way
// the stages, the taps computed and every count are the same.
enum class LadderTapSet : std::uint8_t { All = 0, LowpassResponse = 1 };

// Which solver stored the values a solve may start from.
enum class LadderStart : std::uint8_t { None = 0, Fast = 1, Precise = 2 };

struct LadderFilter {
  // The last applied settings, in the precision they came in; a change of
  // precision recomputes every derived value.
  std::variant<LadderSettings<float>, LadderSettings<double>> settings;
  double sample_rate = 48000.0;
  double g = 0.0;                         // tan(pi cutoff / fs)
  double k = 0.0;                         // feedback gain, 4 resonance
  double makeup = 1.0;                    // input gain: (1 + k compensation) 10^(drive / 20)
  std::array<double, 4> s{};              // integrator states
  std::array<double, 4> y{};              // last stage outputs, where the next Newton solve starts
  double residual = 0.0;                  // max |F_i| of the last solve
  std::uint64_t non_converged_count = 0;  // both saturate instead of wrapping
  std::uint64_t sanitized_count = 0;
  std::uint8_t iterations = 0;  // Newton steps of the last solve
  // tanh(y_i) and e^(-2|y_i|) at the stored stage outputs, where the next
  // saturating solve starts, so its first evaluation computes only the input
  // node's. Used only while `y` still holds exactly `start_y`'s bits, and
  // only by the solver that stored them (the fast one keeps no e^(-2|y_i|)).
  LadderStart start = LadderStart::None;
  std::array<double, 4> start_y{};
  std::array<double, 4> start_tanh{};
  std::array<double, 4> start_decay{};
};

// Nothing here allocates or locks; every function may run on the audio thread.
// A sample costs at most 16 Newton steps of at most nine trials each.
LadderFilter ladder_new(float sample_rate) noexcept;
void ladder_update_single(LadderFilter& filter, const LadderSettings<float>& settings) noexcept;
void ladder_update_double(LadderFilter& filter, const LadderSettings<double>& settings) noexcept;
// The fast solver (plain tanh, absolute residual test).
LadderTaps<float> ladder_process_single(LadderFilter& filter, float x,
                                        LadderTapSet taps = LadderTapSet::All) noexcept;
// The precise solver (fused residuals, cancellation-free tanh differences,
// scaled residual test).
LadderTaps<double> ladder_process_double(LadderFilter& filter, double x,
                                         LadderTapSet taps = LadderTapSet::All) noexcept;
// The tap set a slope response in `mode` reads, with the 24 dB highpass tap.
constexpr LadderTapSet ladder_taps_for(LadderMode mode) noexcept {
  return mode == LadderMode::Highpass ? LadderTapSet::All : LadderTapSet::LowpassResponse;
}

// One ladder of a group stepped side by side: its input and tap set, and
// the taps the step gives.
struct LadderLane {
  LadderFilter* filter = nullptr;
  float input = 0.0f;
  LadderTapSet taps_wanted = LadderTapSet::All;
  LadderTaps<float> taps{};
};
// Lanes are stepped this many at a time.
inline constexpr std::size_t kLadderLaneCapacity = 16;

// `ladder_process_single` for every lane (distinct filters): each lane's
// taps and state are bit for bit what the single call gives it, while the
// tanh of all lanes' nodes are taken together in blocks.
void ladder_process_single_lanes(std::span<LadderLane> lanes) noexcept;

// A group of up to kLadderLaneCapacity ladders kept side by side while they
// step, one array per field indexed by lane: what the fast solver reads and
// writes every sample. `ladder_columns_load` copies a filter in, and
// `ladder_columns_store` copies it back; in between the filter's stages,
// states, start, residual and step count are the columns', while its
// settings, coefficients and counts stay in the filter (the coefficients
// are copied in again by `ladder_columns_coefficients` after an update).
struct alignas(32) LadderColumns {
  static constexpr std::size_t kLanes = kLadderLaneCapacity;
  double s[4][kLanes];
  double y[4][kLanes];
  double start_y[4][kLanes];
  double start_tanh[4][kLanes];
  double g[kLanes];
  double k[kLanes];
  double m[kLanes];  // saturation
  double makeup[kLanes];
  double residual[kLanes];
  LadderFilter* filter[kLanes];
  float input[kLanes];  // this sample's input, set by the caller
  std::uint8_t iterations[kLanes];
  LadderStart start[kLanes];
  // Whether `y` holds the bits of `start_y` stored by the fast solver.
  bool start_fast[kLanes];
  // Whether a solve stored a start since the filter was copied in.
  bool start_stored[kLanes];
};
// One sample's taps of each lane, by tap and then lane. The 6, 12 and 18 dB
// highpass taps are only a lane's own where its tap set is `All`.
struct LadderColumnTaps {
  float lowpass[4][kLadderLaneCapacity];
  float highpass[4][kLadderLaneCapacity];
  float bandpass2[kLadderLaneCapacity];
  float bandpass4[kLadderLaneCapacity];
};
void ladder_columns_load(LadderColumns& columns, std::size_t lane, LadderFilter& filter) noexcept;
void ladder_columns_coefficients(LadderColumns& columns, std::size_t lane) noexcept;
void ladder_columns_store(const LadderColumns& columns, std::size_t lane) noexcept;
// `ladder_process_single` for lanes 0 .. count - 1 at their inputs, each
// lane's taps and state bit for bit what the single call gives its filter.
void ladder_process_single_columns(LadderColumns& columns, std::size_t count,
                                   LadderColumnTaps& taps) noexcept;

// Blends adjacent taps of the row for any slope from 6 to 24 dB per octave.
float ladder_slope_response(const LadderTaps<float>& taps, LadderMode mode, float slope) noexcept;
double ladder_response_precise(const LadderTaps<double>& taps, LadderMode mode,
                               double slope) noexcept;

}  // namespace veltrane::filter
