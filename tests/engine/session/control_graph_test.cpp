/*
 * Exercises the session's control graph by playing the audio side by hand. A test publishes a
 * sound, a command batch or a replacement, lets a fake audio block or a mailbox lease answer it,
 * and then polls with apply_control_graph_edit, which moves the graph's patches, effects, design
 * number and status text. The answer has to be back before the poll, so leases are closed first.
 * Further tests cover bitwise comparison of effect documents and the way a MIDI routing becomes
 * engine tracks or scene sources with at most one MPE route.
 */
#include "engine/session/control_graph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "tests/engine/session/sound_fixture.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::engine {
namespace {

using synth::EffectReplacement;
using synth::PreparedReplacement;

// A graph over real channels whose audio ends the tests drive by hand: the
// scheduler resolves receipts, the consumers lease and return replacements,
// and the identity table shows what a commit installed.
class Graph : public ::testing::Test {
 protected:
  // Builds both mailboxes, keeps the consumer ends in the fixture and moves the producer ends into
  // the graph. The three track counters start at zero because make_unique value-initialises the
  // array, so a pending replacement aimed at generation 1 does not look installed until a test
  // writes the counters.
  Graph() {
    auto tracks = sync::owned_mailbox_new<PreparedReplacement>(8);
    track_consumer.emplace(std::move(tracks.second));
    auto effects = sync::owned_mailbox_new<EffectReplacement>(8);
    effect_consumer.emplace(std::move(effects.second));
    identity->track_capabilities.resize(3);
    identity->track_counters = std::make_unique<std::atomic<std::uint64_t>[]>(3);
    // The graph and the fixture share the same identity table, so a counter written by a test is
    // what the graph reads at its next poll.
    ControlGraphEngineHandles engine{
        synth::ReplacementProducer{
            nullptr,
            std::make_shared<sync::OwnedMailboxProducer<PreparedReplacement>>(
                std::move(tracks.first)),
            nullptr},
        identity};
    graph.emplace(with_effect_channel(
        new_control_graph(channel->producer, std::move(engine), sound(1, first_program.clone()),
                          {0, 1, 2}, 48000.0f),
        synth::EffectHandoffHandle{std::make_shared<synth::EffectHandoffStream>(),
                                   std::make_shared<sync::OwnedMailboxProducer<EffectReplacement>>(
                                       std::move(effects.first))}));
  }

  // The generation is ten times the design, which keeps the two numbers apart in assertions:
  // design 3 carries generation 30, the request number that the effect test puts on its
  // replacement.
  static ControlGraphSound sound(std::uint64_t design, synth::SharedProgram patch,
                                 fx::EffectDocument effects = fx::effect_document_passthrough()) {
    ControlGraphSound s;
    s.effects = std::move(effects);
    s.patch = std::move(patch);
    s.design = design;
    s.generation = design * 10;
    return s;
  }

  // Plays one 256-frame block of the audio callback. Passing due.size() back reports everything
  // that was due as handled, which resolves the receipts of those commands and frees their queue
  // slots.
  void render_block() {
    const auto due = channel->scheduler.begin_block(256, 256);
    channel->scheduler.finish_block(due.size(), 256, true);
  }

  // Publishes a group for `design` as a pending track replacement of the
  // tracks at generations 1, 1, 1.
  void publish_tracks(std::uint64_t design, std::size_t members, bool live_routes) {
    auto group = std::make_unique<PreparedReplacement>();
    group->members.resize(members);
    // The address is read before the move leaves `group` empty. The pending record keeps this
    // plain pointer while the mailbox owns the group.
    const PreparedReplacement* address = group.get();
    ASSERT_TRUE(synth::publish_replacement(graph->engine.track_mailbox, std::move(group)).accepted);
    // The pending record is written straight into the graph, so a test can start from "published,
    // not yet answered" without going through a patch change. Each pair is a track and the
    // generation it should reach.
    graph->pending_tracks = PendingTrackReplacement{
        sound(design, second_program.clone()), {{0, 1}, {1, 1}, {2, 1}}, address};
    graph->live_routes = live_routes;
  }

