/*
 * Runs a host session across a control side, which owns documents, revisions and prepared
 * sessions, and an audio side, which renders blocks. The control side builds a full session or a
 * smaller mapping hand-off, publishes it through a mailbox and then updates its own records. The
 * audio side leases it, checks the block, installs and renders; what it gives up returns through
 * the mailbox and is freed on the control side. A shared mirror brings live values back for saving
 * and editing. Edits must name the current authoring revision, and a refused hand-off is made good
 * by a full session.
 */
#include "core/synth_host/runtime/host_runtime.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/storage/storage_error.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/engine/apply/engine_reset.hpp"
#include "core/synth/musical_clock/musical_clock.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/runtime/block_pipeline.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

// The end of the identity, revision, generation and frame counters. They are tested against it
// before they advance, so a number is not reached by wrapping round to 0.
constexpr std::uint64_t kRuntimeAllOnes = std::numeric_limits<std::uint64_t>::max();

constexpr std::string_view kUnequalLengths = "unequal stereo block lengths";
constexpr std::string_view kFrameExhausted = "host source frame identity exhausted";
constexpr std::string_view kBlockTooLong = "block exceeds negotiated maximum";
constexpr std::string_view kChannelClosed = "host channel closed";
constexpr std::string_view kInitialUnavailable = "initial host session unavailable";
constexpr std::string_view kDiagnosticUnavailable = "render diagnostic channel unavailable";
constexpr std::string_view kSessionRefused = "host session refused: it rendered before";
constexpr std::string_view kEndpointUnavailable = "mapping replacement endpoint unavailable";
constexpr std::string_view kPendingEdit =
    "the previous audio edit is pending; refresh and retry this mapping edit";
constexpr std::string_view kSetupChanged = "mapping edits cannot change processing setup";
constexpr std::string_view kSourceChanged = texts::kMappingSourceChanged;
constexpr std::string_view kIdentitiesChanged = texts::kMappingIdentitiesChanged;
constexpr std::string_view kLayoutChanged = texts::kMappingLayoutChanged;
constexpr std::string_view kTrackUnavailable = "mapping track is unavailable";
constexpr std::string_view kGenerationExhausted = "mapping generation exhausted";
constexpr std::string_view kObservationTicket = "stale or conflicting observation selection ticket";

HostError observation_refusal(synth::ObservationError error) {
  return HostError{HostError::Observation{error}};
}

// Two absent selections are the same; an absent and a present one differ even if the present one
// names no target.
bool probe_selects_same(const std::optional<synth::ProbeRequest>& a,
                        const std::optional<synth::ProbeRequest>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// Every present tap must name a node of the program: an output below the
// node's port count, or a parameter the node has; at least one tap.
std::optional<synth::ProbeRefusal> observation_selection_validate(
    const synth::Program& program, const synth::ProbeRequest& probe) {
  bool any = false;
  const auto nodes = program.nodes();
  for (std::size_t i = 0; i < probe.targets.size(); ++i) {
    // The refusal carries the index of the target that failed, so the caller can tell which tap
    // was meant.
    const synth::ProbeRefusal unknown{
        synth::ProbeRefusal::UnknownTap{static_cast<std::uint32_t>(i)}};
    const auto& target = probe.targets[i].target;
    if (const auto* output = std::get_if<synth::ProbeTarget::NodeOutput>(&target)) {
      const auto found = std::find_if(nodes.begin(), nodes.end(),
                                      [&](const auto& node) { return node.id == output->node; });
      // Ports count from 0: a node with two outputs accepts 0 and 1.
      if (found == nodes.end() || output->port >= found->output_count) return unknown;
      any = true;
    } else if (const auto* parameter = std::get_if<synth::ProbeTarget::Parameter>(&target)) {
      if (!synth::locate_compiled_parameter(program, parameter->key.node,
                                            parameter->key.parameter)) {
        return unknown;
      }
      any = true;
    }
  }
  // Targets that are neither an output nor a parameter were passed over above, so a probe made up
  // of those alone is refused here.
  if (!any) return synth::ProbeRefusal{synth::ProbeRefusal::EmptySelection{}};
  return std::nullopt;
}

// Shared by all runtimes of the process, so that revisions of two runtimes differ in their owner
// even when their numbers agree.
std::atomic<std::uint64_t> g_next_identity{1};

HostError runtime_invalid(std::string_view text) { return HostError::invalid(text); }

HostResult<std::uint64_t> take_runtime_identity() {
  // Relaxed order is enough because only the uniqueness of the number matters; no other data is
  // handed over with it.
  std::uint64_t current = g_next_identity.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads the current value, so this test runs again on the fresh value
    // before the next attempt. Once the end is reached the counter stays there and every later
    // start fails.
    if (current == kRuntimeAllOnes) return tl::unexpected(runtime_invalid(texts::kOwnerExhausted));
  } while (!g_next_identity.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  return current;
}

// Passes only when the program's assets match the budget in the same generation. Foreign assets
// and any other mismatch get separate errors, so a caller can tell them apart.
HostStatus prepared_asset_check(const PreparedHostState& prepared,
                                const std::shared_ptr<storage::SynthesisBudget>& budget) {
  const synth::PreparedAssetMatch match =
      synth::match_prepared_assets(prepared.program, budget.get());
  if (match == synth::PreparedAssetMatch::SameGeneration) return {};
  const storage::SynthesisStorageError refusal =
      match == synth::PreparedAssetMatch::Foreign
          ? storage::SynthesisStorageError(storage::UnadmittedAssets{})
          : storage::SynthesisStorageError(storage::UnadmittedPreparation{});
  return tl::unexpected(HostError{
      HostError::Patch{synth::PatchDocumentError{synth::PatchDocumentError::Storage{refusal}}}});
}

synth::PreviousProgramSources storage_of(const synth::SharedProgram& program) {
  return program->previous_sources();
}

}  // namespace

