#include "core/synth/engine/output/prepared_output.hpp"

namespace veltrane::synth {}  // namespace veltrane::synth
