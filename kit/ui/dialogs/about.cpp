// The about dialog on the sheet: a centred hero (badge, name, version pill
// with release channel and platform, description, company, "Copy Info"),
// the facts panel with an optional folder row, optional extra content, and
// a footer with the copyright notice, links and optional buttons.
#include <algorithm>
#include <cmath>
#include <string>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/dialogs/dialog_frame.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/motion/dialog_motion.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "platform/cpu/system_name.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Vec2;

// kit_dialog_pill draws with this font and about_body measures with it, so both must keep using
// the same one or the text beside the pill is misplaced.
const ui::FontId kMono11{11.0f, "monospace"};

// Rounds to the nearest 1/32 of a unit: 10.02 * 32 = 320.64 becomes 321, which gives 10.03125.
float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// Unicode white space ending at `end`, as a byte count, or 0.
std::size_t trailing_space_bytes(std::string_view text) {
  // The code points outside ASCII that count as white space. They take two or three bytes in
  // UTF-8, so the match compares whole encoded suffixes rather than single bytes.
  static constexpr std::string_view kWide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                               "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                               "\u2029", "\u202F", "\u205F", "\u3000"};
  if (text.empty()) return 0;
  const char last = text.back();
  // The range from tab to carriage return also covers line feed, vertical tab and form feed. These
  // are one byte long, as is the space.
  if (last == ' ' || (last >= '\t' && last <= '\r')) return 1;
  for (std::string_view wide : kWide) {
    if (text.size() >= wide.size() && text.substr(text.size() - wide.size()) == wide) {
      return wide.size();
    }
  }
  // The 0 also ends the trimming loop in kit_about_diagnostics, which removes one character per
  // call until nothing matches.
  return 0;
}

// A column scope at the next place of `ui` with no item spacing, as wide
// as `ui`; returns the height it took.
float column(ui::Ui& ui, ui::Id salt, const std::function<void(ui::Ui&)>& body) {
  // The scope starts below what `ui` already holds and gets 100000 units of height, so the body is
  // never squeezed. Its true height is read back from the inner min_rect.
  const Rect max = ui.max_rect();
  const float top = ui.min_rect().max.y;
  float height = 0.0f;
  ui.scope(salt, Rect{{max.min.x, top}, {max.max.x, top + 100000.0f}}, [&](ui::Ui& inner) {
    inner.set_style(detail::with_item_spacing_y(inner.style(), 0.0f));
    body(inner);
    height = inner.min_rect().height();
  });
  // Takes the space in the parent once the body has run, because the height isn't known earlier.
  // Without it the next item would be placed over the column.
  ui.allocate({max.width(), height});
  return height;
}

// A gap of zero width, so it moves the layout down without widening it.
void space(ui::Ui& ui, float height) { ui.allocate({0.0f, height}); }

// Wrapped text centred in the scope's width.
void centred_text(ui::Ui& ui, std::string_view text, const ui::FontId& font, float wrap,
                  Color32 color) {
  // The text wraps at `wrap` but is centred in the full scope width, so the two may differ. A
  // galley 200 wide in a scope of 400 starts 100 from the left edge.
  Painter painter = ui.painter();
  const GalleyRef galley = detail::wrapped_galley(painter, text, font, wrap);
  const Rect r = ui.allocate({ui.max_rect().width(), galley->size.y});
  kit_paint_text_galley(painter, {r.center().x - galley->size.x / 2.0f, r.min.y}, galley, color);
}

// Looks for an exact slug match and falls back to the home page, so an unknown or empty slug still
// gives the website link a target. The maker record is a function-local static, so the returned
// view outlives the call.
std::string_view product_page(std::string_view slug) {
  const AboutMaker& maker = kit_about_maker();
  for (const AboutMaker::ProductPage& page : maker.product_pages) {
    if (page.slug == slug) return page.address;
  }
  return maker.home_page;
}

// What was clicked in the body during this pass. kit_about_show turns `copied` into decision 5 and
// `folder` into decision 4.
struct AboutBodyResult {
  bool copied = false;
  bool folder = false;
};

