/*
 * Joins two filter designs, half-band first and low-pass after it, into one table of binary64
 * taps.
 */
#include "core/synth/nodes/runtime/resources/generator_return.hpp"

#include "core/base/internal_error.hpp"
#include "core/fx/oversample/filter_design.hpp"

namespace veltrane::synth {

GeneratorReturnPlan plan_generator_return() {
  const fx::HalfbandCoefficients halfband = fx::design_halfband_kaiser_24();
  const auto lowpass = fx::design_kaiser_lowpass_79();
  // The second loop below reads a fixed 79 entries, so a shorter design has to be caught before
  // it.
  base::ensure(lowpass.size() == kGeneratorReturnLowpass,
               "assertion `left == right` failed: complete stored host return");
  GeneratorReturnPlan plan;
  for (std::size_t j = 0; j < kGeneratorReturnHalfband; ++j) {
    plan.taps[j] = static_cast<double>(halfband[j]);
  }
  for (std::size_t j = 0; j < kGeneratorReturnLowpass; ++j) {
    plan.taps[kGeneratorReturnHalfband + j] = static_cast<double>(lowpass[j]);
  }
  return plan;
}

}  // namespace veltrane::synth
