/*
 * Moves a running engine from one sound to the next. submit_control_graph_sound compares the new
 * sound with the graph and sends it as parameter commands, an effect replacement or a track
 * replacement group; apply_control_graph_edit collects the answers, commits or refuses the sound
 * and retries a queued one. A sound waits in pending_effects or pending_tracks for its answer, or
 * in queued_sound until it can be sent. In a submission's result a returned sound means try again
 * later, an empty one means it was taken or refused with a status text, and an error ends the
 * attempt.
 */
#include "engine/session/control_graph.hpp"

#include <fmt/core.h>

#include <bit>
#include <cstring>
#include <utility>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/fx/graph/effect_kind_row.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/sound/live/live_value_changes.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/project/recording/engine_replacement.hpp"

namespace veltrane::engine {
namespace {

// The text ends up in graph.status. Its second sentence holds because a refusal leaves the graph's
// patches, effects and design as they were.
std::string refusal_text(std::uint64_t design, std::string_view reason) {
  return fmt::format("Design {} refused: {}. Previous audio design remains active.", design,
                     reason);
}

// The hand-off reports a refusal by its outcome alone.
std::string_view effect_refusal_reason(synth::EffectReplacementOutcome outcome) {
  switch (outcome) {
    case synth::EffectReplacementOutcome::WrongStream:
      return "effect replacement belongs to another audio engine";
    case synth::EffectReplacementOutcome::GenerationExhausted:
      return "effect generation identities exhausted";
    case synth::EffectReplacementOutcome::IncompatibleState:
      return "effect runtime cannot take over the running effect state";
    case synth::EffectReplacementOutcome::Undecided:
      break;
  }
  return "effect replacement was returned undecided";
}

// Tells a passing shortage, where the same commands can be sent again later, from a real failure.
// A full receipt store counts as passing just for tracked batches, since untracked ones ask for no
// receipt.
bool retry_later(synth::ScheduledCommandError error, bool tracked) {
  using E = synth::ScheduledCommandError;
  return error == E::QueueFull || error == E::ProducerBusy ||
         (tracked && error == E::ReceiptCapacityFull);
}

std::vector<synth::ScheduledCommand> stamped(const synth::ScheduleProducer& producer,
                                             std::span<const synth::EngineCommand> commands) {
  // The position is read once, so every command of the batch carries the same stamp however long
  // the copying takes.
  const std::uint64_t stamp = producer.statistics().position;
  std::vector<synth::ScheduledCommand> batch;
  batch.reserve(commands.size());
  for (const synth::EngineCommand& command : commands) batch.push_back({command, stamp});
  return batch;
}

// True when no member failed for another reason and none succeeded. An empty group would pass as
// well, which is why apply_control_graph_edit checks that the group has members before asking.
bool refused_for_tail_capacity(const synth::PreparedReplacement& group) {
  for (const synth::PreparedMember& member : group.members) {
    const auto* error = std::get_if<synth::TrackReplacementError>(&member.result);
    if (error == nullptr || !error->is<synth::TrackReplacementError::TailCapacity>()) return false;
  }
  return true;
}

// After a track replacement the program the engine was given and the program as last edited are
// the same, so both patches are set from one sound. The clone has to come before the move that
// empties sound.patch. Clearing the status also removes an earlier refusal text.
void commit_installed_tracks(ControlGraph& graph, ControlGraphSound sound) {
  graph.installed_patch = sound.patch.clone();
  graph.current_patch = std::move(sound.patch);
  graph.effects = std::move(sound.effects);
  graph.design = sound.design;
  graph.status.reset();
  // Prepared replacements kept in the sound go with it.
}

bool float_bits_equal(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

// Reads the generation each track plays now, indexed by track. Without counters the result is
// empty, so track_targets then reports any track as unavailable instead of working from invented
// zeros.
std::vector<std::uint64_t> installed_track_generations(const synth::EngineTelemetry& identity) {
  std::vector<std::uint64_t> generations(identity.track_capabilities.size());
  if (identity.track_counters == nullptr) return {};
  for (std::size_t t = 0; t < generations.size(); ++t) {
    generations[t] = identity.track_counters[t].load(std::memory_order_acquire);
  }
  return generations;
}

// Starts with both patches on the same program and nothing in flight. Braced initialisers run in
// the order written, so current_patch is cloned before installed_patch takes sound.patch over. The
// effect channel and the binding stay unset until with_effect_channel and with_graph_binding
// supply them.
ControlGraph new_control_graph(synth::ScheduleProducer commands, ControlGraphEngineHandles engine,
                               ControlGraphSound sound, std::vector<std::uint64_t> tracks,
                               float rate) {
  ControlGraph graph{
      .effects = std::move(sound.effects),
      .tracks = std::move(tracks),
      .receipts = {},
      .pending_effects = std::nullopt,
      .queued_sound = std::nullopt,
      .pending_tracks = std::nullopt,
      .live_routes = false,
      .status = std::nullopt,
      .commands = std::move(commands),
      .engine = std::move(engine),
      .current_patch = sound.patch.clone(),
      .installed_patch = std::move(sound.patch),
      .effect_channel = std::nullopt,
      .design = sound.design,
      .graph_binding = nullptr,
      .rate = rate,
  };
  return graph;
}

ControlGraph with_effect_channel(ControlGraph graph, synth::EffectHandoffHandle channel) {
  graph.effect_channel = std::move(channel);
  return graph;
}

ControlGraph with_graph_binding(ControlGraph graph, SessionGraphBinding binding) {
  graph.graph_binding = std::move(binding);
  return graph;
}

// Compares recording identities, not contents. A missing recording or a missing binding gives
// false, so callers that allow an unbound graph must test for that themselves first.
bool recorded_in_binding(const synth::StampedSnapshot& recording,
                         const SessionGraphBinding& binding) {
  return recording && binding != nullptr &&
         recording.stamp->recording_identity() == binding->identity();
}

// Works through the receipts from the oldest and stops at the first one not yet applied: Applied,
// Applied, Pending removes two and returns false. True means that nothing is outstanding. A
// refused or stopped receipt is not removed, so it remains at the front for later calls to meet
// again.
tl::expected<bool, std::string> drain_control_graph_receipts(ControlGraph& graph) {
  using Kind = synth::ReceiptStatus::Kind;
  while (!graph.receipts.empty()) {
    switch (graph.receipts.front().status().kind) {
      case Kind::Applied:
        graph.receipts.pop_front();
        continue;
      case Kind::Pending:
        return false;
      case Kind::Refused:
        return tl::unexpected(
            std::string("Audio parameter batch was cancelled before application"));
      case Kind::ConsumerStopped:
        break;
    }
    return tl::unexpected(std::string("Audio stopped before applying the parameter batch"));
  }
  return true;
}

namespace {

// The most parameter commands one submission may send, counting instrument changes once per track
// and effect changes once. Beyond it submit_control_graph_sound turns to a replacement.
constexpr std::size_t kCommandBudget = 256;
constexpr const char* kNoEffectChannelText = "Live output effects channel is unavailable";

// Maps each kind of live value update to the matching engine change and keeps its width, so a
// 64-bit value is not narrowed on the way. The final else takes the one alternative not named
// above it, so a new alternative needs its own branch.
synth::ModularParamChange graph_modular_change(const sound::LiveValueUpdate& update) {
  using U = sound::LiveValueUpdate;
  return std::visit(
      [](const auto& change) -> synth::ModularParamChange {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, U::GlobalControls>) {
          return change.state;
        } else if constexpr (std::is_same_v<T, U::Parameter32>) {
          return synth::ParameterChange{synth::ParameterKey{change.node, change.parameter},
                                        change.value};
        } else if constexpr (std::is_same_v<T, U::Parameter64>) {
          return synth::ParameterChange64{synth::ParameterKey{change.node, change.parameter},
                                          change.value};
        } else if constexpr (std::is_same_v<T, U::Macro32>) {
          return synth::MacroChange{change.macro, change.value};
        } else {
          return synth::MacroChange64{change.macro, change.value};
        }
      },
      update.update);
}

std::vector<EffectParameterChange> graph_effect_changes(
    const std::vector<sound::EffectValueUpdate>& updates) {
  std::vector<EffectParameterChange> changes;
  changes.reserve(updates.size());
  for (const sound::EffectValueUpdate& update : updates) {
    changes.push_back({update.node, update.parameter, update.value});
  }
  return changes;
}

std::vector<std::uint64_t> graph_installed_generations(const ControlGraph& graph) {
  return graph.engine.engine_identity ? installed_track_generations(*graph.engine.engine_identity)
                                      : std::vector<std::uint64_t>();
}

// A bound graph publishes only what its recording holds.
bool graph_owns_prepared_effects(const ControlGraph& graph,
                                 const synth::EffectReplacement& effects) {
  // The stream must be the very one behind this graph's channel, compared by pointer. An unbound
  // graph accepts a replacement whether or not it was recorded.
  return graph.effect_channel && effects.stream == graph.effect_channel->stream &&
         (graph.graph_binding == nullptr ||
          recorded_in_binding(effects.recording, graph.graph_binding));
}

// Decides whether effect controls attached on an earlier attempt still say exactly what the batch
// says. Controls that were already committed, belong to another stream or have lost their content
// do not fit.
bool graph_controls_fit(const ControlGraph& graph, const synth::EffectControls& controls,
                        const EffectControlBatch& batch) {
  if (!graph.effect_channel || controls.stream != graph.effect_channel->stream ||
      controls.committed || controls.content == nullptr) {
    return false;
  }
  // Controls are prepared against one effect generation. If the stream has moved on since then,
  // they no longer match what is running and must be prepared again.
  if (controls.generation != graph.effect_channel->stream->generation.load()) return false;
  const std::vector<synth::EffectControlUpdate>& kept = controls.content->updates;
  if (kept.size() != batch.updates.size() || !(controls.content->setup == batch.setup)) {
    return false;
  }
  // The updates are compared position by position, so the same changes in another order do not
  // fit. Values are compared by their bits, so any difference at all leads to a new preparation.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const synth::EffectControlUpdate& a = kept[i];
    const synth::EffectControlUpdate& b = batch.updates[i];
    if (a.node != b.node || a.parameter != b.parameter || a.bus != b.bus || a.track != b.track ||
        !float_bits_equal(a.value, b.value)) {
      return false;
    }
  }
  return true;
}

// An empty group counts as no continuation, so it cannot be reported as a live route update.
bool all_continuations(const synth::PreparedReplacement& group) {
  for (const synth::PreparedMember& member : group.members) {
    if (!member.is_continuation()) return false;
  }
  return !group.members.empty();
}

// Whether a group prepared on an earlier attempt (or by live edit
// admission) can be published as it is.
bool graph_group_reusable(const ControlGraph& graph, const synth::PreparedReplacement& group,
                          bool rebind, std::span<const TrackTarget> targets,
                          const std::optional<EffectControlBatch>& batch, bool effects_changed) {
  // A group made for another mailbox cannot be published here. The emptiness test comes first
  // because front() needs a member.
  if (group.members.empty() || group.members.front().handle == nullptr ||
      group.members.front().handle != graph.engine.track_mailbox.handle) {
    return false;
  }
  if (group.members.size() != targets.size()) return false;
  if (graph.graph_binding != nullptr &&
      !recorded_in_binding(group.recording, graph.graph_binding)) {
    return false;
  }
  bool all_continuations = true;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const synth::PreparedMember& member = group.members[i];
    // The flag is gathered over the whole loop, since a single member that is not a continuation
    // makes the group a fresh one for the test below. For a track now at generation 7 the target
    // is 8, so its member must expect 7.
    if (!member.is_continuation()) all_continuations = false;
    // Every member must still replace what its track plays now, or the
    // audio thread would refuse it as stale.
    if (member.track != targets[i].track || !member.expected_generation ||
        *member.expected_generation + 1 != targets[i].generation) {
      return false;
    }
    if (const auto* continuation = std::get_if<synth::ContinuationMember>(&member.kind)) {
      // A continuation carries running voices over from one particular program. It is of use only
      // while that same record is still the installed one; an equal copy does not count.
      if (continuation->install == nullptr ||
          !continuation->install->running.same_record(graph.installed_patch)) {
        return false;
      }
    }
  }
  // A fresh group serves any change; a continuation only the one planned.
  if (all_continuations && !rebind) return false;
  // A group without an effect part fits in any case, because graph_replacement_path adds what is
  // needed. One that has a part must match the present change: controls for a batch, a full
  // replacement for other effect changes, and neither when the effects are unchanged.
  if (group.controls == nullptr && group.effects == nullptr) return true;
  if (batch) return group.controls != nullptr && graph_controls_fit(graph, *group.controls, *batch);
  if (!effects_changed) return false;
  return group.effects != nullptr && graph_owns_prepared_effects(graph, *group.effects);
}

// The effect replacement a sound's effects need: the one kept in the sound
// when it belongs to this graph's channel, else a new preparation.
tl::expected<std::unique_ptr<synth::EffectReplacement>, std::string> graph_effect_replacement(
    const ControlGraph& graph, ControlGraphSound& sound) {
  // Taken out of the sound in either case, so a replacement that does not belong here is dropped
  // and not tried again. Callers check effect_channel beforehand, because the new preparation
  // below dereferences it.
  std::unique_ptr<synth::EffectReplacement> kept = std::move(sound.prepared_effects);
  if (kept && graph_owns_prepared_effects(graph, *kept)) {
    // The kept replacement may carry the number of an earlier request. apply_control_graph_edit
    // matches the answer by this number, so without the new stamp the answer would not be
    // recognised and pending_effects would stay set.
    kept->request = sound.generation;
    return kept;
  }
  kept.reset();
  const fx::EffectsSetup setup = fx::effects_setup_from_master_document(sound.effects);
  return prepare_graph_effects(*graph.effect_channel, sound.generation, setup, graph.graph_binding);
}

// A refusal is a finished submission, not an error: the empty result keeps the sound from being
// queued again, and the reason is shown through the status.
ControlGraphSubmission graph_refuse(ControlGraph& graph, const ControlGraphSound& sound,
                                    std::string_view reason) {
  graph.status = refusal_text(sound.design, reason);
  return std::optional<ControlGraphSound>();
}

// Publishes the sound as a group of one member per track, with the effect change attached so that
// both travel together. Nothing in the graph's patches or effects changes here; that waits for the
// answer in apply_control_graph_edit.
ControlGraphSubmission graph_replacement_path(ControlGraph& graph, ControlGraphSound sound,
                                              const sound::LivePatchChange& difference,
                                              const std::optional<EffectControlBatch>& batch,
                                              bool effects_changed) {
  auto drained = drain_control_graph_receipts(graph);
  if (!drained) return tl::unexpected(std::move(drained.error()));
  // Parameter batches sent earlier must be applied before the tracks are replaced. Until then the
  // sound goes back to the caller, with its prepared parts untouched.
  if (!*drained) return std::optional<ControlGraphSound>(std::move(sound));

  const std::vector<std::uint64_t> installed = graph_installed_generations(graph);
  auto targets = track_targets(installed, graph.tracks);
  if (!targets) return tl::unexpected(std::move(targets.error()));

  // A program update carries the plan for mapping the running state onto the new program. Any
  // other difference leaves this null, and the tracks are then given the new program afresh.
  const auto* update = std::get_if<sound::LivePatchChange::ProgramUpdate>(&difference.change);
  const bool rebind = update != nullptr;

  std::unique_ptr<synth::PreparedReplacement> group = std::move(sound.prepared_tracks);
  if (group && !graph_group_reusable(graph, *group, rebind, *targets, batch, effects_changed)) {
    group.reset();
  }
  if (!group) {
    if (graph.engine.track_mailbox.handle == nullptr) {
      return graph_refuse(graph, sound, "audio track replacement is unavailable");
    }
    // The starting point is installed_patch, not current_patch: value commands move current_patch
    // on without replacing the program record on the tracks, and the reuse test compares against
    // the installed record as well.
    auto prepared = prepare_track_group(graph.engine.track_mailbox, graph.installed_patch,
                                        sound.patch, rebind ? &update->plan : nullptr, *targets,
                                        sound.generation, graph.graph_binding);
    if (!prepared) {
      return graph_refuse(graph, sound, synth::fmt_replacement_recording_error(prepared.error()));
    }
    group = std::move(*prepared);
  }
  // Read before publishing, because the group is handed away there. It later selects the status
  // text shown while the tracks are pending.
  const bool live_routes = all_continuations(*group);

  // Exactly one form of effect change may travel with the group. A batch goes as controls,
  // unchanged effects send nothing, and a change that has no batch goes as a full replacement.
  // Each branch therefore clears the forms it does not use, including leftovers of an earlier
  // attempt.
  if (batch) {
    group->effects.reset();
    sound.prepared_effects.reset();
    if (group->controls == nullptr) {
      if (!graph.effect_channel) return tl::unexpected(std::string(kNoEffectChannelText));
      auto attached = attach_effect_control_batch(std::move(group), *graph.effect_channel, *batch,
                                                  graph.graph_binding);
      if (!attached) return graph_refuse(graph, sound, attached.error());
      group = std::move(*attached);
    }
  } else if (!effects_changed) {
    group->effects.reset();
    group->controls.reset();
    sound.prepared_effects.reset();
  } else if (group->effects == nullptr) {
    group->controls.reset();
    if (!graph.effect_channel) return tl::unexpected(std::string(kNoEffectChannelText));
    auto effects = graph_effect_replacement(graph, sound);
    if (!effects) return graph_refuse(graph, sound, effects.error());
    synth::set_replacement_effects(*group, std::move(*effects));
  } else {
    group->effects->request = sound.generation;
  }
  sound.prepared_effects.reset();

  // Noted before ownership is given up. The address serves as an identity when the group comes
  // back and is not followed while the audio side may own the group.
  const synth::PreparedReplacement* address = group.get();
  synth::ReplacementPublication published =
      synth::publish_replacement(graph.engine.track_mailbox, std::move(group));
  if (!published.accepted) {
    // The mailbox did not take the group, so it returns to the sound. The next attempt can then
    // publish it after the reuse test, without preparing it again.
    sound.prepared_tracks = std::move(published.group);
    return std::optional<ControlGraphSound>(std::move(sound));
  }
  // A group it displaced had not been taken; its preparation is dropped here.
  published.group.reset();
  graph.pending_tracks = PendingTrackReplacement{std::move(sound), std::move(*targets), address};
  graph.live_routes = live_routes;
  return std::optional<ControlGraphSound>();
}

// Sends the effects ahead of the rest of the sound. Once they are installed,
// apply_control_graph_edit queues the same sound again, and that second submission finds equal
// effects and handles whatever differs in the patch.
ControlGraphSubmission graph_effects_only_path(ControlGraph& graph, ControlGraphSound sound) {
  auto drained = drain_control_graph_receipts(graph);
  if (!drained) return tl::unexpected(std::move(drained.error()));
  if (!*drained) return std::optional<ControlGraphSound>(std::move(sound));
  if (!graph.effect_channel) return tl::unexpected(std::string(kNoEffectChannelText));
  auto effects = graph_effect_replacement(graph, sound);
  if (!effects) return graph_refuse(graph, sound, effects.error());
  synth::EffectPublication published =
      synth::effect_handoff_publish(*graph.effect_channel, std::move(*effects));
  if (!published.accepted) {
    sound.prepared_effects = std::move(published.refused);
    return std::optional<ControlGraphSound>(std::move(sound));
  }
  graph.pending_effects = std::move(sound);
  return std::optional<ControlGraphSound>();
}

}  // namespace

