// The select headless: clamping, keyboard picks among enabled matches, the
// search filter, Escape's order in the popup, truncation and the popup's
// width on narrow screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inputs_fixture.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::kit {
namespace {

using inputs_testing::InputsHarness;
using inputs_testing::move_to;
using inputs_testing::press_at;
using inputs_testing::tap;

// Opens, filters and closes the select through SelectRig, which owns the options, the selection
// and the search text and shows the control once per frame. Opening takes several frames, so most
// tests start with open_popup() and then send keys, text or clicks. Rows and the popup are found
// again through ids derived from the select's own id, which is recorded during a frame.
// select_matches() is also tested directly as a pure function, and the popup tests read the
// painted shapes and the menu area.
constexpr std::uint64_t kSelectSalt = 31;

// Only Saw has a detail text and only Square (2) is disabled; the expected indices in the tests
// below rest on this order.
std::vector<KitSelectOption> waveforms() {
  return {{std::nullopt, "Sine", KitIcon::None, true},
          {"bright and buzzy", "Saw", KitIcon::None, true},
          {std::nullopt, "Square", KitIcon::None, false},
          {std::nullopt, "Triangle", KitIcon::None, true},
          {std::nullopt, "Noise", KitIcon::None, true}};
}

struct SelectRig {
  InputsHarness h;
  std::vector<KitSelectOption> options = waveforms();
  std::optional<std::size_t> selected;
  std::string query;
  bool searchable = true;
  KitSelect select;
  ui::Response response;
  // Filled in by frame(); open() and row() mean nothing before the first frame.
  ui::Id select_id;

