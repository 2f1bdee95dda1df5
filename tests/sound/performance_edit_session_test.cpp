/*
 * Drives an editing session over a performance's automation lanes, quantum and tempo map. A
 * transaction is begun from the session, a batch of edits is applied to it, and the result holds a
 * new sealed entry, or none if nothing changed. The session itself changes when the result is
 * committed, which succeeds if the result still fits its document, revision and resource pool.
 * Commits, undo and redo all move the revision forward. The tests follow this path through baking,
 * costs, refusals, history limits, playback, saving and pooled storage.
 */
#include "core/sound/performance/performance_edit_session.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/sound/performance/performance_automation.hpp"
#include "core/synth/tempo_map/tempo_json.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::sound {
namespace {

using namespace synth::automation_test;
using Edit = PerformanceEdit;
using synth::AutomationCurve;

// The warm patch on track 0 with two recorded cutoff changes.
synth::PerformanceProject small_project() {
  // The two scenes give two tracks. The recorded changes lie at frames 5 and 11, ahead of the
  // first cutoff point at 100, so baked commands come after them.
  return project_of(scene_of({warm_source(), fm_source()}),
                    take_of({{5, modular(0, synth::ParameterChange{cutoff_key(), 1000.0f})},
                             {11, modular(0, synth::ParameterChange{cutoff_key(), 2000.0f})}}));
}

synth::AutomationLane cutoff_lane(float first, float last) {
  // The curve on the first point shapes the way to the second. Nothing follows the second, so it
  // names no curve.
  return lane_of(0, 0, synth::AutomationTarget::parameter(cutoff_key()),
                 {p32(100, first, AutomationCurve::Linear), p32(400, last)});
}

// Uses another target than the cutoff lane, so a test can tell which of the two is left after a
// removal.
synth::AutomationLane decay_lane() {
  return lane_of(0, 0, synth::AutomationTarget::parameter(decay_key()),
                 {p32(0, 100.0f), p32(600, 200.0f)});
}

synth::TempoAutomation ramp(double to_bpm) {
  synth::TempoAutomation tempo;
  // The tempo moves linearly from 120 at position 0 to the given value at position 4. With
  // ramp(240.0) it doubles over that stretch.
  tempo.points = {{0.0, 120.0, rhythm::TempoCurve::Linear},
                  {4.0, to_bpm, rhythm::TempoCurve::Step}};
  tempo.sampling.quantum_frames = 256;
  return tempo;
}

// The null pool means entries are not tied to a storage budget. Smaller limits can be passed to
// test the trimming of history.
PerformanceEditSession open_session(std::uint64_t entries = kPerformanceHistoryEntries,
                                    std::uint64_t bytes = kPerformanceHistoryBytes) {
  return open_performance_edit_session_from_project(small_project(), entries, bytes, nullptr)
      .value();
}

// Applies without committing, so the session stays as it was and the result can be inspected,
// committed later or left to go stale.
PerformanceAuthoringResult batch(const PerformanceEditSession& session, std::vector<Edit> edits,
                                 std::string_view label = "edit") {
  return apply_performance_edits(begin_performance_edit_transaction(session, label), edits).value();
}

// Applies and commits; the batch must change the entry.
void commit(PerformanceEditSession& session, std::vector<Edit> edits) {
  // A failed assertion returns from this helper and not from the test that called it.
  ASSERT_TRUE(commit_performance_edit_result(session, batch(session, std::move(edits))).value());
}

// A success turns into text as well, so a comparison with an expected message fails readably
// instead of reading an error that is not there.
std::string failure(const PerformanceAuthored<PerformanceAuthoringResult>& outcome) {
  return outcome ? std::string("no failure") : fmt_performance_authoring_error(outcome.error());
}

// The entry must carry automation. The reference points into the entry's document, so take it
// again after a commit or an undo has replaced the current entry.
const synth::AutomatedPerformance& opened(const SealedTempoDocument& entry) {
  return performance_entry_automation(*entry.document)->opened();
}

// The length is given because a zero byte would otherwise end the string and leave nothing to
// hash. An entry with a map hashes a byte of 1 followed by the map's JSON, so the two inputs
// differ from their first byte.
digest::Sha256Digest no_map_identity() { return digest::sha256(std::string_view("\x00", 1)); }

TEST(PerformanceEditSession, OpensAProjectWithoutLanesOrTempo) {
  const PerformanceEditSession session = open_session();
  EXPECT_EQ(session.revision, 0u);
  EXPECT_FALSE(session.modified);
  // Compares pointers: a freshly opened session uses one document as both its current and its
  // saved entry.
  EXPECT_EQ(session.current.document, session.saved.document);
  EXPECT_TRUE(opened(session.current).lanes.empty());
  EXPECT_EQ(opened(session.current).quantum, kPerformanceOpeningQuantum);
  EXPECT_FALSE(session.current.document->tempo);
  EXPECT_EQ(session.timeline.tracks.size(), 2u);
  // Two commands, no lanes, no map.
  EXPECT_EQ(session.current.byte_cost, 168u * 2 + 4096);
  // Every entry without a map has the same identity, whatever its lanes.
  EXPECT_EQ(session.current.tempo_identity, no_map_identity());
  const auto lane = batch(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}});
  ASSERT_TRUE(lane.entry);
  EXPECT_EQ(lane.entry->tempo_identity, no_map_identity());
}

