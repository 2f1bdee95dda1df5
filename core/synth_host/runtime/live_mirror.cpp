/*
 * Keeps a copy of the live control values that the control side can read while the audio thread
 * changes them. A catalogue lists the targets of a patch and its output effects, and a bank holds
 * one published value per target along with a queue of private updates. The control side checks a
 * batch and queues it. The audio thread applies it to the engine, notes the new values in a
 * tracker and publishes them between two steps of a sequence counter. A snapshot copies everything
 * under an unchanged even counter, retrying when a publication got in between, and lays the values
 * that were touched over the base state. Catalogue, published values and tracker records share one
 * index, so they must stem from the same document.
 */
#include "core/synth_host/runtime/live_mirror.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"

namespace veltrane::synth_host {
namespace {

// Refusal texts. They all leave through the same error constructor, so the text is what tells one
// refusal from another.
constexpr std::string_view kMissingTarget = "private control references a missing target";
constexpr std::string_view kHostBound = "host-bound controls require host gestures";
constexpr std::string_view kParameter64Law =
    "binary64 physical update requires a binary64 target law";
constexpr std::string_view kMacro64Law = "binary64 Macro update requires a binary64 mapping law";
constexpr std::string_view kNominalValue = "invalid nominal private control value";
constexpr std::string_view kBatchCapacity = "private control batch exceeds its bounded capacity";
constexpr std::string_view kDuplicatePrivate = "duplicate private control target";
constexpr std::string_view kPositionExhausted = "private control position exhausted";
constexpr std::string_view kQueueFull = "private control queue is full";
constexpr std::string_view kPrivateEffectValue = "invalid private effect value";
constexpr std::string_view kSnapshotBusy = "state is being processed; retry the snapshot";
constexpr std::string_view kInvalidGlobals = "invalid completed global control state";

HostError mirror_invalid(std::string_view text) { return HostError::invalid(text); }

// Finds where the target's owner sits in its own list: a parameter's node or a macro in the patch,
// an effect node in the effect document. The catalogue stores the result so that writing values
// back needs no search. A missing owner breaks an invariant and is not reported as a refusal,
// because the target has been validated by then.
std::uint64_t owner_position(const synth::Patch& patch, const fx::EffectDocument& effects,
                             const Target& target) {
  const auto position = [](const auto& list, auto matches, std::string_view missing) {
    const auto found = std::find_if(list.begin(), list.end(), matches);
    base::ensure(found != list.end(), missing);
    return static_cast<std::uint64_t>(found - list.begin());
  };
  if (const auto* parameter = std::get_if<Target::Parameter>(&target.kind)) {
    return position(
        patch.nodes, [&](const auto& node) { return node.id == parameter->key.node; },
        "validated source");
  }
  if (const auto* macro = std::get_if<Target::Macro>(&target.kind)) {
    return position(
        patch.macros, [&](const auto& each) { return each.id == macro->id; }, "validated macro");
  }
  if (const auto* effect = std::get_if<Target::OutputEffect>(&target.kind)) {
    return position(
        effects.nodes, [&](const auto& node) { return node.id == effect->key.node; },
        "validated effect");
  }
  // Globals have no owner in a list; the 0 is a filler that the write-back never reads for them.
  return 0;
}

// Compares what a control is and which values it takes, leaving out its current value and slot.
// Two controls that differ only in where they stand now therefore match.
bool laws_match(const LiveControl& a, const LiveControl& b) noexcept {
  return a.target == b.target && live_control_value_shape(a) == live_control_value_shape(b) &&
         a.parameter_binary64 == b.parameter_binary64 && a.macro_binary64 == b.macro_binary64;
}

// Both ends are included. The finiteness test turns away NaN and the infinities.
bool finite_within(double value, double low, double high) noexcept {
  return std::isfinite(value) && value >= low && value <= high;
}

// The first descriptor present decides the range: global, then effect, then parameter. A control
// with none of them is held to 0 through 1. Choice globals and integer effect parameters must also
// be whole numbers, so with a range of 0 to 4 the value 3.0 passes, while 2.5 and 5.0 are refused.
bool private_value_accepted(const LiveControl& control, double value) noexcept {
  if (control.global != nullptr) {
    return finite_within(value, control.global->minimum, control.global->maximum) &&
           (control.global->scale != synth::ControlScale::Choice || std::trunc(value) == value);
  }
  if (control.effect) {
    return finite_within(value, control.effect->minimum, control.effect->maximum) &&
           (!control.effect->integer || std::trunc(value) == value);
  }
  if (control.parameter != nullptr) {
    return finite_within(value, control.parameter->minimum, control.parameter->maximum);
  }
  return finite_within(value, 0.0, 1.0);
}

// Brings all kinds of update to double, so that one range check and one record type serve them
// all. Widening a binary32 value is exact.
double update_value(const PrivateControlUpdate& update) noexcept {
  return std::visit([](const auto& kind) { return static_cast<double>(kind.value); }, update.kind);
}

// Doubles are published as their bit patterns, so a value read back is the very one stored, down
// to the sign of zero.
std::uint64_t bits(double value) noexcept { return std::bit_cast<std::uint64_t>(value); }

}  // namespace

// Builds the catalogue in the order of the host's target list and stops at the first target that
// fails validation. Controls, bound flags and owner positions are filled in step, and index i
// means the same target in each of them.
HostResult<LiveCatalog> live_catalog_build(const synth::Patch& patch,
                                           const fx::EffectDocument& effects,
                                           const ControlRegistry& registry) {
  const std::vector<Target> targets = host_control_catalogue(patch, effects);
  LiveCatalog catalog;
  catalog.controls.reserve(targets.size());
  catalog.bound.assign(targets.size(), 0);
  catalog.owner_positions.reserve(targets.size());
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const Target& target = targets[index];
    // An unbound target keeps slot 0, which is also a real slot number. Only the bound flag tells
    // the two apart, so read a slot through live_catalog_binding.
    std::uint16_t slot = 0;
    // The lowest matching slot wins. If slots 2 and 5 both named this target, slot 2 would be
    // bound and slot 5 would stay unbound in the catalogue.
    for (std::size_t s = 0; s < registry.slots.size() && s < kHostSlotCount; ++s) {
      const auto& control = registry.slots[s];
      if (control && control->target == target) {
        catalog.slots[s] = CatalogSlot{true, index};
        catalog.bound[index] = 1;
        slot = static_cast<std::uint16_t>(s);
        break;
      }
    }
    auto control = control_target_validate(patch, effects, slot, target);
    if (!control) return tl::unexpected(std::move(control.error()));
    catalog.controls.push_back(std::move(*control));
    catalog.owner_positions.push_back(owner_position(patch, effects, target));
  }
  return catalog;
}

