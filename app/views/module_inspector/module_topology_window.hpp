// The topology window of one module, which the module inspector opens.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// While `open`, the topology window of one module; its close control clears
// `open`. The window's rectangle as a response (none drawn: an empty one).
ui::Response module_topology_window_show(ui::Context& context, std::uint32_t module, bool& open,
                                         kit::Language language,
                                         const std::function<void(ui::Ui&)>& content);

}  // namespace veltrane::app
