// The hosted editor with its processor: the editor's frames drive the
// retained session, the sound's circuit shows in the workspace panes, the
// Design menu opens the Live signals window as the view's Watch pane, the
// theme switches, and the workbench's gestures reach the host as one
// automation touch each; with a note sounding, the Live signals window
// shows its values moving. Under a virtual X server, with real X input where
// the user would click.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/strings/import_sound_dialog.hpp"
#include "app/plugin/view/editor_view.hpp"
#include "app/plugin/view/hosted_frame.hpp"
#include "app/plugin/view/import_dialog.hpp"
#include "app/plugin/view/view_input.hpp"
#include "app/plugin/view/view_object.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth_host/host_state/target_debug.hpp"
#include "platform/vst3/x11/native_child.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"
#include "tests/plugin/view/hosted_window_fixture.hpp"
#include "tests/support/vst3_host/host_objects.hpp"
#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::plugin::view {
namespace {

using namespace std::chrono_literals;
using Call = test::vst3_host::ComponentHandler::Call;
using Kind = test::vst3_host::ComponentHandler::Kind;
using workbench::GestureTarget;
using workbench::WorkbenchIntent;

// --- the rows' gesture tracker, without a window --------------------------------

WorkbenchIntent begin_macro(std::uint32_t id) {
  return WorkbenchIntent{WorkbenchIntent::GestureBegin{GestureTarget::macro(id)}};
}
WorkbenchIntent end_macro(std::uint32_t id) {
  return WorkbenchIntent{WorkbenchIntent::GestureEnd{GestureTarget::macro(id)}};
}
// The value names its macro by the same id that begin_macro and end_macro use. The tracker can
// match a value to an open gesture only when the two ids agree.
WorkbenchIntent adjust_macro(std::uint32_t id, double value) {
  app::ControlValue control;
  control.kind = app::kControlMacro32;
  control.index = id;
  control.value = value;
  return WorkbenchIntent{WorkbenchIntent::ControlAdjust{control}};
}
// Stands for an intent that edits the document and not one control's value; describe prints it as
// "edit".
WorkbenchIntent labelled() {
  return WorkbenchIntent{WorkbenchIntent::LabelledEdit{"Move module", {}, std::nullopt}};
}

// Begin/Set/End as "b1", "s1", "e1" (macro ids), edits as "edit".
std::string describe(const std::vector<ViewInput>& inputs) {
  std::string out;
  for (const ViewInput& input : inputs) {
    if (!out.empty()) out += ' ';
    // std::get throws on a target that is not a macro, so describe accepts only gestures and
    // values built by the macro helpers above.
    const auto id = [](const synth_host::Target& target) {
      return std::to_string(std::get<synth_host::Target::Macro>(target.kind).id);
    };
    if (const auto* begin = std::get_if<ViewInput::BeginGesture>(&input.kind)) {
      out += "b" + id(begin->target);
    } else if (const auto* set = std::get_if<ViewInput::SetValue>(&input.kind)) {
      // A SetValue carries no target of its own, so the macro id is derived from the update it
      // holds.
      out += "s" + id(synth_host::private_update_target(set->value));
    } else if (const auto* end = std::get_if<ViewInput::EndGesture>(&input.kind)) {
      out += "e" + id(end->target);
    } else if (std::holds_alternative<ViewInput::Edit>(input.kind)) {
      out += "edit";
    }
  }
  return out;
}

// Each case feeds its frames one by one to hosted_view_inputs and compares the joined result as
// text. The tracker carries an open gesture from one frame to the next, so a drag whose begin and
// end fall in different frames still yields one begin and one end.
TEST(HostedGestures, TheTrackerHoldsOneGestureAcrossFrames) {
  struct Case {
    const char* what;
    // One inner vector is one frame's intents; an empty one is a frame in which the pointer
    // rested, which must not end the gesture.
    std::vector<std::vector<WorkbenchIntent>> frames;
    const char* inputs;  // all frames' inputs in order
  };
  // The fifth case, traced: macro 3 has no open gesture in the first frame, so its value becomes
  // "edit". In the second frame macro 1 begins ("b1"), then a value for macro 3 arrives, which is
  // outside that gesture, so macro 1 is ended ("e1") before the second "edit". In the fourth case
  // the edit has already ended the gesture, so the end in the next frame adds nothing.
  const std::vector<Case> cases = {
      {"a drag over three frames is one touch",
       {{begin_macro(1), adjust_macro(1, 0.1)}, {adjust_macro(1, 0.2)}, {}, {end_macro(1)}},
       "b1 s1 s1 e1"},
      {"a begin for another control ends the first",
       {{begin_macro(1), adjust_macro(1, 0.1), begin_macro(2), adjust_macro(2, 0.3)},
        {end_macro(2)}},
       "b1 s1 e1 b2 s2 e2"},
      {"a second begin of the same control adds nothing",
       {{begin_macro(1)}, {begin_macro(1), adjust_macro(1, 0.5), end_macro(1)}},
       "b1 s1 e1"},
      {"a document edit ends the open gesture first",
       {{begin_macro(1), adjust_macro(1, 0.1), labelled()}, {end_macro(1)}},
       "b1 s1 e1 edit"},
      {"a value outside its gesture is one edit",
       {{adjust_macro(3, 0.25)}, {begin_macro(1), adjust_macro(3, 0.5)}},
       "edit b1 e1 edit"},
      {"an end without a begin adds nothing", {{end_macro(4)}}, ""},
  };
  for (const Case& c : cases) {
    // One tracker per case, made outside the frame loop: inside the loop it would forget the open
    // gesture at every frame, and shared between cases it would carry a gesture from one into the
    // next.
    HostedGestureTracker tracker;
    std::vector<ViewInput> all;
    for (const std::vector<WorkbenchIntent>& frame : c.frames) {
      std::vector<ViewInput> inputs = hosted_view_inputs(frame, tracker, nullptr);
      all.insert(all.end(), std::make_move_iterator(inputs.begin()),
                 std::make_move_iterator(inputs.end()));
    }
    EXPECT_EQ(describe(all), c.inputs) << c.what;
  }
}

// Checks the two conversions the tracker's output rests on, hosted_control_value for values and
// hosted_gesture_target for gestures, and that kinds with no counterpart give an empty result.
TEST(HostedGestures, ValuesKeepTheirPrecisionAndTargets) {
  app::ControlValue macro64;
  macro64.kind = app::kControlMacro64;
  macro64.index = 5;
  macro64.value = 0.1;
  const auto wide = hosted_control_value(macro64);
  ASSERT_TRUE(wide);
  const auto* held = std::get_if<synth_host::PrivateControlUpdate::Macro64>(&wide->kind);
  ASSERT_NE(held, nullptr);
  // 0.1 has no exact binary form: passed through a 32-bit float it would come back as about
  // 0.1000000015, so exact equality fails if the wide macro is ever narrowed on the way.
  EXPECT_EQ(held->value, 0.1) << "no rounding to binary32";
  app::ControlValue effect;
  effect.kind = app::kControlEffectParameter;
  effect.effect_node = 9;
  effect.parameter = 2;
  effect.value = 0.75;
  const auto target = synth_host::private_update_target(*hosted_control_value(effect));
  // A value and a gesture on effect node 9, parameter 2 must name the same target; otherwise a
  // drag's values would not belong to the gesture that began it.
  EXPECT_EQ(target, *hosted_gesture_target(GestureTarget::effect(9, 2)));
  app::ControlValue unknown;
  unknown.kind = 17;
  EXPECT_FALSE(hosted_control_value(unknown));
  EXPECT_FALSE(hosted_gesture_target(GestureTarget::named(1)));
  EXPECT_FALSE(hosted_gesture_target(GestureTarget::none()));
}

TEST(HostedImportDialog, FactorySearch) {
  const kit::Catalogue english = workbench::workbench_catalogue_for(0);
  // Returns the identifiers in the order of the matches, so the checks below cover the order as
  // well as the content.
  const auto keys = [&](std::string_view query) {
    std::vector<std::string> found;
    for (const std::uint8_t index : import_factory_matches(query, english)) {
      found.emplace_back(workbench::kFactorySoundEntries[index].identifier);
    }
    return found;
  };
  EXPECT_EQ(keys("").size(), 28u) << "an empty search lists every sound";
  EXPECT_EQ(keys("").front(), "init") << "in list order";
  EXPECT_EQ(keys("bell"), std::vector<std::string>{"fm-bell"});
  EXPECT_EQ(keys("BELL"), keys("bell")) << "case does not matter";
  EXPECT_EQ(keys("sample-hold"), std::vector<std::string>{"sample-hold-bank"}) << "by key alone";
  EXPECT_TRUE(keys("no such sound").empty());
  // A lone space is a query of its own and is not trimmed to the empty search, which would list
  // every sound, with or without a space in its name.
  for (const std::string& key : keys(" ")) {
    // The key was read from this same table a moment ago, so the search finds an entry and the
    // result can be dereferenced.
    const auto& entry = *std::find_if(
        workbench::kFactorySoundEntries.begin(), workbench::kFactorySoundEntries.end(),
        [&](const workbench::FactorySoundEntry& e) { return e.identifier == key; });
    EXPECT_NE(entry.display_name.find(' '), std::string_view::npos) << key;
  }
}

// --- the editor with its processor in a host window -------------------------------

class HostedEditorTest : public HostedWindowFixture {
 protected:
  // XTest: the pointer to the middle of a named widget, and a click, once
  // the widget stayed in place for a few frames (a dialog slides in).
  void click(const std::string& name) {
    // The position is taken only after the widget has settled; a rectangle read while a dialog
    // still slides in would send the click to a place the widget has left. An ASSERT here returns
    // from click alone, so the calling test runs on with the failure recorded.
    const std::optional<NamedRect> rect = settled(name);
    ASSERT_TRUE(rect.has_value()) << name;
    const int x = static_cast<int>((rect->left + rect->right) / 2);
    const int y = static_cast<int>((rect->top + rect->bottom) / 2);
    ASSERT_EQ(test::run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status,
              0);
    // Frames between the move and the press let the editor see the pointer over the widget first.
    // The frames after the click let it act, so a caller may check the outcome at once.
    frames(3);
    ASSERT_EQ(test::run_tool({"xdotool", "click", "1"}).status, 0);
    frames(3);
  }
  // Reads the child window's pixels back row by row as 1024 by 720. The helpers and tests that
  // index the result use the same width, so a change of size has to be made in all of them.
  std::vector<std::uint32_t> shown() {
    x11::NativeChild* child = view().child_for_tests();
    // Drawing requests reach the X server asynchronously; without this wait the pixels could be
    // those of an earlier frame.
    child->wait_for_server();
    return window_->pixels(child->window(), 1024, 720);
  }
  // The colours inside a named widget of the last frame.
  std::set<std::uint32_t> colours(const std::vector<std::uint32_t>& pixels,
                                  const std::string& name) {
    std::set<std::uint32_t> found;
    const std::optional<NamedRect> rect = view().named_widget(name);
    // A missing widget gives an empty set, so a check for more than one colour fails for an absent
    // widget as well as for a blank one.
    if (!rect) return found;
    // The rectangle is cut to the frame, because a widget may reach past it and the index y * 1024
    // + x would then land in another row or beyond the buffer. A right edge of 1100, for instance,
    // is read up to column 1023.
    const auto x0 = static_cast<std::size_t>(std::max(0.0f, rect->left));
    const auto y0 = static_cast<std::size_t>(std::max(0.0f, rect->top));
    const auto x1 = std::min<std::size_t>(1024, static_cast<std::size_t>(rect->right));
    const auto y1 = std::min<std::size_t>(720, static_cast<std::size_t>(rect->bottom));
    for (std::size_t y = y0; y < y1; ++y) {
      // The mask drops the top byte, which is not part of the colour, so two pixels that differ
      // only there count as one.
      for (std::size_t x = x0; x < x1; ++x) found.insert(pixels[y * 1024 + x] & 0xffffff);
    }
    return found;
  }
  // Keeps the begin, perform and end calls in order and drops the handler's other calls, so tests
  // can compare a touch exactly. The list covers the whole test so far: callers note its size
  // first and look at what was added.
  std::vector<Kind> gesture_calls() {
    std::vector<Kind> kinds;
    for (const Call& call : handler_->calls()) {
      if (call.kind == Kind::kBeginEdit || call.kind == Kind::kPerformEdit ||
          call.kind == Kind::kEndEdit) {
        kinds.push_back(call.kind);
      }
    }
    return kinds;
  }
  // The first exposed target the predicate accepts.
  std::optional<synth_host::Target> exposed(
      const std::function<bool(const synth_host::Target&)>& wanted) {
    // The bindings are read under the model lock and the target is returned by value, so the
    // result outlives the lock. The predicate runs while the lock is held and should not take it
    // itself.
    auto lock = core().model_lock.lock();
    for (const auto& slot : core().model.bindings.slots) {
      // Slots can be empty; the slot is tested before its target is passed to the predicate.
      if (slot && wanted(slot->target)) return slot->target;
    }
    return std::nullopt;
  }
  bool pane_watched() {
    // The view is known among the watch clients by its observer number, so this is true only while
    // this view has a pane open, not when some other client watches.
    const std::vector<std::uint64_t>& panes = coordinator().watch_clients.clients;
    return std::find(panes.begin(), panes.end(), view().observer()) != panes.end();
  }
};

// Compares two whole frames of the same view, one per theme. Named widgets are checked for more
// than one colour, which shows that something was drawn in them without fixing what it looks like.
TEST_F(HostedEditorTest, TheCircuitShowsInTheWorkspacePanesAndTheThemeSwitches) {
  frames(3);
  const std::vector<std::uint32_t> dark = shown();
  for (const char* name :
       {"workbench-menu-design", "workspace-split-root", "workbench-circuit-split",
        "workspace-circuit-pane", "graph-canvas", "workbench-sound-name", "host-editor-status"}) {
    EXPECT_GT(colours(dark, name).size(), 1u) << name << " is missing or one colour";
  }
  const std::optional<NamedRect> canvas = view().named_widget("graph-canvas");
  const std::optional<NamedRect> header = view().named_widget("workbench-menu-design");
  ASSERT_TRUE(canvas && header);
  EXPECT_GT(canvas->top, header->bottom) << "the circuit is below the header";
  EXPECT_GT(canvas->right - canvas->left, 400.0f) << "the circuit takes the wide pane";

  view().set_dark_for_tests(false);
  frames(3);
  const std::vector<std::uint32_t> light = shown();
  // The mean is over the sum of the three channels, so it runs from 0 for black to 765 for white.
  // The margin of 100 below is therefore about 33 steps per channel.
  const auto mean = [](const std::vector<std::uint32_t>& pixels) {
    double sum = 0.0;
    for (const std::uint32_t p : pixels) sum += ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
    return sum / static_cast<double>(pixels.size());
  };
  EXPECT_GT(mean(light), mean(dark) + 100.0) << "the light theme is light";
  for (const char* name : {"workbench-menu-design", "graph-canvas", "host-editor-status"}) {
    EXPECT_GT(colours(light, name).size(), 1u) << name << " is one colour in the light theme";
  }
  // For a person to look at: VT_VIEW_SCREENSHOT names a PPM file prefix.
  if (const char* path = std::getenv("VT_VIEW_SCREENSHOT")) {
    // The frames are passed by pointer so that neither is copied. With the prefix "/tmp/view" the
    // files are "/tmp/view-dark.ppm" and "/tmp/view-light.ppm"; a file that cannot be opened is
    // skipped and does not fail the test.
    for (const auto& [suffix, pixels] : {std::pair{"-dark.ppm", &dark}, {"-light.ppm", &light}}) {
      if (FILE* out = std::fopen((std::string(path) + suffix).c_str(), "wb")) {
        // The binary PPM header: width, height and the largest channel value, followed directly by
        // three bytes per pixel.
        std::fprintf(out, "P6\n1024 720\n255\n");
        for (const std::uint32_t pixel : *pixels) {
          // The casts keep the low eight bits, so the shifts need no mask: 0x123456 is written as
          // 0x12, 0x34, 0x56 in red, green, blue order.
          const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                        static_cast<unsigned char>(pixel >> 8),
                                        static_cast<unsigned char>(pixel)};
          std::fwrite(rgb, 1, 3, out);
        }
        std::fclose(out);
      }
    }
  }
}