// Needs about.path_row to be set, since it is dereferenced unchecked; facts_panel tests it first.
// `folder` is set to true on a click and otherwise left alone, so the caller must start it at
// false.
void path_row(ui::Ui& ui, const KitTheme& theme, const AboutDialog& about, const DialogTexts& texts,
              bool& folder) {
  const AboutPathRow& row = *about.path_row;
  const Rect max = ui.max_rect();
  const Rect frame = ui.allocate({max.width(), 6.0f + 36.0f + 6.0f});
  const Rect inner{{frame.min.x + 12.0f, frame.min.y + 6.0f},
                   {frame.max.x - 8.0f, frame.max.y - 6.0f}};
  // The button is laid out from the right: placed by the width it had.
  const ui::Id width_id = about.id.with("path-button-width");
  // 110 is the guess until a width has been stored. If the button turns out 124 wide, it starts 14
  // too far right in this pass; the 124 is stored and the next pass lines it up with the right
  // edge.
  const float button_width = ui.ctx().memory().get_temp<float>(width_id).value_or(110.0f);
  const float button_height = button_measures(ButtonSize::Auto, theme.comfortable).height;
  float used = 0.0f;
  ui.scope(ui::Id::make("open-folder"),
           Rect{{inner.max.x - button_width, inner.center().y - button_height / 2.0f},
                {inner.max.x, inner.center().y + button_height / 2.0f}},
           [&](ui::Ui& button_ui) {
             KitButton button;
             button.label = std::string(texts[DialogTexts::kOpenFolder]);
             button.leading_icon = KitIcon::FolderOpen;
             const ui::Response response = kit_button_show(button_ui, button);
             used = response.rect.width();
             if (response.clicked) folder = true;
           });
  // The half-unit tolerance stops the repaints once the width has settled; a repaint on any
  // difference could go on for tiny rounding changes.
  if (std::fabs(used - button_width) > 0.5f) {
    ui.ctx().memory().insert_temp<float>(width_id, used);
    ui.ctx().request_repaint();
  }
  // The text gets what the button leaves, less a gap of 10: with an inner width of 300 and a
  // button of 110 that is 180. The floor of 60 keeps the width positive in a very narrow panel.
  const float text_width = std::max(inner.width() - button_width - 10.0f, 60.0f);
  Painter painter = ui.painter();
  const KitTextGalley label =
      kit_text_galley(painter, row.label, ui::FontId{11.2f, "proportional"}, text_width);
  const KitTextGalley value = kit_text_galley(painter, kit_about_display_path(row.path),
                                              ui::FontId{11.3f, "monospace"}, text_width);
  // Label and value are centred as one block with 2 between them. A missing galley counts as zero
  // height and is skipped below, so neither line depends on the other being there.
  const float total = (label.galley ? label.galley->size.y : 0.0f) + 2.0f +
                      (value.galley ? value.galley->size.y : 0.0f);
  float y = inner.center().y - total / 2.0f;
  if (label.galley) {
    kit_paint_text_galley(painter, {inner.min.x, y}, label.galley, theme.text_muted);
    y += label.galley->size.y + 2.0f;
  }
  if (value.galley) {
    const Rect value_rect = Rect::from_min_size({inner.min.x, y}, value.galley->size);
    kit_paint_text_galley(painter, value_rect.min, value.galley, theme.text);
    // The row shows the path with the home directory shortened to "~", so hovering gives the full
    // path even when the text fits. kit_fact_row, by contrast, offers its tooltip when the value
    // was cut.
    const ui::Response hover =
        ui.ctx().interact(value_rect, about.id.with("path-value"), ui::Sense::hover());
    detail::hover_text_show(ui.ctx(), hover, row.path);
  }
}

