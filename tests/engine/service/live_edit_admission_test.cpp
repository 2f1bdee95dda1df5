// Live edit admission against the service's slots with no worker: the
// running engine is a real one built by the test, whose accepted sound the
// live-channel slot holds as the worker would leave it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/live_edit.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/engine_worker.hpp"
#include "tests/engine/session/live_sound_fixture.hpp"

namespace veltrane::engine {
namespace {

using test::compile_or_throw;

// Seals a clone, so one program can go into several documents. A refused document throws its
// authoring error, which ends the test at the broken input.
sound::SealedSoundDocument seal(const synth::SharedProgram& program,
                                fx::EffectDocument effects = fx::effect_document_passthrough()) {
  auto sealed = sound::seal_sound_document(program.clone(), std::move(effects));
  if (!sealed) throw std::runtime_error(sound::fmt_authoring_error(sealed.error()));
  return std::move(*sealed);
}

// Stands in for a running service: the slots are real, the rig supplies the engine, and each test
// sets the session flags itself before admitting an edit. Member order matters, because `shared`
// and `client` are built from `service`, `base` from `base_program`, and the constructor body then
// opens the rig with that program.
class Admission : public ::testing::Test {
 protected:
  Admission() { test::open_live_graph(rig, base_program, 3, fx::effect_document_passthrough()); }

  // The lock ends with this function, so a test can go on to other slots without nesting locks.
  void set_session(bool running, bool pending, bool replay) {
    auto session = shared.session.lock();
    session->audio_running = running;
    session->transition_pending = pending;
    session->replay_active = replay;
  }

  // Puts in place what admission looks for in a live session: running and not pending or
  // replaying, audio requested, and the sound accepted for the rig's graph in the channel slot.
  void go_live() {
    set_session(true, false, false);
    shared.audio_requested.store(true);
    shared.live_channel.store(std::make_shared<const AcceptedAudioSound>(
        std::move(*accept_audio_sound_for_graph(*rig.graph))));
  }

  tl::expected<void, std::string> admit(const sound::SealedSoundDocument& next) {
    return client.admit_live_sound_edit(base, next);
  }

  // Copies the pointer and leaves the slot filled, so two calls can be compared for identity. Null
  // means that nothing was prepared.
  std::shared_ptr<PreparedLiveEdit> prepared() { return shared.prepared_edit.copy(); }