// Gives nothing for an index out of range as well as for an unbound control.
std::optional<std::uint16_t> live_catalog_binding(const LiveCatalog& catalog, std::size_t index) {
  if (index >= catalog.bound.size() || catalog.bound[index] == 0) return std::nullopt;
  return catalog.controls[index].slot;
}

// Tells whether two catalogues have the same targets, laws and slot bindings in the same order, so
// that an index into one means the same in the other. Current values may differ.
bool live_catalog_equal(const LiveCatalog& a, const LiveCatalog& b) noexcept {
  if (a.controls.size() != b.controls.size() || a.bound != b.bound) return false;
  for (std::size_t s = 0; s < kHostSlotCount; ++s) {
    if (a.slots[s].bound != b.slots[s].bound || a.slots[s].index != b.slots[s].index) return false;
  }
  for (std::size_t i = 0; i < a.controls.size(); ++i) {
    if (!laws_match(a.controls[i], b.controls[i])) return false;
  }
  return true;
}

// Binary search, which relies on the controls being in target_compare order. A catalogue built in
// another order would make targets that are present look missing.
std::optional<std::size_t> live_catalog_find(const LiveCatalog& catalog,
                                             const Target& target) noexcept {
  const auto found = std::lower_bound(catalog.controls.begin(), catalog.controls.end(), target,
                                      [](const LiveControl& control, const Target& t) {
                                        return target_compare(control.target, t) < 0;
                                      });
  // lower_bound gives the first control not below the target, which may be a different one, so
  // equality still has to be checked.
  if (found == catalog.controls.end() || target_compare(found->target, target) != 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - catalog.controls.begin());
}

