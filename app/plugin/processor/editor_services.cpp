// The processor's answers to the editor's requests: each runs under the
// control lock against the runtime, checks the editor's expected revision
// first, and every failure becomes one of the four refusals.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/processor/processor_core.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/runtime/mapping_handoff.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::plugin {
namespace {

using bridge::EditorFailure;
using bridge::EditorOutcome;
using bridge::EditorResult;

constexpr std::string_view kControlLockPoisonedServiceText = "host control lock poisoned";
constexpr std::string_view kInvalidLatencyText = "invalid output effect latency";

// Sorts a runtime error into a refusal. The two stale texts are matched by content and lose their
// wording; any other error keeps its formatted text.
EditorFailure failure_of(const synth_host::HostError& error) {
  const std::string_view text = error.invalid_text();
  if (text == synth_host::texts::kStaleAuthoring || text == synth_host::texts::kStaleSession) {
    return bridge::stale_failure();
  }
  return bridge::other_failure(synth_host::host_error_text(error));
}

}  // namespace

// The rebind admission: a candidate whose program continues the running one
// (same shape and wiring, only authored values differ) and whose output
// effects keep their topology changes only the mapping, once the audio
// thread runs the latest session.
std::optional<synth_host::MappingChange> ProcessorCore::mapping_only_change(
    const synth::SharedProgram& candidate, const synth::Patch& patch,
    const fx::EffectDocument& effects) {
  // A reference into the owner, so the caller must hold the control lock for the whole call, as
  // serve_document_edit does. An empty result here is no failure: it sends the caller on to
  // replace the whole document.
  const synth::SharedProgram& running = owner_.running_program();
  if (!running) return std::nullopt;
  // Until the audio thread has installed the latest session there is no
  // running program to continue in place: the whole document is replaced.
  if (synth_host::session_status_read(owner_).installed != owner_.session_revision()) {
    return std::nullopt;
  }
  // Both steps must succeed: a rebind has to be derivable from the two programs, and its
  // classification against the running one has to accept it.
  auto rebind = synth::derive_program_rebind(running, candidate);
  if (!rebind || !synth::classify_program_rebind(*rebind, running)) return std::nullopt;
  auto current = synth_host::host_document_snapshot(owner_);
  if (!current) return std::nullopt;
  const synth_host::ProcessingSetup setup = owner_.setup();
  // Compares the effects in the current host state with the candidate's at the active sample rate.
  // Only success matters here; the result itself is not kept.
  if (!synth_host::mapping_effect_changes(synth_host::host_state_effect_document(current->state),
                                          effects, setup.sample_rate)) {
    return std::nullopt;
  }
  return synth_host::mapping_change_from_rebind(std::move(*rebind), patch, effects);
}

// Tries the three request families in turn and always returns a payload, since failures are
// encoded as refusals too. An observation that yields nothing falls through to the editor request,
// so the order matters.
std::string ProcessorCore::serve_request(std::string_view payload) {
  if (bridge::render_diagnostic_request_recognise(payload)) {
    auto answer = serve_render_diagnostics();
    return answer ? std::move(*answer)
                  : bridge::editor_refusal_payload(bridge::EditorRefusal::invalid);
  }
  if (auto observed = serve_observation(payload)) return std::move(*observed);
  auto outcome = serve_editor_request(payload);
  if (outcome) {
    // Encoding can fail after the request has been carried out. The editor then gets a refusal
    // although the runtime's change stands.
    auto encoded = bridge::editor_outcome_encode(*outcome);
    if (encoded) return std::move(*encoded);
    return bridge::editor_refusal_payload(bridge::refusal_from_failure(encoded.error()));
  }
  return bridge::editor_refusal_payload(bridge::refusal_from_failure(outcome.error()));
}

