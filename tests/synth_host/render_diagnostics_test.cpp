/*
 * Pushes render records through a producer and checks the two places where they show up: a bounded
 * ring that is drained for the records, and a shared health summary. A fault takes the next
 * ordinal even when the ring has no room for it, so gaps and the dropped count have to agree.
 * Clean blocks are not queued and can only change whether a fault is active. The last test starts
 * close to the end of the ordinals to reach the exhausted state.
 */
#include "core/synth_host/runtime/render_diagnostics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth_host {
namespace {

constexpr SessionRevision kScope{3, 9};

// Writes the offset into the fault, the completed count and the first work value, so a drained
// record can be matched with its push: fault_at(3) has 3 in all three.
RenderDiagnosticRecord fault_at(std::uint64_t offset) {
  RenderDiagnosticRecord record;
  record.fault = synth::RenderFault{};
  record.fault->offset = offset;
  record.fault->track = 0;
  record.completed = offset;
  record.work.values[0] = offset;
  return record;
}

// Has no fault, but whether it ends an active one depends on `completed` equalling the frames
// requested in the push.
RenderDiagnosticRecord clean(std::uint64_t completed) {
  RenderDiagnosticRecord record;
  record.completed = completed;
  return record;
}

// Holds a producer and reads back through the ring and health it shares. A nonzero `issued` starts
// it as if that many ordinals were already used.
struct Channel {
  RenderDiagnosticProducer producer;

  explicit Channel(std::uint64_t issued = 0)
      : producer(render_diagnostic_producer_create().value()) {
    // Keeps the same ring and shared health and replaces only the count, which brings the end of
    // the ordinals within reach of a test.
    if (issued != 0)
      producer = RenderDiagnosticProducer(producer.ring(), producer.shared(), issued);
  }

  // The caller builds the record, so only the push runs inside the real-time scope.
  void push(std::uint64_t requested, const RenderDiagnosticRecord& record) {
    veltrane::test::RealTimeScope real_time;
    render_diagnostic_push(producer, kScope, requested, record);
  }
  RenderDiagnosticHealth health() const {
    return render_diagnostic_health_read(*producer.shared());
  }
  // Popping removes the records, so a second drain sees only what was pushed since.
  std::vector<RenderDiagnosticRecord> drain() {
    std::array<RenderDiagnosticRecord, kRenderDiagnosticMaxCapacity> out{};
    const std::size_t n = producer.ring()->pop_some(out);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)};
  }
};

// Checks both sides of each limit, and that the default capacity is 8.
TEST(RenderDiagnostics, CapacityMustBeOneToSixtyFour) {
  EXPECT_FALSE(render_diagnostic_producer_create(0));
  EXPECT_TRUE(render_diagnostic_producer_create(1));
  EXPECT_TRUE(render_diagnostic_producer_create(64));
  EXPECT_FALSE(render_diagnostic_producer_create(65));
  EXPECT_EQ(render_diagnostic_producer_create().value().ring()->capacity(), 8u);
}

// A full ring drops the event but still uses up its ordinal.
TEST(RenderDiagnostics, TenFaultsKeepEightAndCountTwoDropped) {
  Channel channel;
  for (int i = 0; i < 10; ++i) channel.push(256, fault_at(static_cast<std::uint64_t>(i)));
  // Offsets 0 to 9 take ordinals 1 to 10. The ring keeps the first eight, so ordinals 9 and 10 are
  // the dropped ones; older records are not overwritten.
  EXPECT_EQ(channel.health(), (RenderDiagnosticHealth{10, true, 2, false}));
  const auto records = channel.drain();
  ASSERT_EQ(records.size(), 8u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].ordinal, i + 1);
    EXPECT_EQ(records[i].scope, kScope);
    EXPECT_EQ(records[i].requested, 256u);
    EXPECT_EQ(records[i].fault->offset, i);
    EXPECT_EQ(records[i].work.values[0], i);
  }
  // With room again, the next record is 11, not 9. The jump from 8 shows the reader the loss, and
  // the dropped count stays at 2 after draining.
  channel.push(64, fault_at(5));
  const auto next = channel.drain();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].ordinal, 11u);
  EXPECT_EQ(channel.health(), (RenderDiagnosticHealth{11, true, 2, false}));
}

// Only a clean block that rendered every one of its frames ends the active
// fault; nothing clean is queued.
TEST(RenderDiagnostics, ActiveFollowsTheLatestRegisteredEvent) {
  struct Step {
    std::uint64_t requested;
    RenderDiagnosticRecord record;
    bool active_after;
  };
  Channel channel;
  const Step steps[] = {
      {256, fault_at(17), true}, {0, clean(0), true},  // empty block
      {256, clean(100), true},                         // short without a fault
      {256, clean(256), false},                        // clean and complete
      {128, fault_at(0), true},  {128, clean(128), false},
  };
  for (const Step& step : steps) {
    channel.push(step.requested, step.record);
    EXPECT_EQ(channel.health().active, step.active_after);
  }
  // Six pushes, but only the two faults took an ordinal and a place in the ring.
  EXPECT_EQ(channel.health().ordinal, 2u);
  EXPECT_EQ(channel.drain().size(), 2u);
}

TEST(RenderDiagnostics, ExhaustedProducerReportsOrdinalZeroForever) {
  Channel channel(0x7FFFFFFFFFFFFFFDull);
  channel.push(64, fault_at(1));  // the last ordinal that can be numbered
  EXPECT_EQ(channel.health(), (RenderDiagnosticHealth{0x7FFFFFFFFFFFFFFEull, true, 0, false}));
  // No ordinal is left for this fault. It counts as dropped although the ring of eight holds just
  // one record, and the health ordinal turns to 0.
  channel.push(64, fault_at(2));
  EXPECT_EQ(channel.health(), (RenderDiagnosticHealth{0, true, 1, true}));
  EXPECT_TRUE(channel.producer.exhausted());
  // Running out of ordinals does not freeze the active flag: a complete clean block still clears
  // it and the next fault sets it again.
  channel.push(64, clean(64));
  EXPECT_EQ(channel.health(), (RenderDiagnosticHealth{0, false, 1, true}));
  channel.push(64, fault_at(3));
  EXPECT_EQ(channel.health(), (RenderDiagnosticHealth{0, true, 2, true}));
  const auto records = channel.drain();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ordinal, 0x7FFFFFFFFFFFFFFEull);
}

}  // namespace
}  // namespace veltrane::synth_host
