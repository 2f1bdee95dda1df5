/*
 * Turns the frame clock into the values a dialog is drawn with, one call per value and pass.
 * Entrance and hover rewrite their record on each animated call, so they rely on being called pass
 * after pass. The shake only reads a start time, and the two copy queries read the stamp that
 * dk_copy_feedback_start leaves.
 */
#include "kit/ui/motion/dialog_motion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "kit/ui/theme/theme.hpp"

namespace veltrane::kit {
namespace {

// Longer than the settle, so after 0.23 s frames keep coming while only `elapsed` still changes.
constexpr double kEntranceRepaintUntil = 0.348;
constexpr double kSettleSeconds = 0.23;
// The settle curve's value at its end, so that it ends exactly at 1.
constexpr double kSettleEnd = 0.9952988;
constexpr double kHoverSnap = 0.004;
constexpr double kShakeSeconds = 0.32;
constexpr double kCopySeconds = 1.8;
constexpr double kCopyProgressSeconds = 0.46;

// Zero stands in for NaN and infinity, which would otherwise spread through the sums below.
double dialog_frame_time(const Context& context) {
  const double now = context.time();
  return std::isnormal(now) ? now : 0.0;
}

bool reduced_motion(const Context& context) { return kit_theme_for_ctx(context).reduced_motion; }

// Expects elapsed ≥ 0. Halfway, at 0.085 of 0.17 s, u is 0.5 and the result 0.875.
float ease_out_cubic(double elapsed, double over) {
  const double u = 1.0 - std::min(elapsed / over, 1.0);
  return static_cast<float>(1.0 - u * u * u);
}

}  // namespace

DialogEntrance dk_entrance(Context& context, Id id, bool skip) {
  if (skip || reduced_motion(context)) return {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, true};
  const double now = dialog_frame_time(context);
  const std::uint64_t pass = context.cumulative_pass_nr();
  const Id key = id.with("dk-entrance");
  double first_seen = now;
  if (auto stored = context.memory().get_temp<DkEntranceRecord>(key)) {
    // The entrance goes on only if the last call was in this pass or the one before. With pass 10
    // stored, pass 11 continues, while pass 12 means the dialog was away and starts anew. The
    // maximum stays put instead of wrapping to 0.
    const std::uint64_t next =
        stored->pass == std::numeric_limits<std::uint64_t>::max() ? stored->pass : stored->pass + 1;
    if (next >= pass) first_seen = stored->first_seen;
  }
  // Written even after the motion has ended: a missed pass would replay the entrance.
  context.memory().insert_temp<DkEntranceRecord>(key, {first_seen, pass});

  const double elapsed = std::max(now - first_seen, 0.0);
  const double p = std::clamp(elapsed / kSettleSeconds, 0.0, 1.0);
  double settle = 0.0;
  if (p >= 1.0) {
    settle = 1.0;
  } else if (p > 0.0) {
    const double k = 7.5 * p;
    // A critically damped approach: at p = 0.5, k is 3.75 and settle about 0.89, which leaves an
    // offset of about 1.3 of the 12.
    settle = std::clamp((1.0 - std::exp(-k) * (1.0 + k)) / kSettleEnd, 0.0, 1.0);
  }
  DialogEntrance out;
  out.elapsed = static_cast<float>(elapsed);
  out.fade = ease_out_cubic(elapsed, 0.17);
  out.quick_fade = ease_out_cubic(elapsed, 0.13);
  out.settle = static_cast<float>(settle);
  out.offset = static_cast<float>(12.0 * (1.0 - settle));
  out.skipped = false;
  if (elapsed < kEntranceRepaintUntil) context.request_repaint();
  return out;
}

float dk_hover(Context& context, Id id, bool hovered) {
  const float target = hovered ? 1.0f : 0.0f;
  if (reduced_motion(context)) return target;
  const double now = dialog_frame_time(context);
  const Id key = id.with("dk-hover");
  // Without a record there is nothing to move from, so a first sight shows the target.
  float amount = target;
  if (auto stored = context.memory().get_temp<DkHoverRecord>(key)) {
    // After an idle stretch the gap may be seconds long; the cap keeps the next step to about 76%
    // of the way at rate 18.
    const double dt = std::clamp(now - stored->time, 0.0, 0.08);
    const double rate = hovered ? -18.0 : -13.0;
    amount = static_cast<float>(stored->amount +
                                (1.0 - std::exp(rate * dt)) * (target - stored->amount));
    // The exponential never quite arrives; snapping ends it, and with it the repaint requests. A
    // non-finite amount is also replaced here.
    if (!std::isfinite(amount) || std::fabs(target - amount) < kHoverSnap) amount = target;
  }
  context.memory().insert_temp<DkHoverRecord>(key, {now, amount});
  if (std::fabs(target - amount) >= kHoverSnap) context.request_repaint();
  return amount;
}

float dk_shake_offset(Context& context, Id id) {
  if (reduced_motion(context)) return 0.0f;
  const auto start = context.memory().get_temp<double>(id.with("dk-shake"));
  if (!start) return 0.0f;
  const double t = std::max(dialog_frame_time(context) - *start, 0.0);
  if (t >= kShakeSeconds) return 0.0f;
  context.request_repaint();
  // A decaying 4.5 Hz swing: the first peak, near 0.056 s, is about 4.7.
  return static_cast<float>(7.5 * std::exp(-8.5 * t) * std::sin(2.0 * std::numbers::pi * 4.5 * t));
}

// Starting again overwrites the stamp, so both queries below begin afresh.
void dk_copy_feedback_start(Context& context, Id id) {
  const double now = context.time();
  context.memory().insert_temp<double>(id.with("dk-copy-t0"), std::isfinite(now) ? now : 0.0);
  context.request_repaint();
}

bool dk_copy_feedback_active(Context& context, Id id) {
  const auto t0 = context.memory().get_temp<double>(id.with("dk-copy-t0"));
  if (!t0) return false;
  const double d = dialog_frame_time(context) - *t0;
  // Written as a negated range so that a NaN difference also counts as inactive.
  if (!(d >= 0.0 && d < kCopySeconds)) return false;
  context.request_repaint();
  return true;
}

std::optional<float> dk_copy_feedback_progress(Context& context, Id id) {
  // Reduced motion drops the progress, while dk_copy_feedback_active still reports the copy.
  if (reduced_motion(context)) return std::nullopt;
  const auto t0 = context.memory().get_temp<double>(id.with("dk-copy-t0"));
  if (!t0) return std::nullopt;
  const double d = dialog_frame_time(context) - *t0;
  if (!(d >= 0.0 && d < kCopyProgressSeconds)) return std::nullopt;
  context.request_repaint();
  return static_cast<float>(d / kCopyProgressSeconds);
}

}  // namespace veltrane::kit
