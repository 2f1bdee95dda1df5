// A control endpoint played by the test: a pending slot, return slots and a
// closed flag, with the source's stream and plan counter.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/saved_controls/saved_control_source.hpp"

namespace veltrane::engine::saved_control_test {

// Requests go in through `pending` and answers come back through `returned`: admit fills the one
// slot, complete or fail empties it and queues a response with the same stream and request, and
// take_returned drains the queue. Nothing is locked, so the test must make the calls of both sides
// in turn.
class ScriptedSource : public SavedControlSource {
 public:
  explicit ScriptedSource(std::uint64_t stream) : stream_(stream) {}

  std::uint64_t stream_identity() const noexcept override { return stream_; }
  bool closed() const noexcept override { return closed_; }
  tl::expected<std::uint64_t, ControlRevisionError> reserve_plan(
      const SavedControlState& controls) override {
    // The stream is checked before the closed flag, so a foreign request gets ForeignStream even
    // from a closed source.
    if (controls.stream != stream_) return tl::unexpected(ControlRevisionError::ForeignStream);
    if (closed_) return tl::unexpected(ControlRevisionError::Closed);
    // The maximum itself is never handed out, so the increment below cannot wrap to 0. A test
    // reaches this by setting `next_plan`.
    if (next_plan == std::numeric_limits<std::uint64_t>::max()) {
      return tl::unexpected(ControlRevisionError::IdentitiesExhausted);
    }
    return next_plan++;
  }
  tl::expected<void, ControlRevisionError> admit(PreparedSavedControlRef request) override {
    if (request->stream != stream_) return tl::unexpected(ControlRevisionError::ForeignStream);
    if (closed_) return tl::unexpected(ControlRevisionError::Closed);
    // One request at a time: the slot stays taken until complete, fail or take_pending empties it.
    if (pending) return tl::unexpected(ControlRevisionError::InFlight);
    pending = std::move(request);
    return {};
  }
  void take_returned(std::vector<SavedControlResponse>& into) override {
    for (SavedControlResponse& response : returned) into.push_back(std::move(response));
    returned.clear();
  }
  PreparedSavedControlRef take_pending() override { return std::move(pending); }

  // The audio side: claims the pending request and returns a response.
  void complete(std::vector<double> values, SavedControlsRef controls = nullptr) {
    // Needs a pending request. Its stream and request are copied before the reset, which gives up
    // the slot's reference.
    SavedControlResponse response;
    response.stream = pending->stream;
    response.request = pending->request;
    response.controls = std::move(controls);
    response.state = SavedControlResponse::Completed{std::move(values)};
    pending.reset();
    returned.push_back(std::move(response));
  }
  // `in_flight` is only passed on in the response; the slot is emptied either way.
  void fail(ControlRevisionError reason, bool in_flight = false) {
    SavedControlResponse response;
    response.stream = pending->stream;
    response.request = pending->request;
    response.in_flight = in_flight;
    response.state = SavedControlResponse::Failed{reason};
    pending.reset();
    returned.push_back(std::move(response));
  }
  // Stops new plans and admissions only: a request already pending can still be completed or
  // failed, and its response collected.
  void close() { closed_ = true; }

  PreparedSavedControlRef pending;
  std::vector<SavedControlResponse> returned;
  std::uint64_t next_plan = 1;

 private:
  std::uint64_t stream_;
  bool closed_ = false;
};

}  // namespace veltrane::engine::saved_control_test
