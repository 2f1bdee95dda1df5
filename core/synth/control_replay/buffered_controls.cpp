/*
 * Carries prepared control revisions from a control thread to the render worker and brings the
 * results back, one request at a time. A request goes through reserve, prepare, submit, apply and
 * collect in that order, as one heap record whose state moves from pending to applied or failed.
 * The two ends share the stream token, the block size and two atomic flags; the in-flight mark and
 * the saved source belong to the producer alone. Collecting is what frees the producer for the
 * next submission.
 */
#include "core/synth/control_replay/buffered_controls.hpp"

#include <limits>

#include "core/base/internal_error.hpp"
#include "core/synth/project/replay/graph_replay.hpp"

namespace veltrane::synth {
namespace buffered_controls_detail {

using Err = ControlRevisionError;

// Setting processed here too makes a refused request count as handled, so a failure can be matched
// to its request like a success.
void fail_record(ControlRequestRecord& record, Err error) noexcept {
  record.state = ControlRequestState::Failed;
  record.code = static_cast<std::uint8_t>(error);
  record.processed = record.request;
}

bool channel_closed(const BufferedControlShared& shared) noexcept {
  return shared.closed.load(std::memory_order_acquire);
}

}  // namespace buffered_controls_detail

using namespace buffered_controls_detail;

std::pair<BufferedControlProducer, BufferedControlConsumer> open_buffered_controls(
    std::shared_ptr<const GraphReplayIdentity> replay,
    std::shared_ptr<const PerformanceProject> project, std::uint64_t revision,
    std::uint64_t block_frames) {
  auto shared = std::make_shared<BufferedControlShared>();
  shared->stream = std::make_shared<const ControlStreamIdentity>();
  shared->block_frames = block_frames;
  auto [mailbox_producer, mailbox_consumer] = sync::owned_mailbox_new<ControlRequestRecord>(1);
  BufferedControlProducer producer;
  producer.shared = shared;
  producer.mailbox.emplace(std::move(mailbox_producer));
  producer.source =
      SavedControlSource{shared->stream, std::move(replay), std::move(project), revision};
  BufferedControlConsumer consumer;
  consumer.shared = std::move(shared);
  consumer.mailbox.emplace(std::move(mailbox_consumer));
  return {std::move(producer), std::move(consumer)};
}

tl::expected<ControlRequestTicket, ControlRevisionError> reserve_control_request(
    BufferedControlProducer& producer, const SavedControlSource& source) {
  if (source.stream != producer.shared->stream) return tl::unexpected(Err::ForeignStream);
  if (channel_closed(*producer.shared)) return tl::unexpected(Err::Closed);
  // The largest value is never handed out, so the increment below cannot wrap round to a number
  // already used.
  if (producer.next_request == std::numeric_limits<std::uint64_t>::max()) {
    return tl::unexpected(Err::IdentitiesExhausted);
  }
  // The ticket copies the source. If a receipt renews the producer's source later, a revision
  // prepared from this ticket still names the old revision number and the replay refuses it as
  // stale.
  ControlRequestTicket ticket{producer.shared, source, producer.next_request};
  ++producer.next_request;
  return ticket;
}

std::optional<SavedControlSource> clone_buffered_control_identity(
    const ControlRequestRecord& record) {
  return record.receipt;
}

tl::expected<std::unique_ptr<ControlRequestRecord>, ControlRevisionError>
prepare_control_revision_request(const ControlRequestTicket& ticket,
                                 std::shared_ptr<const PerformanceProject> project,
                                 const ControlRevisionRequest& request) {
  const BufferedControlShared& shared = *ticket.shared;
  if (channel_closed(shared) || !shared.accepting.load(std::memory_order_acquire)) {
    return tl::unexpected(Err::Closed);
  }
  // The command slots are sized for the requested block, so a request for smaller blocks than the
  // channel's could reserve too few. With a channel of 512 frames, 256 is refused and 512 or 1024
  // pass.
  if (request.block_frames < shared.block_frames) return tl::unexpected(Err::BlockSize);
  auto prepared = prepare_control_revision(
      {ticket.source.replay, ticket.source.project, ticket.source.revision}, std::move(project),
      request);
  if (!prepared) return tl::unexpected(prepared.error());
  auto record = std::make_unique<ControlRequestRecord>();
  record->revision.emplace(std::move(*prepared));
  record->stream = ticket.source.stream;
  record->request = ticket.request;
  return record;
}

tl::expected<void, RefusedControlRequest> submit_control_request(
    BufferedControlProducer& producer, std::unique_ptr<ControlRequestRecord> record) {
  // A null record gets the foreign-stream answer too; it is tested first because comparing the
  // stream dereferences the record.
  if (record == nullptr || record->stream != producer.shared->stream) {
    return tl::unexpected(RefusedControlRequest{Err::ForeignStream, std::move(record)});
  }
  if (producer.in_flight) {
    return tl::unexpected(RefusedControlRequest{Err::InFlight, std::move(record)});
  }
  if (channel_closed(*producer.shared) || !producer.mailbox) {
    return tl::unexpected(RefusedControlRequest{Err::Closed, std::move(record)});
  }
  sync::PublishResult<ControlRequestRecord> published =
      producer.mailbox->publish(std::move(record));
  if (!published.accepted) {
    return tl::unexpected(RefusedControlRequest{Err::Closed, std::move(published.returned)});
  }
  base::ensure(published.returned == nullptr, "one in-flight request owns the pending slot");
  if (channel_closed(*producer.shared)) {
    // The worker closed the mailbox after the exchange: the record stays
    // with the mailbox, which drops it when the channel goes.
    return tl::unexpected(RefusedControlRequest{Err::Closed, nullptr});
  }
  // Set after the second closed test, since a record lost to a closed channel never comes back to
  // clear it.
  producer.in_flight = true;
  return {};
}

std::vector<std::unique_ptr<ControlRequestRecord>> collect_control_requests(
    BufferedControlProducer& producer) {
  std::vector<std::unique_ptr<ControlRequestRecord>> out;
  if (!producer.mailbox) return out;
  producer.mailbox->collect_retired([&](std::unique_ptr<ControlRequestRecord> record) {
    if (record->state == ControlRequestState::Pending) fail_record(*record, Err::Unknown);
    if (record->state == ControlRequestState::Applied && record->receipt) {
      producer.source = *record->receipt;
    }
    producer.in_flight = false;
    out.push_back(std::move(record));
  });
  return out;
}

void close_buffered_controls(BufferedControlConsumer& consumer) noexcept {
  // The mailbox goes before the release store, so a producer that reads closed finds the worker's
  // end already gone. A second call changes nothing.
  consumer.mailbox.reset();
  consumer.shared->closed.store(true, std::memory_order_release);
}

void stop_accepting_control_requests(BufferedControlProducer& producer) noexcept {
  // This leaves closed untouched; the worker sees the flag on its next apply call and closes the
  // channel itself.
  producer.shared->accepting.store(false, std::memory_order_release);
}

void apply_buffered_control_request(BufferedControlConsumer& consumer, GraphReplay& replay) {
  BufferedControlShared& shared = *consumer.shared;
  if (!consumer.mailbox || channel_closed(shared) ||
      !shared.accepting.load(std::memory_order_acquire)) {
    close_buffered_controls(consumer);
    return;
  }
  std::optional<sync::MailboxLease<ControlRequestRecord>> lease = consumer.mailbox->try_lease();
  if (!lease) return;
  ControlRequestRecord& record = *lease->value();
  if (record.stream != shared.stream) {
    fail_record(record, Err::ForeignStream);
    return;
  }
  base::ensure(record.revision.has_value(), "a pending request owns its prepared revision");
  auto applied = replay_control_revision(replay, *record.revision);
  if (!applied) {
    // On refusal the prepared revision stays in the record and travels back with it, so the worker
    // does not free it.
    fail_record(record, applied.error());
    return;
  }
  record.retired.emplace(std::move(applied->retired));
  record.applied_commands = applied->applied_commands;
  record.state = ControlRequestState::Applied;
  record.processed = record.request;
  // Built after the replay has swapped its project and raised its revision number, so the receipt
  // names the new state.
  record.receipt.emplace(
      SavedControlSource{shared.stream, replay.identity, replay.project, replay.control_revision});
  // The lease goes out of scope: the record waits in the return slot.
}

}  // namespace veltrane::synth
