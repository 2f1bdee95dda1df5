/*
 * Moves a playing session onto a changed mapping in two stages. The first prepares data: it
 * compares two effect documents and turns a rebind into value deltas. The second checks a handoff
 * against the session, commits its install to the engine, swaps in its mirror and registry, then
 * replays deltas, global controls and effect values. Replayed values go to the engine and, if
 * their bits changed, to the tracker and slot records, which the closing publication hands to
 * readers.
 */
#include "core/synth_host/runtime/mapping_handoff.hpp"

#include <bit>
#include <type_traits>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/instruments/source/mapping_install.hpp"

namespace veltrane::synth_host {
namespace {

constexpr std::string_view kObsolete = "mapping handoff belongs to an obsolete audio session";
constexpr std::string_view kInstallRefused = "mapping install refused by the running instrument";
constexpr std::string_view kTopology = "mapping edits cannot change output-effect topology";
constexpr std::string_view kEffectValue = "invalid mapping effect parameter";

// Values are compared by bit pattern, so 0.0 and -0.0 count as different, while a NaN equals
// another with the same bits.
std::uint64_t handoff_bits(double value) noexcept { return std::bit_cast<std::uint64_t>(value); }

// A parameter missing from the node reads as its default, so spelling out the default in one
// document and omitting it in the other is no change.
double node_value(const fx::EffectNodeSpec& node, const fx::EffectParameterDescriptor& d) {
  const auto found = node.parameters.find(d.key);
  return found != node.parameters.end() ? found->second : d.default_value;
}

Target delta_target(const ValueDelta& delta) {
  return std::visit(
      [](const auto& change) -> Target {
        using C = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<C, synth::MacroChange> ||
                      std::is_same_v<C, synth::MacroChange64>) {
          return Target{Target::Macro{change.id}};
        } else {
          return Target{Target::Parameter{change.key}};
        }
      },
      delta.change);
}

// Widening a float is exact, but 0.1f becomes about 0.100000001, which differs in bits from the
// double 0.1.
double delta_value(const ValueDelta& delta) {
  return std::visit([](const auto& change) { return static_cast<double>(change.value); },
                    delta.change);
}

}  // namespace

// Nodes are paired by position, so the same nodes in another order are refused as a topology
// change. One bad value fails the whole call; identical documents give an empty list.
HostResult<std::vector<MappingEffectChange>> mapping_effect_changes(const fx::EffectDocument& old,
                                                                    const fx::EffectDocument& next,
                                                                    float sample_rate) {
  if (old.schema_version != next.schema_version || old.output != next.output ||
      old.nodes.size() != next.nodes.size()) {
    return tl::unexpected(HostError::invalid(kTopology));
  }
  std::vector<MappingEffectChange> changes;
  for (std::size_t i = 0; i < old.nodes.size(); ++i) {
    const fx::EffectNodeSpec& a = old.nodes[i];
    const fx::EffectNodeSpec& b = next.nodes[i];
    if (a.id != b.id || !(a.kind == b.kind) || a.inputs != b.inputs) {
      return tl::unexpected(HostError::invalid(kTopology));
    }
    for (const fx::EffectParameterDescriptor& d : fx::effect_kind_parameter_descriptors(b.kind)) {
      const double before = node_value(a, d);
      const double after = node_value(b, d);
      // Skipping comes before clamping, so an unchanged value is never validated and cannot fail
      // the edit.
      if (handoff_bits(before) == handoff_bits(after)) continue;
      const auto clamped = fx::clamp_physical_effect_value(d, after, sample_rate);
      if (!clamped) return tl::unexpected(HostError::invalid(kEffectValue));
      // The command carries the clamped value for the engine; the second field keeps the value as
      // the document has it.
      changes.push_back(MappingEffectChange{
          synth::engine_command::EffectParameter{synth::EffectBus{synth::EffectBus::Master{}},
                                                 fx::EffectParameterKey{b.id, d.key}, *clamped},
          after});
    }
  }
  return changes;
}

MappingChange mapping_change_from_rebind(synth::MappingContinuation rebind, synth::Patch patch,
                                         std::optional<fx::EffectDocument> effects) {
  MappingChange change;
  change.patch = std::move(patch);
  change.effects = std::move(effects);
  // Without controls in the rebind, globals stays empty.
  if (rebind.controls) change.globals = rebind.controls->to;
  change.deltas.reserve(rebind.updates.size());
  for (const synth::AuthoredControlUpdate& authored : rebind.updates) {
    change.deltas.push_back(std::visit(
        [](const auto& update) -> ValueDelta {
          using U = std::decay_t<decltype(update)>;
          if constexpr (std::is_same_v<U, synth::AuthoredControlUpdate::Parameter32>) {
            return ValueDelta{synth::ParameterChange{
                synth::ParameterKey{update.node, update.parameter}, update.value}};
          } else if constexpr (std::is_same_v<U, synth::AuthoredControlUpdate::Parameter64>) {
            return ValueDelta{synth::ParameterChange64{
                synth::ParameterKey{update.node, update.parameter}, update.value}};
          } else if constexpr (std::is_same_v<U, synth::AuthoredControlUpdate::Macro32>) {
            return ValueDelta{synth::MacroChange{update.macro, update.value}};
          } else {
            return ValueDelta{synth::MacroChange64{update.macro, update.value}};
          }
        },
        authored.update));
  }
  // Moved last because the loop above still reads its updates.
  change.rebind = std::move(rebind);
  return change;
}