// With an update plan it first tries to carry the running notes into the new program, and
// otherwise prepares the new program for notes to come. A binding selects the recorded form of
// either preparation. The mailbox must have a handle; callers test for it and refuse the sound if
// it is missing.
synth::ReplacementRecordingResult<std::unique_ptr<synth::PreparedReplacement>> prepare_track_group(
    const synth::ReplacementProducer& mailbox, const synth::SharedProgram& installed,
    const synth::SharedProgram& next, const synth::MappingContinuation* update,
    std::span<const TrackTarget> targets, std::uint64_t request,
    const SessionGraphBinding& binding) {
  using Result = synth::ReplacementRecordingResult<std::unique_ptr<synth::PreparedReplacement>>;
  // The unrecorded preparations fail with a narrower error type. Wrapping it here gives both forms
  // one result type, so the check after the first attempt can treat them alike.
  const auto plain = [](auto prepared) -> Result {
    if (prepared) return std::move(*prepared);
    return tl::unexpected(synth::ReplacementRecordingError{
        synth::ReplacementRecordingError::Replacement{std::move(prepared.error())}});
  };
  const std::shared_ptr<const synth::ReplacementHandle>& handle = mailbox.handle;
  base::ensure(handle != nullptr, "replacement handle");
  if (update != nullptr) {
    // The voice count comes from the installed program, whose voices are being continued, and is
    // the same for every track, so it is computed once.
    const std::uint64_t voices = synth::instrument_voice_count(
        synth::InstrumentSpec{synth::ModularInstrumentSpec{installed.clone()}, 0});
    std::vector<synth::TrackPatch> items;
    items.reserve(targets.size());
    for (const TrackTarget& target : targets) {
      synth::TrackPatch item;
      item.installed_source = synth::InstalledModularSource{installed.clone(), false};
      // track_targets made the target by adding one, so subtracting one gives back the generation
      // the track had and cannot go below zero. A target of 8 expects 7.
      item.expected_generation = target.generation - 1;
      item.program = next.clone();
      item.assets = update->updates;
      item.track = target.track;
      item.voices = voices;
      items.push_back(std::move(item));
    }
    Result rebound =
        binding != nullptr
            ? synth::prepare_engine_replacement_from_track_patches(handle, request, items, *binding)
            : plain(synth::prepare_replacement_from_track_patches(handle, request, items));
    // A running program that cannot be continued into the new one (its
    // wiring differs) still takes the new program for its next notes.
    const auto* refused =
        rebound ? nullptr
                : std::get_if<synth::ReplacementRecordingError::Replacement>(&rebound.error().kind);
    // A mapping failure alone goes on to the second preparation. Success and every other error are
    // returned as they are, since preparing afresh would hide the actual reason.
    if (rebound || refused == nullptr ||
        !refused->error.is<synth::TrackReplacementError::Mapping>()) {
      return rebound;
    }
  }
  std::vector<synth::SourceRef> items;
  items.reserve(targets.size());
  // These members name just the new program, with no source to continue from, so a group built
  // here does not count as a live route update.
  for (const TrackTarget& target : targets) {
    items.push_back(synth::SourceRef{
        target.generation - 1, synth::InstrumentSpec{synth::ModularInstrumentSpec{next.clone()}, 0},
        target.track});
  }
  if (binding != nullptr) {
    return synth::prepare_engine_replacement_from_source_refs(handle, request, items, *binding);
  }
  return plain(synth::prepare_replacement_from_source_refs(handle, request, items));
}

