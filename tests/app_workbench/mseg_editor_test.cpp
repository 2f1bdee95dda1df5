// The function segment editor through the headless driver on the gated
// multi-segment motion factory sound (its function generator is node 5):
// the named elements, a live drag and its one edit at the release, the
// cancels, the disabled fields, the plain list and the read-only view.
#include "app/workbench/mseg/mseg_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/input_queries.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench::mseg_editor_tests {
namespace {

using synth::ParameterId;
using synth::ParameterKind;

// The two constants belong together: node 5 has to exist in this sound, or `generator_of` throws
// while the screen is being built.
constexpr std::uint32_t kMotionSound = 14;
constexpr synth::NodeId kGenerator = 5;

// Reports failure by throwing, because it returns a value and runs in a member initialiser, where
// gtest's ASSERT macros cannot be used.
sound::SoundEditSession motion_session() {
  auto session = sound::admit_patch_with_default_reservations(
      sound::build_factory_sound_document(kMotionSound, std::nullopt), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Returns a copy, since the patch it searches is a local that ends with the call.
synth::NodeSpec generator_of(const sound::SoundEditSession& session) {
  const synth::Patch patch = sound::program_patch(*session.current.patch());
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == kGenerator) return node;
  }
  throw std::runtime_error("no function generator");
}

// Holds what has to last from frame to frame: editor state, textures and collected edits. `node`
// is a copy taken once and edits are not applied to it, so after a release the editor is again
// given the authored segments.
struct EditorScreen {
  sound::SoundEditSession session = motion_session();
  // Reads `session`, so it has to stay declared after it; members are initialised in declaration
  // order.
  synth::NodeSpec node = generator_of(session);
  MsegEditorState state;
  EnvelopeEditorTextures textures;
  bool read_only = false;
  bool show_list = false;
  std::vector<MsegSegmentEdit> edits;

  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {600.0f, 800.0f}});
      WorkbenchFrameEdits frame;
      const PanelContext panel{session, nullptr, read_only};
      MsegEditorOutput out = draw_mseg_editor_window(root, panel, node, state, textures, frame);
      // Overwritten in each frame, so it tells what the latest frame asked for, whereas `edits`
      // grows over the whole test.
      show_list = out.show_parameter_list;
      if (out.edit) edits.push_back(std::move(*out.edit));
      // Passes the frame's names on to the context, where the lookups by name find them.
      for (const ui::NamedWidgetRecord& record : frame.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
    });
  }
};

input::PointerButtonEvent button(ui::Vec2 at, bool pressed,
                                 input::PointerButton which = input::PointerButton::Primary) {
  return input::PointerButtonEvent{at, which, pressed, {}};
}

struct MsegEditorTest : ::testing::Test {
  EditorScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  // Looks the element up again on every call, so it gives the position in the last drawn frame.
  // Throws on an unknown name because a function that returns a value cannot use ASSERT.
  ui::Vec2 centre(std::string_view name) {
    const auto record = ui::acceptance_find_named_entry(ui, name);
    if (!record) throw std::runtime_error(record.error());
    return record->rect.center();
  }
  // Runs a single frame with exactly these events and does not settle, so a test decides which
  // events share a frame and can look at the state right after it.
  void frame(std::vector<ui::InputEvent> events) {
    ui::acceptance_run_frame(ui, std::move(events), {});
  }
  // Presses on the point and moves past the drag threshold, frame by frame.
  ui::Vec2 start_point_drag() {
    // Settles first so that the point is drawn and its centre is current. The return value is the
    // press position, from which the tests measure their later moves.
    ui::acceptance_settle_frames(ui);
    const ui::Vec2 at = centre("mseg:5:point");
    frame({input::PointerMoved{at}, button(at, true)});
    frame({input::PointerMoved{{at.x + 10.0f, at.y + 4.0f}}});
    return at;
  }
  // Reads the response of the field's last drawing; a field without one counts as disabled. Index
  // 2 is the curve field.
  bool field_enabled(std::size_t i) {
    const auto response = ui.context->read_response(screen.state.field_ids[i]);
    return response && response->enabled;
  }
};

