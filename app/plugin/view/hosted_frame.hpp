// The hosted editor's frame around the shared workbench: the header with the
// sound's name, undo, redo and import, and the status line with the host's
// rate and the session's status text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::ui {
class Context;
}

namespace veltrane::plugin::view {

struct HostedFrameData {
  std::string sound_name;
  // The instance's rate, rounded and clamped to 8000..384000 Hz; 0: none.
  std::uint32_t sample_rate = 0;
  std::string status;
};

// What the user asked for during the frame.
struct HostedFrameOutcome {
  bool undo = false;
  bool redo = false;
  bool import_sound = false;
};

// The host's rate as the panels show it: rounded, clamped to 8000..384000,
// 0 when the host reports none (or nothing finite and positive).
std::uint32_t hosted_sample_rate(std::optional<double> rate) noexcept;

HostedFrameOutcome hosted_frame(ui::Context& context, const HostedFrameData& data);

}  // namespace veltrane::plugin::view