  // The audio side's answer: every member gets `result`.
  void return_tracks(const synth::MemberResult& result) {
    // The lease lives until the end of this function, and its destruction hands the group back to
    // the producer side. A group must have been published first, otherwise there is nothing to
    // lease.
    auto lease = track_consumer->try_lease();
    ASSERT_TRUE(lease.has_value());
    for (synth::PreparedMember& member : lease->value()->members) member.result = result;
  }

  // Both programs come from the same preset but are separate records. Tests tell them apart with
  // same_record, which looks at identity and not at content, so a switch is visible even though no
  // value differs.
  const synth::SharedProgram first_program = test::warm_poly_program();
  const synth::SharedProgram second_program = test::warm_poly_program();
  // Held in an optional so that a test can swap in a fresh channel or destroy it, which is how the
  // audio side disappears.
  std::optional<synth::ScheduleChannel> channel{synth::schedule_channel_new(16)};
  std::shared_ptr<synth::EngineTelemetry> identity = std::make_shared<synth::EngineTelemetry>();
  std::optional<sync::OwnedMailboxConsumer<PreparedReplacement>> track_consumer;
  std::optional<sync::OwnedMailboxConsumer<EffectReplacement>> effect_consumer;
  // Declared last, so it is destroyed first, while the channel, the identity table and the
  // consumers still exist.
  std::optional<ControlGraph> graph;
};

// Takes up a queue slot and changes nothing, so the batch tests can count commands without
// touching any sound.
const synth::EngineCommand kNop{synth::engine_command::Nop{}};

// A new graph has nothing outstanding: the current and the installed patch are the same record,
// and the design is the one it was built from.
TEST_F(Graph, StartsFromTheSoundWithBothPatchesShared) {
  EXPECT_EQ(graph->tracks, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_TRUE(graph->current_patch.same_record(first_program));
  EXPECT_TRUE(graph->installed_patch.same_record(first_program));
  EXPECT_EQ(graph->design, 1u);
  EXPECT_TRUE(control_graph_is_settled(*graph));
  EXPECT_EQ(describe_control_graph_status(*graph), "Audio running");
}

struct DrainCase {
  const char* name;
  // 0: applied, 1: still pending, 2: cancelled, 3: audio gone.
  int fate;
  // Expected both from the settled query and as the value of a successful drain.
  bool settled;
  // Empty when the drain should succeed; otherwise the exact error text.
  std::string failure;
};

TEST_F(Graph, ReceiptDrainFollowsTheOldestBatch) {
  const DrainCase cases[] = {
      {"applied", 0, true, ""},
      {"pending", 1, false, ""},
      {"cancelled", 2, false, "Audio parameter batch was cancelled before application"},
      {"audio gone", 3, false, "Audio stopped before applying the parameter batch"},
  };
  for (const DrainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets its own channel, because an earlier row may have cancelled or destroyed the
    // old one. The graph must then take the new producer and drop the old receipts, which belong
    // to the previous channel.
    channel.emplace(synth::schedule_channel_new(16));
    graph->commands = channel->producer;
    graph->receipts.clear();
    // Two commands sent as one batch share one receipt, so the receipt count below is 1 and not 2.
    const synth::EngineCommand batch[] = {kNop, kNop};
    ASSERT_EQ(submit_tracked_commands(*graph, batch), true);
    ASSERT_EQ(graph->receipts.size(), 1u);
    if (c.fate == 0) render_block();
    if (c.fate == 2) {
      // The cancellation reaches the receipt through the block that follows, so the block has to
      // be rendered after the cancel and before the drain.
      ASSERT_TRUE(channel->producer.cancel());
      render_block();
    }
    // Destroying the channel takes the scheduler with it, while the graph still holds its copy of
    // the producer and an unresolved receipt.
    if (c.fate == 3) channel.reset();
    // Asked before the drain on purpose: an applied receipt still sits in the list here, yet the
    // graph already counts as settled.
    EXPECT_EQ(control_graph_is_settled(*graph), c.settled);
    const auto drained = drain_control_graph_receipts(*graph);
    if (c.failure.empty()) {
      ASSERT_TRUE(drained.has_value());
      // A successful drain tells whether the list became empty. The pending row returns false,
      // which is not an error, and leaves its one receipt for a later poll.
      EXPECT_EQ(*drained, c.settled);
      EXPECT_EQ(graph->receipts.size(), c.settled ? 0u : 1u);
      EXPECT_TRUE(apply_control_graph_edit(*graph).has_value());
    } else {
      ASSERT_FALSE(drained.has_value());
      EXPECT_EQ(drained.error(), c.failure);
      // The drain above has already reported the failure, and the following poll reports the same
      // text again, so a failed batch is not forgotten after one look.
      const auto applied = apply_control_graph_edit(*graph);
      ASSERT_FALSE(applied.has_value());
      EXPECT_EQ(applied.error(), c.failure);
    }
  }
}

// Separates the two ways a batch can fail to go out: false means the queue has no room now and the
// same batch may be sent later, while an error means the batch can't ever fit.
TEST_F(Graph, CommandBatchesAreRetriedWhenFullAndRefusedWhenTooLarge) {
  // An empty batch counts as sent and leaves no receipt, so nothing is waited for.
  EXPECT_EQ(submit_tracked_commands(*graph, {}), true);
  EXPECT_TRUE(graph->receipts.empty());

  // One more than the 256-command budget. The queue holds just 16, so getting the error and not
  // false shows that the size limit is decided ahead of the room check.
  const std::vector<synth::EngineCommand> oversized(257, kNop);
  for (const bool tracked : {false, true}) {
    const auto sent = tracked ? submit_tracked_commands(*graph, oversized)
                              : send_control_graph_commands(*graph, oversized);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), "a command batch must fit the 256-command callback budget");
  }
  // Exactly the capacity given to schedule_channel_new, so the next single command finds no free
  // slot.
  const std::vector<synth::EngineCommand> filling(16, kNop);
  ASSERT_EQ(send_control_graph_commands(*graph, filling), true);
  const synth::EngineCommand one[] = {kNop};
  EXPECT_EQ(send_control_graph_commands(*graph, one), false);
  EXPECT_EQ(submit_tracked_commands(*graph, one), false);
  // The refused tracked batch must not leave a receipt behind, or the graph would wait for
  // commands that were never queued.
  EXPECT_TRUE(graph->receipts.empty());
  // One block consumes the 16 queued commands, and the batch refused above then goes through
  // unchanged.
  render_block();
  EXPECT_EQ(submit_tracked_commands(*graph, one), true);
  EXPECT_EQ(graph->receipts.size(), 1u);
}

