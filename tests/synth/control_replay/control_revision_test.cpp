// Control revisions of a playing replay: what preparation accepts and
// refuses, and what application changes between two blocks (exactly the
// revised controls, from the next block on, and nothing else).
#include "core/synth/control_replay/control_revision.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/control_replay/control_replay_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace control_replay_test;
using Err = ControlRevisionError;

// The size of rendered blocks and of the reserved budget. Test positions such as 1024 and 5120 are
// multiples of it, so they fall exactly between two blocks.
constexpr std::uint64_t kBlock = 256;

// The wide form of the fixture's set_parameter. For the same key the two widths count as separate
// controls, which the test of the change limit uses to double its number of changes.
engine_command::Params set_parameter64(std::uint8_t track, ParameterKey key, double value) {
  return {track, InstrumentParams{ModularParamChange{ParameterChange64{key, value}}}};
}
engine_command::Params set_global(std::uint8_t track, GlobalControlId id, double value) {
  return {track, InstrumentParams{ModularParamChange{GlobalControlChange{id, value}}}};
}

// Every kind of saved replacement, placed around the commands of `playing`.
std::vector<SavedGraphReplacement> saved_kinds(const ReplayScene& s) {
  // The last number is how many commands come before the replacement. With the cutoff at 500, five
  // commands lie before 3000 (0, 0, 500, 700, 1500), six before 4000 and eight before 7000. A
  // command on the replacement's own frame comes after it.
  return {{s.sources, 3000, 5},
          {s.effects, 3000, 5},
          {s.patch, 4000, 6},
          {s.patch_with_effects, 7000, 8}};
}

// Renders whole blocks until the position reaches `frame`.
void render_until(GraphReplay& replay, std::uint64_t frame) {
  // Stops at the first block end at or after the frame, so a frame that is no multiple of 256
  // would be overshot. The function returns void because ASSERT_TRUE leaves it on failure, which
  // also ends the loop when a block cannot be rendered.
  std::vector<float> left(kBlock), right(kBlock);
  while (replay.cursor.next_frame < frame) {
    ASSERT_TRUE(render_graph_replay_block_offline(replay, left, right).has_value());
  }
}

// Appends the rest of the replay to samples already held. The error of the result is that of the
// rest alone, so an error in the head has to be checked before.
Render continue_render(GraphReplay& replay, Render head) {
  Render rest = render_offline(replay, kBlock);
  head.left.insert(head.left.end(), rest.left.begin(), rest.left.end());
  head.right.insert(head.right.end(), rest.right.begin(), rest.right.end());
  head.error = rest.error;
  return head;
}

// The first `frames` frames of a whole render of `project`.
Render render_project(const PerformanceProject& project) {
  GraphReplay replay = start_or_fail(project);
  return render_offline(replay, kBlock);
}

// Copies the samples only, not the error. The render must hold at least this many frames, or the
// iterators run past its end.
Render head_of(const Render& whole, std::uint64_t frames) {
  Render out;
  out.left.assign(whole.left.begin(), whole.left.begin() + static_cast<std::ptrdiff_t>(frames));
  out.right.assign(whole.right.begin(), whole.right.begin() + static_cast<std::ptrdiff_t>(frames));
  return out;
}

// Records what the replay plays right now. Once a revision has been applied, an older base no
// longer matches, so it must be taken again for each new preparation.
ControlRevisionBase base_of(const GraphReplay& replay) {
  return {replay.identity, replay.project, replay.control_revision};
}

