// The select: a button showing the chosen option and a popup menu listing
// the options, filtered by an optional search row and driven by the
// pointer or the keyboard.
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/surface.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;

// Used both for the total height in select_popup_body and for placing rows there, so the sized
// area and the drawn rows agree.
constexpr float kRowGap = 2.0f;

struct SelectButtonMeasures {
  float height;
  float text_size;
  float radius;
};

// Auto is resolved first, from the theme's density; Small then takes the default branch, as would
// any value without a case of its own.
SelectButtonMeasures select_button_measures(KitControlSize size, bool comfortable) {
  if (size == KitControlSize::Auto) {
    size = comfortable ? KitControlSize::Medium : KitControlSize::Small;
  }
  switch (size) {
    case KitControlSize::Large:
      return {34.0f, 13.5f, 6.0f};
    case KitControlSize::Medium:
      return {28.0f, 13.0f, 5.0f};
    default:
      return {24.0f, 12.0f, 5.0f};
  }
}

// ASCII whitespace only and independent of the locale, so a non-breaking space in a query is kept.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's buffer and must not outlive it. Text made up only of
// whitespace comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass the test. Empty text counts as ASCII.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the lower-cased `haystack` contains `needle` (already lower case);
// an ASCII haystack is compared in place, without a copy.
bool contains_folded(std::string_view haystack, std::string_view needle) {
  // This is how a blank query lists all the options.
  if (needle.empty()) return true;
  if (!is_ascii(haystack)) return select_fold_case(haystack).find(needle) != std::string::npos;
  if (needle.size() > haystack.size()) return false;
  // The bound is written as a sum because subtracting unsigned sizes could wrap. With 5 bytes of
  // haystack and 3 of needle, `at` runs from 0 to 2.
  for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(haystack[at + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

Rect inset_by(Rect r, float by) {
  return {{r.min.x + by, r.min.y + by}, {r.max.x - by, r.max.y - by}};
}

// The color is premultiplied, so alpha is scaled along with the other channels; the tint then
// fades instead of darkening. At 0.55, a channel of 200 becomes 110.
Color32 channels_scaled(Color32 c, float f) {
  const auto scale = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * f), 0L, 255L));
  };
  return Color32::from_premultiplied(scale(c.r), scale(c.g), scale(c.b), scale(c.a));
}

// Writes the 64-bit id as 16 hex digits, highest first and with zeros kept, so different ids give
// different names and the same select gets the same name on each pass.
std::string scroll_name(ui::Id select_id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "kit-select-options.";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(select_id.value() >> shift) & 0xf];
  return name;
}

// The popup's own frame, lighter-edged and deeper-shadowed than a menu's.
ui::StyleHandle select_popup_style(const ui::Style& base, const KitTheme& theme,
                                   float popup_width) {
  // The base style is copied, so the changes below reach the popup and nothing else that shares
  // the base.
  auto style = std::make_shared<ui::Style>(base);
  ui::Visuals& v = style->visuals;
  v.window_fill = theme.surface_raised;
  // In the dark theme this is white at 28/255, about 11 percent, so the edge lightens whatever
  // lies behind it.
  v.window_stroke =
      Stroke{1.0f, theme.dark ? Color32::from_premultiplied(0x1c, 0x1c, 0x1c, 0x1c) : theme.border};
  // The popup's sheen in kit_select_show_optional is painted with the same 10-point radius; change
  // them together.
  v.window_corner_radius = CornerRadius::same(10.0f);
  v.menu_corner_radius = CornerRadius::same(10.0f);
  const ui::Shadow shadow =
      theme.dark
          ? ui::Shadow{{0.0f, 18.0f}, 44.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 0xa8)}
          : ui::Shadow{{0.0f, 14.0f}, 36.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 0x24)};
  v.window_shadow = shadow;
  v.popup_shadow = shadow;
  style->spacing.menu_margin = ui::Margin::same(5.0f);
  style->spacing.menu_width = popup_width;
  return style;
}

