// The per-input state the applying thread rewrites while other threads read
// it: every read that succeeds is one whole snapshot, never a mix of two.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/synth/engine/mpe/mpe_input_host.hpp"

namespace veltrane::synth {
namespace {

MpeInputTelemetry snapshot_number(std::uint64_t n) {
  MpeInputTelemetry t;
  t.zones = {static_cast<std::uint8_t>(n % 15), static_cast<std::uint8_t>(n % 7)};
  t.ranges = {static_cast<std::uint8_t>(n % 97), 48, 2, static_cast<std::uint8_t>(n % 89)};
  t.keys = n % 129;
  t.rejected = n;
  t.unmatched = n * 3;
  t.exhausted = n % 2 != 0;
  return t;
}

TEST(MpeInputStateConcurrency, ReadsAreWholeSnapshots) {
  EngineTelemetry telemetry;
  telemetry.mpe_inputs = std::make_unique<MpeInputStateRecord[]>(1);
  telemetry.mpe_input_count = 1;
  telemetry.mpe_inputs[0].present = true;
  publish_mpe_input_state(telemetry.mpe_inputs[0], snapshot_number(0));
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> reads{0};
  std::uint64_t final_number = 0;
  // The writer goes on until the reader has seen some whole snapshots while
  // it was writing, so a starved reader on a loaded machine cannot make the
  // test vacuous or fail it.
  std::thread writer([&] {
    std::uint64_t n = 1;
    for (; n < 200000 || (reads.load() < 100 && n < 100000000); ++n) {
      publish_mpe_input_state(telemetry.mpe_inputs[0], snapshot_number(n));
    }
    final_number = n - 1;
    done.store(true);
  });
  std::uint64_t last = 0;
  while (!done.load()) {
    const auto state = read_mpe_input_state(telemetry, 0);
    if (!state) {
      ASSERT_EQ(state.error(), MpeInputStateError::Busy);
      continue;
    }
    const std::uint64_t n = state->snapshot.rejected;
    ASSERT_EQ(state->snapshot, snapshot_number(n));
    ASSERT_GE(n, last);
    last = n;
    ++reads;
  }
  writer.join();
  EXPECT_GE(reads.load(), 1u);
  EXPECT_EQ(read_mpe_input_state(telemetry, 0)->snapshot, snapshot_number(final_number));
}

}  // namespace
}  // namespace veltrane::synth
