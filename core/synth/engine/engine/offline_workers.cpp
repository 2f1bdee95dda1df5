/*
 * Manages the voice worker pool that an engine's slot shares between its sources. Configuring the
 * slot enables it and fixes the thread count, creating the pool at once only if asked to.
 * Attaching hands the pool to a source that wants it and creates it first if there is none yet.
 * Both work on the slot under its lock, but drop an old pool or call into the source to attach
 * after releasing it.
 */
#include "core/synth/engine/engine/offline_workers.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"

namespace veltrane::synth {

namespace {

constexpr std::string_view kPoisonedSlotText = "called `Result::unwrap()` on an `Err` value";

// The slot lock failing is an invariant failure, not an error to report.
std::unique_lock<std::mutex> lock_worker_slot(OfflineWorkerSlot& slot) {
  try {
    return std::unique_lock<std::mutex>(slot.lock);
  } catch (const std::system_error&) {
    base::internal_error(kPoisonedSlotText);
  }
}

// Both callers hold the slot lock, so the factory runs under it and must not take that lock
// itself.
tl::expected<std::shared_ptr<VoiceWorkerPool>, OfflineError> create_slot_pool(
    const OfflineWorkerSlot& slot, std::uint64_t threads) {
  if (slot.factory == nullptr) {
    return tl::unexpected(
        OfflineError{OfflineError::Kind::Workers, "no worker pool is available to this engine"});
  }
  return slot.factory(threads);
}

}  // namespace

std::string fmt_offline_error(const OfflineError& error) {
  switch (error.kind) {
    case OfflineError::Kind::Workers:
      return "could not create offline workers: " + error.workers;
    case OfflineError::Kind::InvalidThreads:
      return "offline worker count must be 0 (automatic) or 1..=16";
    case OfflineError::Kind::AlreadyRendering:
      break;
  }
  return "offline execution must be prepared before the first engine render";
}

tl::expected<std::uint64_t, OfflineError> resolve_offline_worker_count(std::uint64_t requested,
                                                                       std::uint64_t processors) {
  if (requested > kOfflineThreadLimit) {
    return tl::unexpected(OfflineError{OfflineError::Kind::InvalidThreads, {}});
  }
  // An explicit request is not reduced to the processor count: 8 on a machine with 4 stays 8. Only
  // the automatic choice below depends on the machine.
  if (requested != 0) return requested;
  // The standard library reports 0 when it cannot tell the number of processors.
  if (processors == 0) return 1;
  return std::min(processors, kOfflineThreadLimit);
}

tl::expected<std::uint64_t, OfflineError> resolve_offline_worker_count(std::uint64_t requested) {
  return resolve_offline_worker_count(requested, std::thread::hardware_concurrency());
}

tl::expected<void, OfflineError> configure_worker_slot(OfflineWorkerSlot& slot,
                                                       std::uint64_t requested, bool needed_now) {
  const auto threads = resolve_offline_worker_count(requested);
  if (!threads) return tl::unexpected(threads.error());
  std::shared_ptr<VoiceWorkerPool> released;
  {
    std::unique_lock<std::mutex> held = lock_worker_slot(slot);
    std::shared_ptr<VoiceWorkerPool> pool;
    // An unchanged thread count keeps the existing pool. A changed one drops it, and unless
    // workers are needed now the slot stays empty until a source attaches.
    if (slot.enabled && slot.worker_count == *threads && slot.pool != nullptr) {
      pool = slot.pool;
    } else if (needed_now) {
      auto created = create_slot_pool(slot, *threads);
      // Returning before the exchange leaves the slot's previous pool, count and enabled state
      // untouched.
      if (!created) return tl::unexpected(created.error());
      pool = std::move(*created);
    }
    // If the pool was kept, `released` is just a second reference to it, and resetting that stops
    // no threads.
    released = std::exchange(slot.pool, std::move(pool));
    slot.enabled = true;
    slot.worker_count = *threads;
  }
  // The old pool's threads are let go outside the lock.
  released.reset();
  return {};
}

tl::expected<std::optional<OfflineWorkerAttachment>, OfflineError> attach_worker_slot(
    OfflineWorkerSlot& slot, InstrumentSource& source) {
  // Asked before the lock is taken, so a source that wants no workers never causes a pool to be
  // created.
  if (!source.wants_voice_workers()) return std::nullopt;
  std::shared_ptr<VoiceWorkerPool> pool;
  {
    std::unique_lock<std::mutex> held = lock_worker_slot(slot);
    if (!slot.enabled) return std::nullopt;
    if (slot.pool == nullptr) {
      auto created = create_slot_pool(slot, slot.worker_count);
      if (!created) return tl::unexpected(created.error());
      slot.pool = std::move(*created);
    }
    // The local reference keeps the pool alive if the slot is reconfigured while the source
    // attaches outside the lock.
    pool = slot.pool;
  }
  // Read before the next line moves `pool` away.
  const std::uint64_t threads = pool->thread_count();
  const std::uint64_t bytes = source.attach_voice_workers(std::move(pool));
  return OfflineWorkerAttachment{threads, 1, bytes};
}

}  // namespace veltrane::synth