TEST(ControlRevisionError, EveryCodeHasItsText) {
  const std::vector<std::pair<Err, std::string>> cases{
      {Err::Budget, "control revision exceeds its preparation or command-density budget"},
      {Err::Owners, "control revision does not retain exact original source/graph owners"},
      {Err::NonControl,
       "control revision changes a note, expression, transport or other non-control event"},
      {Err::MusicalTime, "preserve-time continuation requires unchanged MusicalTime rows"},
      {Err::Unavailable, "control revision references an unavailable control or generation"},
      {Err::StaleRevision, "control revision belongs to another replay or an older revision"},
      {Err::SourceBoundary,
       "control revision requires a complete successful source boundary before EOF"},
      {Err::Closed, "the saved source no longer accepts control revisions"},
      {Err::InFlight, "the previous control request must be reclaimed first"},
      {Err::ForeignStream, "control request or plan belongs to another saved source stream"},
      {Err::IdentitiesExhausted, "control request identifiers are exhausted"},
      {Err::BlockSize, "control preparation must reserve the actual source block size"},
      {Err::Unknown,
       "source claimed this request without completing an owner receipt; application is "
       "unknown"},
  };
  // The position in the list is the expected code, so the rows must stay in the order of the enum,
  // numbered from 0 without gaps.
  for (std::size_t code = 0; code < cases.size(); ++code) {
    EXPECT_EQ(static_cast<std::size_t>(cases[code].first), code);
    // The text starts with a prefix to show that the formatter appends to the string and does not
    // replace it.
    std::string text = "> ";
    fmt_control_revision_error(cases[code].first, text);
    EXPECT_EQ(text, "> " + cases[code].second);
  }
  // Success is the number just after the last error, so adding a code means moving it as well.
  EXPECT_EQ(kControlRevisionSuccess, 13u);
}

TEST(ControlSeries, TheLastPointAtOrBeforeAFrameHolds) {
  // 7 is the value before the first point. Two points share frame 10, and the later one in the
  // list holds, so frame 10 gives 2 and not 1.
  const ControlSeries series{false, 7, {{10, 1}, {10, 2}, {20, 3}}};
  EXPECT_EQ(control_series_value_at(series, 0), 7u);
  EXPECT_EQ(control_series_value_at(series, 9), 7u);
  EXPECT_EQ(control_series_value_at(series, 10), 2u);
  EXPECT_EQ(control_series_value_at(series, 19), 2u);
  EXPECT_EQ(control_series_value_at(series, 20), 3u);
}

TEST(ControlRevision, AnIdenticalRevisionChangesNothingButStillCounts) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f), saved_kinds(s));
  const Render reference = render_project(*project);
  ASSERT_FALSE(reference.error.has_value());

  GraphReplay replay = start_or_fail(*project);
  render_until(replay, 1024);
  // Built a second time from the same scene, so its contents are equal but the project and take
  // are new objects. The pointer checks below can therefore tell whether the replay really moved
  // over to them.
  const auto same = shared_project(s, playing(900.0f), saved_kinds(s));
  auto prepared = prepare_control_revision(base_of(replay), same, budgets(kBlock));
  ASSERT_TRUE(prepared.has_value()) << control_revision_error_text(prepared.error());
  EXPECT_TRUE(prepared->changes.empty());
  EXPECT_TRUE(prepared->owners.empty());
  // The plan names the revision it was made for and the one it leads to; an empty plan moves the
  // number on like any other.
  EXPECT_EQ(prepared->revision, 0u);
  EXPECT_EQ(prepared->next_revision, 1u);

  auto applied = replay_control_revision(replay, *prepared);
  ASSERT_TRUE(applied.has_value()) << control_revision_error_text(applied.error());
  EXPECT_EQ(applied->applied_commands, 0u);
  EXPECT_EQ(replay.control_revision, 1u);
  EXPECT_EQ(replay.project, same);
  EXPECT_EQ(replay.cursor.take, same->take);
  // The replay was started from *project, so the retired project is recognised by the take it
  // shares and not by its own pointer.
  EXPECT_EQ(applied->retired.project->take, project->take);
  EXPECT_EQ(applied->retired.take, project->take);
  ASSERT_TRUE(replay.boundaries.has_value());
  EXPECT_EQ(replay.boundaries->timeline, same->timeline);

  // The first 1024 frames come from the uninterrupted render and the rest from the revised replay,
  // so any disturbance at the seam would show as differing bits.
  const Render whole = continue_render(replay, head_of(reference, 1024));
  ASSERT_FALSE(whole.error.has_value());
  EXPECT_TRUE(same_bits(whole, reference));
}

