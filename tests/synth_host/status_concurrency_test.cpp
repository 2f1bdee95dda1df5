// Lock-free words the audio thread publishes while control threads read.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "core/synth_host/runtime/render_diagnostics.hpp"
#include "core/synth_host/runtime/session_status_cell.hpp"

namespace veltrane::synth_host {
namespace {

// The writer always installs and renders the same number, so a torn read
// shows as installed and last rendered apart, or as a number going back.
TEST(StatusConcurrency, SnapshotsNeverSeeAHalfPublishedStatus) {
  SessionStatusCell cell(9);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    // The cell starts with number 1 installed and nothing rendered, which is what the reader
    // accepts while last_rendered is empty, so published numbers begin at 2.
    for (std::uint64_t n = 2; n < 200000; ++n) {
      // Admitting comes first: with the two calls swapped, a reader could see n installed while
      // latest_admitted is still n - 1.
      cell.admit(n);
      session_status_publish_rendered(cell, n, true);
    }
    done.store(true, std::memory_order_release);
  });
  std::uint64_t previous = 0;
  std::uint64_t reads = 0;
  // The floor of 1000 reads keeps the checks running even when the writer finishes before this
  // thread gets going.
  while (!done.load(std::memory_order_acquire) || reads < 1000) {
    const SessionStatus status = session_status_snapshot(cell);
    ++reads;
    if (!status.last_rendered) {
      ASSERT_EQ(status.installed.number, 1u);
      continue;
    }
    ASSERT_EQ(*status.last_rendered, status.installed);
    ASSERT_GE(status.latest_admitted.number, status.installed.number);
    ASSERT_GE(status.installed.number, previous);
    previous = status.installed.number;
  }
  audio.join();
}

TEST(StatusConcurrency, DiagnosticRecordsArriveWholeAndInOrder) {
  RenderDiagnosticProducer producer = render_diagnostic_producer_create().value();
  constexpr std::uint64_t kFaults = 20000;
  std::thread audio([&] {
    for (std::uint64_t i = 1; i <= kFaults; ++i) {
      RenderDiagnosticRecord record;
      record.fault = synth::RenderFault{};
      record.fault->offset = i;
      record.completed = i;
      record.work.values.fill(i);
      render_diagnostic_push(producer, SessionRevision{1, i}, i + 1, record);
    }
  });
  std::uint64_t last = 0;
  std::uint64_t taken = 0;
  std::array<RenderDiagnosticRecord, 8> out{};
  for (;;) {
    // Health must be read before the pop. Popping first could find the ring empty just before the
    // last record arrives, then read ordinal 20000 and stop with that record still queued, leaving
    // the final sum one short.
    const RenderDiagnosticHealth health = render_diagnostic_health_read(*producer.shared());
    const std::size_t n = producer.ring()->pop_some(out);
    for (std::size_t k = 0; k < n; ++k) {
      const RenderDiagnosticRecord& r = out[k];
      // Dropped records use up ordinals too, so a jump from 5 to 9 is fine and only a repeat or a
      // step back fails.
      ASSERT_GT(r.ordinal, last);
      last = r.ordinal;
      ASSERT_EQ(r.fault->offset, r.ordinal);
      ASSERT_EQ(r.scope.number, r.ordinal);
      ASSERT_EQ(r.requested, r.ordinal + 1);
      ASSERT_EQ(r.work.values[32], r.ordinal);
    }
    taken += n;
    if (health.ordinal == kFaults && n == 0) break;
  }
  audio.join();
  EXPECT_EQ(taken + render_diagnostic_health_read(*producer.shared()).dropped, kFaults);
}

}  // namespace
}  // namespace veltrane::synth_host