// The binary32 and binary64 forms of an update map to the same target. A batch that holds both
// forms for one key thus counts as a duplicate.
Target private_update_target(const PrivateControlUpdate& update) noexcept {
  using U = PrivateControlUpdate;
  if (const auto* p = std::get_if<U::Parameter>(&update.kind)) return {Target::Parameter{p->key}};
  if (const auto* p = std::get_if<U::Parameter64>(&update.kind)) return {Target::Parameter{p->key}};
  if (const auto* m = std::get_if<U::Macro>(&update.kind)) return {Target::Macro{m->id}};
  if (const auto* m = std::get_if<U::Macro64>(&update.kind)) return {Target::Macro{m->id}};
  if (const auto* e = std::get_if<U::OutputEffect>(&update.kind)) {
    return {Target::OutputEffect{e->key}};
  }
  return {Target::Global{std::get<U::Global>(update.kind).id}};
}

// Checks an update against the catalogue and returns the index of its control. The target must
// exist, must not be bound to a host slot, must have a binary64 law if the update is binary64, and
// must accept the value. A binary32 update to a binary64 control passes.
HostResult<std::size_t> private_update_resolve(const LiveCatalog& catalog,
                                               const PrivateControlUpdate& update) {
  const auto index = live_catalog_find(catalog, private_update_target(update));
  if (!index) return tl::unexpected(mirror_invalid(kMissingTarget));
  if (catalog.bound[*index] != 0) return tl::unexpected(mirror_invalid(kHostBound));
  const LiveControl& control = catalog.controls[*index];
  if (std::holds_alternative<PrivateControlUpdate::Parameter64>(update.kind) &&
      !control.parameter_binary64) {
    return tl::unexpected(mirror_invalid(kParameter64Law));
  }
  if (std::holds_alternative<PrivateControlUpdate::Macro64>(update.kind) &&
      !control.macro_binary64) {
    return tl::unexpected(mirror_invalid(kMacro64Law));
  }
  if (!private_value_accepted(control, update_value(update))) {
    return tl::unexpected(mirror_invalid(kNominalValue));
  }
  return *index;
}

// Turns a checked update into the command the audio thread will run, so that lookups and clamping
// are done before queueing. It expects private_update_resolve to have accepted the update: for an
// effect, a missing target here is a broken invariant and not a refusal.
HostResult<synth::EngineCommand> private_update_command(const LiveCatalog& catalog,
                                                        const PrivateControlUpdate& update,
                                                        float sample_rate) {
  using U = PrivateControlUpdate;
  const auto params = [](synth::ModularParamChange change) {
    return synth::EngineCommand{synth::engine_command::Params{0, synth::InstrumentParams{change}}};
  };
  if (const auto* p = std::get_if<U::Parameter>(&update.kind)) {
    return params(synth::ParameterChange{p->key, p->value});
  }
  if (const auto* p = std::get_if<U::Parameter64>(&update.kind)) {
    return params(synth::ParameterChange64{p->key, p->value});
  }
  if (const auto* m = std::get_if<U::Macro>(&update.kind)) {
    return params(synth::MacroChange{m->id, m->value});
  }
  if (const auto* m = std::get_if<U::Macro64>(&update.kind)) {
    return params(synth::MacroChange64{m->id, m->value});
  }
  if (const auto* e = std::get_if<U::OutputEffect>(&update.kind)) {
    const auto index = live_catalog_find(catalog, private_update_target(update));
    base::ensure(index.has_value(), "validated target");
    const LiveControl& control = catalog.controls[*index];
    base::ensure(control.effect.has_value(), "effect descriptor");
    // The limit can depend on the sample rate, so the engine gets the clamped value. The queue
    // entry carries the requested value next to the command, and that one is what gets recorded
    // and published.
    const auto clamped = fx::clamp_physical_effect_value(*control.effect, e->value, sample_rate);
    if (!clamped) return tl::unexpected(mirror_invalid(kPrivateEffectValue));
    return synth::EngineCommand{synth::engine_command::EffectParameter{
        synth::EffectBus{synth::EffectBus::Master{}}, e->key, *clamped}};
  }
  // A global update carries no command of its own. private_controls_apply gathers the globals of a
  // batch and sends them to the engine together.
  return synth::EngineCommand{synth::engine_command::Nop{}};
}

// Starts the published values from the catalogue's current ones, so a reader finds sensible
// numbers before the first publication. Relaxed stores are enough because no other thread can see
// the bank during construction.
LiveControlBank::LiveControlBank(LiveCatalog catalog, const synth::GlobalControlState& globals,
                                 float sample_rate, SessionRevision identity)
    : catalog_(std::move(catalog)),
      published_(std::make_unique<PublishedValue[]>(catalog_.controls.size())),
      identity_(identity),
      sample_rate_(sample_rate) {
  for (std::size_t i = 0; i < catalog_.controls.size(); ++i) {
    published_[i].plain_bits.store(bits(catalog_.controls[i].current_value),
                                   std::memory_order_relaxed);
  }
  live_bank_publish_globals(*this, globals);
}

