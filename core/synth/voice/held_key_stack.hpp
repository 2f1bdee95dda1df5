// The keys a monophonic voice keeps in mind: every key and identified note
// still pressed or kept by the pedal or a hold group, in press order, so that
// when the sounding key is let go the voice can pick the next one by its
// note priority and sound it with that key's own start values. A fixed
// array: the audio thread never allocates for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/base/internal_error.hpp"
#include "core/synth/patch/voicing.hpp"
#include "core/synth/voice/note.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kHeldKeyCapacity = 192;
inline constexpr std::size_t kHeldIdentifiedNoteLimit = 64;

struct HeldKeyIdentity {
  enum class Kind : std::uint8_t { Key, Note };
  Kind kind = Kind::Key;
  // The key for Key, the NoteId for Note.
  std::uint64_t value = 0;

  static HeldKeyIdentity key(std::uint8_t key) noexcept { return {Kind::Key, key}; }
  static HeldKeyIdentity note(NoteId id) noexcept { return {Kind::Note, id}; }
  friend bool operator==(const HeldKeyIdentity&, const HeldKeyIdentity&) = default;
};

// A key's start values, kept so that it can be sounded again.
struct HeldNote {
  enum class Kind : std::uint8_t { Key, IdentifiedWithExpression };
  Kind kind = Kind::Key;
  // Meaningful for identified notes.
  Expression expression;
  float detune_cents = 0.0f;
  // As received.
  float velocity = 0.0f;
  // The pitch clamped to 127.
  std::uint8_t key = 0;
  friend bool operator==(const HeldNote&, const HeldNote&) = default;
};

struct HeldKey {
  HeldNote note;
  HeldKeyIdentity identity;
  // Zeros when the note came without one.
  Expression channel;
  bool key_down = false;
  bool held = false;
  HoldGroup group = 0;
  friend bool operator==(const HeldKey&, const HeldKey&) = default;
};

class HeldKeyStack {
 public:
  std::size_t size() const noexcept { return count_; }
  // The live entry at `slot` (0 the oldest). An empty slot inside the live
  // range is an internal error.
  const HeldKey& at(std::size_t slot) const {
    base::ensure(slot < count_ && slots_[slot].has_value(), "occupied");
    return *slots_[slot];
  }
  // Every slot empty.
  void clear() noexcept;

 private:
  friend std::optional<std::size_t> mono_held_keys_index(const HeldKeyStack&,
                                                         const HeldKeyIdentity&);
  friend bool mono_held_keys_push(HeldKeyStack&, const HeldKeyIdentity&, const HeldNote&,
                                  const Expression&);
  friend bool mono_held_keys_key_up(HeldKeyStack&, const HeldKeyIdentity&, bool,
                                    std::optional<HoldGroup>);
  friend void mono_held_keys_lift_hold(HeldKeyStack&, HoldGroup, bool);
  friend void mono_held_keys_prune(HeldKeyStack&);
  friend bool mono_held_keys_set_expression(HeldKeyStack&, const HeldKeyIdentity&,
                                            const Expression&);
  friend bool mono_held_keys_set_channel_expression(HeldKeyStack&, const HeldKeyIdentity&,
                                                    const Expression&);

  HeldKey& live(std::size_t slot) {
    base::ensure(slot < count_ && slots_[slot].has_value(), "occupied");
    return *slots_[slot];
  }
  // Closes the gap so the rest stay in press order.
  void remove(std::size_t slot) noexcept;

  std::array<std::optional<HeldKey>, kHeldKeyCapacity> slots_{};
  std::size_t count_ = 0;
};

// Every operation acts on the first live entry, from the oldest, whose
// identity matches.
std::optional<std::size_t> mono_held_keys_index(const HeldKeyStack& stack,
                                                const HeldKeyIdentity& identity);
std::optional<HeldKey> mono_held_keys_find(const HeldKeyStack& stack,
                                           const HeldKeyIdentity& identity);
// A press; a key already on the stack moves to the top. Refused (false) on
// a full stack or past 64 identified notes.
bool mono_held_keys_push(HeldKeyStack& stack, const HeldKeyIdentity& identity, const HeldNote& note,
                         const Expression& channel);
// A key let go: the entry stays while the pedal or the given hold group
// keeps it. False when no entry matches.
bool mono_held_keys_key_up(HeldKeyStack& stack, const HeldKeyIdentity& identity, bool sustain,
                           std::optional<HoldGroup> hold);
void mono_held_keys_lift_hold(HeldKeyStack& stack, HoldGroup group, bool sustain);
// Drops every entry neither pressed nor held (the pedal was lifted).
void mono_held_keys_prune(HeldKeyStack& stack);
// The entry that should sound: among the pressed keys if any, else among
// the kept ones; ties go to the later press.
std::optional<HeldKey> mono_held_keys_select(const HeldKeyStack& stack, NotePriority priority);
bool mono_held_keys_set_expression(HeldKeyStack& stack, const HeldKeyIdentity& identity,
                                   const Expression& value);
bool mono_held_keys_set_channel_expression(HeldKeyStack& stack, const HeldKeyIdentity& identity,
                                           const Expression& value);

}  // namespace veltrane::synth
