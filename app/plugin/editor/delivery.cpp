/*
 * Turns control changes into a batch of precision-tagged bit patterns and later judges that batch
 * against a newer document. private_delivery_prepare either refuses the whole set or returns one
 * entry per update, holding the value before and the value to deliver. private_fence_merge stores
 * the queue fence that comes back, and private_delivery_recheck answers 0 for a batch that is
 * still current until a later fence has reached the stored one. Prepare and recheck both read the
 * document through private_target_resolve, so their values can be compared bit for bit.
 */
#include "app/plugin/editor/delivery.hpp"

#include <bit>
#include <variant>

#include "core/synth/performance/global_controls.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"

namespace veltrane::plugin {
namespace {

using Update = synth_host::PrivateControlUpdate;
using synth_host::Target;

// Rounds to the target's precision before taking the bits: 0.5 becomes 0x3F000000 with the flag
// off, or 0x3FE0000000000000 with it on. Equality compares both flag and bits, so these two forms
// of 0.5 differ, and so do 0.0 and -0.0.
PrivateTargetValue value_of(double value, bool binary64) {
  if (binary64) return {true, std::bit_cast<std::uint64_t>(value)};
  return {false, std::bit_cast<std::uint32_t>(static_cast<float>(value))};
}

PrivateTargetValue single(float value) { return {false, std::bit_cast<std::uint32_t>(value)}; }
PrivateTargetValue wide(double value) { return {true, std::bit_cast<std::uint64_t>(value)}; }

const synth::NodeSpec* find_node(const synth::Patch& patch, synth::NodeId id) {
  for (const auto& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

bool parameters_binary64(const synth::Patch& patch) {
  return patch.target_precision == synth::NumericPrecision::Binary64;
}

bool macros_binary64(const synth::Patch& patch) {
  return patch.mapping_precision == synth::NumericPrecision::Binary64;
}

// The value a global delivers: its own precision.
PrivateTargetValue global_delivery_value(const synth::GlobalControlState& globals,
                                         synth_host::GlobalControlId id) {
  return value_of(synth::global_control_value(globals, id), synth::control_descriptor(id).binary64);
}

}  // namespace

bool global_is_live(synth_host::GlobalControlId id) noexcept {
  return id != synth_host::GlobalControlId::PlayMode;
}

std::optional<PrivateTargetValue> private_target_resolve(const DeliveryDocument& document,
                                                         const Target& target) {
  const auto current = editor::current_physical_value(document.patch, document.effects, target);
  if (!current) return std::nullopt;
  if (std::holds_alternative<Target::Parameter>(target.kind)) {
    return value_of(*current, parameters_binary64(document.patch));
  }
  if (std::holds_alternative<Target::Macro>(target.kind)) {
    return value_of(*current, macros_binary64(document.patch));
  }
  // Output effects are 64-bit whatever precisions the patch has.
  if (std::holds_alternative<Target::OutputEffect>(target.kind)) return wide(*current);
  // Only a Global may be left here; std::get throws on any other alternative.
  const auto id = std::get<Target::Global>(target.kind).id;
  return value_of(*current, synth::control_descriptor(id).binary64);
}

editor::SessionResult<PrivateDeliveryBatch> private_delivery_prepare(
    const DeliveryDocument& document, std::uint64_t batch_word,
    std::span<const editor::PhysicalControl> updates) {
  // 256 updates pass and 257 are refused. An empty span yields a batch without entries.
  if (updates.size() > kMaximumDeliveryUpdates) return editor::refuse(kInvalidBatchText);
  for (std::size_t i = 0; i < updates.size(); ++i) {
    // Compares each update with the ones before it, so every pair is tested once. Two updates
    // giving one target different values could never both match at the recheck.
    for (std::size_t j = 0; j < i; ++j) {
      if (editor::physical_controls_collide(updates[i], updates[j])) {
        return editor::refuse(kInvalidBatchText);
      }
    }
  }
  // Globals are accepted in one fixed order, so a later control's rule sees
  // the earlier ones applied; the copy serves this check only.
  synth::GlobalControlState globals = synth::project_global_controls(document.patch);
  for (const std::uint8_t index : kLiveGlobalOrder) {
    // The span is searched once per index, so updates given as 7 then 2 are still tried as 2 then
    // 7. Play mode's index is not in the order, so it passes here untested and is refused in the
    // entry loop below.
    for (const editor::PhysicalControl& update : updates) {
      const auto* g = std::get_if<Update::Global>(&update.kind);
      if (g == nullptr || static_cast<std::uint8_t>(g->id) != index) continue;
      if (!synth::accept_global_control_update(globals, g->id, g->value)) {
        return editor::refuse(kInvalidPrivateGlobalText);
      }
    }
  }
  PrivateDeliveryBatch batch;
  batch.batch_word = batch_word;
  batch.document = document.document;
  batch.authoring = document.authoring;
  batch.entries.reserve(updates.size());
  for (const editor::PhysicalControl& update : updates) {
    const Target target = synth_host::private_update_target(update);
    if (const auto* g = std::get_if<Update::Global>(&update.kind); g && !global_is_live(g->id)) {
      return editor::refuse(kColdGlobalDeliveryText);
    }
    // Read from the document and not from the working globals, so it shows the target without any
    // change from this batch.
    const auto before = private_target_resolve(document, target);
    if (!before) return editor::refuse(kAbsentTargetText);
    PrivateTargetValue delivered;
    if (const auto* p = std::get_if<Update::Parameter>(&update.kind)) {
      if (find_node(document.patch, p->key.node) == nullptr) {
        return editor::refuse(kAbsentParameterText);
      }
      // Follows the patch's target precision, the same rule private_target_resolve uses, so that
      // the recheck can find the two equal.
      delivered = parameters_binary64(document.patch) ? wide(p->value) : single(p->value);
    } else if (const auto* p = std::get_if<Update::Parameter64>(&update.kind)) {
      delivered = wide(p->value);
    } else if (const auto* m = std::get_if<Update::Macro>(&update.kind)) {
      delivered = macros_binary64(document.patch) ? wide(m->value) : single(m->value);
    } else if (const auto* m = std::get_if<Update::Macro64>(&update.kind)) {
      delivered = wide(m->value);
    } else if (const auto* e = std::get_if<Update::OutputEffect>(&update.kind)) {
      delivered = wide(e->value);
    } else {
      // Taken from the working globals after all global updates have been tried, and not from the
      // update's own value.
      delivered = global_delivery_value(globals, std::get<Update::Global>(update.kind).id);
    }
    batch.entries.push_back(PrivateDeliveryEntry{target, *before, delivered, update});
  }
  return batch;
}

editor::SessionResult<void> private_fence_merge(DeliveredBatch& batch,
                                                const synth_host::PrivateControlFence& returned) {
  // The session is compared before the whole fence, so an answer from another queue is reported as
  // stale and not as a conflict. Either refusal leaves the stored fence as it was; an equal fence
  // may arrive again without harm.
  if (batch.fence && !(batch.fence->session == returned.session)) {
    return editor::refuse(editor::EditorSessionError::stale());
  }
  if (batch.fence && !(*batch.fence == returned)) return editor::refuse(kConflictingFencesText);
  batch.fence = returned;
  return {};
}

std::uint32_t private_delivery_recheck(
    DeliveredBatch& delivered, const DeliveryDocument& document,
    std::uint64_t connection_generation,
    const std::optional<synth_host::PrivateControlFence>& fence) {
  const PrivateDeliveryBatch& batch = delivered.batch;
  // Tested before the fences, so a batch from an older connection or revision ends at once, even
  // if no fence was ever stored, and its applied flag stays untouched.
  if (delivered.connection_generation != connection_generation ||
      !(batch.document == document.document) || !(batch.authoring == document.authoring)) {
    return kRecheckStale;
  }
  if (!delivered.fence || !fence) return 0;
  // Nothing can be told until the host's queue has passed the batch.
  if (!synth_host::private_control_fence_reached(*delivered.fence, *fence)) return 0;
  bool changed = false;
  bool applied = false;
  for (const PrivateDeliveryEntry& entry : batch.entries) {
    const auto now = private_target_resolve(document, entry.target);
    if (!now) return kRecheckTargetGone;
    // With 0.2 before and 0.5 delivered, finding 0.5 counts as applied and finding 0.3 as changed.
    // If before and delivered are equal, finding that value counts as neither, since it cannot
    // show that the batch had any effect.
    if (!(*now == entry.delivered)) {
      changed = true;
    } else if (!(entry.delivered == entry.before)) {
      applied = true;
    }
  }
  // The flag in the delivered batch latches, so the applied bit is reported by one check only. If
  // one entry is applied and another changed, the first check gives 1 + 256 + 65536 = 65793 and
  // the next, on the same document, 65537. That number equals kRecheckTargetGone.
  const bool newly_applied = applied && !delivered.applied;
  delivered.applied = delivered.applied || applied;
  return kRecheckStale + (newly_applied ? kRecheckAppliedFlag : 0) +
         (changed ? kRecheckChangedFlag : 0);
}

}  // namespace veltrane::plugin