// Loads the words one by one, so a concurrent publication can leave a mix of old and new. Only a
// read bracketed by the mirror's sequence counter gives a consistent set.
synth::PublishedGlobalControls LiveControlBank::published_globals() const noexcept {
  synth::PublishedGlobalControls out;
  for (std::size_t i = 0; i < out.words.size(); ++i) {
    out.words[i] = globals_[i].load(std::memory_order_relaxed);
  }
  return out;
}

void live_bank_publish_globals(LiveControlBank& bank,
                               const synth::GlobalControlState& globals) noexcept {
  const synth::PublishedGlobalControls encoded = synth::published_global_controls_encode(globals);
  for (std::size_t i = 0; i < encoded.words.size(); ++i) {
    bank.globals_[i].store(encoded.words[i], std::memory_order_relaxed);
  }
}

HostResult<std::unique_ptr<LiveControlBank>> live_control_bank_new(
    const synth::Patch& patch, const fx::EffectDocument& effects, const ControlRegistry& registry,
    float sample_rate, SessionRevision identity) {
  auto catalog = live_catalog_build(patch, effects, registry);
  if (!catalog) return tl::unexpected(std::move(catalog.error()));
  return std::make_unique<LiveControlBank>(
      std::move(*catalog), synth::project_global_controls(patch), sample_rate, identity);
}

// Takes over the values the bank has published, including the touched marks, so that a full flush
// before any change writes back the same values.
LiveValueTracker::LiveValueTracker(const LiveControlBank& bank)
    : records_(bank.catalog().controls.size()),
      dirty_flags_(bank.catalog().controls.size(), 0),
      scratch_(kPrivateQueueCapacity),
      identity_(bank.identity()) {
  // Room for every index up front: together with the dirty flags, which admit an index once per
  // flush, it keeps control_value_store from allocating on the audio thread.
  dirty_.reserve(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    records_[i].plain =
        std::bit_cast<double>(bank.published()[i].plain_bits.load(std::memory_order_relaxed));
    records_[i].touched = bank.published()[i].touched.load(std::memory_order_relaxed);
  }
}

// Accepts a batch whole or not at all: every update is checked and turned into a command before
// anything is queued. The returned fence names the bank and the position after the batch. With the
// position at 5, a batch of three gives a fence through 8, which is reached once the audio thread
// has published 8 as applied.
HostResult<PrivateControlFence> private_control_batch_admit(
    LiveControlBank& bank, std::span<const PrivateControlUpdate> updates) {
  if (updates.size() > kPrivateQueueCapacity) return tl::unexpected(mirror_invalid(kBatchCapacity));
  // An empty batch queues nothing, and its fence stands for all the updates admitted so far.
  if (updates.empty()) return PrivateControlFence{bank.identity_, bank.private_position_};
  std::array<PrivateControlEntry, kPrivateQueueCapacity> batch{};
  std::array<Target, kPrivateQueueCapacity> targets{};
  for (std::size_t i = 0; i < updates.size(); ++i) {
    targets[i] = private_update_target(updates[i]);
    // Compares with every earlier target in the batch. The count is bounded by the queue capacity,
    // and the fixed arrays need no allocation.
    for (std::size_t j = 0; j < i; ++j) {
      if (target_compare(targets[j], targets[i]) == 0) {
        return tl::unexpected(mirror_invalid(kDuplicatePrivate));
      }
    }
    auto index = private_update_resolve(bank.catalog_, updates[i]);
    if (!index) return tl::unexpected(std::move(index.error()));
    auto command = private_update_command(bank.catalog_, updates[i], bank.sample_rate_);
    if (!command) return tl::unexpected(std::move(command.error()));
    batch[i] = PrivateControlEntry{*command, *index, update_value(updates[i])};
  }
  const std::uint64_t count = updates.size();
  // Subtracting from the maximum avoids the overflow that adding first could cause. If the
  // position wrapped, later fences would compare as already reached.
  if (bank.private_position_ > ~std::uint64_t{0} - count) {
    return tl::unexpected(mirror_invalid(kPositionExhausted));
  }
  if (!bank.queue_.push_all(std::span<const PrivateControlEntry>(batch.data(), updates.size()))) {
    return tl::unexpected(mirror_invalid(kQueueFull));
  }
  // Moves only after the push succeeded. Counting a refused batch would produce fences that the
  // audio thread's count never reaches.
  bank.private_position_ += count;
  return PrivateControlFence{bank.identity_, bank.private_position_};
}