// Both branches prepare the same setup; the binding decides whether the result carries a
// recording. A bound graph needs one, because graph_owns_prepared_effects rejects a kept
// replacement that its binding does not hold.
tl::expected<std::unique_ptr<synth::EffectReplacement>, std::string> prepare_graph_effects(
    const synth::EffectHandoffHandle& channel, std::uint64_t request, const fx::EffectsSetup& setup,
    const SessionGraphBinding& binding) {
  if (binding != nullptr) {
    auto recorded = synth::prepare_recorded_effect_replacement(channel, request, setup, *binding);
    if (!recorded) return tl::unexpected(synth::fmt_replacement_recording_error(recorded.error()));
    return std::move(*recorded);
  }
  auto prepared = synth::prepare_effect_handoff_replacement(channel, request, setup);
  if (!prepared) return tl::unexpected(fx::fmt_effect_graph_error(prepared.error()));
  return std::move(*prepared);
}

// Picks the lightest way to reach the new sound: parameter commands when the differences are plain
// values within the budget, an effect replacement when the effect list alone is too long or
// missing, and a track replacement group otherwise. The graph takes over the new sound here just
// for commands; the other two wait for an answer.
ControlGraphSubmission submit_control_graph_sound(ControlGraph& graph, ControlGraphSound sound) {
  // One change is in flight at a time. A second would be compared with a graph that is about to
  // change, so it is handed back at once.
  if (graph.pending_tracks || graph.pending_effects || graph.queued_sound) {
    return std::optional<ControlGraphSound>(std::move(sound));
  }
  const std::optional<std::vector<sound::EffectValueUpdate>> effect_list =
      sound::plan_live_effect_change(graph.effects, sound.effects);
  // No list means that the change cannot be told as single values, which counts as changed. An
  // empty list means there is no change.
  const bool effects_changed = !effect_list || !effect_list->empty();

  // A bad value is refused with its own text before the batch is judged.
  std::vector<synth::EngineCommand> effect_commands;
  if (effect_list && effect_list->size() <= kCommandBudget) {
    const std::vector<EffectParameterChange> changes = graph_effect_changes(*effect_list);
    auto commands = effect_parameter_commands(graph.effects, graph.rate, changes);
    if (!commands) return tl::unexpected(std::move(commands.error()));
    effect_commands.assign(commands->begin(), commands->end());
  }
  auto batch = effect_control_batch_for(graph.effects, sound.effects);
  if (!batch) return tl::unexpected(std::move(batch.error()));

  const sound::LivePatchChange difference =
      sound::plan_live_patch_change(graph.current_patch, sound.patch);
  const auto* values = std::get_if<sound::LivePatchChange::ValueUpdates>(&difference.change);
  // Each update becomes one command per track. The product saturates, so a huge count cannot wrap
  // round to a small one and slip under the budget.
  const std::uint64_t controls =
      values == nullptr
          ? 0
          : base::saturating_mul<std::uint64_t>(values->updates.size(), graph.tracks.size());
  const bool effect_list_in_budget = effect_list && effect_list->size() <= kCommandBudget;
  // The budget covers both kinds together. On three tracks 80 updates make 240 commands, which fit
  // alone, but 20 effect changes bring them to 260, above 256, and the sound goes as a
  // replacement. An effect list that is over the budget by itself is left out of this sum and
  // dealt with further down.
  const bool replace = values == nullptr || controls > kCommandBudget ||
                       (effect_list_in_budget && effect_list->size() + controls > kCommandBudget);
  if (replace) {
    return graph_replacement_path(graph, std::move(sound), difference, *batch, effects_changed);
  }

  // No tracks are replaced on the paths below, so the prepared group is given up. Its effect
  // replacement is saved first, because the effects-only path may still be able to publish it.
  if (sound.prepared_tracks) {
    if (sound.prepared_tracks->effects) {
      sound.prepared_effects = std::move(sound.prepared_tracks->effects);
    }
    sound.prepared_tracks.reset();
  }
  // The value updates are not lost here: they are found again when the sound is submitted a second
  // time after its effects are installed.
  if (!effect_list_in_budget) return graph_effects_only_path(graph, std::move(sound));

  std::vector<synth::EngineCommand> commands;
  commands.reserve(controls + effect_commands.size());
  for (const sound::LiveValueUpdate& update : values->updates) {
    const synth::ModularParamChange change = graph_modular_change(update);
    for (const std::uint64_t track : graph.tracks) {
      commands.push_back(synth::engine_command::Params{static_cast<std::uint8_t>(track),
                                                       synth::InstrumentParams{change}});
    }
  }
  // Instrument and effect changes leave in one batch under one receipt, so they are accepted or
  // put off together. A design without differences gives an empty batch, which counts as sent.
  commands.insert(commands.end(), effect_commands.begin(), effect_commands.end());
  auto sent = submit_tracked_commands(graph, commands);
  if (!sent) return tl::unexpected(std::move(sent.error()));
  if (!*sent) return std::optional<ControlGraphSound>(std::move(sound));
  // installed_patch is left alone on purpose. It names the program record the tracks hold, and
  // commands change values without replacing that record.
  graph.current_patch = std::move(sound.patch);
  graph.effects = std::move(sound.effects);
  graph.design = sound.design;
  graph.status.reset();
  return std::optional<ControlGraphSound>();
}

