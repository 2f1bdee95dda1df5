/*
 * Takes a replay owner through its life: opens it on a small performance built here, lets its
 * worker render ahead into a ring, plays that ring through the consumer, sends saved-control
 * commands and closes it. The helpers compile a preset patch into a project and throw when a stage
 * fails, so a broken fixture ends a test before its checks. Health, session state and observation
 * are all read from the same owner, so the order of render, tick and close calls decides what a
 * test sees. Other tests pin how the default observation target is picked from the first track's
 * first sound.
 */
#include "engine/replay/replay_source_owner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/preview/render_project.hpp"
#include "tests/engine/saved_controls/scripted_source.hpp"

namespace veltrane::engine {
namespace {

using saved_control_test::ScriptedSource;

// The preview phrase's scene with one note and a take of `frames` frames.
synth::PerformanceProject short_replay_project(std::uint32_t rate, std::uint64_t frames) {
  // Failures are thrown because this function returns a value, and gtest's ASSERT macros work only
  // in functions returning void. Gtest reports the exception as a failure of the running test.
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  if (!sealed) throw std::runtime_error(sound::fmt_authoring_error(sealed.error()));
  auto phrase = compile_document_to_render_project(*sealed, rate);
  if (!phrase) throw std::runtime_error(fmt_preview_render_error(phrase.error()));
  std::vector<synth::RecordedCommand> commands;
  commands.push_back(
      {synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}}, 0, 0});
  // The take carries its own sample rate, and opening an owner compares that rate with the
  // engine's, so `rate` has to reach this call as well as the phrase above.
  auto take = synth::validate_recorded_take({0, frames, 1, 1, rate, 0, true}, std::move(commands));
  if (!take) throw std::runtime_error(std::string(synth::fmt_recording_error(take.error())));
  auto project = synth::compose_performance_project(phrase->project.cold_scene, std::move(*take),
                                                    std::nullopt, {});
  if (!project) throw std::runtime_error(synth::fmt_performance_project_error(project.error()));
  return std::move(*project);
}

ReplaySourceOwner open_short_replay(std::uint32_t rate, std::uint64_t frames,
                                    bool observed = false) {
  // The 9 identifies this replay. It comes back as `replay_extra.value` and as the key of an
  // observed output, and saved-control commands name it as their stream.
  auto owner = open_replay_source_owner(
      {short_replay_project(rate, frames), 9, observed, false, 0, 0, nullptr}, rate);
  if (!owner) throw std::runtime_error(owner.error());
  return std::move(*owner);
}

