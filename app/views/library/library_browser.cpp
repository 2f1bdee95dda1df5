// The library rail: its column, the filter of its rows and the YOURS and
// FACTORY sections.
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "app/state/app_action.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/library/library_fragments.hpp"
#include "app/views/library/library_views.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

using ui::Rect;
using workbench::kFactorySoundEntries;

// The six categories' English names, which a user sound's tag names.
constexpr std::array<std::string_view, 6> kFactoryCategoryNames{"Poly", "Bass",   "Lead",
                                                                "Pad",  "Motion", "FX"};

const ui::FontId kRowFont{11.6f, "proportional"};
const ui::FontId kCaptionFont{9.5f, "proportional"};
// The delete button's side. user_row's literals follow from it: 11 is half of it, which centres
// the button in the row, and 24 leaves 2 points clear at the right edge, so change them together.
constexpr float kDeleteSize = 22.0f;
// Put before a favourite's title only in the painted label. The hover text and the test for the
// current row use the bare title.
constexpr std::string_view kRailStar = "\u2605 ";

// Strict comparisons: rectangles that only share an edge do not overlap, so a row lying exactly
// against the clip edge is not painted.
bool overlaps(Rect a, Rect b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// Nothing stops `by` from passing half a side, which would turn the rectangle inside out. The one
// use here takes 4.5 from each side of the 22-point button, leaving 13.
Rect shrunk(Rect r, float by) {
  return {{r.min.x + by, r.min.y + by}, {r.max.x - by, r.max.y - by}};
}

// The factory documents' names in table order, built once per GUI context.
FactoryDocumentNames factory_document_names(ui::Context& context) {
  const ui::Id key = ui::Id::make(kFactoryDocumentNamesKey);
  // A null pointer means nothing is stored under the key yet. The hit matters because the loop
  // below builds a whole document for each factory sound just to read its name.
  if (FactoryDocumentNames cached = factory_document_names_from_memory(context, key)) {
    return cached;
  }
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(kFactorySoundEntries.size());
  // The position in this vector is the sound's index in kFactorySoundEntries; factory_row relies
  // on that when it reads `names[sound]`.
  for (std::uint32_t i = 0; i < kFactorySoundEntries.size(); ++i) {
    names->push_back(sound::build_factory_sound_document(i, std::nullopt).name);
  }
  FactoryDocumentNames shared = std::move(names);
  store_factory_document_names(context, key, shared);
  return shared;
}

void paint_row_text(const ui::Ui& ui, ui::Painter& painter, Rect row, std::string_view text,
                    float wrap, ui::Color32 color) {
  const kit::KitTextGalley galley = kit::kit_text_galley(painter, text, kRowFont, wrap);
  if (!galley.galley) return;
  kit::kit_paint_text_galley(painter,
                             {row.min.x + 8.0f, row.center().y - galley.galley->size.y / 2.0f},
                             galley.galley, color);
  ui::record_drawn_text(ui, text, galley.galley->size.x, galley.shortened,
                        Rect{{row.min.x + 8.0f, row.min.y}, {row.min.x + 8.0f + wrap, row.max.y}});
}

// The current row keeps its accent fill under the pointer, because that case is tested first.
// Transparent tells the callers to paint no background.
ui::Color32 row_fill(const kit::KitTheme& theme, bool current, bool hovered) {
  if (current) return kit::kit_color_faded(theme.accent, theme.dark ? 0.24f : 0.16f);
  if (hovered) return theme.surface_hover.linear_multiply(0.75f);
  return ui::Color32::transparent();
}

// The clip test matters for a row partly scrolled out of the list: its rectangle reaches beyond
// the visible area, and the pointer there must not count as over the row. Without a pointer
// position the answer is false.
bool pointer_in(const ui::Ui& ui, Rect rect) {
  const auto pointer = ui.ctx().pointer_position();
  return pointer && rect.contains(*pointer) && ui.clip_rect().contains(*pointer);
}

// Claims the row's space, registers the click areas of the delete button and the row, paints if
// visible, and last turns clicks into queued actions. Nothing in the library is changed here.
void user_row(ui::Ui& ui, LibraryViewFrame& frame, const library::LibraryEntry& entry) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const std::string& title = entry.metadata.title;
  const std::string label = entry.metadata.favorite ? std::string(kRailStar) + title : title;
  const bool current =
      user_row_current(frame.panel.loaded, frame.selected, frame.current_sound_name, entry);
  const Rect row = ui.allocate({ui.max_rect().width(), kRailRowHeight});
  // With unsaved metadata edits or a library job running there is no delete button at all:
  // `remove` stays empty, and each later use of it tests that first.
  const bool deletable = !frame.metadata_dirty && !frame.library_busy;
  // `in_trash` is part of the id, so two entries of the same name, one in the trash and one
  // outside, would still get different ids.
  const ui::Id id =
      ui.id().with("vt-user-row").with(entry.identity.name).with(entry.identity.in_trash);
  std::optional<ui::Response> remove;
  Rect button;
  if (deletable) {
    // For a row from x 0 to 200 and y 0 to 27, the button spans x 176 to 198 and y 2.5 to 24.5.
    button = Rect::from_min_size({row.max.x - 24.0f, row.center().y - 11.0f},
                                 {kDeleteSize, kDeleteSize});
    remove = ui.ctx().interact(button, ui.id().with("vt-user-delete").with(entry.identity.name),
                               ui::Sense::click_only());
    record_named_widget_owned(frame.output, "browser-delete:" + entry.identity.name, *remove);
  }
  Rect sensed = row;
  // The row's click area ends 2 points before the button, so a press on the button is not also a
  // press on the row: a 200-point row senses up to 174. The 40-point floor takes over in rows
  // narrower than 66.
  if (deletable) sensed.max.x = std::max(row.max.x - 26.0f, row.min.x + 40.0f);
  const ui::Response response = ui.ctx().interact(sensed, id, ui::Sense::click_only());
  record_named_widget_owned(frame.output, "browser-user:" + entry.identity.name, response);
  // Tested on the whole row, not taken from `response.hovered`, whose area stops short of the
  // button. Otherwise the row's highlight would go out as the pointer moves on to the button.
  const bool row_hovered = pointer_in(ui, row);
  const bool button_hovered = remove && remove->hovered;
  // Only painting is skipped for a sizing pass or a clipped row. The space and the click areas
  // above are claimed either way, so layout and ids stay the same.
  if (!ui.is_sizing_pass() && overlaps(ui.clip_rect(), row)) {
    ui::Painter painter = ui.painter();
    const ui::Color32 fill = row_fill(theme, current, row_hovered);
    if (fill != ui::Color32::transparent()) {
      painter.rect_filled(row, ui::CornerRadius::same(6.0f), fill);
    }
    // The button can be clicked whenever it exists, but its icon shows only while the pointer is
    // over the row or the button.
    const bool icon = remove && (row_hovered || button_hovered);
    if (icon) {
      if (button_hovered) {
        painter.rect_filled(button, ui::CornerRadius::same(5.0f),
                            theme.danger.linear_multiply(0.18f));
      }
      kit::paint_kit_icon(kit::KitIcon::Trash, painter, shrunk(button, 4.5f),
                          button_hovered ? theme.danger : theme.text_muted);
    }
    // The text gives way to the icon: in a 200-point row it may take 182 points without the icon
    // and 162 with it, and never less than 24.
    const float reserve = icon ? 28.0f : 8.0f;
    paint_row_text(ui, painter, row, label, std::max(row.width() - reserve - 10.0f, 24.0f),
                   current ? theme.accent_text : theme.text);
  }
  kit::detail::hover_text_show(ui.ctx(), response, title);
  if (remove) kit::detail::hover_text_show(ui.ctx(), *remove, view_text(frame.language, "Delete"));
  // The trash action carries no entry of its own, so the action selecting this entry must be
  // queued before it. The return keeps the same pass from also queuing a load.
  if (remove && remove->clicked) {
    frame.output.actions.push_back(
        select_library_preset_action(entry.identity.name, entry.identity.in_trash));
    frame.output.actions.push_back(app_action(AppActionKind::TrashLibraryPreset));
    return;
  }
  if (!response.clicked) return;
  // Selecting another entry would leave the unsaved draft behind, so the click opens the window
  // instead and queues nothing. While a library job runs, the click does nothing.
  if (frame.metadata_dirty) {
    frame.panel.window_open = true;
  } else if (!frame.library_busy) {
    // Same order as for deleting: the apply action names no entry, so the selection goes first.
    frame.output.actions.push_back(
        select_library_preset_action(entry.identity.name, entry.identity.in_trash));
    frame.output.actions.push_back(app_action(AppActionKind::ApplyLibraryPreset));
  }
}