void facts_panel(ui::Ui& ui, const KitTheme& theme, const AboutDialog& about,
                 const DialogTexts& texts, bool& folder) {
  const Rect max = ui.max_rect();
  // The panel keeps at least 180 even if the column is narrower.
  const float width = std::max(max.width(), 180.0f);
  const float top = ui.min_rect().max.y;
  // The background must lie under the rows, but its height is known after they are laid out. The
  // slot marks the place in the layer's paint order before the first row is drawn.
  const detail::ShapeSlot slot = detail::reserve_shape_slot(ui);
  float height = 0.0f;
  ui.scope(ui::Id::make("facts"),
           Rect{{max.min.x, top + 4.0f}, {max.min.x + width, top + 100000.0f}}, [&](ui::Ui& inner) {
             inner.set_style(detail::with_item_spacing_y(inner.style(), 0.0f));
             for (std::size_t i = 0; i < about.facts.size(); ++i) {
               // Dividers go between rows and not around them: three facts give two dividers, and
               // a path row after them adds one more.
               if (i > 0) kit_fact_divider(inner, theme);
               const AboutFact& fact = about.facts[i];
               // The index is part of the id, so facts with equal labels keep separate hover
               // state. Reordering the facts moves that state with the position, not with the
               // fact.
               kit_fact_row(inner, theme, about.id.with("spec-fact").with(i), fact.label,
                            fact.value, fact.monospace);
             }
             if (about.path_row) {
               if (!about.facts.empty()) kit_fact_divider(inner, theme);
               path_row(inner, theme, about, texts, folder);
             }
             height = inner.min_rect().height();
           });
  // The rows began 4 below the top, so the frame adds 4 above and 4 below the measured height.
  const Rect frame = ui.allocate({width, 4.0f + height + 4.0f});
  detail::paint_into_slot(ui, slot, [&] {
    ui.painter().rect_filled(frame, CornerRadius::same(10.0f),
                             theme.dark ? theme.surface : theme.background);
  });
  // Painted in normal order, after the rows, so the border stays visible over a row's hover fill.
  // The fill above goes into the slot instead.
  ui.painter().rect_stroke(frame, CornerRadius::same(10.0f), {1.0f, theme.border},
                           ui::StrokeKind::Inside);
}

AboutBodyResult about_body(ui::Ui& ui, const KitTheme& theme, const AboutDialog& about,
                           const DialogTexts& texts, const DialogBody& extra) {
  // Filled through references by the callbacks below, which have all run by the time column
  // returns.
  AboutBodyResult result;
  column(ui, ui::Id::make("about-body"), [&](ui::Ui& col) {
    const Rect max = col.max_rect();
    const float width = max.width();
    space(col, 6.0f);
    const float badge_top = col.min_rect().max.y;
    col.scope(ui::Id::make("hero-badge"),
              Rect::from_min_size({max.center().x - 33.0f, badge_top}, {66.0f, 66.0f}),
              [&](ui::Ui& inner) {
                kit_dialog_badge(inner, theme, about.icon, DialogIntent::Accent, 66.0f, false,
                                 0.0f);
              });
    // The badge was drawn in its own scope, so its 66 units of height are taken here to move the
    // column on.
    col.allocate({width, 66.0f});
    space(col, 14.0f);
    centred_text(col, about.product_name, ui::FontId{22.0f, std::string(kKitEmphasisFamily)}, width,
                 theme.text);
    space(col, 8.0f);

    Painter painter = col.painter();
    const std::string pill_text = "v" + about.version;
    const std::string channel =
        std::string(texts[DialogTexts::kReleaseChannel]) + " · " + kit_about_platform_text();
    const ui::FontId channel_font{11.5f, "monospace"};
    // Repeats the width formula of kit_dialog_pill for a pill without icon or pulse: text plus 16,
    // at least 28. Change both together, or the channel text beside the pill will overlap it or
    // stand too far off.
    const float pill_width = std::max(kit_text_width(painter, pill_text, kMono11) + 16.0f, 28.0f);
    const float channel_width = kit_text_width(painter, channel, channel_font);
    // Centres pill, gap of 8 and channel text as one group. With a width of 400, a pill of 46 and
    // a channel of 146, the lead is (400 - 46 - 8 - 146) / 2 = 100. A group wider than the row
    // gets a lead of 0 and starts at the left edge.
    const float lead =
        round_to_32nd(std::max((width - pill_width - 8.0f - channel_width) / 2.0f, 0.0f));
    const Rect row = col.allocate({width, 22.0f});
    col.scope(ui::Id::make("pill"),
              Rect::from_min_size({row.min.x + lead, row.min.y}, {pill_width, 22.0f}),
              [&](ui::Ui& inner) {
                kit_dialog_pill(inner, theme, std::nullopt, pill_text, DialogIntent::Accent, false,
                                0.0f);
              });
    kit_paint_centered_text(painter, {row.min.x + lead + pill_width + 8.0f, row.center().y},
                            {KitAlign::Min, KitAlign::Center}, channel, channel_font,
                            theme.text_muted);
    // Description and company wrap 24 short of the column, so long lines don't touch its edges,
    // but at no less than 180.
    const float wrap = std::max(width - 24.0f, 180.0f);
    if (!about.description.empty()) {
      space(col, 10.0f);
      centred_text(col, about.description, ui::FontId{12.5f, "proportional"}, wrap,
                   theme.text_muted);
    }
    if (about.company) {
      space(col, 8.0f);
      centred_text(col, *about.company, ui::FontId{12.0f, "proportional"}, wrap,
                   kit_color_lerp(theme.text, theme.text_muted, 0.22f));
    }
    space(col, 12.0f);
    const ui::Id copy_id = about.id.with("copy-info");
    const ui::Id width_id = copy_id.with("width");
    // The button is centred by the width it had before, with 100 as the first guess. Its label
    // changes after a copy, so the width can change while the dialog is open; the check below then
    // stores the new one and asks for a repaint.
    const float copy_width = col.ctx().memory().get_temp<float>(width_id).value_or(100.0f);
    const float copy_height = button_measures(ButtonSize::Auto, theme.comfortable).height;
    const Rect copy_row = col.allocate({width, copy_height});
    float used = copy_width;
    // The scope is as wide as the whole row, not as the remembered width, so the button has room
    // to grow and `used` can report a larger size.
    col.scope(ui::Id::make("copy"),
              Rect::from_min_size({copy_row.center().x - copy_width / 2.0f, copy_row.min.y},
                                  {width, copy_height}),
              [&](ui::Ui& inner) {
                // The diagnostics text is built on each pass, before the button is shown, although
                // it is copied on a click alone. Keep kit_about_diagnostics cheap.
                result.copied =
                    kit_copy_button(inner, copy_id, texts, kit_about_diagnostics(about, texts));
                used = inner.min_rect().width();
              });
    if (std::fabs(used - copy_width) > 0.5f) {
      col.ctx().memory().insert_temp<float>(width_id, used);
      col.ctx().request_repaint();
    }
    space(col, 14.0f);
    // With neither facts nor a path row the panel is left out, since it would be an empty frame 8
    // high.
    if (!about.facts.empty() || about.path_row) {
      facts_panel(col, theme, about, texts, result.folder);
    }
    // An empty callback is skipped together with its divider and gaps. Extra content runs inside
    // the column, so its height counts towards the body.
    if (extra) {
      space(col, 14.0f);
      const Rect line = col.allocate({width, 1.0f});
      col.painter().rect_filled(line, {}, theme.border);
      space(col, 12.0f);
      extra(col);
    }
  });
  return result;
}