// Expresses an effect change as values to set on top of the present setup, so the setup comes from
// the graph's effects and the updates from the new ones. An empty result is no failure: there is
// no list, nothing changed, or the list exceeds kMaxEffectControlUpdates, and the caller chooses
// another way.
tl::expected<std::optional<EffectControlBatch>, std::string> effect_control_batch_for(
    const fx::EffectDocument& graph_effects, const fx::EffectDocument& new_effects) {
  const std::optional<std::vector<sound::EffectValueUpdate>> list =
      sound::plan_live_effect_change(graph_effects, new_effects);
  if (!list || list->empty() || list->size() > synth::kMaxEffectControlUpdates) {
    return std::optional<EffectControlBatch>();
  }
  EffectControlBatch batch;
  batch.setup = fx::effects_setup_from_master_document(graph_effects);
  batch.updates.reserve(list->size());
  for (const sound::EffectValueUpdate& update : *list) {
    batch.updates.push_back(synth::EffectControlUpdate{update.node, update.parameter, update.value,
                                                       synth::EffectControlBusKind::Master, 0});
  }
  // Checked while nothing has been published yet, so a bad value ends the submission with its own
  // text and leaves the graph untouched.
  if (auto valid = synth::validate_effect_control_batch(batch.setup, batch.updates); !valid) {
    return tl::unexpected(synth::fmt_effect_control_error(valid.error()));
  }
  return std::optional<EffectControlBatch>(std::move(batch));
}

