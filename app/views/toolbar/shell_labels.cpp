/*
 * Turns ids, enum values and category numbers into labels and icons, and wraps content callbacks
 * in measured areas. Label functions go through view_text, apart from unit symbols such as "Hz"
 * that read the same in both languages. The wrappers run the caller's content first and read the
 * space it took afterwards, because the height is not known before; the sounds list, whose height
 * is given, reserves its area up front. Nothing is kept between calls, so a result depends on the
 * arguments and the ui passed in.
 */
#include "app/views/toolbar/shell_labels.hpp"

#include <algorithm>
#include <cmath>

#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

// `key` goes to the catalogue; `english` is shown when the catalogue has no entry for it.
struct CategoryLabel {
  std::string_view key;
  std::string_view english;
};
// The position is the category number, so reordering the rows relabels existing categories.
constexpr std::array<CategoryLabel, kBrowserCategoryCount> kCategories{
    {{"Poly", "Poly"},
     {"browser.category.bass", "Bass"},
     {"Lead", "Lead"},
     {"Pad", "Pad"},
     {"Motion", "Motion"},
     {"browser.category.fx", "FX"}}};

struct RowIcon {
  std::string_view id;
  std::uint8_t icon;
};
constexpr std::array<RowIcon, 10> kWindowIcons{{{"connections-open", 166},
                                                {"sources-open", 162},
                                                {"tuning-open", 126},
                                                {"modulation-open", 100},
                                                {"variations-open", 114},
                                                {"voice-performance-open", 123},
                                                {"musical-open", 124},
                                                {"performances-open", 107},
                                                {"midi-open", 127},
                                                {"signals-open", 177}}};
constexpr std::array<RowIcon, 5> kActionIcons{
    {{"open", 50}, {"save", 65}, {"save-as", 65}, {"undo", 77}, {"redo", 78}}};
constexpr std::uint8_t kDefaultRowIcon = 195;

// Searches the table from the front and returns at the first equal id. An id without a row gets
// kDefaultRowIcon, so a new menu row draws an icon before it is added here.
template <std::size_t N>
kit::KitIcon icon_by_id(const std::array<RowIcon, N>& table, std::string_view id) {
  for (const RowIcon& row : table) {
    if (row.id == id) return static_cast<kit::KitIcon>(row.icon);
  }
  return static_cast<kit::KitIcon>(kDefaultRowIcon);
}

// Used both to measure and to paint a tab; with two different fonts the text would no longer match
// the tab's width.
const ui::FontId kTabFont{9.5f, "proportional"};

void margin_frame_in(ui::Ui& ui, float sides, float top, float bottom, const ViewContent& content);

// A frame of fixed inner margins around `content`, without fill or stroke.
void margin_frame(ui::Ui& parent, float sides, float top, float bottom,
                  const ViewContent& content) {
  parent.scope([&](ui::Ui& ui) { margin_frame_in(ui, sides, top, bottom, content); });
}

// Lays out `content` in the inset rectangle, then claims the full width and the height really used
// plus both margins. With margins of 6 above and below, content 100 high claims 112.
void margin_frame_in(ui::Ui& ui, float sides, float top, float bottom, const ViewContent& content) {
  const ui::Rect outer = ui.max_rect();
  const ui::Rect inner{{outer.min.x + sides, outer.min.y + top},
                       {outer.max.x - sides, outer.max.y - bottom}};
  float used = 0.0f;
  ui.scope(ui.id().with("margin-frame"), inner, [&](ui::Ui& body) {
    content(body);
    // Content that drew nothing leaves no valid rectangle and counts as height 0, so the margins
    // alone are claimed.
    used = body.min_rect().is_valid() ? body.min_rect().height() : 0.0f;
  });
  ui.allocate({outer.width(), top + used + bottom});
}

}  // namespace

kit::Language view_language(std::uint8_t language) {
  return language == static_cast<std::uint8_t>(kit::Language::SimplifiedChinese)
             ? kit::Language::SimplifiedChinese
             : kit::Language::English;
}

std::string_view view_text(kit::Language language, std::string_view key) {
  return kit::kit_catalog_text(language, key);
}

