// The engine's slot for background voice workers and the error of offline
// voice rendering. The pool itself is built above the engine, on a
// work-stealing pool: whoever provides it installs its factory in the slot,
// and sources see the pool only as the interface they render through.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "core/synth/instruments/source/voice_workers.hpp"

namespace veltrane::synth {

class InstrumentSource;

inline constexpr std::uint64_t kOfflineThreadLimit = 16;

struct OfflineError {
  enum class Kind : std::uint8_t { Workers, InvalidThreads, AlreadyRendering };
  Kind kind = Kind::AlreadyRendering;
  // `Workers`: the pool's own build error.
  std::string workers;
  friend bool operator==(const OfflineError&, const OfflineError&) = default;
};

std::string fmt_offline_error(const OfflineError& error);

// Builds a pool of exactly `threads` threads (1 to 16).
using OfflinePoolFactory =
    tl::expected<std::shared_ptr<VoiceWorkerPool>, OfflineError> (*)(std::uint64_t threads);

// Guarded by `lock`, which is held only while the fields are read or
// replaced, never while the pool renders.
struct OfflineWorkerSlot {
  std::mutex lock;
  bool enabled = false;
  // The resolved thread count, 1 to 16, once enabled.
  std::uint64_t worker_count = 0;
  // Absent until created, eagerly or on first use.
  std::shared_ptr<VoiceWorkerPool> pool;
  // Without one, a pool that has to be created cannot be.
  OfflinePoolFactory factory = nullptr;
};

// 0 is automatic: the processors the system reports, at most 16, or 1 when
// it reports none.
tl::expected<std::uint64_t, OfflineError> resolve_offline_worker_count(std::uint64_t requested);
// As above with the processor count given (0: unknown).
tl::expected<std::uint64_t, OfflineError> resolve_offline_worker_count(std::uint64_t requested,
                                                                       std::uint64_t processors);

// A bad count is refused before the slot is touched; a pool that cannot be
// built leaves the slot as it was. The same count on an enabled slot keeps
// its pool; another count lets the old one go (it lives on while sources
// hold it).
tl::expected<void, OfflineError> configure_worker_slot(OfflineWorkerSlot& slot,
                                                       std::uint64_t requested, bool needed_now);

// What one source took from the slot.
struct OfflineWorkerAttachment {
  std::uint64_t threads = 0;
  std::uint64_t pools = 0;
  // The source's answer: bytes of worker scratch it reserved.
  std::uint64_t scratch_bytes = 0;
  friend bool operator==(const OfflineWorkerAttachment&, const OfflineWorkerAttachment&) = default;
};

// Nothing when the source renders no voices on workers or the slot is not
// enabled; creates the slot's pool on first use.
tl::expected<std::optional<OfflineWorkerAttachment>, OfflineError> attach_worker_slot(
    OfflineWorkerSlot& slot, InstrumentSource& source);

}  // namespace veltrane::synth
