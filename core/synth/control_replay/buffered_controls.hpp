// The buffered control channel: the link between the thread that prepares
// control revisions and the render-ahead worker that plays the replay. At
// most one request is in flight; it travels through a one-request owned
// mailbox, the worker applies it before its next block and hands the record
// back through the mailbox's return slot with what the replay retired and a
// receipt naming the replay's new revision.
//
// Threads: the producer side on one control thread (the preparing lane);
// the consumer side on the render-ahead worker, where nothing allocates or
// frees: prepared values move in, retired values move out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "core/sync/owned_mailbox.hpp"
#include "core/synth/control_replay/control_revision.hpp"

namespace veltrane::synth {

// Compared by identity: a fresh token for every channel.
struct ControlStreamIdentity {};

struct BufferedControlShared {
  std::shared_ptr<const ControlStreamIdentity> stream;
  std::uint64_t block_frames = 0;
  std::atomic<bool> closed{false};
  std::atomic<bool> accepting{true};
};

// What the preparing side knows of the replay it targets; renewed from
// every receipt.
struct SavedControlSource {
  std::shared_ptr<const ControlStreamIdentity> stream;
  std::shared_ptr<const GraphReplayIdentity> replay;
  std::shared_ptr<const PerformanceProject> project;
  std::uint64_t revision = 0;
};

enum class ControlRequestState : std::uint8_t { Pending, Applied, Failed };

struct ControlRequestRecord {
  ControlRequestState state = ControlRequestState::Pending;
  // kControlRevisionSuccess until it fails.
  std::uint8_t code = kControlRevisionSuccess;
  std::optional<PreparedControlRevision> revision;
  std::shared_ptr<const ControlStreamIdentity> stream;
  std::uint64_t request = 0;
  // The identity of the request the worker last processed.
  std::uint64_t processed = 0;
  // After application.
  std::optional<RetiredControlValues> retired;
  std::uint64_t applied_commands = 0;
  std::optional<SavedControlSource> receipt;

  std::optional<ControlRevisionError> failure() const noexcept {
    if (code == kControlRevisionSuccess) return std::nullopt;
    return static_cast<ControlRevisionError>(code);
  }
};

struct BufferedControlProducer {
  std::shared_ptr<BufferedControlShared> shared;
  std::optional<sync::OwnedMailboxProducer<ControlRequestRecord>> mailbox;
  SavedControlSource source;
  std::uint64_t next_request = 1;
  bool in_flight = false;
};

struct BufferedControlConsumer {
  std::shared_ptr<BufferedControlShared> shared;
  // Reset when the worker closes the channel.
  std::optional<sync::OwnedMailboxConsumer<ControlRequestRecord>> mailbox;
};

struct ControlRequestTicket {
  std::shared_ptr<BufferedControlShared> shared;
  SavedControlSource source;
  std::uint64_t request = 0;
};

std::pair<BufferedControlProducer, BufferedControlConsumer> open_buffered_controls(
    std::shared_ptr<const GraphReplayIdentity> replay,
    std::shared_ptr<const PerformanceProject> project, std::uint64_t revision,
    std::uint64_t block_frames);

// 9 for a source of another stream, 7 once closed, 10 when the request
// identities are spent.
tl::expected<ControlRequestTicket, ControlRevisionError> reserve_control_request(
    BufferedControlProducer& producer, const SavedControlSource& source);

// The receipt of an applied record, as the next saved source.
std::optional<SavedControlSource> clone_buffered_control_identity(
    const ControlRequestRecord& record);

// 7 when closed or no longer accepting, 11 when the request's block frames
// are below the channel's, else the preparation's result as a pending record.
tl::expected<std::unique_ptr<ControlRequestRecord>, ControlRevisionError>
prepare_control_revision_request(const ControlRequestTicket& ticket,
                                 std::shared_ptr<const PerformanceProject> project,
                                 const ControlRevisionRequest& request);

// 9 for a record of another stream, 8 while a request is in flight, 7 once
// closed; a refused record is handed back (none when the channel closed
// after taking it, which drops it with the mailbox).
struct RefusedControlRequest {
  ControlRevisionError error = ControlRevisionError::Closed;
  std::unique_ptr<ControlRequestRecord> record;
};
tl::expected<void, RefusedControlRequest> submit_control_request(
    BufferedControlProducer& producer, std::unique_ptr<ControlRequestRecord> record);

// Drains the return slot: a record that comes back still pending is marked
// failed with code 12; an applied record's receipt becomes the producer's
// saved source. The caller drops what the records retired.
std::vector<std::unique_ptr<ControlRequestRecord>> collect_control_requests(
    BufferedControlProducer& producer);

// The worker, before each block. Allocates and frees nothing.
void apply_buffered_control_request(BufferedControlConsumer& consumer, GraphReplay& replay);

// The worker, once the replay has failed or finished: later submissions are
// refused with code 7.
void close_buffered_controls(BufferedControlConsumer& consumer) noexcept;

// The producer side stops taking revisions (code 7 from then on).
void stop_accepting_control_requests(BufferedControlProducer& producer) noexcept;

}  // namespace veltrane::synth