TEST_F(HostedEditorTest, TheCircuitSplitHoldsTheCanvasAboveTheEffectsStrip) {
  frames(3);
  const std::optional<NamedRect> split = view().named_widget("workbench-circuit-split");
  const std::optional<NamedRect> canvas = view().named_widget("graph-canvas");
  const std::optional<NamedRect> handle = view().named_widget("workbench-output-effects-resize");
  ASSERT_TRUE(split && canvas && handle);
  // Half a pixel of slack allows for layout positions that are not whole numbers.
  EXPECT_LE(canvas->bottom, handle->top + 0.5f) << "the canvas is above the strip's divider";
  EXPECT_GE(handle->top, split->top);
  EXPECT_LE(handle->bottom, split->bottom);
  // The strip's default height below the divider.
  EXPECT_NEAR(split->bottom - handle->bottom, workbench::kEffectsStripDefault, 1.0f);
  const std::vector<std::uint32_t> pixels = shown();
  EXPECT_GT(colours(pixels, "workbench-circuit-split").size(), 1u);
}

// Adds an effect with real clicks and follows it into the session's sound. The catalogue's first
// kind serves both ways: its key names the menu row to click, its id identifies the node that must
// appear.
TEST_F(HostedEditorTest, AnEffectAddedInTheStripReachesTheSession) {
  if (test::run_tool({"xdotool", "version"}).status != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  // Asks the session again at each call, since an accepted edit changes the current sound; a
  // reference kept from before the click could miss the new node.
  const auto nodes = [&] { return coordinator().session->sound.current.effects()->nodes.size(); };
  const std::size_t before = nodes();
  const sound::EffectKindCatalogueEntry kind = sound::effect_kind_catalogue().front();
  const std::string row = "effect-context-add:" + std::string(kind.key);
  click("effect-add");
  // The row exists only once the menu has opened, so the test waits for it before clicking.
  ASSERT_TRUE(frames_until([&] { return view().named_widget(row).has_value(); }, 40)) << row;
  click(row);
  EXPECT_TRUE(frames_until([&] { return nodes() == before + 1; }, 100))
      << coordinator().status_text;
  // The new effect is expected at the end of the node list, which is why only the last node is
  // compared.
  EXPECT_EQ(coordinator().session->sound.current.effects()->nodes.back().kind.id(), kind.kind.id());
}

TEST_F(HostedEditorTest, DesignMenuOpensLiveSignalsAsTheViewsWatchPane) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  // The starting state is checked so that the later wait for a watched pane proves that opening
  // the window caused it.
  EXPECT_FALSE(pane_watched());
  click("workbench-menu-design");
  ASSERT_TRUE(frames_until([&] { return view().named_widget("signals-open").has_value(); }, 20))
      << "the Design menu opened";
  click("signals-open");
  ASSERT_TRUE(frames_until([&] { return view().signals_open_for_tests(); }, 20));
  ASSERT_TRUE(frames_until([&] { return view().named_widget("signals-panel").has_value(); }, 20));
  // The window being visible and the view being a watch client are separate states. They are
  // checked apart both on opening and on closing, since a window that closed without withdrawing
  // its request would leave the view watching.
  EXPECT_TRUE(frames_until([&] { return pane_watched(); }, 20))
      << "the window's selection is the pane's Watch request";
  const std::vector<std::uint32_t> open = shown();
  EXPECT_GT(colours(open, "signals-panel").size(), 1u);

  click("live-signals-close");
  EXPECT_TRUE(frames_until([&] { return !view().signals_open_for_tests(); }, 20));
  EXPECT_TRUE(frames_until([&] { return !pane_watched(); }, 20)) << "Close closes the pane";
  EXPECT_FALSE(view().named_widget("signals-panel").has_value());
}