  explicit SelectRig(bool dark = true) : h(dark, true) {
    select.id_salt = kSelectSalt;
    select.search_placeholder = "Search";
  }
  void frame(std::vector<ui::InputEvent> events) {
    h.frame(std::move(events), [&](ui::Ui& ui) {
      select_id = ui.id().with(kSelectSalt);
      // The query pointer is set on a copy made for this frame, so a change to `searchable` counts
      // from the next frame and `select` itself never points into the rig.
      KitSelect s = select;
      s.query = searchable ? &query : nullptr;
      response = kit_select_show_optional(ui, s, selected, options);
    });
  }
  bool open() const { return ui::is_menu_popup_open(h.context, select_id.with("popup")); }
  void click(ui::Vec2 at) {
    frame({move_to(at), press_at(at, true)});
    frame({press_at(at, false)});
  }
  // The first frame gives the button a rect to click, and the last one lets the popup lay out its
  // rows so that row() can find them. A failed ASSERT here leaves only this helper; the calling
  // test runs on.
  void open_popup() {
    frame({});
    click(response.rect.center());
    frame({});
    ASSERT_TRUE(open());
  }
  // The index counts disabled options too: row(3) is Triangle although Square before it cannot be
  // picked.
  std::optional<ui::Response> row(std::size_t index) const {
    return h.context.read_response(select_id.with("option").with(index));
  }
};

TEST(KitSelect, IndexBeyondTheListIsClampedAndReportedWithoutUserAction) {
  InputsHarness h;
  const auto options = waveforms();
  std::size_t selected = 9;
  ui::Response r;
  KitSelect select;
  h.frame({}, [&](ui::Ui& ui) { r = kit_select_show(ui, select, selected, options); });
  EXPECT_EQ(selected, 4u);
  // Clamping 9 to the last index, 4, counts as a change although there was no input. The next
  // frame finds a valid index and reports nothing.
  EXPECT_TRUE(r.changed);
  h.frame({}, [&](ui::Ui& ui) { r = kit_select_show(ui, select, selected, options); });
  EXPECT_FALSE(r.changed);
  // An empty list: nothing selected, the prompt shows.
  const std::vector<KitSelectOption> none;
  selected = 3;
  select.prompt = "Pick one";
  h.frame({}, [&](ui::Ui& ui) { r = kit_select_show(ui, select, selected, none); });
  // With no options there is no index to clamp to, so the stale 3 is not reported as a change.
  EXPECT_FALSE(r.changed);
  const auto texts = h.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Pick one"), texts.end());
}

TEST(KitSelect, KeyboardPicksAmongEnabledMatches) {
  struct Case {
    const char* name;
    std::optional<std::size_t> start;
    std::string query;
    input::Key key;
    std::optional<std::size_t> expected;
    bool closes;
  };
  const Case cases[] = {
      {"Down without a selection: first", std::nullopt, "", input::keys::kDown, 0, false},
      {"Up without a selection: last", std::nullopt, "", input::keys::kUp, 4, false},
      {"Down on the last wraps", 4, "", input::keys::kDown, 0, false},
      {"Up on the first wraps", 0, "", input::keys::kUp, 4, false},
      {"Down skips the disabled", 1, "", input::keys::kDown, 3, false},
      {"Enter keeps a visible selection", 3, "", input::keys::kEnter, 3, true},
      {"Enter with a hidden selection: first match", 0, "sa", input::keys::kEnter, 1, true},
      {"the needle is trimmed", std::nullopt, "  tri ", input::keys::kDown, 3, false},
  };
  for (const Case& c : cases) {
    SelectRig rig;
    rig.selected = c.start;
    rig.open_popup();
    // Set after opening, because opening the popup empties the search text.
    rig.query = c.query;
    // For "sa" the only match is Saw (1). The selection 0 is filtered out, so Enter takes 1 and
    // closes; Down and Up move the selection but leave the popup open.
    rig.frame(tap(c.key));
    EXPECT_EQ(rig.selected, c.expected) << c.name;
    // Enter on the option already selected closes the popup without reporting a change.
    EXPECT_EQ(rig.response.changed, c.start != c.expected) << c.name;
    EXPECT_EQ(rig.open(), !c.closes) << c.name;
  }
}

TEST(KitSelect, EveryOptionDisabledMeansNoKeyOrClickChangesIt) {
  SelectRig rig;
  for (auto& o : rig.options) o.enabled = false;
  rig.selected = 1;
  rig.open_popup();
  for (input::Key k : {input::keys::kDown, input::keys::kUp, input::keys::kEnter}) {
    rig.frame(tap(k));
    EXPECT_EQ(rig.selected, 1u) << k;
    EXPECT_FALSE(rig.response.changed);
  }
  // row() is empty when no response was recorded, so it is checked before it is dereferenced.
  ASSERT_TRUE(rig.row(3));
  rig.click(rig.row(3)->rect.center());
  EXPECT_EQ(rig.selected, 1u);
}

TEST(KitSelect, ClickingARowPicksItAndCloses) {
  SelectRig rig;
  rig.open_popup();
  ASSERT_TRUE(rig.row(3));
  rig.click(rig.row(3)->rect.center());
  EXPECT_EQ(rig.selected, 3u);
  EXPECT_TRUE(rig.response.changed);
  EXPECT_FALSE(rig.open());
}

TEST(KitSelect, NamedOptionsAreRecordedWhileThePopupShowsThem) {
  SelectRig rig;
  const std::vector<std::string> names{"wave:sine", "wave:saw", "wave:square", "wave:triangle",
                                       "wave:noise"};
  // Names pair with options by index, so this list has one entry for each waveform.
  rig.select.option_names = names;
  const auto named = [&](std::string_view name) -> std::optional<ui::NamedWidgetRecord> {
    for (const ui::NamedWidgetRecord& record : rig.h.context.named_widgets()) {
      if (record.name == name) return record;
    }
    return std::nullopt;
  };
  rig.frame({});
  EXPECT_FALSE(named("wave:sine")) << "the popup is closed";
  rig.open_popup();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto record = named(names[i]);
    ASSERT_TRUE(record) << names[i];
    ASSERT_TRUE(rig.row(i));
    // The record covers exactly the row, so a lookup by name leads to the same place as a lookup
    // by index.
    EXPECT_EQ(record->rect, rig.row(i)->rect) << names[i];
  }
  // A search shows, and names, only the rows it matches.
  rig.query = "tri";
  rig.frame({});
  EXPECT_TRUE(named("wave:triangle"));
  EXPECT_FALSE(named("wave:sine"));
}

