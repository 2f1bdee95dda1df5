// An owned effect graph runtime and an owned insert chain, kept behind
// pointers so the engine's records stay light and both can be handed
// between threads whole.
#pragma once

#include <memory>

namespace veltrane::fx {
struct EffectGraphRuntime;
}

namespace veltrane::synth {

struct EffectInsertChain;

struct EffectRuntimeDeleter {
  void operator()(fx::EffectGraphRuntime* runtime) const noexcept;
};

using EffectRuntimeBox = std::unique_ptr<fx::EffectGraphRuntime, EffectRuntimeDeleter>;

struct EffectChainDeleter {
  void operator()(EffectInsertChain* chain) const noexcept;
};

using EffectChainBox = std::unique_ptr<EffectInsertChain, EffectChainDeleter>;

}  // namespace veltrane::synth
