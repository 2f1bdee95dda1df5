// Canvas geometry: module sizes, port anchors, fit, reveal and the free place
// of a new module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::workbench {
namespace {

using K = synth::NodeKind;

// Only the identity and the kind are set; the tests below rely on no other field.
synth::NodeSpec geometry_node(synth::NodeId id, synth::NodeKind kind) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

const synth::NodeKind kFilter{K::Filter{}};                      // 3 in, 1 out, jack strip
const synth::NodeKind kSampleHold{K::SampleHold{}};              // 2 in, 1 out, no parameters
const synth::NodeKind kUnitDelay{K::UnitDelay{}};                // 1 in, 1 out, no parameters
const synth::NodeKind kStateVariable{K::StateVariableFilter{}};  // 4 in, 7 out

// The second number is 42 plus 23 for each row of the longer port list: 42 + 3 × 23 = 111 for the
// filter, and 42 + 7 × 23 = 203 for the state variable filter, whose outputs outnumber its inputs.
// The first number is the full height. A jack strip adds 69 to it, so 111 becomes 180, while both
// numbers are equal for a kind without parameters.
TEST(ModuleSize, PortsAndJackStrip) {
  struct Case {
    const char* name;
    synth::NodeKind kind;
    ModuleSize size;
  };
  const Case cases[] = {
      {"three inputs, one output, jack strip", kFilter, {180.0f, 111.0f}},
      {"two inputs, no parameters", kSampleHold, {88.0f, 88.0f}},
      {"one port each side", kUnitDelay, {65.0f, 65.0f}},
      {"more outputs than inputs", kStateVariable, {272.0f, 203.0f}},
      {"configured port count", synth::NodeKind{K::SampleHoldBank{1}}, {249.0f, 180.0f}},
  };
  for (const Case& c : cases) EXPECT_EQ(module_size(c.kind), c.size) << c.name;
}

// An integer scale rules out a parameter that is otherwise eligible, as the three Cutoff rows
// show. The listed phase kinds are ruled out even with a linear scale, whatever their member
// index. SyncPhase stays eligible, so a rule that went by the word phase in the name would break
// the last row.
TEST(ModuleSize, OnlyNonIntegerNonPhaseParametersTakeJacks) {
  using PK = synth::ParameterKind;
  struct Case {
    synth::ParameterId key;
    synth::ParameterScale scale;
    bool eligible;
  };
  const Case cases[] = {
      {synth::ParameterId::fixed(PK::Cutoff), synth::ParameterScale::Logarithmic, true},
      {synth::ParameterId::fixed(PK::Cutoff), synth::ParameterScale::Linear, true},
      {synth::ParameterId::fixed(PK::Cutoff), synth::ParameterScale::Integer, false},
      {synth::ParameterId::fixed(PK::Phase), synth::ParameterScale::Linear, false},
      {synth::ParameterId::fixed(PK::SampleOffset), synth::ParameterScale::Linear, false},
      {synth::ParameterId::fixed(PK::UnisonPhaseSpread), synth::ParameterScale::Linear, false},
      {synth::ParameterId::fixed(PK::InitialValue), synth::ParameterScale::Linear, false},
      {synth::ParameterId::fixed(PK::FollowerPhase), synth::ParameterScale::Linear, false},
      {synth::ParameterId::fixed(PK::SyncClockPhase), synth::ParameterScale::Linear, false},
      {synth::ParameterId::member(PK::UnisonPhase, 0), synth::ParameterScale::Linear, false},
      {synth::ParameterId::member(PK::UnisonPhase, 11), synth::ParameterScale::Linear, false},
      {synth::ParameterId::fixed(PK::SyncPhase), synth::ParameterScale::Linear, true},
  };
  for (const Case& c : cases) {
    synth::ParameterDescriptor descriptor;
    descriptor.key = c.key;
    descriptor.scale = c.scale;
    EXPECT_EQ(parameter_is_target_eligible(descriptor), c.eligible)
        << synth::parameter_name(c.key) << " scale " << static_cast<int>(c.scale);
  }
}

// An anchor is origin + pan + zoom × (module position + offset in the module). Row 0 sits at 42 +
// 23 / 2 = 53.5 below the module's top and each further row 23 lower, so input 2 at zoom 2 lands
// at 2 × (20 + 53.5 + 46) = 239. Outputs take the right edge, 10 + 300 = 310. A port, module or
// reference that does not exist gives an empty optional.
TEST(PortAnchor, EdgesRowsAndMissingPorts) {
  synth::Patch patch;
  patch.nodes = {geometry_node(4, kFilter)};
  GraphCanvasState state;
  state.module_positions[4] = {10.0f, 20.0f};
  struct Case {
    const char* name;
    float zoom;
    Vec2 pan;
    Vec2 origin;
    PortRef port;
    std::optional<Vec2> anchor;
  };
  const Case cases[] = {
      {"input 0 at zoom 1", 1.0f, {}, {}, PortRef::input(4, 0), Vec2{10.0f, 73.5f}},
      {"input 2 at zoom 2", 2.0f, {}, {}, PortRef::input(4, 2), Vec2{20.0f, 239.0f}},
      {"output on the right edge", 1.0f, {}, {}, PortRef::output(4, 0), Vec2{310.0f, 73.5f}},
      {"pan and origin add",
       1.0f,
       {5.0f, 6.0f},
       {100.0f, 200.0f},
       PortRef::input(4, 1),
       Vec2{115.0f, 302.5f}},
      {"input past the list", 1.0f, {}, {}, PortRef::input(4, 3), std::nullopt},
      {"output past the list", 1.0f, {}, {}, PortRef::output(4, 1), std::nullopt},
      {"missing node", 1.0f, {}, {}, PortRef::input(5, 0), std::nullopt},
      {"no port", 1.0f, {}, {}, PortRef::none(), std::nullopt},
  };
  for (const Case& c : cases) {
    state.zoom = c.zoom;
    state.pan = c.pan;
    EXPECT_EQ(port_anchor(patch, state, c.origin, c.port), c.anchor) << c.name;
  }
}

// The cable leaves module 1 at its right edge on row 0, (300, 53.5), and enters module 2 at its
// left edge on row 1, 53.5 + 23 = 76.5. Only the end points are pinned, not the curve between
// them.
TEST(PortAnchor, CableAnchorsKeepsAStraightCurveAndNeedsBothModules) {
  synth::Cable cable;
  cable.from = {1, 0};
  cable.to = {2, 1};
  const ModuleRects rects{{1, Rect{{0, 0}, {300, 65}}}, {2, Rect{{400, 0}, {700, 88}}}};
  const std::vector<Vec2> points = cable_anchors(cable, rects, 1.0f);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points.front(), (Vec2{300.0f, 53.5f}));
  EXPECT_EQ(points.back(), (Vec2{400.0f, 76.5f}));
  // Module 3 has no rectangle, and unlike port_anchor this throws, so a caller needs rectangles
  // for both ends.
  cable.to.node = 3;
  EXPECT_THAT([&] { cable_anchors(cable, rects, 1.0f); },
              test::ThrowsInternalError("no entry found for key"));
}