// Drives the tracker and the view directly, without pointer input, so the exact order of host
// calls can be compared. It needs a macro that has a host slot; a control without one takes the
// private path tested further down.
TEST_F(HostedEditorTest, AnAutomatedControlsDragIsOneHostTouch) {
  const std::optional<synth_host::Target> target = exposed([](const synth_host::Target& t) {
    return std::holds_alternative<synth_host::Target::Macro>(t.kind);
  });
  if (!target) GTEST_SKIP() << "the initial sound exposes no macro";
  const std::uint32_t id = std::get<synth_host::Target::Macro>(target->kind).id;
  // Runs one frame as the editor would: intents through the tracker, then each resulting input
  // into the view, all of which must be accepted. The tracker is passed in because it has to live
  // across the frames of a drag.
  const auto apply = [&](std::vector<WorkbenchIntent> frame, HostedGestureTracker& tracker) {
    for (ViewInput& input : hosted_view_inputs(std::move(frame), tracker, nullptr)) {
      ASSERT_TRUE(view().apply_input(std::move(input)));
    }
  };
  // Three frames of dragging, then the release.
  HostedGestureTracker tracker;
  apply({begin_macro(id), adjust_macro(id, 0.25)}, tracker);
  apply({adjust_macro(id, 0.5)}, tracker);
  apply({adjust_macro(id, 0.75)}, tracker);
  // The host gesture stays open between frames and is closed only by the release below.
  EXPECT_EQ(view().live_host_gestures(), 1u);
  apply({end_macro(id)}, tracker);
  // Three dragged values give three performs between a single begin and a single end, which lets
  // the host record the drag as one touch.
  EXPECT_EQ(gesture_calls(),
            (std::vector<Kind>{Kind::kBeginEdit, Kind::kPerformEdit, Kind::kPerformEdit,
                               Kind::kPerformEdit, Kind::kEndEdit}));
  EXPECT_EQ(view().live_host_gestures(), 0u);
  EXPECT_FALSE(coordinator().private_gesture) << "no private gesture for an automated control";

  // Focus lost mid-drag: the host's gesture ends, a later value is refused.
  const std::size_t before = gesture_calls().size();
  apply({begin_macro(id), adjust_macro(id, 0.3)}, tracker);
  // Losing the focus must end the touch by itself, since the release may never arrive; otherwise
  // the host would hold the parameter as touched.
  ASSERT_EQ(view_->onFocus(0), vst3::kResultOk);
  EXPECT_EQ(handler_->calls().back().kind, Kind::kEndEdit);
  EXPECT_EQ(view().live_host_gestures(), 0u);
  // The tracker knows nothing of the lost focus and still considers the gesture open, so it passes
  // the value on. The view is the one that has to refuse it, with the text that asks for a live
  // gesture.
  std::vector<ViewInput> late = hosted_view_inputs({adjust_macro(id, 0.4)}, tracker, nullptr);
  ASSERT_EQ(late.size(), 1u);
  const ViewStatus refused = view().apply_input(std::move(late.front()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(editor::fmt_editor_session_error(refused.error()), kNeedsLiveGestureText);
  // The late release is accepted but reaches no one: the end was already sent when the focus went,
  // and a second one would be unbalanced.
  apply({end_macro(id)}, tracker);
  EXPECT_EQ(gesture_calls().size(), before + 3) << "begin, perform, end and nothing after";

  // A document edit ends the open host gesture before it is queued.
  apply({begin_macro(id), adjust_macro(id, 0.6)}, tracker);
  ASSERT_EQ(view().live_host_gestures(), 1u);
  (void)view().apply_input(ViewInput{ViewInput::Edit{DocumentEdit{QueuedEdit::Undo{}}}});
  // Only the end of the gesture matters here; the result of the undo is ignored on purpose,
  // because there may be nothing to undo.
  EXPECT_EQ(view().live_host_gestures(), 0u);
  EXPECT_EQ(handler_->calls().back().kind, Kind::kEndEdit);

  // Ending a global control's gesture that never began changes nothing.
  const std::size_t calls = handler_->calls().size();
  EXPECT_TRUE(view().apply_input(
      ViewInput{ViewInput::EndGesture{synth_host::Target{synth_host::Target::Global{}}}}));
  // Counts all handler calls, not just the gesture ones, so any kind of message to the host would
  // show.
  EXPECT_EQ(handler_->calls().size(), calls);
}

// The same promise as the test above, this time from the real pointer through the widget, the
// tracker and the view to the host's handler.
TEST_F(HostedEditorTest, DraggingAModulesSliderIsOneHostTouch) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  const synth::Patch& patch = coordinator().coherent_observation->document.state.patch;
  const synth::NodeSpec& node = patch.nodes.front();
  const auto parameters = synth::parameter_catalog_for_node(node.kind);
  ASSERT_FALSE(parameters.empty());
  const synth_host::Target target{
      synth_host::Target::Parameter{synth::ParameterKey{node.id, parameters.front().key}}};
  // Only an exposed parameter produces host calls, so without a slot the counts below would fail
  // for a reason that has nothing to do with dragging.
  ASSERT_TRUE(exposed([&](const synth_host::Target& t) { return t == target; }))
      << "the initial sound exposes its first module's first parameter";
  // Clicking the module in the circuit brings up its parameter rows; the slider has no rectangle
  // to aim at until then.
  click("graph-node:" + std::to_string(node.id));
  const std::string slider = "parameter-value:" + std::to_string(node.id) + ":" +
                             synth::parameter_name(parameters.front().key);
  ASSERT_TRUE(frames_until([&] { return view().named_widget(slider).has_value(); }, 40)) << slider;
  const NamedRect rect = *view().named_widget(slider);
  const int y = static_cast<int>((rect.top + rect.bottom) / 2);
  // The drag starts a fifth of the way along and moves right by 12 pixels four times. On a slider
  // from 100 to 300 that is from 140 to 188, well inside both ends, so that each step can change
  // the value.
  const int x0 = static_cast<int>(rect.left + (rect.right - rect.left) * 0.2f);
  const auto run = [](std::vector<std::string> args) {
    ASSERT_EQ(test::run_tool(std::move(args)).status, 0);
  };
  run({"xdotool", "mousemove", std::to_string(x0), std::to_string(y)});
  frames(3);
  // Counted after the selection click and the move, so only calls made by the drag itself are
  // examined.
  const std::size_t before = gesture_calls().size();
  run({"xdotool", "mousedown", "1"});
  frames(2);
  for (int step = 1; step <= 4; ++step) {
    run({"xdotool", "mousemove", std::to_string(x0 + 12 * step), std::to_string(y)});
    // Frames after each step let the editor see the positions one at a time; moves made without
    // frames between them could merge into a single value.
    frames(2);
  }
  run({"xdotool", "mouseup", "1"});
  frames(4);
  const std::vector<Kind> calls = gesture_calls();
  // More than two new calls means at least a begin, a value and an end. It also guarantees that
  // touch is not empty, which front and back below require.
  ASSERT_GT(calls.size(), before + 2);
  const std::vector<Kind> touch(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  EXPECT_EQ(touch.front(), Kind::kBeginEdit);
  EXPECT_EQ(touch.back(), Kind::kEndEdit);
  EXPECT_EQ(std::count(touch.begin(), touch.end(), Kind::kBeginEdit), 1) << "one touch";
  EXPECT_EQ(std::count(touch.begin(), touch.end(), Kind::kEndEdit), 1);
  // The number of performs depends on how moves fall into frames, so a lower bound is used and not
  // the four steps made.
  EXPECT_GE(std::count(touch.begin(), touch.end(), Kind::kPerformEdit), 2)
      << "a value for the frames that moved it";
  EXPECT_EQ(view().live_host_gestures(), 0u);
}

// Walks through everything one parameter row offers, in an order that matters: typing gives the
// parameter a value, Reset then removes it, and the first watch must still be there when a second
// one is added from another row's menu.
TEST_F(HostedEditorTest, ParameterRowsTypeResetWatchAndOpenTheirMenu) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  // A module of the initial sound with an authored, exposed, fractional
  // parameter among its first rows (the rows in view).
  const synth::Patch patch = coordinator().coherent_observation->document.state.patch;
  // node points into the test's own copy of the patch, so it stays valid while frames run and the
  // coordinator's observation moves on.
  const synth::NodeSpec* node = nullptr;
  const synth::ParameterDescriptor* parameter = nullptr;
  for (const synth::NodeSpec& candidate : patch.nodes) {
    const auto catalogue = synth::parameter_catalog_for_node(candidate.kind);
    // Only the first six parameters are tried, because a row further down may be out of view and
    // could not be clicked. The null test ends the search at the first match.
    for (std::size_t i = 0; i < catalogue.size() && i < 6 && parameter == nullptr; ++i) {
      const synth_host::Target target{
          synth_host::Target::Parameter{synth::ParameterKey{candidate.id, catalogue[i].key}}};
      // Each condition serves a later step: an authored value gives Reset something to clear, a
      // slot makes the typed value reach the host, and a linear scale goes with the plain fraction
      // of the range typed below.
      if (catalogue[i].scale == synth::ParameterScale::Linear &&
          synth::parameter_values_get(candidate.parameters, catalogue[i].key) &&
          exposed([&](const synth_host::Target& t) { return t == target; })) {
        node = &candidate;
        parameter = &catalogue[i];
      }
    }
    if (parameter != nullptr) break;
  }
  if (parameter == nullptr) GTEST_SKIP() << "the initial sound authors no exposed linear parameter";
  const synth::ParameterKey key{node->id, parameter->key};
  // The row's widgets share this ending and differ in their prefix, so node 7 gives names such as
  // "parameter-reset:7:" followed by the parameter's name.
  const std::string suffix = std::to_string(node->id) + ":" + synth::parameter_name(parameter->key);
  click("graph-node:" + std::to_string(node->id));
  for (const char* prefix : {"parameter-value:", "parameter:", "parameter-reset:",
                             "workbench-parameter-actions:", "signals-watch:"}) {
    EXPECT_TRUE(frames_until([&] { return view().named_widget(prefix + suffix).has_value(); }, 40))
        << prefix << suffix;
  }
  // Looks in the core's model and not in the view, so it tells what the plug-in holds. An empty
  // result means that the parameter has no authored value, or that the node is gone.
  const auto authored = [&]() -> std::optional<double> {
    auto lock = core().model_lock.lock();
    for (const synth::NodeSpec& n : core().model.state.patch.nodes) {
      if (n.id != node->id) continue;
      const auto value = synth::parameter_values_get(n.parameters, parameter->key);
      return value ? std::optional<double>(value->widened()) : std::nullopt;
    }
    return std::nullopt;
  };

  // The exact field: a typed value is one touch at the host.
  const double wanted = parameter->minimum + (parameter->maximum - parameter->minimum) * 0.25;
  // A quarter of the way up the range, written with three decimals: a range from 0 to 2 gives
  // "0.500".
  const std::string typed = fmt::format("{:.3f}", wanted);
  const std::size_t before = gesture_calls().size();
  click("parameter:" + suffix);
  // Selects the text already in the field, so the typed number replaces it and is not inserted
  // into it.
  ASSERT_EQ(test::run_tool({"xdotool", "key", "ctrl+a"}).status, 0);
  frames(2);
  // The "--" ends xdotool's options; a negative number such as -0.500 would otherwise be taken for
  // one.
  ASSERT_EQ(test::run_tool({"xdotool", "type", "--", typed}).status, 0);
  frames(3);
  ASSERT_EQ(test::run_tool({"xdotool", "key", "Return"}).status, 0);
  // Waits for at least three calls, then compares the complete list, so an extra begin or a second
  // value also fails.
  ASSERT_TRUE(frames_until([&] { return gesture_calls().size() >= before + 3; }, 40))
      << "the committed field reached the host";
  const std::vector<Kind> calls = gesture_calls();
  EXPECT_EQ(std::vector<Kind>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
            (std::vector<Kind>{Kind::kBeginEdit, Kind::kPerformEdit, Kind::kEndEdit}));
  EXPECT_EQ(view().live_host_gestures(), 0u);

  // Reset clears the authored value as one edit of the sound.
  ASSERT_TRUE(frames_until([&] { return !coordinator().in_flight_edit; }, 200));
  // Clicked only after no edit is in flight, so the reset does not overlap with the change made by
  // the typed value.
  click("parameter-reset:" + suffix);
  EXPECT_TRUE(frames_until([&] { return !authored().has_value(); }, 400))
      << coordinator().status_text;

  // Watch opens the Live signals window as the view's pane, its next
  // observation carrying the parameter's tap.
  click("signals-watch:" + suffix);
  ASSERT_TRUE(frames_until([&] { return view().signals_open_for_tests(); }, 20));
  // True when this view's pane is open and the shared selection has a probe with a tap on the
  // given parameter. The probe is optional and is tested before its taps are read.
  const auto carries = [&](const synth::ParameterKey& tapped) {
    const WatchClients& clients = coordinator().watch_clients;
    if (!clients.selection.probe || !pane_watched()) return false;
    const auto& taps = clients.selection.probe->taps;
    return std::any_of(taps.begin(), taps.end(), [&](const synth::ProbeTarget& tap) {
      // Taps can point at other things than parameters; those give a null pointer here and are
      // passed over.
      const auto* watched = std::get_if<synth::ProbeTarget::Parameter>(&tap.target);
      return watched != nullptr && watched->key == tapped;
    });
  };
  EXPECT_TRUE(frames_until([&] { return carries(key); }, 40))
      << "the pane's Watch request names the parameter";

  // The "…" menu of another row offers the watch and the reset; its watch
  // adds that parameter's tap.
  const auto catalogue = synth::parameter_catalog_for_node(node->kind);
  // Any other parameter of the same module will do, so the first one with a different key is
  // taken.
  const auto other = std::find_if(catalogue.begin(), catalogue.end(),
                                  [&](const auto& d) { return !(d.key == parameter->key); });
  ASSERT_NE(other, catalogue.end());
  const synth::ParameterKey other_key{node->id, other->key};
  const std::string other_suffix =
      std::to_string(node->id) + ":" + synth::parameter_name(other->key);
  click("workbench-parameter-actions:" + other_suffix);
  EXPECT_TRUE(
      frames_until([&] { return view().named_widget("watch:" + other_suffix).has_value(); }, 20));
  EXPECT_TRUE(view().named_widget("default:" + other_suffix).has_value());
  click("watch:" + other_suffix);
  // Needs no waiting, because click has already run frames after the press.
  EXPECT_FALSE(view().named_widget("watch:" + other_suffix).has_value()) << "the menu closed";
  // Both taps must be present together: the menu adds to the watch selection and does not replace
  // it.
  EXPECT_TRUE(frames_until([&] { return carries(other_key) && carries(key); }, 40))
      << "the menu's entry watches its parameter beside the first";
}

// First the whole path from the host's setup to the status line, then the conversion alone for
// rates a host should not send.
TEST_F(HostedEditorTest, TheStatusLineShowsTheRateTheProcessorNegotiated) {
  frames(2);
  EXPECT_EQ(view().shown_rate_for_tests(), 0u) << "no setupProcessing yet: no rate";
  struct Case {
    double rate;
    std::uint32_t shown;
  };
  // The rate is rounded to the nearest whole number and a half goes up: 44100.4 is shown as 44100,
  // 96000.5 as 96001. 8000 is the lowest rate shown, as the checks at the end confirm.
  for (const Case c : {Case{44100.4, 44100}, Case{96000.5, 96001}, Case{8000.0, 8000}}) {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, c.rate};
    ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
    // The processor's next snapshot carries it.
    ASSERT_TRUE(history_reload_from_host(host(), host()));
    EXPECT_TRUE(frames_until([&] { return view().shown_rate_for_tests() == c.shown; }, 100))
        << c.rate << " shown as " << view().shown_rate_for_tests();
  }
  // No rate, a NaN and a negative number all give 0, which stands for "no rate". A positive rate
  // outside 8000 to 384000 is moved to the nearer limit, so 7000 becomes 8000 while -1 does not.
  EXPECT_EQ(hosted_sample_rate(std::nullopt), 0u);
  EXPECT_EQ(hosted_sample_rate(400000.0), 384000u);
  EXPECT_EQ(hosted_sample_rate(7000.0), 8000u);
  EXPECT_EQ(hosted_sample_rate(std::nan("")), 0u);
  EXPECT_EQ(hosted_sample_rate(-1.0), 0u);
}