TEST_F(MsegEditorTest, DrawsEveryNamedElementOfTheSelectedSegment) {
  ui::acceptance_settle_frames(ui);
  for (const char* name :
       {"mseg:5:all-parameters", "mseg:5:segment", "mseg:5:overview", "mseg:5:plot", "mseg:5:point",
        "mseg:5:time-handle", "mseg:5:exact-time", "mseg:5:exact-value", "mseg:5:exact-curve"}) {
    EXPECT_TRUE(has(name)) << name;
  }
  EXPECT_FALSE(screen.show_list);
  // The baseline and the transaction exist as soon as the editor has been drawn, before any
  // gesture.
  ASSERT_TRUE(screen.state.baseline);
  EXPECT_EQ(screen.state.baseline->segment_count, 6u);
  EXPECT_TRUE(screen.state.transaction);
  // The point and the square stand inside the plot, the square under the point.
  const auto plot = ui::acceptance_find_named_entry(ui, "mseg:5:plot");
  const ui::Vec2 point = centre("mseg:5:point");
  const ui::Vec2 square = centre("mseg:5:time-handle");
  EXPECT_TRUE(plot->rect.contains(point));
  // Exact equality is meant: the point and the square share one time, so their x must come out the
  // same.
  EXPECT_EQ(point.x, square.x);
  EXPECT_GT(square.y, point.y);
}

TEST_F(MsegEditorTest, ADragPreviewsEachFrameAndItsReleaseIsOneEdit) {
  const ui::Vec2 at = start_point_drag();
  ASSERT_TRUE(screen.state.drag);
  EXPECT_FALSE(field_enabled(0)) << "fields are disabled while dragging";
  // The drag has already travelled 10 px to the right here, so each further step has to give a
  // longer duration than this one.
  double last = screen.state.preview.duration.number();
  // The steps go right and up together, by (30, -15) and then (60, -30), so both the duration and
  // the target take part in the preview.
  for (float step : {30.0f, 60.0f}) {
    frame({input::PointerMoved{{at.x + step, at.y - step / 2.0f}}});
    ASSERT_TRUE(screen.state.preview.duration.present());
    EXPECT_GT(screen.state.preview.duration.number(), last);
    last = screen.state.preview.duration.number();
    EXPECT_TRUE(screen.state.preview.target.present());
    EXPECT_GT(centre("mseg:5:point").x, at.x) << "the handle follows the preview";
  }
  EXPECT_TRUE(screen.edits.empty()) << "a drag never yields a field edit";
  // Releases exactly where the last move ended, so the edit must carry the duration last
  // previewed; the comparison with `last` below is exact.
  frame({button({at.x + 60.0f, at.y - 30.0f}, false)});
  ASSERT_EQ(screen.edits.size(), 1u);
  EXPECT_FALSE(screen.state.drag);
  const MsegSegmentEdit& edit = screen.edits.front();
  EXPECT_EQ(edit.node_id, kGenerator);
  // The edit names the revision it was made against, which is the session's own, as nothing has
  // changed it in between.
  EXPECT_EQ(edit.base_revision, screen.session.revision);
  ASSERT_TRUE(edit.transaction);
  // A point drag proposes time and value, in that order, and leaves the curvature out.
  ASSERT_EQ(edit.changes.size(), 2u);
  EXPECT_EQ(edit.changes[0].key, ParameterId::member(ParameterKind::SegmentTime, 0));
  EXPECT_EQ(edit.changes[1].key, ParameterId::member(ParameterKind::SegmentValue, 0));
  EXPECT_EQ(edit.changes[0].value.tag, DomainValue::kBinary64) << "the sound is binary64";
  EXPECT_EQ(edit.changes[0].value.f64_value, last);

  // The same edit is followed along both of its ways out: queued as a single action for the
  // application, and turned into one design edit per changed parameter.
  app::FrameOutput lists;
  queue_mseg_segment_edit(lists, edit);
  ASSERT_EQ(lists.actions.size(), 1u);
  EXPECT_EQ(static_cast<int>(lists.actions.front().kind()), 22);
  const std::vector<sound::DesignEdit> design = mseg_segment_design_edits(edit);
  ASSERT_EQ(design.size(), 2u);
  const auto* duration = std::get_if<sound::DesignEdit::Parameter64>(&design[0].kind);
  ASSERT_NE(duration, nullptr);
  EXPECT_EQ(duration->node, kGenerator);
  EXPECT_EQ(duration->value, last);
}

