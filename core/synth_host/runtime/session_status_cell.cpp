/*
 * Publishes and reads the session numbers with a sequence counter that is odd during a write. The
 * writer never waits; a reader retries until it has a set of numbers that no publication touched
 * meanwhile. The counter has no guard against two writers, so only one thread may publish.
 * Classification then works on the finished snapshot alone and touches no atomics.
 */
#include "core/synth_host/runtime/session_status_cell.hpp"

#include <algorithm>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace veltrane::synth_host {
namespace {

void status_spin_pause(unsigned& spins) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
  // A writer descheduled mid-publication would otherwise be spun against
  // for a whole time slice.
  if (++spins % 64 == 0) std::this_thread::yield();
}

}  // namespace

void session_status_publish_rendered(SessionStatusCell& cell, std::uint64_t number,
                                     bool rendered) noexcept {
  cell.sequence_.fetch_add(1, std::memory_order_seq_cst);
  // Keeps the odd count ahead of the number stores: a reader that picks up a new number also finds
  // the counter changed and retries.
  std::atomic_thread_fence(std::memory_order_release);
  cell.installed_.store(number, std::memory_order_relaxed);
  // A block without frames leaves the previous rendered number in place.
  if (rendered) cell.last_rendered_.store(number, std::memory_order_relaxed);
  cell.sequence_.fetch_add(1, std::memory_order_seq_cst);
}

SessionStatus session_status_snapshot(const SessionStatusCell& cell) noexcept {
  unsigned spins = 0;
  for (;;) {
    const std::uint64_t before = cell.sequence_.load(std::memory_order_acquire);
    if (before & 1) {
      status_spin_pause(spins);
      continue;
    }
    const std::uint64_t admitted = cell.latest_admitted_.load(std::memory_order_acquire);
    const std::uint64_t installed = cell.installed_.load(std::memory_order_relaxed);
    const std::uint64_t rendered = cell.last_rendered_.load(std::memory_order_relaxed);
    // Keeps the loads above from moving past the second read of the counter, which would let a
    // torn pair go unnoticed.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after = cell.sequence_.load(std::memory_order_relaxed);
    const std::uint64_t admitted_again = cell.latest_admitted_.load(std::memory_order_relaxed);
    // The admitted number is stored outside the sequence, so an unchanged counter says nothing
    // about it and it is compared separately.
    if (after != before || admitted_again != admitted) {
      status_spin_pause(spins);
      continue;
    }
    const std::uint64_t identity = cell.identity_;
    SessionStatus status;
    // The maximum keeps the reported admitted number from ever falling below the installed one.
    status.latest_admitted = SessionRevision{identity, std::max(admitted, installed)};
    status.installed = SessionRevision{identity, installed};
    if (rendered != 0) status.last_rendered = SessionRevision{identity, rendered};
    return status;
  }
}

RevisionProgress session_status_classify(const SessionStatus& status, std::uint64_t identity,
                                         std::uint64_t number) noexcept {
  if (identity != status.latest_admitted.owner) return RevisionProgress::Foreign;
  // With 5 admitted and 4 installed, 6 is Ahead, 4 is Superseded although it is still installed,
  // and 5 is Pending.
  if (number > status.latest_admitted.number) return RevisionProgress::Ahead;
  if (number < status.latest_admitted.number) return RevisionProgress::Superseded;
  const SessionRevision revision{identity, number};
  if (revision != status.installed) return RevisionProgress::Pending;
  if (!status.last_rendered || *status.last_rendered != revision) {
    return RevisionProgress::Installed;
  }
  return RevisionProgress::Rendered;
}

}  // namespace veltrane::synth_host
