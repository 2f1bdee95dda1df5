#include "core/synth/control_replay/global_rebase.hpp"

#include <array>
#include <bit>
#include <cstddef>

namespace veltrane::synth {
namespace global_rebase_detail {

using Id = GlobalControlId;
using Binding = GlobalControlLiveDescriptor::Binding;

std::uint64_t bits_of(double value) noexcept { return std::bit_cast<std::uint64_t>(value); }

bool differs(const GlobalControlState& a, const GlobalControlState& b, Id id) noexcept {
  return bits_of(global_control_value(a, id)) != bits_of(global_control_value(b, id));
}

const MonoConfig* mono_of(const GlobalControlState& state) noexcept {
  const auto* mono = std::get_if<PlayMode::Monophonic>(&state.play_mode.mode);
  return mono != nullptr ? &mono->config : nullptr;
}

// One remembered part of the state: its presence bit and whether two
// states hold the same part (presence and content).
template <class Part>
bool same_part(const GlobalControlState& a, const GlobalControlState& b, std::uint8_t flag,
               Part GlobalControlState::Memory::*part) noexcept {
  const bool in_a = (a.memory.flags & kMemoryExists) != 0 && (a.memory.flags & flag) != 0;
  const bool in_b = (b.memory.flags & kMemoryExists) != 0 && (b.memory.flags & flag) != 0;
  if (in_a != in_b) return false;
  return !in_a || a.memory.*part == b.memory.*part;
}

bool same_reference_part(const GlobalControlState& a, const GlobalControlState& b) noexcept {
  const bool in_a =
      (a.memory.flags & kMemoryExists) != 0 && (a.memory.flags & kMemoryReference) != 0;
  const bool in_b =
      (b.memory.flags & kMemoryExists) != 0 && (b.memory.flags & kMemoryReference) != 0;
  if (in_a != in_b) return false;
  return !in_a || bits_of(a.memory.reference) == bits_of(b.memory.reference);
}

// The part and its bit copied from `from` into `into`.
template <class Part>
void take_part(GlobalControlState& into, const GlobalControlState& from, std::uint8_t flag,
               Part GlobalControlState::Memory::*part) noexcept {
  into.memory.*part = from.memory.*part;
  if ((from.memory.flags & flag) != 0 && (from.memory.flags & kMemoryExists) != 0) {
    into.memory.flags = static_cast<std::uint8_t>(into.memory.flags | flag | kMemoryExists);
  } else {
    into.memory.flags = static_cast<std::uint8_t>(into.memory.flags & ~flag);
  }
}

// The remembered settings: a part the player changed (current differs from
// base) stays as current holds it; any other part follows incoming.
void merge_remembered(GlobalControlState& result, const GlobalControlState& base,
                      const GlobalControlState& incoming,
                      const GlobalControlState& current) noexcept {
  using Memory = GlobalControlState::Memory;
  const GlobalControlState& mono_from =
      same_part(current, base, kMemoryMono, &Memory::mono) ? incoming : current;
  take_part(result, mono_from, kMemoryMono, &Memory::mono);
  const GlobalControlState& linear_from =
      same_part(current, base, kMemoryLinear, &Memory::linear) ? incoming : current;
  take_part(result, linear_from, kMemoryLinear, &Memory::linear);
  const GlobalControlState& exponential_from =
      same_part(current, base, kMemoryExponential, &Memory::exponential) ? incoming : current;
  take_part(result, exponential_from, kMemoryExponential, &Memory::exponential);
  const GlobalControlState& reference_from =
      same_reference_part(current, base) ? incoming : current;
  take_part(result, reference_from, kMemoryReference, &Memory::reference);
  if ((result.memory.flags &
       (kMemoryMono | kMemoryLinear | kMemoryExponential | kMemoryReference)) == 0) {
    result.memory.flags = 0;
  }
  // A merge that no longer validates keeps current's own memory.
  if (!global_controls_are_valid(result)) result.memory = current.memory;
}

constexpr std::array<Id, 3> kModeControls{Id::PlayMode, Id::GlideMode, Id::ReferenceEnabled};

}  // namespace global_rebase_detail

using namespace global_rebase_detail;

GlobalControlLiveDescriptor global_control_live_descriptor(const GlobalControlState& state,
                                                           GlobalControlId id) noexcept {
  GlobalControlLiveDescriptor out;
  out.value_bits = bits_of(global_control_value(state, id));
  const MonoConfig* mono = mono_of(state);
  switch (id) {
    case Id::Priority:
    case Id::Legato:
    case Id::LegatoVelocity:
    case Id::GlideApplication:
    case Id::GlideMode:
      out.binding = Binding::Mono;
      out.live = mono != nullptr;
      break;
    case Id::LinearGlideRise:
    case Id::LinearGlideFall:
      out.binding = Binding::LinearGlide;
      out.live = mono != nullptr && std::holds_alternative<Glide::Linear>(mono->glide.law);
      break;
    case Id::ExponentialGlideRise:
    case Id::ExponentialGlideFall:
      out.binding = Binding::ExponentialGlide;
      out.live = mono != nullptr && std::holds_alternative<Glide::Exponential>(mono->glide.law);
      break;
    case Id::ReferenceHz:
      out.binding = Binding::Reference;
      out.live = state.tuning.reference_hz.has_value();
      break;
    default:
      break;
  }
  return out;
}

GlobalControlState diff_global_control_states(const GlobalControlState& base,
                                              const GlobalControlState& incoming,
                                              const GlobalControlState& current) noexcept {
  GlobalControlState result = current;
  merge_remembered(result, base, incoming, current);

  const auto moved = [&](Id id) {
    return differs(current, base, id) || !(global_control_live_descriptor(base, id) ==
                                           global_control_live_descriptor(current, id));
  };
  const bool play_mode_moved = moved(Id::PlayMode);
  const bool glide_law_moved = moved(Id::GlideMode);
  const bool reference_moved = moved(Id::ReferenceEnabled);

  const auto visit = [&](Id id) {
    const auto n = static_cast<std::size_t>(id);
    if (differs(current, base, id)) return;
    if (!(global_control_live_descriptor(base, id) ==
          global_control_live_descriptor(current, id))) {
      return;
    }
    if (play_mode_moved && n >= 7 && n <= 15) return;
    if (glide_law_moved && n >= 12 && n <= 15) return;
    if (reference_moved && id == Id::ReferenceHz) return;
    if (differs(result, incoming, id)) {
      accept_global_control_update(result, id, global_control_value(incoming, id));
    }
  };
  for (Id id : kModeControls) visit(id);
  for (std::size_t n = 0; n < kGlobalControlCount; ++n) {
    const auto id = static_cast<Id>(n);
    if (id == Id::PlayMode || id == Id::GlideMode || id == Id::ReferenceEnabled) continue;
    visit(id);
  }
  return result;
}

}  // namespace veltrane::synth