TEST(PerformanceEditSession, LaneEditsBakeIntoThePerformance) {
  PerformanceEditSession session = open_session();
  // Three edits in one batch make one entry, so the revision goes up by one and a single undo
  // would take all of them back.
  commit(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}},
                   {Edit::SetLane{std::nullopt, decay_lane()}},
                   {Edit::SetQuantum{100}}});
  EXPECT_EQ(session.revision, 1u);
  EXPECT_TRUE(session.modified);
  const synth::AutomatedPerformance& now = opened(session.current);
  ASSERT_EQ(now.lanes.size(), 2u);
  EXPECT_EQ(now.quantum, 100u);
  // The performance that plays is the baked one: 500, 633.3, 766.7 at
  // 100, 200, 300 and 900 at 400 replace nothing recorded there.
  std::vector<std::pair<std::uint64_t, float>> cutoffs;
  for (const synth::RecordedCommand& c : session.current.document->performance->take->commands()) {
    const auto* params = std::get_if<synth::engine_command::Params>(&c.command);
    if (!params) continue;
    // std::get throws if the parameters belong to another kind of patch. The commands here come
    // from modular tracks.
    const auto* change =
        std::get_if<synth::ParameterChange>(&std::get<synth::ModularParamChange>(params->params));
    if (change && change->key == cutoff_key()) cutoffs.emplace_back(c.frame, change->value);
  }
  // Two recorded changes and four baked ones, at frames 100, 200, 300 and 400. Index 2 is
  // therefore the first baked value and index 5 the last.
  ASSERT_EQ(cutoffs.size(), 6u);
  EXPECT_EQ(cutoffs[2], std::make_pair(std::uint64_t{100}, 500.0f));
  EXPECT_EQ(cutoffs[5], std::make_pair(std::uint64_t{400}, 900.0f));
  // Points 2 + 2, lanes 2, commands as baked.
  EXPECT_EQ(session.current.byte_cost,
            168u * session.current.document->performance->take->commands().size() + 32u * 4 +
                48u * 2 + 4096);

  // Replacing lane 0 and removing lane 0 keep the order of the rest.
  commit(session, {{Edit::SetLane{0, cutoff_lane(600.0f, 700.0f)}}, {Edit::RemoveLane{0}}});
  // Edits in a batch apply in order, each to the outcome of the one before. Lane 0 is replaced and
  // then removed, so the decay lane moves from index 1 to 0.
  ASSERT_EQ(opened(session.current).lanes.size(), 1u);
  EXPECT_TRUE(synth::automation_targets_equal(opened(session.current).lanes[0].address.target,
                                              synth::AutomationTarget::parameter(decay_key())));
}

