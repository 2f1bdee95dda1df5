// A control graph bound to a recording session's replacement recording
// prepares every replacement recorded there (track groups, their effect
// control batches and attached effects, effect-only replacements), and so
// does live edit admission through the graph's accepted sound; an unbound
// graph prepares them as they are. The audio side is rendered by the test.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/synth/project/recording/replacement_recording.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/session/live_edit.hpp"
#include "tests/engine/session/live_sound_fixture.hpp"

namespace veltrane::engine {
namespace {

using test::compile_or_throw;
using test::gain_chain;
using test::graph_sound;

// Fixture that holds a live graph and a replacement recording side by side. Each case calls `open`
// for a fresh pair, submits a sound with `take`, notes the stamps of the prepared parts with
// `kept`, lets the audio side run with `play` and then asks `committed` whether the recording saw
// the install.
class RecordedRoads : public ::testing::Test {
 protected:
  // Replaces the rig and the recording, so no case sees the stamps or generations of the one
  // before. The recording is opened for an unbound graph too, which lets a test show that it
  // stayed empty.
  void open(bool bound, std::size_t tracks, const fx::EffectDocument& effects) {
    rig_.emplace();
    test::open_live_graph(*rig_, warm_, tracks, effects);
    auto opened = synth::open_replacement_recording(48000, 64, 64u << 20);
    ASSERT_TRUE(opened.has_value());
    recording_ = std::move(*opened);
    // The graph is moved out, bound and put back; the argument is complete before emplace destroys
    // the old value.
    if (bound) rig_->graph.emplace(with_graph_binding(std::move(*rig_->graph), recording_));
  }
  ControlGraph& graph() { return *rig_->graph; }

  // Succeeds only if the sound was really taken up: an error, a sound handed back because the
  // graph is busy, and a refusal left on the status line each fail here.
  void take(ControlGraphSound sound) {
    auto submitted = submit_control_graph_sound(graph(), std::move(sound));
    ASSERT_TRUE(submitted.has_value()) << submitted.error();
    ASSERT_FALSE(submitted->has_value());
    ASSERT_FALSE(graph().status.has_value()) << *graph().status;
  }

  // One block is a render followed by a poll. The order matters: the poll can only act on what the
  // audio side has already answered.
  void play(int blocks) {
    for (int b = 0; b < blocks; ++b) {
      rig_->render();
      auto applied = apply_control_graph_edit(graph());
      ASSERT_TRUE(applied.has_value()) << applied.error();
    }
  }

  // The recording's snapshot of a prepared part, or none when the part was
  // prepared unrecorded.
  struct Kept {
    std::uint64_t identity = 0;
    std::uint64_t sequence = 0;
  };
  // Takes two numbers out of the stamp instead of holding on to the snapshot, so the part can be
  // found again after the graph has let go of it. A recorded part must also belong to this
  // fixture's recording, not merely to some recording.
  std::optional<Kept> kept(const synth::StampedSnapshot& part) const {
    if (!part) return std::nullopt;
    EXPECT_TRUE(recorded_in_binding(part, recording_));
    return Kept{part.stamp->recording_identity(), part.stamp->sequence()};
  }
  // Looks the snapshot up afresh, since the commit happens after `kept` was called. One the
  // recording no longer finds counts as not committed.
  bool committed(const Kept& part) const {
    const synth::SharedSnapshot snapshot =
        synth::find_recorded_snapshot(*recording_, part.identity, part.sequence);
    return snapshot != nullptr && snapshot->stamp.committed();
  }