// Audio side of the queue: takes what is waiting, runs the engine commands in order and notes each
// new value in the tracker. Nothing becomes visible to readers until a later flush.
void private_controls_apply(LiveValueTracker& tracker, LiveControlBank& bank,
                            synth::SynthEngine& engine, synth::GlobalControlState& globals) {
  // Positions count within one bank, so the count restarts when another bank takes over.
  if (tracker.identity_ != bank.identity_) {
    tracker.identity_ = bank.identity_;
    tracker.admitted_ = 0;
  }
  const synth::GlobalControlState before = globals;
  const std::size_t popped = bank.queue_.pop_some(tracker.scratch_);
  base::ensure(tracker.admitted_ <= ~std::uint64_t{0} - popped,
               "admitted private control position");
  tracker.admitted_ += popped;
  struct Pending {
    bool set = false;
    std::uint64_t index = 0;
    double value = 0.0;
  };
  std::array<Pending, synth::kGlobalControlCount> pending{};
  for (std::size_t i = 0; i < popped; ++i) {
    const PrivateControlEntry& entry = tracker.scratch_[i];
    const LiveControl& control = bank.catalog_.controls[entry.index];
    if (const auto* global = std::get_if<Target::Global>(&control.target.kind)) {
      base::ensure(global_control_is_hot(global->id), "hot global target");
      // Later entries overwrite earlier ones, so the last value queued for a global wins. If 0.2
      // and then 0.7 wait for the same global, only 0.7 is accepted.
      pending[static_cast<std::size_t>(global->id)] = Pending{true, entry.index, entry.value};
      continue;
    }
    synth::engine_apply_command(engine, entry.command);
    control_value_store(tracker, entry.index, ControlValueRecord{entry.value, 0.0, true});
  }
  for (std::size_t id = 0; id < pending.size(); ++id) {
    if (!pending[id].set) continue;
    const auto global = static_cast<GlobalControlId>(id);
    synth::accept_global_control_update(globals, global, pending[id].value);
    // Records the value read back from the globals after the update, so what is published is what
    // they really hold.
    control_value_store(
        tracker, pending[id].index,
        ControlValueRecord{synth::global_control_value(globals, global), 0.0, true});
  }
  // All global changes go to the engine as one command, and none is sent when the values end up as
  // they were.
  if (!synth::global_controls_equal(globals, before)) {
    synth::engine_apply_command(
        engine, synth::EngineCommand{synth::engine_command::Params{
                    0, synth::InstrumentParams{synth::ModularParamChange{globals}}}});
  }
}

// Replaces the record and puts its index on the dirty list, unless it is there already. An index
// out of range is ignored.
void control_value_store(LiveValueTracker& tracker, std::size_t index,
                         const ControlValueRecord& record) noexcept {
  if (index >= tracker.records_.size()) return;
  tracker.records_[index] = record;
  if (tracker.dirty_flags_[index] == 0) {
    tracker.dirty_flags_[index] = 1;
    tracker.dirty_.push_back(index);  // capacity reserved for every control
  }
}

// Passes a host slot's value on to the control bound to it; a slot that is unbound or out of range
// has none, and nothing happens.
void host_slot_value_store(LiveValueTracker& tracker, const LiveCatalog& catalog,
                           std::uint32_t slot, const ControlValueRecord& record) noexcept {
  if (slot >= kHostSlotCount || !catalog.slots[slot].bound) return;
  control_value_store(tracker, catalog.slots[slot].index, record);
}

namespace {
// The normalized value is left out here; readers get it from the mirror's slots.
void publish_value(LiveControlBank& bank, const ControlValueRecord& record,
                   PublishedValue& out) noexcept {
  (void)bank;
  out.plain_bits.store(bits(record.plain), std::memory_order_relaxed);
  out.touched.store(record.touched, std::memory_order_relaxed);
}
}  // namespace