TEST_F(HostedEditorTest, TheRenderDiagnosticsSectionShowsOnceTheKeptSnapshotHasSomethingToSay) {
  const char* const section = "host-render-diagnostics";
  // The attached view is polled; a quiet processor's snapshot draws nothing.
  ASSERT_TRUE(frames_until([&] {
    // The snapshot has to be there and no diagnostics request may still be waiting for its answer;
    // an answer arriving later would overwrite the snapshot the test puts in its place.
    const PendingRequest& slot = coordinator().pending_request;
    return coordinator().render_diagnostics.has_value() &&
           !(slot.sent_at && slot.kind == RequestKind::kRenderDiagnostics);
  })) << coordinator().status_text;
  frames(2);
  EXPECT_FALSE(view().named_widget(section).has_value());
  EXPECT_TRUE(view().shown_diagnostics_for_tests().empty());

  // Frames on the run loop alone: the session's clock stands, so no poll
  // replaces the snapshot the test keeps.
  const auto still_frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // Lets the server finish with the last frame before the loop moves on; there may be no child
      // window, hence the test.
      if (x11::NativeChild* child = view().child_for_tests()) child->wait_for_server();
      loop().advance(30ms);
    }
  };
  // Starts from a real, quiet snapshot and changes only two counters, so the lines that appear
  // come from those counters alone.
  bridge::RenderDiagnosticSnapshot kept = *coordinator().render_diagnostics;
  kept.health.dropped = 3;
  kept.evicted = 2;
  const std::vector<std::string> lines = render_diagnostics_header_lines(kept);
  // The size is asserted before the second and third lines are read by index.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Missing render receipts: 3");
  EXPECT_EQ(lines[2], "Earlier events outside retained history: 2");
  // Puts the snapshot where the view reads it. This holds only while still_frames is used; frames
  // that also move the session's clock could start a new poll and replace it.
  coordinator().render_diagnostics = kept;
  still_frames(3);
  EXPECT_EQ(view().shown_diagnostics_for_tests(), lines);
  const std::optional<NamedRect> drawn = view().named_widget(section);
  ASSERT_TRUE(drawn.has_value());
  const std::optional<NamedRect> status = view().named_widget("host-editor-status");
  ASSERT_TRUE(status.has_value());
  EXPECT_LE(drawn->bottom, status->top + 0.5f) << "the section sits above the status line";
  // Three rows of 18 pixels, so at least 54 in height.
  EXPECT_GE(drawn->bottom - drawn->top, 3 * 18.0f) << "room for the header lines and the body";
  // A plain box with a border could already show two colours; more than two suggests that text was
  // drawn inside.
  EXPECT_GT(colours(shown(), section).size(), 2u) << "the lines are drawn";

  // A failed poll without a snapshot: only the label.
  coordinator().render_diagnostics.reset();
  // The flag alone must be enough to show the section, since there is no snapshot left to take
  // lines from.
  coordinator().render_diagnostics_unavailable = true;
  still_frames(3);
  EXPECT_EQ(view().shown_diagnostics_for_tests(),
            std::vector<std::string>{std::string(kRenderDiagnosticsUnavailableText)});
  const std::optional<NamedRect> label = view().named_widget(section);
  ASSERT_TRUE(label.has_value());
  // One label needs less room than the header lines and the body, so the section has to shrink
  // with its content.
  EXPECT_LT(label->bottom - label->top, drawn->bottom - drawn->top);
}

