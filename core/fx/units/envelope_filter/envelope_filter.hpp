// The envelope filter: a resonant state-variable filter per channel whose
// cutoff follows a filtered sidechain's level, sweeping up from a base (or
// down from the top) over a span in octaves, with a low/band/high-pass
// morph and a body filter that keeps the dry bass out of the effect.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/dsp/one_pole_smoother.hpp"
#include "core/filter/state_variable.hpp"
#include "core/fx/units/common/wet_stages.hpp"

namespace veltrane::fx {

// The `envelope_filter` kind's values, in descriptor order.
inline constexpr std::size_t kEnvelopeFilterValueCount = 18;

struct EnvelopeDetector {
  double peak = 0.0;
  double mean_square = 0.0;
  double envelope = 0.0;
};

struct EnvelopeFilter {
  std::array<double, kEnvelopeFilterValueCount> values{};
  CutFilterPair cut;
  std::array<EnvelopeDetector, 2> detector;
  std::array<filter::TptStateVariableFilterF64, 2> main;
  std::array<filter::TptStateVariableFilterF64, 2> body;
  double attack_coefficient = 1.0;
  double release_coefficient = 1.0;
  double mean_square_coefficient = 1.0;
  double peak_decay = 0.0;
  double sensitivity = 1.0;
  double wet_gain = 1.0;
  double base_cutoff = 115.0;
  double top_cutoff = 115.0;
  dsp::OnePoleSmoother direction;
  dsp::OnePoleSmoother listen;
  // For display.
  std::array<double, 2> cutoff{};
  double rate = 48000.0;
};

// Stops the program unless given exactly 18 values.
EnvelopeFilter envelope_filter_new(float rate, std::span<const double> values);
void envelope_filter_update(EnvelopeFilter& unit, std::span<const double> values);
std::array<float, 2> envelope_filter_process(EnvelopeFilter& unit, float left,
                                             float right) noexcept;
// envelope_filter_process over `frames` interleaved stereo frames, in
// place: the sweep's powers and the cutoffs' tangents of a block each in one
// pass of the engine's block functions.
void envelope_filter_process_block(EnvelopeFilter& unit, float* interleaved,
                                   std::size_t frames) noexcept;
void envelope_filter_reset(EnvelopeFilter& unit) noexcept;
bool envelope_filter_is_silent(const EnvelopeFilter& unit) noexcept;

}  // namespace veltrane::fx