// Publishes the controls changed since the last flush. The flag is cleared even for an index the
// bank lacks, since otherwise that control could never enter the dirty list again.
void live_values_flush_dirty(LiveValueTracker& tracker, LiveControlBank& bank) noexcept {
  const std::size_t count = bank.catalog_.controls.size();
  for (const std::uint64_t index : tracker.dirty_) {
    if (index < count) publish_value(bank, tracker.records_[index], bank.published_[index]);
    tracker.dirty_flags_[index] = 0;
  }
  tracker.dirty_.clear();
  // The applied count goes out with the values it covers, so within one consistent copy a reached
  // fence means its values are there too. A count that belongs to another bank is published as 0,
  // lest it satisfy fences of this one.
  bank.applied_position_.store(tracker.identity_ == bank.identity_ ? tracker.admitted_ : 0,
                               std::memory_order_relaxed);
}

// Publishes every record that tracker and bank both have, whether changed or not, for a bank that
// may not hold the tracker's values yet. Clearing flags and list together keeps them in agreement.
void live_values_flush_all(LiveValueTracker& tracker, LiveControlBank& bank) noexcept {
  const std::size_t count = std::min(bank.catalog_.controls.size(), tracker.records_.size());
  for (std::size_t index = 0; index < count; ++index) {
    publish_value(bank, tracker.records_[index], bank.published_[index]);
  }
  std::fill(tracker.dirty_flags_.begin(), tracker.dirty_flags_.end(), std::uint8_t{0});
  tracker.dirty_.clear();
  bank.applied_position_.store(tracker.identity_ == bank.identity_ ? tracker.admitted_ : 0,
                               std::memory_order_relaxed);
}

// Positions of different sessions cannot be compared, so a fence from a replaced session is not
// reached here, however high the applied count.
bool private_control_fence_reached(const PrivateControlFence& awaited,
                                   const PrivateControlFence& applied) noexcept {
  return awaited.session == applied.session && awaited.through <= applied.through;
}

LiveMirror::LiveMirror(State base, std::unique_ptr<LiveControlBank> bank,
                       const SlotRecords& records)
    : base_(std::move(base)), bank_(std::move(bank)) {
  for (std::size_t i = 0; i < kControlSlots; ++i) {
    slots_[i].plain_bits.store(bits(records[i].plain), std::memory_order_relaxed);
    slots_[i].normalized_bits.store(bits(records[i].normalized), std::memory_order_relaxed);
    slots_[i].touched.store(records[i].touched, std::memory_order_relaxed);
  }
}

// Lays out the slots in three runs: host slots, then channel controls, then one sustain slot per
// channel. All of them start untouched. A host slot without a control gets a plain value of 0, and
// one beyond the saved list a normalized value of 0.
SlotRecords initial_slot_records(const State& state, const ControlRegistry& registry) {
  SlotRecords records{};
  for (std::size_t slot = 0; slot < kHostSlotCount; ++slot) {
    records[slot].normalized = slot < state.normalized_bits.size()
                                   ? std::bit_cast<double>(state.normalized_bits[slot])
                                   : 0.0;
    const LiveControl* control = registry_control_at(registry, slot);
    records[slot].plain = control != nullptr ? control->current_value : 0.0;
  }
  for (std::uint32_t i = 0; i < kChannelControlSlots; ++i) {
    // Channel slots are grouped by channel. With three controls per channel, for instance, i = 7
    // would be control 1 of channel 2.
    const auto kind = static_cast<ChannelControlKind>(i % kChannelControlsPerChannel);
    const double normalized = std::bit_cast<double>(
        state.channels.bits[i / kChannelControlsPerChannel][i % kChannelControlsPerChannel]);
    records[kFirstChannelControlSlot + i] =
        ControlValueRecord{channel_control_plain(kind, normalized), normalized, false};
  }
  for (std::uint32_t channel = 0; channel < kHostChannels; ++channel) {
    const double normalized = std::bit_cast<double>(state.pedals.bits[channel]);
    records[kFirstSustainSlot + channel] =
        ControlValueRecord{sustain_switch(normalized).plain, normalized, false};
  }
  return records;
}

// Builds bank and slot records from one state and keeps a copy of that state as the base, on which
// snapshots later lay the live values.
HostResult<std::shared_ptr<LiveMirror>> live_mirror_build(const State& state,
                                                          const ControlRegistry& registry,
                                                          float sample_rate,
                                                          SessionRevision identity) {
  auto bank = live_control_bank_new(state.patch, host_state_effect_document(state), registry,
                                    sample_rate, identity);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  return std::make_shared<LiveMirror>(state, std::move(*bank),
                                      initial_slot_records(state, registry));
}