EditorResult<EditorOutcome> ProcessorCore::serve_editor_request(std::string_view payload) {
  // Classification runs first so that its own error reaches the editor; a failure of the decoding
  // after it is reported only as a general payload failure.
  auto classified = bridge::editor_request_classify(payload);
  if (!classified) return tl::unexpected(std::move(classified.error()));
  auto decoded = bridge::editor_request_decode(payload);
  if (!decoded) return tl::unexpected(bridge::payload_failure());
  auto& request = decoded->request.kind;
  // Indices 3 and 4 must be Admit and Import, because serve_document_edit dereferences one of the
  // two. They leave before the lock is taken here, as that method takes it for itself, twice and
  // briefly.
  if (request.index() == 3 || request.index() == 4) return serve_document_edit(decoded->request);
  // Affects only the wording of the poisoned-lock refusal, not how the request is served.
  const bool control_request =
      std::holds_alternative<bridge::RequestWire::UnboundControls>(request) ||
      std::holds_alternative<bridge::RequestWire::UnboundControlsFenced>(request);
  if (control_lock_.poisoned()) {
    return tl::unexpected(bridge::payload_failure(control_request ? kControlLockPoisonedServiceText
                                                                  : kControlLockPoisonedText));
  }
  // Held until the method returns, so the lambdas and each case below see one unchanging owner and
  // the stale test stays true while the change is applied.
  auto guard = control_lock_.lock();

  const auto snapshot = [&](bool fenced) -> EditorResult<EditorOutcome> {
    synth_host::collect_retired(owner_);
    auto document = synth_host::host_document_snapshot(owner_);
    if (!document) return tl::unexpected(failure_of(document.error()));
    bridge::HostSnapshot host{
        {std::move(document->state), document->bank_identity, document->authoring},
        synth_host::session_status_read(owner_),
        negotiated_rate_,
        std::nullopt};
    if (!fenced) return EditorOutcome{EditorOutcome::Snapshot{std::move(host)}};
    // Only state was moved out of document above, so the bank identity and applied value can still
    // be read for the fence.
    host.fence = synth_host::PrivateControlFence{document->bank_identity, document->applied};
    return EditorOutcome{EditorOutcome::SnapshotFenced{std::move(host)}};
  };
  const auto stale = [&](const synth_host::AuthoringRevision& expected) {
    return expected != owner_.authoring();
  };
  const auto controls = [&](const std::vector<bridge::ControlWire>& wires) {
    std::vector<synth_host::PrivateControlUpdate> updates;
    updates.reserve(wires.size());
    for (const auto& wire : wires) updates.push_back(*bridge::control_update_from_wire(wire));
    return updates;
  };

  // The numbers are positions in the request variant. Reordering its alternatives would send a
  // request to the wrong case, where std::get throws.
  switch (request.index()) {
    case 0:
      return snapshot(false);
    case 1:
      return snapshot(true);
    case 2:
      return EditorOutcome{EditorOutcome::Status{synth_host::session_status_read(owner_)}};
    case 5: {
      const auto& reserve = std::get<bridge::RequestWire::Reserve>(request);
      if (stale(reserve.expected)) return tl::unexpected(bridge::stale_failure());
      auto reserved =
          synth_host::host_allocation_reserve(owner_, reserve.expected, reserve.allocations);
      if (!reserved) return tl::unexpected(failure_of(reserved.error()));
      // The reservation returns the new state and authoring revision but no session, so the
      // session revision is read from the owner, still under the same lock.
      return EditorOutcome{EditorOutcome::Reserved{
          {std::move(reserved->state), owner_.session_revision(), reserved->authoring}}};
    }
    // Applies the batch as the fenced case does, but drops the value that comes back and answers
    // with a bare acceptance.
    case 6: {
      const auto& unbound = std::get<bridge::RequestWire::UnboundControls>(request);
      if (stale(unbound.expected)) return tl::unexpected(bridge::stale_failure());
      auto applied = synth_host::private_control_batch_apply(owner_, unbound.expected,
                                                             controls(unbound.updates));
      if (!applied) return tl::unexpected(failure_of(applied.error()));
      return EditorOutcome{EditorOutcome::UnboundControlsAccepted{}};
    }
    // Stands for the fenced controls alone: std::get throws for any other alternative, so a new
    // request kind needs its own case above.
    default: {
      const auto& fenced = std::get<bridge::RequestWire::UnboundControlsFenced>(request);
      if (stale(fenced.expected)) return tl::unexpected(bridge::stale_failure());
      auto applied = synth_host::private_control_batch_apply(owner_, fenced.expected,
                                                             controls(fenced.updates));
      if (!applied) return tl::unexpected(failure_of(applied.error()));
      return EditorOutcome{EditorOutcome::UnboundControlsFencedAccepted{*applied}};
    }
  }
}