// A refused fit must leave pan, zoom and the fitted flag alone. The first refusal has no modules,
// the second a width of 30 and the third a height of exactly 36, the amount a fit takes off each
// dimension, which leaves no room at all.
TEST(FitView, RefusesEmptyPatchesAndSmallViewports) {
  synth::Patch patch;
  GraphCanvasState state;
  state.pan = {3.0f, 4.0f};
  state.zoom = 0.7f;
  // Only the view is compared: a copy of the whole state makes GCC 12 at -O1
  // warn of an uninitialised std::map inside the copy of its empty cached
  // layout (a false positive in the standard header).
  const auto pan_before = state.pan;
  const float zoom_before = state.zoom;
  EXPECT_FALSE(fit_view_to_modules(state, patch, {{0, 0}, {800, 600}}));
  patch.nodes = {geometry_node(1, kUnitDelay)};
  state.module_positions[1] = {0.0f, 0.0f};
  EXPECT_FALSE(fit_view_to_modules(state, patch, {{0, 0}, {30, 600}}));
  EXPECT_FALSE(fit_view_to_modules(state, patch, {{0, 0}, {800, 36}}));
  EXPECT_EQ(state.pan, pan_before);
  EXPECT_EQ(state.zoom, zoom_before);
  EXPECT_FALSE(state.fit.fitted);
}

// The module's centre is (250, 82.5). Fitting its width of 300 into 800 − 36 = 764 would allow a
// zoom of about 2.55, and the cap holds it at 2. The pan is then 400 − 2 × 250 = −100 and 300 − 2
// × 82.5 = 135. It is relative to the viewport corner, so the offset of (10, 10) does not appear
// in it.
TEST(FitView, CentresAtMostTwiceTheSize) {
  synth::Patch patch;
  patch.nodes = {geometry_node(1, kUnitDelay)};  // 300 × 65
  GraphCanvasState state;
  state.module_positions[1] = {100.0f, 50.0f};
  const Rect viewport{{10, 10}, {810, 610}};
  ASSERT_TRUE(fit_view_to_modules(state, patch, viewport));
  EXPECT_EQ(state.zoom, 2.0f);
  EXPECT_EQ(state.target_zoom, 2.0f);
  EXPECT_EQ(state.pan, (Vec2{-100.0f, 135.0f}));
  EXPECT_EQ(state.fit, (FitSnapshot{true, 800.0f, 600.0f, {-100.0f, 135.0f}, 2.0f}));
  const Rect screen = module_screen_rect(patch.nodes[0], state, viewport.min);
  EXPECT_EQ(screen.center(), viewport.center());

  // Two modules far apart need less than 1.
  patch.nodes.push_back(geometry_node(2, kUnitDelay));
  state.module_positions[2] = {2000.0f, 50.0f};
  ASSERT_TRUE(fit_view_to_modules(state, patch, viewport));
  EXPECT_FLOAT_EQ(state.zoom, 764.0f / 2200.0f);
}