// Takes the group over for good: on failure it is destroyed with the call and the caller gets just
// the text. graph_replacement_path therefore refuses the sound at that point and does not try to
// go on with the group.
tl::expected<std::unique_ptr<synth::PreparedReplacement>, std::string> attach_effect_control_batch(
    std::unique_ptr<synth::PreparedReplacement> group, const synth::EffectHandoffHandle& channel,
    const EffectControlBatch& batch, const SessionGraphBinding& binding) {
  auto controls = synth::prepare_effect_controls(channel, batch.setup, batch.updates);
  if (!controls) return tl::unexpected(synth::fmt_effect_control_error(controls.error()));
  if (binding != nullptr) {
    auto recorded =
        synth::attach_recorded_effect_controls(std::move(group), std::move(*controls), *binding);
    if (!recorded) return tl::unexpected(synth::fmt_replacement_recording_error(recorded.error()));
    return std::move(*recorded);
  }
  auto attached = synth::attach_effect_controls(std::move(group), std::move(*controls));
  if (!attached) return tl::unexpected(synth::fmt_track_replacement_error(attached.error()));
  return std::move(*attached);
}

tl::expected<void, std::string> apply_control_graph_edit(ControlGraph& graph) {
  // Just a failure matters here. Receipts still pending do not hold up the collecting of answers;
  // the replacement paths make that check again for themselves.
  if (auto drained = drain_control_graph_receipts(graph); !drained) {
    return tl::unexpected(std::move(drained.error()));
  }

  if (graph.effect_channel) {
    std::optional<std::unique_ptr<synth::EffectReplacement>> answer;
    synth::effect_handoff_collect(
        *graph.effect_channel, [&](std::unique_ptr<synth::EffectReplacement> returned) {
          if (graph.pending_effects && returned->request == graph.pending_effects->generation) {
            // Answers whose number is not the pending one are destroyed when this callback ends.
            // Collecting them frees the hand-off, but they must not settle the present sound.
            answer = std::move(returned);
          }
        });
    if (answer) {
      ControlGraphSound sound = std::move(*graph.pending_effects);
      graph.pending_effects.reset();
      if ((*answer)->status == synth::EffectReplacementStatus::Installed) {
        // The effects are copied, not moved, because the sound is submitted again below. That
        // round compares equal effects and so deals with the patch alone.
        graph.effects = sound.effects;
        graph.queued_sound = std::move(sound);
      } else {
        graph.status = refusal_text(sound.design, effect_refusal_reason((*answer)->outcome));
      }
    }
  }

  std::unique_ptr<synth::PreparedReplacement> answered;
  synth::collect_replacements(
      graph.engine.track_mailbox, [&](std::unique_ptr<synth::PreparedReplacement> returned) {
        // Matched by address, not by request number, so a group displaced or returned from an
        // earlier publication cannot be taken for the pending one.
        if (graph.pending_tracks && returned.get() == graph.pending_tracks->group) {
          answered = std::move(returned);
        }
      });
  if (answered) {
    base::ensure(!answered->members.empty(), "nonempty admitted group");
    PendingTrackReplacement pending = std::move(*graph.pending_tracks);
    graph.pending_tracks.reset();
    // Tested before the single error below, since lack of tail space in every member is a reason
    // to wait and not a refusal. The sound keeps its group and goes into the queue.
    if (refused_for_tail_capacity(*answered)) {
      // Published again from the kept group once the old tails make room.
      pending.sound.prepared_tracks = std::move(answered);
      graph.queued_sound = std::move(pending.sound);
    } else if (const auto* error =
                   std::get_if<synth::TrackReplacementError>(&answered->members.front().result)) {
      // The first member speaks for the whole group: its error refuses the sound, and a first
      // member without an error commits it.
      graph.status = refusal_text(pending.sound.design, synth::fmt_track_replacement_error(*error));
    } else {
      commit_installed_tracks(graph, std::move(pending.sound));
    }
  }

  // The tracks' own counters can show the installation before the group itself has come back. When
  // every target has reached its generation the sound is committed now; a group returned later
  // finds nothing pending and is dropped.
  if (graph.pending_tracks) {
    const std::vector<std::uint64_t> installed =
        graph.engine.engine_identity ? installed_track_generations(*graph.engine.engine_identity)
                                     : std::vector<std::uint64_t>();
    bool all_installed = true;
    for (const TrackTarget& target : graph.pending_tracks->targets) {
      // The match must be exact. A track outside the list, or all of them when the engine identity
      // is missing, counts as not installed.
      if (target.track >= installed.size() || installed[target.track] != target.generation) {
        all_installed = false;
        break;
      }
    }
    if (all_installed) {
      PendingTrackReplacement pending = std::move(*graph.pending_tracks);
      graph.pending_tracks.reset();
      commit_installed_tracks(graph, std::move(pending.sound));
    }
  }

  // Done last, so that answers collected above have already cleared the pending slots and a sound
  // queued in this very call can go out at once. The slot is emptied first because a submission
  // with queued_sound set is handed straight back.
  if (graph.queued_sound) {
    ControlGraphSound queued = std::move(*graph.queued_sound);
    graph.queued_sound.reset();
    auto submitted = submit_control_graph_sound(graph, std::move(queued));
    if (!submitted) return tl::unexpected(std::move(submitted.error()));
    if (*submitted) graph.queued_sound = std::move(**submitted);
  }
  return {};
}