// `sound` indexes both the factory table and `names` unchecked, so it must be below the table's
// size, and `names` must be in table order. The indexes from filter_library_rows meet this.
void factory_row(ui::Ui& ui, LibraryViewFrame& frame, std::uint8_t sound,
                 const std::vector<std::string>& names, const kit::Catalogue& catalogue) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const workbench::FactorySoundEntry& entry = kFactorySoundEntries[sound];
  // The translated label is for display only. Whether the row is current is judged by the table's
  // display name and the document's name.
  const std::string_view label = workbench::workbench_text(catalogue, entry.display_name);
  const bool current =
      factory_row_current(frame.panel.loaded, frame.current_sound_name, sound, names[sound]);
  const Rect row = ui.allocate({ui.max_rect().width(), kRailRowHeight});
  const ui::Response response = ui.ctx().interact(
      row, ui.id().with("vt-factory-row").with(entry.identifier), ui::Sense::click_only());
  record_named_widget_owned(frame.output, "browser-factory:" + std::string(entry.identifier),
                            response);
  if (!ui.is_sizing_pass() && overlaps(ui.clip_rect(), row)) {
    ui::Painter painter = ui.painter();
    // The whole row is one click area here, so its own hover state is enough and pointer_in is not
    // needed.
    const ui::Color32 fill = row_fill(theme, current, response.hovered);
    if (fill != ui::Color32::transparent()) {
      painter.rect_filled(row, ui::CornerRadius::same(6.0f), fill);
    }
    paint_row_text(ui, painter, row, label, std::max(row.width() - 20.0f, 24.0f),
                   current ? theme.accent_text : theme.text);
  }
  kit::detail::hover_text_show(ui.ctx(), response, label);
  // One action suffices, since it carries the sound's index and depends on no earlier selection.
  if (response.clicked) frame.output.actions.push_back(factory_sound_action(sound));
}

