// The three roads of a submitted sound over a real engine: value changes as
// one tracked command batch, effect topology through the effect hand-off,
// everything else as a track replacement; the audio side is rendered by the
// test, block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/session/control_graph.hpp"
#include "tests/engine/session/live_sound_fixture.hpp"

namespace veltrane::engine {
namespace {

using test::compile_or_throw;
using test::gain_chain;
using test::graph_sound;

// Fixture over a live graph without a recording. `open` starts each case afresh, `take` submits a
// sound that must not be handed back, and `play` alternates rendering with polling, so a test can
// look at the graph between submission and install.
class Roads : public ::testing::Test {
 protected:
  void open(const synth::SharedProgram& program, std::size_t tracks,
            const fx::EffectDocument& effects, std::uint64_t tail_capacity = 0) {
    rig_.emplace();
    test::open_live_graph(*rig_, program, tracks, effects, tail_capacity);
  }
  ControlGraph& graph() { return *rig_->graph; }

  // Submits and expects the sound to be taken.
  void take(ControlGraphSound sound) {
    // The result has two layers: the outer one holds an error, the inner one holds the sound
    // itself if the graph was too busy to take it. The status line is left to the tests, because a
    // refused design also comes back as taken.
    auto submitted = submit_control_graph_sound(graph(), std::move(sound));
    ASSERT_TRUE(submitted.has_value()) << submitted.error();
    ASSERT_FALSE(submitted->has_value());
  }

  void play(int blocks) {
    for (int b = 0; b < blocks; ++b) {
      // Rendering comes first, since the poll below collects what the audio side did in this
      // block.
      rig_->render();
      auto applied = apply_control_graph_edit(graph());
      ASSERT_TRUE(applied.has_value()) << applied.error();
    }
  }

  // Starts a note and never releases it, so it sounds until a test silences the track.
  void hold_note(std::uint8_t track) {
    const synth::EngineCommand note[] = {synth::engine_command::Note{
        track, synth::NoteCommand{synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}}};
    ASSERT_EQ(send_control_graph_commands(graph(), note), true);
  }

