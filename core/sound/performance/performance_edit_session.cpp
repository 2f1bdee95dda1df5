/*
 * Takes an edit session from opening through batches of edits to commit and save. Opening and
 * applying both pass their entry through sealing, which checks pool admission, estimates the cost
 * and hashes the tempo map. Applying works on a transaction alone and never touches the session.
 * Committing checks that the session still stands where the transaction began, records the old and
 * new entries in the history, installs the new one and raises the revision, which makes other
 * transactions from the same base stale.
 */
#include "core/sound/performance/performance_edit_session.hpp"

#include <algorithm>
#include <array>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/sound/performance/performance_automation.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/tempo_map/tempo_json.hpp"

namespace veltrane::sound {
namespace {

using Error = PerformanceAuthoringError;

// Byte estimates of what an entry keeps alive.
constexpr std::uint64_t kCommandCost = 168;
constexpr std::uint64_t kPointCost = 32;
constexpr std::uint64_t kLaneCost = 48;
constexpr std::uint64_t kTempoPointCost = 24;
constexpr std::uint64_t kEntryCost = 4096;

constexpr std::string_view kNoOpenedAutomation =
    "performance entry holds no opened automation document";

tl::unexpected<Error> invalid(std::string_view message) {
  return tl::unexpected(Error{Error::Invalid{std::string(message)}});
}

std::uint64_t performance_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Dividing first detects the overflow before it happens, and testing `a` for zero first keeps the
// division valid.
std::uint64_t performance_mul(std::uint64_t a, std::uint64_t b) noexcept {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// A project without a take counts as zero commands.
std::uint64_t take_command_count(const synth::PerformanceProject& project) noexcept {
  return project.take ? project.take->commands().size() : 0;
}

// Called only once `SameGeneration` has been ruled out: a compatible match reports the preparation
// as unadmitted, and whatever is left reports the assets.
storage::SynthesisStorageError unadmitted(synth::PreparedAssetMatch match) {
  if (match == synth::PreparedAssetMatch::Compatible) return storage::UnadmittedPreparation{};
  return storage::UnadmittedAssets{};
}

// Compiled under another pool than the session's; both absent count as one.
Error foreign_pool() { return Error{Error::Storage{storage::UnadmittedPreparation{}}}; }

// Only `SameGeneration` passes; a merely compatible match is still an error.
PerformanceAuthored<void> check_project_admitted(const synth::PerformanceProject& project,
                                                 const PerformancePool& pool) {
  const synth::PreparedAssetMatch match = synth::verify_scene_assets_admitted(project, pool);
  if (match == synth::PreparedAssetMatch::SameGeneration) return {};
  return tl::unexpected(Error{Error::Storage{unadmitted(match)}});
}

// Points are compared by position, so the same points in another order count as a different lane.
bool lanes_identical(const synth::AutomationLane& a, const synth::AutomationLane& b) noexcept {
  if (a.address.track != b.address.track || a.address.generation != b.address.generation ||
      !synth::automation_targets_equal(a.address.target, b.address.target) ||
      a.points.size() != b.points.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    const synth::AutomationPoint& p = a.points[i];
    const synth::AutomationPoint& q = b.points[i];
    if (p.frame != q.frame || p.curve != q.curve ||
        !synth::automation_values_identical(p.value, q.value)) {
      return false;
    }
  }
  return true;
}

// Decides both whether a batch needs a new bake and whether the session counts as modified. Lanes
// are matched by index, so swapping two different lanes is a change.
bool automation_identical(std::span<const synth::AutomationLane> lanes, std::uint32_t quantum,
                          const synth::AutomatedPerformance& opened) noexcept {
  if (quantum != opened.quantum || lanes.size() != opened.lanes.size()) return false;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (!lanes_identical(lanes[i], opened.lanes[i])) return false;
  }
  return true;
}

// Identity of the budget object, not its contents; two null pools are the same pool.
bool same_pool(const PerformancePool& a, const PerformancePool& b) noexcept {
  return a.get() == b.get();
}

}  // namespace

std::string fmt_performance_authoring_error(const PerformanceAuthoringError& error) {
  // Each alternative of `kind` needs its own handler here.
  return std::visit(
      base::Overloaded{
          [](const Error::Invalid& e) { return e.message; },
          [](const Error::StaleResult&) { return std::string(kStalePerformanceResult); },
          [](const Error::Automation& e) { return synth::automation_error_message(e.error); },
          [](const Error::MusicalTime& e) { return synth::fmt_musical_clock_error(e.error); },
          [](const Error::Storage& e) { return std::string(storage::error_text(e.error)); },
      },
      error.kind);
}

PerformanceAuthored<SealedTempoDocument> seal_performance_entry(SharedTempoDocument entry,
                                                                const PerformancePool& pool) {
  // A missing entry, a missing performance and automation of another class all give the same
  // message.
  if (!entry || !entry->performance) return invalid(kNoOpenedAutomation);
  const PerformanceAutomation* automation = performance_entry_automation(*entry);
  if (!automation) return invalid(kNoOpenedAutomation);
  const synth::AutomatedPerformance& opened = automation->opened();
  // Without a pool nothing is checked for admission, and the entry is sealed with a null pool.
  if (pool) {
    for (const synth::PerformanceProject* project :
         {&opened.project, &opened.baked, entry->performance.get()}) {
      if (auto admitted = check_project_admitted(*project, pool); !admitted) {
        return tl::unexpected(std::move(admitted.error()));
      }
    }
  }
  // No domain string: 0x01 and the map's canonical text, or 0x00 alone.
  std::string identity_bytes(1, '\x00');
  if (entry->tempo) {
    auto json = synth::encode_tempo_json(*entry->tempo);
    if (!json) return tl::unexpected(Error{Error::MusicalTime{std::move(json.error())}});
    // Replaces the 0x00 rather than following it, so the first byte alone tells a map from no map.
    // The history compares the resulting hashes to learn whether a step changes the map.
    identity_bytes.assign(1, '\x01');
    identity_bytes += *json;
  }
  // For 1000 commands, no map and two lanes with 10 points in all, the cost is 168000 + 320 + 96 +
  // 4096 = 172512. A map of 3 points over a baked take of 1000 commands adds 168000 + 72, giving
  // 340584.
  std::uint64_t cost = performance_mul(kCommandCost, take_command_count(*entry->performance));
  if (entry->tempo) {
    cost = performance_add(cost, performance_mul(kCommandCost, take_command_count(opened.baked)));
  }
  std::uint64_t points = 0;
  for (const synth::AutomationLane& lane : opened.lanes) {
    points = performance_add(points, lane.points.size());
  }
  cost = performance_add(cost, performance_mul(kPointCost, points));
  cost = performance_add(cost, performance_mul(kLaneCost, opened.lanes.size()));
  if (entry->tempo) {
    cost = performance_add(cost, performance_mul(kTempoPointCost, entry->tempo->points.size()));
  }
  cost = performance_add(cost, kEntryCost);
  SealedTempoDocument sealed;
  sealed.tempo_identity = digest::sha256(std::string_view(identity_bytes));
  // Moved only after the last read of `entry`. `opened` refers into the same document, which the
  // sealed entry now keeps alive.
  sealed.document = std::move(entry);
  sealed.byte_cost = cost;
  sealed.resource_pool = pool;
  return sealed;
}

PerformanceAuthored<PerformanceEditSession> open_performance_edit_session(
    SharedTempoDocument entry, std::uint64_t max_entries, std::uint64_t max_bytes,
    PerformancePool resource_pool) {
  auto sealed = seal_performance_entry(std::move(entry), resource_pool);
  if (!sealed) return tl::unexpected(std::move(sealed.error()));
  // Needs no null check, since sealing fails for an entry without opened automation.
  const PerformanceAutomation* automation = performance_entry_automation(*sealed->document);
  PerformanceEditSession session;
  session.history.max_entries = max_entries;
  session.history.max_bytes = max_bytes;
  // Edits replace lanes, quantum and map but are baked from this same project, so it is indexed
  // only here.
  session.timeline = synth::index_automation_timeline(automation->opened().project);
  // The copy has to come before the move below. Both then share one document, which the comparison
  // of entries recognises by pointer.
  session.saved = *sealed;
  session.current = std::move(*sealed);
  // A newly allocated tag tells this session's results from those of another session that happens
  // to be at the same revision.
  session.session_token = std::make_shared<const PerformanceSessionTag>();
  session.revision = 0;
  session.resource_pool = std::move(resource_pool);
  session.modified = false;
  return session;
}

PerformanceAuthored<PerformanceEditSession> open_performance_edit_session_from_project(
    const synth::PerformanceProject& project, std::uint64_t max_entries, std::uint64_t max_bytes,
    PerformancePool resource_pool) {
  // Checked ahead of the bake, so a refused project isn't baked first. Sealing later repeats the
  // check and includes the baked project.
  if (resource_pool) {
    if (auto admitted = check_project_admitted(project, resource_pool); !admitted) {
      return tl::unexpected(std::move(admitted.error()));
    }
  }
  auto opened = synth::build_automated_performance(project, {}, kPerformanceOpeningQuantum);
  if (!opened) return tl::unexpected(Error{Error::Automation{std::move(opened.error())}});
  auto automation = std::make_shared<const PerformanceAutomation>(std::move(*opened));
  auto entry = std::make_shared<const synth::TempoDocument>(
      synth::tempo_document_without_tempo(std::move(automation)));
  return open_performance_edit_session(std::move(entry), max_entries, max_bytes,
                                       std::move(resource_pool));
}

// Copies what it needs, so later changes to the session don't reach the transaction. The token and
// revision are what the commit compares.
PerformanceEditTransaction begin_performance_edit_transaction(const PerformanceEditSession& session,
                                                              std::string_view label) {
  return PerformanceEditTransaction{std::string(label), session.current, session.session_token,
                                    session.revision, session.resource_pool};
}

PerformanceAuthored<PerformanceAuthoringResult> apply_performance_edits(
    const PerformanceEditTransaction& transaction, std::span<const PerformanceEdit> edits) {
  const SharedTempoDocument& entry = transaction.current.document;
  if (!entry) return invalid(kNoOpenedAutomation);
  const PerformanceAutomation* automation = performance_entry_automation(*entry);
  if (!automation) return invalid(kNoOpenedAutomation);
  const synth::AutomatedPerformance& opened = automation->opened();

  // Edits go to copies, so returning early on a failed edit leaves the shared entry as it was.
  std::vector<synth::AutomationLane> lanes = opened.lanes;
  std::uint32_t quantum = opened.quantum;
  std::optional<synth::TempoAutomation> tempo = entry->tempo;
  for (const PerformanceEdit& edit : edits) {
    if (const auto* set = std::get_if<PerformanceEdit::SetLane>(&edit.kind)) {
      if (set->index) {
        // An index counts the lanes as the earlier edits of the batch left them. With three lanes,
        // removing lane 0 and then setting lane 2 fails, because only 0 and 1 remain.
        if (*set->index >= lanes.size()) return invalid(kLaneNoLongerExists);
        lanes[*set->index] = set->lane;
      } else {
        // Only appending can exceed the limit, and it is tested at each append. At the limit, a
        // batch that removes a lane and then appends one passes, while the opposite order fails.
        if (lanes.size() >= synth::kMostAutomationLanes) {
          return tl::unexpected(Error{Error::Automation{
              synth::AutomationError::of(synth::AutomationError::Kind::TooLarge)}});
        }
        lanes.push_back(set->lane);
      }
    } else if (const auto* remove = std::get_if<PerformanceEdit::RemoveLane>(&edit.kind)) {
      if (remove->index >= lanes.size()) return invalid(kLaneNoLongerExists);
      lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(remove->index));
    } else if (const auto* set_tempo = std::get_if<PerformanceEdit::SetTempo>(&edit.kind)) {
      tempo = set_tempo->tempo;
    } else {
      // The only alternative left, so `std::get` can't throw here; a new kind of edit needs its
      // own branch above.
      quantum = std::get<PerformanceEdit::SetQuantum>(edit.kind).quantum;
    }
  }