// Makes the sequence odd, which tells readers that a write is under way. The release fence ensures
// that a reader that saw any of the new values also sees the changed count. Only one writer may
// publish at a time: a second one starting inside would make the count even again too early.
void live_mirror_publication_begin(LiveMirror& mirror) noexcept {
  mirror.sequence_.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

// Makes the sequence even again. The release order means that a reader that loads this count also
// sees everything stored before it.
void live_mirror_publication_end(LiveMirror& mirror) noexcept {
  mirror.sequence_.fetch_add(1, std::memory_order_release);
}

// Publishes slots, control values, applied count and globals as one unit. A store moved outside
// the two sequence steps could end up in a copy that mixes two blocks.
void live_mirror_publish(LiveMirror& mirror, const SlotRecords& records, LiveValueTracker& tracker,
                         const synth::GlobalControlState& globals, bool all) noexcept {
  live_mirror_publication_begin(mirror);
  for (std::size_t i = 0; i < kControlSlots; ++i) {
    mirror.slots_[i].plain_bits.store(bits(records[i].plain), std::memory_order_relaxed);
    mirror.slots_[i].normalized_bits.store(bits(records[i].normalized), std::memory_order_relaxed);
    mirror.slots_[i].touched.store(records[i].touched, std::memory_order_relaxed);
  }
  if (all) {
    live_values_flush_all(tracker, *mirror.bank_);
  } else {
    live_values_flush_dirty(tracker, *mirror.bank_);
  }
  live_bank_publish_globals(*mirror.bank_, globals);
  live_mirror_publication_end(mirror);
}

struct MirrorAccess {
  // Tries to copy once, without waiting. If the count is 4 before and 4 after, the copy is whole;
  // if it was 5 at the start, or has become 5 or 6 by the end, a publication overlapped and the
  // contents of out must be discarded. The vectors in out must already have their full size.
  static bool copy_once(const LiveMirror& mirror, MirrorCopy& out) noexcept {
    const std::uint64_t before = mirror.sequence_.load(std::memory_order_acquire);
    if ((before & 1) != 0) return false;
    for (std::size_t i = 0; i < kControlSlots; ++i) {
      out.slots[i] = ControlValueRecord{
          std::bit_cast<double>(mirror.slots_[i].plain_bits.load(std::memory_order_relaxed)),
          std::bit_cast<double>(mirror.slots_[i].normalized_bits.load(std::memory_order_relaxed)),
          mirror.slots_[i].touched.load(std::memory_order_relaxed)};
    }
    const auto published = mirror.bank_->published();
    for (std::size_t i = 0; i < published.size(); ++i) {
      out.plain[i] = std::bit_cast<double>(published[i].plain_bits.load(std::memory_order_relaxed));
      out.touched[i] = published[i].touched.load(std::memory_order_relaxed) ? 1 : 0;
    }
    out.globals = mirror.bank_->published_globals();
    out.applied = mirror.bank_->applied_position();
    // Keeps the value loads above from being ordered after the second look at the sequence, which
    // would otherwise prove nothing about them.
    std::atomic_thread_fence(std::memory_order_acquire);
    return mirror.sequence_.load(std::memory_order_relaxed) == before;
  }
};

// Repeats the copy until one is whole or the attempts run out; with zero attempts it reports busy
// at once. The vectors are sized once before the loop, as the catalogue does not change between
// attempts.
HostResult<MirrorCopy> live_mirror_copy(const LiveMirror& mirror, const SnapshotRetry& retry,
                                        std::uint32_t* attempts) {
  MirrorCopy copy;
  const std::size_t count = mirror.bank().catalog().controls.size();
  copy.plain.resize(count);
  copy.touched.resize(count);
  copy.identity = mirror.bank().identity();
  std::uint32_t pause_us = 1;
  for (std::uint32_t attempt = 1; attempt <= retry.attempts; ++attempt) {
    if (MirrorAccess::copy_once(mirror, copy)) {
      if (attempts != nullptr) *attempts = attempt;
      return copy;
    }
    // No pause after the last failure, as no further attempt would profit from it.
    if (attempt == retry.attempts) break;
    // A publication takes microseconds unless the audio thread lost the CPU
    // inside it, so spend the later attempts waiting for it to come back.
    if (attempt <= retry.yields) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
      // The pause doubles up to the limit: with a limit of 5 the waits are 1, 2, 4, 5 and 5
      // microseconds.
      pause_us = std::min(pause_us * 2, retry.longest_pause_us);
    }
  }
  if (attempts != nullptr) *attempts = retry.attempts;
  return tl::unexpected(mirror_invalid(kSnapshotBusy));
}