// A module wholly in view keeps the pan; otherwise it is moved in with a margin of 24. Off to the
// right that gives 800 − 24 − 2300 = −1524, and its top edge at 0 moves down to 24 as well. Zoom 3
// drops to 800 / 300, where the module fills the width exactly, still counts as visible and needs
// no pan.
TEST(RevealModule, LowersZoomOnlyAndPansTheModuleIn) {
  struct Case {
    const char* name;
    Vec2 position;
    float zoom;
    Vec2 viewport;
    float want_zoom;
    Vec2 want_pan;
  };
  const Case cases[] = {
      {"visible: nothing changes", {100, 100}, 1.0f, {800, 600}, 1.0f, {0, 0}},
      {"a small zoom is kept", {100, 100}, 0.5f, {800, 600}, 0.5f, {0, 0}},
      {"too large a zoom is lowered to fit", {0, 0}, 3.0f, {800, 600}, 800.0f / 300.0f, {0, 0}},
      {"off to the right: margin kept", {2000, 0}, 1.0f, {800, 600}, 1.0f, {-1524, 24}},
      {"off to the left", {-500, 100}, 1.0f, {800, 600}, 1.0f, {524, 0}},
      {"below", {100, 1000}, 1.0f, {800, 600}, 1.0f, {0, -489}},
      {"small viewport reads as 960 × 620", {1000, 0}, 1.0f, {30, 30}, 1.0f, {-364, 24}},
  };
  for (const Case& c : cases) {
    synth::Patch patch;
    patch.nodes = {geometry_node(1, kUnitDelay)};
    GraphCanvasState state;
    state.module_positions[1] = c.position;
    state.zoom = c.zoom;
    // This differs from each zoom in the table, so the check below shows that the target zoom is
    // not touched.
    state.target_zoom = 0.25f;
    state.viewport_size = c.viewport;
    reveal_module(state, patch.nodes[0]);
    EXPECT_FLOAT_EQ(state.zoom, c.want_zoom) << c.name;
    EXPECT_EQ(state.pan, c.want_pan) << c.name;
    EXPECT_EQ(state.target_zoom, 0.25f) << c.name;
  }
  // Without a stored position nothing happens.
  GraphCanvasState state;
  state.zoom = 9.0f;
  reveal_module(state, geometry_node(1, kUnitDelay));
  EXPECT_EQ(state.zoom, 9.0f);
}

GraphCanvasState view_800_by_600() {
  GraphCanvasState state;
  state.viewport_size = {800.0f, 600.0f};
  return state;
}

// The inset is 24 screen points, so it grows in graph units as the zoom falls. With pan (−200,
// 100) and zoom 0.5 the view starts at (400, −200), the inset is 24 / 0.5 = 48, and the module
// goes to (448, −152).
TEST(NewModulePosition, EmptyCanvasTakesTheInsetCorner) {
  synth::Patch patch;
  GraphCanvasState state = view_800_by_600();
  EXPECT_EQ(choose_new_module_position(patch, state, kFilter, std::nullopt), (Vec2{24, 24}));
  state.pan = {-200.0f, 100.0f};
  state.zoom = 0.5f;
  EXPECT_EQ(choose_new_module_position(patch, state, kFilter, std::nullopt), (Vec2{448, -152}));
  // A requested point inside an empty view is taken as it is.
  EXPECT_EQ(choose_new_module_position(patch, view_800_by_600(), kFilter, Vec2{50, 60}),
            (Vec2{50, 60}));
}

// Six filters of 300 × 180 stand with gaps of exactly 24, which leaves no room between them. The
// next column starts at 624 + 24 = 648 and ends at 948, beyond the view's 800, so the new module
// is placed partly out of view.
TEST(NewModulePosition, FullViewPlacesRightOfEverythingAtTheTop) {
  synth::Patch patch;
  GraphCanvasState state = view_800_by_600();
  synth::NodeId id = 1;
  for (const float y : {24.0f, 228.0f, 432.0f}) {
    for (const float x : {0.0f, 324.0f}) {
      patch.nodes.push_back(geometry_node(id, kFilter));
      state.module_positions[id++] = {x, y};
    }
  }
  EXPECT_EQ(choose_new_module_position(patch, state, kFilter, std::nullopt), (Vec2{648, 24}));
}