TEST(KitSelect, RowsWithADetailAreTallerAndKeysKeepTheSelectionInView) {
  SelectRig rig;
  rig.options.clear();
  for (int i = 0; i < 30; ++i) {
    std::optional<std::string> detail;
    // Options 1, 4, 7 up to 28 get a detail: ten rows of 40 among twenty of 28. With 29 gaps of 2
    // the list is 1018 tall, and a scroll offset computed from one uniform row height would miss.
    if (i % 3 == 1) detail = "detail " + std::to_string(i);
    rig.options.push_back({detail, "Option " + std::to_string(i), KitIcon::None, true});
  }
  rig.open_popup();
  ASSERT_TRUE(rig.row(0) && rig.row(1) && rig.row(2));
  EXPECT_EQ(rig.row(0)->rect.height(), 28.0f);
  EXPECT_EQ(rig.row(1)->rect.height(), 40.0f);
  EXPECT_EQ(rig.row(1)->rect.min.y, rig.row(0)->rect.max.y + 2.0f);
  EXPECT_EQ(rig.row(2)->rect.min.y, rig.row(1)->rect.max.y + 2.0f);
  // Up picks the last, Down wraps to the first, then walks the whole list:
  // the selected row is always wholly inside the list's view.
  const auto fully_shown = [&](std::size_t index) {
    const auto r = rig.row(index);
    // interact_rect equals rect only while no part of the row is cut off by the list's view.
    return r && r->interact_rect == r->rect;
  };
  rig.frame(tap(input::keys::kUp));
  ASSERT_EQ(rig.selected, 29u);
  EXPECT_TRUE(fully_shown(29));
  // Step 0 wraps from 29 to 0, and the last step arrives at 29 again, so every row is scrolled to
  // once from above.
  for (std::size_t step = 0; step < 30; ++step) {
    rig.frame(tap(input::keys::kDown));
    ASSERT_EQ(rig.selected, step);
    EXPECT_TRUE(fully_shown(step)) << step;
  }
}

TEST(KitSelectMatches, FilterTable) {
  const auto options = waveforms();
  struct Case {
    const char* query;
    std::vector<std::size_t> expected;
  };
  // "buzzy" and "zz" occur only in Saw's detail, so details are searched as well as labels. "SQU"
  // still finds the disabled Square: the filter keeps disabled options, and the key handling skips
  // them. A query of spaces trims to nothing and matches everything.
  const Case cases[] = {
      {"", {0, 1, 2, 3, 4}}, {"   ", {0, 1, 2, 3, 4}}, {"SQU", {2}},
      {"buzzy", {1}},        {" sine ", {0}},          {"zz", {1}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_matches(options, c.query), c.expected) << c.query;
  }
  // Full Unicode lower-casing, beyond ASCII.
  const std::vector<KitSelectOption> accented{{std::nullopt, "ÉCHO ÜBER", KitIcon::None, true},
                                              {"ΣΙΓΜΑ", "Greek", KitIcon::None, true}};
  EXPECT_EQ(select_matches(accented, "écho"), std::vector<std::size_t>{0});
  EXPECT_EQ(select_matches(accented, "über"), std::vector<std::size_t>{0});
  EXPECT_EQ(select_matches(accented, "σιγμα"), std::vector<std::size_t>{1});
}

TEST(KitSelect, EscapeClearsThenReleasesThenCloses) {
  SelectRig rig;
  rig.open_popup();
  // Typed without a click first: opening the popup has to give the search field the focus.
  rig.frame({input::TextEvent{"sa"}});
  EXPECT_EQ(rig.query, "sa");
  rig.frame(tap(input::keys::kEscape));
  EXPECT_EQ(rig.query, "");
  EXPECT_TRUE(rig.open());
  rig.frame(tap(input::keys::kEscape));
  EXPECT_TRUE(rig.open());
  // Probes the focus: the popup is still open, but the text must no longer reach the search field.
  rig.frame({input::TextEvent{"x"}});
  EXPECT_EQ(rig.query, "") << "the search field gave its focus up";
  rig.frame(tap(input::keys::kEscape));
  EXPECT_FALSE(rig.open());
}

TEST(KitSelect, ReopeningEmptiesTheSearch) {
  SelectRig rig;
  rig.open_popup();
  rig.frame({input::TextEvent{"tri"}});
  EXPECT_EQ(rig.query, "tri");
  // A click on the button while the popup is open closes it; the second click opens it afresh.
  rig.click(rig.response.rect.center());
  EXPECT_FALSE(rig.open());
  rig.click(rig.response.rect.center());
  EXPECT_TRUE(rig.open());
  EXPECT_EQ(rig.query, "");
}

TEST(KitSelect, LongTextsAreShortenedWithTooltips) {
  SelectRig rig;
  rig.options[1].label = "A very long waveform name that cannot fit on a small button";
  rig.selected = 1;
  rig.frame({});
  const auto texts = rig.h.texts();
  ASSERT_FALSE(texts.empty());
  // The harness lists background texts in paint order, so with the popup closed the last one is
  // the button's label.
  EXPECT_NE(texts.back().find("…"), std::string::npos) << texts.back();
  rig.open_popup();
  ASSERT_TRUE(rig.row(1));
  const ui::Vec2 at = rig.row(1)->rect.center();
  rig.frame({move_to(at)});
  // A second frame with the pointer at rest gives the tooltip time to appear; the same wait below
  // lets it go away.
  rig.frame({});
  EXPECT_TRUE(rig.h.has_tooltip());
  const ui::Vec2 short_row = rig.row(0)->rect.center();
  rig.frame({move_to(short_row)});
  rig.frame({});
  EXPECT_FALSE(rig.h.has_tooltip());
}