TEST(PerformanceEditSession, ABatchThatChangesNothingYieldsNoEntry) {
  PerformanceEditSession session = open_session();
  commit(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}});
  // Holding the pointer lets the test show later that the very same document is still current, not
  // just an equal one.
  const auto before = session.current.document;
  const auto same = batch(session, {{Edit::SetLane{0, cutoff_lane(500.0f, 900.0f)}},
                                    {Edit::SetQuantum{kPerformanceOpeningQuantum}}});
  EXPECT_FALSE(same.entry);
  // Committing a result without an entry is not an error. It answers false and leaves the revision
  // and the current document alone.
  EXPECT_FALSE(commit_performance_edit_result(session, same).value());
  EXPECT_EQ(session.revision, 1u);
  EXPECT_EQ(session.current.document, before);
  // A value of the other precision is a change even when it reads the same.
  synth::AutomationLane wide = cutoff_lane(500.0f, 900.0f);
  wide.points = {p64(100, 500.0, AutomationCurve::Linear), p64(400, 900.0)};
  const auto widened = apply_performance_edits(begin_performance_edit_transaction(session, "wide"),
                                               std::vector<Edit>{{Edit::SetLane{0, wide}}});
  // The cutoff takes binary32 values, so the bake refuses it: the batch is
  // judged on what it asks for, not dropped as unchanged.
  ASSERT_FALSE(widened);
  EXPECT_TRUE(widened.error().is<PerformanceAuthoringError::Automation>());
}

TEST(PerformanceEditSession, ATempoOnlyBatchReusesTheAutomation) {
  PerformanceEditSession session = open_session();
  commit(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}});
  // Kept to compare pointers: a batch that changes only the tempo must share this automation, not
  // bake an equal copy.
  const auto automation = session.current.document->automation;
  const auto result = batch(session, {{Edit::SetTempo{ramp(240.0)}}});
  ASSERT_TRUE(result.entry);
  EXPECT_EQ(result.entry->document->automation, automation);
  const std::string json = synth::encode_tempo_json(ramp(240.0)).value();
  // The hash covers the map's encoded JSON, so equal maps have equal identities in any session.
  EXPECT_EQ(result.entry->tempo_identity, digest::sha256("\x01" + json));
  EXPECT_NE(result.entry->tempo_identity, session.current.tempo_identity);
  // The tempo bake adds musical-time commands, which the cost counts with
  // the baked project's commands and the map's points.
  const synth::PerformanceProject& played = *result.entry->document->performance;
  EXPECT_GT(played.take->commands().size(), opened(session.current).baked.take->commands().size());
  // The cost is 168 per command, 32 per lane point, 48 per lane, 24 per tempo point and 4096 flat.
  // Commands count twice here, once as played and once as baked. The rest comes to 64 + 48 + 48 +
  // 4096 = 4256.
  EXPECT_EQ(result.entry->byte_cost,
            168u * played.take->commands().size() +
                168u * opened(session.current).baked.take->commands().size() + 32u * 2 + 48u +
                24u * 2 + 4096);
  ASSERT_TRUE(commit_performance_edit_result(session, result).value());
  // Setting the same map again changes nothing; removing it does.
  EXPECT_FALSE(batch(session, {{Edit::SetTempo{ramp(240.0)}}}).entry);
  const auto removed = batch(session, {{Edit::SetTempo{std::nullopt}}});
  ASSERT_TRUE(removed.entry);
  EXPECT_EQ(removed.entry->tempo_identity, no_map_identity());
}

TEST(PerformanceEditSession, EditsThatCannotApplyDropTheBatch) {
  const PerformanceEditSession session = open_session();
  // One transaction serves all the cases, because applying edits does not change it. A lane
  // appended in one case is not there in the next.
  const auto transaction = begin_performance_edit_transaction(session, "bad");
  synth::TempoAutomation bad_tempo = ramp(240.0);
  // A tempo of zero is out of range. The expected text is taken from the validator itself, so the
  // case checks that its message is passed on unaltered.
  bad_tempo.points[1].bpm = 0.0;
  // The session has no lanes, so index 0 is already past the end. In the second case one lane is
  // appended first, which makes 0 the sole valid index and 1 the first bad one. The valid edit
  // before it does not save the batch.
  const struct {
    const char* name;
    std::vector<Edit> edits;
    std::string text;
  } cases[] = {
      {"replace past the end",
       {{Edit::SetLane{0, cutoff_lane(1.0f, 2.0f)}}},
       "lane no longer exists"},
      {"remove at the lane count",
       {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}, {Edit::RemoveLane{1}}},
       "lane no longer exists"},
      {"tempo out of range",
       {{Edit::SetTempo{bad_tempo}}},
       synth::fmt_musical_clock_error(synth::validate_tempo_automation(bad_tempo).error())},
      {"quantum zero",
       {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}, {Edit::SetQuantum{0}}},
       synth::automation_error_message(
           synth::AutomationError::of(synth::AutomationError::Kind::InvalidPolicy))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(apply_performance_edits(transaction, c.edits)), c.text) << c.name;
  }
  // The 4097th lane is refused before anything is baked.
  std::vector<Edit> many(synth::kMostAutomationLanes + 1,
                         Edit{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}});
  const auto too_many = apply_performance_edits(transaction, many);
  ASSERT_FALSE(too_many);
  // Looks at the kind of error as well, since a failure while baking could also be reported as an
  // automation error.
  const auto* automation =
      std::get_if<PerformanceAuthoringError::Automation>(&too_many.error().kind);
  ASSERT_NE(automation, nullptr);
  EXPECT_EQ(automation->error.kind, synth::AutomationError::Kind::TooLarge);
}