// Walks up the precedence of the status line by adding one thing at a time: pending tracks replace
// the idle text, pending effects hide the tracks, and a stored status hides everything else.
TEST_F(Graph, StatusLineAndSettlementFollowWhatIsOutstanding) {
  EXPECT_EQ(describe_control_graph_status(*graph), "Audio running");
  publish_tracks(2, 3, true);
  EXPECT_EQ(describe_control_graph_status(*graph), "Updating live routes");
  // Track work is not waited for.
  EXPECT_TRUE(control_graph_is_settled(*graph));
  graph->live_routes = false;
  EXPECT_EQ(describe_control_graph_status(*graph), "Installing graph for new notes");
  // Unlike track work, a pending effect replacement keeps the graph from being settled.
  graph->pending_effects = sound(3, second_program.clone());
  EXPECT_EQ(describe_control_graph_status(*graph), "Updating output effects");
  EXPECT_FALSE(control_graph_is_settled(*graph));
  graph->status = "Design 9 refused: no. Previous audio design remains active.";
  EXPECT_EQ(describe_control_graph_status(*graph), *graph->status);
  // With the effects gone, the queued sound alone must hold settlement back. The stored status
  // text plays no part in that.
  graph->pending_effects.reset();
  graph->queued_sound = sound(4, second_program.clone());
  EXPECT_FALSE(control_graph_is_settled(*graph));
}

struct TrackReturnCase {
  const char* name;
  // Written into every member of the group before it is returned.
  synth::MemberResult result;
  bool installed;
  bool kept_for_retry;
  // Text expected in the graph's status; empty stands for no status at all.
  std::string status;
};