// Holds the work behind the free functions at the end of the file, which mostly just forward to
// it. The owner functions belong to the control side; lease_for_block, render and reset belong to
// the audio side and must not run there at the same time as each other.
struct RuntimeAccess {
  static HostStatus lease_for_block(RuntimeRenderer& r, std::uint64_t n);
  static HostStatus render(RuntimeRenderer& r, std::span<float> left, std::span<float> right,
                           const HostBlockInput& block);
  static void reset(RuntimeRenderer& r);
  static void set_epoch(RuntimeRenderer& r, std::optional<std::uint64_t> epoch) noexcept {
    r.reset_epoch_ = epoch;
  }
  static HostResult<SessionRevision> replace(RuntimeOwner& owner, const PreparedHostState& prepared,
                                             std::uint64_t max_block, double sample_rate);
  static HostResult<HostRuntime> start(PreparedHostState prepared, std::uint64_t max_block,
                                       double sample_rate,
                                       std::shared_ptr<storage::SynthesisBudget> budget,
                                       bool budget_bound);
  static std::size_t collect(RuntimeOwner& owner);
  static HostResult<State> snapshot(RuntimeOwner& owner, const SnapshotRetry& retry);
  static HostResult<PreparedHostState> encode(RuntimeOwner& owner);
  static HostResult<SessionRevision> install(RuntimeOwner& owner, State state,
                                             std::uint64_t max_block, double sample_rate);
  static HostResult<PrivateControlFence> admit(RuntimeOwner& owner, AuthoringRevision expected,
                                               std::span<const PrivateControlUpdate> updates);
  static HostResult<DocumentEdit> mapping_edit(RuntimeOwner& owner,
                                               const MappingEditRequest& request,
                                               const MappingChange& change);
  static HostResult<std::size_t> collect_and_catch_up(RuntimeOwner& owner);
  static HostResult<RevisionedState> reserve(RuntimeOwner& owner, AuthoringRevision expected,
                                             const AllocationHistory& allocations);
  static HostResult<DocumentEdit> edit(RuntimeOwner& owner, const DocumentEditRequest& request,
                                       const synth::Patch& patch, const fx::EffectDocument& effects,
                                       ProcessingSetup setup);
  static bool observation_unavailable(const RuntimeOwner& owner);
  static tl::expected<std::uint64_t, synth::ObservationError> observation_send(
      RuntimeOwner& owner, synth::ObservationHandle& handle,
      const std::optional<synth::ProbeRequest>& selection);
  static ObservationReport observation_report(RuntimeOwner& owner);
  static HostResult<ObservationReport> observation_select(
      RuntimeOwner& owner, SessionRevision expected, std::uint64_t ticket,
      const std::optional<synth::ProbeRequest>& selection);
  static HostStatus observation_stop(RuntimeOwner& owner);
};

RuntimeRenderer::RuntimeRenderer(RenderDiagnosticProducer diagnostics,
                                 sync::OwnedMailboxConsumer<SessionReplacement> mailbox,
                                 ReplacementLease current,
                                 std::shared_ptr<SessionStatusCell> status,
                                 std::shared_ptr<std::atomic<bool>> alive)
    : diagnostics_(std::move(diagnostics)),
      mailbox_(std::move(mailbox)),
      current_(std::move(current)),
      status_(std::move(status)),
      alive_(std::move(alive)),
      scratch_(std::make_unique<BlockScratch>()) {}

RuntimeRenderer::~RuntimeRenderer() {
  // The flag falls before the mailbox and leases are given up, and its release order pairs with
  // the acquire loads on the control side, which then report observation as disconnected. The
  // pointer is empty once it has been moved to another renderer.
  if (alive_) alive_->store(false, std::memory_order_release);
  mailbox_.reset();
  current_.reset();
  active_.reset();
}

// A lease becomes current only when it carries a whole session, so the inner pointer can be
// followed; a mapping hand-off has none and is applied to the current session instead.
Session& RuntimeRenderer::session() {
  base::ensure(current_.has_value(), "installed host session");
  return *current_->value()->session;
}

RuntimeOwner::RuntimeOwner(sync::OwnedMailboxProducer<SessionReplacement> mailbox,
                           synth::ObservationHandle observation)
    : observation_(std::move(observation)), mailbox_(std::move(mailbox)) {}

RuntimeOwner::~RuntimeOwner() = default;

// --- Control side -------------------------------------------------------

HostResult<HostRuntime> RuntimeAccess::start(PreparedHostState prepared, std::uint64_t max_block,
                                             double sample_rate,
                                             std::shared_ptr<storage::SynthesisBudget> budget,
                                             bool budget_bound) {
  // Assets are compared with the budget before an identity is taken. A failure after that point
  // spends the identity, which is not given back.
  if (budget_bound) {
    if (auto checked = prepared_asset_check(prepared, budget); !checked) {
      return tl::unexpected(std::move(checked.error()));
    }
  }
  auto identity = take_runtime_identity();
  if (!identity) return tl::unexpected(std::move(identity.error()));
  auto status = std::make_shared<SessionStatusCell>(*identity);
  // The history is taken from the prepared state now and becomes the owner's starting set of
  // reserved identities.
  const AllocationHistory allocations = allocation_history_effective(prepared.state);
  const SessionRevision revision{*identity, 1};
  auto built = session_build(prepared, max_block, sample_rate, revision, budget);
  if (!built) return tl::unexpected(std::move(built.error()));
  auto alive = std::make_shared<std::atomic<bool>>(true);
  if (!built->mapping) return tl::unexpected(runtime_invalid(kEndpointUnavailable));
  auto diagnostics = render_diagnostic_producer_create(kRenderDiagnosticCapacity);
  if (!diagnostics) return tl::unexpected(runtime_invalid(kDiagnosticUnavailable));
  auto mailbox = sync::owned_mailbox_new<SessionReplacement>(kReplacementSlots);
  // Setup, latency and mirror are read before the session moves into the replacement; afterwards
  // the owner no longer has the pointer to read them from.
  const ProcessingSetup setup = built->session->setup;
  const std::uint64_t latency = built->session->latency;
  auto mirror = built->session->mirror;
  auto offered =
      std::make_unique<SessionReplacement>(SessionReplacement{std::move(built->session), nullptr});
  if (!mailbox.first.publish(std::move(offered)).accepted) {
    return tl::unexpected(runtime_invalid(kChannelClosed));
  }
  // The first session is published and leased straight away on the calling thread, so the renderer
  // is created with a current session and its first block has something to play.
  auto lease = mailbox.second.try_lease();
  if (!lease) return tl::unexpected(runtime_invalid(kInitialUnavailable));

  RuntimeOwner owner(std::move(mailbox.first), std::move(built->observation));
  owner.allocations_ = allocations;
  // Session and authoring revisions both start at 1 under the same identity, but count different
  // things: the first moves with what is published for rendering, the second also with reserved
  // identities.
  owner.authoring_ = AuthoringRevision{*identity, 1};
  owner.mirror_ = std::move(mirror);
  // The owner keeps its own handle on the program, as source for later preparations and to check
  // mapping edits and probe selections against.
  owner.storage_ = prepared.program.clone();
  owner.status_ = status;
  owner.diagnostic_ring_ = diagnostics->ring();
  owner.diagnostic_words_ = diagnostics->shared();
  owner.budget_ = std::move(budget);
  owner.alive_ = alive;
  owner.setup_ = setup;
  owner.latency_ = latency;
  owner.revision_ = revision;
  owner.observation_revision_ = revision;
  owner.budget_bound_ = budget_bound;
  // The mapping endpoint stays with the owner; the session itself now belongs to the replacement
  // that the renderer leases.
  owner.mapping_ = std::move(built->mapping);
  RuntimeRenderer renderer(std::move(*diagnostics), std::move(mailbox.second), std::move(*lease),
                           std::move(status), std::move(alive));
  return HostRuntime{std::move(owner), std::move(renderer)};
}