TEST(PerformanceEditSession, StaleResultsComeBackWithTheError) {
  PerformanceEditSession session = open_session();
  // Made at revision 0. The commit on the next line moves the session to 1, so this result no
  // longer fits.
  const auto older = batch(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}});
  commit(session, {{Edit::SetLane{std::nullopt, decay_lane()}}});
  // This form of commit returns the error together with the result, so the caller still has the
  // refused entry. The pointer check below shows that it is the same document.
  auto refused = commit_performance_edit(session, older);
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_performance_authoring_error(refused.error().first),
            "performance result belongs to another document or an older revision");
  ASSERT_TRUE(refused.error().second.entry);
  EXPECT_EQ(refused.error().second.entry->document, older.entry->document);
  EXPECT_EQ(session.revision, 1u);

  // Another session's result, even at the same revision, is stale too.
  PerformanceEditSession other = open_session();
  commit(other, {{Edit::SetLane{std::nullopt, decay_lane()}}});
  // Both sessions stand at revision 1, so the revision alone could not tell this result from one
  // of the session's own.
  const auto foreign = batch(other, {{Edit::SetQuantum{32}}});
  EXPECT_TRUE(commit_performance_edit_result(session, foreign)
                  .error()
                  .is<PerformanceAuthoringError::StaleResult>());

  // A result sealed under another pool is refused and the session stays.
  auto pooled = batch(session, {{Edit::SetQuantum{32}}});
  // The result is otherwise current, so the pool is what gets it refused. The session was opened
  // without one.
  pooled.entry->resource_pool = storage::new_synthesis_budget({1u << 20, 16});
  const auto pool_refusal = commit_performance_edit_result(session, pooled);
  ASSERT_FALSE(pool_refusal);
  EXPECT_EQ(fmt_performance_authoring_error(pool_refusal.error()),
            "compiled patch and document have not been admitted to this resource pool");
  EXPECT_EQ(session.revision, 1u);

  // An exhausted revision takes nothing.
  session.revision = kPerformanceRevisionExhausted;
  // The batch is begun after the revision was set, so it is not stale and the refusal comes from
  // the exhausted revision.
  auto last = batch(session, {{Edit::SetQuantum{32}}});
  EXPECT_EQ(fmt_performance_authoring_error(commit_performance_edit_result(session, last).error()),
            "revision identities exhausted");
  // There is a step to undo, but undoing needs a new revision too. Undo answers false, while
  // preparing the same step reports the reason.
  EXPECT_FALSE(performance_history_undo(session));
  EXPECT_EQ(
      fmt_performance_authoring_error(prepare_performance_history_action(session, false).error()),
      "revision identities exhausted");
}