TEST_F(Graph, ReturnedTrackGroupCommitsRefusesOrWaitsForTails) {
  using E = synth::TrackReplacementError;
  const TrackReturnCase cases[] = {
      {"installed", synth::MemberCommitted{1}, true, false, ""},
      {"stale", E{E::StaleGeneration{1, 2}}, false, false,
       "Design 2 refused: " + synth::fmt_track_replacement_error(E{E::StaleGeneration{1, 2}}) +
           ". Previous audio design remains active."},
  };
  for (const TrackReturnCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The graph is shared by the rows and a committed row moves it to the second program and
    // design 2, so its starting state is restored before each one.
    graph->current_patch = first_program.clone();
    graph->installed_patch = first_program.clone();
    graph->design = 1;
    graph->status.reset();
    graph->queued_sound.reset();
    publish_tracks(2, 3, true);
    return_tracks(c.result);
    // A refused group is not a failure of the poll. The call succeeds in both rows, and the
    // refusal shows up in the status text, with patch and design left where they were.
    ASSERT_TRUE(apply_control_graph_edit(*graph).has_value());
    EXPECT_FALSE(graph->pending_tracks.has_value());
    // The installed and the current patch move together: both become the second program on a
    // commit, and both stay on the first one after a stale generation.
    EXPECT_EQ(graph->installed_patch.same_record(second_program), c.installed);
    EXPECT_EQ(graph->current_patch.same_record(second_program), c.installed);
    EXPECT_EQ(graph->design, c.installed ? 2u : 1u);
    EXPECT_EQ(graph->status.value_or(""), c.status);
    ASSERT_EQ(graph->queued_sound.has_value(), c.kept_for_retry);
    if (c.kept_for_retry) {
      ASSERT_NE(graph->queued_sound->prepared_tracks, nullptr);
      EXPECT_EQ(graph->queued_sound->prepared_tracks->members.size(), 3u);
      EXPECT_FALSE(control_graph_is_settled(*graph));
    }
  }
}

TEST_F(Graph, GroupWithoutMembersBreaksTheAdmissionInvariant) {
  // The group has no members to carry a result. The bare block below leases it and returns it at
  // once, so the poll finds a finished group with nothing in it.
  publish_tracks(2, 0, false);
  { ASSERT_TRUE(track_consumer->try_lease().has_value()); }
  // This is reported as an internal error by throwing, not as a refusal in the status line, since
  // a group is expected to have members by the time it is admitted.
  EXPECT_THAT([&] { (void)apply_control_graph_edit(*graph); },
              veltrane::test::ThrowsInternalError("nonempty admitted group"));
}

// The group is never leased here, so no member result exists. The counters in the identity table
// are the only evidence of installation.
TEST_F(Graph, IdentityTableShowingEveryTargetCountsAsInstalled) {
  publish_tracks(2, 3, false);
  identity->track_counters[0] = 1;
  identity->track_counters[1] = 1;
  // The targets are generation 1 on tracks 0, 1 and 2. With counters 1, 1, 0 the replacement stays
  // pending; once the third reaches 1, the next poll commits it.
  ASSERT_TRUE(apply_control_graph_edit(*graph).has_value());
  EXPECT_TRUE(graph->pending_tracks.has_value());
  identity->track_counters[2] = 1;
  ASSERT_TRUE(apply_control_graph_edit(*graph).has_value());
  EXPECT_FALSE(graph->pending_tracks.has_value());
  EXPECT_TRUE(graph->installed_patch.same_record(second_program));
  EXPECT_EQ(graph->design, 2u);
  EXPECT_EQ(describe_control_graph_status(*graph), "Audio running");
}