TEST(ControlRevision, ARevisedValueActsFromTheNextBlockAndNothingElseMoves) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f));
  const Render original = render_project(*project);
  // What the revision must sound like: the old value until the position,
  // the new one from there on.
  Commands switched = playing(900.0f);
  // 1024 is where a block begins and where the revision is applied below, so an ordinary recorded
  // change on that frame acts from the same sample.
  switched.push_back({1024, set_parameter(0, kCutoff, 3000.0f)});
  sort_by_frame(switched);
  const Render expected = render_project(*shared_project(s, switched));
  // If the cutoff made no difference to the sound, the final comparison would pass even when the
  // revision did nothing.
  ASSERT_FALSE(same_bits(expected, original)) << "the cutoff must be audible";

  GraphReplay replay = start_or_fail(*project);
  render_until(replay, 1024);
  auto prepared = prepare_control_revision(base_of(replay), shared_project(s, playing(3000.0f)),
                                           budgets(kBlock));
  ASSERT_TRUE(prepared.has_value()) << control_revision_error_text(prepared.error());
  ASSERT_EQ(prepared->changes.size(), 1u);
  EXPECT_EQ(prepared->changes[0].target.parameter, kCutoff);
  // Start and end describe the generation the control belongs to, not the frame of its point: the
  // point is at 500, but track 0 is never rebound, so the range runs from 0 with no end.
  EXPECT_EQ(prepared->changes[0].start, 0u);
  EXPECT_FALSE(prepared->changes[0].end.has_value());
  auto applied = replay_control_revision(replay, *prepared);
  ASSERT_TRUE(applied.has_value()) << control_revision_error_text(applied.error());
  // At 1024 the point at 500 has passed, so the held value goes from 900 to 3000 with a single
  // command. Applying it renders nothing, and the cursor stays where it was.
  EXPECT_EQ(applied->applied_commands, 1u);
  EXPECT_EQ(replay.cursor.next_frame, 1024u);

  const Render whole = continue_render(replay, head_of(original, 1024));
  ASSERT_FALSE(whole.error.has_value());
  EXPECT_TRUE(same_bits(whole, expected));
}

TEST(ControlRevision, AChangeBelongsToItsTrackGeneration) {
  // Track 0 is rebound at 4000 and 7000: the change at 5000 lies in its
  // second generation and acts only while that generation plays.
  const ReplayScene s;
  // The cutoff now sits at 5000, so only four commands lie before 3000 and five before 4000.
  // Before 7000 there are still eight.
  const std::vector<SavedGraphReplacement> entries{{s.sources, 3000, 4},
                                                   {s.effects, 3000, 4},
                                                   {s.patch, 4000, 5},
                                                   {s.patch_with_effects, 7000, 8}};
  const auto project = shared_project(s, playing(900.0f, 5000), entries);
  const auto revised = shared_project(s, playing(3000.0f, 5000), entries);
  Commands switched = playing(900.0f, 5000);
  switched.push_back({5120, set_parameter(0, kCutoff, 3000.0f)});
  sort_by_frame(switched);
  std::vector<SavedGraphReplacement> shifted = entries;
  // The extra change at 5120 comes before the replacement at 7000, so nine commands now precede
  // it. The earlier replacements keep their counts.
  shifted[3].command_index = 9;
  const Render expected = render_project(*shared_project(s, switched, shifted));
  const Render original = render_project(*project);
  ASSERT_FALSE(same_bits(expected, original)) << "the cutoff must be audible";

  GraphReplay replay = start_or_fail(*project);
  render_until(replay, 5120);
  auto prepared = prepare_control_revision(base_of(replay), revised, budgets(kBlock));
  ASSERT_TRUE(prepared.has_value()) << control_revision_error_text(prepared.error());
  ASSERT_EQ(prepared->changes.size(), 1u);
  // Generations count from 0, and the second one starts at 4000: the source and effect
  // replacements at 3000 begin no new generation on this track. The range ends at 7000, where the
  // next patch takes over.
  EXPECT_EQ(prepared->changes[0].generation, 1u);
  EXPECT_EQ(prepared->changes[0].start, 4000u);
  EXPECT_EQ(prepared->changes[0].end, std::optional<std::uint64_t>(7000));
  auto applied = replay_control_revision(replay, *prepared);
  ASSERT_TRUE(applied.has_value()) << control_revision_error_text(applied.error());
  // Position 5120 lies past the point at 5000 and before 7000, so the change is due and its
  // generation is the one playing.
  EXPECT_EQ(applied->applied_commands, 1u);
  const Render whole = continue_render(replay, head_of(original, 5120));
  ASSERT_FALSE(whole.error.has_value());
  EXPECT_TRUE(same_bits(whole, expected));
}