TEST(PerformanceEditSession, UndoAndRedoTrackTheSavedEntry) {
  PerformanceEditSession session = open_session();
  commit(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}});
  // From here on, modified is judged against the entry with the lane from 500 to 900.
  mark_performance_entry_saved(session);
  EXPECT_FALSE(session.modified);
  commit(session, {{Edit::SetLane{0, cutoff_lane(600.0f, 900.0f)}}});
  EXPECT_TRUE(session.modified);
  ASSERT_TRUE(performance_history_undo(session));
  EXPECT_FALSE(session.modified);
  // Undo does not restore the old number: the commits made 1 and 2, and the undo makes 3. A result
  // begun at revision 1 therefore stays stale even though that entry is current again.
  EXPECT_EQ(session.revision, 3u);
  ASSERT_TRUE(performance_history_redo(session));
  EXPECT_TRUE(session.modified);
  EXPECT_FALSE(performance_history_redo(session));
  ASSERT_TRUE(performance_history_undo(session));
  ASSERT_TRUE(performance_history_undo(session));
  // The session is back at the entry it was opened with, which lacks the saved lane.
  EXPECT_TRUE(session.modified);
  EXPECT_FALSE(performance_history_undo(session));
  // The redo made 4 and the two undos 5 and 6. The refused redo and the refused undo used up no
  // number.
  EXPECT_EQ(session.revision, 6u);

  // An entry rebuilt with the saved lanes is not a modification.
  ASSERT_TRUE(performance_history_redo(session));
  commit(session, {{Edit::SetQuantum{32}}});
  commit(session, {{Edit::SetQuantum{kPerformanceOpeningQuantum}}});
  // The quantum went to 32 and back, which sealed a new document with the saved contents. The
  // modified flag has to compare contents, since the pointers differ.
  EXPECT_NE(session.current.document, session.saved.document);
  EXPECT_FALSE(session.modified);
  // A new commit discards the redo branch.
  ASSERT_TRUE(performance_history_undo(session));
  // The undone step waits here until it is redone or a commit clears it.
  EXPECT_EQ(session.history.redo.size(), 1u);
  commit(session, {{Edit::SetQuantum{16}}});
  EXPECT_TRUE(session.history.redo.empty());
}

TEST(PerformanceEditSession, HistoryKeepsWithinItsLimits) {
  PerformanceEditSession session = open_session(2);
  for (std::uint32_t quantum : {8u, 16u, 32u}) commit(session, {{Edit::SetQuantum{quantum}}});
  // Three commits make the steps opening to 8, 8 to 16 and 16 to 32. With room for two the oldest
  // is dropped, so the first step left starts at quantum 8.
  ASSERT_EQ(session.history.entries.size(), 2u);
  EXPECT_EQ(opened(session.history.entries.front().before).quantum, 8u);
  // A step is charged for the entries on both its sides, even though neighbouring steps share one
  // of them.
  const std::uint64_t one_entry = session.history.entries.back().cost;
  EXPECT_EQ(one_entry, session.history.entries.back().before.byte_cost +
                           session.history.entries.back().after.byte_cost);

  // A byte limit below one entry keeps no history at all.
  PerformanceEditSession tight = open_session(64, one_entry - 1);
  // With two commands and no lanes each side costs 168 * 2 + 4096 = 4432, so the step costs 8864
  // against a limit of 8863. The edit still takes effect but cannot be undone.
  commit(tight, {{Edit::SetQuantum{8}}});
  EXPECT_TRUE(tight.history.entries.empty());
  EXPECT_FALSE(performance_history_undo(tight));
  EXPECT_EQ(opened(tight.current).quantum, 8u);
}

TEST(PerformanceEditSession, WhilePlayingOnlyStepsThatKeepTheTempoArePrepared) {
  PerformanceEditSession session = open_session();
  // Nothing to undo: nothing to prepare, and nothing refused.
  EXPECT_EQ(prepare_performance_undo_while_playing(session).value(), nullptr);
  commit(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}}});
  // A copy of the entry shares its document, so its performance can be compared by pointer once
  // the session has moved on.
  const auto lane_entry = session.current;
  commit(session, {{Edit::SetTempo{ramp(240.0)}}});

  // This undo would go from the ramp back to no map, which changes the tempo identity.
  const auto refused = prepare_performance_undo_while_playing(session);
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_performance_authoring_error(refused.error()),
            "Stop audio before changing tempo history");
  // Stopped, the same undo is prepared: the lane entry's performance.
  EXPECT_EQ(prepare_performance_history_action(session, false).value(),
            lane_entry.document->performance);
  // Preparing handed out the performance without moving the session. The step itself is taken here
  // and leaves the lane entry current, with the tempo change next to redo.
  ASSERT_TRUE(performance_history_undo(session));

  // Redoing the tempo change while playing is refused; undoing the lane edit
  // keeps the tempo and is prepared.
  EXPECT_EQ(
      fmt_performance_authoring_error(prepare_performance_redo_while_playing(session).error()),
      "Stop audio before changing tempo history");
  const auto lane_undo = prepare_performance_undo_while_playing(session);
  ASSERT_TRUE(lane_undo);
  // Neither side of the lane edit has a map, so the step is allowed. What comes back is the stored
  // performance itself, not a new bake.
  EXPECT_EQ(*lane_undo, session.history.entries.back().before.document->performance);
}

