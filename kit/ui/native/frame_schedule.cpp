/*
 * Decides when the next frame may start by combining the requests with an allowance that refills
 * over time. ask and arrived record wishes, frame_started clears those it answers and spends one
 * frame of allowance, and due_at and sleep_for only read.
 */
#include "kit/ui/native/frame_schedule.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::ui {

void FrameSchedule::ask(double now, double after) {
  if (!(after > 0.0) || !std::isfinite(after)) {
    at_once_ = true;
    return;
  }
  const double at = now + after;
  // Of several later requests the earliest stays: 0.5 and then 0.1 leaves 0.1.
  if (!later_ || at < *later_) later_ = at;
}

void FrameSchedule::frame_started(double now) {
  at_once_ = false;
  if (later_ && now >= *later_) later_.reset();
  if (pace_ > 0.0 && std::isfinite(now)) {
    // Must come before last_frame_ changes, as the refill is counted from the previous frame.
    allowance_ = allowance_at(now) - 1.0;
  } else {
    allowance_ = kBurstFrames;
  }
  last_frame_ = now;
}

void FrameSchedule::set_pace(double seconds) {
  pace_ = seconds > 0.0 && std::isfinite(seconds) ? seconds : 0.0;
}

double FrameSchedule::allowance_at(double now) const {
  if (!(pace_ > 0.0) || !std::isfinite(last_frame_)) return kBurstFrames;
  return std::min(allowance_ + std::max(now - last_frame_, 0.0) / pace_, kBurstFrames);
}

double FrameSchedule::paced_from() const {
  if (!(pace_ > 0.0) || !std::isfinite(last_frame_) || allowance_ >= 1.0) {
    return -std::numeric_limits<double>::infinity();
  }
  // With a pace of 0.02 and 0.25 left, the missing 0.75 takes 0.015 s.
  return last_frame_ + (1.0 - allowance_) * pace_;
}

std::optional<double> FrameSchedule::due_at(double now) const {
  std::optional<double> asked;
  if (at_once_) {
    asked = now;
  } else {
    asked = later_;
  }
  if (asked && *asked < paced_from()) asked = paced_from();
  return asked;
}

std::optional<double> FrameSchedule::sleep_for(double now, std::optional<double> other) const {
  std::optional<double> until = due_at(now);
  if (other && (!until || *other < *until)) until = other;
  if (!until) return std::nullopt;
  // A deadline already past gives 0, not a negative wait.
  return std::max(*until - now, 0.0);
}

}  // namespace veltrane::ui