// The index is looked up in the bank's catalog but addresses the tracker's records, so both must
// hold the same targets in the same order. A target absent from the catalog breaks the ensure.
void mapping_admission_record(LiveControlBank& bank, SlotRecords& slots, LiveValueTracker& tracker,
                              const Target& target, double plain) {
  const auto index = live_catalog_find(bank.catalog(), target);
  base::ensure(index.has_value(), "mapping admission preserves the complete control catalog");
  // An unchanged value returns early and leaves the existing record, with its normalized value and
  // touched flag, as it was.
  if (handoff_bits(tracker.records()[*index].plain) == handoff_bits(plain)) return;
  // Normalized stays 0.0 for a control without a slot; a bound one gets it computed below, and its
  // slot record is updated too.
  ControlValueRecord record{plain, 0.0, true};
  if (const auto slot = live_catalog_binding(bank.catalog(), *index)) {
    record.normalized = live_control_normalized_value(bank.catalog().controls[*index], plain);
    slots[*slot] = record;
  }
  control_value_store(tracker, *index, record);
}

HostStatus mapping_handoff_check(const MappingHandoff& handoff, Session& session) {
  // The null test on install must precede the preflight below, which dereferences it.
  if (handoff.expected != session.revision || handoff.setup != session.setup ||
      handoff.install == nullptr || handoff.track != session.track) {
    return tl::unexpected(HostError::invalid(kObsolete));
  }
  if (synth::mapping_track_preflight(session.engine, *handoff.install) !=
      synth::kMappingInstallInstalled) {
    return tl::unexpected(HostError::invalid(kInstallRefused));
  }
  return {};
}

HostStatus mapping_handoff_apply(MappingHandoff& handoff, Session& session) {
  if (auto checked = mapping_handoff_check(handoff, session); !checked) return checked;
  // Queued private updates sit in the outgoing bank, so they are drained before the swap makes the
  // session use another one. They can also change session.globals, so this precedes the copy taken
  // below.
  private_controls_apply(*session.tracker, session.mirror->bank(), session.engine, session.globals);
  if (synth::mapping_track_commit(session.engine, *handoff.track, *handoff.install) !=
      synth::kMappingInstallInstalled) {
    // The old mirror is still in place, and the updates just drained must reach its readers even
    // though the install was refused.
    live_mirror_publish(*session.mirror, session.slots, *session.tracker, session.globals, false);
    return tl::unexpected(HostError::invalid(kInstallRefused));
  }
  // Baseline for finding which global controls the merge changed.
  const synth::GlobalControlState remembered = session.globals;
  if (handoff.globals)
    session.globals = synth::global_controls_merge(session.globals, *handoff.globals);
  // Swapping leaves the old mirror and registry owned by the handoff, so neither is destroyed here
  // on the audio thread. The bank reference must be taken after this, or it would name the old
  // bank.
  std::swap(session.mirror, handoff.mirror);
  std::swap(session.registry, handoff.registry);
  LiveControlBank& bank = session.mirror->bank();
  for (const ValueDelta& delta : handoff.deltas) {
    std::visit(
        [&](const auto& change) {
          synth::engine_apply_command(
              session.engine, synth::EngineCommand{synth::engine_command::Params{
                                  0, synth::InstrumentParams{synth::ModularParamChange{change}}}});
        },
        delta.change);
    mapping_admission_record(bank, session.slots, *session.tracker, delta_target(delta),
                             delta_value(delta));
  }
  // One command carries the whole global state, however many controls differ. If two differ, the
  // engine gets one command and the loop below visits both for recording.
  if (!synth::global_controls_equal(session.globals, remembered)) {
    synth::engine_apply_command(
        session.engine,
        synth::EngineCommand{synth::engine_command::Params{
            0, synth::InstrumentParams{synth::ModularParamChange{session.globals}}}});
  }
  for (std::size_t index = 0; index < synth::kGlobalControlCount; ++index) {
    const auto id = static_cast<GlobalControlId>(index);
    // PlayMode gets no record of its own; a change to it reaches the engine through the
    // whole-state command above.
    if (id == GlobalControlId::PlayMode) continue;
    const double now = synth::global_control_value(session.globals, id);
    if (handoff_bits(now) != handoff_bits(synth::global_control_value(remembered, id))) {
      mapping_admission_record(bank, session.slots, *session.tracker, Target{Target::Global{id}},
                               now);
    }
  }
  // The recorded value is the clamped one from the command, so the mirror matches what the engine
  // was sent.
  for (const MappingEffectChange& change : handoff.effect_changes) {
    synth::engine_apply_command(session.engine, synth::EngineCommand{change.command});
    mapping_admission_record(bank, session.slots, *session.tracker,
                             Target{Target::OutputEffect{change.command.key}},
                             change.command.value);
  }
  session.revision = handoff.next;
  session.capture->restart_frame = session.capture->install_frame;
  // Publishes every value, not just the changed ones: the mirror was only now swapped in, and a
  // partial flush would leave out values that this handoff did not touch but the session had
  // changed earlier.
  live_mirror_publish(*session.mirror, session.slots, *session.tracker, session.globals, true);
  handoff.applied = true;
  return {};
}

}  // namespace veltrane::synth_host
