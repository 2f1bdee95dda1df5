// The function segment editor in the headless program on a harness engine:
// the gated multi-segment motion sound's function generator selected in the
// graph, its point dragged, the engine's next document carrying the new
// segment as one history step, and undo restoring it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace function_segment_editor_test {
namespace {

using shell_test::command;
using shell_test::HarnessApp;
using shell_test::key;
namespace keys = input::keys;

// This number goes to factory_sound_action to load the sound under test. That sound must keep a
// function generator at node 5, since first_time gives no value for a node of another kind.
constexpr std::uint8_t kMotionSound = 14;
// The widget names "graph-node:5", "mseg:5:point" and "mseg:5:plot" below spell this id out as
// text, so a change here has to be made in those strings too.
constexpr synth::NodeId kGenerator = 5;
const synth::ParameterId kFirstTime =
    synth::ParameterId::member(synth::ParameterKind::SegmentTime, 0);

// An empty result stands for three different things: no node with this id, a node of another kind,
// or a generator that stores no value for the first segment's time. Callers therefore check
// has_value before they compare two results, as two empty ones would be equal.
std::optional<double> first_time(const synth::Patch& patch) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id != kGenerator) continue;
    if (node.kind.tag() != synth::NodeKindTag::FunctionGenerator) return std::nullopt;
    const auto value = synth::parameter_values_get(node.parameters, kFirstTime);
    if (!value) return std::nullopt;
    return value->widened();
  }
  return std::nullopt;
}

std::optional<double> document_time(HarnessApp& h) {
  return first_time(sound::program_patch(*h.state().sound->current.patch()));
}

// ASSERT_TRUE needs a function that returns void, which the fixture builder is not. A failed click
// leaves this helper only; the caller goes on with its next step.
void click(HarnessApp& h, std::string_view name) {
  const auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
}

void finish_design_job(HarnessApp& h) {
  // A finished result is taken up by a frame, so each round waits for the job and then runs one.
  // The slot is looked at again after that frame, and eight rounds are the limit, so a slot that
  // keeps filling ends in the assertion instead of an endless loop.
  for (int i = 0; i < 8 && h.state().authoring_job; ++i) {
    actions_test::wait_for_authoring_result(h.state());
    h.frame({});
  }
  ASSERT_FALSE(h.state().authoring_job) << h.state().status_message;
  acceptance_settle_frames(h.app);
}

// The real dispatch with audio running, so the engine takes every document.
std::unique_ptr<HarnessApp> inspecting_the_generator() {
  auto h = shell_test::make_harness_app();
  // make_harness_app installs a layer that merely records actions. Without this replacement the
  // sound would never load and the drag would change no document.
  install_app_action_layer(h->state(), nullptr);
  engine::PlaybackSessionState session = engine::default_playback_session_state();
  session.audio_running = true;
  session.transition_pending = true;
  engine::store_harness_session_state(h->harness, session);
  h->harness.shared->audio_requested.store(true);
  acceptance_settle_frames(h->app);
  apply_app_action(h->state(), factory_sound_action(kMotionSound), h->context());
  acceptance_settle_frames(h->app);
  click(*h, "menu-view");
  click(*h, "graph-open");
  acceptance_settle_frames(h->app);
  click(*h, "graph-node:5");
  acceptance_settle_frames(h->app);
  return h;
}

TEST(FunctionSegmentEditor, ADraggedPointReachesTheEngineAsOneStepAndUndoRestoresIt) {
  auto h = inspecting_the_generator();
  const std::optional<double> before = document_time(*h);
  ASSERT_TRUE(before.has_value()) << "node 5 of the motion sound is a function generator";
  const auto point = ui::acceptance_find_named_entry(h->app.ui, "mseg:5:point");
  ASSERT_TRUE(point.has_value()) << point.error();
  ASSERT_TRUE(ui::acceptance_find_named_entry(h->app.ui, "mseg:5:plot").has_value());
  const std::uint64_t revision = h->state().sound->revision;
  // Takes away whatever document was published while the sound loaded, so that the take after the
  // drag can't mistake it for the edited one.
  engine::harness_take_published_document(h->harness);

  const ui::Vec2 at = point->rect.center();
  // The drag runs 40 to the right at a constant height, so it is the segment's time that must
  // grow.
  ui::acceptance_drag_pointer(h->app.ui, at.x, at.y, at.x + 40.0f, at.y);
  finish_design_job(*h);
  const std::optional<double> after = document_time(*h);
  ASSERT_TRUE(after.has_value());
  EXPECT_GT(*after, *before);
  EXPECT_EQ(h->state().sound->revision, revision + 1) << "one edit for the whole drag";
  const auto published = engine::harness_take_published_document(h->harness);
  ASSERT_TRUE(published.has_value()) << "the engine got the edited document";
  // Both sides are optionals, and `after` is known to hold a value, so an edited document that
  // lacks the node fails here as well.
  EXPECT_EQ(first_time(sound::program_patch(*published->patch.get())), after);

  h->frame({key(keys::kZ, true, command()), key(keys::kZ, false, command())});
  finish_design_job(*h);
  // The comparison is exact, with no tolerance: undo has to bring back the very value read before
  // the drag.
  EXPECT_EQ(document_time(*h), before);
}

}  // namespace
}  // namespace function_segment_editor_test
}  // namespace veltrane::app
