/*
 * Adapts the producer side of a buffered replay's control channel to the saved-control source
 * interface. A plan is reserved against a control state, a revision is prepared from that plan
 * into a record, admitting moves the record into the channel, and collecting turns returned
 * records into responses. The source's stream identity is checked at each of the first three
 * steps, so a plan or request of another replay is refused as foreign.
 */
#include "engine/replay/buffered_saved_controls.hpp"

#include <utility>

namespace veltrane::engine {
namespace {

// The replay's control state as the owner keeps it.
SavedControlsRef controls_of(std::uint64_t stream, const synth::SavedControlSource& source) {
  // Copies the source into an immutable shared object, so a state already handed out does not
  // follow later changes to the original.
  return std::make_shared<const SavedControlState>(
      SavedControlState{stream, std::make_shared<const synth::SavedControlSource>(source)});
}

}  // namespace

// The channel pointer is taken from the producer_ member because the parameter has already been
// moved from; this relies on producer_ being declared before shared_.
BufferedSavedControlSource::BufferedSavedControlSource(synth::BufferedControlProducer producer,
                                                       std::uint64_t stream)
    : producer_(std::move(producer)), shared_(producer_.shared), stream_(stream) {}

bool BufferedSavedControlSource::closed() const noexcept {
  return shared_->closed.load(std::memory_order_acquire) ||
         !shared_->accepting.load(std::memory_order_acquire);
}

tl::expected<std::uint64_t, ControlRevisionError> BufferedSavedControlSource::reserve_plan(
    const SavedControlState& controls) {
  // The cast has no run-time check: it relies on controls_of having stored this type. The stream
  // comparison therefore comes before the content is used.
  const auto* source = static_cast<const synth::SavedControlSource*>(controls.content.get());
  if (controls.stream != stream_ || source == nullptr) {
    return tl::unexpected(ControlRevisionError::ForeignStream);
  }
  auto ticket = synth::reserve_control_request(producer_, *source);
  if (!ticket) return tl::unexpected(ticket.error());
  return ticket->request;
}

tl::expected<void, ControlRevisionError> BufferedSavedControlSource::admit(
    PreparedSavedControlRef request) {
  if (!request || request->stream != stream_) {
    return tl::unexpected(ControlRevisionError::ForeignStream);
  }
  const auto* revision = static_cast<const BufferedSavedRevision*>(request->revision.get());
  // Admission empties the record, so offering the same request again after it was accepted is
  // refused here as foreign.
  if (revision == nullptr || !revision->record || revision->record->request != request->request) {
    return tl::unexpected(ControlRevisionError::ForeignStream);
  }
  // Both refusals come before the record is moved, so the request stays whole and can be offered
  // again.
  if (closed()) return tl::unexpected(ControlRevisionError::Closed);
  if (producer_.in_flight) return tl::unexpected(ControlRevisionError::InFlight);
  auto submitted = synth::submit_control_request(producer_, std::move(revision->record));
  if (!submitted) {
    // A refused record goes back with its request, which may be offered
    // again.
    revision->record = std::move(submitted.error().record);
    return tl::unexpected(submitted.error().error);
  }
  return {};
}

void BufferedSavedControlSource::take_returned(std::vector<SavedControlResponse>& into) {
  for (std::unique_ptr<synth::ControlRequestRecord>& record :
       synth::collect_control_requests(producer_)) {
    SavedControlResponse response;
    // The record carries the channel's identity, while callers know the replay by stream_. A match
    // is translated to stream_; a record of any other channel is reported with stream 0.
    response.stream = record->stream == shared_->stream ? stream_ : 0;
    response.request = record->request;
    // A failure takes precedence over the record's state. An applied record answers with its
    // command count as a single double, so 12 commands give {12.0}; whatever is neither failed nor
    // applied is reported as still in flight.
    if (const auto failure = record->failure()) {
      response.state = SavedControlResponse::Failed{*failure};
    } else if (record->state == synth::ControlRequestState::Applied) {
      if (record->receipt) response.controls = controls_of(stream_, *record->receipt);
      response.state = SavedControlResponse::Completed{
          std::vector<double>{static_cast<double>(record->applied_commands)}};
    } else {
      response.in_flight = true;
    }
    into.push_back(std::move(response));
  }
}

SavedControlsRef BufferedSavedControlSource::current_controls() const {
  return controls_of(stream_, producer_.source);
}

tl::expected<PreparedSavedControlRef, ControlRevisionError> prepare_buffered_saved_control(
    const SavedControlPlan& plan, std::shared_ptr<const synth::PerformanceProject> project,
    const synth::ControlRevisionRequest& request) {
  const auto* source = dynamic_cast<const BufferedSavedControlSource*>(plan.source.get());
  const auto* controls =
      plan.controls ? static_cast<const synth::SavedControlSource*>(plan.controls->content.get())
                    : nullptr;
  // The run-time cast rejects plans of other source types, and a missing control state counts as
  // foreign as well.
  if (source == nullptr || controls == nullptr ||
      plan.controls->stream != source->stream_identity()) {
    return tl::unexpected(ControlRevisionError::ForeignStream);
  }
  const synth::ControlRequestTicket ticket{source->channel(), *controls, plan.plan};
  auto record = synth::prepare_control_revision_request(ticket, std::move(project), request);
  if (!record) return tl::unexpected(record.error());
  // The record can be filled in through a pointer to const because that member is mutable; admit
  // later moves it out the same way.
  auto revision = std::make_shared<const BufferedSavedRevision>();
  revision->record = std::move(*record);
  return std::make_shared<const PreparedSavedControl>(
      PreparedSavedControl{source->stream_identity(), plan.plan, std::move(revision)});
}

}  // namespace veltrane::engine
