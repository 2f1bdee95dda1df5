// The wavefolder node: a period-4 triangle fold read as its exact average over
// each sample's input interval (first-order antiderivative anti-aliasing),
// beside a dry path averaged with the previous sample so both stay half a
// sample late. Nothing here allocates.
#pragma once

#include <cstddef>
#include <span>

namespace veltrane::synth {

// Controls: drive, bias, threshold, mix, output gain, output offset, "Reset
// folding history on note". Inputs: input, drive_cv, bias_cv, threshold_cv,
// mix_cv, reset. Outputs: output, folded, dry, polarity.
inline constexpr std::size_t kWavefolderControls = 7;
inline constexpr std::size_t kWavefolderInputs = 6;
inline constexpr std::size_t kWavefolderOutputs = 4;

struct WavefolderSettings {
  double drive = 2.0;
  double bias = 0.0;
  double threshold = 1.0;
  double mix = 1.0;
  double gain = 1.0;
  double offset = 0.0;
  friend bool operator==(const WavefolderSettings&, const WavefolderSettings&) = default;
};

struct WavefolderState {
  WavefolderSettings settings;
  double x_prev = 0.0;
  double u_prev = 0.0;
  bool reset_armed = false;
};

// Clamps each setting to its range; a non-finite one takes its default, and
// a mix above 1 reads as 1.
WavefolderSettings sanitize_wavefolder_settings(WavefolderSettings settings) noexcept;

// The sanitized settings from the controls plus the CV inputs (inputs empty:
// the controls alone).
WavefolderSettings wavefolder_settings(std::span<const float> controls,
                                       std::span<const float> inputs) noexcept;

// Settings from the controls, empty history.
WavefolderState wavefolder_new(std::span<const float> controls) noexcept;

// The normalised fold: the period-4 triangle through 0 with peaks +1 at 1
// and -1 at -1 (0 for a non-finite argument).
double wavefolder_transfer(double u) noexcept;

// The exact average of the fold over [min(a, b), max(a, b)]; the fold itself
// when a equals b.
double wavefolder_average(double a, double b) noexcept;

// One sample; writes the four outputs.
void wavefolder_step(WavefolderState& state, std::span<const float> inputs,
                     std::span<const float> controls, std::span<float> outputs) noexcept;

// Voice reset, and note start when control 6 is high: the interval
// endpoints return to 0 and the reset input disarms.
void wavefolder_restart(WavefolderState& state) noexcept;

inline bool wavefolder_restarts_on_note(float target) noexcept { return target >= 0.5f; }

}  // namespace veltrane::synth