// The counterpart of the host touch: without a slot the gesture is held by the coordinator, marked
// with this view's observer number, and the host's handler hears nothing.
TEST_F(HostedEditorTest, AControlTheHostDoesNotAutomateIsAPrivateGesture) {
  // A module parameter of the sound that no host slot drives.
  std::optional<synth_host::Target> target;
  const synth::Patch& patch = coordinator().coherent_observation->document.state.patch;
  for (const synth::NodeSpec& node : patch.nodes) {
    for (const synth::ParameterDescriptor& parameter :
         synth::parameter_catalog_for_node(node.kind)) {
      const synth_host::Target candidate{
          synth_host::Target::Parameter{synth::ParameterKey{node.id, parameter.key}}};
      // The first parameter without a slot is kept; the loops run on, but a target once set is not
      // replaced.
      if (!target && !exposed([&](const synth_host::Target& t) { return t == candidate; })) {
        target = candidate;
      }
    }
  }
  // The initial sound exposes every module parameter: a macro the sound does
  // not have has no host slot either.
  if (!target) target = synth_host::Target{synth_host::Target::Macro{4000}};
  // Taken before the begin and compared after the end, so the whole gesture must pass without a
  // call to the host.
  const std::size_t calls = handler_->calls().size();
  const ViewStatus begun = view().apply_input(ViewInput{ViewInput::BeginGesture{*target}});
  ASSERT_TRUE(begun) << editor::fmt_editor_session_error(begun.error());
  ASSERT_TRUE(coordinator().private_gesture.has_value());
  EXPECT_EQ(coordinator().private_gesture->token, view().observer());
  EXPECT_EQ(coordinator().private_gesture->target, *target);
  EXPECT_TRUE(view().apply_input(ViewInput{ViewInput::EndGesture{*target}}));
  EXPECT_EQ(handler_->calls().size(), calls) << "no host call";
}