TEST(KitSelect, PopupHasItsOwnFrameAndShadow) {
  struct Case {
    bool dark;
    ui::Stroke stroke;
    ui::Shadow shadow;
  };
  // The light stroke follows the theme's border colour, while the dark one is a fixed translucent
  // white: in premultiplied form equal channels of 0x1c mean white at 28/255, about 11 percent.
  const KitTheme light = kit_light_theme();
  const Case cases[] = {
      {true,
       {1.0f, Color32::from_premultiplied(0x1c, 0x1c, 0x1c, 0x1c)},
       {{0.0f, 18.0f}, 44.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 0xa8)}},
      {false,
       {1.0f, light.border},
       {{0.0f, 14.0f}, 36.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 0x24)}},
  };
  for (const Case& c : cases) {
    SelectRig rig(c.dark);
    rig.open_popup();
    rig.frame({});
    const auto area = ui::menu_area_rect(rig.h.context, rig.select_id.with("popup"));
    ASSERT_TRUE(area);
    std::optional<ui::RectShape> frame;
    std::optional<ui::Rect> shadow;
    // All layers are searched, since the popup is not painted on the background layer.
    for (const auto& [layer, list] : rig.h.context.graphics().in_order()) {
      for (const ui::ClippedShape& s : *list) {
        const auto* r = std::get_if<ui::RectShape>(&s.shape);
        // Both the rect and the fill must match, because other rectangles may share one of them.
        if (r != nullptr && r->rect == *area && r->fill == rig.h.theme.surface_raised) frame = *r;
        const auto* m = std::get_if<ui::MeshShape>(&s.shape);
        if (m == nullptr) continue;
        const auto& vs = m->mesh->vertices;
        // The shadow's mesh is known by a vertex in the full shadow colour. none_of is true for an
        // empty mesh, which is skipped here, so front() below always has a vertex.
        if (std::none_of(vs.begin(), vs.end(),
                         [&](const ui::Vertex& v) { return v.color == c.shadow.color; })) {
          continue;
        }
        ui::Rect bounds{vs.front().pos, vs.front().pos};
        for (const ui::Vertex& v : vs) {
          bounds.min = {std::min(bounds.min.x, v.pos.x), std::min(bounds.min.y, v.pos.y)};
          bounds.max = {std::max(bounds.max.x, v.pos.x), std::max(bounds.max.y, v.pos.y)};
        }
        shadow = bounds;
      }
    }
    ASSERT_TRUE(frame) << c.dark;
    EXPECT_EQ(frame->radius, ui::CornerRadius::same(10.0f)) << c.dark;
    EXPECT_EQ(frame->stroke, c.stroke) << c.dark;
    ASSERT_TRUE(shadow) << c.dark;
    // The shadow reaches past the popup by its offset and blur, so the mesh is compared with the
    // bounds computed from the menu area, with a small tolerance for rounding.
    const ui::Rect expected = c.shadow.visual_bounds(*area);
    EXPECT_NEAR(shadow->min.y, expected.min.y, 0.01f) << c.dark;
    EXPECT_NEAR(shadow->max.y, expected.max.y, 0.01f) << c.dark;
    EXPECT_NEAR(shadow->min.x, expected.min.x, 0.01f) << c.dark;
    EXPECT_NEAR(shadow->max.x, expected.max.x, 0.01f) << c.dark;
  }
}

TEST(KitSelect, PopupWidthOnNarrowScreens) {
  struct Case {
    float screen;
    float content;  // the list's width: popup width − 14
  };
  // 150: screen − 24 = 126 is below the floor of 140.
  const Case cases[] = {{1280.0f, 206.0f}, {200.0f, 162.0f}, {150.0f, 126.0f}};
  for (const Case& c : cases) {
    SelectRig rig;
    rig.h.screen.max.x = c.screen;
    // The area shrinks with the screen, so that the button stays on it.
    rig.h.area = {{0.0f, 100.0f}, {c.screen, 700.0f}};
    rig.searchable = false;
    rig.open_popup();
    const auto area = ui::menu_area_rect(rig.h.context, rig.select_id.with("popup"));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->width(), c.content + 10.0f) << c.screen;  // the menu margins
  }
}

}  // namespace
}  // namespace veltrane::kit
