/*
 * Measures each label with the toolkit's own text layout and adds up the resulting button widths.
 */
#include "app/state/shell/button_row.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

float button_row_width(std::span<const std::string_view> labels, const ui::Ui& ui) {
  const ui::Style& style = *ui.style();
  const float minimum = style.spacing.interact_size.x;
  const float padding = style.spacing.button_padding.x;
  float total = 0.0f;
  for (std::string_view label : labels) {
    ui::TextLayout layout;
    // Without a wrap limit a long label cannot break into rows and measure too narrow.
    layout.wrap_width = std::numeric_limits<float>::infinity();
    std::shared_ptr<const ui::Galley> galley = ui::layout_text(
        ui.ctx().fonts(), std::string(label), style.text_styles.button, ui::Color32{}, layout);
    float left = 0.0f;
    float right = 0.0f;
    // The first row sets both edges, because starting from 0 would count any offset of the rows as
    // text. With no rows the text width stays 0.
    bool any = false;
    for (const ui::Row& row : galley->rows) {
      if (!any) {
        left = row.rect.min.x;
        right = row.rect.max.x;
        any = true;
      } else {
        left = std::min(left, row.rect.min.x);
        right = std::max(right, row.rect.max.x);
      }
    }
    float text_width = right - left;
    // With padding 4 and minimum 40, a text of 50 gives 58, while one of 20 gives 28 and is raised
    // to 40.
    float width = text_width + 2.0f * padding;
    // A NaN width leaves the minimum.
    total += std::isnan(width) ? minimum : std::max(minimum, width);
  }
  return total;
}

}  // namespace veltrane::app
