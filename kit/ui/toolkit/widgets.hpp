// The toolkit's basic layout and widgets: panels along the screen's edges,
// labels, a plain button and clipped scroll areas. Each widget returns its
// response; ids derive from the enclosing panel's id and the given text.
#pragma once

#include <functional>
#include <string_view>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::ui {

using PanelBody = std::function<void()>;

// A strip across the top (bottom) of the space left by earlier panels.
void top_panel(Context& context, std::string_view name, float height, const PanelBody& body);
void bottom_panel(Context& context, std::string_view name, float height, const PanelBody& body);
// All the space left by the edge panels.
void central_panel(Context& context, std::string_view name, const PanelBody& body);

Response label(Context& context, std::string_view text);
// A text button; a click or a keyboard activation while focused.
Response button(Context& context, std::string_view text);
// A child area of `size` (zero: the rest of the row) that clips its content
// and scrolls by the wheel in points; the response is the area's own.
Response scroll_area(Context& context, std::string_view name, Vec2 size, const PanelBody& body);

}  // namespace veltrane::ui
