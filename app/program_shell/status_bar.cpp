#include "app/program_shell/status_bar.hpp"

#include "kit/ui/chrome/chrome.hpp"

namespace veltrane::app {

ui::Response status_bar_show(ui::Context& context, std::string_view status_text,
                             std::string_view voices_text) {
  // Ids made from text are never zero, as every kit id must be.
  return kit::kit_status_bar_show(context, ui::Id::make(kStatusBarId), status_text, voices_text);
}

}  // namespace veltrane::app
