// Document replacement: the new document takes the old one's place while
// every used host slot stays with its target. Vacated slots are kept, with
// their last values, as retired or dormant bindings; new controls only take
// slots that were never used.
#include <algorithm>
#include <bit>

#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

using LawMap = std::map<Target, NormalizationLaw, TargetLess>;

HostError replace_refusal(std::string_view text) { return HostError::invalid(text); }

// An explicit list only adds exposures; the two replace modes also hide bound controls that their
// list leaves out.
bool is_replace_request(const BindingSelection& selection) {
  return std::holds_alternative<BindingSelection::Replace>(selection.mode) ||
         std::holds_alternative<BindingSelection::ReplaceWithPolicy>(selection.mode);
}

// The result points into the selection, which must outlive it. Null means that no list was given,
// which is different from an empty list: null lets new controls in automatically, an empty one
// asks for none.
const std::vector<Target>* requested_targets(const BindingSelection& selection) {
  if (const auto* e = std::get_if<BindingSelection::Explicit>(&selection.mode)) return &e->targets;
  if (const auto* r = std::get_if<BindingSelection::Replace>(&selection.mode)) return &r->targets;
  if (const auto* p = std::get_if<BindingSelection::ReplaceWithPolicy>(&selection.mode)) {
    return &p->targets;
  }
  return nullptr;
}

bool sets_binary64(const synth::Patch& patch) {
  return patch.target_precision == synth::NumericPrecision::Binary64 ||
         patch.mapping_precision == synth::NumericPrecision::Binary64;
}

// A record can come back only if its target exists in the new document and, when laws are being
// checked, the law is still the saved one. Otherwise its saved normalized value would be read
// under another law.
bool eligible(const ReexposureInput& input, const RetiredBinding& record) {
  const auto law = input.laws->find(record.target);
  if (law == input.laws->end()) return false;
  return !input.law_check || law->second == record.normalization;
}

// The record is copied, not just its target, because its saved bits are needed again when the
// slot's normalized value is chosen.
void restore(const RetiredBinding& record, std::vector<std::optional<Target>>& bindings,
             std::map<std::uint16_t, RetiredBinding>& restored) {
  bindings[record.slot] = record.target;
  restored.insert_or_assign(record.slot, record);
}

}  // namespace

// Dormant records were hidden on request, so they return only when listed. Retired ones lost their
// place through a document change, so they return unasked, unless a replace request leaves them
// out; then they become dormant. With no list nothing counts as selected, and dormant records stay
// as they are.
void binding_reexposure_apply(const ReexposureInput& input,
                              std::vector<std::optional<Target>>& bindings,
                              std::map<std::uint16_t, RetiredBinding>& restored,
                              std::vector<RetiredBinding>& dormant,
                              std::vector<RetiredBinding>& retired) {
  auto selected = [&](const Target& target) {
    return input.selected != nullptr && input.selected->contains(target);
  };
  // Survivors are gathered in new lists because the retired pass below can still add to the
  // dormant one.
  std::vector<RetiredBinding> kept_dormant;
  for (RetiredBinding& record : dormant) {
    if (eligible(input, record) && selected(record.target) && record.slot < bindings.size()) {
      restore(record, bindings, restored);
    } else {
      kept_dormant.push_back(std::move(record));
    }
  }
  std::vector<RetiredBinding> kept_retired;
  for (RetiredBinding& record : retired) {
    if (!eligible(input, record) || record.slot >= bindings.size()) {
      kept_retired.push_back(std::move(record));
    } else if (input.replace && !selected(record.target)) {
      kept_dormant.push_back(std::move(record));
    } else {
      restore(record, bindings, restored);
    }
  }
  dormant = std::move(kept_dormant);
  retired = std::move(kept_retired);
}