TEST_F(Graph, ReturnedEffectReplacementQueuesTheSoundOrRecordsTheRefusal) {
  // Input node 0 feeds gain node 1 at 0.5. It differs from the passthrough document, so the
  // comparison below shows which effects the graph ended up with.
  fx::EffectDocument gain = fx::effect_document_passthrough();
  gain.nodes.push_back({1, fx::effect_kind(fx::EffectKindId::Gain), {}, {{0, 0.5}}});
  gain.output = 1;
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed);
    graph->effects = fx::effect_document_passthrough();
    graph->current_patch = first_program.clone();
    graph->design = 1;
    graph->status.reset();
    graph->queued_sound.reset();
    graph->pending_effects = sound(3, second_program.clone(), gain);
    auto replacement = std::make_unique<EffectReplacement>();
    // Matches the pending sound, whose design 3 gives generation 3 * 10 = 30.
    replacement->request = 30;
    ASSERT_TRUE(
        synth::effect_handoff_publish(*graph->effect_channel, std::move(replacement)).accepted);
    {
      // The inner scope ends the lease before the poll; while the lease is held, the replacement
      // has not come back.
      auto lease = effect_consumer->try_lease();
      ASSERT_TRUE(lease.has_value());
      if (installed) {
        // An installation is reported through `status` and a refusal through `outcome`, so each
        // branch sets one field and leaves the other at its default.
        lease->value()->status = synth::EffectReplacementStatus::Installed;
      } else {
        lease->value()->outcome = synth::EffectReplacementOutcome::GenerationExhausted;
      }
    }
    ASSERT_TRUE(apply_control_graph_edit(*graph).has_value());
    EXPECT_FALSE(graph->pending_effects.has_value());
    // A refusal leaves the whole sound as it was: passthrough effects, the first patch and design
    // 1. Effects and patch never end up from different designs.
    EXPECT_EQ(graph->effects == gain, installed);
    // The patch part went out in the same poll: an empty batch of values.
    EXPECT_FALSE(graph->queued_sound.has_value());
    EXPECT_EQ(graph->current_patch.same_record(second_program), installed);
    EXPECT_EQ(graph->design, installed ? 3u : 1u);
    if (!installed) {
      EXPECT_EQ(describe_control_graph_status(*graph),
                "Design 3 refused: effect generation identities exhausted. Previous audio design "
                "remains active.");
    }
  }
}

// The accepted sound bundles tracks, patch, effects and design as the graph holds them. Dropping
// the effect channel is the sole change before the second call, so it alone accounts for the
// failure.
TEST_F(Graph, AcceptedSoundNeedsTheEffectChannel) {
  const auto accepted = accept_audio_sound_for_graph(*graph);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->tracks, graph->tracks);
  EXPECT_TRUE(accepted->document->patch().same_record(first_program));
  EXPECT_EQ(*accepted->document->effects(), graph->effects);
  EXPECT_TRUE(accepted->installed_patch.same_record(first_program));
  EXPECT_EQ(accepted->design, 1u);
  graph->effect_channel.reset();
  EXPECT_FALSE(accept_audio_sound_for_graph(*graph).has_value());
}

struct EqualityCase {
  const char* name;
  // Takes the document by value, so a row edits its own copy and `base` stays the same for the
  // rows after it. The lambdas capture nothing and therefore convert to this pointer.
  fx::EffectDocument (*change)(fx::EffectDocument);
  bool equal;
};

// The echo has id 2 but sits at index 1, behind the passthrough's input node. Edits below reach it
// as nodes[1], while `output` names it by id.
fx::EffectDocument echo_chain() {
  fx::EffectDocument document = fx::effect_document_passthrough();
  fx::EffectNodeSpec echo{2, fx::effect_kind(fx::EffectKindId::Echo), {}, {{0, 0.5}}};
  // The capacity is part of the node's kind and not of its parameter map, which is why it follows
  // a comparison rule of its own.
  std::get<fx::EchoKind>(echo.kind.payload).maximum_delay_ms = 500.0f;
  echo.parameters[fx::EffectParameterId::Feedback] = 0.25;
  document.nodes.push_back(echo);
  document.output = 2;
  return document;
}