// Writes touched values into a state whose nodes, macros and effects stand in the order the
// catalogue was built from, since the stored positions are used unchecked. The touched span must
// be at least as long as the plain one. Globals are passed over here, because the snapshot stores
// them separately.
void live_catalog_apply_values(State& state, const LiveCatalog& catalog,
                               std::span<const double> plain,
                               std::span<const std::uint8_t> touched) {
  for (std::size_t i = 0; i < catalog.controls.size() && i < plain.size(); ++i) {
    // A control nobody moved keeps the value of the base state, exactly as it was written there.
    if (touched[i] == 0) continue;
    const LiveControl& control = catalog.controls[i];
    const std::uint64_t position = catalog.owner_positions[i];
    if (std::holds_alternative<Target::Parameter>(control.target.kind)) {
      const auto& key = std::get<Target::Parameter>(control.target.kind).key;
      // The control's law decides the width stored, so a binary32 parameter does not become
      // binary64 just because values travel as doubles.
      const synth::ParameterValue value =
          control.parameter_binary64
              ? synth::ParameterValue::binary64(plain[i])
              : synth::ParameterValue::binary32(static_cast<float>(plain[i]));
      synth::parameter_values_set(state.patch.nodes[position].parameters, key.parameter, value);
    } else if (std::holds_alternative<Target::Macro>(control.target.kind)) {
      state.patch.macros[position].value =
          control.macro_binary64 ? synth::MappingValue::binary64(plain[i])
                                 : synth::MappingValue::binary32(static_cast<float>(plain[i]));
    } else if (const auto* effect = std::get_if<Target::OutputEffect>(&control.target.kind)) {
      base::ensure(state.output_effects.has_value(), "validated effects");
      fx::effect_document_set_parameter(*state.output_effects, position, effect->key.parameter,
                                        plain[i]);
    }
  }
}

// Copies the mirror, then rebuilds a full state from the base: slot values first, then the touched
// controls, then the globals. Any refused value fails the whole snapshot, so the caller never gets
// a partly updated state. The identity and applied count returned come with the same copy and can
// be held against a fence.
HostResult<MirrorSnapshot> live_mirror_snapshot(const LiveMirror& mirror,
                                                const SnapshotRetry& retry) {
  std::uint32_t attempts = 0;
  auto copy = live_mirror_copy(mirror, retry, &attempts);
  if (!copy) return tl::unexpected(std::move(copy.error()));
  State state = mirror.base_state();
  for (std::uint32_t slot = 0; slot < kControlSlots; ++slot) {
    const double normalized = copy->slots[slot].normalized;
    if (slot < kFirstChannelControlSlot) {
      if (slot < state.normalized_bits.size()) state.normalized_bits[slot] = bits(normalized);
    } else if (slot < kFirstSustainSlot) {
      const std::uint32_t i = slot - kFirstChannelControlSlot;
      auto set = channel_control_set_normalized(
          state.channels, static_cast<ChannelControlKind>(i % kChannelControlsPerChannel),
          static_cast<std::uint8_t>(i / kChannelControlsPerChannel), normalized);
      if (!set) return tl::unexpected(std::move(set.error()));
    } else {
      // The damper is a temporary that only checks the value; the pedal state itself receives the
      // exact bits below.
      Damper damper = damper_from_pedals(state.pedals);
      const auto channel = static_cast<std::uint8_t>(slot - kFirstSustainSlot);
      auto set = set_damper_value(damper, channel, normalized);
      if (!set) return tl::unexpected(std::move(set.error()));
      state.pedals.bits[channel] = bits(normalized);
    }
  }
  live_catalog_apply_values(state, mirror.bank().catalog(), copy->plain, copy->touched);
  // The globals travel as encoded words and are decoded into the patch here; words that cannot be
  // stored fail the snapshot.
  if (!synth::published_global_controls_store(copy->globals, state.patch)) {
    return tl::unexpected(mirror_invalid(kInvalidGlobals));
  }
  return MirrorSnapshot{std::move(state), copy->identity, copy->applied, attempts};
}

}  // namespace veltrane::synth_host