TEST(ControlRevision, ALaterPointAppliesNothingNowAndPlaysWhenReached) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f, 6000));
  const auto revised = shared_project(s, playing(3000.0f, 6000));
  const Render expected = render_project(*revised);

  GraphReplay replay = start_or_fail(*project);
  render_until(replay, 1024);
  const Render original = render_project(*project);
  auto prepared = prepare_control_revision(base_of(replay), revised, budgets(kBlock));
  ASSERT_TRUE(prepared.has_value()) << control_revision_error_text(prepared.error());
  EXPECT_EQ(prepared->changes.size(), 1u);
  auto applied = replay_control_revision(replay, *prepared);
  ASSERT_TRUE(applied.has_value());
  // At 1024 neither take has reached its point at 6000, so both hold the same value and there is
  // nothing to send. The new 3000 lies in the revised take, which the replay now plays.
  EXPECT_EQ(applied->applied_commands, 0u);
  // The head may come from the original render because the two takes differ only from frame 6000
  // on.
  const Render whole = continue_render(replay, head_of(original, 1024));
  EXPECT_TRUE(same_bits(whole, expected));
}

TEST(ControlRevision, AGlobalControlRevisionSetsTheLiveState) {
  const ReplayScene s;
  Commands old_commands = playing(900.0f);
  old_commands.push_back({600, set_global(0, GlobalControlId::Release, 400.0)});
  Commands new_commands = playing(900.0f);
  new_commands.push_back({600, set_global(0, GlobalControlId::Release, 900.0)});
  // Loops over pointers so that the vectors themselves are sorted, not copies of them.
  for (Commands* c : {&old_commands, &new_commands}) {
    sort_by_frame(*c);
  }
  const auto project = shared_project(s, old_commands);
  GraphReplay replay = start_or_fail(*project);
  render_until(replay, 1024);
  // Shows that the old change at 600 has taken effect before the revision, so the 900 read later
  // can only come from applying it.
  ASSERT_EQ(global_control_value(*replay.engine.tracks[0].source->global_controls(),
                                 GlobalControlId::Release),
            400.0);
  auto prepared =
      prepare_control_revision(base_of(replay), shared_project(s, new_commands), budgets(kBlock));
  ASSERT_TRUE(prepared.has_value()) << control_revision_error_text(prepared.error());
  // Changes to global controls are listed under owners by track, not among the parameter changes.
  EXPECT_TRUE(prepared->changes.empty());
  ASSERT_EQ(prepared->owners.size(), 1u);
  EXPECT_EQ(prepared->owners[0].track, 0u);
  auto applied = replay_control_revision(replay, *prepared);
  ASSERT_TRUE(applied.has_value()) << control_revision_error_text(applied.error());
  EXPECT_EQ(applied->applied_commands, 1u);
  const auto live = replay.engine.tracks[0].source->global_controls();
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(global_control_value(*live, GlobalControlId::Release), 900.0);
  // No take touches the attack, so this would catch a revision that set the other global controls
  // as well.
  EXPECT_EQ(global_control_value(*live, GlobalControlId::Attack), 5.0);
}

