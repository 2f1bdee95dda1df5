// A wavetable mixture template bound to a lookup rate: the frequency band of
// each mip level at that rate. Light on purpose, for the node resources that
// hold one per wavetable; the template itself is in wavetable_mixture.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/storage/synthesis_budget.hpp"

namespace veltrane::synth {

struct WavetableMixtureTemplate;

// The band of one level at the bound rate: reads at f in [lower_edge,
// lower_edge + width] blend toward level k + 1 with weight (f - lower) /
// width.
struct MixtureBandRecord {
  std::uint32_t harmonic_limit = 0;
  double lower_edge = 0.0;
  double width = 0.0;
  double level_step_bound = 0.0;
};

struct MixtureRateBinding {
  std::shared_ptr<const WavetableMixtureTemplate> mixture;
  std::vector<MixtureBandRecord> bands;
  double sample_rate = 0.0;
  double limit = 0.0;
  std::optional<storage::SynthesisReservation> lease;
};

}  // namespace veltrane::synth