TEST(EffectDocumentsStructurallyEqual, ComparesEveryFieldByItsRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const EqualityCase cases[] = {
      {"same", [](fx::EffectDocument d) { return d; }, true},
      {"schema",
       [](fx::EffectDocument d) {
         d.schema_version = 2;
         return d;
       },
       false},
      {"output",
       [](fx::EffectDocument d) {
         d.output = 0;
         return d;
       },
       false},
      {"node id",
       [](fx::EffectDocument d) {
         d.nodes[1].id = 3;
         return d;
       },
       false},
      {"kind",
       [](fx::EffectDocument d) {
         d.nodes[1].kind = fx::effect_kind(fx::EffectKindId::Gain);
         return d;
       },
       false},
      {"echo capacity",
       [](fx::EffectDocument d) {
         std::get<fx::EchoKind>(d.nodes[1].kind.payload).maximum_delay_ms = 400.0f;
         return d;
       },
       false},
      {"input gain sign of zero",
       [](fx::EffectDocument d) {
         d.nodes[1].inputs[0].gain = 0.0;
         return d;
       },
       false},
      {"input source",
       [](fx::EffectDocument d) {
         d.nodes[1].inputs[0].source = 1;
         return d;
       },
       false},
      {"parameter value",
       [](fx::EffectDocument d) {
         d.nodes[1].parameters[fx::EffectParameterId::Feedback] = 0.5;
         return d;
       },
       false},
      {"parameter key",
       [](fx::EffectDocument d) {
         d.nodes[1].parameters.clear();
         // Keeps the value 0.25 and the map size of one, so the key is the one thing left to tell
         // the documents apart.
         d.nodes[1].parameters[fx::EffectParameterId::Mix] = 0.25;
         return d;
       },
       false},
      {"extra parameter",
       [](fx::EffectDocument d) {
         d.nodes[1].parameters[fx::EffectParameterId::Mix] = 0.25;
         return d;
       },
       false},
  };
  const fx::EffectDocument base = echo_chain();
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(effect_documents_structurally_equal(base, c.change(base)), c.equal);
    // Compared in both orders, because a check that walks the parameters of one side alone would
    // miss the extra Mix entry when the shorter map comes first.
    EXPECT_EQ(effect_documents_structurally_equal(c.change(base), base), c.equal);
  }

  // Parameters and gains compare by bits: the same NaN matches itself, and
  // 0.0 differs from -0.0.
  fx::EffectDocument with_nan = base;
  with_nan.nodes[1].parameters[fx::EffectParameterId::Feedback] = nan;
  EXPECT_TRUE(effect_documents_structurally_equal(with_nan, with_nan));
  fx::EffectDocument zero = base;
  // Plain == calls these two gains equal, so this pair fails if the comparison ever stops looking
  // at the bits.
  zero.nodes[1].inputs[0].gain = 0.0;
  fx::EffectDocument negative_zero = base;
  negative_zero.nodes[1].inputs[0].gain = -0.0;
  EXPECT_FALSE(effect_documents_structurally_equal(zero, negative_zero));
  // An echo capacity compares by value: NaN matches nothing.
  fx::EffectDocument nan_capacity = base;
  std::get<fx::EchoKind>(nan_capacity.nodes[1].kind.payload).maximum_delay_ms = std::nanf("");
  EXPECT_FALSE(effect_documents_structurally_equal(nan_capacity, nan_capacity));
}

struct DescriptionCase {
  const char* name;
  MidiRouting routing;
  std::size_t tracks;
  std::optional<MpeInputLayout> mpe;
  std::string failure;
};

// Disabled routing gives one track. One channel and MPE both give three, with the zones on tracks
// 1 and 2, and one channel is expressed as a lower zone with a single member.
TEST(EngineDescription, RoutedInputPlaysOnThreeTracks) {
  using enum MidiRoutingMode;
  const synth::SharedProgram program = test::warm_poly_program();
  const auto sealed = test::sealed_sound(program, echo_chain());
  const DescriptionCase cases[] = {
      {"disabled", {Disabled, 0, 0}, 1, std::nullopt, ""},
      {"one channel", {OneChannel, 9, 0}, 3, MpeInputLayout{1, 0, 0, 1, 2}, ""},
      {"MPE", {Mpe, 7, 7}, 3, MpeInputLayout{7, 7, 0, 1, 2}, ""},
      {"bad channel",
       {OneChannel, 16, 0},
       0,
       std::nullopt,
       "MIDI channel must be between 1 and 16"},
      {"bad zones", {Mpe, 15, 1}, 0, std::nullopt, "invalid MPE member counts: lower 15, upper 1"},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto description = describe_sound_engine_with_effects(*sealed, c.routing);
    if (!c.failure.empty()) {
      ASSERT_FALSE(description.has_value());
      EXPECT_EQ(description.error(), c.failure);
      continue;
    }
    ASSERT_TRUE(description.has_value());
    ASSERT_EQ(description->spec.tracks.size(), c.tracks);
    for (const synth::TrackSpec& track : description->spec.tracks) {
      EXPECT_EQ(track.gain, 1.0f);
      const auto& spec = std::get<synth::InstrumentSpec>(track.instrument.instrument);
      // Every track refers to the same compiled record, so a routed engine does not compile the
      // patch once per track.
      EXPECT_TRUE(std::get<synth::ModularInstrumentSpec>(spec.model).program.same_record(program));
    }
    EXPECT_EQ(description->mpe, c.mpe);
    EXPECT_EQ(description->config.mpe_inputs.size(), c.mpe ? 1u : 0u);
    EXPECT_EQ(description->config.effects, fx::effects_setup_from_master_document(echo_chain()));
    // The engine accepts what it is told: the MPE tracks exist and play the patch.
    const auto valid = synth::validate_engine_spec(description->config, description->spec);
    EXPECT_TRUE(valid.has_value()) << (valid ? "" : valid.error().message);
  }
  // The description without routing or effects: one track and no effect buses.
  const EngineDescription single = describe_single_track_engine(program);
  EXPECT_EQ(single.spec.tracks.size(), 1u);
  EXPECT_TRUE(single.config.effects.buses.empty());
}

