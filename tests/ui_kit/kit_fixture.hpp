// A context run on a test-controlled frame clock, one frame at a time.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit::testing {

struct ClockedContext {
  ui::Context context;
  // Runs one frame at `time`; returns when the frame asked to be repainted.
  std::optional<double> frame_at(double time, const std::function<void(ui::Context&)>& body) {
    ui::FrameInput input;
    input.time = time;
    return context.run_frame(std::move(input), body).repaint_after;
  }
};

}  // namespace veltrane::kit::testing