// Follows one import from the button to the processor's model: the dialog lists the sounds, a
// worker prepares a candidate, and Apply hands it over. Each stage is awaited before the next
// click, because the work goes on outside the test's own calls.
TEST_F(HostedEditorTest, ImportAFactorySoundThroughTheDialog) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  click("workbench-import-sound");
  ASSERT_TRUE(
      frames_until([&] { return view().named_widget("host-factory:fm-bell").has_value(); }, 40))
      << "the dialog lists the factory sounds";
  EXPECT_TRUE(view().named_widget("host-import-file-path").has_value());
  EXPECT_TRUE(view().named_widget("host-import-cancel").has_value());
  EXPECT_TRUE(coordinator().import_preview.open);
  click("host-factory:fm-bell");
  // The worker prepares the sound while the current one plays on.
  ASSERT_TRUE(frames_within([&] {
    // All three are needed: a button on screen says nothing about the worker, and a preparation
    // that has finished may have failed and left no candidate.
    return view().named_widget("host-import-apply").has_value() &&
           !import_preview_pending(coordinator().import_preview) &&
           import_preview_view(coordinator()).candidate;
  })) << "the import's worker prepared no candidate within 180 s; notice: "
      << coordinator().import_preview.notice;
  EXPECT_TRUE(view().named_widget("host-import-preview-body").has_value())
      << "the candidate's circuit";
  click("host-import-apply");
  // The expected name is built from the factory patch itself, so renaming the sound does not break
  // the test.
  const std::string bell = sound::build_factory_patch(1).name;
  EXPECT_TRUE(frames_within([&] {
    // The lock is taken anew at each check and released before the next frame, so the processor's
    // side can write the model in between.
    auto lock = core().model_lock.lock();
    return core().model.state.patch.name == bell;
  })) << "the processor did not take the applied sound within 180 s; "
      << coordinator().status_text << " queued " << coordinator().queued_edit.has_value()
      << " in flight " << coordinator().in_flight_edit.has_value() << " open "
      << coordinator().import_preview.open << " notice " << coordinator().import_preview.notice
      << " session " << sound::program_patch(*coordinator().session->sound.current.patch()).name;
  // Applying also closes the import, both in the coordinator's state and on screen.
  EXPECT_FALSE(coordinator().import_preview.open);
  EXPECT_FALSE(view().named_widget("host-sound-import").has_value());
}