TEST(ControlRevision, RevisionsThatChangeMoreThanControlsAreRefused) {
  const ReplayScene s;
  const ReplayScene other;
  const auto project = shared_project(s, playing(900.0f), saved_kinds(s));
  // Preparation needs no running replay: it compares two projects, so a fresh identity will do.
  // The identity matters only when the plan is applied.
  const ControlRevisionBase base{std::make_shared<const GraphReplayIdentity>(), project, 0};

  // Index 3 is the note at 700, and 701 still lies before the next command at 1500, so the take
  // stays in order. The cutoff is changed too, to show that a permitted change does not cover for
  // the moved note.
  Commands moved_note = playing(3000.0f);
  moved_note[3].first = 701;  // the note at 700, with a control change too
  Commands with_time = playing(900.0f);
  // 9000 lies after the last command at 8200, so the added row needs no sorting and leaves the
  // command counts of the replacements as they are.
  with_time.push_back({9000, MusicalTime{1.0, 120.0, true}});
  Commands muted = playing(900.0f);
  muted.push_back({9000, engine_command::TrackMute{1, true}});
  Commands expression = playing(900.0f);
  // An expression travels in the same wrapper as a parameter change, so the refusal must depend on
  // what is inside it.
  expression.push_back(
      {9000, engine_command::Params{0, InstrumentParams{ModularParamChange{Expression{}}}}});
  auto swapped = saved_kinds(s);
  // Both replacements stand at frame 3000 with the same index, so only the order of the two
  // snapshots differs.
  swapped[0].snapshot = s.effects;
  swapped[1].snapshot = s.sources;
  auto shorter = saved_kinds(s);
  shorter.pop_back();
  auto later = saved_kinds(s);
  // No command lies between 4000 and 4100, so index 6 remains right and the frame is the only
  // difference.
  later[2].frame = 4100;

  struct Case {
    std::string name;
    std::shared_ptr<const PerformanceProject> revised;
    Err error;
  };
  const std::vector<Case> cases{
      {"another scene", shared_project(other, playing(900.0f), saved_kinds(other)), Err::Owners},
      {"replacements swapped", shared_project(s, playing(900.0f), swapped), Err::Owners},
      {"one replacement fewer", shared_project(s, playing(900.0f), shorter), Err::Owners},
      {"a replacement moved", shared_project(s, playing(900.0f), later), Err::Owners},
      {"a note moved", shared_project(s, moved_note, saved_kinds(s)), Err::NonControl},
      {"a mute added", shared_project(s, muted, saved_kinds(s)), Err::NonControl},
      {"an expression added", shared_project(s, expression, saved_kinds(s)), Err::NonControl},
      {"a musical time added", shared_project(s, with_time, saved_kinds(s)), Err::MusicalTime},
  };
  for (const Case& c : cases) {
    auto prepared = prepare_control_revision(base, c.revised, budgets(kBlock));
    ASSERT_FALSE(prepared.has_value()) << c.name;
    EXPECT_EQ(prepared.error(), c.error) << c.name;
  }

  // Musical time rows are judged before the other rows.
  Commands both = with_time;
  // This take has both a musical time row and a moved note. MusicalTime must be the answer, though
  // the moved note comes far earlier in the take.
  both[3].first = 701;
  auto prepared =
      prepare_control_revision(base, shared_project(s, both, saved_kinds(s)), budgets(kBlock));
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), Err::MusicalTime);
}

TEST(ControlRevision, AScenesCopySharingItsCanonicalBytesRetainsTheOwners) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f), saved_kinds(s));
  const ControlRevisionBase base{std::make_shared<const GraphReplayIdentity>(), project, 0};
  const ColdScene& playing_scene = *project->cold_scene;
  const auto pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto rebytes = std::make_shared<ColdScene>(playing_scene);
  // Gives the copied record a buffer of its own with the same bytes. The bytes are compared by who
  // owns them and not by content, so this scene is refused with Owners.
  rebytes->document = std::make_shared<const std::vector<std::uint8_t>>(*rebytes->document);
  const struct {
    const char* name;
    std::shared_ptr<const ColdScene> scene;
    std::optional<Err> refusal;
  } cases[] = {
      // Rebuilding a project for its automation copies the scene record; the
      // bytes it was decoded from stay shared.
      {"the record copied", std::make_shared<const ColdScene>(playing_scene), std::nullopt},
      // Reading the tracks again into a pool keeps the bytes they came from.
      {"read again into a pool",
       std::make_shared<const ColdScene>(copy_cold_scene(playing_scene, pool).value()),
       std::nullopt},
      {"equal bytes in another buffer", rebytes, Err::Owners},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PerformanceProject copied = *shared_project(s, playing(3000.0f), saved_kinds(s));
    // Only the scene record is exchanged; the rest of the project stays as built, so the outcome
    // depends on the scene alone.
    copied.cold_scene = c.scene;
    // The record pointer differs in all three cases, so the two accepted ones cannot pass by
    // comparing that pointer.
    ASSERT_NE(copied.cold_scene, project->cold_scene);
    auto prepared = prepare_control_revision(
        base, std::make_shared<const PerformanceProject>(copied), budgets(kBlock));
    if (c.refusal) {
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error(), *c.refusal);
    } else {
      ASSERT_TRUE(prepared.has_value()) << control_revision_error_text(prepared.error());
      EXPECT_FALSE(prepared->changes.empty());
    }
  }
}