  EngineHarnessSession service = open_engine_service_for_harness(nullptr);
  EngineServiceShared& shared = *service.shared;
  const EngineClient client{service.handles};
  const synth::SharedProgram base_program = compile_or_throw(test::partial_patch());
  const sound::SealedSoundDocument base = seal(base_program);
  test::LiveGraphRig rig;
};

TEST_F(Admission, NothingIsPreparedWithoutALiveSession) {
  const sound::SealedSoundDocument fresh = seal(compile_or_throw(test::added_node_patch()));
  struct Case {
    const char* name;
    bool running, pending, replay;
  };
  // Replay rules out a preparation whether the session is already running or still pending.
  const Case cases[] = {{"stopped", false, false, false},
                        {"replaying", true, false, true},
                        {"opening a replay", false, true, true}};
  // The channel is filled here, so a missing channel cannot be the reason that nothing is
  // prepared.
  shared.live_channel.store(std::make_shared<const AcceptedAudioSound>(
      std::move(*accept_audio_sound_for_graph(*rig.graph))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_session(c.running, c.pending, c.replay);
    // The edit is still admitted: with no live session there is nothing to prepare, which is not
    // an error.
    EXPECT_TRUE(admit(fresh).has_value());
    EXPECT_EQ(prepared(), nullptr);
  }
}

TEST_F(Admission, WhileTheSessionOpensNothingIsPrepared) {
  // Both the program and the effects differ from `base` below, and still nothing is prepared while
  // the session is pending.
  set_session(false, true, false);
  EXPECT_TRUE(admit(seal(compile_or_throw(test::added_node_patch()), test::gain_chain(2, 0.1)))
                  .has_value());
  EXPECT_EQ(prepared(), nullptr);
  // Effects the opening engine could not play are refused at once.
  // Forty five-second echoes need more history than one effect graph may hold.
  fx::EffectDocument unplayable = test::gain_chain(40, 0.1);
  // Node 0 keeps its kind. The others become echoes, and the parameters set for their former kind
  // are dropped; 40 echoes of 5 s ask for 200 s of history.
  for (std::size_t n = 1; n < unplayable.nodes.size(); ++n) {
    unplayable.nodes[n].kind = fx::EffectKind{fx::EchoKind{5000.0f}};
    unplayable.nodes[n].parameters.clear();
  }
  // The program is the unchanged base, so only the effects can cause the refusal.
  const auto refused = admit(seal(base_program, unplayable));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "effect graph exceeds its document/node/connection/history limit");
  EXPECT_EQ(prepared(), nullptr);
  // Running without a channel is a fault of the session, not a wait.
  set_session(true, false, false);
  // This document changes nothing against `base`, yet it is refused, because this test never fills
  // the channel slot.
  const auto missing = admit(seal(base_program));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Live sound editing channel is unavailable");
}

// `values` is the number of changes in the patch; each one counts once for each of the three
// tracks.
struct ValueCase {
  const char* name;
  std::size_t values;
  bool program_prepared;
};

TEST_F(Admission, ValueChangesCountOncePerTrack) {
  go_live();
  const ValueCase cases[] = {
      {"one value", 1, false},
      {"85 values on three tracks (255 updates)", 85, false},
      {"86 values on three tracks (258 updates)", 86, true},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that an edit left by an earlier case cannot pass for this one's.
    shared.prepared_edit.store(nullptr);
    const sound::SealedSoundDocument next =
        seal(compile_or_throw(test::partial_patch_with_changes(c.values)));
    ASSERT_TRUE(admit(next).has_value());
    const std::shared_ptr<PreparedLiveEdit> edit = prepared();
    // Small changes are admitted without a replacement: 85 x 3 = 255 updates prepare nothing,
    // while 86 x 3 = 258 prepare the program.
    ASSERT_EQ(edit != nullptr, c.program_prepared);
    if (!c.program_prepared) continue;
    ASSERT_NE(edit->track_replacement, nullptr);
    ASSERT_NE(edit->track_replacement->group, nullptr);
    EXPECT_EQ(edit->track_replacement->group->members.size(), 3u);
    EXPECT_EQ(edit->effect_replacement, nullptr);
    // The edit keeps the document it was prepared for, which lets a later admission or publication
    // recognise it.
    EXPECT_TRUE(same_live_document(edit->document, next));
  }
}

TEST_F(Admission, TheSameDocumentTwicePreparesOnce) {
  go_live();
  const sound::SealedSoundDocument next =
      seal(compile_or_throw(test::added_node_patch()), test::gain_chain(2, 0.2));
  ASSERT_TRUE(admit(next).has_value());
  const std::shared_ptr<PreparedLiveEdit> first = prepared();
  ASSERT_NE(first, nullptr);
  // One replacement carries both parts.
  ASSERT_NE(first->track_replacement, nullptr);
  EXPECT_EQ(first->effect_replacement, nullptr);
  ASSERT_NE(first->track_replacement->group->effects, nullptr);
  // The effects and every track member carry the edit's own request identity, so the parts can be
  // matched as one replacement.
  EXPECT_EQ(first->track_replacement->group->effects->request, first->request_id);
  for (const synth::PreparedMember& member : first->track_replacement->group->members) {
    EXPECT_EQ(member.stream, first->request_id);
  }
  // Read between the two admissions: the second must return the same object and use up no new
  // identity.
  const std::uint64_t identities = shared.request_identity.load();
  ASSERT_TRUE(admit(next).has_value());
  EXPECT_EQ(prepared(), first);
  EXPECT_EQ(shared.request_identity.load(), identities);

  // Publishing that document hands the replacement on with its identity.
  client.publish_session_state(next, 7, true);
  EXPECT_EQ(prepared(), nullptr);
  // This lock is held to the end of the test, so the prepared slot is looked at before it is
  // taken.
  auto slot = shared.published_document.lock();
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ((*slot)->request_id, first->request_id);
  EXPECT_NE((*slot)->track_replacement, nullptr);
  EXPECT_EQ(shared.highest_program_revision.load(), 7u);
  EXPECT_EQ(shared.highest_effects_revision.load(), 7u);
}

TEST_F(Admission, AnEffectTopologyChangePreparesTheEffectsAlone) {
  go_live();
  // With the program unchanged, the effects travel in `effect_replacement` of their own instead of
  // inside a track group.
  const sound::SealedSoundDocument next = seal(base_program, test::gain_chain(2, 0.2));
  ASSERT_TRUE(admit(next).has_value());
  const std::shared_ptr<PreparedLiveEdit> edit = prepared();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->track_replacement, nullptr);
  ASSERT_NE(edit->effect_replacement, nullptr);
  EXPECT_EQ(edit->effect_replacement->replacement->request, edit->request_id);
  // Another document drops it at publication.
  client.publish_session_state(seal(base_program), 8, true);
  EXPECT_EQ(prepared(), nullptr);
  auto slot = shared.published_document.lock();
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ((*slot)->effect_replacement, nullptr);
  // The dropped edit's identity goes with it; the publication carries a different one.
  EXPECT_NE((*slot)->request_id, edit->request_id);
}

TEST_F(Admission, MoreEffectValuesThanOneBatchTakesPrepareTheEffects) {
  struct Case {
    const char* name;
    std::uint32_t nodes;  // five values change on each
    bool prepared;
  };
  // Five values on each node: 51 x 5 = 255 prepare nothing, 52 x 5 = 260 prepare the effects.
  const Case cases[] = {{"255 values", 51, false}, {"260 values", 52, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's graph plays the passthrough effects. It is replaced by one playing this case's
    // chain, so that `previous` matches the running engine and only values differ.
    rig.graph.reset();
    rig.output.reset();
    test::open_live_graph(rig, base_program, 3, test::compressor_chain(c.nodes, 0.0));
    go_live();
    shared.prepared_edit.store(nullptr);
    const sound::SealedSoundDocument previous =
        seal(base_program, test::compressor_chain(c.nodes, 0.0));
    const sound::SealedSoundDocument next =
        seal(base_program, test::compressor_chain(c.nodes, 0.5));
    // Called on the client directly, because the edit starts from `previous` and not from the
    // fixture's `base`.
    ASSERT_TRUE(client.admit_live_sound_edit(previous, next).has_value());
    const std::shared_ptr<PreparedLiveEdit> edit = prepared();
    ASSERT_EQ(edit != nullptr, c.prepared);
    if (!c.prepared) continue;
    EXPECT_EQ(edit->track_replacement, nullptr);
    EXPECT_NE(edit->effect_replacement, nullptr);
  }
}

TEST_F(Admission, ExhaustedIdentitiesAndClosedSessionsAreRefused) {
  go_live();
  const sound::SealedSoundDocument fresh = seal(compile_or_throw(test::added_node_patch()));
  // One track's counter at its maximum is enough to refuse the whole edit.
  rig.output->control.telemetry->track_counters[1].store(std::numeric_limits<std::uint64_t>::max());
  auto refused = admit(fresh);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Audio generation identities exhausted");
  EXPECT_EQ(prepared(), nullptr);
  // Put back so that the next refusal can come only from the request identities.
  rig.output->control.telemetry->track_counters[1].store(0);

  shared.request_identity.store(std::numeric_limits<std::uint64_t>::max());
  refused = admit(fresh);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Audio request identities exhausted");
  EXPECT_EQ(prepared(), nullptr);
  shared.request_identity.store(1);

  // The session flags and the channel slot still say live; only the engine's output is gone, and
  // admission reports the session as closed.
  rig.output.reset();
  refused = admit(fresh);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Audio editing session has closed");
}

// A worker that stops while the interface compiles does not wait for it,
// and what was compiled for the stopped session is dropped, whether the
// interface withdrew the session or the worker stopped it on its own.
TEST_F(Admission, AStopDuringAPreparationNeitherWaitsNorKeepsIt) {
  const sound::SealedSoundDocument fresh = seal(compile_or_throw(test::added_node_patch()));
  // Each pass goes live again, because the stop in the pass before ended the session.
  for (const bool withdrawn : {true, false}) {
    SCOPED_TRACE(withdrawn ? "withdrawn by the interface" : "stopped by the worker alone");
    go_live();
    shared.prepared_edit.store(nullptr);
    // `entered` reports that the admission has reached its hook, and `release` keeps it there
    // until the stop has been observed.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto admission = std::async(std::launch::async, [&] {
      return admit_live_sound_edit(shared, base, fresh, [&] {
        entered.set_value();
        released.wait();
      });
    });
    // Without this wait the stop could run before the preparation began, and the test would miss
    // the overlap.
    entered.get_future().wait();
    auto stop = std::async(std::launch::async, [&] {
      NativeSessionPtr none;
      stop_native_session(shared, none);
      // The new generation marks the session as withdrawn; in the other pass only the worker's
      // stop tells the admission that its session is gone.
      if (withdrawn) shared.session_generation.fetch_add(1);
    });
    // The admission is still held in its hook, so a finished stop proves that it did not wait.
    // This must not be an ASSERT: returning here would destroy the async futures, which block
    // until their tasks end, before `release` is set.
    EXPECT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    release.set_value();
    const auto admitted = admission.get();
    // The edit itself is admitted; only its preparation is thrown away.
    EXPECT_TRUE(admitted.has_value());
    EXPECT_EQ(prepared(), nullptr);
    stop.get();
  }
  // With the session still there the same preparation is kept.
  go_live();
  // The control case: the same document with an empty hook and no stop is kept, so the nulls above
  // come from the stop and not from the edit.
  ASSERT_TRUE(admit_live_sound_edit(shared, base, fresh, [] {}).has_value());
  EXPECT_NE(prepared(), nullptr);
}

}  // namespace
}  // namespace veltrane::engine