void caption(ui::Ui& ui, std::string_view text) {
  // Claimed before the early return, so a caption takes the same space whether or not it is
  // painted. The 14 points match the caption height set in library_browser_items.
  const Rect rect = ui.allocate({ui.max_rect().width(), 14.0f});
  if (ui.is_sizing_pass() || !overlaps(ui.clip_rect(), rect)) return;
  ui::Painter painter = ui.painter();
  kit::kit_paint_centered_text(painter, {rect.min.x + 2.0f, rect.center().y},
                               {kit::KitAlign::Min, kit::KitAlign::Center}, text, kCaptionFont,
                               kit::kit_theme_for_ui(ui).text_muted);
}

// The template is translated first and the number put in afterwards, so a translation can place
// the count where its wording needs it. In English, "YOURS ({count})" with 3 gives "YOURS (3)".
std::string count_caption(kit::Language language, std::string_view template_text,
                          std::size_t count) {
  const std::string number = std::to_string(count);
  const std::array<kit::CatalogueValue, 1> values{{{"count", number}}};
  return kit::catalog_format_text(view_text(language, template_text), values);
}

}  // namespace

bool user_row_current(const std::optional<LoadedSound>& loaded,
                      const std::optional<library::LibraryEntry>& selected,
                      std::string_view shown_name, const library::LibraryEntry& entry) {
  // A loaded record settles this alone, by entry name; the selection is not consulted then.
  // Without one, the selected entry's whole identity must match, not just its name.
  const bool from_entry = loaded ? loaded->user_entry == entry.identity.name
                                 : selected && selected->identity == entry.identity;
  // The origin is not enough: once the shown name no longer matches the title, the row stops being
  // marked as current.
  return from_entry && equal_ignoring_ascii_case(shown_name, entry.metadata.title);
}

bool factory_row_current(const std::optional<LoadedSound>& loaded, std::string_view shown_name,
                         std::uint8_t sound, std::string_view document_name) {
  // Must come before the table is indexed below.
  if (sound >= kFactorySoundEntries.size()) return false;
  const bool titled =
      equal_ignoring_ascii_case(shown_name, kFactorySoundEntries[sound].display_name);
  // With a loaded record the document's own name plays no part; both the index and the display
  // name must match. The document name is a fallback for a sound with no record.
  if (loaded) return loaded->factory == sound && titled;
  return titled || equal_ignoring_ascii_case(shown_name, document_name);
}

