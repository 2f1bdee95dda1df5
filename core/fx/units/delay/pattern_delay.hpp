// The pattern delay: eight taps A to H at multiples of one base time (free or
// a note division of the tempo), each with its own level and pan; one tap
// feeds back through filters, cross-feed and a soft limit. The wet sum is
// ducked by the input, trimmed and passed through the wet output stage.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"
#include "core/fx/units/common/wet_stages.hpp"

namespace veltrane::fx {

// Fourteen values, then time factor, level and pan for each of the eight taps.
inline constexpr std::size_t kPatternDelayValueCount = 38;
inline constexpr std::size_t kPatternTapCount = 8;

struct PatternDelay {
  std::array<DelayCrossfade, kPatternTapCount> taps{};
  // Feedback low cut, feedback high cut, wet low cut, wet high cut, duck dB,
  // duck release, width and trim as last applied; NaN forces the next
  // control step to apply them all.
  std::array<double, 8> cache{};
  HistoryLine left;
  HistoryLine right;
  DelayCrossfade feedback_tap;
  std::array<double, kPatternDelayValueCount> values{};
  double rate = 48000;
  CutFilterPair feedback_filters;
  std::uint64_t countdown = 0;
  WetOutputStage wet;
  float envelope = 0;
  float attack_factor = 1;
  float release_factor = 0;
  float duck_depth = 0;
  float trim_gain = 1;
  bool running = false;
};

// Beats per base time of a timing division 1..7 ("1/4" .. "1/16").
double pattern_division_beats(std::uint64_t division) noexcept;
// The base time in ms: free or synced, 360 when not a number, within 20..1500.
double pattern_base_time_ms(double base_ms, double division, double tempo) noexcept;

// Stops the program unless given exactly 38 values.
PatternDelay pattern_delay_new(const DelayLayout& layout, std::span<const double> values);
// Takes the 38 smoothed values; the cached group applies at the next control
// step.
void pattern_delay_set_parameters(PatternDelay& unit, std::span<const double> values) noexcept;
std::array<float, 2> pattern_delay_process(PatternDelay& unit, float left, float right,
                                           double tempo) noexcept;
// `frames` interleaved stereo frames in place at one tempo, each as
// `pattern_delay_process` gives it. At rest (taps and settings still) the
// taps are read over stretches of frames.
void pattern_delay_process_block(PatternDelay& unit, float* interleaved, std::size_t frames,
                                 double tempo) noexcept;
void pattern_delay_reset(PatternDelay& unit) noexcept;
bool pattern_delay_is_silent(const PatternDelay& unit) noexcept;

float pattern_tap_read(const CrossfadeStep& tap, const HistoryLine& line) noexcept;
float pattern_feedback_tap_read(std::span<const CrossfadeStep, kPatternTapCount> taps,
                                const HistoryLine& line, std::uint64_t index);
float pattern_feedback_read(const CrossfadeStep& feedback_tap,
                            std::span<const CrossfadeStep, kPatternTapCount> taps,
                            const HistoryLine& line);
// |x| above 1 becomes sign(x) (2 - 1/|x|): continuous at 1, never reaching 2.
float pattern_soft_limit(float x) noexcept;

}  // namespace veltrane::fx