std::string_view parameter_unit_label(synth::ParameterUnit unit, kit::Language language) {
  using synth::ParameterUnit;
  switch (unit) {
    case ParameterUnit::Hertz:
      return "Hz";
    case ParameterUnit::Milliseconds:
      return "ms";
    case ParameterUnit::Semitones:
      return view_text(language, "semitones");
    case ParameterUnit::Cents:
      return view_text(language, "cent");
    case ParameterUnit::Linear:
      // A linear value has no unit, so callers must cope with an empty label.
      return {};
    case ParameterUnit::Cycles:
      return view_text(language, "cycles");
    case ParameterUnit::Radians:
      return "rad";
    case ParameterUnit::Count:
      return view_text(language, "Count");
    case ParameterUnit::Decibels:
      return "dB";
    case ParameterUnit::DecibelsPerOctave:
      return "dB/oct";
    case ParameterUnit::QualityFactor:
      return "Q";
    case ParameterUnit::SignalPerSecond:
      return view_text(language, "units/s");
  }
  // Reached by a value outside the listed units, which also gets an empty label.
  return {};
}

std::string_view parameter_scale_label(synth::ParameterScale scale, kit::Language language) {
  switch (scale) {
    case synth::ParameterScale::Linear:
      return view_text(language, "Linear");
    case synth::ParameterScale::Logarithmic:
      return view_text(language, "Logarithmic");
    default:
      return view_text(language, "Integer");
  }
}

std::string_view browser_category_label(std::uint8_t category, kit::Language language) {
  // A number past the table falls back to its last row: 9 reads row 5, "FX".
  const CategoryLabel& label = kCategories[std::min<std::size_t>(category, kCategories.size() - 1)];
  const std::string_view text = view_text(language, label.key);
  // A key without an entry comes back as itself: show the word, not the key.
  return text == label.key ? label.english : text;
}

ui::Response menu_title_show(ui::Ui& ui, const MenuTitle& title, kit::Language language,
                             FrameOutput& output, const kit::MenuBody& body) {
  // The response is that of the heading itself, not of the rows that `body` draws.
  const ui::Response response =
      kit::kit_menu_button_show_body(ui, view_text(language, title.key), body).response;
  record_named_widget(output, title.name, response);
  return response;
}

kit::KitIcon window_row_icon(std::string_view widget_id) {
  return icon_by_id(kWindowIcons, widget_id);
}

kit::KitIcon action_row_icon(std::string_view widget_id) {
  return icon_by_id(kActionIcons, widget_id);
}

// Adds 12 to the text and keeps short words at 28: a text 10 wide gives 28, one 30 wide gives 42.
float browser_category_tab_width(float text_width) { return std::max(text_width + 12.0f, 28.0f); }

ui::Response browser_category_tab_paint(ui::Ui& ui, std::string_view text, bool selected) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  const float width = browser_category_tab_width(kit::kit_text_width(painter, text, kTabFont));
  const ui::Rect rect = ui.allocate({width, ui.style()->spacing.interact_size.y});
  // The id is built from the shown text, so two tabs with equal text under one parent would share
  // it.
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

// Claims the given height before the rows are drawn, so their number does not move what follows
// the list.
void browser_sounds_list_show(ui::Ui& ui, float height, const ViewContent& rows) {
  const ui::Rect outer = ui.max_rect();
  const ui::Rect area = ui.allocate({outer.width(), height});
  ui.scope(ui::Id::make("vt-browser-sounds-list"), area, rows);
}

// Keeps 34 free beside the value and does not go below 120: 400 gives 366, while 100 still gives
// 120.
float variation_value_width(float available) { return std::max(available - 34.0f, 120.0f); }

// The width handed to `row` is worked out inside the frame: a row 300 wide loses 16 to the side
// margins, and its 284 gives a value column of 250.
void variation_form_row_show(ui::Ui& ui, const std::function<void(ui::Ui&, float)>& row) {
  margin_frame(ui, 8.0f, 6.0f, 6.0f,
               [&](ui::Ui& body) { row(body, variation_value_width(body.max_rect().width())); });
}

// A width of exactly 1320 counts as wide.
bool sound_editor_toolbar_narrow(float available) { return available < 1320.0f; }

// Chooses the layout from the width on offer before `content` runs, then takes the strip's drawn
// rectangle while the child ui still exists. That rectangle becomes a hover area recorded under
// the toolbar's name.
void sound_editor_toolbar_show(ui::Ui& ui, FrameOutput& output,
                               const std::function<void(ui::Ui&, bool)>& content) {
  const bool narrow = sound_editor_toolbar_narrow(ui.max_rect().width());
  ui::Rect used;
  ui.scope([&](ui::Ui& strip) {
    content(strip, narrow);
    used = strip.min_rect();
  });
  const ui::Response response =
      ui.ctx().interact(used, ui.id().with("transport-toolbar"), ui::Sense::hover());
  record_named_widget(output, "transport-toolbar", response);
}

void library_panel_frame_show(ui::Ui& ui, const ViewContent& content) {
  margin_frame(ui, 10.0f, 10.0f, 10.0f, content);
}

}  // namespace veltrane::app
