// The stereo chorus: up to four voices per channel read from two lines of dry
// input at delays spread around a base delay, each swept by a sine or
// triangle with its own phase, the sweep optionally locked to the tempo.
// Every setting glides internally (18 ms), voices fade in and out with the
// output normalised by their sum, and the wet sum passes the wet output
// stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"
#include "core/fx/units/common/wet_stages.hpp"

namespace veltrane::fx {

// Values in the kind's descriptor order, voices first.
inline constexpr std::size_t kStereoChorusValueCount = 15;
inline constexpr std::size_t kStereoChorusVoices = 4;

struct StereoChorusSettings {
  double lfo_rate_hz = 0.65;
  double cycle_beats = 0;
  double base_delay_ms = 9;
  double excursion_ms = 3.2;
  double tap_spread_ms = 7;
  double phase_spread = 0.9;
  double right_phase_degrees = 110;
  double triangle_blend = 0;
  double drift = 0.18;
  double wet_low_cut_hz = 120;
  double wet_high_cut_hz = 9600;
  double width = 1;
  double wet_gain_db = 0;
  double mix = 0.36;
  std::uint8_t voices = 3;
  friend bool operator==(const StereoChorusSettings&, const StereoChorusSettings&) = default;
};

// current + factor (target - current); the target exactly at factor 1.
struct ChorusSmoother {
  double current = 0;
  double target = 0;
  double factor = 1;
};

struct StereoChorus {
  HistoryLine left;
  HistoryLine right;
  std::array<ChorusSmoother, kStereoChorusVoices> enables{};
  double base_frames = 0;
  double spread_frames = 0;
  DelayPairCrossfade crossfade;
  double rate = 48000;
  double tempo = 120;
  StereoChorusSettings settings;
  double phase = 0;
  double drift_phase = 0;
  ChorusSmoother increment;
  ChorusSmoother excursion;
  ChorusSmoother phase_spread;
  ChorusSmoother right_phase;
  ChorusSmoother triangle_blend;
  ChorusSmoother drift;
  ChorusSmoother mix;
  ChorusSmoother wet_gain;
  WetOutputStage wet;
  bool running = false;
};

// The stepped voice count as the factory and the update path pass it on:
// clamped to 0..255 with the fraction dropped, NaN as 0.
double stereo_chorus_voice_value(double voices) noexcept;
// Non-finite values take their defaults, every value is clamped to its range;
// voices 0 becomes 1 and above 4 becomes 4.
StereoChorusSettings stereo_chorus_sanitize(std::span<const double> values) noexcept;

// Stops the program unless given exactly 15 values.
StereoChorus stereo_chorus_new(const DelayLayout& layout, std::span<const double> values);
void stereo_chorus_set_parameters(StereoChorus& unit, std::span<const double> values);
// Ignores a tempo that is not finite and above 0, or that did not change.
void stereo_chorus_set_tempo(StereoChorus& unit, double tempo) noexcept;
void stereo_chorus_apply(StereoChorus& unit);
std::array<float, 2> stereo_chorus_process(StereoChorus& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as
// `stereo_chorus_process` gives it, the sweep's sines taken over the block.
void stereo_chorus_process_block(StereoChorus& unit, float* interleaved,
                                 std::size_t frames) noexcept;
void stereo_chorus_reset(StereoChorus& unit);
bool stereo_chorus_is_silent(const StereoChorus& unit) noexcept;

}  // namespace veltrane::fx