// Waits, without a deadline that a loaded machine could miss, until the
// render worker has rendered the source to its end.
void wait_for_rendered_end(const ReplaySourceOwner& owner) {
  // The state is read afresh at each poll. With 20000 polls and a sleep of 1 ms between them, a
  // stuck worker fails the assertion after 20 seconds or somewhat more and does not hang the run.
  const auto stopped = [&] {
    return owner.worker->status().worker_state == audio_device::RenderAheadState::Stopped;
  };
  for (int i = 0; i < 20000 && !stopped(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(stopped()) << "the render worker never reached the end";
  // A stopped worker alone does not show why it stopped. The finished flag, together with a
  // produced count equal to `end_frame`, shows that it got through the whole take.
  ASSERT_NE(owner.source->finished.load(), 0);
  ASSERT_EQ(owner.worker->status().produced_frames, owner.end_frame);
}

TEST(ReplaySourceOwnerTest, TheBlockBudgetFollowsTheRate) {
  // Both figures equal the playing time of 512 frames, rounded to the nearest microsecond: 512 /
  // 48000 s is 10666.7 us, and 512 / 44100 s is 11609.98 us.
  EXPECT_EQ(replay_block_budget_us(48000), 10667u);
  EXPECT_EQ(replay_block_budget_us(44100), 11610u);
  for (const auto& [rate, budget] : {std::pair{48000u, 10667u}, std::pair{44100u, 11610u}}) {
    SCOPED_TRACE(rate);
    ReplaySourceOwner owner = open_short_replay(rate, 2000);
    const PlaybackSessionState state = describe_replay_session_state(owner);
    EXPECT_EQ(state.block_budget_us, budget);
    EXPECT_EQ(state.sample_rate, rate);
    EXPECT_EQ(state.status_text,
              "Replaying performance; design edits apply next time audio starts");
    EXPECT_TRUE(state.audio_running);
    EXPECT_TRUE(state.replay_active);
    EXPECT_EQ(state.replay_extra.value, 9u);
    // This owner was opened without observation, so it reports its identity but no document and
    // revision pair, and the flag that announces readiness for a saved-control command stays off.
    EXPECT_FALSE(state.replay_extra.pair);
    EXPECT_FALSE(state.replay_flag);
    EXPECT_EQ(state.replay_length, 2000u);
    ASSERT_TRUE(state.buffer);
    EXPECT_LE(state.buffer->state, 3);
    close_replay_source_owner(owner);
  }
}

TEST(ReplaySourceOwnerTest, TheEndIsReachedOnlyOnceTheRingHasBeenPlayed) {
  // The 600 frames do not divide into the 256-frame blocks played below. Two blocks take 512
  // frames and leave 88 in the ring; the third brings the total asked for to 768 and so passes the
  // end.
  ReplaySourceOwner owner = open_short_replay(48000, 600);
  wait_for_rendered_end(owner);
  // Every frame is rendered, none played yet: the performance goes on.
  auto health = replay_source_health(owner);
  ASSERT_TRUE(health) << health.error();
  // Health has three outcomes: an error, false while the performance goes on, and true once it has
  // been played out. That is why the error is ruled out before the value is read.
  EXPECT_FALSE(*health);
  // The reported position is already 600 although no block has been played, so it follows the
  // frames rendered and not the frames heard.
  EXPECT_EQ(describe_replay_session_state(owner).replay_position, 600u);

  std::vector<float> left(256);
  std::vector<float> right(256);
  owner.consumer->render(left, right);
  owner.consumer->render(left, right);
  health = replay_source_health(owner);
  ASSERT_TRUE(health) << health.error();
  EXPECT_FALSE(*health);
  owner.consumer->render(left, right);
  health = replay_source_health(owner);
  ASSERT_TRUE(health) << health.error();
  EXPECT_TRUE(*health);
  close_replay_source_owner(owner);
  // Closing empties the `worker` optional, which is how other code can tell that the render worker
  // has been joined.
  EXPECT_FALSE(owner.worker);
}

// Only the observed form has a control endpoint; either way a command is
// answered at once, here for a document the replay does not play.
TEST(ReplaySourceOwnerTest, OnlyTheObservedFormHasAControlEndpoint) {
  struct Case {
    bool observed;
    std::string_view text;
  };
  for (const Case& c : {Case{false, "This saved replay has no bound control endpoint"},
                        Case{true, "Saved document/revision or replay stream changed"}}) {
    SCOPED_TRACE(c.observed);
    ReplaySourceOwner owner = open_short_replay(48000, 2000, c.observed);
    EXPECT_EQ(owner.observation.has_value(), c.observed);
    EXPECT_EQ(owner.controls.has_value(), c.observed);
    auto [publisher, receiver] = make_reply_slot<ReserveReply>();
    // The command names stream 9, the one this owner was opened with, but document 1 and revision
    // 1. The observed form therefore gets as far as comparing them and refuses, while the other
    // form has nothing to compare with.
    dispatch_replay_saved_control_command(
        owner, {SavedControlCommand::Reserve{nullptr, std::move(publisher), 1, 1, 9, 1}});
    // Polling takes the reply out of the slot, and a second poll would report it as pending, so
    // the result is kept in a local and checked from there.
    auto polled = receiver.poll();
    ASSERT_TRUE(std::holds_alternative<ReserveReply>(polled));
    EXPECT_EQ(std::get<ReserveReply::Failed>(std::get<ReserveReply>(polled).reply).text, c.text);
    EXPECT_EQ(receiver.writes(), 1u);
    close_replay_source_owner(owner);
  }
}

// Notes whether the render worker was gone when the owner collected.
class JoinWatchingSource final : public ScriptedSource {
 public:
  // The source refers back to the owner it gets bound into, so that owner has to be alive whenever
  // the source is asked for responses. The 9 passed to the base matches the stream of the replay.
  explicit JoinWatchingSource(const ReplaySourceOwner& owner) : ScriptedSource(9), owner_(owner) {}
  void take_returned(std::vector<SavedControlResponse>& into) override {
    // The worker is looked at before the base class hands over anything. A later collect
    // overwrites the value, so the test sees the state at the last one.
    worker_present_at_collect = owner_.worker.has_value();
    ScriptedSource::take_returned(into);
  }
  // Starts as true, so that a close which skips the collect fails the test just like one that
  // collects while the worker is still there.
  bool worker_present_at_collect = true;

 private:
  const ReplaySourceOwner& owner_;
};

TEST(ReplaySourceOwnerTest, CloseJoinsTheRenderWorkerBeforeAnsweringTheAdmittedRequest) {
  ReplaySourceOwner owner = open_short_replay(48000, 2000, true);
  auto source = std::make_shared<JoinWatchingSource>(owner);
  const SavedControlIdentity identity = std::make_shared<int>(0);
  // An observed owner already has an endpoint when it is opened. Binding puts this one in its
  // place, for document 4 at revision 2, with the scripted source behind it.
  bind_replay_saved_controls(
      owner,
      SavedControlOwner(source, std::make_shared<const SavedControlState>(SavedControlState{9, {}}),
                        4, 2, identity));
  PlaybackSessionState state = describe_replay_session_state(owner);
  EXPECT_EQ(state.replay_extra.pair, (std::pair<std::uint64_t, std::uint64_t>{4, 2}));
  // The flag is true while the endpoint is free to take a request. Once the submission below is
  // admitted it turns false, though the binding itself has not changed.
  EXPECT_TRUE(state.replay_flag);

  auto [publisher, receiver] = make_reply_slot<SubmitReply>();
  // To be admitted, the request has to agree with the binding: the same identity, document 4,
  // revision 2 and stream 9. Nothing completes it at the source, so it is still outstanding when
  // the owner is closed.
  dispatch_replay_saved_control_command(
      owner, {SavedControlCommand::Submit{
                 identity, std::make_shared<int>(1),
                 std::make_shared<const PreparedSavedControl>(PreparedSavedControl{9, 5, nullptr}),
                 4, 2, 9, 0, std::move(publisher)}});
  ASSERT_TRUE(owner.controls->admitted);
  EXPECT_FALSE(describe_replay_session_state(owner).replay_flag);

  // The order inside the close matters. While the worker runs it could still return the request,
  // so collecting before the join could report an unknown outcome for a change that was in fact
  // applied.
  close_replay_source_owner(owner);
  EXPECT_FALSE(source->worker_present_at_collect);
  auto polled = receiver.poll();
  ASSERT_TRUE(std::holds_alternative<SubmitReply>(polled));
  const auto* unknown = std::get_if<SubmitReply::Unknown>(&std::get<SubmitReply>(polled).reply);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->text, "Joined saved source did not return the admitted request owner");
  EXPECT_EQ(receiver.writes(), 1u);
}

TEST(ReplaySourceOwnerTest, ARateOtherThanTheProjectsIsRefused) {
  // The take is at 48000 and the engine is asked for 44100. The refusal is returned as an error
  // value and not thrown, and there is no owner to close afterwards.
  auto owner = open_replay_source_owner(
      {short_replay_project(48000, 2000), 9, false, false, 0, 0, nullptr}, 44100);
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error(), "replay engine sample rate does not match the take");
}

