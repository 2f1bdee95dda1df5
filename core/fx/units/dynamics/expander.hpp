// The expander: a downward expander with hysteresis and hold on a filtered
// peak/RMS sidechain, optionally looking ahead by delaying the audio (and
// the sidechain it may listen to) by a fixed number of frames.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/dsp/one_pole_smoother.hpp"
#include "core/fx/kernels/unit_kernels.hpp"
#include "core/fx/units/common/lookahead_ring.hpp"
#include "core/fx/units/common/wet_stages.hpp"

namespace veltrane::fx {

// The `expander` kind's values, in descriptor order.
inline constexpr std::size_t kExpanderValueCount = 16;

struct Expander {
  ExpanderGateState left_gate;
  ExpanderGateState right_gate;
  ExpanderGateState linked_gate;
  LookaheadRing lookahead;
  double rate = 48000.0;
  CutFilterPair cut;
  std::array<double, 2> peak{};
  std::array<double, 2> mean_square{};
  ExpanderGateSettings gate;
  double peak_decay = 0.0;
  double mean_square_coefficient = 1.0;
  dsp::OnePoleSmoother listen;
  // The values last applied; the frame reads blend, link and mix here.
  std::array<double, kExpanderValueCount> values{};
};

// Stops the program unless given exactly 16 values.
Expander expander_new(double rate, LookaheadLength lookahead, std::span<const double> values);
void expander_update(Expander& unit, std::span<const double> values) noexcept;
std::array<float, 2> expander_process(Expander& unit, float left, float right) noexcept;
// expander_process over `frames` interleaved stereo frames, in place.
void expander_process_block(Expander& unit, float* interleaved, std::size_t frames) noexcept;
void expander_reset(Expander& unit) noexcept;
bool expander_is_silent(const Expander& unit) noexcept;

}  // namespace veltrane::fx
