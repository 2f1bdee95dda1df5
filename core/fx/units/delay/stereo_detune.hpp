// The stereo detune: two slightly pitch-shifted, delayed and panned voices
// added to the dry signal. Each voice's read position drifts through a
// filtered copy of the input at the rate its detune sets; when it has drifted
// too far it splices, over 6 ms, to a position chosen by correlation. A slow
// drift varies each voice's pitch and a transient detector ducks a voice
// while it reads an attack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/filter/state_variable.hpp"
#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kStereoDetuneValueCount = 17;

struct DetuneVoice {
  bool splicing = false;
  // The position read until the splice has faded it out (frames).
  double outgoing = 0;
  std::uint64_t splice_length = 0;
  std::uint64_t splice_counter = 0;
  double base = 0;
  double offset = 0;
  float pan_left = 0;
  float pan_right = 0;
  double ratio = 1;
  double drift_phase = 0;  // cycles
  float fast = 0;
  float slow = 0;
  float hold = 0;
};

// High-pass (while the low cut is above 0), then low-pass.
struct DetuneInputFilters {
  double low_cut_hz = 0;
  filter::TptStateVariableFilterF64 high_pass;
  filter::TptStateVariableFilterF64 low_pass;
};

struct StereoDetune {
  DetuneVoice voice_a;
  DetuneVoice voice_b;
  HistoryLine left;
  HistoryLine right;
  DetuneInputFilters left_filters;
  DetuneInputFilters right_filters;
  // As last applied; NaN after construction, so the first update applies all.
  std::array<double, kStereoDetuneValueCount> values{};
  float rate = 48000;
  float voice_input = 0;
  float voice_input_factor = 1;
  float fast_release_factor = 1;
  float slow_factor = 1;
  float recovery_factor = 1;
};

// What a voice reads: its own line, blended towards the other by the voice
// input (0 own channel, 0.5 the mono average).
struct DetuneVoiceContext {
  const HistoryLine* own = nullptr;
  const HistoryLine* other = nullptr;
  float blend = 0;
};

struct DetuneWindow {
  double low = 0;
  double high = 0;
};

float detune_blend_read(const DetuneVoiceContext& voice, double position) noexcept;
// The position in the window whose next 8 ms best match those at the current
// position, leaning towards the preferred one; the preferred position itself
// when the reference holds no energy.
double detune_splice_search(const DetuneVoiceContext& voice, double current, DetuneWindow window,
                            double preferred, double rate);

// Stops the program unless given exactly 17 values.
StereoDetune stereo_detune_new(const DelayLayout& layout, std::span<const double> values);
void stereo_detune_set_parameters(StereoDetune& unit, std::span<const double> values) noexcept;
std::array<float, 2> stereo_detune_process(StereoDetune& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as
// `stereo_detune_process` gives it, the drift's sines and powers of two
// taken over the block.
void stereo_detune_process_block(StereoDetune& unit, float* interleaved, std::size_t frames);
void stereo_detune_reset(StereoDetune& unit) noexcept;
bool stereo_detune_is_silent(const StereoDetune& unit) noexcept;

}  // namespace veltrane::fx
