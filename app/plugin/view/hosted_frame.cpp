#include "app/plugin/view/hosted_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::plugin::view {
namespace {

// The header stacks its four entries.
constexpr float kHeaderHeight = 112.0f;
constexpr float kStatusHeight = 26.0f;

}  // namespace

std::uint32_t hosted_sample_rate(std::optional<double> rate) noexcept {
  if (!rate || !std::isfinite(*rate) || *rate <= 0.0) return 0;
  return static_cast<std::uint32_t>(std::clamp(std::round(*rate), 8000.0, 384000.0));
}

HostedFrameOutcome hosted_frame(ui::Context& context, const HostedFrameData& data) {
  HostedFrameOutcome outcome;
  ui::top_panel(context, "workbench-header", kHeaderHeight, [&] {
    const ui::Response name = ui::label(context, data.sound_name);
    context.record_named_widget("workbench-sound-name", name);
    const ui::Response undo = ui::button(context, "Undo");
    context.record_named_widget("workbench-undo", undo);
    outcome.undo = undo.clicked;
    const ui::Response redo = ui::button(context, "Redo");
    context.record_named_widget("workbench-redo", redo);
    outcome.redo = redo.clicked;
    const ui::Response import = ui::button(context, "Import sound");
    context.record_named_widget("workbench-import-sound", import);
    outcome.import_sound = import.clicked;
  });
  ui::bottom_panel(context, "host-editor-status-bar", kStatusHeight, [&] {
    std::string text = data.sample_rate != 0 ? fmt::format("Host: {} Hz", data.sample_rate)
                                             : std::string("Host rate unavailable");
    if (!data.status.empty()) {
      text.append("  ");
      text.append(data.status);
    }
    context.record_named_widget("host-editor-status", ui::label(context, text));
  });
  ui::central_panel(context, "workspace-split-root", [] {});
  return outcome;
}

}  // namespace veltrane::plugin::view