TEST(ControlRevision, BudgetsOutsideTheirRangesAreRefused) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f));
  const auto revised = shared_project(s, playing(3000.0f));
  const ControlRevisionBase base{std::make_shared<const GraphReplayIdentity>(), project, 0};
  // True only for a Budget refusal. A preparation refused for another reason gives false, so
  // EXPECT_FALSE on this does not by itself prove success.
  const auto refused = [&](ControlRevisionRequest request) {
    auto prepared = prepare_control_revision(base, revised, request);
    return !prepared.has_value() && prepared.error() == Err::Budget;
  };
  ControlRevisionRequest r = budgets(kBlock);
  EXPECT_FALSE(refused(r));
  r.block_frames = 0;
  EXPECT_TRUE(refused(r));
  r = budgets(kBlock);
  // The budget covers the old and the new take together: two takes of 10 commands need 20, so 19
  // is one too few.
  r.command_budget = 2 * project->take->commands().size() - 1;
  EXPECT_TRUE(refused(r));
  // Each limit is refused above its constant too, so a request can lower the limits but not raise
  // them.
  r.command_budget = kControlRevisionCommandBudget + 1;
  EXPECT_TRUE(refused(r));
  r = budgets(kBlock);
  r.max_changes = 0;
  EXPECT_TRUE(refused(r));
  r.max_changes = kControlRevisionMaxChanges + 1;
  EXPECT_TRUE(refused(r));
  r = budgets(kBlock);
  r.max_cost = 0;
  EXPECT_TRUE(refused(r));
  r.max_cost = kControlRevisionMaxCost + 1;
  EXPECT_TRUE(refused(r));
  // One change costs its old and new points plus two.
  r = budgets(kBlock);
  // One point in the old take and one in the new make 1 + 1 + 2 = 4, so 3 is refused and 4 is just
  // enough.
  r.max_cost = 3;
  EXPECT_TRUE(refused(r));
  r.max_cost = 4;
  EXPECT_FALSE(refused(r));
  // The last revision number cannot move on.
  const ControlRevisionBase last{base.replay, project, std::numeric_limits<std::uint64_t>::max()};
  // The plan must name a next revision, and after the highest 64-bit number there is none, so this
  // is refused already when preparing.
  auto prepared = prepare_control_revision(last, revised, budgets(kBlock));
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), Err::Budget);
}

TEST(ControlRevision, AnUnknownControlIsUnavailable) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f));
  Commands unknown = playing(900.0f);
  // The patch has no node 99. The row is still a control change, so the answer is Unavailable and
  // not NonControl.
  unknown.push_back(
      {9000, set_parameter(0, ParameterKey{99, ParameterId::fixed(ParameterKind::Cutoff)}, 1.0f)});
  const ControlRevisionBase base{std::make_shared<const GraphReplayIdentity>(), project, 0};
  auto prepared = prepare_control_revision(base, shared_project(s, unknown), budgets(kBlock));
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), Err::Unavailable);
}

TEST(ControlRevision, OnlyTheReplayAtItsRevisionTakesIt) {
  const ReplayScene s;
  const auto project = shared_project(s, playing(900.0f));
  GraphReplay replay = start_or_fail(*project);
  // Preparing succeeds at any position, since the base carries no frame; where the replay stands
  // is checked when the plan is applied.
  auto early = prepare_control_revision(base_of(replay), shared_project(s, playing(2000.0f)),
                                        budgets(kBlock));
  ASSERT_TRUE(early.has_value());
  // Nothing rendered yet: there is no complete block to continue from.
  auto refused = replay_control_revision(replay, *early);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Err::SourceBoundary);
  // The refusal leaves the revision and the take as they were, so the replay can play on and be
  // revised later.
  EXPECT_EQ(replay.control_revision, 0u);
  EXPECT_EQ(replay.project->take, project->take);

  render_until(replay, 512);
  // Both plans are made for revision 0. Applying the first moves the replay to 1, which makes the
  // second one stale even though nothing is wrong with its contents.
  auto first = prepare_control_revision(base_of(replay), shared_project(s, playing(2000.0f)),
                                        budgets(kBlock));
  auto second = prepare_control_revision(base_of(replay), shared_project(s, playing(3000.0f)),
                                         budgets(kBlock));
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(replay_control_revision(replay, *first).has_value());
  auto stale = replay_control_revision(replay, *second);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), Err::StaleRevision);
  EXPECT_EQ(replay.control_revision, 1u);
  // A refused revision keeps everything it holds.
  EXPECT_NE(second->take, nullptr);
  // The plan still holds its take and project after the refusal: they are handed over only when it
  // is applied.
  EXPECT_NE(second->project, nullptr);

  // A second replay of the same project has an identity of its own. The plan is made for the first
  // replay at revision 1, so sharing the project is not enough.
  GraphReplay stranger = start_or_fail(*project);
  render_until(stranger, 256);
  auto foreign = prepare_control_revision(base_of(replay), shared_project(s, playing(3000.0f)),
                                          budgets(kBlock));
  ASSERT_TRUE(foreign.has_value());
  auto refused_foreign = replay_control_revision(stranger, *foreign);
  ASSERT_FALSE(refused_foreign.has_value());
  EXPECT_EQ(refused_foreign.error(), Err::StaleRevision);

  // At the take's end there is nothing left to revise.
  ASSERT_FALSE(render_offline(replay, kBlock).error.has_value());
  // The base is taken afresh and is up to date, so only the position at the end can cause the
  // refusal.
  auto late = prepare_control_revision(base_of(replay), shared_project(s, playing(3000.0f)),
                                       budgets(kBlock));
  ASSERT_TRUE(late.has_value());
  auto ended = replay_control_revision(replay, *late);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), Err::SourceBoundary);
}

