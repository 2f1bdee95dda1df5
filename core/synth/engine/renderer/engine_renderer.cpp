#include "core/synth/engine/renderer/engine_renderer.hpp"

namespace veltrane::synth {}  // namespace veltrane::synth