TEST(ReplaySourceOwnerTest, EachTrackListsTheSoundItStartsWith) {
  const synth::PerformanceProject project = short_replay_project(48000, 2000);
  const BoundObservationSource tracks = collect_replay_track_documents(project);
  ASSERT_EQ(tracks.size(), project.cold_scene->timeline.sources.size());
  for (const auto& track : tracks) {
    ASSERT_EQ(track.size(), 1u);
    ASSERT_NE(track.front(), nullptr);
  }
  const auto& modular =
      std::get<synth::ModularSceneSource>(project.cold_scene->timeline.sources[0].settings);
  // Comparing pointers shows that the track's document shares the compiled program of the scene
  // and has not compiled an equal one of its own.
  EXPECT_EQ(tracks[0][0]->patch().get(), modular.program.get());

  // The default target: the first node's outputs on track 0, in port order.
  const std::optional<ObservationTarget> target = default_observation_taps(tracks);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->track, 0u);
  const synth::NodeSpec& first = tracks[0][0]->patch()->document.nodes[0];
  // A node with more than 8 outputs has the rest left untapped, and one with fewer leaves the
  // remaining taps at None.
  const std::size_t ports = std::min<std::size_t>(synth::node_output_ports(first.kind).size(), 8);
  for (std::size_t i = 0; i < kObservationTaps; ++i) {
    SCOPED_TRACE(i);
    if (i < ports) {
      EXPECT_EQ(target->taps[i].target,
                (ObservationTap{ObservationTap::NodeOutput{first.id, static_cast<std::uint8_t>(i)}})
                    .target);
    } else {
      EXPECT_TRUE(std::holds_alternative<ObservationTap::None>(target->taps[i].target));
    }
  }
  // There is no target when there is nothing to tap: here no tracks at all, and below a first
  // track whose sound is null.
  EXPECT_FALSE(default_observation_taps({}));
  EXPECT_FALSE(default_observation_taps({{nullptr}}));
}

