// The buffered control channel driven from one thread: the worker's step is
// called by hand between blocks, so every refusal and every record state can
// be seen in turn.
#include "core/synth/control_replay/buffered_controls.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/synth/control_replay/control_replay_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace control_replay_test;
using Err = ControlRevisionError;

// The block size the channel is opened with. A request must reserve at least this many frames: 0
// and 255 are refused with BlockSize, 256 and 512 are accepted.
constexpr std::uint64_t kChannelBlock = 256;

// A playing replay with both ends of its channel, so that one test can act as producer and as
// worker. The scene is declared before the replay because members are initialised in declaration
// order and the replay is built from the scene.
struct Channel {
  ReplayScene scene;
  GraphReplay replay;
  BufferedControlProducer producer;
  BufferedControlConsumer consumer;

  Channel() : replay(start_or_fail(*shared_project(scene, playing(900.0f)))) {
    // Two blocks: past the cutoff change at frame 500.
    std::vector<float> left(kChannelBlock), right(kChannelBlock);
    // 2 * 256 = 512 frames, so the point at 500 is already behind the position and a revised
    // cutoff has to be sent to the engine at once. A replay that has rendered no block would
    // refuse a revision with SourceBoundary.
    for (int block = 0; block < 2; ++block) {
      EXPECT_TRUE(render_graph_replay_block_offline(replay, left, right).has_value());
    }
    // The channel starts from the replay's identity, project and revision as they are now;
    // requests are later judged against these.
    auto [p, c] = open_buffered_controls(replay.identity, replay.project, replay.control_revision,
                                         kChannelBlock);
    producer = std::move(p);
    consumer = std::move(c);
  }

  // Reserves a request number and prepares a project that differs only in its cutoff value. The
  // base is producer.source at the time of the call, so a record made before another request is
  // applied and collected goes stale.
  std::unique_ptr<ControlRequestRecord> prepared(float cutoff) {
    auto ticket = reserve_control_request(producer, producer.source);
    EXPECT_TRUE(ticket.has_value());
    auto record = prepare_control_revision_request(*ticket, shared_project(scene, playing(cutoff)),
                                                   budgets(kChannelBlock));
    EXPECT_TRUE(record.has_value()) << control_revision_error_text(record.error());
    return std::move(*record);
  }
};

TEST(BufferedControls, ARequestIsAppliedAndItsReceiptNamesTheNextRevision) {
  Channel c;
  auto record = c.prepared(3000.0f);
  EXPECT_EQ(record->request, 1u);
  EXPECT_EQ(record->state, ControlRequestState::Pending);
  ASSERT_TRUE(submit_control_request(c.producer, std::move(record)).has_value());
  // Nothing comes back before the worker has run.
  EXPECT_TRUE(collect_control_requests(c.producer).empty());
  // Reserving and preparing are still allowed while the first request is out; only submitting is
  // refused. The refusal hands the record back, and the same record is submitted again further
  // down.
  auto second = c.prepared(4000.0f);
  auto busy = submit_control_request(c.producer, std::move(second));
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().error, Err::InFlight);
  ASSERT_NE(busy.error().record, nullptr);
  EXPECT_EQ(busy.error().record->request, 2u);

  apply_buffered_control_request(c.consumer, c.replay);
  EXPECT_EQ(c.replay.control_revision, 1u);
  auto returned = collect_control_requests(c.producer);
  ASSERT_EQ(returned.size(), 1u);
  const ControlRequestRecord& applied = *returned[0];
  EXPECT_EQ(applied.state, ControlRequestState::Applied);
  EXPECT_FALSE(applied.failure().has_value());
  EXPECT_EQ(applied.processed, 1u);
  // One command: at frame 512 the old take holds 900 and the revised take holds 3000 from its
  // point at 500.
  EXPECT_EQ(applied.applied_commands, 1u);
  // The take that was replaced travels back inside the record, so the collecting side holds it
  // once the replay has let go.
  ASSERT_TRUE(applied.retired.has_value());
  EXPECT_NE(applied.retired->take, nullptr);
  const auto receipt = clone_buffered_control_identity(applied);
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->revision, 1u);
  EXPECT_EQ(receipt->replay, c.replay.identity);
  EXPECT_EQ(receipt->project, c.replay.project);
  // After collecting, the producer stands at the receipt's revision and may submit again. The next
  // call to prepared relies on this, since it reads producer.source.
  EXPECT_EQ(c.producer.source.revision, 1u);
  EXPECT_FALSE(c.producer.in_flight);

  // The request prepared against revision 0 arrives too late.
  ASSERT_TRUE(submit_control_request(c.producer, std::move(busy.error().record)).has_value());
  apply_buffered_control_request(c.consumer, c.replay);
  returned = collect_control_requests(c.producer);
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0]->state, ControlRequestState::Failed);
  EXPECT_EQ(returned[0]->failure(), Err::StaleRevision);
  // The refused request is counted as processed too, and its record still holds the prepared
  // revision, while the replay stays at revision 1.
  EXPECT_EQ(returned[0]->processed, 2u);
  EXPECT_TRUE(returned[0]->revision.has_value());
  EXPECT_EQ(c.replay.control_revision, 1u);

  // Prepared from the receipt, the next one is taken.
  ASSERT_TRUE(submit_control_request(c.producer, c.prepared(5000.0f)).has_value());
  apply_buffered_control_request(c.consumer, c.replay);
  returned = collect_control_requests(c.producer);
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0]->state, ControlRequestState::Applied);
  EXPECT_EQ(c.replay.control_revision, 2u);
}