bool user_entry_in_category(const library::LibraryEntry& entry, std::uint8_t category,
                            kit::Language language) {
  // Any value past the six names lets every sound through, not only the one for All. It also keeps
  // the array access below in range.
  if (category >= kFactoryCategoryNames.size()) return true;
  const std::string_view english = kFactoryCategoryNames[category];
  const std::string_view shown = browser_category_label(category, language);
  return std::any_of(entry.metadata.tags.begin(), entry.metadata.tags.end(),
                     [&](const std::string& tag) {
                       // Tags are trimmed and lower-cased like a search text, so " Bass " becomes
                       // "bass" and matches "Bass".
                       const std::string trimmed = library_query(tag);
                       return equal_ignoring_ascii_case(trimmed, english) ||
                              equal_ignoring_ascii_case(trimmed, shown);
                     });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // 'A' is 65 and 'a' is 97, hence 32. Bytes of multi-byte UTF-8 characters lie outside A to Z
    // and pass unchanged, so accented capitals do not match their small forms.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Cuts from the start of the first word to the end of the last, keeping the spacing between them:
// "  Deep  Bass " has words at 2 and 8, so bytes 2 to 12 give "deep  bass". The pointer
// subtraction requires query_words to return views into `search` itself.
std::string library_query(std::string_view search) {
  const std::vector<std::string_view> words = workbench::query_words(search);
  // Guards front() and back(), which need at least one word. The empty result means no search to
  // the callers.
  if (words.empty()) return {};
  const std::size_t begin = static_cast<std::size_t>(words.front().data() - search.data());
  const std::size_t end =
      static_cast<std::size_t>(words.back().data() + words.back().size() - search.data());
  return workbench::lower_case_text(search.substr(begin, end - begin));
}

// The user rows are pointers into the scan's entries, so the result must not outlive or be kept
// across a change of the scan. The query is matched as one piece: its words must stand together
// and in order in an entry's text.
LibraryRows filter_library_rows(const library::LibraryState& library, std::string_view search,
                                std::uint8_t category, kit::Language language) {
  LibraryRows rows;
  const std::string query = library_query(search);
  if (library.scan) {
    for (const library::LibraryEntry& entry : library.scan->entries) {
      if (entry.identity.in_trash) continue;
      // Set before the search and chip tests, so library_browser_items can tell an empty library
      // from one whose entries are all filtered out.
      rows.has_library_entries = true;
      // The search text begins with the lower-cased title, so a query found in
      // the title is found there too.
      if (!query.empty() && entry.search_text.find(query) == std::string::npos) continue;
      if (!user_entry_in_category(entry, category, language)) continue;
      rows.user.push_back(&entry);
    }
  }
  const kit::Catalogue catalogue =
      workbench::workbench_catalogue_for(language == kit::Language::SimplifiedChinese ? 1 : 0);
  for (std::size_t i = 0; i < kFactorySoundEntries.size(); ++i) {
    if (workbench::matches_factory_sound_query(category, query, catalogue,
                                               kFactorySoundEntries[i])) {
      // The index is narrowed to 8 bits, which holds only while the table has at most 256 entries.
      rows.factory.push_back(static_cast<std::uint8_t>(i));
    }
  }
  return rows;
}

// Flattens both sections into one list the scroll area can measure entry by entry. Two user rows
// and one factory row give 11 items: 6 for YOURS (gap, caption, gap, two rows, gap) and 5 for
// FACTORY.
std::vector<BrowserItem> library_browser_items(const LibraryRows& rows, std::string_view query,
                                               std::uint8_t category, kit::Language language) {
  using K = BrowserItem::Kind;
  std::vector<BrowserItem> items;
  // A section adds at most five items besides its rows, so 10 covers both.
  items.reserve(rows.user.size() + rows.factory.size() + 10);
  const auto section = [&](std::string text, std::size_t count, K row_kind) {
    // No gap may be smaller than 2, because draw_library_browser takes the item spacing of 2 off
    // each; this one becomes 0 tall.
    items.push_back({K::Space, 2.0f, 0, {}});
    items.push_back({K::Caption, 14.0f, 0, std::move(text)});
    items.push_back({K::Space, 3.0f, 0, {}});
    if (count == 0)
      items.push_back({K::Empty, 16.0f, 0, std::string(view_text(language, "none yet"))});
    // `i` is the position in the filtered rows, not in the scan or the factory table.
    for (std::size_t i = 0; i < count; ++i) items.push_back({row_kind, kRailRowHeight, i, {}});
    items.push_back({K::Space, 8.0f, 0, {}});
  };
  // An empty YOURS section appears only when the library has nothing outside the trash and neither
  // search nor chip narrows the list. Otherwise "none yet" would be shown for sounds that are
  // merely filtered out.
  const bool user_section = !rows.user.empty() || (!rows.has_library_entries && query.empty() &&
                                                   category == kLibraryCategoryAll);
  if (user_section) {
    section(rows.user.empty() ? std::string(view_text(language, "YOURS"))
                              : count_caption(language, "YOURS ({count})", rows.user.size()),
            rows.user.size(), K::User);
  }
  if (!rows.factory.empty()) {
    section(count_caption(language, "FACTORY ({count})", rows.factory.size()), rows.factory.size(),
            K::Factory);
  }
  if (rows.user.empty() && rows.factory.empty()) {
    items.push_back({K::NoMatch, 16.0f, 0, std::string(view_text(language, "No matching sounds"))});
  }
  return items;
}

// `query` must already be trimmed, as library_query returns it: only its being empty is tested,
// and a lone space would count as a search.
void draw_library_browser(ui::Ui& ui, LibraryViewFrame& frame, const LibraryRows& rows,
                          std::string_view query) {
  const float gap = 2.0f;
  using K = BrowserItem::Kind;
  const std::vector<BrowserItem> items =
      library_browser_items(rows, query, frame.panel.rail_category, frame.language);
  std::vector<float> heights;
  heights.reserve(items.size());
  for (const BrowserItem& item : items) {
    // The spacing follows each entry, so a gap gives it up from its own height: a gap of 8 is 6
    // tall plus 2 of spacing.
    heights.push_back(item.kind == K::Space ? item.height - gap : item.height);
  }

  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  FactoryDocumentNames names;
  // The names stay null when no factory row is listed. They are dereferenced only for Factory
  // items, which exist only when `rows.factory` is not empty.
  if (!rows.factory.empty()) names = factory_document_names(ui.ctx());
  const ui::ScrollOutput scrolled = browser_sounds_list_show(
      ui, heights, gap, [&](ui::Ui& list, std::size_t first, std::size_t end) {
        // Each entry in its own slot, `gap` below the one before.
        float top = list.max_rect().min.y;
        for (std::size_t i = first; i < end; ++i) {
          const BrowserItem& item = items[i];
          const Rect slot = Rect::from_min_size({list.max_rect().min.x, top},
                                                {list.max_rect().width(), heights[i]});
          // Advanced before gaps are skipped, so a gap still moves the next entry down.
          top += heights[i] + gap;
          if (item.kind == K::Space) continue;
          // The id uses the index in the full item list, not in the visible range, so scrolling
          // does not change an entry's id.
          list.scope(ui::Id::make("browser-item").with(i), slot, [&](ui::Ui& cell) {
            switch (item.kind) {
              case K::Space:
                break;
              case K::Caption:
                caption(cell, item.text);
                break;
              case K::Empty:
              case K::NoMatch:
                if (!cell.is_sizing_pass()) {
                  ui::Painter painter = cell.painter();
                  kit::kit_paint_centered_text(painter, {slot.min.x + 2.0f, slot.center().y},
                                               {kit::KitAlign::Min, kit::KitAlign::Center},
                                               item.text, ui::FontId{11.0f, "proportional"},
                                               kit::kit_theme_for_ui(cell).text_muted);
                }
                break;
              case K::User:
                user_row(cell, frame, *rows.user[item.index]);
                break;
              case K::Factory:
                factory_row(cell, frame, rows.factory[item.index], *names, catalogue);
                break;
            }
          });
        }
        // `top` is one spacing past the last entry, so that is taken off: three 27-point rows
        // advance it by 87 and claim 85. An empty range would give -2, hence the floor at 0.
        list.allocate({list.max_rect().width(), std::max(top - list.max_rect().min.y - gap, 0.0f)});
      });
  ui::Response response;
  response.id = ui.id().with("vt-browser-sounds-list");
  response.rect = scrolled.inner_rect;
  response.interact_rect = scrolled.inner_rect.intersect(ui.clip_rect());
  record_named_widget(frame.output, "vt-browser-sounds-list", response);
}

void draw_library_browser_column(ui::Ui& ui, LibraryViewFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const Rect area = ui.max_rect();
  // Filled before the frame is applied, so the colour also covers its margins.
  if (!ui.is_sizing_pass()) ui.painter().rect_filled(area, {}, theme.surface);
  library_panel_frame_show(ui, [&](ui::Ui& framed) {
    const Rect inner = framed.max_rect();
    framed.scope(ui::Id::make("vt-library-rail"), inner, [&](ui::Ui& column) {
      // Filtered before the chips are drawn, so a chip clicked further down changes these rows,
      // and the count in the title, only at the next draw.
      const LibraryRows rows = filter_library_rows(frame.library, frame.panel.rail_search,
                                                   frame.panel.rail_category, frame.language);
      // Title row: "Sounds" and the count of the rows listed.
      const Rect title = column.allocate({inner.width(), 14.0f});
      if (!column.is_sizing_pass()) {
        ui::Painter painter = column.painter();
        const ui::FontId font{10.0f, "proportional"};
        kit::kit_paint_centered_text(painter, {title.min.x, title.center().y},
                                     {kit::KitAlign::Min, kit::KitAlign::Center},
                                     view_text(frame.language, "Sounds"), font, theme.text_muted);
        kit::kit_paint_centered_text(painter, {title.max.x, title.center().y},
                                     {kit::KitAlign::Max, kit::KitAlign::Center},
                                     std::to_string(rows.user.size() + rows.factory.size()), font,
                                     theme.text_muted.linear_multiply(0.8f));
      }
      column.allocate({0.0f, 7.0f});
      column.scope(ui::Id::make("vt-browser-search"),
                   Rect::from_min_size({inner.min.x, column.min_rect().max.y},
                                       {std::max(inner.width(), 72.0f), 32.0f}),
                   [&](ui::Ui& row) {
                     const kit::KitSearchFieldResponse search = kit::kit_search_field_show(
                         row, kit::KitSearchField{
                                  std::max(inner.width(), 72.0f), 0x7662, frame.panel.rail_search,
                                  std::string(view_text(frame.language, "Find a sound")),
                                  std::string(view_text(frame.language, "Clear search")),
                                  std::nullopt, std::nullopt, kit::KitControlSize::Auto});
                     record_named_widget(frame.output, "vt-browser-search", search.response);
                     row.allocate({0.0f, 0.0f});
                   });
      // Claims the field's height in the column. The chips take their top from the column's used
      // area, so this must come before them.
      column.allocate({inner.width(), 32.0f});
      column.allocate({0.0f, 7.0f});
      draw_library_category_chips(column, frame.language, frame.panel.rail_category);
      column.allocate({0.0f, 7.0f});
      // Read after the chips, which may wrap to several lines; the list gets what is left. If they
      // reach past the bottom, its height is 0 rather than negative.
      const float top = column.min_rect().max.y;
      const Rect list{{inner.min.x, top}, {inner.max.x, std::max(inner.max.y, top)}};
      column.scope(ui::Id::make("vt-browser-list"), list, [&](ui::Ui& body) {
        draw_library_browser(body, frame, rows, library_query(frame.panel.rail_search));
      });
    });
  });
}

void draw_library_category_chips(ui::Ui& ui, kit::Language language, std::uint8_t& category) {
  const Rect area = ui.max_rect();
  // Starts below whatever the ui already holds, or at the top of its area if nothing is placed
  // yet.
  const float top = ui.min_rect().max.y > area.min.y ? ui.min_rect().max.y : area.min.y;
  float x = area.min.x;
  float y = top;
  const float height = ui.style()->spacing.interact_size.y;
  constexpr float kGap = 3.0f;
  ui::Painter measure = ui.painter();
  for (std::uint8_t chip = 0; chip <= kBrowserCategoryCount; ++chip) {
    // "All" first, then the six categories.
    const std::uint8_t value =
        chip == 0 ? kLibraryCategoryAll : static_cast<std::uint8_t>(chip - 1);
    const std::string_view text = value == kLibraryCategoryAll
                                      ? view_text(language, "All")
                                      : browser_category_label(value, language);
    // Measured in the same 9.5-point font as the tab itself uses, so the slot is as wide as the
    // tab drawn in it.
    const float width = browser_category_tab_width(
        kit::kit_text_width(measure, text, ui::FontId{9.5f, "proportional"}));
    // A chip that would cross the right edge starts a new line: at x 120, 40 wide in a 150-point
    // area, it moves down. The first test keeps a chip wider than the whole area from leaving an
    // empty line above it.
    if (x > area.min.x && x + width > area.max.x) {
      x = area.min.x;
      y += height + kGap;
    }
    ui.scope(ui::Id::make("chip").with(value), Rect::from_min_size({x, y}, {width, height}),
             [&](ui::Ui& cell) {
               if (browser_category_tab_show(cell, text, category == value).clicked) {
                 category = value;
               }
             });
    x += width + kGap;
  }
  // `y` is the top of the last line, so this claims every line: two lines of 18 points take 39
  // with the spacing of 3.
  ui.allocate({area.width(), y + height - top});
}

}  // namespace veltrane::app