std::size_t RuntimeAccess::collect(RuntimeOwner& owner) {
  // The callback owns what it is handed, so sessions and hand-offs are destroyed on this thread
  // and the audio thread frees none of them.
  return owner.mailbox_.collect_retired([](std::unique_ptr<SessionReplacement> retired) {
    retired.reset();  // freed here, on the control side
  });
}

HostResult<SessionRevision> RuntimeAccess::replace(RuntimeOwner& owner,
                                                   const PreparedHostState& prepared,
                                                   std::uint64_t max_block, double sample_rate) {
  if (owner.budget_bound_) {
    if (auto checked = prepared_asset_check(prepared, owner.budget_); !checked) {
      return tl::unexpected(std::move(checked.error()));
    }
  }
  // Both counters are tested before anything is built, since both advance together at the end:
  // once the session is published there is no way left to refuse.
  if (owner.revision_.number == kRuntimeAllOnes)
    return tl::unexpected(runtime_invalid(texts::kSessionExhausted));
  if (owner.authoring_.number == kRuntimeAllOnes) {
    return tl::unexpected(runtime_invalid(texts::kAuthoringExhausted));
  }
  // Taken before the build, so that the later updates of the owner are plain moves and
  // assignments.
  AllocationHistory allocations = allocation_history_effective(prepared.state);
  collect(owner);
  // The new session carries its revision from the build on, but the owner takes the number only
  // after publishing. At revision 4 a failed build leaves 4, and the next attempt is 5 again.
  const SessionRevision revision{owner.revision_.owner, owner.revision_.number + 1};
  auto built = session_build(prepared, max_block, sample_rate, revision, owner.budget_);
  if (!built) return tl::unexpected(std::move(built.error()));
  // The new capture starts without a selection; an active one carries over.
  if (owner.observation_selection_) {
    // The request goes to the new session's handle while the session is still private. If it is
    // refused the function returns before publishing, and the owner keeps its old handle and
    // selection.
    auto sent = observation_send(owner, built->observation, owner.observation_selection_);
    if (!sent) return tl::unexpected(observation_refusal(sent.error()));
  }
  // These outlive the move of the session into the replacement below.
  const ProcessingSetup setup = built->session->setup;
  const std::uint64_t latency = built->session->latency;
  auto mirror = built->session->mirror;
  auto offered =
      std::make_unique<SessionReplacement>(SessionReplacement{std::move(built->session), nullptr});
  auto published = owner.mailbox_.publish(std::move(offered));
  if (!published.accepted) return tl::unexpected(runtime_invalid(kChannelClosed));
  // If the audio thread had not yet leased the previous publication, it comes back here and is
  // freed at once; otherwise it is retired later and collected.
  published.returned.reset();  // displaced before the audio thread took it

  // From here nothing can refuse, so the records change together: mirror, observation handle,
  // program, setup and mapping now describe the published session, even if the audio thread has
  // yet to install it.
  owner.mirror_ = std::move(mirror);
  owner.observation_ = std::move(built->observation);
  owner.observation_revision_ = revision;
  owner.storage_ = prepared.program.clone();
  owner.setup_ = setup;
  owner.latency_ = latency;
  owner.mapping_ = std::move(built->mapping);
  owner.revision_ = revision;
  owner.allocations_ = std::move(allocations);
  ++owner.authoring_.number;
  // Tells the status cell which revision was admitted. The audio side reports separately what it
  // has rendered, and mapping_edit compares the installed revision with the owner's.
  owner.status_->admit(revision.number);
  return revision;
}

// The mirror holds the state as installed; identities reserved since then
// live only in the owner's history, and a saved state must keep them.
static void keep_reserved_identities(State& state, const AllocationHistory& owned) {
  // The merge works on a copy of the state's history, and the state is rewritten only when the
  // merge reports a change.
  AllocationHistory merged = allocation_history_effective(state);
  auto changed = allocation_history_merge(merged, owned);
  if (changed && *changed) allocation_history_store(state, merged);
}

HostResult<State> RuntimeAccess::snapshot(RuntimeOwner& owner, const SnapshotRetry& retry) {
  // Reads the values from the mirror shared with the session, so changes made by the host while
  // playing are part of the result.
  auto snapshot = live_mirror_snapshot(*owner.mirror_, retry);
  if (!snapshot) return tl::unexpected(std::move(snapshot.error()));
  State state = std::move(snapshot->state);
  keep_reserved_identities(state, owner.allocations_);
  return state;
}

HostResult<PreparedHostState> RuntimeAccess::encode(RuntimeOwner& owner) {
  auto state = snapshot(owner, SnapshotRetry{});
  if (!state) return tl::unexpected(std::move(state.error()));
  // Passing on the sources of the current program lets the preparation draw on what that program
  // already has; a bound owner also prepares under its budget.
  const synth::PreviousProgramSources storage = storage_of(owner.storage_);
  if (owner.budget_bound_) {
    return host_state_prepare_with_storage_and_budget(std::move(*state), storage, owner.budget_);
  }
  return host_state_prepare_with_storage(std::move(*state), storage);
}

HostResult<SessionRevision> RuntimeAccess::install(RuntimeOwner& owner, State state,
                                                   std::uint64_t max_block, double sample_rate) {
  // Tested here as well as in replace, so an exhausted owner fails before the state is prepared.
  if (owner.revision_.number == kRuntimeAllOnes)
    return tl::unexpected(runtime_invalid(texts::kSessionExhausted));
  if (owner.authoring_.number == kRuntimeAllOnes) {
    return tl::unexpected(runtime_invalid(texts::kAuthoringExhausted));
  }
  const synth::PreviousProgramSources storage = storage_of(owner.storage_);
  HostResult<PreparedHostState> prepared;
  if (owner.budget_bound_) {
    // A bound owner first frees what has been retired, so the preparation starts without those
    // sessions still alive.
    collect(owner);
    prepared = host_state_prepare_with_storage_and_budget(std::move(state), storage, owner.budget_);
  } else {
    prepared = host_state_prepare_with_storage(std::move(state), storage);
  }
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  return replace(owner, *prepared, max_block, sample_rate);
}

HostResult<PrivateControlFence> RuntimeAccess::admit(
    RuntimeOwner& owner, AuthoringRevision expected,
    std::span<const PrivateControlUpdate> updates) {
  // A caller that read an older document is turned away, because its updates may speak of controls
  // that an edit has changed since.
  if (expected != owner.authoring_) return tl::unexpected(runtime_invalid(texts::kStaleAuthoring));
  if (owner.mailbox_.is_closed()) return tl::unexpected(runtime_invalid(kChannelClosed));
  // The updates land in the bank of the current mirror, and render applies them from the session's
  // mirror at the start of a block. No session is built and neither revision moves.
  return private_control_batch_admit(owner.mirror_->bank(), updates);
}

