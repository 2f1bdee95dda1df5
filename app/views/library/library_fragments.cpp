/*
 * Labels, measures and draws the category tabs, and sets up the browser's scroll area and the
 * panel's margin. A caller gets a label, sizes its slot with the width rule, then shows the tab,
 * which applies the same rule to the same text; the two agree only if both measure in the same
 * font. No state is kept here: the selection is passed in and the click comes back in the
 * response.
 */
#include "app/views/library/library_fragments.hpp"

#include <algorithm>
#include <array>

#include "app/views/common/view_frames.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

struct CategoryLabel {
  std::string_view key;
  std::string_view english;
};
// Indexed by category number, so the order must match kFactoryCategoryNames in
// library_browser.cpp.
constexpr std::array<CategoryLabel, kBrowserCategoryCount> kCategories{
    {{"Poly", "Poly"},
     {"browser.category.bass", "Bass"},
     {"Lead", "Lead"},
     {"Pad", "Pad"},
     {"Motion", "Motion"},
     {"browser.category.fx", "FX"}}};

const ui::FontId kTabFont{9.5f, "proportional"};

}  // namespace

std::string_view browser_category_label(std::uint8_t category, kit::Language language) {
  // A number past the end is clamped to the last label, so 6 gives "FX"; callers must handle All
  // themselves.
  const CategoryLabel& label = kCategories[std::min<std::size_t>(category, kCategories.size() - 1)];
  const std::string_view text = view_text(language, label.key);
  // A key without an entry comes back as itself: show the word, not the key.
  return text == label.key ? label.english : text;
}

// The text is centred, so 12 leaves 6 points each side: 30 gives 42, while 10 gives the minimum of
// 28.
float browser_category_tab_width(float text_width) { return std::max(text_width + 12.0f, 28.0f); }

ui::Response browser_category_tab_show(ui::Ui& ui, std::string_view text, bool selected) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  const float width = browser_category_tab_width(kit::kit_text_width(painter, text, kTabFont));
  const ui::Rect rect = ui.allocate({width, ui.style()->spacing.interact_size.y});
  const ui::Response response =
      ui.ctx().interact(rect, ui.id().with(text).with("category-tab"), ui::Sense::click_only());
  const ui::Color32 fill = selected ? kit::kit_color_faded(theme.accent, theme.dark ? 0.24f : 0.16f)
                                    : kit::kit_color_faded(theme.surface_raised, 0.8f);
  painter.rect_filled(rect, ui::CornerRadius::same(6.0f), fill);
  kit::kit_paint_centered_text(painter, rect.center(),
                               {kit::KitAlign::Center, kit::KitAlign::Center}, text, kTabFont,
                               selected ? theme.accent_text : theme.text);
  return response;
}

ui::ScrollOutput browser_sounds_list_show(ui::Ui& ui, std::span<const float> row_heights, float gap,
                                          const BrowserSoundRows& rows) {
  const ui::Rect area = ui.max_rect();
  return ui::scroll_rows(ui, "vt-browser-sounds-list",
                         {area.width(), std::max(area.height(), 0.0f)}, row_heights, gap, rows);
}

void library_panel_frame_show(ui::Ui& ui, const ViewContent& content) {
  margin_frame_show(ui, 10.0f, 10.0f, 10.0f, content);
}

}  // namespace veltrane::app