TEST_F(MsegEditorTest, AReleaseWithoutMotionPushesNothing) {
  ui::acceptance_settle_frames(ui);
  const ui::Vec2 at = centre("mseg:5:point");
  frame({input::PointerMoved{at}, button(at, true)});
  // The pointer goes 8 px out and comes back to the press position before the release. The net
  // travel is zero, so no parameter differs from its authored value.
  frame({input::PointerMoved{{at.x + 8.0f, at.y}}});
  frame({input::PointerMoved{at}});
  frame({button(at, false)});
  // Extra frames give a late edit the chance to appear before the list is checked.
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(screen.edits.empty());
  EXPECT_FALSE(screen.state.drag);
}

// On a late frame the press, the moves and the release of a drag reach the
// editor together; the sound gets the same edit as from a drag whose events
// each had a frame of their own.
TEST(MsegEditorBatches, APointDragThatArrivesInOneBatchIsTheSameEdit) {
  // A fresh editor for every case, so no state carries over from one split to the next. The
  // callback captures `this`, so a Run must stay where it was built.
  struct Run {
    EditorScreen screen;
    ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });
  };
  using Frames = std::vector<std::vector<ui::InputEvent>>;
  // The events of one drag of the point by (30, 12), split into frames.
  const auto drag_frames = [](ui::Vec2 at, const std::vector<std::size_t>& split) {
    // The events are numbered by position: 0 moves onto the point, 1 presses, 2 to 4 move to (10,
    // 4), (20, 8) and (30, 12), and 5 releases.
    std::vector<ui::InputEvent> events{input::PointerMoved{at}, button(at, true)};
    for (float t : {1.0f / 3.0f, 2.0f / 3.0f, 1.0f}) {
      events.push_back(input::PointerMoved{{at.x + 30.0f * t, at.y + 12.0f * t}});
    }
    events.push_back(button({at.x + 30.0f, at.y + 12.0f}, false));
    Frames frames(1);
    for (std::size_t i = 0; i < events.size(); ++i) {
      // An index listed in `split` opens a new frame before its event is added. With {2} the first
      // frame gets events 0 and 1 and the second gets 2 to 5; with an empty list all six share one
      // frame.
      if (std::find(split.begin(), split.end(), i) != split.end()) frames.emplace_back();
      frames.back().push_back(events[i]);
    }
    return frames;
  };
  const struct {
    const char* name;
    std::vector<std::size_t> split;  // the events that start a new frame
  } cases[] = {
      {"one event a frame", {1, 2, 3, 4, 5}},
      {"all in one frame", {}},
      {"the press, then the moves and the release", {2}},
      {"the press and the moves, then the release", {5}},
  };
  // Filled by the first case, the one with an event per frame, and used as the reference for the
  // others; that case therefore has to stay first.
  std::optional<std::vector<ParameterChange>> spread;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run run;
    ui::acceptance_settle_frames(run.ui);
    const auto point = ui::acceptance_find_named_entry(run.ui, "mseg:5:point");
    ASSERT_TRUE(point.has_value()) << point.error();
    for (auto& events : drag_frames(point->rect.center(), c.split)) {
      ui::acceptance_run_frame(run.ui, std::move(events), {});
    }
    ui::acceptance_settle_frames(run.ui);
    ASSERT_EQ(run.screen.edits.size(), 1u);
    EXPECT_FALSE(run.screen.state.drag);
    const auto& changes = run.screen.edits.front().changes;
    ASSERT_EQ(changes.size(), 2u);
    if (!spread) {
      spread = changes;
      continue;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(changes[i].key, (*spread)[i].key);
      // Compared without a tolerance: the result may depend on where the drag starts and ends, and
      // not on how its events were batched.
      EXPECT_EQ(changes[i].value.f64_value, (*spread)[i].value.f64_value);
    }
  }
}