// Leaves no receipt, so drain_control_graph_receipts does not wait for these commands. False means
// that the queue was busy or full and the same commands may be sent again.
tl::expected<bool, std::string> send_control_graph_commands(
    ControlGraph& graph, std::span<const synth::EngineCommand> commands) {
  const std::vector<synth::ScheduledCommand> batch = stamped(graph.commands, commands);
  auto sent = graph.commands.submit_batch(batch);
  if (sent) return true;
  if (retry_later(sent.error(), false)) return false;
  return tl::unexpected(std::string(synth::fmt_scheduled_command_error(sent.error())));
}

tl::expected<bool, std::string> submit_tracked_commands(
    ControlGraph& graph, std::span<const synth::EngineCommand> commands) {
  // An empty batch needs no receipt and counts as sent, which lets a sound without value
  // differences be committed straight away.
  if (commands.empty()) return true;
  const std::vector<synth::ScheduledCommand> batch = stamped(graph.commands, commands);
  auto sent = graph.commands.submit_batch_tracked(batch);
  if (!sent) {
    if (retry_later(sent.error(), true)) return false;
    return tl::unexpected(std::string(synth::fmt_scheduled_command_error(sent.error())));
  }
  // Appended in sending order, which the draining relies on when it stops at the first pending
  // receipt.
  graph.receipts.push_back(std::move(*sent));
  return true;
}