  // The program most rows start from. Tests compare against its record to see whether a new
  // program was installed or only values were changed.
  const synth::SharedProgram base_ = compile_or_throw(test::partial_patch());
  std::optional<test::LiveGraphRig> rig_;
};

// The patch is compiled a second time, so it is equal to the running one but is another record.
// Accepting it moves `current_patch` and the design number on, while `installed_patch` stays with
// the program the tracks really run.
TEST_F(Roads, AnUnchangedSoundIsAnEmptyBatchAcceptedWithoutSending) {
  open(base_, 3, fx::effect_document_passthrough());
  const synth::SharedProgram same = compile_or_throw(test::partial_patch());
  take(graph_sound(2, same.clone(), fx::effect_document_passthrough()));
  EXPECT_TRUE(graph().receipts.empty());
  EXPECT_TRUE(graph().current_patch.same_record(same));
  EXPECT_TRUE(graph().installed_patch.same_record(base_));
  EXPECT_EQ(graph().design, 2u);
  EXPECT_EQ(graph().commands.in_flight(), 0u);
}

// The way a sound is expected to reach the audio side: values in one batch, a new program on the
// tracks, or the effect graph replaced ahead of the patch values.
enum class Road { Commands, Tracks, Effects };

struct BudgetCase {
  const char* name;
  std::size_t tracks;
  std::size_t controls;
  std::uint32_t effect_nodes;  // five values change on each
  Road road;
};

// Each patch update costs one command per track, each effect value one command in all. 56 + 40 * 5
// = 256 still goes as a batch and 57 + 200 = 257 does not; likewise 85 * 3 = 255 fits and 100 * 3
// = 300 does not. If the effect values alone are too many, as with 52 * 5 = 260, the effect graph
// is replaced; otherwise an overfull sum goes to the tracks.
TEST_F(Roads, CommandsCountedPerTrackWithTheEffectsChooseTheRoad) {
  const BudgetCase cases[] = {
      {"100 updates on three tracks", 3, 100, 0, Road::Tracks},
      {"56 updates and 200 effect values", 1, 56, 40, Road::Commands},
      {"57 updates and 200 effect values", 1, 57, 40, Road::Tracks},
      {"85 updates on three tracks", 3, 85, 0, Road::Commands},
      {"260 effect values alone", 3, 0, 52, Road::Effects},
      {"260 effect values and 10 updates", 3, 10, 52, Road::Effects},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fx::EffectDocument before = c.effect_nodes == 0
                                          ? fx::effect_document_passthrough()
                                          : test::compressor_chain(c.effect_nodes, 0.0);
    const fx::EffectDocument after = c.effect_nodes == 0
                                         ? fx::effect_document_passthrough()
                                         : test::compressor_chain(c.effect_nodes, 0.5);
    open(base_, c.tracks, before);
    const synth::SharedProgram next =
        compile_or_throw(test::partial_patch_with_changes(c.controls));
    // Guards the arithmetic of the table: the two programs must differ in exactly the number of
    // updates that the row names.
    ASSERT_EQ(test::value_update_count(base_, next), c.controls);
    take(graph_sound(2, next.clone(), after));
    switch (c.road) {
      case Road::Commands:
        // The batch is tracked as a whole, so there is one receipt however many commands it holds.
        EXPECT_EQ(graph().receipts.size(), 1u);
        EXPECT_FALSE(graph().pending_tracks.has_value());
        // With commands, the graph takes over the new patch and effects at submission; playing
        // only brings the receipt home.
        EXPECT_TRUE(graph().current_patch.same_record(next));
        EXPECT_TRUE(graph().effects == after);
        play(2);
        EXPECT_TRUE(graph().receipts.empty());
        EXPECT_TRUE(control_graph_is_settled(graph()));
        break;
      case Road::Tracks:
        ASSERT_TRUE(graph().pending_tracks.has_value()) << graph().status.value_or("");
        EXPECT_FALSE(graph().live_routes);
        EXPECT_EQ(describe_control_graph_status(graph()), "Installing graph for new notes");
        EXPECT_TRUE(graph().receipts.empty());
        play(2);
        EXPECT_FALSE(graph().pending_tracks.has_value());
        EXPECT_TRUE(graph().installed_patch.same_record(next));
        // The effect values did not fit beside the patch updates, yet they are not lost: they
        // arrive together with the track group.
        EXPECT_TRUE(graph().effects == after);
        EXPECT_EQ(graph().design, 2u);
        EXPECT_EQ(describe_control_graph_status(graph()), "Audio running");
        break;
      case Road::Effects:
        // Too many values for one batch: the whole effect graph is replaced
        // first, and the patch values follow once it is in.
        ASSERT_TRUE(graph().pending_effects.has_value()) << graph().status.value_or("");
        EXPECT_FALSE(graph().pending_tracks.has_value());
        EXPECT_EQ(describe_control_graph_status(graph()), "Updating output effects");
        // The patch values are held back until the effect graph is in, so nothing has been sent
        // yet.
        EXPECT_EQ(graph().commands.in_flight(), 0u);
        play(3);
        EXPECT_FALSE(graph().pending_effects.has_value());
        EXPECT_TRUE(graph().effects == after);
        EXPECT_TRUE(graph().current_patch.same_record(next));
        // Only values reached the tracks, so the installed program is still the first one although
        // the current patch has moved on.
        EXPECT_TRUE(graph().installed_patch.same_record(base_));
        EXPECT_EQ(graph().design, 2u);
        EXPECT_EQ(describe_control_graph_status(graph()), "Audio running");
        break;
    }
  }
}

// Changes that alter the program itself, not just its values, must go through a track group. While
// that group is pending the graph takes no further sound.
TEST_F(Roads, ProgramChangesInstallOnEveryTrack) {
  struct Case {
    const char* name;
    synth::Patch patch;
    bool live_routes;
  };
  // The running program cannot be continued across a rescaled cable: that
  // edit, too, installs the new program for the next notes.
  const Case cases[] = {{"rescaled cable", test::rebound_patch(), false},
                        {"added node", test::added_node_patch(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const synth::SharedProgram warm = compile_or_throw(synth::build_preset_modular_warm_poly());
    open(warm, 3, fx::effect_document_passthrough());
    const synth::SharedProgram next = compile_or_throw(c.patch);
    take(graph_sound(2, next.clone(), fx::effect_document_passthrough()));
    ASSERT_TRUE(graph().pending_tracks.has_value()) << graph().status.value_or("");
    EXPECT_EQ(graph().live_routes, c.live_routes);
    // Every member carries the edit it belongs to.
    for (const synth::PreparedMember& member : graph().pending_tracks->group->members) {
      EXPECT_EQ(member.stream, 20u);
    }
    EXPECT_EQ(describe_control_graph_status(graph()),
              c.live_routes ? "Updating live routes" : "Installing graph for new notes");
    // Busy: the next sound comes back untouched.
    const synth::SharedProgram later = compile_or_throw(test::cutoff_patch(900.0f));
    auto busy =
        submit_control_graph_sound(graph(), graph_sound(3, later.clone(), gain_chain(1, 0.0)));
    ASSERT_TRUE(busy.has_value());
    // Busy is not an error: the call succeeds and gives the sound back with its patch, design and
    // effects as submitted, so the caller can offer it again later.
    ASSERT_TRUE(busy->has_value());
    EXPECT_TRUE((*busy)->patch.same_record(later));
    EXPECT_EQ((*busy)->design, 3u);
    EXPECT_TRUE((*busy)->effects == gain_chain(1, 0.0));
    play(2);
    EXPECT_FALSE(graph().pending_tracks.has_value());
    EXPECT_TRUE(graph().installed_patch.same_record(next));
    const std::vector<std::uint64_t> generations =
        installed_track_generations(*graph().engine.engine_identity);
    // One install on each of the three tracks brings them all to generation 1; a track left out
    // would still show its old number.
    EXPECT_EQ(generations, (std::vector<std::uint64_t>{1, 1, 1}));
  }
}

// A sound that changes both the effect graph and a patch value is split. The value waits in the
// graph, and the poll that sees the effects installed must send it at once rather than leave it
// for the next poll.
TEST_F(Roads, AnInstalledEffectReplacementSendsThePatchPartInTheSamePoll) {
  const synth::SharedProgram warm = compile_or_throw(synth::build_preset_modular_warm_poly());
  open(warm, 3, fx::effect_document_passthrough());
  const synth::SharedProgram brighter = compile_or_throw(test::cutoff_patch(3000.0f));
  take(graph_sound(2, brighter.clone(), gain_chain(2, 0.25)));
  ASSERT_TRUE(graph().pending_effects.has_value());
  EXPECT_EQ(describe_control_graph_status(graph()), "Updating output effects");
  // Until the effects are in, the graph must not claim the new patch.
  EXPECT_TRUE(graph().current_patch.same_record(warm));
  EXPECT_EQ(graph().commands.in_flight(), 0u);
  rig_->render();
  ASSERT_TRUE(apply_control_graph_edit(graph()).has_value());
  EXPECT_FALSE(graph().pending_effects.has_value());
  EXPECT_FALSE(graph().queued_sound.has_value());
  EXPECT_TRUE(graph().effects == gain_chain(2, 0.25));
  // The cutoff went out as one command per track.
  EXPECT_EQ(graph().receipts.size(), 1u);
  // No block has been rendered since the poll, so all three commands are still on their way: one
  // for each track, under a single receipt.
  EXPECT_EQ(graph().commands.in_flight(), 3u);
  EXPECT_TRUE(graph().current_patch.same_record(brighter));
  EXPECT_EQ(describe_control_graph_status(graph()), "Audio running");
}

// The group cannot be installed while an old tail occupies the slot it needs. Such a refusal is
// temporary, so the graph keeps offering the same prepared group and reports no failure.
TEST_F(Roads, AGroupRefusedForWantOfAnOldTailSlotIsPublishedAgainAsItIs) {
  const synth::SharedProgram warm = compile_or_throw(synth::build_preset_modular_warm_poly());
  open(warm, 2, fx::effect_document_passthrough(), 2);
  // A note held on track 0 keeps its replaced program sounding in an old
  // tail, which holds one of the two mailbox slots.
  hold_note(0);
  // Lets the audio side start the note before the program is replaced; otherwise there would be
  // nothing sounding to keep as a tail.
  play(2);
  take(graph_sound(2, compile_or_throw(test::added_node_patch()),
                   fx::effect_document_passthrough()));
  play(2);
  ASSERT_FALSE(graph().pending_tracks.has_value());
  ASSERT_EQ(graph().design, 2u);
  // The running program now has the added node and this patch does not, so the change takes the
  // track road although it is named after a cutoff value.
  take(graph_sound(3, compile_or_throw(test::cutoff_patch(700.0f)).clone(),
                   fx::effect_document_passthrough()));
  ASSERT_TRUE(graph().pending_tracks.has_value());
  const synth::PreparedReplacement* first = graph().pending_tracks->group;
  for (int block = 0; block < 4; ++block) {
    play(1);
    ASSERT_TRUE(graph().pending_tracks.has_value());
    // The same address in each block shows that the group was published again without being
    // prepared anew. The graph still holds it, so the address cannot have been reused for another.
    EXPECT_EQ(graph().pending_tracks->group, first);
    EXPECT_FALSE(graph().status.has_value());
    EXPECT_EQ(describe_control_graph_status(graph()), "Installing graph for new notes");
  }
  // Once the old tail dies away the same group installs.
  const synth::EngineCommand silence[] = {
      synth::engine_command::Note{0, synth::NoteCommand{synth::NoteCommand::AllSoundOff{}}}};
  ASSERT_EQ(send_control_graph_commands(graph(), silence), true);
  // The number of blocks until the tail ends is not fixed, so the loop stops as soon as the group
  // is in. The limit of 2000 turns a tail that never ends into a failed check below instead of an
  // endless test.
  for (int block = 0; block < 2000 && graph().pending_tracks; ++block) play(1);
  EXPECT_FALSE(graph().pending_tracks.has_value());
  EXPECT_EQ(graph().design, 3u);
  EXPECT_FALSE(graph().status.has_value());
}

TEST_F(Roads, ARefusalStaysOnTheStatusLineUntilTheNextAcceptedChange) {
  const synth::SharedProgram warm = compile_or_throw(synth::build_preset_modular_warm_poly());
  open(warm, 3, fx::effect_document_passthrough());
  fx::EffectDocument broken = gain_chain(1, 0.0);
  // Points the output at node 7, which makes the effect document one the graph refuses.
  broken.output = 7;
  // A refused design is still a sound taken: the call gives neither an error nor the sound back,
  // and the reason appears on the status line only.
  take(graph_sound(2, warm.clone(), broken));
  ASSERT_TRUE(graph().status.has_value());
  const std::string refusal = *graph().status;
  // A search from the end that is limited to position 0 can only match at the start, so this
  // checks the prefix.
  EXPECT_EQ(refusal.rfind("Design 2 refused: ", 0), 0u) << refusal;
  EXPECT_NE(refusal.find(". Previous audio design remains active."), std::string::npos);
  play(2);
  // Polling must not wipe the refusal, or the user would have no time to read it. It takes an
  // accepted change, like design 3 below, to clear it.
  EXPECT_EQ(describe_control_graph_status(graph()), refusal);
  EXPECT_TRUE(graph().effects == fx::effect_document_passthrough());
  take(graph_sound(3, compile_or_throw(test::cutoff_patch(2000.0f)),
                   fx::effect_document_passthrough()));
  EXPECT_EQ(describe_control_graph_status(graph()), "Audio running");
}

// Only a value differs here, so the sound would go as commands. A non-finite value is returned as
// an error of the call, unlike the broken graph above, which ends up on the status line.
TEST_F(Roads, BadEffectValuesAreRefusedWithNothingSent) {
  const synth::SharedProgram warm = compile_or_throw(synth::build_preset_modular_warm_poly());
  open(warm, 3, gain_chain(1, 0.0));
  fx::EffectDocument not_finite = gain_chain(1, 0.0);
  not_finite.nodes[1].parameters[fx::EffectParameterId::Level] =
      std::numeric_limits<double>::quiet_NaN();
  auto refused =
      submit_control_graph_sound(graph(), graph_sound(2, warm.clone(), std::move(not_finite)));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("finite"), std::string::npos) << refused.error();
  EXPECT_EQ(graph().commands.in_flight(), 0u);
  EXPECT_TRUE(graph().effects == gain_chain(1, 0.0));
  // The graph stays at the design it was opened with; a refused submission must not use up its
  // number.
  EXPECT_EQ(graph().design, 1u);
}

}  // namespace
}  // namespace veltrane::engine
