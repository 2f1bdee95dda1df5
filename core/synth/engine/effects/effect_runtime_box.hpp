// An owned effect graph runtime, kept behind a pointer so the engine's
// records stay light and a runtime can be handed between threads whole.
#pragma once

#include <memory>

namespace veltrane::fx {
struct EffectGraphRuntime;
}

namespace veltrane::synth {

struct EffectRuntimeDeleter {
  void operator()(fx::EffectGraphRuntime* runtime) const noexcept;
};

using EffectRuntimeBox = std::unique_ptr<fx::EffectGraphRuntime, EffectRuntimeDeleter>;

}  // namespace veltrane::synth