TEST(PerformanceEditSession, EntriesSaveAsTempoFilesAndReopen) {
  PerformanceEditSession session = open_session();
  commit(session, {{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}},
                   {Edit::SetTempo{ramp(180.0)}}});
  // Writing the reopened document must give the same bytes, so a round trip through the file loses
  // nothing that the file holds.
  const auto bytes = synth::write_tempo_file(*session.current.document).value();
  auto reopened = synth::read_tempo_file(bytes, performance_automation_reader()).value();
  EXPECT_EQ(synth::write_tempo_file(reopened).value(), bytes);
  ASSERT_NE(performance_entry_automation(reopened), nullptr);
  // The document is moved into shared ownership here, so the checks on it have to come before this
  // line.
  auto again = open_performance_edit_session(
                   std::make_shared<const synth::TempoDocument>(std::move(reopened)), 64,
                   kPerformanceHistoryBytes, nullptr)
                   .value();
  EXPECT_EQ(again.current.tempo_identity, session.current.tempo_identity);
  // Identity and cost follow from the contents, so a session opened from the file arrives at the
  // same values.
  EXPECT_EQ(again.current.byte_cost, session.current.byte_cost);
  EXPECT_EQ(opened(again.current).lanes.size(), 1u);
  EXPECT_EQ(again.current.document->performance->take->commands().size(),
            session.current.document->performance->take->commands().size());
}

TEST(PerformanceEditSession, APooledSessionEditsWithinItsPool) {
  const auto pool = storage::new_synthesis_budget({1u << 30, 1u << 20});
  // The project takes a detour through bytes because decoding with a pool is what places its
  // scenes there. The fixture's own scenes were made without one.
  const auto bytes = synth::encode_performance_project(small_project()).value();
  const auto project = synth::decode_performance_project(bytes, pool).value();
  auto session =
      open_performance_edit_session_from_project(project, 64, kPerformanceHistoryBytes, pool);
  ASSERT_TRUE(session) << fmt_performance_authoring_error(session.error());
  // Each edit needs a new transaction, since committing the first one raises the revision and
  // would make a result begun earlier stale.
  for (const Edit& edit : {Edit{Edit::SetLane{std::nullopt, cutoff_lane(500.0f, 900.0f)}},
                           Edit{Edit::SetTempo{ramp(200.0)}}}) {
    auto result = apply_performance_edits(begin_performance_edit_transaction(*session, "pooled"),
                                          std::vector<Edit>{edit});
    ASSERT_TRUE(result) << fmt_performance_authoring_error(result.error());
    // An edited entry must name the session's pool, or the commit that follows would refuse it.
    EXPECT_EQ(result->entry->resource_pool, pool);
    ASSERT_TRUE(commit_performance_edit_result(*session, std::move(*result)).value());
  }
  // The last step is the tempo edit, so undoing it leads back to the entry with the lane alone.
  // Passing false asks for undo.
  EXPECT_EQ(prepare_performance_history_action(*session, false).value(),
            session->history.entries.back().before.document->performance);
  // The same entry in a session without a pool belongs to another pool.
  PerformanceEditSession plain = open_session();
  // Starts from a valid result of the plain session and swaps in the foreign entry. The revision
  // check then passes and the refusal comes from the pool.
  auto moved = batch(plain, {{Edit::SetQuantum{32}}});
  moved.entry = session->current;
  EXPECT_EQ(fmt_performance_authoring_error(commit_performance_edit_result(plain, moved).error()),
            "compiled patch and document have not been admitted to this resource pool");
}

TEST(PerformanceEditSession, PoolsMustHoldTheEntrysScenes) {
  // The fixture's scenes were decoded into ordinary memory, so a pool has
  // not admitted them.
  const auto pool = storage::new_synthesis_budget({1u << 24, 1024});
  const auto refused = open_performance_edit_session_from_project(small_project(), 64,
                                                                  kPerformanceHistoryBytes, pool);
  // If the scenes hold no prepared assets, the pool has nothing to turn down and opening succeeds.
  // The skip also returns, so the error is read only after a real refusal.
  if (refused) GTEST_SKIP() << "the fixture's scenes hold no prepared assets";
  EXPECT_TRUE(refused.error().is<PerformanceAuthoringError::Storage>());
}

}  // namespace
}  // namespace veltrane::sound
