// A floating window of the views: a title strip with a close control over
// the caller's content, at a fixed size, movable by the toolkit; and the
// windows built on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Draws the window while `open`; its close control clears `open`. Returns
// the window's rectangle as a response (none drawn: an empty response).
ui::Response view_window_show(ui::Context& context, std::string_view name, std::string_view title,
                              ui::Vec2 size, bool& open,
                              const std::function<void(ui::Ui&)>& content);

// While `open`, the topology window of one module; its close control clears `open`.
void module_topology_window_show(ui::Context& context, std::uint32_t module, bool& open,
                                 kit::Language language,
                                 const std::function<void(ui::Ui&)>& content);

}  // namespace veltrane::app