std::string catalogue_text(const ui::Context& context, std::string_view key) {
  return std::string(catalog_lookup_text(kit_catalogue(context), key));
}

}  // namespace

std::string select_fold_case(std::string_view text) {
  if (text.empty()) return {};
  if (is_ascii(text)) {
    // ASCII maps the same under the full Unicode rules: no conversion needed.
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_length = 0;
  // Malformed bytes become U+FFFD rather than failing the whole text.
  u_strFromUTF8WithSub(nullptr, 0, &wide_length, text.data(), static_cast<int32_t>(text.size()),
                       0xfffd, nullptr, &status);
  // Measuring with no buffer normally ends in U_BUFFER_OVERFLOW_ERROR, which U_FAILURE counts as a
  // failure, so it has to be let through here.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
  std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
  // ICU functions return at once when handed a failing status, so the overflow left by a measuring
  // call must be cleared before the filling call.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), wide_length, nullptr, text.data(),
                       static_cast<int32_t>(text.size()), 0xfffd, nullptr, &status);
  // The buffer has no spare room for a terminator. ICU reports that as a warning, which U_FAILURE
  // does not count.
  if (U_FAILURE(status)) return std::string(text);
  status = U_ZERO_ERROR;
  // The empty locale name selects the root rules, so "I" becomes "i" even for a Turkish user and
  // the result does not vary with the machine's language.
  const int32_t lower_length = u_strToLower(nullptr, 0, wide.data(), wide_length, "", &status);
  std::u16string lower(static_cast<std::size_t>(lower_length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_length, wide.data(), wide_length, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  status = U_ZERO_ERROR;
  int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
  std::string out(static_cast<std::size_t>(utf8_length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), utf8_length, nullptr, lower.data(), lower_length, &status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// Returns indices into `options`, in their original order. For Red, Blue and Green the query " Re
// " is trimmed and folded to "re" and gives {0, 2}. Disabled options are included; the popup
// leaves them out of the keyboard candidates itself.
std::vector<std::size_t> select_matches(const std::vector<KitSelectOption>& options,
                                        std::string_view query) {
  const std::string needle = select_fold_case(trimmed(query));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const KitSelectOption& o = options[i];
    // Label and detail are searched separately, so a match cannot begin in one and end in the
    // other.
    if (contains_folded(o.label, needle) || (o.detail && contains_folded(*o.detail, needle))) {
      out.push_back(i);
    }
  }
  return out;
}

// Applies Enter, Down or Up to `selected`, which is written directly. `candidates` holds option
// indices, not row positions, and the outcome tells the caller whether the value changed, whether
// to close and whether to scroll.
SelectKeyOutcome select_popup_keys(ui::Context& context, const std::vector<std::size_t>& candidates,
                                   std::optional<std::size_t>& selected) {
  SelectKeyOutcome out;
  // Returns before consuming anything, so with no candidates the keys stay available to other
  // code.
  if (candidates.empty()) return out;
  const auto at =
      selected ? std::find(candidates.begin(), candidates.end(), *selected) : candidates.end();
  // False when nothing is selected, and also when the selected option has been filtered out or is
  // disabled.
  const bool among = at != candidates.end();
  const auto pick = [&](std::size_t index) {
    // The comparison must come before the assignment, or a change would not be noticed. Picking
    // the current option again leaves `changed` false.
    out.changed = !selected || *selected != index;
    selected = index;
  };
  if (context.consume_key({}, input::keys::kEnter)) {
    // Enter confirms the current candidate, or takes the first one if the selection is not in the
    // list, so typing a query and pressing Enter picks the top match.
    pick(among ? *at : candidates.front());
    out.close = true;
    return out;
  }
  int step = 0;
  if (context.consume_key({}, input::keys::kDown)) {
    step = 1;
  } else if (context.consume_key({}, input::keys::kUp)) {
    step = -1;
  }
  if (step == 0) return out;
  const auto n = static_cast<long>(candidates.size());
  std::size_t target = 0;
  if (among) {
    const long p = at - candidates.begin();
    // Wraps at both ends. The inner `+ n` is needed because % keeps the sign in C++: with n = 3,
    // going up from p = 0 gives -1, then 2; going down from p = 2 gives 0. This also requires a
    // signed n.
    target = candidates[static_cast<std::size_t>(((p + step) % n + n) % n)];
  } else {
    // With no current candidate, Down enters the list at the top and Up at the bottom.
    target = step > 0 ? candidates.front() : candidates.back();
  }
  pick(target);
  // Set even when a single candidate wraps onto itself, so the list still scrolls to it.
  out.moved = true;
  return out;
}

// Handles input for one row and paints it, returning true on the pass in which an enabled row is
// clicked. It does not touch the selection; the caller does that.
bool select_option_row(ui::Ui& ui, Rect row, ui::Id row_id, const KitSelectOption& option,
                       bool selected, bool scroll_into_view) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  (void)scroll_into_view;  // the list scrolls by row before it is laid out
  // Disabling covers just the interaction and has to be ended under the same condition, or the
  // rows after this one would be disabled too.
  if (!option.enabled) context.begin_disabled(true);
  const ui::Response r = context.interact(row, row_id, ui::Sense::focusable_click());
  if (!option.enabled) context.end_disabled();
  // Done ahead of the visibility test, so a row that is clipped away is still described.
  detail::describe_widget(context, r, "list item", option.label, selected ? "true" : "false");
  bool truncated = false;
  if (detail::is_visible(ui, row)) {
    Painter painter = ui.painter().with_clip_rect(row);
    if (!option.enabled) painter.set_opacity(painter.opacity() * 0.45f);
    const bool focus = detail::shows_focus(context, r);
    if (r.hovered || focus) {
      painter.rect_filled(row, CornerRadius::same(6.0f), theme.accent_soft);
    } else if (selected) {
      // A weaker form of the hover tint, so that the hovered or focused row stands out from the
      // selected one.
      painter.rect_filled(row, CornerRadius::same(6.0f), channels_scaled(theme.accent_soft, 0.55f));
    }
    if (focus) {
      painter.rect_stroke(inset_by(row, 0.5f), CornerRadius::same(5.0f), Stroke{1.0f, theme.accent},
                          StrokeKind::Inside);
    }
    const Color32 content = selected ? theme.accent_text : theme.text;
    float x = row.min.x + 8.0f;
    const float cy = row.center().y;
    if (option.icon != KitIcon::None) {
      paint_kit_icon(option.icon, painter, Rect{{x, cy - 7.5f}, {x + 15.0f, cy + 7.5f}}, content);
      x += 22.0f;
    }
    // Leaves room for the check mark, which spans from 20.25 to 5.75 points off the right edge.
    // The room is kept on unselected rows too, so text does not shift when the selection changes.
    const float clip_right = row.max.x - 24.0f;
    Painter clipped = painter.with_clip_rect({row.min, {clip_right, row.max.y}});
    const GalleyRef label =
        kit_text_galley_nowrap(painter, option.label, ui::FontId{13.0f, "proportional"});
    const float room = std::max(clip_right - x, 8.0f);
    // The text is laid out at full width and cut by the clip, so its natural width has to be
    // compared with the room to know whether a tooltip is needed.
    truncated = label->size.x > room;
    // A cut row shows whole on hover.
    ui::record_drawn_text(ui, option.label, label->size.x, truncated,
                          Rect{{x, row.min.y}, {clip_right, row.max.y}});
    if (option.detail) {
      const GalleyRef detail =
          kit_text_galley_nowrap(painter, *option.detail, ui::FontId{11.0f, "proportional"});
      truncated = truncated || detail->size.x > room;
      // The fixed offsets 5 and 22 suit the 40-point height that select_popup_body gives rows with
      // a detail line.
      kit_paint_text_galley(clipped, {x, row.min.y + 5.0f}, label, content);
      kit_paint_text_galley(clipped, {x, row.min.y + 22.0f}, detail, theme.text_muted);
    } else {
      kit_paint_text_galley(clipped, {x, cy - label->size.y / 2.0f}, label, content);
    }
    if (selected) {
      paint_kit_icon(
          KitIcon::Check, painter,
          Rect{{row.max.x - 13.0f - 7.25f, cy - 7.25f}, {row.max.x - 13.0f + 7.25f, cy + 7.25f}},
          theme.accent_text);
    }
  }
  if (truncated) {
    std::string tip = option.label;
    if (option.detail) tip += "\n" + *option.detail;
    detail::hover_text_show(context, r, tip);
  }
  return r.clicked && option.enabled;
}

// Runs the search field first, then filters, then applies keys, then lays out rows. This order
// lets an edited query and a moved selection show in the same pass. `selected` is updated in
// place, and the outcome carries the change and close flags.
SelectPopupOutcome select_popup_body(ui::Ui& ui, const KitSelect& select, ui::Id select_id,
                                     float popup_width, bool opened_now,
                                     std::optional<std::size_t>& selected,
                                     const std::vector<KitSelectOption>& options) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  SelectPopupOutcome out;
  const float content_width = std::max(popup_width - 14.0f, 80.0f);
  ui.set_min_width(content_width);
  const float left = ui.max_rect().min.x;
  // Spaces below are exact, not on top of the style's item spacing.
  auto tight = std::make_shared<ui::Style>(*ui.style());
  // Works on a copy of the style, so the zero spacing applies to this ui without altering the
  // shared style.
  tight->spacing.item_spacing.y = 0.0f;
  ui.set_style(std::move(tight));
  const auto space = [&](float h) { ui.allocate({0.0f, h}); };

  if (select.query != nullptr) {
    space(2.0f);
    const std::uint64_t salt = select_id.with("search").value();
    // Focus is requested just on the opening pass; repeating it would pull focus back from
    // wherever the user moves it. The id uses the same salt that is passed to the field.
    if (opened_now) context.request_focus(ui.id().with(salt).with("input"));
    KitSearchField field{std::max(content_width - 4.0f, 72.0f),
                         salt,
                         *select.query,
                         select.search_placeholder,
                         select.clear_label.value_or(catalogue_text(context, "search.clear")),
                         std::nullopt,
                         std::nullopt,
                         KitControlSize::Small};
    kit_search_field_show(ui, field);
    space(3.0f);
    // The toolkit's separator: a line amid 6 points of height.
    const Rect line = ui.allocate({content_width, 6.0f});
    if (detail::is_visible(ui, line)) {
      ui.painter().line_segment({left, line.center().y}, {left + content_width, line.center().y},
                                ui.style()->visuals.widgets.noninteractive.bg_stroke);
    }
    space(2.0f);
  }

  const std::vector<std::size_t> matches =
      select_matches(options, select.query != nullptr ? *select.query : std::string_view{});
  if (!matches.empty()) {
    std::vector<std::size_t> candidates;
    for (std::size_t i : matches) {
      // Disabled options remain listed but the keys skip them. If all matches are disabled, the
      // candidates are empty and the keys do nothing.
      if (options[i].enabled) candidates.push_back(i);
    }
    const SelectKeyOutcome keys = select_popup_keys(context, candidates, selected);
    out.changed = keys.changed;
    out.close = keys.close;
    const std::string name = scroll_name(select_id);
    // An option with a detail line is taller than one without.
    std::vector<float> heights;
    heights.reserve(matches.size());
    float total = 0.0f;
    for (std::size_t i : matches) {
      heights.push_back(options[i].detail ? 40.0f : 28.0f);
      total += heights.back();
    }
    // The subtraction cannot wrap because `matches` is not empty in this branch. Two plain rows
    // and one with a detail line give 28 + 28 + 40 + 2 * 2 = 100.
    total += kRowGap * static_cast<float>(matches.size() - 1);
    if (keys.moved && selected) {
      // Scrolling counts rows in the filtered list, so the option index is turned into a position
      // in `matches`. The search succeeds because the keys pick from candidates, which all come
      // from `matches`.
      const auto at = std::find(matches.begin(), matches.end(), *selected);
      ui::scroll_to_row(context, name, static_cast<std::size_t>(at - matches.begin()));
    }
    ui::scroll_rows(ui, name, {content_width, std::min(340.0f, total)}, heights, kRowGap,
                    [&](ui::Ui& list, std::size_t first, std::size_t end) {
                      const Rect m = list.max_rect();
                      // Row `first` is placed at the top of the given ui and each later row
                      // follows from the one before, so the loop has to run in order.
                      float top = m.min.y;
                      for (std::size_t k = first; k < end; ++k) {
                        const std::size_t index = matches[k];
                        const Rect row{{m.min.x, top}, {m.max.x, top + heights[k]}};
                        top = row.max.y + kRowGap;
                        const bool is_selected = selected == index;
                        // Built from the option's index rather than its row position, so an option
                        // keeps its id while the filter moves it up or down.
                        const ui::Id row_id = select_id.with("option").with(index);
                        // `option_names` may be shorter than `options`; options past its end are
                        // not recorded by name.
                        if (index < select.option_names.size()) {
                          context.record_named_widget(select.option_names[index], row_id, row,
                                                      row.intersect(list.clip_rect()));
                        }
                        if (select_option_row(list, row, row_id, options[index], is_selected,
                                              keys.moved && is_selected)) {
                          // Keeps a change already reported by the keys, and compares before
                          // `selected` is overwritten.
                          out.changed = out.changed || !selected || *selected != index;
                          selected = index;
                          out.close = true;
                        }
                      }
                    });
  } else {
    space(8.0f);
    // Reached both when there are no options at all and when the query matches none.
    const std::string empty = select.empty_text.value_or(catalogue_text(context, "select.empty"));
    Painter painter = ui.painter();
    const GalleyRef galley =
        kit_text_galley_nowrap(painter, empty, ui::FontId{12.0f, "proportional"});
    const Rect at = ui.allocate({content_width, galley->size.y});
    if (detail::is_visible(ui, at)) {
      kit_paint_text_galley(painter, {at.center().x - galley->size.x / 2.0f, at.min.y}, galley,
                            theme.text_muted);
    }
    space(8.0f);
  }
  return out;
}

void paint_select_button(ui::Ui& ui, const KitTheme& theme, Rect rect, KitControlSize size,
                         ui::Id select_id, const std::string& text, KitIcon icon, bool open,
                         bool hovered, bool focused, bool selected) {
  ui::Context& context = ui.ctx();
  const bool enabled = context.enabled();
  const SelectButtonMeasures m = select_button_measures(size, theme.comfortable);
  const CornerRadius r = CornerRadius::same(m.radius);
  Painter painter = ui.painter().with_clip_rect(rect);
  if (!enabled) painter.set_opacity(painter.opacity() * 0.45f);
  // An open popup counts as hovered, so the button keeps its hover shade while the pointer is in
  // the menu. A disabled button fades to 0.
  const float hover =
      kit_transition_value(0.1f, TransitionCurve::EaseOutCubic, context, select_id.with("hover"),
                           enabled && (open || hovered) ? 1.0f : 0.0f, theme.reduced_motion, true)
          .value;
  const Color32 base = theme.dark ? kit_color_lerp(theme.surface_raised, theme.surface_hover, 0.42f)
                                  : theme.surface_raised;
  const Color32 hot = theme.dark ? kit_color_lerp(theme.surface_raised, theme.surface_hover, 0.88f)
                                 : theme.surface_hover;
  const Color32 fill = kit_color_lerp(base, hot, hover);
  const bool lit = open || focused;
  const Stroke border =
      lit ? Stroke{1.5f, theme.accent}
          : Stroke{1.0f, theme.dark ? Color32::from_premultiplied(0x1a, 0x1a, 0x1a, 0x1a)
                                    : kit_color_lerp(theme.border, theme.text, 0.08f)};
  // The halo and shadow reach outside the button.
  Painter outside = ui.painter();
  // Shadow and halo are painted before the fill, which then covers the part of them that falls
  // inside the button.
  if (!theme.dark && enabled) {
    kit_paint_soft_shadow(
        outside, rect, r,
        ui::Shadow{{0.0f, 1.0f}, 3.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 13)});
  }
  if (lit && enabled) kit_paint_focus_halo(outside, rect, m.radius, theme.accent);
  painter.rect_filled(rect, r, fill);
  if (enabled) {
    kit_paint_top_sheen(painter, rect, r,
                        theme.dark ? Color32::from_premultiplied(0x0a, 0x0a, 0x0a, 0x0a)
                                   : Color32::from_premultiplied(0x4b, 0x4b, 0x4b, 0x4b));
  }
  painter.rect_stroke(rect, r, border, StrokeKind::Inside);
  const Color32 content = selected ? theme.text : theme.text_muted;
  float x = rect.min.x + 10.0f;
  const float cy = rect.center().y;
  if (icon != KitIcon::None) {
    paint_kit_icon(icon, painter, Rect{{x + 7.0f - 7.5f, cy - 7.5f}, {x + 7.0f + 7.5f, cy + 7.5f}},
                   content);
    x += 21.0f;
  }
  if (!text.empty()) {
    // Keeps 26 points clear for the chevron, which spans 21 to 7 points from the right edge. A
    // 72-point button without an icon leaves 46 - 10 = 36 points for text; with an icon, 46 - 31 =
    // 15.
    const float room = std::max(std::max(x, rect.max.x - 26.0f) - x, 8.0f);
    const KitTextGalley shown =
        kit_text_galley(painter, text, ui::FontId{m.text_size, "proportional"}, room);
    kit_paint_text_galley(painter, {x, cy - shown.galley->size.y / 2.0f}, shown.galley, content);
    ui::record_drawn_text(ui, text, shown.galley->size.x, shown.shortened,
                          Rect{{x, rect.min.y}, {x + room, rect.max.y}});
  }
  paint_kit_icon(open ? KitIcon::ChevronUp : KitIcon::ChevronDown, painter,
                 Rect{{rect.max.x - 21.0f, cy - 7.0f}, {rect.max.x - 7.0f, cy + 7.0f}},
                 theme.text_muted);
}

