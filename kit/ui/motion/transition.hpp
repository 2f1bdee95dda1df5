// Animation primitives kept per id in temporary GUI memory: a transition
// moves a value toward a target along an easing curve; a cycle gives the
// phase of a repeating motion. Both ask for frames only while something moves.
#pragma once

#include <cstdint>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit {

using ui::Context;
using ui::Id;

enum class TransitionCurve : std::uint8_t { Linear = 0, EaseOutCubic = 1, SmoothStep = 2 };

struct TransitionState {
  double start = 0.0;
  float from = 0.0f;
  float to = 0.0f;
  float duration = 0.0f;
  TransitionCurve curve = TransitionCurve::Linear;
  // Moves shorter than 1 take proportionally less time.
  bool scale_by_distance = false;
  friend bool operator==(const TransitionState&, const TransitionState&) = default;
};

struct TransitionSample {
  float value = 0.0f;
  bool moving = false;
};

// t clamped to 0..1 (non-finite counts as 0), then eased.
float kit_ease(TransitionCurve curve, double t);
TransitionSample transition_sample(const TransitionState& state, double now);

struct KitTransition {
  bool moving = false;
  float value = 0.0f;
};

// The value shown for `id` this frame. A first sight, a zero duration, the
// snap flag or a clock that ran backwards shows the target at once; a change
// of target in flight continues from the value on screen.
KitTransition kit_transition_value(float duration, TransitionCurve curve, Context& context, Id id,
                                   float target, bool snap, bool scale_by_distance);

// The phase (0 ≤ phase < 1) of a cycle of `period` seconds that started when
// it became active; an inactive or still cycle returns 0 and restarts later.
float kit_animation_cycle_phase(double period, Context& context, Id id, bool still, bool active);

}  // namespace veltrane::kit
