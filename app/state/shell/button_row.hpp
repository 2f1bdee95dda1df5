// How wide a row of text buttons will be, so that a row layout can give the
// rest of its width to another control.
#pragma once

#include <span>
#include <string_view>

namespace veltrane::ui {
class Ui;
}

namespace veltrane::app {

// The sum of the buttons' widths, without the spacing between them: each
// button is max(minimum interactive width, text width + 2 x button padding),
// its text laid out on one line in the style's button font. 0 for no labels.
float button_row_width(std::span<const std::string_view> labels, const ui::Ui& ui);

}  // namespace veltrane::app
