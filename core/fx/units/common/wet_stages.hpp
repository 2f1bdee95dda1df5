// Stages shared by the delay and reverb units: the low-cut/high-cut filter
// pair with its gliding on/off blend, the wet output stage (the pair and a
// gliding stereo width) and the room reverb's level ducker. Plain state;
// nothing allocates.
#pragma once

#include <emmintrin.h>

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

// Whether each section's next frame leaves its glides where they are, and
// whether it is then off (passing its input through).
bool cut_filter_pair_rests(const CutFilterPair& pair, bool& low_off, bool& high_off) noexcept;

// A pair at rest (`cut_filter_pair_rests`) in SSE2 lanes, left low, for a
// loop that runs other work beside it: each step is one frame as
// `cut_filter_pair_process` gives it, each lane doing its channel's
// operations in order; a section that is off passes the frame through.
struct CutFilterPairLanes {
  __m128d low_g;
  __m128d low_a;
  __m128d high_g;
  __m128d high_a;
  __m128d low_state;
  __m128d high_state;
  bool low_on;
  bool high_on;
};

inline CutFilterPairLanes cut_filter_pair_lanes(const CutFilterPair& pair, bool low_off,
                                                bool high_off) noexcept {
  return {_mm_set1_pd(pair.low_cut.coefficient),
          _mm_set1_pd(pair.low_cut.amount),
          _mm_set1_pd(pair.high_cut.coefficient),
          _mm_set1_pd(pair.high_cut.amount),
          _mm_set_pd(pair.low_cut.state_right, pair.low_cut.state_left),
          _mm_set_pd(pair.high_cut.state_right, pair.high_cut.state_left),
          !low_off,
          !high_off};
}

// One section's one-pole low-pass in both lanes; its state below the floor
// is flushed to zero.
inline __m128d cut_filter_lanes_low_pass(__m128d x, __m128d& state, __m128d g) noexcept {
  const __m128d v = _mm_mul_pd(_mm_sub_pd(x, state), g);
  const __m128d lp = _mm_add_pd(state, v);
  state = _mm_add_pd(lp, v);
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), state);
  state = _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(kCutFilterStateFloor)), state);
  return lp;
}

inline __m128d cut_filter_pair_lanes_step(CutFilterPairLanes& lanes, __m128d x) noexcept {
  if (lanes.low_on) {
    const __m128d lp = cut_filter_lanes_low_pass(x, lanes.low_state, lanes.low_g);
    x = _mm_add_pd(x, _mm_mul_pd(lanes.low_a, _mm_sub_pd(_mm_sub_pd(x, lp), x)));
  }
  if (lanes.high_on) {
    const __m128d lz = cut_filter_lanes_low_pass(x, lanes.high_state, lanes.high_g);
    x = _mm_add_pd(x, _mm_mul_pd(lanes.high_a, _mm_sub_pd(lz, x)));
  }
  return x;
}

// The states back into the pair; a section that is off is left cleared, as
// a frame leaves it.
inline void cut_filter_section_lanes_store(bool on, __m128d state,
                                           CutFilterSection& section) noexcept {
  if (on) {
    _mm_storel_pd(&section.state_left, state);
    _mm_storeh_pd(&section.state_right, state);
  } else {
    section.state_left = 0;
    section.state_right = 0;
    section.amount = 0;
    section.amount_target = 0;
  }
}

inline void cut_filter_pair_lanes_store(const CutFilterPairLanes& lanes,
                                        CutFilterPair& pair) noexcept {
  cut_filter_section_lanes_store(lanes.low_on, lanes.low_state, pair.low_cut);
  cut_filter_section_lanes_store(lanes.high_on, lanes.high_state, pair.high_cut);
}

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
// Whether the stage's next frames, until a setting changes, run its filters
// at rest (`cut_filter_pair_rests`, each section's off flag set) at a width
// at rest, and do not pass their input through: then each frame is the
// pair's step (`CutFilterPairLanes`) and the width's fixed arithmetic, and
// the stage is left running.
bool wet_output_stage_rests(const WetOutputStage& stage, bool& low_off, bool& high_off) noexcept;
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
