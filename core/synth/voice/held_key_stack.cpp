/*
 * Keeps the held keys packed in slots 0 to `count_` - 1, oldest first. A press appends an entry,
 * and a release either removes it or leaves it with `key_down` cleared for the pedal or a hold
 * group. Lifting the group or pruning after the pedal later drops what nothing keeps any more.
 * Selection only reads the stack and returns a copy of the entry to sound.
 */
#include "core/synth/voice/held_key_stack.hpp"

namespace veltrane::synth {

void HeldKeyStack::clear() noexcept {
  for (std::optional<HeldKey>& slot : slots_) slot.reset();
  count_ = 0;
}

// Needs a live slot, so `count_` is at least 1. With A, B, C and slot 1, C moves to slot 1,
// `count_` becomes 2 and the stale copy in slot 2 is cleared.
void HeldKeyStack::remove(std::size_t slot) noexcept {
  for (std::size_t i = slot; i + 1 < count_; ++i) slots_[i] = slots_[i + 1];
  --count_;
  slots_[count_].reset();
}

// A push removes an equal identity first, so at most one entry matches. The kind is compared too:
// key 60 and note id 60 are different entries. The index holds only until the next removal.
std::optional<std::size_t> mono_held_keys_index(const HeldKeyStack& stack,
                                                const HeldKeyIdentity& identity) {
  for (std::size_t i = 0; i < stack.count_; ++i) {
    if (stack.at(i).identity == identity) return i;
  }
  return std::nullopt;
}

std::optional<HeldKey> mono_held_keys_find(const HeldKeyStack& stack,
                                           const HeldKeyIdentity& identity) {
  const std::optional<std::size_t> index = mono_held_keys_index(stack, identity);
  if (!index) return std::nullopt;
  return stack.at(*index);
}

bool mono_held_keys_push(HeldKeyStack& stack, const HeldKeyIdentity& identity, const HeldNote& note,
                         const Expression& channel) {
  // The duplicate goes first, so re-pressing a key on a full stack succeeds.
  if (const std::optional<std::size_t> index = mono_held_keys_index(stack, identity)) {
    stack.remove(*index);
  }
  // A refusal leaves the stack as it was: if a duplicate was removed above, it freed a slot and,
  // for a note, one of the 64 places, so neither limit applies.
  if (stack.count_ == kHeldKeyCapacity) return false;
  if (identity.kind == HeldKeyIdentity::Kind::Note) {
    std::size_t notes = 0;
    for (std::size_t i = 0; i < stack.count_; ++i) {
      if (stack.at(i).identity.kind == HeldKeyIdentity::Kind::Note) ++notes;
    }
    if (notes >= kHeldIdentifiedNoteLimit) return false;
  }
  // A new press starts down and without a hold. The group 0 has no effect, since `group` is
  // consulted only while `held` is set.
  stack.slots_[stack.count_] = HeldKey{note, identity, channel, true, false, 0};
  ++stack.count_;
  return true;
}

bool mono_held_keys_key_up(HeldKeyStack& stack, const HeldKeyIdentity& identity, bool sustain,
                           std::optional<HoldGroup> hold) {
  const std::optional<std::size_t> index = mono_held_keys_index(stack, identity);
  if (!index) return false;
  HeldKey& entry = stack.live(*index);
  // A repeated release changes nothing, so the hold chosen at the first one stays.
  if (!entry.key_down) return true;
  entry.key_down = false;
  entry.held = hold.has_value();
  entry.group = hold.value_or(0);
  // The pedal is not recorded in the entry: one kept by the pedal alone has both flags false,
  // which is what `mono_held_keys_prune` looks for.
  if (!sustain && !hold) stack.remove(*index);
  return true;
}

void mono_held_keys_lift_hold(HeldKeyStack& stack, HoldGroup group, bool sustain) {
  std::size_t i = 0;
  while (i < stack.count_) {
    HeldKey& entry = stack.live(i);
    if (entry.held && entry.group == group) {
      entry.held = false;
      if (!sustain && !entry.key_down) {
        // Removal shifts the next entry into slot `i`, so `i` must not advance or that entry would
        // be skipped.
        stack.remove(i);
        continue;
      }
    }
    ++i;
  }
}

// Call this only once the pedal is up; while it is down, the entries it keeps would be dropped as
// well.
void mono_held_keys_prune(HeldKeyStack& stack) {
  std::size_t i = 0;
  while (i < stack.count_) {
    const HeldKey& entry = stack.live(i);
    if (!entry.key_down && !entry.held) {
      stack.remove(i);
    } else {
      ++i;
    }
  }
}

std::optional<HeldKey> mono_held_keys_select(const HeldKeyStack& stack, NotePriority priority) {
  bool any_down = false;
  for (std::size_t i = 0; i < stack.size(); ++i) any_down = any_down || stack.at(i).key_down;
  std::optional<std::size_t> choice;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    const HeldKey& candidate = stack.at(i);
    // One pressed key rules out all kept ones: with 72 kept and 60 pressed, even `HighestKey`
    // picks 60.
    if (any_down && !candidate.key_down) continue;
    if (!choice) {
      choice = i;
      continue;
    }
    const std::uint8_t chosen_key = stack.at(*choice).note.key;
    switch (priority) {
      case NotePriority::Last:
        choice = i;
        break;
      case NotePriority::HighestKey:
        // For presses 60, 67, 64 the choice goes 60, 67 and stays 67. Equality lets a later entry
        // with the same key but another identity win.
        if (candidate.note.key >= chosen_key) choice = i;
        break;
      case NotePriority::LowestKey:
        if (candidate.note.key <= chosen_key) choice = i;
        break;
    }
  }
  if (!choice) return std::nullopt;
  HeldKey chosen = stack.at(*choice);
  if (any_down) chosen.key_down = true;
  return chosen;
}

bool mono_held_keys_set_expression(HeldKeyStack& stack, const HeldKeyIdentity& identity,
                                   const Expression& value) {
  const std::optional<std::size_t> index = mono_held_keys_index(stack, identity);
  if (!index) return false;
  HeldKey& entry = stack.live(*index);
  entry.note.expression = value;
  // The expression counts only for identified notes, so the kind has to change with it.
  entry.note.kind = HeldNote::Kind::IdentifiedWithExpression;
  return true;
}

bool mono_held_keys_set_channel_expression(HeldKeyStack& stack, const HeldKeyIdentity& identity,
                                           const Expression& value) {
  const std::optional<std::size_t> index = mono_held_keys_index(stack, identity);
  if (!index) return false;
  stack.live(*index).channel = value;
  return true;
}

}  // namespace veltrane::synth