// A base patch whose first node is a unison of `oscillators`: its outputs are
// the stereo pair and one per oscillator.
ObservedDocument unison_first_document(std::uint8_t oscillators) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Ends up one above the highest id in the patch, so the added node cannot clash with an existing
  // one. Ids 1, 4 and 2, for example, move it from 1 to 2, then to 5, where it stays.
  synth::NodeId unused = 1;
  for (const synth::NodeSpec& node : patch.nodes)
    unused = std::max<synth::NodeId>(unused, node.id + 1);
  synth::NodeSpec unison;
  unison.id = unused;
  unison.kind = synth::NodeKind{synth::NodeKind::Unison{synth::Waveform::Saw, oscillators}};
  // The node goes to the front because the default target looks at `nodes[0]`; appended at the end
  // it would not be considered.
  patch.nodes.insert(patch.nodes.begin(), unison);
  auto program = synth::compile_patch(patch);
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  if (!sealed) throw std::runtime_error(sound::fmt_authoring_error(sealed.error()));
  return std::make_shared<const sound::SealedSoundDocument>(std::move(*sealed));
}

// The default target taps the first node's outputs in port order, at most
// as many as a target holds.
TEST(ReplaySourceOwnerTest, TheDefaultTapsAreTheFirstNodesFirstOutputs) {
  // The output count is the oscillators plus the stereo pair. Ten give 12 outputs, cut to 8 taps;
  // six give exactly 8; three give 5 and leave three taps empty.
  const struct {
    std::uint8_t oscillators;
    std::size_t outputs;
    std::size_t taps;
  } cases[] = {{10, 12, 8}, {6, 8, 8}, {3, 5, 5}};
  for (const auto& c : cases) {
    // The cast makes the trace print a number, since a `std::uint8_t` would be streamed as a
    // character.
    SCOPED_TRACE(static_cast<int>(c.oscillators));
    const ObservedDocument document = unison_first_document(c.oscillators);
    const synth::NodeSpec& first = document->patch()->document.nodes[0];
    ASSERT_TRUE(std::holds_alternative<synth::NodeKind::Unison>(first.kind.payload));
    ASSERT_EQ(synth::node_output_ports(first.kind).size(), c.outputs);
    // Only the first track's first sound counts.
    const std::optional<ObservationTarget> target =
        default_observation_taps({{document, nullptr}, {nullptr}});
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind, 0u);
    EXPECT_EQ(target->track, 0u);
    for (std::size_t i = 0; i < kObservationTaps; ++i) {
      SCOPED_TRACE(i);
      if (i < c.taps) {
        EXPECT_EQ(
            target->taps[i].target,
            (ObservationTap{ObservationTap::NodeOutput{first.id, static_cast<std::uint8_t>(i)}})
                .target);
      } else {
        EXPECT_TRUE(std::holds_alternative<ObservationTap::None>(target->taps[i].target));
      }
    }
  }
}

TEST(ReplaySourceOwnerTest, TheObservedFormFollowsOnlyItsOwnReplaysSelections) {
  auto opened = open_replay_source_owner(
      {short_replay_project(48000, 4800), 9, true, true, 0, 0, nullptr}, 48000);
  ASSERT_TRUE(opened) << opened.error();
  ReplaySourceOwner& owner = *opened;
  // Started on the default taps.
  ASSERT_TRUE(owner.observation);
  EXPECT_EQ(replay_observation_snapshot(owner).status.value, kObservationObserving);
  const std::optional<ObservedOutput> observing = snapshot_replay_observation(owner);
  ASSERT_TRUE(observing);
  EXPECT_EQ(observing->target.key, 9u);

  // A selection of another replay counts as none.
  ObservedOutput other = *observing;
  other.target.key = 10;
  // The selection differs from the owner's own in its key alone, 10 against 9. That is enough to
  // end the observation, so the snapshot afterwards is empty too.
  tick_replay_source_owner(owner, other, ObservationClock::now());
  EXPECT_EQ(replay_observation_snapshot(owner).status.value, kObservationNothingSelected);
  EXPECT_FALSE(snapshot_replay_observation(owner));

  // Its own is requested again.
  tick_replay_source_owner(owner, observing, ObservationClock::now());
  const ObservationSnapshot snapshot = replay_observation_snapshot(owner);
  EXPECT_EQ(snapshot.status.value, kObservationObserving);
  // A nonzero id shows that the tick issued a request for the selection and did not merely restore
  // the status.
  EXPECT_GT(snapshot.request_id, 0u);
  close_replay_source_owner(owner);
}

}  // namespace
}  // namespace veltrane::engine
