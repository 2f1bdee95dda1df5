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
  if (!later_ || at < *later_) later_ = at;
}

void FrameSchedule::frame_started(double now) {
  at_once_ = false;
  if (later_ && now >= *later_) later_.reset();
}

std::optional<double> FrameSchedule::due_at(double now) const {
  if (at_once_) return now;
  return later_;
}

std::optional<double> FrameSchedule::sleep_for(double now, std::optional<double> other) const {
  std::optional<double> until = due_at(now);
  if (other && (!until || *other < *until)) until = other;
  if (!until) return std::nullopt;
  return std::max(*until - now, 0.0);
}

}  // namespace veltrane::ui