HostResult<std::size_t> RuntimeAccess::collect_and_catch_up(RuntimeOwner& owner) {
  bool behind = false;
  const std::size_t count =
      owner.mailbox_.collect_retired([&](std::unique_ptr<SessionReplacement> retired) {
        // Only a hand-off that was not applied and that led to the revision the owner now holds
        // calls for a repair. If the owner is at 6 and a refused hand-off for 5 comes back, the
        // publication of 6 already covers it.
        if (retired->handoff && !retired->handoff->applied &&
            retired->handoff->next == owner.revision_) {
          behind = true;
        }
      });
  if (!behind) return count;
  // The owner already describes the edit the audio thread refused: publish
  // it whole, at the recorded setup.
  auto encoded = encode(owner);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  // The repair is a new revision, not a second try at the refused one: an owner at 6 goes to 7,
  // and its authoring number advances too.
  auto replaced = replace(owner, *encoded, owner.setup_.max_block, owner.setup_.sample_rate);
  if (!replaced) return tl::unexpected(std::move(replaced.error()));
  // Counts what was collected at the start; anything that replace collects while repairing is not
  // included.
  return count;
}

HostResult<DocumentEdit> RuntimeAccess::mapping_edit(RuntimeOwner& owner,
                                                     const MappingEditRequest& request,
                                                     const MappingChange& change) {
  // The edit is written against one document and one session, so both revisions must still be the
  // owner's.
  if (request.expected != owner.authoring_)
    return tl::unexpected(runtime_invalid(texts::kStaleAuthoring));
  if (request.session != owner.revision_)
    return tl::unexpected(runtime_invalid(texts::kStaleSession));
  // A hand-off changes the running session in place and names the revision it expects there. It
  // can only be built while the audio side already runs the owner's latest session; with an
  // earlier edit still waiting, the caller has to come back.
  if (session_status_snapshot(*owner.status_).installed != owner.revision_) {
    return tl::unexpected(runtime_invalid(kPendingEdit));
  }
  if (owner.revision_.number == kRuntimeAllOnes)
    return tl::unexpected(runtime_invalid(texts::kSessionExhausted));
  if (owner.authoring_.number == kRuntimeAllOnes) {
    return tl::unexpected(runtime_invalid(texts::kAuthoringExhausted));
  }
  auto setup = processing_setup_validate(request.max_block, request.sample_rate);
  if (!setup) return tl::unexpected(std::move(setup.error()));
  // A hand-off keeps the running engine, so the block limit must match and the rate must equal the
  // stored one bit for bit. A change of either needs a full edit.
  if (setup->max_block != owner.setup_.max_block ||
      std::bit_cast<std::uint64_t>(request.sample_rate) !=
          std::bit_cast<std::uint64_t>(static_cast<double>(owner.setup_.sample_rate))) {
    return tl::unexpected(runtime_invalid(kSetupChanged));
  }
  if (owner.mailbox_.is_closed()) return tl::unexpected(runtime_invalid(kChannelClosed));
  if (auto valid = allocation_history_validate(request.allocations); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  // The change must come with a source that classifies as a rebind of the program the owner holds;
  // anything else cannot be installed in place.
  if (!change.rebind.source || !synth::classify_program_rebind(change.rebind, owner.storage_)) {
    return tl::unexpected(runtime_invalid(kSourceChanged));
  }
  collect(owner);
  // The edit starts from the live state, so values the host has moved since the last publication
  // are carried into the new document.
  auto encoded = encode(owner);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  const fx::EffectDocument& old_effects = host_state_effect_document(encoded->state);
  // A change without effects means the passthrough document, not that the old effects stay.
  const fx::EffectDocument next_effects =
      change.effects.value_or(fx::effect_document_passthrough());
  // The effect changes are worked out here, at the running rate, and a failure ends the edit while
  // nothing has been published.
  auto effect_changes = mapping_effect_changes(old_effects, next_effects, owner.setup_.sample_rate);
  if (!effect_changes) return tl::unexpected(std::move(effect_changes.error()));
  // A copy, because the encoded state is moved into the planning step next and its bindings are
  // needed for the comparison further down.
  const State current = encoded->state;
  auto planned = host_document_replace(ValidatedHostState{std::move(encoded->state), encoded->bank},
                                       change.patch, next_effects, request.selection);
  if (!planned) return tl::unexpected(std::move(planned.error()));
  auto state = host_state_with_allocation_history(
      prepared_host_state_into_state(std::move(*planned)), request.allocations);
  if (!state) return tl::unexpected(std::move(state.error()));
  const synth::PreviousProgramSources storage = storage_of(owner.storage_);
  auto prepared = owner.budget_bound_ ? host_state_prepare_with_storage_and_budget(
                                            std::move(*state), storage, owner.budget_)
                                      : host_state_prepare_with_storage(std::move(*state), storage);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  // The prepared program is compared with the running one itself, as the earlier check looked only
  // at the requested rebind.
  if (!synth::check_rebind_wiring(*owner.storage_, *prepared->program)) {
    return tl::unexpected(runtime_invalid(kSourceChanged));
  }
  if (owner.budget_bound_) {
    if (auto checked = prepared_asset_check(*prepared, owner.budget_); !checked) {
      return tl::unexpected(std::move(checked.error()));
    }
  }
  const State& next = prepared->state;
  // The host addresses controls through these bindings. If the edit would add, retire or move any
  // of them, the in-place route is refused.
  if (next.bindings != current.bindings || next.retired_bindings != current.retired_bindings ||
      next.dormant_bindings != current.dormant_bindings ||
      next.absent_omissions != current.absent_omissions ||
      next.new_target_policy != current.new_target_policy) {
    return tl::unexpected(runtime_invalid(kIdentitiesChanged));
  }
  const SessionRevision revision{owner.revision_.owner, owner.revision_.number + 1};
  auto mirror = live_mirror_build(next, prepared->bank, owner.setup_.sample_rate, revision);
  if (!mirror) return tl::unexpected(std::move(mirror.error()));
  // The running session keeps its control slots, so the new mirror's catalog must be equal to the
  // old one; otherwise values would land in the wrong place.
  if (!live_catalog_equal((*mirror)->bank().catalog(), owner.mirror_->bank().catalog())) {
    return tl::unexpected(runtime_invalid(kLayoutChanged));
  }
  if (!owner.mapping_) return tl::unexpected(runtime_invalid(kTrackUnavailable));
  // Installing a program moves the track on by a generation, so one at the end of its range can
  // take no more.
  if (synth::mapping_track_generation(*owner.mapping_) == kRuntimeAllOnes) {
    return tl::unexpected(runtime_invalid(kGenerationExhausted));
  }
  auto install = synth::mapping_track_prepare(*owner.mapping_, prepared->program);
  if (!install) return tl::unexpected(runtime_invalid(synth::error_text(install.error())));

  // Everything the audio thread needs is gathered here beforehand, so that applying the hand-off
  // there is left with exchanging prepared parts.
  auto handoff = std::make_unique<MappingHandoff>();
  handoff->globals = change.globals;
  handoff->deltas = change.deltas;
  handoff->registry = prepared->bank;
  handoff->effect_changes = std::move(*effect_changes);
  handoff->install = std::move(*install);
  handoff->track = owner.mapping_->shared;
  handoff->mirror = *mirror;
  // The audio side checks the hand-off against its running session before use. Expected 4 and next
  // 5 means that it belongs on session 4 and turns it into 5.
  handoff->expected = owner.revision_;
  handoff->next = revision;
  handoff->setup = owner.setup_;
  // A null session marks the replacement as a hand-off; render and lease_for_block choose their
  // path by which of the two pointers is set.
  auto published = owner.mailbox_.publish(
      std::make_unique<SessionReplacement>(SessionReplacement{nullptr, std::move(handoff)}));
  if (!published.accepted) return tl::unexpected(runtime_invalid(kChannelClosed));
  published.returned.reset();

  // The owner describes the edit from here on, although the audio side may still refuse it. In
  // that case collect_and_catch_up finds the returned hand-off and publishes the same document as
  // a full session.
  owner.mirror_ = std::move(*mirror);
  owner.storage_ = prepared->program.clone();
  // The mapping endpoint must follow the program just published, as the next edit is prepared
  // against it.
  owner.mapping_->running = prepared->program.clone();
  ++owner.authoring_.number;
  owner.revision_ = revision;
  owner.allocations_ = allocation_history_effective(prepared->state);
  owner.status_->admit(revision.number);
  // The authoring revision was advanced above, so the caller receives the one to name in its next
  // edit.
  return DocumentEdit{std::move(*prepared), revision, owner.authoring_};
}

HostResult<RevisionedState> RuntimeAccess::reserve(RuntimeOwner& owner, AuthoringRevision expected,
                                                   const AllocationHistory& allocations) {
  if (expected != owner.authoring_) return tl::unexpected(runtime_invalid(texts::kStaleAuthoring));
  // The merge is made on a copy; a conflict or a later failure leaves the owner's history
  // untouched.
  AllocationHistory merged = owner.allocations_;
  auto changed = allocation_history_merge(merged, allocations);
  if (!changed) return tl::unexpected(std::move(changed.error()));
  // If all the identities were reserved already, the current state is returned and the authoring
  // revision stays, so repeating a request is harmless.
  if (!*changed) return host_state_with_revision(owner);
  if (owner.authoring_.number == kRuntimeAllOnes) {
    return tl::unexpected(runtime_invalid(texts::kAuthoringExhausted));
  }
  auto encoded = encode(owner);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  auto state = host_state_with_allocation_history(std::move(encoded->state), merged);
  if (!state) return tl::unexpected(std::move(state.error()));
  // Reserving is a change of the document alone: the authoring number advances, the session
  // revision does not, and nothing is published. The reserved identities live in the owner until
  // the next session is built, and snapshots add them back.
  owner.allocations_ = std::move(merged);
  ++owner.authoring_.number;
  return RevisionedState{std::move(*state), owner.authoring_};
}

HostResult<DocumentEdit> RuntimeAccess::edit(RuntimeOwner& owner,
                                             const DocumentEditRequest& request,
                                             const synth::Patch& patch,
                                             const fx::EffectDocument& effects,
                                             ProcessingSetup setup) {
  // Checks the request before the costly steps, then plans the new document over the live state,
  // prepares it and publishes it as a full session. Unlike mapping_edit it may change the setup,
  // the bindings and the wiring.
  if (request.expected != owner.authoring_)
    return tl::unexpected(runtime_invalid(texts::kStaleAuthoring));
  if (owner.authoring_.number == kRuntimeAllOnes) {
    return tl::unexpected(runtime_invalid(texts::kAuthoringExhausted));
  }
  if (owner.revision_.number == kRuntimeAllOnes)
    return tl::unexpected(runtime_invalid(texts::kSessionExhausted));
  if (auto valid = allocation_history_validate(request.allocations); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  auto encoded = encode(owner);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  // Planning takes the live state as its base, so host changes since the last publication go into
  // the new document.
  auto planned = host_document_replace(ValidatedHostState{std::move(encoded->state), encoded->bank},
                                       patch, effects, request.selection);
  if (!planned) return tl::unexpected(std::move(planned.error()));
  auto state = host_state_with_allocation_history(
      prepared_host_state_into_state(std::move(*planned)), request.allocations);
  if (!state) return tl::unexpected(std::move(state.error()));
  // The old program's sources are offered to the preparation, as in encode, since an edit usually
  // leaves much of the program as it was.
  const synth::PreviousProgramSources storage = storage_of(owner.storage_);
  auto prepared = owner.budget_bound_ ? host_state_prepare_with_storage_and_budget(
                                            std::move(*state), storage, owner.budget_)
                                      : host_state_prepare_with_storage(std::move(*state), storage);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  auto session = replace(owner, *prepared, setup.max_block, setup.sample_rate);
  if (!session) return tl::unexpected(std::move(session.error()));
  // Read after replace, which advanced it, so the result names the new authoring revision.
  return DocumentEdit{std::move(*prepared), *session, owner.authoring_};
}

// --- Audio side ---------------------------------------------------------

HostStatus RuntimeAccess::lease_for_block(RuntimeRenderer& r, std::uint64_t n) {
  // A lease left over from a block that failed before installation is used first; the mailbox is
  // asked only when none is waiting.
  if (!r.active_) r.active_ = r.mailbox_->try_lease();
  if (!r.active_) {
    if (n > r.session().setup.max_block) return tl::unexpected(runtime_invalid(kBlockTooLong));
    return {};
  }
  // At most two rounds: when the leased replacement does not suit, one newer publication is tried
  // in its place, and the second round ends with an answer. This keeps the work per block bounded.
  for (int pass = 0;; ++pass) {
    SessionReplacement& leased = *r.active_->value();
    std::uint64_t limit = 0;
    if (leased.handoff) {
      if (auto checked = mapping_handoff_check(*leased.handoff, r.session()); !checked) {
        if (pass == 0) {
          if (auto newer = r.mailbox_->try_lease()) {
            r.active_ = std::move(newer);  // the stale hand-off goes back
            continue;
          }
        }
        // The refused hand-off returns to the control side not applied, which is how
        // collect_and_catch_up learns of it. This block fails, and the current session stays for
        // the next one.
        r.active_.reset();
        return checked;
      }
      // A hand-off leaves the running session's limit in force, while a full replacement brings
      // its own.
      limit = r.session().setup.max_block;
    } else {
      limit = leased.session->setup.max_block;
    }
    if (n <= limit) return {};
    if (pass == 0) {
      if (auto newer = r.mailbox_->try_lease()) {
        r.active_ = std::move(newer);  // the older one goes back to the control side
        continue;
      }
    }
    // The lease stays in place for a later block. With 512 frames running, a waiting replacement
    // limited to 256 and a block of 400, the block fails, and the next one of 256 or fewer
    // installs the replacement.
    return tl::unexpected(runtime_invalid(kBlockTooLong));
  }
}

HostStatus RuntimeAccess::render(RuntimeRenderer& r, std::span<float> left, std::span<float> right,
                                 const HostBlockInput& block) {
  if (left.size() != right.size()) return tl::unexpected(runtime_invalid(kUnequalLengths));
  const std::uint64_t n = left.size();
  // Written as a subtraction because the sum itself could wrap. The frame counter must be able to
  // take the whole block.
  if (r.host_source_frame_ > kRuntimeAllOnes - n)
    return tl::unexpected(runtime_invalid(kFrameExhausted));
  if (auto leased = lease_for_block(r, n); !leased) return leased;

  Session& current = r.session();
  // Events are tried on the notes of the session that will play them: a waiting replacement's own,
  // or the current ones, which a hand-off keeps.
  Session& validation =
      r.active_ && r.active_->value()->session ? *r.active_->value()->session : current;
  // Up to the installation below, checks work on the input, a scratch table and a local clock. A
  // refused block therefore leaves engine, notes and the current session as they were.
  if (auto valid = validate_host_block(block, n); !valid) {
    return tl::unexpected(runtime_invalid(valid.error()));
  }

  BlockScratch& scratch = *r.scratch_;
  const auto event_count = block.event_count();
  if (!event_count) return tl::unexpected(runtime_invalid(event_count.error()));
  // A block without events has nothing to try; the table is 40 KB.
  if (*event_count > 0) scratch.trial_notes = validation.notes;
  // The events are tried in order on one copy, so later ones see the effect of earlier ones: two
  // note ons with the same id fail here unless a note off lies between them.
  for (std::uint64_t i = 0; i < *event_count; ++i) {
    const auto event = block.event(i);
    if (!event) return tl::unexpected(runtime_invalid(event.error()));
    if (auto tried = trial_note_event(scratch.trial_notes, *event); !tried) return tried;
  }

  // The clock starts from the running engine even when a new session is about to be installed, so
  // musical time continues across the change.
  synth::MusicalClockState clock = current.engine.musical_clock;
  clock = synth::set_musical_clock_sample_rate(clock, validation.setup.sample_rate);
  if (const auto transport = block.transport()) {
    // The host's transport is applied to the local copy; a refused position or tempo ends the
    // block before the engine's clock is written.
    auto moved = synth::apply_musical_clock_change(
        clock, synth::MusicalTime{transport->position, transport->tempo, transport->playing});
    if (!moved)
      return tl::unexpected(runtime_invalid(synth::musical_clock_error_text(moved.error())));
    clock = *moved;
  }

  if (r.active_ && r.active_->value()->handoff) {
    ReplacementLease lease = std::move(*r.active_);
    // The slot is emptied before the hand-off is applied, so a failure does not leave it waiting
    // to be tried again on the next block.
    r.active_.reset();
    auto applied = mapping_handoff_apply(*lease.value()->handoff, current);
    // Releasing in both cases lets the control side see the result in the hand-off itself and free
    // it there.
    lease.release();  // back to the control side, applied or not
    if (!applied) return applied;
  } else if (r.active_) {
    ReplacementLease lease = std::move(*r.active_);
    r.active_.reset();
    SessionCapture& capture = *lease.value()->session->capture;
    // A session is marked as fed at the end of its first block. One that has rendered before is
    // refused and handed back, and the current session remains.
    if (capture.fed) {
      lease.release();
      return tl::unexpected(runtime_invalid(kSessionRefused));
    }
    // The new session's capture starts at the current host frame, so its positions continue the
    // renderer's count.
    capture.install_frame = r.host_source_frame_;
    capture.restart_frame = r.host_source_frame_;
    base::ensure(lease.value()->session != nullptr,
                 "only an admitted replacement contains a new Session");
    r.current_ = std::move(lease);  // the old session goes back to the control side
  }
  // Looked up again, because the installation may have changed which session is current.
  Session& session = r.session();
  clock = synth::set_musical_clock_sample_rate(clock, session.engine.sample_rate);
  // The clock goes in only now, after the installation, because it has to reach the engine that
  // renders this block.
  session.engine.musical_clock = clock;

  std::size_t cursor_count = 0;
  const auto queue_count = block.queue_count();
  if (!queue_count) return tl::unexpected(runtime_invalid(queue_count.error()));
  for (std::uint64_t q = 0; q < *queue_count; ++q) {
    const auto id = block.queue_parameter_id(q);
    if (!id) return tl::unexpected(runtime_invalid(id.error()));
    const auto points = block.queue_point_count(q);
    if (!points) return tl::unexpected(runtime_invalid(points.error()));
    // A queue without points takes no cursor, so the slot keeps its value and the cursors can be
    // fewer than the queues.
    if (*points == 0) continue;
    const auto slot = host_parameter_slot(*id);
    // Validation has already refused unknown parameters and surplus queues; failing here would
    // mean that the two disagree, which is an internal error and not a bad block.
    base::ensure(slot.has_value(), "validated parameter");
    base::ensure(cursor_count < scratch.cursors.size(), "validated parameter");
    // The cursor starts from the slot's value as it stands before this block, which is what holds
    // until the first point.
    auto cursor = parameter_cursor_start(block, q, session.slots[*slot].normalized);
    if (!cursor) return tl::unexpected(runtime_invalid(cursor.error()));
    scratch.cursors[cursor_count++] = *cursor;
  }

  // Private control updates admitted since the last block take effect here, ahead of the first
  // frame.
  private_controls_apply(*session.tracker, session.mirror->bank(), session.engine, session.globals);
  auto rendered =
      render_host_segments(session, left, right, block,
                           std::span<ParameterQueueCursor>(scratch.cursors.data(), cursor_count));

  std::uint64_t frames = 0;
  // A source failure part of the way still reports the frames it finished, and those are accounted
  // for below. With any other error the count stays 0 and neither values nor diagnostics are
  // published.
  const auto* short_render =
      rendered ? nullptr : std::get_if<HostError::SourceRender>(&rendered.error().kind);
  if (rendered || short_render != nullptr) {
    // Receives the number of frames that really were rendered: all of them after success, the
    // finished part after a source failure.
    session_pad_frames(session, left, right, rendered ? n : short_render->completed_frames);
    // Publishes the slots as the block left them, which is where the control side reads them from
    // for snapshots.
    live_mirror_publish(*session.mirror, session.slots, *session.tracker, session.globals, false);
    RenderDiagnosticRecord record;
    if (rendered) {
      frames = n;
      record.work = *rendered;
    } else {
      frames = short_render->completed_frames;
      record.fault = short_render->fault;
      record.work = short_render->work;
    }
    record.completed = frames;
    // The rendered mark needs a complete block with at least one frame; an empty or broken-off
    // block reports the revision without it.
    session_status_publish_rendered(*r.status_, session.revision.number,
                                    rendered.has_value() && n > 0);
    render_diagnostic_push(r.diagnostics_, session.revision, n, record);
  }
  // Moves on by what was finished: if 256 of 512 frames were rendered the count grows by 256, and
  // after other failures not at all.
  r.host_source_frame_ += frames;
  SessionCapture& capture = *session.capture;
  // Without a reset epoch a block's sample cannot be placed in time, so it
  // is not offered for observation.
  const synth::ObservationTag tag{session.revision.owner, session.revision.number,
                                  r.reset_epoch_.value_or(~std::uint64_t{0})};
  const bool observable = rendered.has_value() && r.reset_epoch_.has_value();
  // A packet is offered after a failed block too, marked as unavailable, so an observer sees that
  // the stream had no sample here.
  synth::capture_observation_packet(capture.source, session.engine, r.host_source_frame_,
                                    observable ? synth::ObservationRenderStatus::Completed
                                               : synth::ObservationRenderStatus::SourceUnavailable,
                                    tag);
  capture.fed = true;
  // The error is returned only after the bookkeeping, so the finished part of a broken-off block
  // is counted and reported.
  if (!rendered) return tl::unexpected(std::move(rendered.error()));
  return {};
}

void RuntimeAccess::reset(RuntimeRenderer& r) {
  const std::uint64_t next = r.reset_epoch_.value_or(0) + 1;
  // The epoch moves on by one with a reset, 3 to 4. If it would wrap to 0 it is lost, and an epoch
  // once lost is not started again by later resets; blocks are then no longer observable.
  r.reset_epoch_ = r.reset_epoch_.has_value() && next != 0 ? std::optional(next) : std::nullopt;
  Session& session = r.session();
  session.capture->restart_frame = session.capture->install_frame;
  synth::engine_reset(session.engine);
  session_pad_clear(session);
  // Runs after the engine has been reset and sends nothing. The table is emptied, but takes
  // expression and pedal from the session's controls, which a reset leaves alone.
  held_notes_reset(session.notes, session.channels, session.damper);
}

// --- Public entry points --------------------------------------------------

HostResult<HostRuntime> host_session_start(PreparedHostState prepared, std::uint64_t max_block,
                                           double sample_rate,
                                           std::shared_ptr<storage::SynthesisBudget> budget,
                                           bool budget_bound) {
  return RuntimeAccess::start(std::move(prepared), max_block, sample_rate, std::move(budget),
                              budget_bound);
}

HostResult<HostRuntime> host_runtime_new(PreparedHostState prepared, std::uint64_t max_block,
                                         double sample_rate,
                                         std::shared_ptr<storage::SynthesisBudget> budget) {
  // This entry binds the runtime to its budget, so the assets of the first and of every later
  // prepared state are checked against it.
  return host_session_start(std::move(prepared), max_block, sample_rate, std::move(budget), true);
}

HostResult<SessionRevision> host_session_replace(RuntimeOwner& owner,
                                                 const PreparedHostState& prepared,
                                                 std::uint64_t max_block, double sample_rate) {
  return RuntimeAccess::replace(owner, prepared, max_block, sample_rate);
}

HostResult<SessionRevision> host_state_install(RuntimeOwner& owner, State state,
                                               std::uint64_t max_block, double sample_rate) {
  return RuntimeAccess::install(owner, std::move(state), max_block, sample_rate);
}

HostResult<State> host_state_snapshot(RuntimeOwner& owner, const SnapshotRetry& retry) {
  return RuntimeAccess::snapshot(owner, retry);
}

HostResult<PreparedHostState> host_state_encode(RuntimeOwner& owner) {
  return RuntimeAccess::encode(owner);
}

// Frees retired items without looking at them. A refused hand-off passes unnoticed here;
// owner_collect_retired is the call that publishes it again.
std::size_t collect_retired(RuntimeOwner& owner) { return RuntimeAccess::collect(owner); }

HostResult<std::size_t> owner_collect_retired(RuntimeOwner& owner) {
  return RuntimeAccess::collect_and_catch_up(owner);
}

// Carries the whole mapping edit through, publication included; the revisions are checked on the
// way.
HostResult<DocumentEdit> host_revision_check(RuntimeOwner& owner, const MappingEditRequest& request,
                                             const MappingChange& change) {
  return RuntimeAccess::mapping_edit(owner, request, change);
}

HostResult<PrivateControlFence> private_control_batch_apply(
    RuntimeOwner& owner, AuthoringRevision expected,
    std::span<const PrivateControlUpdate> updates) {
  return RuntimeAccess::admit(owner, expected, updates);
}

HostStatus host_render_block(RuntimeRenderer& renderer, std::span<float> left,
                             std::span<float> right, const HostBlockInput& block) {
  return RuntimeAccess::render(renderer, left, right, block);
}

void renderer_reset(RuntimeRenderer& renderer) { RuntimeAccess::reset(renderer); }

bool stream_sequence_is_next(std::uint64_t next_identity, std::uint64_t next_number,
                             std::uint64_t previous_identity,
                             std::uint64_t previous_number) noexcept {
  // With identity 3, number 7 follows 6. A different identity starts another stream, and nothing
  // follows a number at the end of its range.
  return next_identity == previous_identity && previous_number != kRuntimeAllOnes &&
         next_number == previous_number + 1;
}

HostResult<RevisionedState> host_state_with_revision(RuntimeOwner& owner) {
  auto state = host_state_snapshot(owner);
  if (!state) return tl::unexpected(std::move(state.error()));
  // The revision is read from the owner after the state, so both must be taken without an edit in
  // between; the owner is meant for one control thread.
  return RevisionedState{std::move(*state), owner.authoring()};
}

HostResult<DocumentSnapshot> host_document_snapshot(RuntimeOwner& owner) {
  auto snapshot = live_mirror_snapshot(*owner.mirror());
  if (!snapshot) return tl::unexpected(std::move(snapshot.error()));
  // Adds the identities reserved since the last publication, as snapshot does, so both ways of
  // reading the document agree.
  keep_reserved_identities(snapshot->state, owner.allocations());
  // Identity and applied mark come from the same mirror snapshot as the state, while the authoring
  // revision is the owner's.
  return DocumentSnapshot{std::move(snapshot->state), owner.authoring(), snapshot->identity,
                          snapshot->applied};
}

SessionStatus session_status_read(const RuntimeOwner& owner) {
  return session_status_snapshot(*owner.status_cell());
}

HostResult<RevisionedState> host_allocation_reserve(RuntimeOwner& owner, AuthoringRevision expected,
                                                    const AllocationHistory& allocations) {
  return RuntimeAccess::reserve(owner, expected, allocations);
}

// Performs a full document edit and publishes a new session; on success the authoring revision has
// advanced by one.
HostResult<DocumentEdit> authoring_revision_next(RuntimeOwner& owner,
                                                 const DocumentEditRequest& request,
                                                 const synth::Patch& patch,
                                                 const fx::EffectDocument& effects,
                                                 ProcessingSetup setup) {
  return RuntimeAccess::edit(owner, request, patch, effects, setup);
}

DiagnosticsDrain render_diagnostics_drain(RuntimeOwner& owner,
                                          std::span<RenderDiagnosticRecord> out) {
  DiagnosticsDrain drained;
  // Takes no more records than the span has room for; the rest wait in the ring for the next call.
  drained.count = owner.diagnostic_ring()->pop_some(out);
  drained.health = render_diagnostic_health_read(*owner.diagnostic_words());
  return drained;
}

// --- Observation -----------------------------------------------------------

bool RuntimeAccess::observation_unavailable(const RuntimeOwner& owner) {
  // Either sign is enough: the renderer has been destroyed, or the capture feeding this handle has
  // stopped.
  return !owner.alive_->load(std::memory_order_acquire) || owner.observation_.source_stopped();
}

tl::expected<std::uint64_t, synth::ObservationError> RuntimeAccess::observation_send(
    RuntimeOwner& owner, synth::ObservationHandle& handle,
    const std::optional<synth::ProbeRequest>& selection) {
  // No selection is sent as a probe of no targets, which the capture ignores.
  synth::ObservationSelection request;
  request.track = 0;
  // The request names the mapping generation it was made for; without a mapping endpoint that is
  // 0.
  request.generation = owner.mapping_ ? synth::mapping_track_generation(*owner.mapping_) : 0;
  if (selection) request.probe = *selection;
  return synth::request_observation(handle, request);
}

ObservationReport RuntimeAccess::observation_report(RuntimeOwner& owner) {
  ObservationReport report;
  report.selection = owner.observation_selection_;
  // The two revisions can differ: a mapping edit advances the latest one but keeps the session and
  // its capture, so the stream still bears the revision of the last full session.
  report.stream = owner.observation_revision_;
  report.latest = owner.revision_;
  report.ticket = owner.observation_ticket_;
  report.requests = owner.observation_.request_counter();
  report.applied = owner.observation_.applied_request();
  report.dropped = owner.observation_.dropped();
  report.rate = static_cast<std::uint32_t>(owner.setup_.sample_rate);
  report.unavailable = observation_unavailable(owner);
  return report;
}

HostResult<ObservationReport> RuntimeAccess::observation_select(
    RuntimeOwner& owner, SessionRevision expected, std::uint64_t ticket,
    const std::optional<synth::ProbeRequest>& selection) {
  if (expected != owner.revision_) return tl::unexpected(runtime_invalid(texts::kStaleSession));
  if (observation_unavailable(owner)) {
    return tl::unexpected(observation_refusal({synth::ObservationError::Disconnected{}}));
  }
  // Tickets order the selections. With 5 in force, 4 is refused as stale and 6 is accepted; 0 is
  // the state without a selection and cannot be asked for.
  if (ticket == 0 || ticket < owner.observation_ticket_) {
    return tl::unexpected(runtime_invalid(kObservationTicket));
  }
  const bool same = probe_selects_same(selection, owner.observation_selection_);
  // Repeating the ticket in force is answered with the report if the selection is the same, so a
  // caller may retry; another selection under that ticket is a conflict.
  if (ticket == owner.observation_ticket_) {
    if (!same) return tl::unexpected(runtime_invalid(kObservationTicket));
    return observation_report(owner);
  }
  if (selection) {
    // Checked against the program the owner last published, before the request is sent or the
    // ticket taken.
    if (auto refused = observation_selection_validate(*owner.storage_, *selection)) {
      return tl::unexpected(observation_refusal({synth::ObservationError::Probe{*refused}}));
    }
  }
  // An unchanged selection under a newer ticket sends nothing and only moves the ticket on, so the
  // capture is not disturbed.
  if (!same) {
    auto sent = observation_send(owner, owner.observation_, selection);
    if (!sent) return tl::unexpected(observation_refusal(sent.error()));
    // Recorded only once the request was accepted; replace reads it to carry the selection over to
    // the next session.
    owner.observation_selection_ = selection;
  }
  owner.observation_ticket_ = ticket;
  return observation_report(owner);
}

HostStatus RuntimeAccess::observation_stop(RuntimeOwner& owner) {
  // Only the renderer's end matters here. A capture that has merely stopped does not prevent the
  // selection from being withdrawn.
  if (!owner.alive_->load(std::memory_order_acquire)) {
    return tl::unexpected(observation_refusal({synth::ObservationError::Disconnected{}}));
  }
  auto sent = observation_send(owner, owner.observation_, std::nullopt);
  if (!sent) return tl::unexpected(observation_refusal(sent.error()));
  owner.observation_selection_.reset();
  // With the ticket back at 0, a new series of selections may start from 1.
  owner.observation_ticket_ = 0;
  return {};
}

ObservationReport observation_state_read(RuntimeOwner& owner,
                                         std::span<synth::ObservationPacket> out) {
  ObservationReport report = RuntimeAccess::observation_report(owner);
  // The count is bounded by the smaller of the caller's span and the packet limit, so a short span
  // is not overrun. The counters in the report were read before this drain.
  report.count =
      owner.observation().drain(out.first(std::min(out.size(), kObservationReportPackets)));
  return report;
}

HostResult<ObservationReport> observation_select(
    RuntimeOwner& owner, SessionRevision expected, std::uint64_t ticket,
    const std::optional<synth::ProbeRequest>& selection) {
  return RuntimeAccess::observation_select(owner, expected, ticket, selection);
}

HostStatus observation_stop(RuntimeOwner& owner) { return RuntimeAccess::observation_stop(owner); }

void renderer_reset_epoch_set_for_testing(RuntimeRenderer& renderer,
                                          std::optional<std::uint64_t> epoch) noexcept {
  RuntimeAccess::set_epoch(renderer, epoch);
}

std::uint64_t runtime_identity_peek() noexcept {
  // Reads the counter without taking a number; a runtime started elsewhere in the meantime may use
  // up the value returned.
  return g_next_identity.load(std::memory_order_relaxed);
}

void runtime_identity_set_for_testing(std::uint64_t next) noexcept {
  // Setting all ones makes the next start fail as exhausted; setting a number already handed out
  // lets two runtimes share an identity.
  g_next_identity.store(next, std::memory_order_relaxed);
}

}  // namespace veltrane::synth_host
