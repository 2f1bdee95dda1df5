// The graph canvas driven by named widgets in the headless connections
// window: the connection gestures as click and drag scripts, navigation, the
// reconciliation with a new document, link colours and help texts, port hit
// boxes and the division of the window body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/workbench/glyphs/glyphs.hpp"
#include "app/workbench/graph/add_module.hpp"
#include "app/workbench/graph/canvas.hpp"
#include "app/workbench/graph/context_menus.hpp"
#include "app/workbench/graph/jacks.hpp"
#include "app/workbench/graph/parameter_targets.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/app_workbench/connections_fixture.hpp"

namespace veltrane::workbench {
namespace {

using testing::ConnectionsFixture;

// The preset: oscillators 1 and 2 feed the mixer 3 (inputs 0 and 1), the
// mixer feeds the filter 4 (input 0), the envelope 5 feeds input 1 of the
// filter and the filter feeds the output 6. Filter input 2 is free.
synth::Patch canvas_test_patch() { return synth::build_preset_modular_warm_poly(); }

// Asks for the filter's jack with a fresh canvas state, so no earlier focus can influence the
// choice. The filter is taken by its position in the node list: index 3 holds the module with id
// 4.
synth::ParameterKey canvas_cutoff_key(const synth::Patch& patch) {
  GraphCanvasState state;
  const auto key = jack_target_of_module(patch, patch.nodes[3], state);
  if (!key) throw std::runtime_error("the filter has no jack");
  return *key;
}

// The edit a finished cable gesture must push. Edits are compared whole, so the neutral mapping,
// scale 1 and offset 0, is part of what is expected.
sound::DesignEdit canvas_cable_edit(synth::NodeId from, std::uint8_t out, synth::NodeId to,
                                    std::uint8_t in) {
  return sound::DesignEdit{
      sound::DesignEdit::AddCable{synth::Cable{{from, out},
                                               {to, in},
                                               synth::MappingValue::binary32(1.0f),
                                               synth::MappingValue::binary32(0.0f)}}};
}

// A canvas point over no module, no port and no link marker.
ui::Vec2 canvas_empty_point(const ConnectionsFixture& f) {
  // Scans from the bottom left in steps of 13, rightwards and then upwards, and keeps 20 away from
  // the canvas edges. It reads the widgets of the last frame, so the fixture must have drawn one.
  // The point holds only until the pan, the zoom or a module moves.
  const ui::Rect canvas = f.rect_of("graph-canvas");
  for (float y = canvas.max.y - 20.0f; y > canvas.min.y + 20.0f; y -= 13.0f) {
    for (float x = canvas.min.x + 20.0f; x < canvas.max.x - 20.0f; x += 13.0f) {
      bool free = true;
      for (const synth::NodeSpec& node : f.document_patch.nodes) {
        ui::Rect r = module_screen_rect(node, f.state, canvas.min);
        // The margin of 20 keeps the point clear of ports, whose hit boxes can stick out of the
        // card.
        r = {{r.min.x - 20.0f, r.min.y - 20.0f}, {r.max.x + 20.0f, r.max.y + 20.0f}};
        if (r.contains({x, y})) free = false;
      }
      for (const auto& record : f.last_edits.named_widgets) {
        if (record.name.rfind("graph-cable", 0) == 0 && record.rect.contains({x, y})) free = false;
      }
      if (free) return {x, y};
    }
  }
  throw std::runtime_error("no free canvas point");
}

struct GestureCase {
  // One script with its outcome. Prepare sets the state that must exist before the first event,
  // script sends the events, and expected lists the edits over all pushes in order. An empty
  // draft_after means that no connection may be left open.
  std::string name;
  std::function<void(ConnectionsFixture&)> prepare;
  std::function<void(ConnectionsFixture&)> script;
  std::vector<sound::DesignEdit> expected;
  ConnectionDraft draft_after;
};

ConnectionDraft canvas_draft_from(PortRef port) {
  ConnectionDraft draft;
  draft.kind = ConnectionDraft::FromEndpoint{port};
  return draft;
}

// A draft that moves the input end of an existing cable. The cable's output end stays, so only
// another input can complete it.
ConnectionDraft canvas_rewire_input(std::uint64_t index) {
  ConnectionDraft draft;
  draft.kind = ConnectionDraft::RewireCable{index, PortSide::Input};
  return draft;
}

// Throws when a widget cannot be clicked. An ASSERT would return from this helper alone and let
// the script carry on with half a gesture.
void click_all(ConnectionsFixture& f, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const auto clicked = f.click(name);
    if (!clicked) throw std::runtime_error(clicked.error());
  }
}

TEST(GraphCanvasGestures, ClickAndDragScripts) {
  const synth::Patch patch = canvas_test_patch();
  const synth::ParameterKey cutoff = canvas_cutoff_key(patch);
  const auto nothing = [](ConnectionsFixture&) {};
  const std::vector<GestureCase> cases{
      {"input then output",
       nothing,
       [](ConnectionsFixture& f) {
         // Starting at the input gives the same cable as starting at the output: the edit runs
         // from output to input whatever the click order.
         click_all(f, {"graph-in:4:2", "graph-out:1:0"});
       },
       {canvas_cable_edit(1, 0, 4, 2)},
       {}},
      {"output then input",
       nothing,
       [](ConnectionsFixture& f) {
         click_all(f, {"graph-out:1:0", "graph-in:4:2"});
       },
       {canvas_cable_edit(1, 0, 4, 2)},
       {}},
      {"jack then output",
       nothing,
       [&](ConnectionsFixture& f) {
         // The jack's widget name holds the parameter's name, so it is built from the key. An
         // output joined to a jack becomes a modulation and not a cable.
         click_all(
             f, {"graph-parameter:4:" + synth::parameter_name(cutoff.parameter), "graph-out:5:0"});
       },
       {sound::DesignEdit{sound::DesignEdit::AddModulation{{{5, 0},
                                                            cutoff,
                                                            synth::MappingValue::binary32(1.0f),
                                                            synth::MappingValue::binary32(0.0f)}}}},
       {}},
      {"the same port twice",
       nothing,
       [](ConnectionsFixture& f) {
         // The second click on the same port closes the draft without an edit.
         click_all(f, {"graph-out:1:0", "graph-out:1:0"});
       },
       {},
       {}},
      {"a second output moves the draft",
       nothing,
       [](ConnectionsFixture& f) {
         // Two outputs cannot be joined, so the later one becomes the new start and nothing is
         // pushed.
         click_all(f, {"graph-out:1:0", "graph-out:2:0"});
       },
       {},
       canvas_draft_from(PortRef::output(2, 0))},
      {"press, drag over an input and release",
       nothing,
       [](ConnectionsFixture& f) { ASSERT_TRUE(f.drag("graph-out:1:0", "graph-in:4:2")); },
       {canvas_cable_edit(1, 0, 4, 2)},
       {}},
      {"release over nothing",
       nothing,
       [](ConnectionsFixture& f) {
         // The release point is looked up in the current view, which differs between the two
         // rounds below.
         f.drag_points(f.rect_of("graph-out:1:0").center(), canvas_empty_point(f));
       },
       {},
       {}},
      {"another output while an input end is rewired",
       [](ConnectionsFixture& f) { f.state.draft = canvas_rewire_input(0); },
       [](ConnectionsFixture& f) { click_all(f, {"graph-out:2:0"}); },
       {},
       canvas_rewire_input(0)},
      {"an input completes the rewire",
       [](ConnectionsFixture& f) { f.state.draft = canvas_rewire_input(0); },
       [](ConnectionsFixture& f) { click_all(f, {"graph-in:4:2"}); },
       {sound::DesignEdit{
           sound::DesignEdit::RewireCable{0, sound::PortRef{4, 2, sound::PortDirection::Input}}}},
       {}},
      {"view only starts nothing",
       [](ConnectionsFixture& f) { f.view_only = true; },
       [](ConnectionsFixture& f) {
         // Tries both kinds of gesture, since a click and a drag reach the ports through different
         // events.
         click_all(f, {"graph-out:1:0", "graph-in:4:2"});
         ASSERT_TRUE(f.drag("graph-out:1:0", "graph-in:4:2"));
       },
       {},
       {}},
      {"view only finishes nothing",
       [](ConnectionsFixture& f) {
         // The draft is put in place by hand, because view only would not let a click start one.
         // It has to survive the click on a matching input.
         f.view_only = true;
         f.state.draft = canvas_draft_from(PortRef::output(1, 0));
       },
       [](ConnectionsFixture& f) { click_all(f, {"graph-in:4:2"}); },
       {},
       canvas_draft_from(PortRef::output(1, 0))},
      {"a secondary press cancels the draft",
       nothing,
       [](ConnectionsFixture& f) {
         // With a draft open, the secondary press is used up by the cancel: the context menu stays
         // closed, and the latch must be clear again by the end of the press.
         click_all(f, {"graph-out:1:0"});
         f.press_secondary(canvas_empty_point(f));
         EXPECT_FALSE(f.state.context_menu_request.open);
         EXPECT_FALSE(f.state.cancel_latch);
       },
       {},
       {}},
      {"Escape over nothing cancels the draft",
       [](ConnectionsFixture& f) {
         // The hooks get the document through a reference to the fixture, so they see its current
         // patch and must not outlive it.
         f.hooks =
             graph_canvas_menu_hooks([&f]() -> const synth::Patch& { return f.document_patch; });
       },
       [](ConnectionsFixture& f) {
         click_all(f, {"graph-out:1:0"});
         ASSERT_FALSE(f.state.draft.is_none());
         // The pointer leaves the port first, so Escape arrives while it is over empty canvas.
         f.frame({input::PointerMoved{canvas_empty_point(f)}});
         f.frame({input::KeyEvent{input::keys::kEscape, 0, true, false, {}}});
       },
       {},
       {}},
  };
  // Each script runs on the fitted first view (below zoom 1, where a card
  // senses over its whole rectangle) and at zoom 1 (ports reach into it).
  for (const bool fitted : {true, false}) {
    for (const GestureCase& c : cases) {
      SCOPED_TRACE(c.name + (fitted ? ", fitted" : ", zoom 1"));
      ConnectionsFixture f(patch);
      f.settle();
      // If the fitted view were already at zoom 1, both rounds would test the same port geometry.
      ASSERT_LT(f.state.zoom, 1.0f);
      if (!fitted) {
        f.state.zoom = 1.0f;
        f.state.pan = {};
        f.settle();
      }
      // Prepare comes after the view has settled, as taking up a new document clears an open
      // draft. The frame that follows draws the prepared state, so the script finds its widgets as
      // they are now.
      c.prepare(f);
      f.frame();
      c.script(f);
      // Joins the edits of all pushes, so an extra push fails the comparison even when its label
      // is right.
      std::vector<sound::DesignEdit> pushed;
      for (const auto& labelled : f.labelled) {
        EXPECT_EQ(labelled.label, "Graph connection");
        pushed.insert(pushed.end(), labelled.edits.begin(), labelled.edits.end());
      }
      EXPECT_EQ(pushed, c.expected);
      EXPECT_EQ(f.state.draft, c.draft_after);
    }
  }
}

// A rewire names its cable by index, and an index means something only in the revision it was read
// from. Such an edit therefore carries that revision as a guard. A new cable names its ports by
// module id and needs none.
TEST(GraphCanvasGestures, EditsByIndexAreGuardedAndNewLinksAreNot) {
  ConnectionsFixture f(canvas_test_patch());
  f.settle();
  click_all(f, {"graph-out:1:0", "graph-in:4:2"});
  f.state.draft = canvas_rewire_input(0);
  click_all(f, {"graph-in:4:2"});
  ASSERT_EQ(f.labelled.size(), 2u);
  EXPECT_FALSE(f.labelled[0].guard.has_value());
  ASSERT_TRUE(f.labelled[1].guard.has_value());
  EXPECT_EQ(f.labelled[1].guard->base_revision, f.session.revision);
}

TEST(GraphCanvasGestures, UnknownJackIsIgnoredAndKeepsTheFocusedTarget) {
  // Runs the gesture function directly, without a window. The focus is set beforehand so that a
  // refused jack can be seen to leave it alone.
  const synth::Patch patch = canvas_test_patch();
  GraphCanvasState state;
  const synth::ParameterKey cutoff = canvas_cutoff_key(patch);
  state.focused_target = cutoff;
  WorkbenchFrameEdits edits;
  // Node 40 is not in the patch; the filter's own key on the mixer is not either.
  for (const synth::ParameterKey key :
       {synth::ParameterKey{40, cutoff.parameter}, synth::ParameterKey{1, kNoParameter}}) {
    run_connection_draft_gesture(state, PortRef::jack(key), patch, edits);
    EXPECT_TRUE(state.draft.is_none());
    EXPECT_EQ(state.focused_target, cutoff);
  }
  EXPECT_TRUE(edits.intents.empty());
}

// The check takes the draft and the port but no patch, so the ids here need not belong to a real
// module. Without a draft nothing is compatible. Outputs pair with inputs and jacks; two receiving
// ends, such as an input and a jack, never do.
TEST(GraphCanvasGestures, CompatibleDrops) {
  GraphCanvasState state;
  const synth::ParameterKey jack{4, synth::ParameterId{}};
  EXPECT_FALSE(is_compatible_drop(state, PortRef::input(1, 0)));
  state.draft = canvas_draft_from(PortRef::output(1, 0));
  EXPECT_TRUE(is_compatible_drop(state, PortRef::input(2, 0)));
  EXPECT_TRUE(is_compatible_drop(state, PortRef::jack(jack)));
  EXPECT_FALSE(is_compatible_drop(state, PortRef::output(2, 0)));
  state.draft = canvas_draft_from(PortRef::input(1, 0));
  EXPECT_FALSE(is_compatible_drop(state, PortRef::jack(jack)));
  state.draft = canvas_draft_from(PortRef::jack(jack));
  EXPECT_TRUE(is_compatible_drop(state, PortRef::output(2, 0)));
  EXPECT_FALSE(is_compatible_drop(state, PortRef::jack({5, synth::ParameterId{}})));
  EXPECT_FALSE(is_compatible_drop(state, PortRef::input(2, 0)));
  // While the source end of a modulation is moved, its target stays, so just another output fits.
  state.draft.kind = ConnectionDraft::RewireModulation{0, ConnectionDraft::ModulationEnd::Source};
  EXPECT_TRUE(is_compatible_drop(state, PortRef::output(2, 0)));
  EXPECT_FALSE(is_compatible_drop(state, PortRef::jack(jack)));
}

TEST(GraphCanvasGestures, EscapeFromTheToolbarCancelsTheDraft) {
  ConnectionsFixture f(canvas_test_patch());
  // A small toolbar that returns true on Escape. The window takes that result as the order to
  // cancel, and this path works without the menu hooks.
  f.hooks.toolbar = [](ui::Ui& ui, const ConnectionsWindowContext&, GraphCanvasState&,
                       std::optional<synth::NodeId>,
                       WorkbenchFrameEdits&) { return ui.ctx().key_pressed(input::keys::kEscape); };
  f.settle();
  // The draft must be open before the key is sent, or the final check would pass without a cancel.
  click_all(f, {"graph-out:1:0"});
  ASSERT_FALSE(f.state.draft.is_none());
  f.frame({input::KeyEvent{input::keys::kEscape, 0, true, false, {}}});
  EXPECT_TRUE(f.state.draft.is_none());
}

TEST(GraphCanvasNavigation, WheelZoomStopsAtItsLimits) {
  struct Case {
    float zoom;
    float target;
    float factor;
    float expected;
  };
  // 1.8 × 1.5 = 2.7 stops at 2.0, and 0.2 × 0.1 = 0.02 stops at 0.15. When the target zoom is
  // below 0.15, as with 0.05, that becomes the lower limit, so a very large patch can stay at its
  // fitted size. The last case meets no limit.
  for (const Case& c : std::vector<Case>{{1.8f, 1.0f, 1.5f, 2.0f},
                                         {0.2f, 1.0f, 0.1f, 0.15f},
                                         {0.2f, 0.05f, 0.1f, 0.05f},
                                         {1.0f, 1.0f, 1.25f, 1.25f}}) {
    GraphCanvasState state;
    state.zoom = c.zoom;
    state.target_zoom = c.target;
    state.fit_pending = true;
    state.pan = {10.0f, 20.0f};
    zoom_canvas_at(state, c.factor, {110.0f, 220.0f});
    EXPECT_FLOAT_EQ(state.zoom, c.expected);
    EXPECT_FALSE(state.fit_pending);
    // The canvas point under the pointer stays put.
    EXPECT_NEAR((110.0f - state.pan.x) / state.zoom, 100.0f / c.zoom, 1e-3f);
  }
  // Zooms that cannot be divided by sensibly are left alone. The pending fit stays set, so a later
  // fit can still replace the broken view.
  for (const float broken : {0.0f, 0.0005f, std::nanf("")}) {
    GraphCanvasState state;
    state.zoom = broken;
    state.fit_pending = true;
    zoom_canvas_at(state, 2.0f, {1.0f, 1.0f});
    EXPECT_TRUE(state.fit_pending);
  }
}

TEST(GraphCanvasNavigation, ControlWheelZoomsAroundThePointer) {
  ConnectionsFixture f(canvas_test_patch());
  f.settle();
  const ui::Vec2 at = canvas_empty_point(f);
  const float before = f.state.zoom;
  input::Modifiers ctrl;
  ctrl.ctrl = true;
  // The pointer is placed in a frame of its own, so the wheel event finds it already over the
  // canvas.
  f.frame({input::PointerMoved{at}});
  f.frame({input::ScrollEvent{{0.0f, 400.0f}, ctrl}});
  // The factor is 4 to the power 0.3, about 1.52. The fitted zoom is below 1, so the result stays
  // under the limit of 2.0.
  EXPECT_NEAR(f.state.zoom, before * std::pow(4.0f, 0.3f), 1e-4f);
  const ui::Vec2 pan = f.state.pan;
  // Without Ctrl the same wheel moves the view: the pan takes the scroll amount unchanged,
  // whatever the zoom.
  f.frame({input::ScrollEvent{{0.0f, -30.0f}, {}}});
  EXPECT_FLOAT_EQ(f.state.pan.y, pan.y - 30.0f);
}

// The canvas remembers the view and the viewport of its last fit. While the current view still
// equals it, a resize fits again; once the user has moved the view, a resize must leave it alone.
TEST(GraphCanvasNavigation, ResizeRefitsOnlyWhileTheViewIsTheLastFit) {
  ConnectionsFixture f(canvas_test_patch());
  f.state.fit_pending = true;
  f.settle();
  ASSERT_TRUE(f.state.fit.fitted);
  ASSERT_FALSE(f.state.fit_pending);
  f.window_size = {700.0f, 500.0f};
  f.frame();
  EXPECT_EQ(f.state.fit.viewport_width, 700.0f);
  const float refit_zoom = f.state.zoom;
  // A shift of 5 is enough to make the view the user's own. The recorded width then stays at 700
  // although the window grows to 1000, which shows that no new fit ran.
  f.state.pan.x += 5.0f;
  f.window_size = {1000.0f, 700.0f};
  f.frame();
  EXPECT_EQ(f.state.zoom, refit_zoom);
  EXPECT_EQ(f.state.fit.viewport_width, 700.0f);
}

TEST(GraphCanvasNavigation, APatchPlacedAfreshIsShownWhole) {
  ConnectionsFixture f(canvas_test_patch());
  f.settle();
  EXPECT_TRUE(f.state.fit.fitted);
  EXPECT_FALSE(f.state.fit_pending);
  const ui::Rect canvas = f.rect_of("graph-canvas");
  for (const synth::NodeSpec& node : f.document_patch.nodes) {
    SCOPED_TRACE(node.id);
    const ui::Rect card = module_screen_rect(node, f.state, canvas.min);
    EXPECT_TRUE(canvas.contains(card.min) && canvas.contains(card.max));
  }
  // Positions kept from before are not re-fitted.
  const float zoom = f.state.zoom;
  f.state.zoom = 1.0f;
  f.state.pan = {};
  // Removing one position makes just that module new to the canvas. It has to be placed again, but
  // as the other positions are kept, the view must not jump.
  f.state.module_positions.erase(6);
  f.settle();
  EXPECT_EQ(f.state.zoom, 1.0f);
  EXPECT_TRUE(f.state.module_positions.contains(6));
  // Makes the check above meaningful: if the fit had also given zoom 1, a wrong refit would go
  // unseen.
  EXPECT_NE(zoom, 1.0f);
}

TEST(GraphCanvasNavigation, ModulesOutsideTheCanvasGetNoWidget) {
  ConnectionsFixture f(canvas_test_patch());
  f.settle();
  const ui::Rect canvas = f.rect_of("graph-canvas");
  // Solves screen = pan + position × zoom for the position, which puts the card's left edge 400
  // beyond the canvas's right edge at any zoom. The second placement uses the same formula to
  // bring it to 40, 40.
  f.state.module_positions[6] = {(canvas.width() + 400.0f - f.state.pan.x) / f.state.zoom, 0.0f};
  f.frame();
  EXPECT_FALSE(f.has_widget("graph-node:6"));
  EXPECT_FALSE(f.has_widget("graph-in:6:0"));
  f.state.module_positions[6] = {(40.0f - f.state.pan.x) / f.state.zoom,
                                 (40.0f - f.state.pan.y) / f.state.zoom};
  f.frame();
  EXPECT_TRUE(f.has_widget("graph-node:6"));
}

TEST(GraphCanvasSync, SelectionsSurviveOnlyTheSameLinks) {
  const synth::Patch patch = canvas_test_patch();
  // The two identities differ, and that is what makes the second sync treat the patch as a new
  // document.
  sound::SoundIdentity first{};
  sound::SoundIdentity second{};
  second[0] = 1;
  struct Case {
    std::string name;
    std::function<void(synth::Patch&)> edit;
    bool kept;
  };
  // The selection is at index 2. The first case keeps that cable's ends, erasing the first cable
  // shifts the next one into index 2, and cutting the list to two leaves no index 2. A selection
  // therefore needs the same ends at the same index, not merely a valid index.
  const std::vector<Case> cases{
      {"same cable with another scale",
       [](synth::Patch& p) { p.cables[2].scale = synth::MappingValue::binary32(0.5f); }, true},
      {"another cable moved into the index",
       [](synth::Patch& p) { p.cables.erase(p.cables.begin()); }, false},
      {"index gone", [](synth::Patch& p) { p.cables.resize(2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCanvasState state;
    sync_canvas_with_document(state, patch, first);
    select_link(LinkKind::Cable, 2, patch, state);
    synth::Patch edited = patch;
    c.edit(edited);
    sync_canvas_with_document(state, edited, second);
    EXPECT_EQ(state.selected_cable.has_value(), c.kept);
    if (c.kept) {
      // A kept selection must hold the new document's cable, with the scale of 0.5, and not the
      // copy made at the click.
      EXPECT_EQ(state.selected_cable->cable, edited.cables[2]);
    }
  }
}

TEST(GraphCanvasSync, ModulationSelectionSurvivesOnlyTheSameRoute) {
  synth::Patch patch = canvas_test_patch();
  const synth::ParameterKey cutoff = canvas_cutoff_key(patch);
  // Both routes aim at the same parameter and differ in source and depth, so the target alone
  // cannot tell them apart.
  patch.modulations.push_back(
      {{5, 0}, cutoff, synth::MappingValue::binary32(0.5f), synth::MappingValue::binary32(0.0f)});
  patch.modulations.push_back(
      {{1, 0}, cutoff, synth::MappingValue::binary32(0.25f), synth::MappingValue::binary32(0.0f)});
  sound::SoundIdentity first{};
  sound::SoundIdentity second{};
  second[0] = 2;
  struct Case {
    std::string name;
    std::function<void(synth::Patch&)> edit;
    bool kept;
  };
  // Depth is not part of a route's identity, even when its number format changes from 32 to 64
  // bits. The source and the target are. The last case removes the selected route itself.
  const std::vector<Case> cases{
      {"same route with another depth",
       [](synth::Patch& p) { p.modulations[1].scale = synth::MappingValue::binary64(0.75); }, true},
      {"another source",
       [](synth::Patch& p) {
         p.modulations[1].from = {2, 0};
       },
       false},
      {"another target parameter", [](synth::Patch& p) { p.modulations[1].target.node = 3; },
       false},
      {"the other route moved into the index",
       [](synth::Patch& p) { p.modulations.erase(p.modulations.begin() + 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCanvasState state;
    sync_canvas_with_document(state, patch, first);
    select_link(LinkKind::Modulation, 1, patch, state);
    // Selecting a modulation also focuses the parameter it drives.
    EXPECT_EQ(state.focused_target, cutoff);
    synth::Patch edited = patch;
    c.edit(edited);
    sync_canvas_with_document(state, edited, second);
    EXPECT_EQ(state.selected_modulation.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(state.selected_modulation->modulation, edited.modulations[1]);
    }
  }
}

TEST(GraphCanvasSync, PendingFocusIsConsumedAndNewModulesArePlaced) {
  synth::Patch patch = canvas_test_patch();
  GraphCanvasState state;
  // The first sync places the modules of the preset, so the two added below are the only ones
  // without a position.
  sync_canvas_with_document(state, patch, sound::SoundIdentity{});
  ASSERT_EQ(state.module_positions.size(), patch.nodes.size());
  state.draft = canvas_draft_from(PortRef::output(1, 0));
  // Asks for module 7 before any document holds it, as the add menu does. The sync that brings the
  // module uses up the request, gives the module this position and turns it into a focus request.
  state.pending_module_focus = PendingModuleFocus{7, {123.0f, 45.0f}};
  synth::NodeSpec added = patch.nodes[0];
  added.id = 7;
  patch.nodes.push_back(added);
  // Module 8 arrives without a request, so the sync has to find a place for it.
  synth::NodeSpec unplaced = patch.nodes[0];
  unplaced.id = 8;
  patch.nodes.push_back(unplaced);
  sound::SoundIdentity next{};
  // The identity has to change with the patch for the sync to take up the new modules.
  next[5] = 9;
  sync_canvas_with_document(state, patch, next);
  EXPECT_FALSE(state.pending_module_focus.has_value());
  EXPECT_EQ(state.focus_request, std::optional<synth::NodeId>{7});
  EXPECT_EQ(state.module_positions.at(7), (ui::Vec2{123.0f, 45.0f}));
  EXPECT_TRUE(state.module_positions.contains(8));
  EXPECT_TRUE(state.draft.is_none());
  // A focus for a module the next document does not hold is dropped.
  state.pending_module_focus = PendingModuleFocus{99, {1.0f, 1.0f}};
  next[5] = 10;
  sync_canvas_with_document(state, patch, next);
  EXPECT_FALSE(state.pending_module_focus.has_value());
  EXPECT_FALSE(state.module_positions.contains(99));
}

TEST(GraphCanvasLinks, CableColoursAtLinkAlpha) {
  // The results fit a factor of 0.84 on each channel, alpha included, with rounding: 196 × 0.84 =
  // 164.64 gives 165, and 255 × 0.84 = 214.2 gives 214. Scaling by 214 / 255 instead would give
  // 164 for the first.
  EXPECT_EQ(at_link_alpha({0x40, 0xC4, 0xFF, 255}), (ui::Color32{54, 165, 214, 214}));
  EXPECT_EQ(at_link_alpha({0xF5, 0x9E, 0x0B, 255}), (ui::Color32{206, 133, 9, 214}));
  const synth::Patch patch = canvas_test_patch();
  // The oscillator's audio output and the envelope's unipolar output.
  EXPECT_EQ(cable_colour(patch, patch.cables[0]), (ui::Color32{54, 165, 214, 214}));
  EXPECT_EQ(cable_colour(patch, patch.cables[3]), at_link_alpha({0x2D, 0xD4, 0xBF, 255}));
}

TEST(GraphCanvasLinks, UnselectedModulationIsDashedAndHelpNamesItsRoute) {
  synth::Patch patch = canvas_test_patch();
  const synth::ParameterKey cutoff = canvas_cutoff_key(patch);
  patch.modulations.push_back(
      {{5, 0}, cutoff, synth::MappingValue::binary32(0.5f), synth::MappingValue::binary32(0.25f)});
  // The text counts modulations from one, so index 0 reads as 1. The unit comes from the target
  // parameter, while the source is named by module id and output number.
  const std::string help = modulation_help_text(patch, 0);
  EXPECT_EQ(help,
            "Modulation 1: #5 output0 → #4 " +
                std::string(synth::parameter_descriptor_for(patch.nodes[3].kind, cutoff.parameter)
                                ->label.text()) +
                " · " + synth::parameter_name(cutoff.parameter) +
                "\nDepth 0.5 · offset 0.25 (Hertz)\nClick to inspect the actual "
                "parameter and physical mapping.");

  ConnectionsFixture f(patch);
  f.settle();
  ASSERT_TRUE(f.has_widget("graph-modulation:0"));
  // Counts the wire's pieces by colour. The routed wire is drawn as separate segments while it is
  // not selected.
  std::size_t dashed = 0;
  for (const auto& shape : f.shapes()) {
    const auto* segment = std::get_if<ui::SegmentShape>(&shape.shape);
    if (segment != nullptr && segment->stroke.color == kModulationWireColour) ++dashed;
  }
  // Every third segment of the routed wire is a gap.
  EXPECT_GT(dashed, 0u);
  ASSERT_TRUE(f.click("graph-modulation:0"));
  ASSERT_TRUE(f.state.selected_modulation.has_value());
  EXPECT_EQ(f.state.focused_target, cutoff);
  // Once selected, the wire is no longer drawn as segments in this colour, so not one may be left.
  for (const auto& shape : f.shapes()) {
    const auto* segment = std::get_if<ui::SegmentShape>(&shape.shape);
    EXPECT_FALSE(segment != nullptr && segment->stroke.color == kModulationWireColour);
  }
}

// Finds the halos of the moving pulses by their exact radius of 4.4. The order is the paint order,
// so two frames can be compared element by element.
std::vector<ui::Vec2> canvas_pulse_halos(const ConnectionsFixture& f) {
  std::vector<ui::Vec2> halos;
  for (const auto& shape : f.shapes()) {
    const auto* circle = std::get_if<ui::CircleShape>(&shape.shape);
    if (circle != nullptr && circle->radius == 4.4f) halos.push_back(circle->center);
  }
  return halos;
}

TEST(GraphCanvasLinks, PulsesMoveOnlyWithLiveAudioAndMotion) {
  struct Case {
    std::string name;
    bool live;
    bool reduced;
    std::size_t halos;
    bool moving;
  };
  // The preset has five cables, so ten halos mean two on each. Reduced motion keeps the halos but
  // holds them still. When stopped, both lists are empty and so count as not moving.
  for (const Case& c : std::vector<Case>{{"stopped", false, false, 0, false},
                                         {"live, reduced motion", true, true, 10, false},
                                         {"live", true, false, 10, true}}) {
    SCOPED_TRACE(c.name);
    ConnectionsFixture f(canvas_test_patch());
    f.audio_live = c.live;
    f.reduced_motion = c.reduced;
    f.settle();
    const std::vector<ui::Vec2> first = canvas_pulse_halos(f);
    f.frame();
    const std::vector<ui::Vec2> second = canvas_pulse_halos(f);
    EXPECT_EQ(first.size(), c.halos);
    EXPECT_EQ(first != second, c.moving);
  }
}

TEST(GraphCanvasPorts, HitBoxesAndHelpTexts) {
  const ui::Rect module{{100.0f, 100.0f}, {400.0f, 300.0f}};
  struct Case {
    float zoom;
    float width;
  };
  // Below zoom 1 the widths fit 10 × zoom with a least value of 6: 0.5 gives 6 and not 5, and 0.8
  // gives 8. From zoom 1 on, the box reaches far into the card to cover the label, so it jumps
  // from 9.9 to 146.
  for (const Case& c : std::vector<Case>{{0.1f, 6.0f},
                                         {0.5f, 6.0f},
                                         {0.8f, 8.0f},
                                         {0.99f, 9.9f},
                                         {1.0f, 146.0f},
                                         {2.0f, 288.0f}}) {
    SCOPED_TRACE(c.zoom);
    const ui::Rect box = port_hit_box(module, true, 1, c.zoom);
    EXPECT_NEAR(box.width(), c.width, 1e-4f);
    EXPECT_NEAR(box.height(), 23.0f * c.zoom, 1e-4f);
    // Rows of 23 start 42 below the card's top, and port 1 is centred one and a half rows down. At
    // zoom 1 that is 100 + 42 + 34.5 = 176.5.
    EXPECT_NEAR(box.center().y, 100.0f + (42.0f + 23.0f * 1.5f) * c.zoom, 1e-3f);
  }
  synth::PortDescriptor input{"cutoff", "the authored cutoff", synth::SignalKind::Hertz};
  // The descriptor's second text, what holds while nothing is wired, appears for an input. The
  // same descriptor shown as an output leaves it out.
  EXPECT_EQ(port_help_text("cutoff", input, true, "\nClick again to cancel the connection."),
            "cutoff · Hertz\nUnwired: the authored cutoff. Connected cables sum source × scale + "
            "offset.\nClick again to cancel the connection.");
  EXPECT_EQ(port_help_text("out", input, false, ""),
            "out · Hertz\nAudio-rate scalar output; cross-unit mapping is explicit.");
}

TEST(GraphCanvasPorts, DraftRingsEveryCompatibleDrop) {
  ConnectionsFixture f(canvas_test_patch());
  f.settle();
  click_all(f, {"graph-out:1:0"});
  std::size_t mint = 0;
  for (const auto& shape : f.shapes()) {
    const auto* circle = std::get_if<ui::CircleShape>(&shape.shape);
    if (circle != nullptr && circle->stroke.color == kDropRingColour) ++mint;
  }
  // Every visible input (4 + 4 + 4 + 3 + 1) and every visible jack (5).
  std::size_t visible = 0;
  // The expected number is counted from the widgets of the same frame, so the test does not depend
  // on which cards fit on the canvas. In the fitted view it comes to 16 inputs and 5 jacks, so 21
  // rings.
  for (const auto& record : f.last_edits.named_widgets) {
    if (record.name.rfind("graph-in:", 0) == 0 || record.name.rfind("graph-parameter:", 0) == 0) {
      ++visible;
    }
  }
  EXPECT_EQ(mint, visible);
}

TEST(ConnectionsWindowBody, InspectorShare) {
  struct Case {
    std::string name;
    bool modulation;
    bool cable;
    float remaining;
    float canvas;
    float inspector;
  };
  // Canvas and inspector always add up to the remaining height. A modulation gets 96 of 600, or 16
  // percent. A cable gets 150 of 600, a quarter, but 90 of 200, where a quarter would be just 50.
  for (const Case& c : std::vector<Case>{{"modulation", true, false, 600.0f, 504.0f, 96.0f},
                                         {"cable", false, true, 200.0f, 110.0f, 90.0f},
                                         {"cable, tall", false, true, 600.0f, 450.0f, 150.0f},
                                         {"nothing", false, false, 600.0f, 600.0f, 0.0f}}) {
    SCOPED_TRACE(c.name);
    GraphCanvasState state;
    // A default selection is enough here, because the split depends on whether a link is selected
    // and not on which one.
    if (c.modulation) state.selected_modulation = SelectedModulation{};
    if (c.cable) state.selected_cable = SelectedCable{};
    const ConnectionsBodySplit split = split_connections_body(state, c.remaining);
    EXPECT_FLOAT_EQ(split.canvas_height, c.canvas);
    EXPECT_FLOAT_EQ(split.inspector_height, c.inspector);
  }
}

TEST(ConnectionsWindowBody, FooterOnlyWithASelectedLink) {
  ConnectionsFixture f(canvas_test_patch());
  f.settle();
  EXPECT_FALSE(f.has_widget("graph-footer"));
  const float full = f.rect_of("graph-canvas").height();
  ASSERT_TRUE(f.click("graph-cable:0"));
  ASSERT_TRUE(f.state.selected_cable.has_value());
  EXPECT_TRUE(f.has_widget("graph-footer"));
  // The canvas gives up exactly the cable inspector's share, the same 150 as in the tall case
  // above.
  EXPECT_NEAR(f.rect_of("graph-canvas").height(), full - 150.0f, 1e-3f);
}

TEST(ConnectionsWindowBody, AnotherModuleClearsTheInspectorsModuleState) {
  ConnectionsFixture f(canvas_test_patch());
  f.settle();
  ASSERT_TRUE(f.click("graph-node:1"));
  ASSERT_EQ(f.state.selected_module, std::optional<synth::NodeId>{1});
  f.inspector.filter_text = "cut";
  f.inspector.macro_target_parameter = canvas_cutoff_key(f.document_patch).parameter;
  // A second click on the module already selected must not wipe what the user has typed into the
  // inspector's filter.
  ASSERT_TRUE(f.click("graph-node:1"));
  EXPECT_EQ(f.inspector.filter_text, "cut");
  // Parameters belong to a module's kind, so the filter text and the chosen macro target may not
  // carry over to another module.
  ASSERT_TRUE(f.click("graph-node:2"));
  EXPECT_EQ(f.inspector.filter_text, "");
  EXPECT_EQ(f.inspector.macro_target_parameter.kind_number(), kNoParameterKind);
}

// Collects the text that was really painted in the last frame. Labels have no widget name, so this
// is how their presence can be tested.
std::vector<std::string> canvas_texts(const ConnectionsFixture& f) {
  std::vector<std::string> texts;
  for (const auto& shape : f.shapes()) {
    if (const auto* text = std::get_if<ui::TextShape>(&shape.shape)) {
      texts.push_back(text->galley->text);
    }
  }
  return texts;
}

std::size_t canvas_count_texts(const std::vector<std::string>& texts,
                               const std::function<bool(const std::string&)>& matches) {
  return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), matches));
}

TEST(GraphCanvasPorts, LabelsAndPickerButtonOnlyFromZoomOne) {
  const synth::Patch patch = canvas_test_patch();
  const std::string jack =
      "graph-parameter:4:" + synth::parameter_name(canvas_cutoff_key(patch).parameter);
  struct Case {
    float zoom;
    bool detailed;
  };
  // 0.99 and 1.0 lie on either side of the switch, which shows that zoom 1 itself already has the
  // labels.
  for (const Case& c :
       std::vector<Case>{{0.5f, false}, {0.99f, false}, {1.0f, true}, {1.5f, true}}) {
    SCOPED_TRACE(c.zoom);
    ConnectionsFixture f(patch);
    f.hooks = graph_canvas_menu_hooks([&f]() -> const synth::Patch& { return f.document_patch; });
    f.settle();
    // The filter's card at the canvas's top-left corner.
    const ui::Vec2 filter = f.state.module_positions.at(4);
    f.state.zoom = c.zoom;
    // Solves pan + position × zoom = 20 for the pan, so the filter's card stays in view at every
    // zoom tried.
    f.state.pan = {20.0f - filter.x * c.zoom, 20.0f - filter.y * c.zoom};
    f.settle();
    // A refit during the settle would replace the zoom under test, and the counts below would then
    // describe another view.
    ASSERT_EQ(f.state.zoom, c.zoom);
    const std::vector<std::string> texts = canvas_texts(f);
    const std::size_t port_labels = canvas_count_texts(texts, [](const std::string& t) {
      const std::string_view unit = " \u00b7 audio";
      // Tests for the unit as a suffix and asks for something before it, so a text holding just
      // the unit does not count as a port label.
      return t.size() > unit.size() && t.compare(t.size() - unit.size(), unit.size(), unit) == 0;
    });
    const std::size_t jack_labels =
        canvas_count_texts(texts, [](const std::string& t) { return t.rfind("CV · ", 0) == 0; });
    EXPECT_EQ(port_labels > 0, c.detailed);
    EXPECT_EQ(jack_labels > 0, c.detailed);
    EXPECT_EQ(f.has_widget("graph-target-picker:4"), c.detailed);
    // The ports and the jack work at every zoom.
    EXPECT_TRUE(f.has_widget("graph-in:4:0"));
    EXPECT_TRUE(f.has_widget(jack));
  }
}

// The shapes of the foreground layer `layer` in the last frame.
std::vector<ui::ClippedShape> canvas_layer_shapes(const ConnectionsFixture& f, ui::LayerId layer) {
  // A layer that was never painted and one with an empty list both give an empty result, so
  // callers can test with empty() that nothing is shown.
  for (const auto& [id, list] : f.headless.context->graphics().in_order()) {
    if (id == layer) return *list;
  }
  return {};
}

TEST(GraphCanvasPorts, PortHelpOnItsOwnForegroundLayerWhileHovered) {
  ConnectionsFixture f(canvas_test_patch());
  f.hooks.port_help = [](ui::Ui& ui, const ui::Response& response, const std::string& text) {
    port_help_show(ui, response, text);
  };
  f.settle();
  const auto entry = ui::acceptance_find_named_entry(f.headless, "graph-out:1:0");
  ASSERT_TRUE(entry.has_value());
  const synth::NodeSpec* oscillator = nullptr;
  for (const synth::NodeSpec& node : f.document_patch.nodes) {
    if (node.id == 1) oscillator = &node;
  }
  ASSERT_NE(oscillator, nullptr);
  const synth::PortDescriptor& port = synth::node_output_ports(oscillator->kind)[0];
  // The help's layer id is derived from its text, so the expected text has to match exactly. With
  // any difference the lookup would search another layer and find nothing.
  const std::string text =
      port_help_text(localize_port_name(workbench_catalogue_for(0), port.name), port, false, "");
  const ui::LayerId layer{ui::Order::Foreground, entry->id.with("port-help").with(text)};
  // The empty point is found before the help appears and is used later to move the pointer off the
  // port.
  const ui::Vec2 empty = canvas_empty_point(f);

  // In the very frame the pointer enters the port, without a tooltip delay.
  f.frame({input::PointerMoved{entry->interact_rect.center()}});
  const std::vector<ui::ClippedShape> shown = canvas_layer_shapes(f, layer);
  std::vector<std::string> texts;
  std::optional<ui::Rect> frame;
  for (const ui::ClippedShape& shape : shown) {
    if (const auto* t = std::get_if<ui::TextShape>(&shape.shape)) texts.push_back(t->galley->text);
    if (const auto* r = std::get_if<ui::RectShape>(&shape.shape)) frame = r->rect;
  }
  EXPECT_EQ(texts, std::vector<std::string>{text});
  // Beside the pointer, on the screen.
  ASSERT_TRUE(frame.has_value());
  // The help's frame starts at least 4 to the right of the pointer. The small tolerance allows for
  // float rounding.
  EXPECT_GE(frame->min.x, entry->interact_rect.center().x + 4.0f - 1e-3f);
  EXPECT_TRUE(f.headless.context->screen_rect().contains(frame->max));

  f.frame({input::PointerMoved{empty}});
  EXPECT_TRUE(canvas_layer_shapes(f, layer).empty());
}

TEST(GraphCanvasPorts, PortHelpStaysOnTheScreenNearItsEdges) {
  ConnectionsFixture f(canvas_test_patch());
  f.hooks.port_help = [](ui::Ui& ui, const ui::Response& response, const std::string& text) {
    port_help_show(ui, response, text);
  };
  f.settle();
  const ui::Rect screen = f.headless.context->screen_rect();
  // The window takes the whole screen so that the canvas's corner lies near the screen's own
  // corner, where the help has no room on its usual side.
  f.window_size = {screen.width(), screen.height()};
  f.settle();
  // The output module's input sits at the right; move it to the corner.
  const ui::Rect canvas = f.rect_of("graph-canvas");
  // The pan and zoom are read after the settle, because the resize may have fitted the view again.
  // The card's top left corner goes 60 left of and 80 above the canvas's bottom right, so its
  // input stays visible.
  f.state.module_positions[6] = {(canvas.width() - 60.0f - f.state.pan.x) / f.state.zoom,
                                 (canvas.height() - 80.0f - f.state.pan.y) / f.state.zoom};
  f.settle();
  const auto entry = ui::acceptance_find_named_entry(f.headless, "graph-in:6:0");
  ASSERT_TRUE(entry.has_value());
  f.frame({input::PointerMoved{entry->interact_rect.center()}});
  bool drawn = false;
  // Searches all foreground layers instead of deriving the help's layer id, as this test is about
  // where the text lies and not about what it says.
  for (const auto& [id, list] : f.headless.context->graphics().in_order()) {
    if (id.order != ui::Order::Foreground) continue;
    for (const ui::ClippedShape& shape : *list) {
      if (const auto* t = std::get_if<ui::TextShape>(&shape.shape)) {
        const ui::Rect rect = ui::Rect::from_min_size(t->pos, t->galley->size);
        EXPECT_TRUE(screen.contains(rect.min) && screen.contains(rect.max));
        drawn = true;
      }
    }
  }
  // Without this the test would pass when no help appeared at all, as the loop would have nothing
  // to check.
  EXPECT_TRUE(drawn);
}

TEST(GraphCanvasModules, HoverTextNamesTheModuleAndItsActions) {
  const synth::Patch patch = canvas_test_patch();
  const synth::NodeSpec& node = patch.nodes[3];
  const kit::Catalogue english = workbench_catalogue_for(0);
  const std::string english_text = module_hover_text(english, node);
  const std::string title = "#4 " + module_display_label(english, node.kind);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The line break after the title makes sure the label ends there.
  EXPECT_EQ(english_text.rfind(title + "\n", 0), 0u) << english_text;
  const std::string hint = "Click to edit in the details panel. Right-click for module actions.";
  EXPECT_EQ(english_text.substr(english_text.size() - hint.size()), hint);
  EXPECT_EQ(english_text.find("Diagram"), std::string::npos);
  if (const auto caption = module_glyph_caption(module_kind_word(node.kind))) {
    // With a line break on both sides, the caption has to be a line of its own.
    EXPECT_NE(english_text.find("\n" + *caption + "\n"), std::string::npos);
  }
  // Only in Chinese a line says the face is a diagram; four lines with a
  // description, three without.
  const std::string chinese = module_hover_text(workbench_catalogue_for(1), node);
  // Counts line breaks and adds one, as the last line has no break after it.
  const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n') + 1; };
  EXPECT_EQ(lines(chinese), lines(english_text) + 1);
  EXPECT_EQ(chinese.find("Click to edit"), std::string::npos);
}

TEST(GraphCanvasMenus, BackgroundMenuAddsAModuleNearTheClickPoint) {
  ConnectionsFixture f(canvas_test_patch());
  f.hooks = graph_canvas_menu_hooks([&f]() -> const synth::Patch& { return f.document_patch; });
  // The window body drops a focus the next document does not take up, so
  // it is read in the frame of the pick.
  std::optional<PendingModuleFocus> focus;
  // Keeps a copy of the original hook before it is replaced. The wrapper calls this copy; calling
  // the hook's own member would call the wrapper again without end.
  const auto menu = f.hooks.background_context_menu;
  f.hooks.background_context_menu = [&](ui::Ui& ui, const ui::Response& response,
                                        const ConnectionsWindowContext& context,
                                        GraphCanvasState& state, WorkbenchFrameEdits& edits) {
    menu(ui, response, context, state, edits);
    if (state.pending_module_focus) focus = state.pending_module_focus;
  };
  f.settle();
  const ui::Vec2 at = canvas_empty_point(f);
  const ui::Rect canvas = f.rect_of("graph-canvas");
  f.press_secondary(at);
  // Turns the screen point into canvas coordinates by taking off the canvas's corner and the pan
  // and dividing by the zoom. The menu must remember this point, so that the module lands where
  // the click was and not where the menu entry is.
  const ui::Vec2 requested{(at.x - canvas.min.x - f.state.pan.x) / f.state.zoom,
                           (at.y - canvas.min.y - f.state.pan.y) / f.state.zoom};
  EXPECT_NEAR(f.state.context_menu_request.position.x, requested.x, 1e-3f);
  EXPECT_NEAR(f.state.context_menu_request.position.y, requested.y, 1e-3f);
  // The entry for adding opens the list of modules, so the module's own entry exists only after
  // the first click.
  ASSERT_TRUE(f.has_widget("graph-context-add"));
  ASSERT_TRUE(f.click("graph-context-add"));
  ASSERT_TRUE(f.has_widget("graph-context-add:lfo"));
  const auto picked = f.click("graph-context-add:lfo");
  ASSERT_TRUE(picked.has_value()) << picked.error();
  ASSERT_EQ(f.labelled.size(), 1u);
  EXPECT_EQ(f.labelled[0].label, "Add graph module");
  ASSERT_EQ(f.labelled[0].edits.size(), 1u);
  const auto* add = std::get_if<sound::DesignEdit::AddNode>(&f.labelled[0].edits[0].kind);
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(focus.has_value());
  // The focus and the edit must name the same new id, or the next document would not hold the
  // module the focus waits for and the position would be dropped.
  EXPECT_EQ(focus->node, add->node.id);
  // The position comes from the same function the menu uses, so this checks that the clicked point
  // was passed on, not how a free place is chosen.
  EXPECT_EQ(focus->position,
            choose_new_module_position(f.document_patch, f.state, add->node.kind, requested));
  // The menu has to close with the pick, or a second click could add the module again.
  EXPECT_FALSE(f.has_widget("graph-context-add:lfo"));
}

}  // namespace
}  // namespace veltrane::workbench
