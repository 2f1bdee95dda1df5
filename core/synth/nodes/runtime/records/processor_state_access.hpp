// Typed access to a processor state, for the runtime's own table sources
// (they include every binding).
#pragma once

#include <new>
#include <utility>

#include "core/synth/nodes/runtime/bindings/all_bindings.hpp"
#include "core/synth/nodes/runtime/records/processor_state.hpp"

namespace veltrane::synth {

template <ProcessorKind Kind>
using ProcessorStateOf = typename ProcessorBinding<Kind>::State;

struct ProcessorStateAccess {
  template <ProcessorKind Kind>
  static ProcessorState make(ProcessorStateOf<Kind>&& value, std::uint8_t law) {
    using State = ProcessorStateOf<Kind>;
    ProcessorState state;
    if constexpr (processor_state_held_inline<State>()) {
      state.state_ = ::new (static_cast<void*>(state.inline_)) State(std::move(value));
      state.boxed_ = false;
    } else {
      state.state_ = new State(std::move(value));
      state.boxed_ = true;
    }
    state.kind_ = Kind;
    state.law_ = law;
    return state;
  }

  // A state tagged `kind` that holds nothing and is never read: for tests of
  // what the dispatch refuses before it reaches a kernel, whether or not the
  // kind is part of the build.
  static ProcessorState placeholder(ProcessorKind kind, std::uint8_t law = 0) noexcept {
    ProcessorState state;
    state.state_ = state.inline_;
    state.kind_ = kind;
    state.law_ = law;
    state.placeholder_ = true;
    return state;
  }

  template <ProcessorKind Kind>
  static ProcessorStateOf<Kind>& get(ProcessorState& state) noexcept {
    return *static_cast<ProcessorStateOf<Kind>*>(state.state_);
  }
  template <ProcessorKind Kind>
  static const ProcessorStateOf<Kind>& get(const ProcessorState& state) noexcept {
    return *static_cast<const ProcessorStateOf<Kind>*>(state.state_);
  }
};

// The state record's own storage: nothing when held inline, else its size
// and one allocation.
template <class State>
constexpr storage::StorageSize processor_state_record_storage() noexcept {
  if constexpr (processor_state_held_inline<State>()) {
    return {};
  } else {
    return {sizeof(State), 1};
  }
}

}  // namespace veltrane::synth
