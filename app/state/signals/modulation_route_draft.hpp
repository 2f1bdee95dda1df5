// The new parameter modulation route the Parameter modulation window
// builds: the target chosen beside a parameter, the source output and the
// mapping, kept across frames. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/routing.hpp"

namespace veltrane::app {

struct ModulationRouteDraft {
  std::optional<synth::ParameterKey> target;
  synth::NodeId source_node = 0;
  std::uint8_t source_port = 0;
  // Each in f32 or f64, as the patch keeps them.
  synth::MappingValue scale = synth::MappingValue::binary32(1.0f);
  synth::MappingValue offset = synth::MappingValue::binary32(0.0f);
};

}  // namespace veltrane::app