// Handles the button's input, then the popup, and paints the button last. The popup body writes
// `selected` directly. The label is copied before the popup runs, so a choice made in this pass
// appears on the button in the next.
ui::Response kit_select_show_optional(ui::Ui& ui, const KitSelect& select,
                                      std::optional<std::size_t>& selected,
                                      const std::vector<KitSelectOption>& options) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const ui::Id id = ui.id().with(select.id_salt);
  const ui::Id popup = id.with("popup");
  const bool enabled = context.enabled();
  // A select disabled while open is closed, so its menu does not reappear when it is enabled
  // again.
  if (!enabled) ui::close_menu_popup(context, popup);
  const SelectButtonMeasures m = select_button_measures(select.size, theme.comfortable);
  const float wanted = select.width.value_or(180.0f);
  const float available = ui.max_rect().width();
  // A NaN width asks for all the available width. Otherwise the wanted width is capped by what is
  // available, with a floor of 72: 180 wanted in 120 gives 120, and in 50 gives 72.
  const float width =
      detail::at_least(std::isnan(wanted) ? available : std::min(available, wanted), 72.0f);
  const Rect rect = ui.allocate({width, m.height});
  ui::Response response = context.interact(rect, id, ui::Sense::focusable_click());

  // An index past the end is shown as no selection, but it is not reset here.
  const bool has_selection = selected && *selected < options.size();
  const std::string shown = has_selection
                                ? options[*selected].label
                                : select.prompt.value_or(catalogue_text(context, "select.prompt"));
  KitIcon icon = select.default_icon;
  if (has_selection && options[*selected].icon != KitIcon::None) icon = options[*selected].icon;
  detail::describe_widget(context, response, "combo box", shown);

  bool opened_now = false;
  if (enabled && response.clicked) {
    if (ui::is_menu_popup_open(context, popup)) {
      ui::close_menu_popup(context, popup);
    } else {
      ui::open_menu_popup(context, popup);
      opened_now = true;
      // Cleared on opening, so the menu starts with the full list and not with the last search.
      if (select.query != nullptr) select.query->clear();
    }
    // The popup body runs later in this same pass and reads Enter as a choice, so the key press
    // that opened the menu must be used up first.
    consume_activation_keys(ui, response);
  }
  const float screen_width = context.screen_rect().width();
  // At least 220 by default, then limited to the screen less 24, a limit that itself does not drop
  // below 140. A 180-point button on a 200-point screen gets 176.
  const float popup_width = std::min(select.popup_width.value_or(std::max(width, 220.0f)),
                                     std::max(screen_width - 24.0f, 140.0f));
  bool changed = false;
  if (enabled) {
    ui::MenuPopupOptions menu_options;
    menu_options.close_behavior = ui::PopupCloseBehavior::CloseOnClickOutside;
    // The click that opened the menu landed on the button, outside the popup, and would otherwise
    // count as a click outside.
    menu_options.ignore_clicks_this_pass = opened_now;
    if (ui::is_menu_popup_open(context, popup)) {
      menu_options.style = select_popup_style(*ui.style(), theme, popup_width);
    }
    bool close = false;
    ui::menu_popup_below(context, popup, response, menu_options, [&](ui::Ui& body) {
      const SelectPopupOutcome outcome =
          select_popup_body(body, select, id, popup_width, opened_now, selected, options);
      changed = outcome.changed;
      close = outcome.close;
      // Escape that nothing inside took closes the popup.
      if (context.consume_key({}, input::keys::kEscape)) close = true;
      // The frame is not final while the popup is being measured, so the sheen waits for a real
      // pass.
      if (!body.is_sizing_pass()) {
        const Rect frame = body.min_rect();
        Painter sheen = body.painter();
        kit_paint_top_sheen(sheen, frame, CornerRadius::same(10.0f),
                            theme.dark ? Color32::from_premultiplied(0x18, 0x18, 0x18, 0x18)
                                       : Color32::from_premultiplied(0x96, 0x96, 0x96, 0x96));
      }
    });
    // Done after the popup call has returned rather than inside its body. Focus goes back to the
    // button so that keyboard use can continue from there.
    if (close) {
      ui::close_menu_popup(context, popup);
      context.request_focus(id);
    }
  }
  if (detail::is_visible(ui, rect)) {
    // The open state is read again here, after the popup has run, so the chevron and border match
    // a menu opened or closed in this pass.
    paint_select_button(ui, theme, rect, select.size, id, shown, icon,
                        ui::is_menu_popup_open(context, popup), response.hovered,
                        detail::shows_focus(context, response), has_selection);
  }
  if (changed) response.changed = true;
  return response;
}

// Variant for a select that has a value whenever there are options. The index is clamped first: 7
// with three options becomes 2, is written back and reported as a change even without user input.
// With no options, `selected` is left alone.
ui::Response kit_select_show(ui::Ui& ui, const KitSelect& select, std::size_t& selected,
                             const std::vector<KitSelectOption>& options) {
  std::optional<std::size_t> current;
  if (!options.empty()) current = std::min(selected, options.size() - 1);
  ui::Response response = kit_select_show_optional(ui, select, current, options);
  if (current && *current != selected) {
    selected = *current;
    response.changed = true;
  }
  return response;
}

}  // namespace veltrane::kit
