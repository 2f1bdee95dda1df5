// The engine's slot for background voice workers and the error of offline
// voice rendering. The pool itself is built above the engine; the slot keeps
// it as the interface sources see.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/synth/instruments/source/voice_workers.hpp"

namespace veltrane::synth {

struct OfflineError {
  enum class Kind : std::uint8_t { Workers, InvalidThreads, AlreadyRendering };
  Kind kind = Kind::AlreadyRendering;
  // `Workers`: the pool's own build error.
  std::string workers;
  friend bool operator==(const OfflineError&, const OfflineError&) = default;
};

std::string fmt_offline_error(const OfflineError& error);

// Guarded by `lock`, which is held only while the fields are read or
// replaced, never while the pool renders.
struct OfflineWorkerSlot {
  std::mutex lock;
  bool enabled = false;
  // The resolved thread count, 1 to 16, once enabled.
  std::uint64_t worker_count = 0;
  // Absent until created, eagerly or on first use.
  std::shared_ptr<VoiceWorkerPool> pool;
};

}  // namespace veltrane::synth
