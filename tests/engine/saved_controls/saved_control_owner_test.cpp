/*
 * Drives a saved-control owner against a scripted source and checks the answer to every command. A
 * submission is admitted when it matches the owner's identity, document, revision and stream; it
 * then waits at the source until a collect, a join or the end of the owner answers it. An applied
 * change moves the owner to the next revision with new controls, while a refusal or an unknown
 * outcome leaves the revision alone. Replies travel through slots that count their writes, which
 * lets the tests show that a request is answered exactly once.
 */
#include "engine/saved_controls/saved_control_owner.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/saved_controls/scripted_source.hpp"

namespace veltrane::engine {
namespace {

using saved_control_test::ScriptedSource;

constexpr std::uint64_t kOwnerStream = 7;
constexpr std::uint64_t kOwnerDocument = 40;
constexpr std::uint64_t kOwnerRevision = 3;

// Takes the reply out of the slot, so it can be called once per receiver. If none is there, the
// failure is recorded and a default value returned, which lets the test go on without `std::get`
// throwing.
template <class T>
T expect_reply(ReplyReceiver<T>& receiver) {
  auto polled = receiver.poll();
  EXPECT_TRUE(std::holds_alternative<T>(polled)) << "no reply was published";
  EXPECT_EQ(receiver.writes(), 1u);
  if (!std::holds_alternative<T>(polled)) return T{};
  return std::move(std::get<T>(polled));
}

// A slot whose reply has been taken also polls as pending, so the write count has to be zero as
// well before the request counts as unanswered.
template <class T>
bool reply_pending(ReplyReceiver<T>& receiver) {
  return std::holds_alternative<ReplyPending<T>>(receiver.poll()) && receiver.writes() == 0;
}

// Members are initialised in the order of their declaration, and `owner` is built from `source`
// and `identity`, so it has to stay the last of the three.
struct OwnerRig {
  OwnerRig()
      : source(std::make_shared<ScriptedSource>(kOwnerStream)),
        identity(std::make_shared<int>(0)),
        owner(std::in_place, source,
              std::make_shared<const SavedControlState>(SavedControlState{kOwnerStream, nullptr}),
              kOwnerDocument, kOwnerRevision, identity) {}

  ReplyReceiver<ReserveReply> reserve(std::uint64_t revision = kOwnerRevision,
                                      std::uint64_t stream = kOwnerStream) {
    auto [publisher, receiver] = make_reply_slot<ReserveReply>();
    // The owner's identity changes with each applied revision, so it is read at the time of the
    // call. The rig's own serves when there is no owner, since the command has to carry one in
    // that case too.
    dispatch_saved_control_command(
        owner,
        {SavedControlCommand::Reserve{owner ? owner->identity : identity, std::move(publisher),
                                      kOwnerDocument, revision, stream, 1}});
    return std::move(receiver);
  }

  // The default for `controls` is evaluated at each call, so two submissions get distinct
  // identities unless the test passes one itself.
  ReplyReceiver<SubmitReply> submit(std::uint64_t request, std::uint64_t revision = kOwnerRevision,
                                    SavedControlIdentity controls = std::make_shared<int>(1)) {
    auto [publisher, receiver] = make_reply_slot<SubmitReply>();
    auto prepared = std::make_shared<const PreparedSavedControl>(
        PreparedSavedControl{kOwnerStream, request, nullptr});
    // The 99 is the echo, a number the owner hands back in its answer and that a caller can use to
    // recognise its own request.
    dispatch_saved_control_command(
        owner, {SavedControlCommand::Submit{owner ? owner->identity : identity, std::move(controls),
                                            std::move(prepared), kOwnerDocument, revision,
                                            kOwnerStream, 99, std::move(publisher)}});
    return std::move(receiver);
  }

