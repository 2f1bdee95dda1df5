// The application's side of saved controls: requests checked against the
// published session and sent to the engine worker without waiting.
#include <string>
#include <utility>

#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"

namespace veltrane::engine {
namespace {

constexpr std::string_view kSavedControlWaitText =
    "Wait for a matching saved replay with a future source boundary";
constexpr std::string_view kSavedControlNoStreamText = "No saved replay stream identity";
constexpr std::string_view kSavedControlIdentitiesText = "Audio request identities exhausted";
constexpr std::string_view kSavedControlPendingText = "Saved control command is already pending";
constexpr std::string_view kSavedControlUnavailableText = "Saved control owner is unavailable";
constexpr std::string_view kSavedControlStoppedText =
    "Saved replay stopped or changed before submission";

// Document and revision must both match the replay's pair, and a session in transition does not
// count as playing even while its audio runs.
bool replay_plays(const PlaybackSessionState& state, std::uint64_t document,
                  std::uint64_t revision) {
  return state.audio_running && !state.transition_pending && state.replay_active &&
         state.replay_extra.pair == std::pair{document, revision};
}

// Meant for results other than `Sent`: whatever is not `Full` reads as an unavailable owner. The
// channel holds one command (`kSavedControlCapacity`), so `Full` means an earlier one has not been
// received yet.
std::string saved_control_send_text(ChannelSendResult result) {
  return std::string(result == ChannelSendResult::Full ? kSavedControlPendingText
                                                       : kSavedControlUnavailableText);
}

}  // namespace

// Checks one copy of the session state, then sends a `Reserve` command and returns without waiting
// for the answer. The reply slot is split in two: the publisher travels with the command and the
// receiver goes back to the caller in the reservation.
tl::expected<SavedControlReservation, std::string> EngineClient::request_saved_control_plan(
    std::uint64_t document, std::uint64_t revision, SavedControlIdentity owner) const {
  const PlaybackSessionState state = snapshot_session_state();
  if (!replay_plays(state, document, revision) || !state.replay_flag) {
    return tl::unexpected(std::string(kSavedControlWaitText));
  }
  if (!state.replay_extra.value) return tl::unexpected(std::string(kSavedControlNoStreamText));
  const std::uint64_t stream = *state.replay_extra.value;
  // Taken only after the state checks, so a refusal above uses up no identity. A failed send does
  // not give it back: if 5 was drawn and the channel is full, the next attempt gets a later
  // number.
  const auto request = take_request_identity(shared());
  if (!request) return tl::unexpected(std::string(kSavedControlIdentitiesText));

  auto [publisher, receiver] = make_reply_slot<ReserveReply>();
  SavedControlCommand command{SavedControlCommand::Reserve{std::move(owner), std::move(publisher),
                                                           document, revision, stream, *request}};
  const ChannelSendResult sent = service_->saved_control_sender.try_send(command);
  if (sent != ChannelSendResult::Sent) return tl::unexpected(saved_control_send_text(sent));
  return SavedControlReservation{document, revision, stream, *request, std::move(receiver)};
}

// Sends a plan for the replay it names. On failure the plan is returned inside the error, so the
// caller keeps it and can submit it again.
tl::expected<SavedControlSubmitted, SavedControlSubmitFailure>
EngineClient::submit_saved_control_plan(SavedControlSubmission plan) const {
  const PlaybackSessionState state = snapshot_session_state();
  // An empty optional never equals a stream number, so a replay without a stream is refused here
  // too. Unlike a reservation, this check does not look at `replay_flag`.
  if (!replay_plays(state, plan.document, plan.revision) ||
      state.replay_extra.value != plan.stream) {
    return tl::unexpected(
        SavedControlSubmitFailure{std::string(kSavedControlStoppedText), std::move(plan)});
  }
  auto [publisher, receiver] = make_reply_slot<SubmitReply>();
  // Copied out for the result the caller gets on success; a plan without a request is recorded
  // with request 0, a number the identity counter, which starts at 1, does not begin with.
  const SavedControlIdentities identities{plan.document, plan.revision, plan.stream, plan.echo,
                                          plan.request ? plan.request->request : 0};
  // The plan's members are copied rather than moved, because a failed send below still has to hand
  // back the whole plan. Only the publisher is given away.
  SavedControlCommand command{SavedControlCommand::Submit{plan.owner, plan.controls, plan.request,
                                                          plan.document, plan.revision, plan.stream,
                                                          plan.echo, std::move(publisher)}};
  const ChannelSendResult sent = service_->saved_control_sender.try_send(command);
  if (sent != ChannelSendResult::Sent) {
    return tl::unexpected(
        SavedControlSubmitFailure{saved_control_send_text(sent), std::move(plan)});
  }
  return SavedControlSubmitted{identities, std::move(receiver)};
}

}  // namespace veltrane::engine