TEST(BufferedControls, RequestsOfAnotherStreamOrBlockSizeAreRefused) {
  Channel c;
  Channel other;
  auto foreign = reserve_control_request(c.producer, other.producer.source);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error(), Err::ForeignStream);
  // The record was reserved and prepared through the other channel, so this producer refuses it
  // although it is well formed, and returns it to the caller.
  auto misplaced = submit_control_request(c.producer, other.prepared(3000.0f));
  ASSERT_FALSE(misplaced.has_value());
  EXPECT_EQ(misplaced.error().error, Err::ForeignStream);
  EXPECT_NE(misplaced.error().record, nullptr);

  auto ticket = reserve_control_request(c.producer, c.producer.source);
  ASSERT_TRUE(ticket.has_value());
  // The same ticket serves all three preparations: the two refusals, for 0 and 255 frames, do not
  // use it up, and 512 frames then succeeds.
  for (std::uint64_t frames : {std::uint64_t{0}, kChannelBlock - 1}) {
    auto small = prepare_control_revision_request(
        *ticket, shared_project(c.scene, playing(3000.0f)), budgets(frames));
    ASSERT_FALSE(small.has_value());
    EXPECT_EQ(small.error(), Err::BlockSize) << frames;
  }
  auto larger = prepare_control_revision_request(*ticket, shared_project(c.scene, playing(3000.0f)),
                                                 budgets(kChannelBlock * 2));
  EXPECT_TRUE(larger.has_value());

  // With the counter at its highest value there is no further number to move on to, so reserving
  // reports this instead of wrapping round to numbers already given out.
  c.producer.next_request = std::numeric_limits<std::uint64_t>::max();
  auto spent = reserve_control_request(c.producer, c.producer.source);
  ASSERT_FALSE(spent.has_value());
  EXPECT_EQ(spent.error(), Err::IdentitiesExhausted);
}

TEST(BufferedControls, AClaimedButUnfinishedRequestComesBackUnknown) {
  Channel c;
  ASSERT_TRUE(submit_control_request(c.producer, c.prepared(3000.0f)).has_value());
  {
    // Plays a worker that takes the request and never finishes it. The lease ends at the closing
    // brace with no outcome written, and collecting then reports Unknown. The replay stays at
    // revision 0 because the worker's step never ran.
    auto lease = c.consumer.mailbox->try_lease();
    ASSERT_TRUE(lease.has_value());
  }
  auto returned = collect_control_requests(c.producer);
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0]->state, ControlRequestState::Failed);
  EXPECT_EQ(returned[0]->failure(), Err::Unknown);
  EXPECT_EQ(c.replay.control_revision, 0u);
}

TEST(BufferedControls, AClosedChannelTakesNothing) {
  Channel c;
  auto ticket = reserve_control_request(c.producer, c.producer.source);
  ASSERT_TRUE(ticket.has_value());
  // The ticket was reserved while the channel was open, yet preparation looks at the channel again
  // and refuses. An early ticket therefore gives no right to finish after the stop.
  stop_accepting_control_requests(c.producer);
  auto refused = prepare_control_revision_request(
      *ticket, shared_project(c.scene, playing(3000.0f)), budgets(kChannelBlock));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Err::Closed);
  // The worker sees the channel no longer accepting and closes it.
  apply_buffered_control_request(c.consumer, c.replay);
  EXPECT_TRUE(c.producer.shared->closed.load());
  auto closed = reserve_control_request(c.producer, c.producer.source);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), Err::Closed);

  Channel d;
  auto record = d.prepared(3000.0f);
  // Here the worker's end closes first, with a finished record waiting on the producer's side.
  // Submitting fails, but the record comes back in the error and is not lost.
  close_buffered_controls(d.consumer);
  auto late = submit_control_request(d.producer, std::move(record));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().error, Err::Closed);
  EXPECT_NE(late.error().record, nullptr);
}

}  // namespace
}  // namespace veltrane::synth
