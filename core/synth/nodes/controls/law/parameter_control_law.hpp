// The control law of one parameter of a compiled program, as the editor's
// parameter display shows it: what was authored, what clamping and the
// program's macro routes make of it, which modulations reach it, and the
// effective upper bound at a sample rate. Control side; allocates.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/parameter_value.hpp"
#include "core/synth/patch/routing.hpp"

namespace veltrane::synth {

struct Program;

// One macro route's share of a parameter's value.
struct MacroContribution {
  MappingValue macro_value;
  MappingValue amount;
  // amount x macro value in f64.
  double product = 0.0;
  MacroId macro = 0;
  friend bool operator==(const MacroContribution&, const MacroContribution&) = default;
};

struct ParameterControlLaw {
  std::vector<MacroContribution> macro_contributions;
  std::vector<ParameterModulation> modulations;
  ParameterValue authored = ParameterValue::binary32(0.0f);
  ParameterValue clamped = ParameterValue::binary32(0.0f);
  ParameterValue after_macros = ParameterValue::binary32(0.0f);
  std::size_t slot = 0;
  ParameterDescriptor descriptor;
  std::uint32_t sample_rate_hz = 0;
  float effective_maximum = 0.0f;
};

// None when the node or its kind's parameter is not in the program.
std::optional<ParameterControlLaw> parameter_control_law(const Program& program, NodeId node,
                                                         ParameterId parameter,
                                                         float sample_rate_hz);

// The parameter display's rate: a finite rate clamped to 8000..384000 Hz and
// rounded to the nearest integer, 48000 otherwise.
float control_law_sample_rate(float sample_rate_hz) noexcept;

}  // namespace veltrane::synth
