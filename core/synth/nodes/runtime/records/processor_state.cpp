/*
 * Moves and destroys a state whose type is known only by its kind tag, visiting the kind to
 * recover the type. Assignment resets before it takes, because take overwrites state_ without
 * freeing what it held.
 */
#include "core/synth/nodes/runtime/records/processor_state.hpp"

#include "core/synth/nodes/runtime/dispatch/kind_visit.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"

namespace veltrane::synth {

ProcessorState::ProcessorState(ProcessorState&& other) noexcept { take(other); }

void ProcessorState::take(ProcessorState& other) noexcept {
  kind_ = other.kind_;
  law_ = other.law_;
  boxed_ = other.boxed_;
  placeholder_ = other.placeholder_;
  if (other.state_ == nullptr) return;
  // The pointer must aim at this record's own buffer, not at the one in other.
  if (placeholder_) {
    state_ = inline_;
    other.state_ = nullptr;
    other.placeholder_ = false;
    return;
  }
  // Handing over the pointer leaves other empty, so the box is deleted once.
  if (other.boxed_) {
    state_ = std::exchange(other.state_, nullptr);
    return;
  }
  visit_processor_kind(kind_, [&](auto kind) {
    using State = typename ProcessorBinding<decltype(kind)::value>::State;
    if constexpr (processor_state_held_inline<State>()) {
      auto& from = *static_cast<State*>(other.state_);
      state_ = ::new (static_cast<void*>(inline_)) State(std::move(from));
    }
  });
  // Destroys the moved-from object still in other's buffer.
  other.reset();
}

ProcessorState& ProcessorState::operator=(ProcessorState&& other) noexcept {
  if (this != &other) {
    reset();
    take(other);
  }
  return *this;
}

ProcessorState::~ProcessorState() { reset(); }

void ProcessorState::reset() noexcept {
  // No object lives in a placeholder's buffer, so no destructor may run.
  if (placeholder_) {
    state_ = nullptr;
    placeholder_ = false;
  }
  if (state_ == nullptr) return;
  visit_processor_kind(kind_, [&](auto kind) {
    using State = typename ProcessorBinding<decltype(kind)::value>::State;
    auto* state = static_cast<State*>(state_);
    if (boxed_) {
      delete state;
    } else {
      state->~State();
    }
  });
  state_ = nullptr;
}

}  // namespace veltrane::synth
