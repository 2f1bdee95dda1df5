// The plate reverb: a mono sum through a predelay and four input allpasses
// into a four-line tank joined by a Householder matrix, each branch damped,
// DC-blocked and through a slowly modulated allpass, with two output
// diffusers per side, the wet output stage and a dry/wet mix. Signal
// arithmetic is binary32; every line comes from the plate layout, so the
// unit and the storage plan never differ.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"
#include "core/fx/units/common/wet_stages.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kPlateReverbValueCount = 9;

// A glide towards a target with an 18 ms time constant.
struct PlateDiffusionSmoother {
  double value = 1;
  double target = 1;
  double coefficient = 1;
};

struct PlateAllpass {
  HistoryLine line;
  float coefficient = 0;
};

struct PlateTankBranch {
  HistoryLine line;
  float damping_state = 0;
  float dc_state = 0;
  double lfo_phase = 0;
  double lfo_increment = 0;
  HistoryLine modulated;
  std::uint64_t modulated_tap = 0;
};

struct PlateReverb {
  HistoryLine predelay;
  std::array<PlateAllpass, 4> input;
  std::array<PlateTankBranch, 4> tank;
  // Left first, left second, right first, right second.
  std::array<PlateAllpass, 4> output;
  std::uint64_t excursion = 0;
  float damping_coefficient = 0;
  float dc_coefficient = 0;
  PlateDiffusionSmoother input_diffusion;
  PlateDiffusionSmoother tank_diffusion;
  double decay = 0.8;
  double damping = 0.4;
  double mix = 0.3;
  double predelay_ms = 20;
  double sample_rate = 48000;
  bool running = false;
  WetOutputStage wet;
  // The nine values as last applied, so that only a change acts.
  std::array<double, kPlateReverbValueCount> applied{};
};

// Allocates every line of the layout and sets the defaults; no values yet.
PlateReverb build_plate_reverb(const PlateReverbLayout& layout);
// The unit with the node's nine values applied (at least four required).
PlateReverb plate_reverb_build(const PlateReverbLayout& layout, std::span<const double> values);
// Decay, damping, mix and predelay ms; a non-finite value keeps the old one.
void plate_reverb_set_core(PlateReverb& unit, std::span<const double, 4> values) noexcept;
void plate_reverb_set_damping(PlateReverb& unit, double damping) noexcept;
void plate_reverb_set_diffusion(PlateReverb& unit, double input, double tank) noexcept;
// The runtime construction's names for the same two setters.
inline void reverb_set_damping(PlateReverb& unit, double damping) noexcept {
  plate_reverb_set_damping(unit, damping);
}
inline void reverb_set_diffusion(PlateReverb& unit, double input, double tank) noexcept {
  plate_reverb_set_diffusion(unit, input, tank);
}
// Applies the groups of the nine values that changed since last applied.
void plate_reverb_update(PlateReverb& unit, std::span<const double> values);
std::array<float, 2> plate_reverb_process(PlateReverb& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as `plate_reverb_process`
// gives it: the predelay, each diffuser and the LFO sines over a stretch of
// frames at a time, the tank frame by frame.
void plate_reverb_process_block(PlateReverb& unit, float* interleaved, std::size_t frames) noexcept;
void plate_reverb_reset(PlateReverb& unit) noexcept;
bool plate_reverb_is_silent(const PlateReverb& unit) noexcept;
// Whether the unit's lines are the ones the layout plans.
bool plate_reverb_matches_layout(const PlateReverb& unit, const PlateReverbLayout& layout) noexcept;

}  // namespace veltrane::fx
