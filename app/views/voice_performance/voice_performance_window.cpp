/*
 * Shows a window while its flag is set, lets the given panel fill it, and records the window's
 * response in the same frame output.
 */
#include "app/views/voice_performance/voice_performance_window.hpp"

#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"

namespace veltrane::app {

void voice_performance_window_show(ui::Context& context, bool& open, kit::Language language,
                                   FrameOutput& output, const VoicePerformancePanel& panel) {
  if (!open) return;
  const ui::Response response =
      view_window_show(context, "voice-performance-window", view_text(language, "perform.voice"),
                       {480.0f, 550.0f}, open, [&](ui::Ui& body) {
                         // Calling an empty std::function would throw, so without a panel the
                         // window stays blank.
                         if (panel) panel(body, output);
                       });
  record_named_widget(output, "voice-performance-window", response);
}

}  // namespace veltrane::app
