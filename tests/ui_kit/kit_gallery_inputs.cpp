/*
 * Lays out the same set of input controls twice, enabled at the left and disabled at the right,
 * over one full-screen background area. show_inputs_page calls column for each side, and column
 * puts each control in its own cell through input_cell. Both sides use the same InputsPageState,
 * so an edit at the left also shows at the right. The state also remembers that the first select's
 * popup has been opened, which happens once.
 */
#include "kit_gallery_inputs.hpp"

#include <string>
#include <vector>

#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit::gallery {
namespace {

using ui::Rect;
using ui::Ui;

// Used as the first select's salt and again to build its popup's id. Both must agree, or the popup
// opened by hand would not be the one that belongs to the select.
constexpr std::uint64_t kOpenSelectSalt = 1;

// Runs `body` in a cell of `ui` at (x, y) relative to the page, `w` wide.
template <class Body>
void input_cell(Ui& ui, std::string_view name, float x, float y, float w, float h, Body&& body) {
  // Offsets count from the page's corner. With the page at (0, 0), x 300, y 20, w 200 and h 30
  // give the cell from (300, 20) to (500, 50). The name makes the cell's id, so it must be unique
  // on the page.
  const ui::Vec2 o = ui.max_rect().min;
  ui.scope(ui::Id::make(name), Rect{{o.x + x, o.y + y}, {o.x + x + w, o.y + y + h}}, body);
}

// The page state stores positions in this list: its initial 1 is Sawtooth and 2 is Square.
// Reordering the entries changes what the selects show.
std::vector<KitSelectOption> waveform_options() {
  return {{std::nullopt, "Sine", KitIcon::None, true},
          {"Bright, every harmonic", "Sawtooth", KitIcon::None, true},
          {"Odd harmonics", "Square", KitIcon::None, true},
          {std::nullopt, "Triangle", KitIcon::None, false},
          {std::nullopt, "Noise", KitIcon::None, true}};
}

void column(Ui& ui, InputsPageState& state, float x, bool disabled) {
  // The prefix keeps the ids of the two columns apart, as both use the same control names.
  const std::string side = disabled ? "off-" : "on-";
  // Paired with end_disabled at the end of the function. A return in between would leave the rest
  // of the frame in this state.
  ui.ctx().begin_disabled(disabled);
  const auto options = waveform_options();
  input_cell(ui, side + "select", x, 20.0f, 260.0f, 30.0f, [&](Ui& c) {
    KitSelect select;
    select.id_salt = kOpenSelectSalt;
    select.query = &state.select_query;
    select.search_placeholder = "Search waveforms";
    select.width = 220.0f;
    // Opens the popup on the first frame of the enabled column and sets the flag, so a user who
    // closes it doesn't see it come back. It has to run inside the cell, since the popup's id
    // grows from c.id().
    if (!disabled && !state.opened) {
      ui::open_menu_popup(c.ctx(), c.id().with(kOpenSelectSalt).with("popup"));
      state.opened = true;
    }
    // This select works on an optional index and can hold no choice at all; the next one uses a
    // plain index.
    kit_select_show_optional(c, select, state.waveform, options);
  });
  input_cell(ui, side + "select-plain", x + 280.0f, 20.0f, 200.0f, 30.0f, [&](Ui& c) {
    KitSelect select;
    select.id_salt = 2;
    select.width = 180.0f;
    select.size = KitControlSize::Large;
    kit_select_show(c, select, state.filter, options);
  });
  input_cell(ui, side + "search", x + 280.0f, 70.0f, 240.0f, 30.0f, [&](Ui& c) {
    kit_search_field_show(
        c, KitSearchField{220.0f, 3, state.search, "Search presets", "Clear search", std::nullopt,
                          std::nullopt, KitControlSize::Medium});
  });
  input_cell(ui, side + "search-hint", x + 280.0f, 110.0f, 240.0f, 30.0f, [&](Ui& c) {
    kit_search_field_show(
        c, KitSearchField{220.0f, 4, state.empty_search, "Find a module", "Clear search",
                          std::nullopt, "Ctrl+K", KitControlSize::Small});
  });
  input_cell(ui, side + "segments", x + 280.0f, 150.0f, 300.0f, 36.0f, [&](Ui& c) {
    const std::vector<KitSegment> segments{{"Mono", KitIcon::None, true},
                                           {"Poly", KitIcon::None, true},
                                           {"Legato", KitIcon::None, true},
                                           {"Unison", KitIcon::None, false}};
    kit_segmented_control_show(c,
                               KitSegmentedControl{std::nullopt, 5, true, KitControlSize::Medium},
                               state.segment, segments);
  });
  // Places one text field. The y value also becomes the field's salt, so two fields in a column
  // need different whole values of y; here they are 200, 240, 280 and 340.
  const auto field = [&](const char* name, float y, std::string& text, FieldValidation v,
                         bool secret, std::optional<std::string> prefix,
                         std::optional<std::string> suffix, KitIcon icon) {
    input_cell(ui, side + name, x + 280.0f, y, 260.0f, 50.0f, [&](Ui& c) {
      // The validation, prefix and suffix are moved out of field's own parameters, so this body
      // may run once per call. A second run would find them emptied.
      KitTextField f{std::move(v),
                     240.0f,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     static_cast<std::uint64_t>(y),
                     text,
                     "Type here",
                     "Show password",
                     "Hide password",
                     std::nullopt,
                     std::move(prefix),
                     std::move(suffix),
                     secret,
                     false,
                     KitControlSize::Medium,
                     icon};
      kit_text_field_show(c, f);
    });
  };
  field("name", 200.0f, state.name, FieldValidation::valid(), false, std::nullopt, std::nullopt,
        KitIcon::None);
  field("password", 240.0f, state.password, FieldValidation::none(), true, std::nullopt,
        std::nullopt, KitIcon::None);
  field("port", 280.0f, state.port, FieldValidation::warning("Ports below 1024 need privileges"),
        false, "http://host:", std::nullopt, KitIcon::None);
  field("email", 340.0f, state.email, FieldValidation::error("Not a complete address"), false,
        std::nullopt, ".com", KitIcon::Search);
  // The panes do nothing but fill themselves in two different surface colours, which makes the
  // position of the split visible.
  input_cell(ui, side + "split", x + 280.0f, 410.0f, 320.0f, 160.0f, [&](Ui& c) {
    const KitTheme theme = kit_theme_for_ui(c);
    kit_split_pane_show(
        c, KitSplitPane{6, 160.0f, 60.0f, 60.0f, SplitSide::Left}, state.split,
        [&](Ui& p) {
          p.painter().rect_filled(p.max_rect(), ui::CornerRadius::same(6), theme.surface);
        },
        [&](Ui& s) {
          s.painter().rect_filled(s.max_rect(), ui::CornerRadius::same(6), theme.surface_raised);
        });
  });
  ui.ctx().end_disabled();
}

}  // namespace

void show_inputs_page(ui::Context& context, InputsPageState& state) {
  const Rect screen = context.screen_rect();
  ui::AreaOptions options;
  // The background order keeps the page beneath the select's popup, and the default size makes the
  // area cover the screen.
  options.order = ui::Order::Background;
  options.default_size = ui::Vec2{screen.width(), screen.height()};
  ui::area(context, "gallery-inputs", options, [&](Ui& ui) {
    const KitTheme theme = kit_theme_for_ui(ui);
    // The fill comes before the columns, or it would cover their controls.
    ui.painter().rect_filled(screen, {}, theme.background);
    column(ui, state, 20.0f, false);
    column(ui, state, 640.0f, true);
  });
}

}  // namespace veltrane::kit::gallery