  PerformanceAuthoringResult result{transaction.label, transaction.session_token, std::nullopt,
                                    transaction.base_revision};
  // Equal lanes and quantum bake to the entry's own automation document, so
  // it is reused rather than baked again.
  const bool same_automation = automation_identical(lanes, quantum, opened);
  // Judges the net effect of the batch: a lane appended and removed again gives a result without
  // an entry.
  if (same_automation && tempo == entry->tempo) return result;

  // When only the map changed, the new document shares the old automation object and nothing is
  // baked.
  synth::SharedTempoFileAutomation next_automation = entry->automation;
  if (!same_automation) {
    auto baked = synth::build_automated_performance(opened.project, std::move(lanes), quantum);
    if (!baked) return tl::unexpected(Error{Error::Automation{std::move(baked.error())}});
    next_automation = std::make_shared<const PerformanceAutomation>(std::move(*baked));
  }
  auto document = synth::tempo_document_new(std::move(next_automation), std::move(tempo));
  if (!document) return tl::unexpected(Error{Error::MusicalTime{std::move(document.error())}});
  // The new entry is sealed under the pool the transaction carried, so newly baked scenes must be
  // admitted to it as well.
  auto sealed =
      seal_performance_entry(std::make_shared<const synth::TempoDocument>(std::move(*document)),
                             transaction.resource_pool);
  if (!sealed) return tl::unexpected(std::move(sealed.error()));
  result.entry = std::move(*sealed);
  return result;
}