  const synth::SharedProgram warm_ = compile_or_throw(synth::build_preset_modular_warm_poly());
  std::optional<test::LiveGraphRig> rig_;
  synth::SharedReplacementRecording recording_;
};

// The effect part expected inside a track group: a batch of values, a whole replaced effect graph,
// or neither. Only the rows with `tracks` set have it checked.
enum class Part { None, Controls, Effects };

struct RecordedCase {
  const char* name;
  synth::Patch next;
  fx::EffectDocument before;
  fx::EffectDocument after;
  // Published as a track group (with this effect part), else an effect
  // replacement alone or commands.
  bool tracks;
  Part part;
  // Set when the effect graph is replaced without any track. With `tracks` also false and this
  // unset, the sound travels as plain commands and prepares no replacement at all.
  bool effects_only;
};

// Each row runs once bound and once unbound, and the road taken must be the same both times. Only
// the presence of recordings may differ.
TEST_F(RecordedRoads, ABoundGraphRecordsEveryReplacementItPreparesAndAnUnboundOneNone) {
  const RecordedCase cases[] = {
      {"added node", test::added_node_patch(), fx::effect_document_passthrough(),
       fx::effect_document_passthrough(), true, Part::None, false},
      {"rescaled cable", test::rebound_patch(), fx::effect_document_passthrough(),
       fx::effect_document_passthrough(), true, Part::None, false},
      {"added node and an effect value", test::added_node_patch(), gain_chain(1, 0.0),
       gain_chain(1, 0.25), true, Part::Controls, false},
      {"added node and another effect graph", test::added_node_patch(),
       fx::effect_document_passthrough(), gain_chain(2, 0.25), true, Part::Effects, false},
      {"another effect graph alone", synth::build_preset_modular_warm_poly(),
       fx::effect_document_passthrough(), gain_chain(2, 0.25), false, Part::Effects, true},
      {"a cutoff value", test::cutoff_patch(2500.0f), fx::effect_document_passthrough(),
       fx::effect_document_passthrough(), false, Part::None, false},
  };
  for (const RecordedCase& c : cases) {
    for (const bool bound : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (bound ? ", bound" : ", unbound"));
      open(bound, 3, c.before);
      take(graph_sound(2, compile_or_throw(c.next), c.after));
      std::optional<Kept> group;
      std::optional<Kept> effects;
      if (c.tracks) {
        ASSERT_TRUE(graph().pending_tracks.has_value());
        const synth::PreparedReplacement& published = *graph().pending_tracks->group;
        EXPECT_EQ(static_cast<bool>(published.recording), bound);
        // The stamps must be read now; after the install the graph no longer has a pending group
        // to read them from.
        group = kept(published.recording);
        EXPECT_EQ(published.controls != nullptr, c.part == Part::Controls);
        EXPECT_EQ(published.effects != nullptr, c.part == Part::Effects);
        // A recording travels with exactly the batch it was revised for.
        if (published.controls) {
          // Bound, both pointers name the same batch. Unbound, the batch is there without a
          // recorded counterpart, so the comparison must be false.
          EXPECT_EQ(published.recorded_controls == published.controls, bound);
        }
        if (published.effects) {
          EXPECT_EQ(static_cast<bool>(published.effects->recording), bound);
          effects = kept(published.effects->recording);
        }
      } else {
        EXPECT_FALSE(graph().pending_tracks.has_value());
        // Of the two rows without tracks, the effect graph leaves a pending replacement, while the
        // cutoff value leaves nothing pending.
        EXPECT_EQ(graph().pending_effects.has_value(), c.effects_only);
      }
      const synth::ReplacementRecording::Holdings holdings = recording_->holdings();
      // Commands are not replacements, so the cutoff row must leave the recording unused even on a
      // bound graph: its next sequence is still 0.
      const bool recorded = bound && (c.tracks || c.effects_only);
      EXPECT_EQ(holdings.next_sequence != 0, recorded) << holdings.next_sequence;
      if (c.effects_only && bound) {
        // For an effect replacement alone, the stamp is worked out from the recording. The newest
        // entry is one below the next number, so a next sequence of 1 means sequence 0. This holds
        // because nothing else has been recorded since `open`.
        effects = Kept{recording_->identity(), holdings.next_sequence - 1};
      }

      play(3);
      EXPECT_FALSE(graph().pending_tracks.has_value());
      EXPECT_FALSE(graph().pending_effects.has_value());
      EXPECT_FALSE(graph().status.has_value()) << graph().status.value_or("");
      EXPECT_EQ(graph().design, 2u);
      EXPECT_TRUE(graph().effects == c.after);
      EXPECT_EQ(describe_control_graph_status(graph()), "Audio running");
      if (group) {
        // Being recorded is not enough: after the install the snapshot must be committed, for the
        // group and for its effects separately.
        EXPECT_TRUE(committed(*group));
      }
      if (effects) {
        EXPECT_TRUE(committed(*effects));
      }
    }
  }
}

// A sound may bring a track group that was prepared beforehand. The graph publishes that group as
// it is if its recording state suits the binding; a bound graph that is given an unrecorded group
// prepares its own.
TEST_F(RecordedRoads, ABoundGraphPublishesOnlyKeptGroupsItsRecordingHolds) {
  struct Case {
    const char* name;
    bool bound;
    bool kept_recorded;
    bool reused;
  };
  const Case cases[] = {
      {"bound, recorded group", true, true, true},
      {"bound, unrecorded group", true, false, false},
      {"unbound, unrecorded group", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.bound, 3, fx::effect_document_passthrough());
    const synth::SharedProgram next = compile_or_throw(test::added_node_patch());
    // The group must be prepared for the generations that follow the installed ones, just as the
    // graph would ask for them itself.
    auto targets =
        track_targets(installed_track_generations(*graph().engine.engine_identity), graph().tracks);
    ASSERT_TRUE(targets.has_value());
    auto prepared =
        prepare_track_group(graph().engine.track_mailbox, graph().installed_patch, next, nullptr,
                            *targets, 20, c.kept_recorded ? recording_ : nullptr);
    ASSERT_TRUE(prepared.has_value()) << synth::fmt_replacement_recording_error(prepared.error());
    // Taken before the move below empties `prepared`. It serves only for comparing addresses and
    // is never dereferenced.
    const synth::PreparedReplacement* address = prepared->get();
    ControlGraphSound sound = graph_sound(2, next.clone(), fx::effect_document_passthrough());
    sound.prepared_tracks = std::move(*prepared);
    take(std::move(sound));
    ASSERT_TRUE(graph().pending_tracks.has_value());
    // A group prepared again may take the freed one's address: only a reuse
    // is told by it.
    if (c.reused) {
      EXPECT_EQ(graph().pending_tracks->group, address);
    }
    if (c.bound) {
      // Holds for both bound rows: the reused group was recorded there from the start, the other
      // one by being prepared again.
      EXPECT_TRUE(recorded_in_binding(graph().pending_tracks->group->recording, recording_));
    }
    play(2);
    EXPECT_EQ(graph().design, 2u);
    EXPECT_FALSE(graph().status.has_value()) << graph().status.value_or("");
  }
}

// An edit can be prepared away from the graph, from the accepted sound the graph gives out. That
// sound carries the binding along, so the edit comes out recorded or unrecorded just as the
// graph's own replacements would.
TEST_F(RecordedRoads, AdmissionPreparesInTheFormsOfTheGraphsBinding) {
  struct Case {
    const char* name;
    LiveEditPlan plan;
    bool tracks;
    bool effects;
  };
  const Case cases[] = {
      {"program", {true, false}, true, false},
      {"effects", {false, true}, false, true},
      {"program and effects", {true, true}, true, true},
  };
  // Sealed once for all rows. Both its program and its effects differ from the open graph, so the
  // plan alone decides which part gets prepared. EXPECT is used because ASSERT cannot return from
  // a lambda that yields a value.
  const sound::SealedSoundDocument next = [] {
    auto sealed =
        sound::seal_sound_document(compile_or_throw(test::added_node_patch()), gain_chain(2, 0.25));
    EXPECT_TRUE(sealed.has_value());
    return std::move(*sealed);
  }();
  for (const Case& c : cases) {
    for (const bool bound : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (bound ? ", bound" : ", unbound"));
      open(bound, 3, fx::effect_document_passthrough());
      const std::optional<AcceptedAudioSound> channel = accept_audio_sound_for_graph(graph());
      ASSERT_TRUE(channel.has_value());
      EXPECT_EQ(channel->graph_binding != nullptr, bound);
      auto prepared = prepare_live_sound_edit(*channel, next, c.plan);
      ASSERT_TRUE(prepared.has_value()) << prepared.error();
      // A part outside the plan stays null, even though the document differs there as well.
      ASSERT_EQ(prepared->tracks != nullptr, c.tracks);
      ASSERT_EQ(prepared->effects != nullptr, c.effects);
      if (prepared->tracks) {
        EXPECT_EQ(static_cast<bool>(prepared->tracks->recording), bound);
      }
      if (prepared->effects) {
        EXPECT_EQ(static_cast<bool>(prepared->effects->recording), bound);
      }
      const PreparedLiveEdit edit = seal_live_edit(std::move(*prepared), 7, next);
      EXPECT_TRUE(prepared_live_edit_fits(edit, *channel, next));

      // An edit prepared for the unbound engine does not serve the bound one,
      // whose recording would miss it.
      std::optional<AcceptedAudioSound> other = accept_audio_sound_for_graph(graph());
      // Swaps the binding to the opposite of the one the edit was prepared under.
      other->graph_binding = bound ? nullptr : recording_;
      // The rule works one way only. A recorded edit still fits once the binding is taken away,
      // but an unrecorded edit does not fit once a binding is there.
      EXPECT_EQ(prepared_live_edit_fits(edit, *other, next), bound);
    }
  }
}

}  // namespace
}  // namespace veltrane::engine
