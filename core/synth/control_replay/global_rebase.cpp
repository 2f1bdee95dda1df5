/*
 * Builds the merged state by starting from the live one and copying in the incoming value of each
 * control that did not move since the base. A control counts as moved when its value bits, its
 * liveness or its binding differ between base and live, so a change of mode can hold back controls
 * whose own numbers are unchanged. The three mode controls are offered first, because the state
 * they leave in the result decides what it accepts from the controls that follow.
 */
#include "core/synth/control_replay/global_rebase.hpp"

#include <array>
#include <bit>
#include <cstddef>

#include "core/synth/control_replay/control_memory_merge.hpp"

namespace veltrane::synth {
namespace global_rebase_detail {

using Id = GlobalControlId;
using Binding = GlobalControlLiveDescriptor::Binding;

// Comparing bits instead of doubles makes 0.0 and -0.0 differ, and lets a NaN equal itself when
// its bits match.
std::uint64_t bits_of(double value) noexcept { return std::bit_cast<std::uint64_t>(value); }

bool differs(const GlobalControlState& a, const GlobalControlState& b, Id id) noexcept {
  return bits_of(global_control_value(a, id)) != bits_of(global_control_value(b, id));
}

// Returns null unless the state plays monophonically. The pointer refers into `state`, so it must
// not be kept past a change of its play mode.
const MonoConfig* mono_of(const GlobalControlState& state) noexcept {
  const auto* mono = std::get_if<PlayMode::Monophonic>(&state.play_mode.mode);
  return mono != nullptr ? &mono->config : nullptr;
}

constexpr std::array<Id, 3> kModeControls{Id::PlayMode, Id::GlideMode, Id::ReferenceEnabled};

}  // namespace global_rebase_detail

using namespace global_rebase_detail;

GlobalControlLiveDescriptor global_control_live_descriptor(const GlobalControlState& state,
                                                           GlobalControlId id) noexcept {
  GlobalControlLiveDescriptor out;
  // The value is read even when the control turns out not to be live.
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
      // Both conditions must hold: under an exponential law in mono mode, the two linear rates
      // report `live` false while keeping the `LinearGlide` binding.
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
    // Controls not listed above keep the defaults, live and bound `Always`, so a new
    // mode-dependent control needs its own case.
    default:
      break;
  }
  return out;
}

GlobalControlState diff_global_control_states(const GlobalControlState& base,
                                              const GlobalControlState& incoming,
                                              const GlobalControlState& current) noexcept {
  // The remembered settings merge three ways with the live state as the side
  // whose changes win; a merge that no longer validates keeps the live
  // state's own memory.
  GlobalControlState result = rebuild_global_control_state(
      current, merge_control_memory(global_controls_memory(base), global_controls_memory(incoming),
                                    global_controls_memory(current)));
  if (!global_controls_are_valid(result)) result.memory = current.memory;

  const auto moved = [&](Id id) {
    return differs(current, base, id) || !(global_control_live_descriptor(base, id) ==
                                           global_control_live_descriptor(current, id));
  };
  // Taken once from `base` and `current`, not from `result`, so the updates made while visiting
  // cannot alter these three answers.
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
    // The bounds are enumerator values of `GlobalControlId`, so reordering that enum means
    // changing them too. Ids 12 to 15 are held back by a moved play mode or a moved glide law, ids
    // 7 to 11 by the play mode alone.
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
