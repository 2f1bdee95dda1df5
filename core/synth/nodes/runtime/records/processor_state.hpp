// The processor state of one node record, tagged by its processor kind. The
// state's type is its kind's binding's `State`; small states live inline in
// the record, larger ones in one allocation of their own (see
// `processor_state_held_inline`). Built once per voice, moved only while the
// voice is built, destroyed with the voice (control side); reading and
// stepping allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/synth/nodes/runtime/processor_kind.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kInlineStateBytes = 64;
inline constexpr std::size_t kInlineStateAlignment = 16;

template <class State>
constexpr bool processor_state_held_inline() noexcept {
  return sizeof(State) <= kInlineStateBytes && alignof(State) <= kInlineStateAlignment &&
         std::is_nothrow_move_constructible_v<State>;
}

class ProcessorState {
 public:
  // Holds no state (a moved-from record).
  ProcessorState() noexcept = default;
  ProcessorState(ProcessorState&& other) noexcept;
  ProcessorState& operator=(ProcessorState&& other) noexcept;
  ProcessorState(const ProcessorState&) = delete;
  ProcessorState& operator=(const ProcessorState&) = delete;
  ~ProcessorState();

  bool empty() const noexcept { return state_ == nullptr; }
  ProcessorKind kind() const noexcept { return kind_; }
  // The descriptor's law byte, kept for the dispatch's refusals.
  std::uint8_t law() const noexcept { return law_; }
  bool boxed() const noexcept { return boxed_; }
  // Tagged but holding nothing (tests of the dispatch's refusals).
  bool placeholder() const noexcept { return placeholder_; }
  // Holds a state that its kind's kernel may read.
  bool holds_state() const noexcept { return state_ != nullptr && !placeholder_; }

  void* get() noexcept { return state_; }
  const void* get() const noexcept { return state_; }

 private:
  friend struct ProcessorStateAccess;

  void reset() noexcept;
  // Moves `other`'s state into this empty one.
  void take(ProcessorState& other) noexcept;

  alignas(kInlineStateAlignment) std::byte inline_[kInlineStateBytes];
  void* state_ = nullptr;
  ProcessorKind kind_ = ProcessorKind::Utility;
  std::uint8_t law_ = 0;
  bool boxed_ = false;
  bool placeholder_ = false;
};

}  // namespace veltrane::synth