  std::shared_ptr<ScriptedSource> source;
  SavedControlIdentity identity;
  std::optional<SavedControlOwner> owner;
};

std::string failure_text(const ReserveReply& reply) {
  const auto* failed = std::get_if<ReserveReply::Failed>(&reply.reply);
  return failed ? failed->text : "";
}

template <class K>
std::string answer_text(const SubmitReply& reply) {
  const auto* answer = std::get_if<K>(&reply.reply);
  // Asking for the wrong kind of answer yields a marker that matches none of the expected texts,
  // so the comparison fails visibly and a Refused cannot pass for an Unknown.
  return answer ? answer->text : "<other answer>";
}

TEST(SavedControlOwnerTest, AnAppliedRevisionAdvancesTheOwnerAndEchoesTheRequest) {
  OwnerRig rig;
  auto reserved = rig.reserve();
  const ReserveReply plan = expect_reply(reserved);
  ASSERT_TRUE(std::holds_alternative<SavedControlPlan>(plan.reply)) << failure_text(plan);
  EXPECT_EQ(std::get<SavedControlPlan>(plan.reply).plan, 1u);
  EXPECT_EQ(std::get<SavedControlPlan>(plan.reply).source, rig.source);

  const SavedControlIdentity controls = std::make_shared<int>(5);
  auto submitted = rig.submit(11, kOwnerRevision, controls);
  EXPECT_TRUE(reply_pending(submitted));
  EXPECT_TRUE(rig.owner->in_flight);
  ASSERT_TRUE(rig.source->pending);

  const auto confirmed =
      std::make_shared<const SavedControlState>(SavedControlState{kOwnerStream, nullptr});
  // Completing only makes the source return the request. The owner learns of it in the collect
  // that follows, and that is where the reply is written.
  rig.source->complete({0.25, 0.5}, confirmed);
  collect_saved_control_responses(*rig.owner);
  const SubmitReply reply = expect_reply(submitted);
  const auto* applied = std::get_if<SubmitReply::Applied>(&reply.reply);
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(applied->identities,
            (SavedControlIdentities{kOwnerDocument, kOwnerRevision, kOwnerStream, 99, 11}));
  EXPECT_EQ(applied->values, (std::vector<double>{0.25, 0.5}));
  // The identities in the answer name revision 3, which the request was made against, while the
  // owner now stands at 4 and holds the submitted controls as its identity.
  EXPECT_EQ(rig.owner->revision, kOwnerRevision + 1);
  EXPECT_EQ(rig.owner->identity, controls);
  EXPECT_EQ(rig.owner->controls, confirmed);
  EXPECT_FALSE(rig.owner->in_flight);
  EXPECT_FALSE(rig.owner->admitted);

  // A plan reserved before the applied revision no longer matches.
  auto stale = rig.submit(12, kOwnerRevision);
  EXPECT_EQ(answer_text<SubmitReply::Refused>(expect_reply(stale)),
            "Saved document/revision or replay stream changed");
  // The helper picked up the new identity for both submissions, so the revision alone separates
  // the refused one from this one.
  auto current = rig.submit(13, kOwnerRevision + 1);
  EXPECT_TRUE(reply_pending(current));
}

TEST(SavedControlOwnerTest, OneRequestAtATime) {
  OwnerRig rig;
  // This request is left uncompleted, so it blocks a reservation as well as a submission. Its own
  // slot has to stay unwritten while the other two are turned away.
  auto first = rig.submit(11);
  auto second_reserve = rig.reserve();
  EXPECT_EQ(failure_text(expect_reply(second_reserve)),
            "Reclaim the previous saved control receipt first");
  auto second_submit = rig.submit(12);
  EXPECT_EQ(answer_text<SubmitReply::Refused>(expect_reply(second_submit)),
            "Reclaim the previous saved control receipt first");
  EXPECT_TRUE(reply_pending(first));
}

TEST(SavedControlOwnerTest, MismatchedCommandsAndSourceRefusals) {
  OwnerRig rig;
  // Here the stream is the one difference, 8 against 7, and in the next command the revision, 4
  // against 3. Either is enough for a refusal, with the same text.
  auto other_stream = rig.reserve(kOwnerRevision, kOwnerStream + 1);
  EXPECT_EQ(failure_text(expect_reply(other_stream)),
            "Saved document/revision or replay stream changed");
  auto other_revision = rig.reserve(kOwnerRevision + 1);
  EXPECT_EQ(failure_text(expect_reply(other_revision)),
            "Saved document/revision or replay stream changed");

  // The plan number comes from the source, so its error about running out is passed on as the text
  // of the failed reservation.
  rig.source->next_plan = std::numeric_limits<std::uint64_t>::max();
  auto exhausted = rig.reserve();
  EXPECT_EQ(failure_text(expect_reply(exhausted)), "control request identifiers are exhausted");

  // A request the source refuses is answered at once with its text.
  rig.source->pending = std::make_shared<const PreparedSavedControl>();
  auto occupied = rig.submit(11);
  EXPECT_EQ(answer_text<SubmitReply::Refused>(expect_reply(occupied)),
            "the previous control request must be reclaimed first");
  // The refused request must not stay behind as admitted, or it would block later commands
  // although nobody will complete it.
  EXPECT_FALSE(rig.owner->admitted);

  // The command matches the owner's revision but is refused all the same: the largest value has no
  // successor, and adding one would wrap to 0. The source is still occupied at this point, and the
  // text shows that the revision is judged first.
  rig.owner->revision = std::numeric_limits<std::uint64_t>::max();
  auto last = rig.submit(12, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(answer_text<SubmitReply::Refused>(expect_reply(last)),
            "Saved document/revision or replay stream changed");
}

// Unknown means the change may have taken effect, Refused that it did not. The same block size
// error gives either answer: Refused on its own, but Unknown when the source also claims the
// request.
TEST(SavedControlOwnerTest, ResponsesThatDoNotCompleteTheRequest) {
  struct Case {
    const char* name;
    void (*script)(ScriptedSource&);
    bool unknown;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"foreign receipt",
       [](ScriptedSource& s) {
         // The response is completed normally and one field is then altered, so the mismatch in
         // the request number is the only thing wrong with it; the next case does the same with
         // the stream.
         s.complete({});
         s.returned.back().request = 99;
       },
       true, "Saved source returned a foreign request receipt"},
      {"foreign stream",
       [](ScriptedSource& s) {
         s.complete({});
         s.returned.back().stream = kOwnerStream + 1;
       },
       true, "Saved source returned a foreign request receipt"},
      {"claimed without a receipt",
       [](ScriptedSource& s) { s.fail(ControlRevisionError::BlockSize, true); }, true,
       "Saved source claimed the request without a completed receipt"},
      {"unknown application", [](ScriptedSource& s) { s.fail(ControlRevisionError::Unknown); },
       true, "Saved source claimed the request without a completed receipt"},
      {"failed", [](ScriptedSource& s) { s.fail(ControlRevisionError::BlockSize); }, false,
       "control preparation must reserve the actual source block size"},
      {"closed source", [](ScriptedSource& s) { s.close(); }, false,
       "the saved source no longer accepts control revisions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerRig rig;
    auto submitted = rig.submit(11);
    // The script acts on the request the source is holding, so it has to run after the submission
    // and before the collect.
    c.script(*rig.source);
    collect_saved_control_responses(*rig.owner);
    const SubmitReply reply = expect_reply(submitted);
    if (c.unknown) {
      EXPECT_EQ(answer_text<SubmitReply::Unknown>(reply), c.text);
    } else {
      EXPECT_EQ(answer_text<SubmitReply::Refused>(reply), c.text);
    }
    // Whatever the answer, the revision stays at 3 and the request is released on both sides, so
    // the owner is not left blocked by it.
    EXPECT_EQ(rig.owner->revision, kOwnerRevision);
    EXPECT_FALSE(rig.owner->admitted);
    EXPECT_FALSE(rig.owner->in_flight);
    EXPECT_FALSE(rig.source->pending);
  }
}

TEST(SavedControlOwnerTest, AClosedSourceRefusesPlansAndRequests) {
  OwnerRig rig;
  // The source is closed before anything is submitted, so both commands are answered during the
  // dispatch, without a collect.
  rig.source->close();
  auto reserved = rig.reserve();
  EXPECT_EQ(failure_text(expect_reply(reserved)),
            "the saved source no longer accepts control revisions");
  auto submitted = rig.submit(11);
  EXPECT_EQ(answer_text<SubmitReply::Refused>(expect_reply(submitted)),
            "the saved source no longer accepts control revisions");
}

TEST(SavedControlOwnerTest, JoinAndDropAnswerTheAdmittedRequestUnknown) {
  {
    OwnerRig rig;
    auto submitted = rig.submit(11);
    join_saved_control_owner(*rig.owner);
    EXPECT_EQ(answer_text<SubmitReply::Unknown>(expect_reply(submitted)),
              "Joined saved source did not return the admitted request owner");
    // The join has already written the answer, so ending the owner afterwards must not write a
    // second one.
    rig.owner.reset();
    EXPECT_EQ(submitted.writes(), 1u);
  }
  {
    OwnerRig rig;
    auto submitted = rig.submit(11);
    // A move hands the request on; only the last holder answers.
    SavedControlOwner moved = std::move(*rig.owner);
    // The owner destroyed here has been moved from and no longer holds the request. If it still
    // answered, the caller would be told of an unknown outcome while the request lives on in
    // `moved`.
    rig.owner.reset();
    EXPECT_TRUE(reply_pending(submitted));
    { SavedControlOwner dropped = std::move(moved); }
    // This text differs from the one after a join, so a caller can tell an owner that simply ended
    // from one that was joined first.
    EXPECT_EQ(answer_text<SubmitReply::Unknown>(expect_reply(submitted)),
              "Saved control owner ended without completing the admitted request");
  }
  {
    // Joined after the source returned it: the response wins.
    OwnerRig rig;
    auto submitted = rig.submit(11);
    rig.source->complete({});
    // The response was waiting at the source and had not been collected. The join collects before
    // it gives up on the request, so the change is reported as applied.
    join_saved_control_owner(*rig.owner);
    EXPECT_TRUE(std::holds_alternative<SubmitReply::Applied>(expect_reply(submitted).reply));
  }
}

TEST(SavedControlOwnerTest, WithoutAnEndpointEveryCommandIsAnsweredAtOnce) {
  OwnerRig rig;
  // The dispatch takes the optional itself, so an empty one is a valid argument that gets an
  // answer and not a command that goes unheard.
  rig.owner.reset();
  auto reserved = rig.reserve();
  EXPECT_EQ(failure_text(expect_reply(reserved)),
            "This saved replay has no bound control endpoint");
  auto submitted = rig.submit(11);
  EXPECT_EQ(answer_text<SubmitReply::Refused>(expect_reply(submitted)),
            "This saved replay has no bound control endpoint");
}

TEST(ReplyCellTest, APublisherWritesOnceAndADroppedOneAbandonsTheCell) {
  auto [publisher, receiver] = make_reply_slot<int>();
  EXPECT_TRUE(std::holds_alternative<ReplyPending<int>>(receiver.poll()));
  // Moving the publisher hands on the duty to answer. The slot stays pending, because the emptied
  // one no longer counts as its writer.
  ReplyPublisher<int> moved = std::move(publisher);
  EXPECT_TRUE(std::holds_alternative<ReplyPending<int>>(receiver.poll()));
  publish_reply(std::move(moved), 4);
  EXPECT_EQ(receiver.writes(), 1u);
  auto polled = receiver.poll();
  ASSERT_TRUE(std::holds_alternative<int>(polled));
  EXPECT_EQ(std::get<int>(polled), 4);
  // The value can be taken once; after that the slot reads as pending again and not as abandoned,
  // although its publisher has been used up.
  EXPECT_TRUE(std::holds_alternative<ReplyPending<int>>(receiver.poll()));

  auto [dropped, orphan] = make_reply_slot<int>();
  { ReplyPublisher<int> gone = std::move(dropped); }
  // Abandonment is a state of its own and not a written reply, so the write count stays at 0.
  EXPECT_TRUE(std::holds_alternative<ReplyAbandoned>(orphan.poll()));
  EXPECT_EQ(orphan.writes(), 0u);
}

}  // namespace
}  // namespace veltrane::engine