TEST_F(HostedEditorTest, TheViewsDetachClosesTheImport) {
  // Opened by dispatching the action and not by a click, so this test does not need xdotool.
  ASSERT_TRUE(view().import_action_dispatch(ImportAction{ImportAction::Open{}}));
  ASSERT_TRUE(coordinator().import_preview.open);
  frames(2);
  EXPECT_TRUE(view().named_widget("host-sound-import").has_value() ||
              view().named_widget("host-import-cancel").has_value())
      << "the dialog shows while the import is open";
  // An import left open after the view is gone would have no dialog in which it could be finished
  // or cancelled.
  ASSERT_EQ(view_->removed(), vst3::kResultOk);
  EXPECT_FALSE(coordinator().import_preview.open);
}

// The system's file dialog must stay attached to the host's window while the view is attached, and
// to nothing afterwards.
TEST_F(HostedEditorTest, TheImportFileDialogBelongsToTheHostsWindow) {
  EXPECT_EQ(host().dialog_parent(), window_->window()) << "the attached view's host window";
  const desktop::OpenDialogRequest request = import_sound_dialog_request(window_->window());
  const std::vector<std::string> arguments = desktop::zenity_open_arguments(request);
  // zenity takes the parent window as a decimal number in --attach, which is what std::to_string
  // gives.
  EXPECT_NE(std::find(arguments.begin(), arguments.end(),
                      "--attach=" + std::to_string(window_->window())),
            arguments.end());
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--modal"), arguments.end());
  EXPECT_EQ(request.title, "Import sound");
  ASSERT_EQ(view_->removed(), vst3::kResultOk);
  EXPECT_EQ(host().dialog_parent(), 0u) << "no window to sit on once the view went";
  // A parent of 0 yields the same arguments as giving no parent at all, so the detached case needs
  // no handling of its own.
  EXPECT_EQ(desktop::zenity_open_arguments(import_sound_dialog_request(0)),
            desktop::zenity_open_arguments(import_sound_dialog_request()));
}

// import_panel_initialise is called again and again with the current view and must tell a repeated
// call from a real change. It starts the choices afresh when the identity changes or a candidate
// appears, and leaves them alone otherwise.
TEST_F(HostedEditorTest, ImportDialogStateStartsAgainForEachIdentityAndCandidate) {
  ImportPanelState state;
  // The spaces around the path are deliberate: the panel has to keep the text exactly as typed.
  state.file_path = "  ~/sounds/pad.kzpreset ";
  ImportView view;
  view.identity = 3;
  view.preparing = 0;
  import_panel_initialise(state, view);
  EXPECT_TRUE(state.selected.empty());
  state.factory_search = "pad";
  import_panel_initialise(state, view);
  EXPECT_EQ(state.factory_search, "pad") << "the same import keeps its state";

  // A candidate appears: its exposed rows are chosen, its policy taken.
  view.candidate =
      std::make_shared<const sound::SealedSoundDocument>(coordinator().session->sound.current);
  view.policy = 1;
  const synth_host::Target exposed{synth_host::Target::Macro{1}};
  const synth_host::Target hidden{synth_host::Target::Macro{2}};
  // Row A has slot 4 and row B has none, so only A's target is selected at first.
  view.rows = {ExposureRow{"A", std::uint16_t{4}, std::nullopt, exposed},
               ExposureRow{"B", std::nullopt, std::nullopt, hidden}};
  import_panel_initialise(state, view);
  EXPECT_EQ(state.selected, std::vector<synth_host::Target>{exposed});
  // Policy 1 switches the exposing of new controls on; policy 2, used for the next import below,
  // switches it off.
  EXPECT_TRUE(state.expose_new);
  EXPECT_TRUE(state.factory_search.empty());
  EXPECT_EQ(state.file_path, "  ~/sounds/pad.kzpreset ") << "the typed path survives";
  // Another import.
  view.identity = 4;
  // The new import has no candidate yet, so the selection made for the previous one has to be
  // emptied and not carried over.
  view.candidate.reset();
  view.policy = 2;
  import_panel_initialise(state, view);
  EXPECT_TRUE(state.selected.empty());
  EXPECT_FALSE(state.expose_new);
}