TEST_F(MsegEditorTest, RightClickOrEscapeRestoresTheAuthoredPlotInThatFrame) {
  const struct {
    const char* name;
    // The right button is pressed at (10, 10), away from the dragged point, so the cancel does not
    // depend on what lies under the pointer.
    std::vector<ui::InputEvent> cancel;
  } cases[] = {
      {"right-click", {button({10.0f, 10.0f}, true, input::PointerButton::Secondary)}},
      {"escape", {input::KeyEvent{input::keys::kEscape, 0, true, false, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::acceptance_settle_frames(ui);
    const ui::Vec2 authored = centre("mseg:5:point");
    const ui::Vec2 at = start_point_drag();
    frame({input::PointerMoved{{at.x + 80.0f, at.y + 20.0f}}});
    ASSERT_TRUE(screen.state.drag);
    // Makes sure that the preview really moved the point; otherwise the check that it returned
    // would prove nothing.
    ASSERT_NE(centre("mseg:5:point").x, authored.x);
    // One frame and no settling, so the checks below see the very frame that received the cancel.
    frame(c.cancel);
    EXPECT_FALSE(screen.state.drag);
    EXPECT_EQ(centre("mseg:5:point").x, authored.x);
    EXPECT_EQ(centre("mseg:5:point").y, authored.y);
    // The primary button is still down after the cancel. Its release must not commit the dropped
    // drag, and both buttons are let go before the next case begins.
    frame({button({at.x + 80.0f, at.y + 20.0f}, false),
           button({10.0f, 10.0f}, false, input::PointerButton::Secondary)});
    ui::acceptance_settle_frames(ui);
    EXPECT_TRUE(screen.edits.empty());
  }
}

TEST_F(MsegEditorTest, ACommittedFieldIsOneEditOfThatParameter) {
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(field_enabled(2));
  // 1.5 has an exact binary form, so the committed value can be compared without a tolerance.
  const auto typed = ui::acceptance_click_type_and_enter(ui, "mseg:5:exact-curve", "1.5");
  ASSERT_TRUE(typed.has_value()) << typed.error();
  ASSERT_EQ(screen.edits.size(), 1u);
  ASSERT_EQ(screen.edits[0].changes.size(), 1u);
  EXPECT_EQ(screen.edits[0].changes[0].key, ParameterId::member(ParameterKind::SegmentCurve, 0));
  EXPECT_EQ(screen.edits[0].changes[0].value.f64_value, 1.5);
  EXPECT_FALSE(screen.state.dirty) << "flushed in the next frame";
}

TEST_F(MsegEditorTest, AllParametersLeavesOnlyTheHeader) {
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "mseg:5:all-parameters").has_value());
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(screen.state.all_parameters);
  EXPECT_TRUE(screen.show_list);
  EXPECT_TRUE(has("mseg:5:all-parameters"));
  // The button that switches the view stays, as checked above, so the user can go back; the
  // selection and the plots go.
  for (const char* name : {"mseg:5:segment", "mseg:5:overview", "mseg:5:plot", "mseg:5:point"}) {
    EXPECT_FALSE(has(name)) << name;
  }
}

TEST_F(MsegEditorTest, ReadOnlyHandlesDoNotDragAndKeepNoDrafts) {
  screen.read_only = true;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(has("mseg:5:point"));
  // A read-only view opens no transaction, so there is nothing that a gesture could edit. The
  // handles are drawn all the same.
  EXPECT_FALSE(screen.state.transaction);
  const ui::Vec2 at = centre("mseg:5:point");
  ui::acceptance_drag_pointer(ui, at.x, at.y, at.x + 60.0f, at.y + 20.0f);
  EXPECT_FALSE(screen.state.drag);
  EXPECT_TRUE(screen.edits.empty());
  EXPECT_FALSE(field_enabled(0));
}

TEST_F(MsegEditorTest, AModuleThatCannotBeModelledKeepsThePlainList) {
  // A curvature of 12 lies above the descriptor's maximum of 8, so no model can be built from the
  // module. It is written as binary64, the domain of this sound.
  synth::parameter_values_set(screen.node.parameters,
                              ParameterId::member(ParameterKind::SegmentCurve, 2),
                              synth::ParameterValue::binary64(12.0));
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(screen.show_list);
  EXPECT_FALSE(has("mseg:5:plot"));
  // The switch button goes as well: without a model there is no plot to return to.
  EXPECT_FALSE(has("mseg:5:all-parameters"));
  EXPECT_FALSE(screen.state.baseline);
  EXPECT_FALSE(screen.state.transaction);
}

TEST_F(MsegEditorTest, ADiamondDragChangesOnlyTheCurvature) {
  // Segment 2 (0.35 to 0.8 over 40 ms) shows its diamond.
  screen.state.selected_segment = 2;
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(has("mseg:5:curve-handle"));
  const ui::Vec2 at = centre("mseg:5:curve-handle");
  // Moves 5 px sideways as well as 25 px up. The sideways part must leave no trace, hence the
  // single change expected below.
  ui::acceptance_drag_pointer(ui, at.x, at.y, at.x + 5.0f, at.y - 25.0f);
  ASSERT_EQ(screen.edits.size(), 1u);
  ASSERT_EQ(screen.edits[0].changes.size(), 1u);
  EXPECT_EQ(screen.edits[0].changes[0].key, ParameterId::member(ParameterKind::SegmentCurve, 2));
  // A rising segment raised at its middle bends towards a lower curvature.
  EXPECT_LT(screen.edits[0].changes[0].value.f64_value, -1.0);
}

TEST(MsegEditorServices, TexturesAreFreedThroughTheFramesDeltasOnceInvalidated) {
  ui::Context context;
  EnvelopeEditorTextures cache;
  // A made-up texture id and one geometry entry are enough here, since the release works on the
  // cache alone and no editor is drawn.
  cache.handles[1] = ui::TextureId{7};
  cache.geometry.push_back({1.0f, 2.0f});
  ui::FrameOutput kept =
      context.run_frame({}, [&](ui::Context& c) { release_envelope_editor_textures(cache, c); });
  EXPECT_TRUE(kept.textures.free.empty()) << "nothing happens before the cache is invalidated";
  EXPECT_TRUE(cache.handles[1]);
  cache.invalidated = true;
  ui::FrameOutput freed =
      context.run_frame({}, [&](ui::Context& c) { release_envelope_editor_textures(cache, c); });
  // The handle is reported in the output of the frame that released it.
  EXPECT_EQ(freed.textures.free, std::vector<ui::TextureId>{7});
  EXPECT_FALSE(cache.handles[1]);
  EXPECT_TRUE(cache.geometry.empty());
  // Clearing the flag ends the request, so a later frame does not release the same cache again.
  EXPECT_FALSE(cache.invalidated);
}

TEST(MsegEditorServices, AWindowWithoutFocusCancelsTheGesture) {
  ui::Context context;
  // Runs one frame with the given focus and events and returns what the query answered inside that
  // frame. All calls share one context, so input state carries on from one to the next.
  const auto asks = [&](bool focused, std::vector<ui::InputEvent> events) {
    ui::FrameInput input;
    input.viewport.focused = focused;
    input.events = std::move(events);
    bool cancel = false;
    context.run_frame(std::move(input),
                      [&](ui::Context& c) { cancel = app::edit_gesture_cancelled(c); });
    return cancel;
  };
  EXPECT_FALSE(asks(true, {}));
  EXPECT_TRUE(asks(false, {}));
  EXPECT_TRUE(asks(true, {input::KeyEvent{input::keys::kEscape, 0, true, false, {}}}));
  EXPECT_TRUE(asks(true, {button({5.0f, 5.0f}, true, input::PointerButton::Secondary)}));
  // The release that follows the press above: pressing the right button cancels, letting it go
  // does not.
  EXPECT_FALSE(asks(true, {button({5.0f, 5.0f}, false, input::PointerButton::Secondary)}));
}

}  // namespace
}  // namespace veltrane::workbench::mseg_editor_tests