bool control_graph_is_settled(const ControlGraph& graph) {
  if (graph.pending_effects || graph.queued_sound) return false;
  for (const synth::CommandReceipt& receipt : graph.receipts) {
    if (receipt.status().kind != synth::ReceiptStatus::Kind::Applied) return false;
  }
  return true;
}

// Needs an effect channel, because the result carries one. The sealed document is built from
// current_patch, with the edits sent so far, while the installed record is handed over beside it
// for preparing track replacements.
std::optional<AcceptedAudioSound> accept_audio_sound_for_graph(const ControlGraph& graph) {
  if (!graph.effect_channel) return std::nullopt;
  auto sealed = sound::seal_sound_document(graph.current_patch.clone(), graph.effects);
  // These parts are already in use by the graph, so a failure to seal them is treated as a broken
  // invariant and not as bad input.
  if (!sealed) base::internal_error("the running sound seals");
  return AcceptedAudioSound{
      graph.tracks,
      std::make_shared<const sound::SealedSoundDocument>(std::move(*sealed)),
      *graph.effect_channel,
      graph.installed_patch.clone(),
      ControlGraphEngineHandles{graph.engine.track_mailbox, graph.engine.engine_identity},
      graph.design,
      graph.graph_binding,
  };
}

std::string describe_control_graph_status(const ControlGraph& graph) {
  // A refusal text hides the progress texts and stays until a later sound is committed or refused.
  if (graph.status) return *graph.status;
  if (graph.pending_effects) return "Updating output effects";
  if (!graph.pending_tracks) return "Audio running";
  return graph.live_routes ? "Updating live routes" : "Installing graph for new notes";
}