// A slot is 300 wide and keeps 24 clear of the modules, but may touch the region's edge. Above and
// below, 400 − 24 − 100 = 276 and 500 + 24 = 524 are both 124 from the request, and the upper one
// wins. Left and right, 176 and 824 are both 324 away, and the left one wins.
TEST(FreeSlot, NearestToTheRequestTiesUpperThenLeft) {
  struct Case {
    const char* name;
    std::vector<Rect> rects;
    Rect region;
    float height;
    std::optional<Vec2> requested;
    std::optional<Vec2> slot;
  };
  const Case cases[] = {
      {"between two modules",
       {{{0, 0}, {300, 100}}, {{700, 0}, {1000, 100}}},
       {{0, 0}, {1000, 1000}},
       100,
       Vec2{350, 0},
       Vec2{350, 0}},
      {"equal above and below: above",
       {{{400, 400}, {700, 500}}},
       {{0, 0}, {2000, 2000}},
       100,
       Vec2{400, 400},
       Vec2{400, 276}},
      {"equal left and right: left",
       {{{500, 0}, {800, 100}}},
       {{0, 0}, {1400, 100}},
       100,
       Vec2{500, 0},
       Vec2{176, 0}},
      {"no request: topmost row, leftmost place",
       {{{0, 0}, {300, 100}}},
       {{0, 0}, {1000, 1000}},
       100,
       std::nullopt,
       Vec2{324, 0}},
      {"region narrower than a module", {}, {{0, 0}, {299, 1000}}, 100, std::nullopt, std::nullopt},
      {"region lower than the module", {}, {{0, 0}, {1000, 99}}, 100, std::nullopt, std::nullopt},
      {"no room anywhere",
       {{{0, 0}, {1000, 1000}}},
       {{0, 0}, {1000, 1000}},
       100,
       Vec2{10, 10},
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_free_module_slot(c.rects, c.region, c.height, c.requested), c.slot) << c.name;
  }
}

// The modules already there may overlap one another; only the new one has to keep its distance,
// with or without a requested point.
TEST(NewModulePosition, NeverWithinTheMarginOfAnotherModule) {
  // The fixed seed repeats the same rounds on each run, but the standard does not fix how
  // uniform_int_distribution maps its numbers, so another standard library may see other rounds.
  std::mt19937 random(82);
  const synth::NodeKind kinds[] = {kFilter, kSampleHold, kUnitDelay, kStateVariable};
  std::uniform_int_distribution<int> coordinate(-400, 2400);  // in half points
  std::uniform_int_distribution<int> pick(0, 3);
  for (int round = 0; round < 200; ++round) {
    synth::Patch patch;
    GraphCanvasState state = view_800_by_600();
    state.zoom = round % 3 == 0 ? 0.5f : 1.0f;
    const int count = round % 12;
    for (int i = 0; i < count; ++i) {
      const auto id = static_cast<synth::NodeId>(i + 1);
      patch.nodes.push_back(geometry_node(id, kinds[pick(random)]));
      state.module_positions[id] = {0.5f * static_cast<float>(coordinate(random)),
                                    0.5f * static_cast<float>(coordinate(random))};
    }
    const synth::NodeKind& kind = kinds[pick(random)];
    std::optional<Vec2> requested;
    if (round % 2 == 1) {
      requested = Vec2{0.5f * static_cast<float>(coordinate(random)),
                       0.5f * static_cast<float>(coordinate(random))};
    }
    const Vec2 at = choose_new_module_position(patch, state, kind, requested);
    const float height = module_size(kind).height;
    for (const synth::NodeSpec& node : patch.nodes) {
      const Vec2 p = state.module_positions[node.id];
      const float h = module_size(node.kind).height;
      // Right, left, below or above: one is enough. Equality counts, because a gap of exactly 24
      // is allowed.
      const bool apart = at.x >= p.x + 300.0f + 24.0f || at.x + 300.0f + 24.0f <= p.x ||
                         at.y >= p.y + h + 24.0f || at.y + height + 24.0f <= p.y;
      EXPECT_TRUE(apart) << "round " << round << ": (" << at.x << ", " << at.y << ") against #"
                         << node.id << " at (" << p.x << ", " << p.y << ")";
    }
  }
}

}  // namespace
}  // namespace veltrane::workbench