// The footer's link row; returns its width.
void link_row(ui::Ui& ui, const KitTheme& theme, const AboutDialog& about,
              const DialogTexts& texts) {
  // Lays the items out left to right. about_footer estimates this row's width beforehand, so an
  // item added here must be added to its sum as well.
  ui.set_horizontal(true);
  Painter painter = ui.painter();
  auto text = [&](std::string_view t) {
    const GalleyRef g = kit_text_galley_nowrap(painter, t, ui::FontId{11.0f, "proportional"});
    // The minimum height of 18 matches kit_dialog_link, so plain text and links share one centre
    // line.
    const Rect r = ui.allocate({g->size.x, std::max(g->size.y, 18.0f)});
    kit_paint_text_galley(painter, {r.min.x, r.center().y - g->size.y / 2.0f}, g, theme.text_muted);
  };
  text(texts[DialogTexts::kCopyright]);
  // An empty website text drops the link and its separator together; about_footer makes the same
  // test when it measures.
  if (!texts[DialogTexts::kWebsite].empty()) {
    text("·");
    const ui::Response website =
        kit_dialog_link(ui, theme, about.id.with("link-web"), texts[DialogTexts::kWebsite],
                        product_page(about.product_slug));
    ui.ctx().record_named_widget("about-website", website);
  }
  text("·");
  kit_dialog_link(ui, theme, about.id.with("link-priv"), texts[DialogTexts::kPrivacyPolicy],
                  kit_about_maker().privacy_page);
}