// Besides the layout this compares gains and parameter values bit by bit, so 0.0 and -0.0 count as
// different. Nodes and their inputs must also be in the same order.
bool effect_documents_structurally_equal(const fx::EffectDocument& a, const fx::EffectDocument& b) {
  if (a.schema_version != b.schema_version || a.output != b.output ||
      a.nodes.size() != b.nodes.size()) {
    return false;
  }
  for (std::size_t n = 0; n < a.nodes.size(); ++n) {
    const fx::EffectNodeSpec& x = a.nodes[n];
    const fx::EffectNodeSpec& y = b.nodes[n];
    if (x.id != y.id || !fx::effect_kind_settings_equal(x.kind, y.kind)) return false;
    if (x.inputs.size() != y.inputs.size()) return false;
    for (std::size_t i = 0; i < x.inputs.size(); ++i) {
      if (x.inputs[i].source != y.inputs[i].source ||
          !float_bits_equal(x.inputs[i].gain, y.inputs[i].gain)) {
        return false;
      }
    }
    // With equal sizes, finding each key of one side in the other proves that both hold the same
    // keys, so one direction of lookup is enough.
    if (x.parameters.size() != y.parameters.size()) return false;
    for (const auto& [key, value] : x.parameters) {
      const auto other = y.parameters.find(key);
      if (other == y.parameters.end() || !float_bits_equal(value, other->second)) return false;
    }
  }
  return true;
}

EngineDescription describe_single_track_engine(const synth::SharedProgram& patch) {
  EngineDescription description;
  synth::TrackSpec track;
  track.instrument.instrument =
      synth::InstrumentSpec{synth::ModularInstrumentSpec{patch.clone()}, 0};
  track.gain = 1.0f;
  description.spec.tracks.push_back(std::move(track));
  return description;
}

// Gives one track without MIDI routing and three with it, each with its own reference to the same
// program. The routing is checked first, so an unusable one yields no description.
tl::expected<EngineDescription, std::string> describe_sound_engine(
    const synth::SharedProgram& patch, const MidiRouting& routing) {
  auto layout = check_midi_channel(routing);
  if (!layout) return tl::unexpected(std::move(layout.error()));
  EngineDescription description = describe_single_track_engine(patch);
  if (midi_routing_enabled(routing)) {
    for (int copy = 0; copy < 2; ++copy) {
      synth::TrackSpec track;
      track.instrument.instrument =
          synth::InstrumentSpec{synth::ModularInstrumentSpec{patch.clone()}, 0};
      track.gain = 1.0f;
      description.spec.tracks.push_back(std::move(track));
    }
    description.mpe = *layout;
    // Two levels of optionality meet here: the outer result was checked above, and the inner value
    // is empty when the routing has no MPE layout. The tracks are added either way, but an input
    // entry just when there is a layout.
    if (*layout) {
      const MpeInputLayout& mpe = **layout;
      description.config.mpe_inputs.push_back(synth::MpeInputConfig{
          mpe.lower_members, mpe.upper_members, mpe.input, mpe.lower_track, mpe.upper_track});
    }
  }
  return description;
}

tl::expected<EngineDescription, std::string> describe_sound_engine_with_effects(
    const sound::SealedSoundDocument& sound, const MidiRouting& routing) {
  auto description = describe_sound_engine(sound.patch(), routing);
  if (!description) return description;
  // Added after the tracks have been described, so a routing error is returned before any effect
  // setup is built.
  description->config.effects = fx::effects_setup_from_master_document(*sound.effects());
  return description;
}

tl::expected<RoutedSceneSound, std::string> build_scene_sound_for_routing(
    const synth::SharedProgram& program, const MidiRouting& routing) {
  auto description = describe_sound_engine(program, routing);
  if (!description) return tl::unexpected(std::move(description.error()));
  RoutedSceneSound sound;
  sound.timeline.sources.push_back(synth::make_scene_source(
      synth::ModularSceneSource(synth::program_patch(*program), program.clone()), 0, 1.0f,
      std::nullopt));
  // The first source is repeated until there is one for each described track, so the timeline has
  // three sources when routing is enabled and one otherwise. The track indices in the MPE routes
  // rely on this match.
  while (sound.timeline.sources.size() < description->spec.tracks.size()) {
    sound.timeline.sources.push_back(sound.timeline.sources.front());
  }
  sound.mpe_routes = std::move(description->config.mpe_inputs);
  return sound;
}

}  // namespace veltrane::engine
