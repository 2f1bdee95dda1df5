/*
 * Starts an engine's device output in two halves that meet through a one-value channel. The
 * starter checks the request, wraps it in a callable and spawns the worker. That callable builds
 * the engine for the stream's rate, sends the control side through the channel and returns the
 * render side. The starter waits for the control side and stops the output if it does not come.
 * The callable's lifetime matters, since destroying it is what tells the starter that nothing more
 * will be sent.
 */
#include "engine/output/engine_output.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <variant>

#include "core/synth/engine/engine/build/build_engine.hpp"

namespace veltrane::engine::output {

// A one-value hand-off from the output worker to the starter. Either side
// may go away first: a send nobody awaits is discarded, and a receiver sees
// a sender that left without sending at once.
class HandoffChannel {
 public:
  bool send(OutputTelemetryHandoff handoff) {
    std::lock_guard guard(lock_);
    // The receiver sets this flag and takes the value under one hold of the lock, so a value is
    // either received or refused here and cannot be stranded in the channel.
    if (receiver_gone_) return false;
    value_.emplace(std::move(handoff));
    changed_.notify_all();
    return true;
  }
  void sender_done() {
    std::lock_guard guard(lock_);
    // A value sent earlier stays in place, so a receiver that comes after both calls still gets
    // it.
    sender_gone_ = true;
    changed_.notify_all();
  }
  std::optional<OutputTelemetryHandoff> receive_for(std::chrono::steady_clock::duration wait) {
    std::unique_lock guard(lock_);
    // The predicate also covers a value sent before the wait began and wakeups without cause. A
    // zero wait just collects what is already there.
    changed_.wait_for(guard, wait, [&] { return value_.has_value() || sender_gone_; });
    // Set after a timeout too, so the channel serves one receive and a later send returns false.
    receiver_gone_ = true;
    std::optional<OutputTelemetryHandoff> taken = std::move(value_);
    // An optional that has been moved from still counts as holding a value, so it is emptied
    // explicitly.
    value_.reset();
    return taken;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<OutputTelemetryHandoff> value_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

namespace {

// Marks the sender gone when the worker lets go of its preparation.
struct HandoffSender {
  explicit HandoffSender(std::shared_ptr<HandoffChannel> channel) : channel(std::move(channel)) {}
  std::shared_ptr<HandoffChannel> channel;
  // A copy would report the sender gone at its own destruction while the other one could still
  // send.
  HandoffSender(const HandoffSender&) = delete;
  HandoffSender& operator=(const HandoffSender&) = delete;
  ~HandoffSender() { channel->sender_done(); }
};

}  // namespace

tl::expected<PreparedOutputRequest, AudioOutputError> prepare_output_request(
    const EngineOutputConfiguration& configuration, synth::EngineSpec spec,
    std::shared_ptr<storage::SynthesisBudget> pool, bool record) {
  PreparedOutputRequest request{configuration.output, std::move(spec), std::move(pool)};
  if (!record) {
    // Only the request's own copy is changed; the caller's configuration keeps its recording
    // settings.
    request.output.command_recording.reset();
    request.output.replacement_recording.reset();
  }
  auto checked =
      request.pool ? synth::output_build_check_message(request.output, request.spec, *request.pool)
                   : synth::check_output_configuration(request.output, request.spec);
  if (!checked) return tl::unexpected(AudioOutputError(PreparationFailure{checked.error()}));
  return request;
}

tl::expected<PreparedOutput, AudioOutputError> prepare_stream_output(
    PreparedOutputRequest& request, const OutputStreamInfo& info, bool open_scope,
    const std::shared_ptr<HandoffChannel>& handoff) {
  const auto rate = static_cast<float>(info.sample_rate);
  // The spec is moved into the build, which is why one request cannot serve two calls.
  auto engine = request.pool
                    ? synth::build_output_engine_with_budget(request.output, rate,
                                                             std::move(request.spec), request.pool)
                    : synth::build_output_engine(request.output, rate, std::move(request.spec));
  if (!engine) return tl::unexpected(AudioOutputError(PreparationFailure{engine.error()}));
  auto prepared = synth::build_prepared_output(std::move(*engine), std::nullopt, info.sample_rate,
                                               request.output, open_scope, info.sample_rate);
  if (!prepared) {
    if (auto* scope = std::get_if<audio_device::ScopeError>(&prepared.error().kind)) {
      return tl::unexpected(
          AudioOutputError(PreparationFailure{std::string(audio_device::fmt_scope_error(*scope))}));
    }
    return tl::unexpected(AudioOutputError(PreparationFailure{prepared.error().text()}));
  }
  // Sent only once everything is built, so a failed build returns an error and hands over nothing.
  // The result is ignored because a starter that gave up waiting is acceptable.
  handoff->send(OutputTelemetryHandoff{std::move(prepared->control), info.sample_rate});
  return PreparedOutput{std::move(prepared->source), std::move(prepared->scope_writer)};
}

tl::expected<EngineOutput, AudioOutputError> start_engine_output(
    std::shared_ptr<audio::AudioHost> host, const EngineOutputConfiguration& configuration,
    synth::EngineSpec spec, std::shared_ptr<storage::SynthesisBudget> pool, bool record,
    EngineOutputOptions options) {
  auto request = prepare_output_request(configuration, std::move(spec), std::move(pool), record);
  if (!request) return tl::unexpected(std::move(request.error()));
  auto channel = std::make_shared<HandoffChannel>();
  // The request travels with the worker; it is used by its one preparation.
  auto owned = std::make_shared<PreparedOutputRequest>(std::move(*request));
  auto sender = std::make_shared<HandoffSender>(channel);
  const bool open_scope = configuration.open_scope;
  PrepareOutput prepare = [owned, sender, open_scope](const OutputStreamInfo& info) {
    return prepare_stream_output(*owned, info, open_scope, sender->channel);
  };
  // The starter drops its own reference so that only the callable keeps the sender alive.
  // Otherwise a worker that quit early would go unnoticed until the whole wait had run out.
  sender.reset();
  auto handle =
      spawn_output_worker(std::move(host), configuration.stream, std::move(prepare), options.start);
  if (!handle) {
    // The zero wait is made for its side effect: it marks the receiver gone, so a send that comes
    // later is refused.
    channel->receive_for(std::chrono::steady_clock::duration::zero());
    return tl::unexpected(std::move(handle.error()));
  }
  auto handoff = channel->receive_for(options.handoff_wait);
  // Empty either because the time ran out or because the sender left without sending. The running
  // stream is stopped, since nobody could control it.
  if (!handoff) {
    stop_output(std::move(*handle));
    return tl::unexpected(AudioOutputError(
        stream_error("output stream started but the engine telemetry handoff never arrived")));
  }
  return EngineOutput{std::move(*handle), std::move(*handoff)};
}

std::optional<std::string> engine_output_failure_text(const EngineOutput& output) {
  if (auto text = output_failure_text(output.handle)) return text;
  return synth::describe_output_failure(output.handoff.control);
}

}  // namespace veltrane::engine::output
