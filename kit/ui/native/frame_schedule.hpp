// When the native loop draws its next frame. Times are seconds on the loop's
// own clock. A frame is asked for by input or a wake (at once) and by the
// repaint a frame ends with (at once, or after the time it names). A frame
// answers every request due when it starts; a request for a later time
// stays, so an earlier frame (for input, say) does not lose it. Nothing
// asked: the loop sleeps until something arrives. With a pace (the
// display's frame period), frames keep to the display's rate on the loop's
// clock: a few may follow each other at once (the frames of one click, a
// layout pass unseen), but over any time the loop draws no more than one
// frame per period beyond those few. A swap that does not wait for the
// display (no vertical sync) then cannot draw faster than the display shows;
// one that waits already keeps to it, and the few frames of slack take up
// its jitter.
#pragma once

#include <limits>
#include <optional>

namespace veltrane::ui {

class FrameSchedule {
 public:
  // Frames that may follow each other at once before the pace holds them.
  static constexpr double kBurstFrames = 4.0;

  // A frame `after` seconds from `now` (0 or less, or not a number: at once).
  void ask(double now, double after);
  // Input, a wake or a close request arrived: a frame at once.
  void arrived() { at_once_ = true; }
  // A frame starts at `now`.
  void frame_started(double now);
  // The least time between frames, in seconds (0 or less, or not a number:
  // none). Counts from the next frame on.
  void set_pace(double seconds);

  bool due(double now) const {
    return (at_once_ || (later_ && now >= *later_)) && now >= paced_from();
  }
  // The time of the next asked frame, or none.
  std::optional<double> due_at(double now) const;
  // How long the loop may sleep at `now`: 0 when a frame is due, until the
  // earlier of the asked frame and `other` (another deadline of the loop,
  // such as the next save), none when neither is set (sleep until input).
  std::optional<double> sleep_for(double now, std::optional<double> other = std::nullopt) const;

 private:
  bool at_once_ = false;
  std::optional<double> later_;  // the earliest request for a later time
  // The frames the pace allows at `now`, and the earliest time it lets the
  // next one start.
  double allowance_at(double now) const;
  double paced_from() const;

  double pace_ = 0.0;
  // Frames the pace lets start at once, as of `last_frame_`; one comes back
  // each period, up to the burst.
  double allowance_ = kBurstFrames;
  double last_frame_ = -std::numeric_limits<double>::infinity();
};

}  // namespace veltrane::ui