Decision about_footer(ui::Ui& ui, const KitTheme& theme, const AboutDialog& about,
                      const DialogTexts& texts) {
  Painter painter = ui.painter();
  const ui::FontId small{11.0f, "proportional"};
  const ui::FontId button_font{12.0f, "proportional"};
  // The widths are estimated before anything is placed, because they decide between one row and
  // two. The 18 stands for a separator dot and the spacing around it.
  float links = kit_text_width(painter, texts[DialogTexts::kCopyright], small) + 18.0f +
                kit_text_width(painter, texts[DialogTexts::kPrivacyPolicy], small);
  if (!texts[DialogTexts::kWebsite].empty()) {
    links += kit_text_width(painter, texts[DialogTexts::kWebsite], small) + 18.0f;
  }
  float buttons = 0.0f;
  int count = 0;
  for (const auto& [shown, row] : {std::pair{about.show_shortcuts, DialogTexts::kShortcuts},
                                   std::pair{about.show_notices, DialogTexts::kNotices}}) {
    if (!shown) continue;
    // Allows 40 on top of each label and 6 between two buttons: labels of 60 and 50 give 100 + 90
    // + 6 = 196. The 6 must equal the item spacing set in button_row.
    buttons += kit_text_width(painter, texts[row], button_font) + 40.0f + (count > 0 ? 6.0f : 0.0f);
    ++count;
  }
  const float available = ui.max_rect().width();
  const bool stacked = kit_about_footer_stacks(count > 0, links, buttons, available);
  ui.ctx().memory().insert_temp<bool>(about.id.with("footer-stacked"), stacked);
  Decision decision = 0;
  // Shared by both layouts and taken from the same measures the buttons use, so the reserved row
  // follows the theme's comfortable setting.
  const float height = button_measures(ButtonSize::Auto, theme.comfortable).height;
  // Runs inside the scopes below and reports a click through `decision`: 3 for shortcuts, 2 for
  // notices, 0 for none.
  auto button_row = [&](ui::Ui& row_ui) {
    row_ui.set_horizontal(true);
    row_ui.set_style([&] {
      // Works on a copy of the style, so the narrower spacing stays in this row and doesn't leak
      // into other holders of the shared style.
      auto style = std::make_shared<ui::Style>(*row_ui.style());
      style->spacing.item_spacing.x = 6.0f;
      return ui::StyleHandle(style);
    }());
    if (about.show_shortcuts) {
      KitButton button;
      button.label = std::string(texts[DialogTexts::kShortcuts]);
      if (kit_button_show(row_ui, button).clicked) decision = 3;
    }
    if (about.show_notices) {
      KitButton button;
      button.label = std::string(texts[DialogTexts::kNotices]);
      if (kit_button_show(row_ui, button).clicked) decision = 2;
    }
  };
  const Rect max = ui.max_rect();
  const float top = ui.min_rect().max.y;
  // Buttons come first, with the links 6 below them in a strip 18 high. The two allocate calls add
  // up to the button height plus 24.
  if (stacked) {
    ui.scope(ui::Id::make("buttons"), Rect{{max.min.x, top}, {max.max.x, top + height}},
             button_row);
    ui.allocate({max.width(), height});
    ui.scope(ui::Id::make("links"),
             Rect{{max.min.x, top + height + 6.0f}, {max.max.x, top + height + 24.0f}},
             [&](ui::Ui& row) { link_row(row, theme, about, texts); });
    ui.allocate({max.width(), 6.0f + 18.0f});
  } else {
    // In one row the links are centred against the buttons: with a button height of 32 they start
    // 7 below the top. Without buttons the row shrinks to the 18 of the links.
    const float row_height = count > 0 ? std::max(height, 18.0f) : 18.0f;
    ui.scope(ui::Id::make("links"),
             Rect{{max.min.x, top + (row_height - 18.0f) / 2.0f}, {max.max.x, top + row_height}},
             [&](ui::Ui& row) { link_row(row, theme, about, texts); });
    if (count > 0) {
      // The left edge comes from the estimated width, so an estimate that is too small would push
      // the last button past the right edge.
      ui.scope(ui::Id::make("buttons"), Rect{{max.max.x - buttons, top}, {max.max.x, top + height}},
               button_row);
    }
    ui.allocate({max.width(), row_height});
  }
  return decision;
}

}  // namespace

