// Stages shared by the delay and reverb units: the low-cut/high-cut filter
// pair with its gliding on/off blend, the wet output stage (the pair and a
// gliding stereo width) and the room reverb's level ducker. Plain state;
// nothing allocates.
#pragma once

#include <array>
#include <cstddef>

namespace veltrane::fx {

// One one-pole section: a high-pass for the low cut, a low-pass for the high
// cut, blended in by `amount` (1 filtered, 0 bypassed).
struct CutFilterSection {
  double state_left = 0;
  double state_right = 0;
  double coefficient = 0;
  double coefficient_target = 0;
  double coefficient_factor = 1;
  double amount = 0;
  double amount_target = 0;
  double amount_factor = 1;
};

struct CutFilterPair {
  CutFilterSection low_cut;
  CutFilterSection high_cut;
  double sample_rate = 48000;
};

using StereoPair = std::array<double, 2>;

// Both sections off; settings glide over 12 ms once running.
CutFilterPair cut_filter_pair_new(double sample_rate) noexcept;
// A cutoff that is finite and above 0 turns its section on at the clamped
// frequency; any other turns it off. Not running: everything jumps.
void cut_filter_pair_set(CutFilterPair& pair, double low_cut_hz, double high_cut_hz, bool running);
StereoPair smoothed_gain_step_flush(CutFilterSection& section, StereoPair frame,
                                    bool high_pass) noexcept;
StereoPair cut_filter_pair_process(CutFilterPair& pair, StereoPair frame) noexcept;
// The sections' state below this magnitude is flushed to zero.
inline constexpr double kCutFilterStateFloor = 1e-24;
// Both sections on with their glides at rest: each next frame takes their
// present coefficients and amounts.
bool cut_filter_pair_rests_on(const CutFilterPair& pair) noexcept;
// `frames` frames of the pair in place, each as `cut_filter_pair_process`
// gives it; a section whose glides rest runs without them.
void cut_filter_pair_process_block(CutFilterPair& pair, double* left, double* right,
                                   std::size_t frames) noexcept;

struct WetOutputStage {
  CutFilterPair filters;
  double width = 1;
  double width_target = 1;
  double width_factor = 1;
  bool running = false;
};

WetOutputStage wet_output_stage_new(double sample_rate) noexcept;
void wet_output_stage_set(WetOutputStage& stage, double low_cut_hz, double high_cut_hz,
                          double width);
void wet_output_stage_reset(WetOutputStage& stage) noexcept;
StereoPair wet_output_stage_process(WetOutputStage& stage, double left, double right) noexcept;
// Binary32 in and out, binary64 inside.
std::array<float, 2> wet_output_stage_process_f32(WetOutputStage& stage, float left,
                                                  float right) noexcept;
// `frames` frames in place, each as `wet_output_stage_process` gives it.
void wet_output_stage_process_block(WetOutputStage& stage, double* left, double* right,
                                    std::size_t frames) noexcept;
// `frames` binary32 frames in place, each as `wet_output_stage_process_f32`
// gives it.
void wet_output_stage_process_block_f32(WetOutputStage& stage, float* left, float* right,
                                        std::size_t frames) noexcept;
// Whether the next frame, and every frame after it until a setting changes,
// passes its input through unchanged: both filters off and at rest, the
// width exactly 1.
bool wet_output_stage_passes(const WetOutputStage& stage) noexcept;
// What a frame of a stage that passes leaves behind, for a block that skips
// its frames.
void wet_output_stage_pass(WetOutputStage& stage) noexcept;
// The four filter states are exactly 0.
bool wet_output_stage_is_silent(const WetOutputStage& stage) noexcept;

// The room reverb's wet ducking by the dry level.
struct LevelDucker {
  float envelope = 0;
  float attack = 1;
  float release = 1;
  float amount = 0;
};

std::array<float, 2> level_ducker_process(LevelDucker& ducker, std::array<float, 2> level,
                                          std::array<float, 2> ducked) noexcept;

}  // namespace veltrane::fx