// Admit and import: the stale check first, then the documents are read and
// their latency found outside the lock, and the edit runs under the lock,
// which checks the revision again.
EditorResult<EditorOutcome> ProcessorCore::serve_document_edit(const bridge::RequestWire& request) {
  // Exactly one of the two pointers is set. The choices below rely on it: when admit is null,
  // import is dereferenced without a test.
  const auto* admit = std::get_if<bridge::RequestWire::Admit>(&request.kind);
  const auto* import = std::get_if<bridge::RequestWire::Import>(&request.kind);
  const synth_host::AuthoringRevision expected = admit ? admit->expected : import->expected;
  const bridge::SoundWire& candidate = admit ? admit->candidate : import->candidate;
  const synth_host::AllocationHistory& allocations =
      admit ? admit->allocations : import->allocations;
  const bridge::BindingsWire& bindings = admit ? admit->bindings : import->bindings;

  // The guard ends with the lambda, so the lock is free again while the documents are decoded and
  // compiled.
  const auto current = [&]() -> EditorResult<synth_host::AuthoringRevision> {
    if (control_lock_.poisoned()) {
      return tl::unexpected(bridge::payload_failure(kControlLockPoisonedText));
    }
    auto guard = control_lock_.lock();
    return owner_.authoring();
  };
  auto before = current();
  if (!before) return tl::unexpected(std::move(before.error()));
  // Stale before any document is read.
  if (*before != expected) return tl::unexpected(bridge::stale_failure());

  auto patch = synth::decode_patch_json(candidate.patch);
  if (!patch)
    return tl::unexpected(bridge::other_failure(synth::fmt_patch_document_error(patch.error())));
  // Bounds the text before it is parsed; a document of exactly the limit still passes.
  if (candidate.effects.size() > fx::kMaxEffectDocumentBytes) {
    return tl::unexpected(bridge::payload_failure());
  }
  auto effects = fx::read_effect_document_json(candidate.effects);
  if (!effects) return tl::unexpected(bridge::payload_failure());
  // The latency plan needs the validated graph, so a graph that fails validation is refused with
  // the latency text.
  auto graph = fx::validate_effect_graph_document(*effects);
  if (!graph) return tl::unexpected(bridge::other_failure(std::string(kInvalidLatencyText)));
  // Worked out early but stored only once an edit has succeeded, so a refusal leaves the old
  // latency in place.
  const std::uint64_t latency = fx::plan_effect_latency(*effects, *graph).output_latency;
  auto selection = bridge::bindings_selection_from_wire(bindings);
  if (!selection) return tl::unexpected(bridge::payload_failure());

  // The candidate is sealed outside the lock, its storage reserved against
  // the instance's budget, so a sound that cannot be held is refused before
  // the runtime is touched; an admit's program is then compared with the
  // running one.
  auto program = synth::compile_patch(*patch, nullptr, budget_);
  if (!program) {
    return tl::unexpected(bridge::other_failure(synth::fmt_patch_document_error(program.error())));
  }
  auto sealed = sound::seal_sound_document(std::move(*program), *effects);
  if (!sealed) return tl::unexpected(bridge::payload_failure());
  // Only an admit gets a program to compare with the running one; an import skips the mapping path
  // and always replaces the document. The edits below take the patch and effects, not the sealed
  // sound.
  std::optional<synth::SharedProgram> candidate_program;
  if (admit != nullptr) candidate_program.emplace(sealed->patch().clone());

  if (control_lock_.poisoned()) {
    return tl::unexpected(bridge::payload_failure(kControlLockPoisonedText));
  }
  auto guard = control_lock_.lock();
  // Repeats the first check because the lock was free in between. If the editor expected revision
  // 7 and another request moved the owner to 8 during the compile, the first check passed but this
  // one refuses.
  if (owner_.authoring() != expected) return tl::unexpected(bridge::stale_failure());
  if (candidate_program) {
    auto change = mapping_only_change(*candidate_program, *patch, *effects);
    if (change) {
      const synth_host::ProcessingSetup setup = owner_.setup();
      // On success this is the finished edit, and its state, session and authoring revision go
      // straight into the answer.
      auto edit = synth_host::host_revision_check(
          owner_,
          synth_host::MappingEditRequest{owner_.session_revision(), expected, allocations,
                                         std::move(*selection), setup.max_block,
                                         static_cast<double>(setup.sample_rate)},
          *change);
      // Same values but other bindings (an exposure change), another
      // control layout, or a program the running one no longer continues
      // (an undo and redo in quick succession): the document is replaced as
      // a whole below.
      const bool replace_instead =
          !edit && (edit.error().invalid_text() == synth_host::texts::kMappingIdentitiesChanged ||
                    edit.error().invalid_text() == synth_host::texts::kMappingLayoutChanged ||
                    edit.error().invalid_text() == synth_host::texts::kMappingSourceChanged);
      // Three refusals lead on to the full replacement. Any other error, a stale revision among
      // them, is final and goes back to the editor.
      if (!replace_instead) {
        if (!edit) return tl::unexpected(failure_of(edit.error()));
        // Latency and pending values change together, under the lock and only after success; the
        // full replacement below does the same.
        store_latency(latency);
        pending_values_.clear();
        return EditorOutcome{EditorOutcome::Admitted{
            {std::move(edit->prepared.state), edit->session, edit->authoring}}};
      }
      // The first selection was moved into the mapping request, so it is built again from the same
      // bindings for the full edit.
      selection = bridge::bindings_selection_from_wire(bindings);
    }
  }
  // Reached by every import, by an admit with no mapping-only change, and by one whose mapping
  // edit was turned down for the reasons above. It checks against the same expected revision, as
  // the lock has not been released since the test.
  auto edit = synth_host::authoring_revision_next(
      owner_, synth_host::DocumentEditRequest{expected, allocations, std::move(*selection)}, *patch,
      *effects, owner_.setup());
  // Returning here leaves the stored latency and the pending values as they were.
  if (!edit) return tl::unexpected(failure_of(edit.error()));
  store_latency(latency);
  pending_values_.clear();
  return EditorOutcome{
      EditorOutcome::Admitted{{std::move(edit->prepared.state), edit->session, edit->authoring}}};
}

}  // namespace veltrane::plugin