// Built on the first call and shared afterwards, so references and views into it stay valid
// between calls.
const AboutMaker& kit_about_maker() {
  // The maker's pages; the owner fills in the real addresses.
  static const AboutMaker maker{"https://ostrim.example/",
                                "https://ostrim.example/privacy",
                                {{"veltrane", "https://ostrim.example/veltrane"}}};
  return maker;
}

std::string kit_about_platform_text() {
  const cpu::SystemName name = cpu::system_name();
  return name.os + " · " + name.machine;
}

// Shortens for display alone; opening or copying needs the original path. "/home/user/data"
// becomes "~/data", whichever user the directory belongs to.
std::string kit_about_display_path(std::string_view path) {
  for (std::string_view home : {std::string_view("/home/"), std::string_view("/Users/")}) {
    if (path.substr(0, home.size()) != home) continue;
    const std::size_t slash = path.find('/', home.size());
    // Needs a non-empty user name followed by a slash. "/home/user" and "/home//data" therefore
    // stay as they are.
    if (slash == std::string_view::npos || slash == home.size()) break;
    // Appended piece by piece: GCC 12 at -O3 reports "literal" + std::string as
    // an overlapping copy (a false positive inside the standard string).
    std::string shown = "~";
    shown += path.substr(slash);
    return shown;
  }
  return std::string(path);
}

float kit_about_width(float width) {
  // The finite test must come first, because std::max would let NaN through. A width of 100 gives
  // 240, 600 stays 600, and NaN or infinity gives 520.
  return std::isfinite(width) ? std::max(width, 240.0f) : 520.0f;
}

bool kit_about_footer_stacks(bool any_button, float links_width, float buttons_width,
                             float available) {
  // Asks for at least 16 between links and buttons. Links of 250 and buttons of 196 need 462: at
  // 460 they stack, at exactly 462 they stay in one row. Without buttons there is nothing to
  // stack.
  return any_button && links_width + buttons_width + 16.0f > available;
}

// Builds the text for the clipboard, one "label: value" per line. Trimming at the end removes the
// last newline and also any white space that closes the last value.
std::string kit_about_diagnostics(const AboutDialog& about, const DialogTexts& texts) {
  std::string text = about.product_name + " v" + about.version + "\n";
  text += std::string(texts[DialogTexts::kBuild]) + ": " +
          std::string(texts[DialogTexts::kReleaseChannel]) + "\n";
  text += std::string(texts[DialogTexts::kPlatform]) + ": " + kit_about_platform_text() + "\n";
  for (const AboutFact& fact : about.facts) text += fact.label + ": " + fact.value + "\n";
  // Uses the full path, not the "~" form shown in the panel.
  if (about.path_row) text += about.path_row->label + ": " + about.path_row->path + "\n";
  while (std::size_t n = trailing_space_bytes(text)) text.resize(text.size() - n);
  return text;
}

void kit_dialog_pill(ui::Ui& ui, const KitTheme& theme, std::optional<KitIcon> icon,
                     std::string_view text, DialogIntent intent, bool pulse, float pulse_phase) {
  Painter painter = ui.painter();
  const Color32 c = detail::intent_color(theme, intent);
  const float text_width = kit_text_width(painter, text, kMono11);
  // The extra 16 is 8 of padding on each side; a pulse adds 13 and an icon 16, the same amounts
  // `shift` gains below. A text of 40 with a pulse gives 69: it starts at 21 and ends at 61,
  // leaving 8 on the right.
  const float width = std::max(text_width + (icon ? 16.0f : 0.0f) + (pulse ? 29.0f : 16.0f), 28.0f);
  const Rect r = ui.allocate({width, 22.0f});
  const bool light = !theme.dark;
  painter.rect_filled(r, CornerRadius::same(5.0f),
                      kit_color_lerp(theme.surface, c, light ? 0.09f : 0.15f));
  painter.rect_stroke(r, CornerRadius::same(5.0f),
                      {1.0f, kit_with_straight_alpha(c, light ? 46 : 62)}, ui::StrokeKind::Inside);
  float shift = 0.0f;
  if (pulse) {
    // Turns the phase into a smooth swing: 0 at phase 0, 1 at 0.5 and back to 0 at 1. The halo's
    // radius moves between 3.0 and 4.4 and its alpha between about 38 and 84, while the dot on top
    // stays the same.
    const double b = 0.5 - std::cos(2.0 * 3.14159265358979323846 * pulse_phase) / 2.0;
    const Vec2 centre{r.min.x + 11.5f, r.center().y};
    painter.circle(centre, static_cast<float>(1.4 * b + 3.0),
                   kit_with_straight_alpha(c, kit_round_byte((0.55 * b + 0.45) * 84.0)), {});
    painter.circle(centre, 2.3f, c, {});
    shift += 13.0f;
  }
  if (icon) {
    paint_kit_icon(
        *icon, painter,
        Rect::from_min_size({r.min.x + 14.0f - 6.0f, r.center().y - 6.0f}, {12.0f, 12.0f}), c);
    shift += 16.0f;
  }
  kit_paint_centered_text(painter, {r.min.x + 8.0f + shift, r.center().y},
                          {KitAlign::Min, KitAlign::Center}, text, kMono11, theme.text);
}