// The scene a take replays on has the live engine's tracks: each a copy of
// the one modular source, with the input's MPE zones playing tracks 1 and 2.
TEST(EngineDescription, RoutedSceneSoundHasTheEnginesTracksAndRoutes) {
  using enum MidiRoutingMode;
  const synth::SharedProgram program = test::warm_poly_program();
  const struct {
    const char* name;
    MidiRouting routing;
    std::size_t sources;
    // Lower and upper members of the one route, if any.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> route;
    std::string failure;
  } cases[] = {
      {"disabled", {Disabled, 0, 0}, 1, std::nullopt, ""},
      {"one channel", {OneChannel, 5, 0}, 3, std::pair<std::uint8_t, std::uint8_t>{1, 0}, ""},
      {"MPE", {Mpe, 6, 6}, 3, std::pair<std::uint8_t, std::uint8_t>{6, 6}, ""},
      {"MPE awaiting its zones", {Mpe, 0, 0}, 3, std::pair<std::uint8_t, std::uint8_t>{0, 0}, ""},
      {"bad channel",
       {OneChannel, 16, 0},
       0,
       std::nullopt,
       "MIDI channel must be between 1 and 16"},
      {"bad zones", {Mpe, 15, 1}, 0, std::nullopt, "invalid MPE member counts: lower 15, upper 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the same routings and error texts as the engine description, so a scene and a live
    // engine accept and refuse the same input.
    const auto sound = build_scene_sound_for_routing(program, c.routing);
    if (!c.failure.empty()) {
      ASSERT_FALSE(sound.has_value());
      EXPECT_EQ(sound.error(), c.failure);
      continue;
    }
    ASSERT_TRUE(sound.has_value()) << sound.error();
    ASSERT_EQ(sound->timeline.sources.size(), c.sources);
    for (const synth::SceneSource& source : sound->timeline.sources) {
      const auto* modular = std::get_if<synth::ModularSceneSource>(&source.settings);
      ASSERT_NE(modular, nullptr);
      EXPECT_TRUE(modular->program.same_record(program));
      // The sources carry no voice count, no notes and unit gain; the routing alone decides how
      // many of them there are.
      EXPECT_EQ(source.voice_count, 0u);
      EXPECT_EQ(source.gain, 1.0f);
      EXPECT_FALSE(source.notes);
    }
    EXPECT_FALSE(sound->timeline.musical_start);
    // Zero members in both zones still yields a route, unlike disabled routing, which yields none.
    // The count is asserted first because the code below indexes element 0.
    ASSERT_EQ(sound->mpe_routes.size(), c.route ? 1u : 0u);
    if (!c.route) continue;
    const synth::MpeInputConfig& route = sound->mpe_routes[0];
    EXPECT_EQ(route.lower_members, c.route->first);
    EXPECT_EQ(route.upper_members, c.route->second);
    EXPECT_EQ(route.input, 0u);
    EXPECT_EQ(route.lower_track, 1u);
    EXPECT_EQ(route.upper_track, 2u);
  }
}

}  // namespace
}  // namespace veltrane::engine