TEST_F(HostedEditorTest, AWatchRequestOfAViewThatIsNotOpenChangesNothing) {
  ASSERT_EQ(view_->removed(), vst3::kResultOk);
  // The request is accepted without an error, yet the detached view must not be entered among the
  // watch clients: nothing would be left to show the pane.
  EXPECT_TRUE(view().apply_input(ViewInput{
      ViewInput::Watch{WatchRequest{view().observer(), std::nullopt, true, true}, true}}));
  EXPECT_FALSE(pane_watched());
}

TEST_F(HostedEditorTest, TheHostAutomationTabWithdrawsAControlFromTheHost) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  click("workbench-inspector-tab:host-automation");
  ASSERT_TRUE(
      frames_until([&] { return view().named_widget("host-automation-panel").has_value(); }, 40));
  // Read from the coordinator to learn which control to pick; the clicks below then go through the
  // drawn panel.
  std::optional<workbench::HostAutomationView> shown = host_automation_view(coordinator());
  ASSERT_TRUE(shown.has_value());
  std::optional<synth_host::Target> target;
  for (const workbench::ExposureRow& row : shown->rows) {
    // A row with a slot is one the host can automate now, and only such a row can be withdrawn.
    if (row.exposed_slot) {
      target = row.target;
      break;
    }
  }
  if (!target) GTEST_SKIP() << "the initial sound exposes no control";
  // The widget's name is built from the target's debug text, so a change to that text changes the
  // name to look for.
  const std::string row = "host-automation-target:" + synth_host::target_debug_text(*target);
  ASSERT_TRUE(frames_until([&] { return view().named_widget(row).has_value(); }, 40));
  // The click on the row only changes the choice in the panel; Apply is what sends it on.
  click(row);
  click("host-automation-apply");
  EXPECT_TRUE(frames_until(
      [&] {
        auto lock = core().model_lock.lock();
        for (const auto& slot : core().model.bindings.slots) {
          // A slot counts as freed whether it is now empty or holds another control, so the check
          // looks for the target and not for a particular slot.
          if (slot && slot->target == *target) return false;
        }
        return true;
      },
      3000))
      << coordinator().status_text;
}

TEST_F(HostedEditorTest, LiveSignalsShowAHeldNotesValuesMoving) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  // The processor is set up, then made active, then set processing, in the order a VST3 host
  // follows; the test undoes the last two in reverse at its end.
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 48000.0};
  ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
  ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
  ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
  test::vst3_host::ProcessCall call{256, 48000.0};
  // Each frame 30 ms of audio in blocks of 256 frames, then the editor's frame.
  const auto play = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // Six blocks of 256 frames are 1536 frames, which is 32 ms at 48 kHz and so just covers the
      // 30 ms of one editor frame.
      for (int block = 0; block < 6; ++block) {
        ASSERT_EQ(processor_->process(&call.data(256)), vst3::kResultOk);
        // The events are cleared after every block, so a note-on is delivered once; left in place
        // it would start the note again in each block.
        call.input_events().clear();
      }
      frames(1);
    }
  };
  click("workbench-menu-design");
  ASSERT_TRUE(frames_until([&] { return view().named_widget("signals-open").has_value(); }, 20));
  click("signals-open");
  ASSERT_TRUE(frames_until([&] { return view().signals_open_for_tests(); }, 20));
  vst3::Event note{};
  note.type = vst3::Event::kNoteOnEvent;
  // Channel 0, pitch 60 with no detuning, velocity 0.8, no given length and no note id. No
  // note-off follows, so the note is held for the rest of the test.
  note.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
  // Only queued here; the processor receives it with the first block of the next play.
  call.input_events().addEvent(&note);
  // A reference, so the loop below sees the client as it changes from frame to frame.
  const LiveSignalsClient& client = coordinator().live_signals;
  // Plays one frame at a time until the first values arrive and gives up after 100, so a capture
  // that never starts ends in the assertion below with its status text.
  for (int i = 0; i < 100 && !(client.ring && !client.ring->empty()); ++i) play(1);
  ASSERT_TRUE(client.ring && !client.ring->empty()) << int(client.status) << client.status_text;
  play(2);

  // The window's controls and its values below them are inside the frame,
  // and the values move while the note sounds.
  const std::optional<NamedRect> panel = view().named_widget("signals-panel");
  const std::optional<NamedRect> controls = view().named_widget("signals-freeze");
  ASSERT_TRUE(panel && controls) << "the window shows its controls";
  EXPECT_LE(panel->right, 1024.0f);
  EXPECT_LE(panel->bottom, 720.0f);
  for (const char* tab :
       {"signals-outputs", "signals-parameters", "signals-newest", "signals-slot"}) {
    const std::optional<NamedRect> rect = view().named_widget(tab);
    ASSERT_TRUE(rect) << tab;
    EXPECT_GE(rect->right - rect->left, 140.0f) << tab << " is wide enough for its label";
  }
  // Collects the pixels between the bottom of the controls and the bottom of the panel. Both
  // rectangles were measured once, so two calls cover the same area and can be compared pixel by
  // pixel, and the controls themselves are left out.
  const auto values = [&] {
    const std::vector<std::uint32_t> pixels = shown();
    std::vector<std::uint32_t> out;
    for (auto y = static_cast<std::size_t>(controls->bottom);
         y < std::min<std::size_t>(720, static_cast<std::size_t>(panel->bottom)); ++y) {
      for (auto x = static_cast<std::size_t>(panel->left);
           x < std::min<std::size_t>(1024, static_cast<std::size_t>(panel->right)); ++x) {
        out.push_back(pixels[y * 1024 + x] & 0xffffff);
      }
    }
    return out;
  };
  const std::vector<std::uint32_t> before = values();
  EXPECT_GT(std::set<std::uint32_t>(before.begin(), before.end()).size(), 4u)
      << "the values below the window's controls are drawn";
  // Ten frames are 320 ms of sound, time for the displayed values to change; one differing pixel
  // is enough for the check.
  play(10);
  EXPECT_NE(values(), before) << "the shown values follow the sounding note";
  processor_->setProcessing(0);
  processor_->setActive(0);
}

}  // namespace
}  // namespace veltrane::plugin::view