ui::Response kit_dialog_link(ui::Ui& ui, const KitTheme& theme, ui::Id id, std::string_view text,
                             std::string_view address) {
  ui::Context& context = ui.ctx();
  Painter painter = ui.painter();
  const GalleyRef galley = kit_text_galley_nowrap(painter, text, ui::FontId{11.0f, "proportional"});
  // The clickable area is at least 18 high even where the text is lower; the text is centred in it
  // further down.
  const Rect r = ui.allocate({galley->size.x, std::max(galley->size.y, 18.0f)});
  const ui::Response response = context.interact(r, id, ui::Sense::focusable_click());
  detail::describe_widget(context, response, "link", text);
  if (response.hovered) context.set_cursor(ui::CursorIcon::Hand);
  // Keyboard focus lights the link just as the pointer does, so the focused link can be seen.
  const float v = dk_hover(context, id, response.hovered || response.has_focus);
  const Color32 color = kit_color_lerp(theme.text_muted, theme.accent_text, v);
  const float y = r.center().y - galley->size.y / 2.0f;
  kit_paint_text_galley(painter, {r.min.x, y}, galley, color);
  // Underline and colour fade in together, the line reaching alpha 175 at full hover. Below 0.05
  // it would be nearly invisible and is skipped.
  if (v > 0.05f) {
    const Color32 line = kit_with_straight_alpha(color, kit_round_byte(175.0 * v));
    painter.line_segment({r.min.x, y + galley->size.y + 0.5f}, {r.max.x, y + galley->size.y + 0.5f},
                         {1.0f, line});
  }
  if (response.clicked) context.open_url(address);
  return response;
}

bool kit_copy_button(ui::Ui& ui, ui::Id id, const DialogTexts& texts, std::string_view text) {
  ui::Context& context = ui.ctx();
  // Read before this pass's click is handled, so the label and icon change to the copied state in
  // a later pass, not in the one with the click.
  const bool active = dk_copy_feedback_active(context, id);
  KitButton button;
  button.label = std::string(texts[active ? DialogTexts::kCopied : DialogTexts::kCopyInfo]);
  button.leading_icon = active ? KitIcon::Check : KitIcon::Copy;
  const ui::Response response = kit_button_show(ui, button);
  context.record_named_widget("about-copy-info", response);
  if (auto p = dk_copy_feedback_progress(context, id)) {
    // Eases out: the ring grows fast, then slows while it fades. At a progress of 0.5, h is 0.75,
    // so the ring stands 7.5 outside the button with alpha 35.
    const float h = 1.0f - (1.0f - *p) * (1.0f - *p);
    const std::uint8_t alpha = kit_round_byte((1.0f - h) * 140.0f);
    if (alpha > 0) {
      const float grow = 10.0f * h;
      const Rect r{{response.rect.min.x - grow, response.rect.min.y - grow},
                   {response.rect.max.x + grow, response.rect.max.y + grow}};
      ui.painter().rect_stroke(r, CornerRadius::same(8.0f),
                               {1.5f, kit_with_straight_alpha(kit_theme_for_ui(ui).success, alpha)},
                               ui::StrokeKind::Outside);
    }
  }
  if (!response.clicked) return false;
  context.copy_text(std::string(text));
  // Starts the feedback under the same id that is queried above; a different id would leave label
  // and ring unchanged.
  dk_copy_feedback_start(context, id);
  return true;
}

