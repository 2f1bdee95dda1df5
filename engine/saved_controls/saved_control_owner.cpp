/*
 * Carries a saved-control request from command to final reply. A command first triggers a
 * collection of returned responses, is then matched against the owner's document, revision, stream
 * and identity, and either gets its answer at once or, for a submission the source admits, leaves
 * its reply publisher in `admitted`. A later collection pairs a response with that publisher and
 * settles it; the join and the destructor answer what is still left. A filled `admitted` bars
 * further reservations and submissions.
 */
#include "engine/saved_controls/saved_control_owner.hpp"

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::engine {
namespace {

void answer_admitted(AdmittedSavedControl admitted, SubmitReply reply) {
  publish_submit_reply(std::move(admitted.reply), std::move(reply));
}

// The identities are copied out before the move because the order in which the two call arguments
// are built is unspecified.
void answer_admitted_unknown(AdmittedSavedControl admitted, std::string_view text) {
  const SavedControlIdentities identities = admitted.identities;
  answer_admitted(std::move(admitted), {SubmitReply::Unknown{identities, std::string(text)}});
}

// Tolerates a submission without a request, reporting request 0, since it runs before
// `handle_submit` checks for null and also for commands refused without an owner.
SavedControlIdentities submitted_identities(const SavedControlCommand::Submit& submit) {
  return {submit.document, submit.revision, submit.stream, submit.echo,
          submit.request ? submit.request->request : 0};
}

// The identity compares as a pointer: an equal value held in another object does not match.
bool saved_control_matches(const SavedControlOwner& owner, std::uint64_t document,
                           std::uint64_t revision, std::uint64_t stream,
                           const SavedControlIdentity& identity) {
  return document == owner.document && revision == owner.revision && stream == owner.stream &&
         identity == owner.identity;
}

void handle_reserve(SavedControlOwner& owner, SavedControlCommand::Reserve reserve) {
  if (!saved_control_matches(owner, reserve.document, reserve.revision, reserve.stream,
                             reserve.owner)) {
    publish_reserve_reply(std::move(reserve.reply),
                          {ReserveReply::Failed{std::string(kSavedControlChangedText)}});
    return;
  }
  // The outstanding response may replace `controls`, the state a plan is reserved for, so no plan
  // is given out until it has been settled.
  if (owner.admitted) {
    publish_reserve_reply(std::move(reserve.reply),
                          {ReserveReply::Failed{std::string(kSavedControlReclaimText)}});
    return;
  }
  // Without a confirmed control state there is nothing to reserve for; the source is not asked and
  // the answer is the `ForeignStream` text.
  auto plan = owner.controls ? owner.source->reserve_plan(*owner.controls)
                             : tl::expected<std::uint64_t, ControlRevisionError>(
                                   tl::unexpect, ControlRevisionError::ForeignStream);
  if (!plan) {
    publish_reserve_reply(
        std::move(reserve.reply),
        {ReserveReply::Failed{std::string(synth::control_revision_error_text(plan.error()))}});
    return;
  }
  publish_reserve_reply(std::move(reserve.reply),
                        {SavedControlPlan{owner.source, owner.controls, *plan}});
}

void handle_submit(SavedControlOwner& owner, SavedControlCommand::Submit submit) {
  const SavedControlIdentities identities = submitted_identities(submit);
  // Moves the publisher out of `submit`, so it can be called only once, and each call is followed
  // by a return.
  const auto refuse = [&](std::string text) {
    publish_submit_reply(std::move(submit.reply),
                         {SubmitReply::Refused{identities, std::move(text)}});
  };
  // The largest revision is turned away here because applying it would wrap the owner's counter to
  // 0.
  if (!saved_control_matches(owner, submit.document, submit.revision, submit.stream,
                             submit.owner) ||
      owner.revision == std::numeric_limits<std::uint64_t>::max() || !submit.request) {
    refuse(std::string(kSavedControlChangedText));
    return;
  }
  if (owner.admitted) {
    refuse(std::string(kSavedControlReclaimText));
    return;
  }
  // A refusal by the source leaves the owner unchanged, so another submission can follow at once.
  if (auto admitted = owner.source->admit(submit.request); !admitted) {
    refuse(std::string(synth::control_revision_error_text(admitted.error())));
    return;
  }
  // Recorded only after the source took the request. The publisher stays here until a response,
  // the join or the destructor answers it.
  owner.in_flight = true;
  owner.admitted.emplace(
      AdmittedSavedControl{std::move(submit.controls), std::move(submit.reply), identities});
}

// Settles the admitted request with one response. Once it is settled, further responses from the
// same collection return at the first line, and their controls are not adopted either.
void answer_response(SavedControlOwner& owner, SavedControlResponse response) {
  if (!owner.admitted) return;
  AdmittedSavedControl admitted = std::move(*owner.admitted);
  owner.admitted.reset();
  // A response for another stream or request says nothing about the admitted one, so that is
  // answered `Unknown`, and the response's controls are left aside.
  if (response.stream != owner.source->stream_identity() ||
      response.request != admitted.identities.request) {
    answer_admitted_unknown(std::move(admitted), kSavedControlForeignText);
    return;
  }
  // Adopted before the state is examined, so a failed response that carries controls still updates
  // the owner.
  if (response.controls) owner.controls = std::move(response.controls);
  if (const auto* failed = std::get_if<SavedControlResponse::Failed>(&response.state)) {
    // `Unknown` leaves open whether the revision took effect, so it must not be reported as
    // `Refused`; the other reasons are.
    if (failed->reason == ControlRevisionError::Unknown) {
      answer_admitted_unknown(std::move(admitted), kSavedControlClaimedText);
      return;
    }
    const SavedControlIdentities identities = admitted.identities;
    answer_admitted(
        std::move(admitted),
        {SubmitReply::Refused{identities,
                              std::string(synth::control_revision_error_text(failed->reason))}});
    return;
  }
  auto& completed = std::get<SavedControlResponse::Completed>(response.state);
  // The revision was checked below its largest value before submission.
  owner.identity = admitted.controls;
  // The reply keeps the submitted revision. A submission for revision 3 is answered `Applied` with
  // revision 3 while the owner moves to 4, and the next command must present 4 together with the
  // new identity.
  ++owner.revision;
  const SavedControlIdentities identities = admitted.identities;
  answer_admitted(std::move(admitted),
                  {SubmitReply::Applied{identities, std::move(completed.values)}});
}

}  // namespace

// Needs a non-null source. `stream` is declared before `source`, so it is read from the parameter
// before that is moved away.
SavedControlOwner::SavedControlOwner(std::shared_ptr<SavedControlSource> source_,
                                     SavedControlsRef controls_, std::uint64_t document_,
                                     std::uint64_t revision_, SavedControlIdentity identity_)
    : controls(std::move(controls_)),
      document(document_),
      revision(revision_),
      stream(source_->stream_identity()),
      identity(std::move(identity_)),
      source(std::move(source_)) {}

SavedControlOwner::SavedControlOwner(SavedControlOwner&& other) noexcept
    : controls(std::move(other.controls)),
      document(other.document),
      revision(other.revision),
      stream(other.stream),
      admitted(std::move(other.admitted)),
      identity(std::move(other.identity)),
      source(std::move(other.source)),
      in_flight(other.in_flight) {
  // A moved-from optional still holds a value; without the reset the old owner would go on
  // counting as having an admitted request.
  other.admitted.reset();
  other.in_flight = false;
}

SavedControlOwner::~SavedControlOwner() {
  if (!admitted) return;
  AdmittedSavedControl left = std::move(*admitted);
  admitted.reset();
  answer_admitted_unknown(std::move(left), kSavedControlDroppedText);
}

// Gathers returned responses, adds one for a request stranded in a closed source, then settles the
// admitted request from the list.
void collect_saved_control_responses(SavedControlOwner& owner) {
  std::vector<SavedControlResponse> responses;
  owner.source->take_returned(responses);
  if (!responses.empty()) owner.in_flight = false;
  for (SavedControlResponse& response : responses) {
    // The audio side claimed this one and never finished it, so whatever state it carries is
    // replaced by a failure of unknown outcome.
    if (response.in_flight) {
      response.state = SavedControlResponse::Failed{ControlRevisionError::Unknown};
      response.in_flight = false;
    }
  }
  if (owner.source->closed()) {
    // A request still in the pending slot was not taken up, so it gets a definite `Closed`
    // failure, which ends as `Refused` and not `Unknown`. Stream and request are copied from it so
    // that it passes the match in `answer_response`.
    if (PreparedSavedControlRef pending = owner.source->take_pending()) {
      owner.in_flight = false;
      SavedControlResponse closed;
      closed.stream = pending->stream;
      closed.request = pending->request;
      closed.state = SavedControlResponse::Failed{ControlRevisionError::Closed};
      responses.push_back(std::move(closed));
    }
  }
  for (SavedControlResponse& response : responses) answer_response(owner, std::move(response));
}

void handle_saved_control_command(SavedControlOwner& owner, SavedControlCommand command) {
  // Collecting first lets a response that is already back free the admission slot and advance the
  // revision before the command is judged. If it moves the owner from 4 to 5, a command naming 4
  // is refused as changed.
  collect_saved_control_responses(owner);
  if (auto* reserve = std::get_if<SavedControlCommand::Reserve>(&command.command)) {
    handle_reserve(owner, std::move(*reserve));
  } else {
    handle_submit(owner, std::move(std::get<SavedControlCommand::Submit>(command.command)));
  }
}

// Emptying `admitted` here leaves the destructor nothing to answer, so the sender reads the join
// text and not the dropped one.
void join_saved_control_owner(SavedControlOwner& owner) {
  collect_saved_control_responses(owner);
  if (!owner.admitted) return;
  AdmittedSavedControl left = std::move(*owner.admitted);
  owner.admitted.reset();
  answer_admitted_unknown(std::move(left), kSavedControlJoinedText);
}

// Nothing has reached a source on this path, so a submission is `Refused`, a definite answer, and
// not `Unknown`.
void refuse_saved_control_command(SavedControlCommand command, std::string_view text) {
  if (auto* reserve = std::get_if<SavedControlCommand::Reserve>(&command.command)) {
    publish_reserve_reply(std::move(reserve->reply), {ReserveReply::Failed{std::string(text)}});
    return;
  }
  auto& submit = std::get<SavedControlCommand::Submit>(command.command);
  const SavedControlIdentities identities = submitted_identities(submit);
  publish_submit_reply(std::move(submit.reply),
                       {SubmitReply::Refused{identities, std::string(text)}});
}

void dispatch_saved_control_command(std::optional<SavedControlOwner>& owner,
                                    SavedControlCommand command) {
  if (!owner) {
    refuse_saved_control_command(std::move(command), kSavedControlUnboundText);
    return;
  }
  handle_saved_control_command(*owner, std::move(command));
}

}  // namespace veltrane::engine
