// Fragments of the library window: the labels and tabs of the sound
// categories, the browser's sound list area and the panel's frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "app/views/common/view_text.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr std::size_t kBrowserCategoryCount = 6;
// "Poly", "Bass", "Lead", "Pad", "Motion", "FX" (0 to 5); a category with no
// catalogue entry shows its English word.
std::string_view browser_category_label(std::uint8_t category, kit::Language language);

// The width of a category tab for a text this wide.
float browser_category_tab_width(float text_width);
ui::Response browser_category_tab_show(ui::Ui& ui, std::string_view text, bool selected);

// The library browser's sound list: the scroll area "vt-browser-sounds-list"
// over the whole available rectangle, its entries `row_heights` tall and
// `gap` apart; `rows` draws the visible range.
using BrowserSoundRows = std::function<void(ui::Ui& list, std::size_t first, std::size_t end)>;
ui::ScrollOutput browser_sounds_list_show(ui::Ui& ui, std::span<const float> row_heights, float gap,
                                          const BrowserSoundRows& rows);
// The library panel's frame: 10 points clear on every side of `content`.
void library_panel_frame_show(ui::Ui& ui, const ViewContent& content);

}  // namespace veltrane::app
