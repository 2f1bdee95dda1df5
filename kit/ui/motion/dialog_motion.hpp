// Motion of kit dialogs, from the frame clock and small records in
// temporary GUI memory keyed by the dialog's id: the entrance timeline, the
// hover amount, the shake and the copy feedback. Reduced motion jumps each to
// its end state; whatever still runs asks for another frame.
#pragma once

#include <optional>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit {

using ui::Context;
using ui::Id;

struct DialogEntrance {
  float elapsed = 0.0f;
  float fade = 0.0f;
  float quick_fade = 0.0f;
  float settle = 0.0f;
  float offset = 0.0f;
  bool skipped = false;
};

// Memory records (public so tests and later dialogs can read them).
struct DkEntranceRecord {
  double first_seen = 0.0;
  std::uint64_t pass = 0;
};
struct DkHoverRecord {
  double time = 0.0;
  float amount = 0.0f;
};

DialogEntrance dk_entrance(Context& context, Id id, bool skip);
float dk_hover(Context& context, Id id, bool hovered);
float dk_shake_offset(Context& context, Id id);
void dk_copy_feedback_start(Context& context, Id id);
bool dk_copy_feedback_active(Context& context, Id id);
std::optional<float> dk_copy_feedback_progress(Context& context, Id id);

}  // namespace veltrane::kit
