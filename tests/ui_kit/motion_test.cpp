/*
 * Checks the easing curves, value transitions, cycle phases and dialog motions by running single
 * frames at chosen clock times. A test's helper usually calls the motion function inside
 * ClockedContext::frame_at and returns the repaint delay that the frame asked for, so both the
 * value and the wish for another frame can be checked. The motions keep their records in the
 * context under an id, which makes the order of calls within a test matter: each frame builds on
 * the ones before it. Fresh contexts separate unrelated cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "kit/ui/motion/dialog_motion.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit_fixture.hpp"

namespace veltrane::kit {
namespace {

using testing::ClockedContext;

// One frame of a transition: the result and the repaint the frame asked for.
struct Step {
  KitTransition result;
  // Empty when the frame asked for no repaint; 0.0 asks for one at once.
  std::optional<double> repaint;
};

// One context and one id for the rig's lifetime, so successive calls to at follow the same
// transition. A test that needs a clean start makes a new rig.
struct TransitionRig {
  ClockedContext c;
  Id id = Id::make("fader");
  Step at(double time, float target, float duration = 0.1f,
          TransitionCurve curve = TransitionCurve::Linear, bool snap = false, bool scale = false) {
    Step step;
    step.repaint = c.frame_at(time, [&](Context& ctx) {
      step.result = kit_transition_value(duration, curve, ctx, id, target, snap, scale);
    });
    return step;
  }
};

// The expected values follow from the formulas. Ease-out at 0.5 is 1 - 0.5³ = 0.875, and
// smoothstep at 0.25 is 3 · 0.0625 - 2 · 0.015625 = 0.15625.
TEST(KitEase, CurvesAndClamping) {
  EXPECT_EQ(kit_ease(TransitionCurve::Linear, 0.25), 0.25f);
  EXPECT_FLOAT_EQ(kit_ease(TransitionCurve::EaseOutCubic, 0.5), 0.875f);
  EXPECT_FLOAT_EQ(kit_ease(TransitionCurve::SmoothStep, 0.25), 0.15625f);
  EXPECT_EQ(kit_ease(TransitionCurve::SmoothStep, 3.0), 1.0f);
  EXPECT_EQ(kit_ease(TransitionCurve::EaseOutCubic, -1.0), 0.0f);
  // Finite input is clamped to 0 to 1, but infinity is treated like NaN and gives 0, not 1.
  EXPECT_EQ(kit_ease(TransitionCurve::Linear, NAN), 0.0f);
  EXPECT_EQ(kit_ease(TransitionCurve::Linear, INFINITY), 0.0f);
}

TEST(TransitionSample, EndsJustBeforeOne) {
  // Starts at 1.0, runs from 0 to 1 and lasts 1 second, so 1.5 is half way.
  const TransitionState s{1.0, 0.0f, 1.0f, 1.0f, TransitionCurve::Linear, false};
  const TransitionSample mid = transition_sample(s, 1.5);
  EXPECT_TRUE(mid.moving);
  EXPECT_FLOAT_EQ(mid.value, 0.5f);
  // Within one float step of the end counts as the end.
  const TransitionSample end = transition_sample(s, 1.0 + 0.99999998);
  // The fraction 0.99999998 becomes 1.0f as a float, since floats just below 1 lie about 6e-8
  // apart.
  EXPECT_FALSE(end.moving);
  EXPECT_EQ(end.value, 1.0f);
  // Equal ends count as at rest even in the middle of the duration, and a duration of zero gives
  // the end value at the very start instead of dividing by zero.
  EXPECT_FALSE(transition_sample({1.0, 0.5f, 0.5f, 1.0f, {}, false}, 1.1).moving);
  EXPECT_EQ(transition_sample({1.0, 0.0f, 1.0f, 0.0f, {}, false}, 1.0).value, 1.0f);
}

TEST(KitTransitionValue, FirstSightShowsTheTargetWithoutRepaint) {
  TransitionRig rig;
  // An id without a record takes its target as the shown value. A control that appears for the
  // first time thus doesn't sweep in from 0.
  const Step first = rig.at(1.0, 0.7f);
  EXPECT_FALSE(first.result.moving);
  EXPECT_EQ(first.result.value, 0.7f);
  EXPECT_FALSE(first.repaint.has_value());
  // Unchanged afterwards: nothing moves, nothing is asked for.
  const Step again = rig.at(1.5, 0.7f);
  EXPECT_FALSE(again.result.moving);
  EXPECT_FALSE(again.repaint.has_value());
}

TEST(KitTransitionValue, TargetChangeMidFlightContinuesFromTheShownValue) {
  TransitionRig rig;
  // This first call only sets the resting value 0; the change of target at 2.0 is what starts the
  // motion.
  rig.at(1.0, 0.0f);
  const Step start = rig.at(2.0, 1.0f);
  EXPECT_TRUE(start.result.moving);
  EXPECT_EQ(start.result.value, 0.0f);
  EXPECT_EQ(start.repaint, 0.0);
  const Step half = rig.at(2.05, 1.0f);
  EXPECT_NEAR(half.result.value, 0.5f, 1e-5f);
  EXPECT_EQ(half.repaint, 0.0);
  // Back to 0 from 0.5, over the full duration again.
  const Step turn = rig.at(2.05, 0.0f);
  EXPECT_NEAR(turn.result.value, 0.5f, 1e-5f);
  EXPECT_TRUE(turn.result.moving);
  // The way back runs from 0.5 at 2.05 to 0 at 2.15. Half of it has passed at 2.1, which leaves
  // 0.25, and 2.16 is past the end.
  EXPECT_NEAR(rig.at(2.1, 0.0f).result.value, 0.25f, 1e-5f);
  const Step done = rig.at(2.16, 0.0f);
  EXPECT_FALSE(done.result.moving);
  EXPECT_EQ(done.result.value, 0.0f);
  EXPECT_FALSE(done.repaint.has_value());
}

// The distance from 0.2 to 0.3 is 0.1, so the duration of 0.1 s shrinks to 0.01 s. Half of that,
// at 1.005, shows 0.25, and 1.0101 lies just past the end.
TEST(KitTransitionValue, ScaleByDistanceShortensShortMoves) {
  TransitionRig rig;
  auto at = [&](double t, float target) {
    return rig.at(t, target, 0.1f, TransitionCurve::Linear, false, true);
  };
  at(1.0, 0.2f);
  EXPECT_TRUE(at(1.0, 0.3f).result.moving);
  EXPECT_NEAR(at(1.005, 0.3f).result.value, 0.25f, 1e-4f);
  const Step done = at(1.0101, 0.3f);
  EXPECT_FALSE(done.result.moving);
  EXPECT_EQ(done.result.value, 0.3f);
  EXPECT_FALSE(done.repaint.has_value());
}

TEST(KitTransitionValue, JumpsAndBadInput) {
  struct Case {
    const char* name;
    float target;
    float duration;
    bool snap;
    double time;
    float expected;
  };
  // Each case starts from a transition from 0 toward 1 begun at 5.0.
  const Case cases[] = {
      {"snap", 0.4f, 0.1f, true, 5.01, 0.4f},
      {"zero duration", 0.4f, 0.0f, false, 5.01, 0.4f},
      {"negative duration", 0.4f, -1.0f, false, 5.01, 0.4f},
      {"nan duration", 0.4f, NAN, false, 5.01, 0.4f},
      {"nan target", NAN, 0.1f, true, 5.01, 0.0f},
      {"clock ran backwards", 1.0f, 0.1f, false, 4.0, 1.0f},
  };
  for (const Case& c : cases) {
    TransitionRig rig;
    // The rig needs this resting frame at 0. Without it the frame at 5.0 would be the first sight
    // of the id and would show 1 without moving.
    rig.at(4.5, 0.0f);
    ASSERT_TRUE(rig.at(5.0, 1.0f).result.moving);
    const Step step = rig.at(c.time, c.target, c.duration, TransitionCurve::Linear, c.snap);
    // The cases share one rule: the value lands at once and no more frames are asked for. A NaN
    // target lands on 0, and a clock earlier than the recorded start lands on the target.
    EXPECT_FALSE(step.result.moving) << c.name;
    EXPECT_EQ(step.result.value, c.expected) << c.name;
    EXPECT_FALSE(step.repaint.has_value()) << c.name;
  }
  // A NaN target without snap animates toward 0.
  TransitionRig rig;
  rig.at(1.0, 1.0f);
  const Step toward_zero = rig.at(1.05, NAN);
  EXPECT_TRUE(toward_zero.result.moving);
  EXPECT_NEAR(rig.at(1.1, NAN).result.value, 0.5f, 1e-5f);
}

TEST(KitAnimationCyclePhase, PhasesRestartAndRepaintCadence) {
  ClockedContext c;
  const Id id = Id::make("spinner");
  auto phase = [&](double t, bool active, double period = 1.0, bool still = false) {
    // Starts at -1, outside the range of phases, so a frame that never ran the body would fail the
    // checks.
    float out = -1.0f;
    const auto repaint = c.frame_at(
        t, [&](Context& ctx) { out = kit_animation_cycle_phase(period, ctx, id, still, active); });
    return std::make_pair(out, repaint);
  };
  // The first active frame sets the start of the cycle, so the phase is 0 whatever the clock says.
  // The spinner asks for its next frame after 0.016 s, not at once.
  EXPECT_EQ(phase(10.0, true), std::make_pair(0.0f, std::optional<double>(0.016)));
  EXPECT_FLOAT_EQ(phase(10.25, true).first, 0.25f);
  EXPECT_FLOAT_EQ(phase(10.75, true).first, 0.75f);
  // 2.5 periods after the start at 10.0, and the whole ones drop out.
  EXPECT_FLOAT_EQ(phase(12.5, true).first, 0.5f);
  // Inactive: 0, no frame asked for, and the next start is fresh.
  EXPECT_EQ(phase(13.0, false), std::make_pair(0.0f, std::optional<double>()));
  // Counted from the old start at 10.0 this would be 0.3; the inactive frame has cleared that
  // start.
  EXPECT_EQ(phase(13.3, true).first, 0.0f);
  EXPECT_FLOAT_EQ(phase(13.55, true).first, 0.25f);
  EXPECT_EQ(phase(13.6, true, 1.0, true).first, 0.0f);
  // The still frame clears the start as well: counted from 13.3 the phase would be 0.4.
  EXPECT_EQ(phase(13.7, true).first, 0.0f);
  // A period that is zero, negative or not finite gives phase 0 and no repaint, even while active.
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    EXPECT_EQ(phase(14.0, true, bad), std::make_pair(0.0f, std::optional<double>())) << bad;
  }
}

TEST(DialogEntrance, KeepsItsStartAcrossConsecutivePassesAndRestartsAfterAGap) {
  ClockedContext c;
  const Id id = Id::make("dialog");
  std::vector<std::pair<std::uint64_t, DialogEntrance>> shown;
  for (int frame = 0; frame < 30; ++frame) {
    c.frame_at(0.1 * frame, [&](Context& ctx) {
      const std::uint64_t pass = ctx.cumulative_pass_nr();
      // The entrance is called on three passes in a row and once more after a gap. Passes are
      // picked by the context's own counter, the number that tells whether two calls were
      // consecutive.
      if (pass == 10 || pass == 11 || pass == 12 || pass == 20) {
        shown.emplace_back(pass, dk_entrance(ctx, id, false));
      }
    });
  }
  // Stops the test if a pass was missed, since the lines below index all four entries.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].second.elapsed, 0.0f);
  EXPECT_EQ(shown[0].second.fade, 0.0f);
  EXPECT_EQ(shown[0].second.settle, 0.0f);
  EXPECT_EQ(shown[0].second.offset, 12.0f);
  EXPECT_NEAR(shown[1].second.elapsed, 0.1f, 1e-5f);
  EXPECT_NEAR(shown[2].second.elapsed, 0.2f, 1e-5f);
  EXPECT_EQ(shown[3].first, 20u);
  // The start from pass 10 would give 1.0 s here. The unused passes 13 to 19 make the dialog count
  // as newly opened, so it begins again with the full offset.
  EXPECT_EQ(shown[3].second.elapsed, 0.0f);
  EXPECT_EQ(shown[3].second.offset, 12.0f);
}

TEST(DialogEntrance, SettlesExactlyAndStopsAskingForFrames) {
  ClockedContext c;
  const Id id = Id::make("dialog");
  auto at = [&](double t) {
    DialogEntrance e;
    const auto repaint = c.frame_at(t, [&](Context& ctx) { e = dk_entrance(ctx, id, false); });
    return std::make_pair(e, repaint);
  };
  const auto start = at(0.0);
  EXPECT_EQ(start.second, 0.0);
  EXPECT_FALSE(start.first.skipped);
  // One millisecond before the end at 0.23 s the settle is close to 1 but must not be there yet;
  // at 0.23 it is exactly 1 and the offset exactly 0.
  const auto early = at(0.229);
  EXPECT_LT(early.first.settle, 1.0f);
  EXPECT_GT(early.first.settle, 0.99f);
  EXPECT_FLOAT_EQ(early.first.fade, 1.0f);
  const auto settled = at(0.23);
  EXPECT_EQ(settled.first.settle, 1.0f);
  EXPECT_EQ(settled.first.offset, 0.0f);
  // Frames are still asked for after the settle has ended. They stop between 0.347 and 0.348 s.
  EXPECT_EQ(settled.second, 0.0);
  EXPECT_EQ(at(0.347).second, 0.0);
  EXPECT_FALSE(at(0.348).second.has_value());
  EXPECT_FALSE(at(1.0).second.has_value());
}

TEST(DialogMotion, ReducedMotionSkipsWithoutFrames) {
  ClockedContext c;
  KitTheme calm = kit_dark_theme();
  calm.reduced_motion = true;
  install_kit_theme(c.context, calm);
  const Id id = Id::make("dialog");
  // Records a shake begun 0.1 s before the frame below, so the zero offset comes from reduced
  // motion and not from the lack of a shake.
  c.context.memory().insert_temp<double>(id.with("dk-shake"), 0.9);
  DialogEntrance e;
  float hover = -1.0f;
  float shake = -1.0f;
  // The start values of hover, shake and progress are ones the checks reject, so each has to be
  // written by its function.
  std::optional<float> progress = 0.0f;
  const auto repaint = c.frame_at(1.0, [&](Context& ctx) {
    e = dk_entrance(ctx, id, false);
    hover = dk_hover(ctx, id, true);
    shake = dk_shake_offset(ctx, id);
    progress = dk_copy_feedback_progress(ctx, id);
  });
  EXPECT_TRUE(e.skipped);
  EXPECT_EQ(e.settle, 1.0f);
  EXPECT_EQ(e.offset, 0.0f);
  EXPECT_EQ(hover, 1.0f);
  EXPECT_EQ(shake, 0.0f);
  EXPECT_FALSE(progress.has_value());
  EXPECT_FALSE(repaint.has_value());
  // The skip flag does the same without the theme.
  ClockedContext plain;
  plain.frame_at(1.0, [&](Context& ctx) { e = dk_entrance(ctx, id, true); });
  EXPECT_TRUE(e.skipped);
}

TEST(DialogHover, ApproachesWithCappedStepAndSnapsNearTheTarget) {
  ClockedContext c;
  const Id id = Id::make("close");
  float amount = -1.0f;
  auto at = [&](double t, bool hovered) {
    return c.frame_at(t, [&](Context& ctx) { amount = dk_hover(ctx, id, hovered); });
  };
  EXPECT_FALSE(at(1.0, false).has_value());
  EXPECT_EQ(amount, 0.0f);
  // After a 1 s pause the step is that of 0.08 s.
  EXPECT_EQ(at(2.0, true), 0.0);
  // 1 - e^(-1.44) is about 0.763. Without the cap, the full second would have brought the amount
  // to almost 1.
  EXPECT_FLOAT_EQ(amount, static_cast<float>(1.0 - std::exp(-18.0 * 0.08)));
  // The record carries the time of the next frame, so no time passes and the move from 0.997 to 1
  // is purely the snap. It also ends the repaints.
  c.context.memory().insert_temp<DkHoverRecord>(id.with("dk-hover"), {3.0, 0.997f});
  EXPECT_FALSE(at(3.0, true).has_value());
  EXPECT_EQ(amount, 1.0f);
  // Leaving decays at the slower rate.
  at(3.05, false);
  // From 1 at 3.0, e^(-0.65) is about 0.522. The step of 0.05 s is below the cap of 0.08 s and
  // counts in full.
  EXPECT_FLOAT_EQ(amount, static_cast<float>(std::exp(-13.0 * 0.05)));
}

TEST(DialogCopyFeedback, ActiveFor1800MsProgressFor460Ms) {
  ClockedContext c;
  const Id id = Id::make("about");
  bool active = true;
  std::optional<float> progress;
  auto at = [&](double t) {
    return c.frame_at(t, [&](Context& ctx) {
      active = dk_copy_feedback_active(ctx, id);
      progress = dk_copy_feedback_progress(ctx, id);
    });
  };
  EXPECT_FALSE(at(0.5).has_value());
  EXPECT_FALSE(active);
  EXPECT_FALSE(progress.has_value());
  // The feedback starts at 0.2, earlier than the frame before it, and the times below count from
  // here.
  EXPECT_EQ(c.frame_at(0.2, [&](Context& ctx) { dk_copy_feedback_start(ctx, id); }), 0.0);
  at(0.43);
  EXPECT_TRUE(active);
  ASSERT_TRUE(progress.has_value());
  // 0.23 s of the 0.46 s have passed.
  EXPECT_NEAR(*progress, 0.5f, 1e-5f);
  // 0.5 s in, the progress is over while the feedback stays active, so the two have to be asked
  // for separately.
  EXPECT_EQ(at(0.7), 0.0);
  EXPECT_TRUE(active);
  EXPECT_FALSE(progress.has_value());
  at(1.99);
  EXPECT_TRUE(active);
  // 2.0 − 0.2 is exactly 1.8 in double precision.
  EXPECT_FALSE(at(2.0).has_value());
  // The end is exclusive: at exactly 1.8 s the feedback is already off, and no frame is asked for.
  EXPECT_FALSE(active);
}

TEST(DialogShake, DampedWobbleWhileRecorded) {
  ClockedContext c;
  const Id id = Id::make("dialog");
  float offset = -1.0f;
  auto at = [&](double t) {
    return c.frame_at(t, [&](Context& ctx) { offset = dk_shake_offset(ctx, id); });
  };
  EXPECT_FALSE(at(1.0).has_value());
  EXPECT_EQ(offset, 0.0f);
  // A shake is nothing more than its start time, stored under this key; without the record the
  // offset stays 0.
  c.context.memory().insert_temp<double>(id.with("dk-shake"), 1.0);
  // A quarter wave of 4.5 Hz in: the sine is 1.
  EXPECT_EQ(at(1.0 + 1.0 / 18.0), 0.0);
  // At 1/18 s the damping leaves e^(-8.5/18), about 0.62, of the 7.5 points, so the offset is
  // about 4.68.
  EXPECT_NEAR(offset, 7.5f * std::exp(-8.5f / 18.0f), 1e-4f);
  // After 0.33 s the shake is over: the offset is exactly 0 rather than a small remainder, and the
  // repaints stop.
  EXPECT_FALSE(at(1.33).has_value());
  EXPECT_EQ(offset, 0.0f);
}

}  // namespace
}  // namespace veltrane::kit
