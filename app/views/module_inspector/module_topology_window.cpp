/*
 * Frames a caption and hands the rest of the body to a callback that draws the topology itself.
 */
#include "app/views/module_inspector/module_topology_window.hpp"

#include <string>

#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {

ui::Response module_topology_window_show(ui::Context& context, std::uint32_t module, bool& open,
                                         kit::Language language, const ViewContent& content) {
  // The module number keeps the windows of different modules apart: module 7 gets
  // "module-topology-7".
  const std::string name = "module-topology-" + std::to_string(module);
  return view_window_show(context, name, view_text(language, "Module topology"), {420.0f, 360.0f},
                          open, [&](ui::Ui& body) {
                            ui::Painter painter = body.painter();
                            kit::kit_paint_centered_text(painter, body.max_rect().min, {},
                                                         view_text(language, "Module source"),
                                                         ui::FontId{12.0f, "proportional"},
                                                         kit::kit_theme_for_ui(body).text_muted);
                            // The caption is painted directly, which takes no room in the layout.
                            // Without this strip the content would start on top of it.
                            body.allocate({0.0f, 20.0f});
                            content(body);
                          });
}

}  // namespace veltrane::app