void kit_fact_row(ui::Ui& ui, const KitTheme& theme, ui::Id id, std::string_view label,
                  std::string_view value, bool monospace) {
  ui::Context& context = ui.ctx();
  const Rect r = ui.allocate({std::max(ui.max_rect().width(), 160.0f), 28.0f});
  const ui::Response response = context.interact(r, id, ui::Sense::hover());
  Painter painter = ui.painter();
  const float t = dk_hover(context, id, response.hovered);
  if (t > 0.005f) {
    painter.rect_filled(Rect{{r.min.x + 4.0f, r.min.y + 1.0f}, {r.max.x - 4.0f, r.max.y - 1.0f}},
                        CornerRadius::same(6.0f),
                        kit_with_straight_alpha(theme.surface_hover,
                                                kit_round_byte(t * (theme.dark ? 150.0 : 130.0))));
  }
  const Rect label_rect = kit_paint_centered_text(
      painter, {r.min.x + 12.0f, r.center().y}, {KitAlign::Min, KitAlign::Center}, label,
      ui::FontId{11.8f, "proportional"}, theme.text_muted);
  const ui::FontId value_font =
      monospace ? ui::FontId{11.5f, "monospace"} : ui::FontId{11.8f, "proportional"};
  // The label takes its width first and the value gets the rest. With a right edge at 300 and a
  // label ending at 100, that is 288 - 114 = 174, and never less than 60.
  const float room = std::max((r.max.x - 12.0f) - (label_rect.max.x + 14.0f), 60.0f);
  const KitTextGalley fitted = kit_text_galley(painter, value, value_font, room);
  if (fitted.galley) {
    // Aligns the value to the right inset but starts it no closer than 10 to the label.
    const float x = std::max(r.max.x - 12.0f - fitted.galley->size.x, label_rect.max.x + 10.0f);
    kit_paint_text_galley(painter, {x, r.center().y - fitted.galley->size.y / 2.0f}, fitted.galley,
                          theme.text);
  }
  if (fitted.shortened) detail::hover_text_show(context, response, value);
}

void kit_fact_divider(ui::Ui& ui, const KitTheme& theme) {
  const Rect r = ui.allocate({ui.max_rect().width(), 1.0f});
  const float left = r.min.x + 12.0f;
  // In a row narrower than 24 the insets would cross, so the line shrinks to zero length instead
  // of running backwards.
  const float right = std::max(r.max.x - 12.0f, left);
  ui.painter().line_segment(
      {left, r.center().y}, {right, r.center().y},
      {1.0f, kit_color_lerp(theme.border, theme.surface, theme.dark ? 0.42f : 0.35f)});
}

Decision kit_about_show(ui::Context& context, const AboutDialog& about, const DialogBody& extra) {
  const DialogTexts& texts = kit_dialog_texts(context);
  const KitTheme theme = kit_theme_for_ctx(context);
  SheetDialog sheet;
  sheet.max_height = std::nullopt;
  sheet.show_close = true;
  sheet.close_label = std::string(texts[DialogTexts::kClose]);
  sheet.id = about.id;
  sheet.width = kit_about_width(about.width);
  sheet.dismiss_on_backdrop = true;
  sheet.dismiss_on_escape = true;
  sheet.measure_first = false;
  // The footer callback returns nothing, so its decision leaves through this captured variable,
  // while the body reports through SheetFlags.
  Decision footer_decision = 0;
  const SheetOutcome outcome = kit_sheet_show(
      context, sheet,
      [&](ui::Ui& body) {
        const AboutBodyResult result = about_body(body, theme, about, texts, extra);
        return SheetFlags{result.copied, result.folder};
      },
      [&](ui::Ui& footer) { footer_decision = about_footer(footer, theme, about, texts); });
  Decision decision = 0;
  // One pass can raise several signals, and the first match wins: copy (5), folder (4), a footer
  // button (3 or 2), then dismissal (1). A button click is thus not lost when the sheet is
  // dismissed in the same pass. 0 means nothing happened.
  if (outcome.first_flag) {
    decision = 5;
  } else if (outcome.second_flag) {
    decision = 4;
  } else if (footer_decision != 0) {
    decision = footer_decision;
  } else if (outcome.dismissed) {
    decision = 1;
  }
  return kit_sheet_decision(context, about.id.with("decision"), decision);
}

}  // namespace veltrane::kit