bool performance_entries_differ(const SealedTempoDocument& current,
                                const SealedTempoDocument& saved) {
  // The cheap tests come first: one shared document is equal at once, and a shared automation
  // object skips the comparison of lanes.
  if (current.document == saved.document) return false;
  if (!current.document || !saved.document) return true;
  const PerformanceAutomation* a = performance_entry_automation(*current.document);
  const PerformanceAutomation* b = performance_entry_automation(*saved.document);
  if (!a || !b) return true;
  if (a != b && !automation_identical(a->opened().lanes, a->opened().quantum, b->opened())) {
    return true;
  }
  return current.document->tempo != saved.document->tempo;
}

tl::expected<bool, std::pair<PerformanceAuthoringError, PerformanceAuthoringResult>>
commit_performance_edit(PerformanceEditSession& session, PerformanceAuthoringResult result) {
  // Moves `result` into the error so the caller gets it back. Each use returns at once, and none
  // may follow the point where the entry is taken out of `result`.
  auto refuse = [&result](Error error) {
    return tl::unexpected(std::make_pair(std::move(error), std::move(result)));
  };
  // Comes before the test for an empty result, so a stale batch is refused even if it changed
  // nothing. A transaction begun at revision 4 is refused once an undo has taken the session to 5.
  if (result.session_token != session.session_token || result.base_revision != session.revision) {
    return refuse(Error{Error::StaleResult{}});
  }
  // Nothing to install: history, revision and the modified flag stay as they are.
  if (!result.entry) return false;
  if (!same_pool(result.entry->resource_pool, session.resource_pool)) return refuse(foreign_pool());
  if (session.revision == kPerformanceRevisionExhausted) {
    return refuse(Error{Error::Invalid{std::string(kPerformanceRevisionsExhausted)}});
  }
  SealedTempoDocument after = std::move(*result.entry);
  // Must run before `current` is replaced, since it copies the old entry as the undo side. `after`
  // is copied too, because it is still to be installed.
  record_performance_history_entry(
      session.history,
      make_performance_history_entry(std::move(result.label), session.current, after));
  session.current = std::move(after);
  session.modified = performance_entries_differ(session.current, session.saved);
  // Nothing since the earlier check alters the revision, so this trips only if that order is
  // broken.
  if (session.revision == kPerformanceRevisionExhausted) {
    base::internal_error("revision was validated before consuming transaction");
  }
  session.revision += 1;
  return true;
}

PerformanceAuthored<bool> commit_performance_edit_result(PerformanceEditSession& session,
                                                         PerformanceAuthoringResult result) {
  // For callers that need only the error: a refused result is dropped here instead of being handed
  // back.
  auto committed = commit_performance_edit(session, std::move(result));
  if (!committed) return tl::unexpected(std::move(committed.error().first));
  return *committed;
}

// The revision and the history stay as they are, so transactions already begun can still be
// committed and earlier edits undone.
void mark_performance_entry_saved(PerformanceEditSession& session) {
  session.saved = session.current;
  session.modified = false;
}

}  // namespace veltrane::sound