HostResult<ValidatedHostState> host_document_replace(const ValidatedHostState& old,
                                                     const synth::Patch& patch,
                                                     const fx::EffectDocument& effects,
                                                     const BindingSelection& selection) {
  const State& s = old.state;
  // Taken from the old state before any slot moves; it is merged with the new bindings at the end.
  const AllocationHistory history = allocation_history_effective(s);
  if (!fx::check_effect_document(effects)) {
    return tl::unexpected(replace_refusal(texts::kInvalidOutputEffects));
  }

  const std::vector<Target> old_list =
      host_control_catalogue(s.patch, host_state_effect_document(s));
  const std::vector<Target> new_list = host_control_catalogue(patch, effects);
  const TargetSet old_catalogue(old_list.begin(), old_list.end());
  const TargetSet new_catalogue(new_list.begin(), new_list.end());
  // One law per control of the new document. Finding a target here also serves as the test that it
  // exists there.
  LawMap laws;
  {
    auto controls = control_targets_resolve(patch, effects, new_list);
    if (!controls) return tl::unexpected(std::move(controls.error()));
    for (const LiveControl& control : *controls) {
      laws.emplace_hint(laws.end(), control.target, live_control_value_shape(control));
    }
  }

  // The request's own checks; automatic new targets has no list.
  const std::vector<Target>* listed = requested_targets(selection);
  TargetSet requested;
  if (listed != nullptr) {
    if (listed->size() > kHostSlotCount) {
      return tl::unexpected(replace_refusal(texts::kSelectionCapacity));
    }
    requested.insert(listed->begin(), listed->end());
    // The set drops repeats, so a list of three targets with one repeated leaves two, and 2 < 3
    // refuses it.
    if (requested.size() < listed->size()) {
      return tl::unexpected(replace_refusal(texts::kDuplicateSelection));
    }
    for (const Target& target : requested) {
      if (!new_catalogue.contains(target)) {
        return tl::unexpected(replace_refusal(texts::kUnavailableSelection));
      }
    }
  }
  // A null pointer, not an empty set, stands for the automatic mode; later steps branch on it.
  const TargetSet* selected = listed != nullptr ? &requested : nullptr;
  const bool replace = is_replace_request(selection);

  // Omissions: controls the user left unexposed, remembered while they are
  // out of the document so that they stay unexposed when they return.
  TargetSet kept_or_dormant;
  for (const auto& bound : s.bindings) {
    // Bound and dormant targets are not omissions: a bound one gets a retired record when it
    // vanishes, and a dormant one already has its record.
    if (bound) kept_or_dormant.insert(*bound);
  }
  for (const RetiredBinding& dormant : s.dormant_bindings) kept_or_dormant.insert(dormant.target);
  TargetSet absent(s.absent_omissions.begin(), s.absent_omissions.end());
  for (const Target& target : old_list) {
    if (!new_catalogue.contains(target) && !kept_or_dormant.contains(target)) absent.insert(target);
  }
  State n;
  // A returning target leaves the omission list but is barred from automatic exposure below. At
  // the next replacement it is part of the old catalogue, which keeps it unexposed from then on.
  TargetSet returning;
  for (const Target& target : absent) {
    if (new_catalogue.contains(target)) {
      returning.insert(target);
    } else {
      n.absent_omissions.push_back(target);
    }
  }

  n.patch = patch;
  // Everything is built in a copy, so a refusal at any later step leaves the old state untouched.
  n.bindings = s.bindings;
  n.normalized_bits = s.normalized_bits;
  n.retired_bindings = s.retired_bindings;
  n.dormant_bindings = s.dormant_bindings;
  n.allocations = s.allocations;
  n.version = s.version;
  n.channels = s.channels;
  n.pedals = s.pedals;
  n.new_target_policy = s.new_target_policy;
  if (const auto* with_policy = std::get_if<BindingSelection::ReplaceWithPolicy>(&selection.mode)) {
    n.new_target_policy = with_policy->policy;
  }
  if (!effect_document_is_default(effects)) n.output_effects = effects;

  // Either side is enough: a sensitive old state or a binary64 setting in the new patch makes law
  // differences count.
  const bool law_sensitive = host_state_law_sensitive(s) || sets_binary64(patch);

  // Bindings that cannot stay are vacated into the retired or dormant list.
  TargetSet law_changed;
  for (const auto& entry : old.bank.slots) {
    if (!entry) continue;
    const LiveControl& control = *entry;
    const Target& target = control.target;
    const NormalizationLaw law = live_control_value_shape(control);
    bool retire = false;
    bool hide = false;
    if (!new_catalogue.contains(target)) {
      retire = true;
    } else {
      // The lookup cannot miss here, since this branch is reached only for targets of the new
      // catalogue, and each of those has a law.
      const bool changed = law_sensitive && laws.at(target) != law;
      if (changed) law_changed.insert(target);
      // Hiding wins over retiring. A bound control that a replace request omits goes dormant even
      // if its law changed, so it will not come back without being listed.
      hide = replace && !requested.contains(target);
      retire = changed && !hide;
    }
    if (!retire && !hide) continue;
    n.bindings[control.slot].reset();
    // Both values are saved: the plain one the control had and the normalized bits stored for the
    // slot, together with the old law they belong to.
    RetiredBinding vacated{control.slot, target,
                           std::bit_cast<std::uint64_t>(control.current_value),
                           s.normalized_bits[control.slot], law};
    (hide ? n.dormant_bindings : n.retired_bindings).push_back(std::move(vacated));
  }

  std::map<std::uint16_t, RetiredBinding> restored;
  // Records vacated just above pass through here too but are not restored at once: a missing
  // target has no law, a changed law fails the comparison, and a hidden target is not selected.
  binding_reexposure_apply(ReexposureInput{&laws, law_sensitive, selected, replace}, n.bindings,
                           restored, n.dormant_bindings, n.retired_bindings);
  const auto by_slot = [](const RetiredBinding& a, const RetiredBinding& b) {
    return a.slot < b.slot;
  };
  std::stable_sort(n.retired_bindings.begin(), n.retired_bindings.end(), by_slot);
  std::stable_sort(n.dormant_bindings.begin(), n.dormant_bindings.end(), by_slot);

  // A slot with a retired or dormant record stays taken, so that a new control never inherits a
  // slot that belonged to another target.
  std::vector<bool> reserved(kHostSlotCount, false);
  TargetSet dormant_present;
  for (const auto* list : {&n.retired_bindings, &n.dormant_bindings}) {
    for (const RetiredBinding& record : *list) {
      if (record.slot < kHostSlotCount) reserved[record.slot] = true;
    }
  }
  // A dormant control whose law still fits waits for its own slot instead of being given a second
  // one. If its law no longer fits, it may compete for a fresh slot.
  for (const RetiredBinding& record : n.dormant_bindings) {
    const auto law = laws.find(record.target);
    if (law != laws.end() && (!law_sensitive || law->second == record.normalization)) {
      dormant_present.insert(record.target);
    }
  }
  TargetSet now_bound;
  for (const auto& bound : n.bindings) {
    if (bound) now_bound.insert(*bound);
  }

  std::vector<Target> fresh;
  for (const Target& target : new_list) {
    if (now_bound.contains(target) || dormant_present.contains(target)) continue;
    // Without a list, a control is exposed if it is new to the document or was bound under a law
    // that changed; the latter moves to a fresh slot while its old one stays retired. With a list,
    // whatever is requested and still unbound gets a slot.
    const bool wanted = selected == nullptr
                            ? (!old_catalogue.contains(target) || law_changed.contains(target)) &&
                                  !returning.contains(target)
                            : requested.contains(target);
    if (wanted) fresh.push_back(target);
  }
  // Slots are handed out lowest first. With slot 0 bound, slot 1 retired and the rest unused, two
  // fresh controls land in slots 2 and 3.
  std::vector<std::uint16_t> free_slots;
  for (std::size_t slot = 0; slot < kHostSlotCount; ++slot) {
    if (!n.bindings[slot] && !reserved[slot])
      free_slots.push_back(static_cast<std::uint16_t>(slot));
  }
  if (free_slots.size() < fresh.size()) {
    return tl::unexpected(replace_refusal(texts::kNoNeverUsedSlots));
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) n.bindings[free_slots[i]] = fresh[i];

  // Built from the effects argument because the new state's own field is left empty when the
  // document is the default one.
  auto bank = control_registry_build(n.patch, effects, n.bindings);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  for (const auto& entry : bank->slots) {
    if (!entry) continue;
    const LiveControl& control = *entry;
    const std::uint16_t slot = control.slot;
    const auto back = restored.find(slot);
    if (back != restored.end()) {
      const RetiredBinding& saved = back->second;
      // A restored slot gets back the exact bits saved with it if the control matches the record.
      // If not, control falls through to the recomputation below.
      if (control_matches_saved_value(control, saved.last_active_physical_bits,
                                      saved.normalization)) {
        n.normalized_bits[slot] = saved.last_active_normalized_bits;
        continue;
      }
    } else if (const LiveControl* before = registry_control_at(old.bank, slot);
               before != nullptr && before->target == control.target &&
               control_matches_saved_value(control,
                                           std::bit_cast<std::uint64_t>(before->current_value),
                                           live_control_value_shape(*before))) {
      continue;  // keeps the value the host last saw
    }
    // Reached by fresh controls and by those whose value or law no longer matches: the slot takes
    // the normalized form of the new document's value.
    n.normalized_bits[slot] =
        std::bit_cast<std::uint64_t>(live_control_normalized_value(control, control.current_value));
  }

  // Inference reads the new state's bindings and records, so it has to follow the last slot
  // assignment.
  AllocationHistory carried = history;
  (void)allocation_history_merge(carried, allocation_history_infer(n));
  allocation_history_store(n, carried);

  // The finished state is validated as a whole, and the registry returned with it is the one from
  // this step, not the one built above for the values.
  auto validated = host_state_validate_with_bank(n);
  if (!validated) return tl::unexpected(std::move(validated.error()));
  return ValidatedHostState{std::move(n), std::move(*validated)};
}

}  // namespace veltrane::synth_host
