/*
 * Evaluates easing curves over time and keeps what they need between frames. kit_transition_value
 * reads the stored state, samples it if the target changed, stores the result and samples that for
 * display. Cycles keep just a start time, under a key of their own.
 */
#include "kit/ui/motion/transition.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::kit {
namespace {

// The largest float below 1: a sample this close to the end is the end.
constexpr double kDoneAt = 0.9999999701976776;
constexpr double kCycleRepaintSeconds = 0.016;

double transition_frame_time(const Context& context) {
  const double now = context.time();
  return std::isfinite(now) ? now : 0.0;
}

}  // namespace

// At t = 0.25 SmoothStep gives 0.156 and EaseOutCubic 0.578.
float kit_ease(TransitionCurve curve, double t) {
  const double x = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
  switch (curve) {
    case TransitionCurve::Linear:
      return static_cast<float>(x);
    case TransitionCurve::EaseOutCubic: {
      const double u = 1.0 - x;
      return static_cast<float>(1.0 - u * u * u);
    }
    case TransitionCurve::SmoothStep:
      return static_cast<float>(x * x * (3.0 - 2.0 * x));
  }
  return static_cast<float>(x);
}

TransitionSample transition_sample(const TransitionState& state, double now) {
  float duration = state.duration;
  // With a duration of 0.2, a move from 0 to 0.25 takes 0.05 s; distances above 1 keep the full
  // 0.2.
  if (state.scale_by_distance) duration *= std::min(std::fabs(state.to - state.from), 1.0f);
  if (state.from == state.to || !(duration > 0.0f)) return {state.to, false};
  double t = (now - state.start) / static_cast<double>(duration);
  t = std::isnan(t) ? 1.0 : std::clamp(t, 0.0, 1.0);
  // Returns `to` itself rather than a blend, so a finished move rests exactly on its target.
  if (t >= kDoneAt) return {state.to, false};
  const float e = kit_ease(state.curve, t);
  return {state.from * (1.0f - e) + state.to * e, true};
}

KitTransition kit_transition_value(float duration, TransitionCurve curve, Context& context, Id id,
                                   float target, bool snap, bool scale_by_distance) {
  // A NaN target would never equal the stored one and would restart the move on each call.
  if (!std::isfinite(target)) target = 0.0f;
  if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
  const double now = transition_frame_time(context);
  const Id key = id.with("vevud-transition");

  const auto stored = context.memory().get_temp<TransitionState>(key);
  TransitionState state{now, target, target, duration, curve, scale_by_distance};
  if (duration == 0.0f || snap || (stored && stored->start > now) || !stored) {
    // Jump: the state above already holds the target.
  } else if (stored->to == target && stored->duration == duration && stored->curve == curve &&
             stored->scale_by_distance == scale_by_distance) {
    // Same request as before: keep the old start, or the move would begin again each frame.
    state = *stored;
  } else {
    // Sampled with the old curve and duration. A linear move from 0 to 1 turned back halfway
    // leaves from 0.5, with its start at now.
    state.from = transition_sample(*stored, now).value;
  }
  const TransitionSample sample = transition_sample(state, now);
  context.memory().insert_temp<TransitionState>(key, state);
  if (sample.moving) context.request_repaint();
  return {sample.moving, sample.value};
}

float kit_animation_cycle_phase(double period, Context& context, Id id, bool still, bool active) {
  const Id key = id.with("vevud-cycle");
  if (!active || still || !(period > 0.0) || !std::isfinite(period)) {
    // Forgetting the start makes the next active call begin at phase 0.
    context.memory().remove<double>(key);
    return 0.0f;
  }
  const double now = context.time();
  // A bad clock reading leaves the stored start alone, so the cycle can resume in step.
  if (!std::isfinite(now)) return 0.0f;
  double start = now;
  if (auto stored = context.memory().get_temp<double>(key)) {
    start = *stored;
  } else {
    context.memory().insert_temp<double>(key, now);
  }
  context.request_repaint_after(kCycleRepaintSeconds);
  double r = std::fmod(now - start, period);
  // fmod keeps the sign of its first argument: for now 1, start 1.5 and period 2 it gives -0.5,
  // moved here to 1.5, phase 0.75.
  if (r < 0.0) r += period;
  const float phase = static_cast<float>(r / period);
  // A remainder just below the period may round up to 1 in single precision.
  return phase < 1.0f ? phase : 0.0f;
}

}  // namespace veltrane::kit