// Tracks whose additive node has hundreds of parameters: every key in both
// widths gives one change.
TEST(ControlRevision, FourThousandNinetySixChangesAreTheLimit) {
  SceneTimeline timeline;
  for (int track = 0; track < 3; ++track) {
    timeline.sources.push_back(
        make_scene_source(scene_test::compiled_source(build_preset_modulated_partial_contours()), 2,
                          1.0f, std::nullopt));
  }
  const auto scene = std::make_shared<const ColdScene>(
      encode_scene_document(kRate, timeline, SceneEngineSettings{}).value());
  // The three sources are built from the same preset, so the node ids of the first patch hold for
  // all tracks. std::get throws if the source is not a modular one.
  const Patch& patch = std::get<ModularSceneSource>(scene->timeline.sources[0].settings).patch;
  std::vector<EngineCommand> changes;
  for (std::uint8_t track = 0; track < 3; ++track) {
    for (const NodeSpec& node : patch.nodes) {
      for (const ParameterDescriptor& descriptor : parameter_catalog_for_node(node.kind)) {
        const ParameterKey key{node.id, descriptor.key};
        // The minimum is a value the parameter accepts. It counts as a change even if it equals
        // the current setting, because the base take has no point for this control.
        changes.push_back(set_parameter(track, key, descriptor.minimum));
        changes.push_back(set_parameter64(track, key, descriptor.minimum));
      }
    }
  }
  // At least 4097 changes are needed to step one past the limit; with fewer, project_of would read
  // beyond the end of the vector.
  ASSERT_GE(changes.size(), 4097u);
  const auto project_of = [&](std::size_t count) {
    std::vector<std::pair<std::uint64_t, EngineCommand>> commands;
    // Each command gets its own frame, counting from 0, so the take is already sorted and the last
    // one, at 4096, lies well inside 9600.
    for (std::size_t i = 0; i < count; ++i) commands.push_back({i, changes[i]});
    auto composed = compose_performance_project(scene, make_take(commands, 9600), std::nullopt,
                                                {std::nullopt, {}});
    EXPECT_TRUE(composed.has_value());
    return std::make_shared<const PerformanceProject>(std::move(*composed));
  };
  // The base take is empty, so the number of changes equals the number of commands in the revised
  // take.
  const ControlRevisionBase base{std::make_shared<const GraphReplayIdentity>(), project_of(0), 0};
  auto most = prepare_control_revision(base, project_of(4096), budgets(kBlock));
  ASSERT_TRUE(most.has_value()) << control_revision_error_text(most.error());
  EXPECT_EQ(most->changes.size(), 4096u);
  // No old point, one new point and two more make 3 for each change, 12288 in all, which still
  // fits the default cost limit.
  EXPECT_EQ(most->cost, 4096u * 3u);
  auto over = prepare_control_revision(base, project_of(4097), budgets(kBlock));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), Err::Budget);
  ControlRevisionRequest fewer = budgets(kBlock);
  // A request may set a lower limit of its own: 101 changes are far below 4096 but one above the
  // 100 allowed here.
  fewer.max_changes = 100;
  auto limited = prepare_control_revision(base, project_of(101), fewer);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error(), Err::Budget);
}

}  // namespace
}  // namespace veltrane::synth
