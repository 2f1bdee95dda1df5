// End to end on a paced null device: View › Live signals follows the module
// selected on the canvas while Z plays, a watched parameter becomes the
// next request's tap, "Freeze display" holds the plot while packets go on,
// and closing withdraws the request.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/app_shell/shell_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

using shell_test::key;

bool has(HeadlessApp& app, std::string_view name) {
  return ui::acceptance_find_named_entry(app.ui, name).has_value();
}

void click(HeadlessApp& app, std::string_view name) {
  const auto clicked = ui::acceptance_click_widget_center(app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
  acceptance_settle_frames(app);
}

// Frames run until `done` holds; the engine runs on its own threads.
bool frames_until(HeadlessApp& app, const std::function<bool()>& done) {
  return test::poll_until([&] {
    acceptance_run_frame_with_input(app, {});
    return done();
  });
}

engine::ObservationSnapshot observed(HeadlessApp& app) {
  return app.state->client().snapshot_observation();
}

// The newest packet answers a request whose first tap is `tap`.
bool answers(const engine::ObservationSnapshot& snapshot, const synth::ProbeTarget& tap) {
  return snapshot.newest &&
         std::holds_alternative<synth::ProbeAnswer<double>>(snapshot.newest->packet.body) &&
         snapshot.newest->packet.selection.probe.targets[0] == tap;
}

TEST(LiveSignalsWindow, FollowsTheSelectedModuleWhileANotePlays) {
  audio::NullDeviceOptions options;
  options.capture_frames = 48000 * 40;
  auto host = std::make_shared<audio::NullAudioHost>(options);
  HeadlessApp app = acceptance_headless_app_new(engine::EngineOutputChoice{host, std::nullopt});
  acceptance_settle_frames(app);
  click(app, "menu-view");
  click(app, "graph-open");
  ASSERT_TRUE(acceptance_click_graph_node(app, 1).has_value());
  acceptance_settle_frames(app);
  ASSERT_EQ(app.state->sound_editor->view.body_canvas.selected_module, synth::NodeId{1});
  click(app, "menu-view");
  click(app, "signals-open");
  ASSERT_TRUE(app.state->views.signals_open);
  for (const char* name :
       {"signals-panel", "signals-freeze", "signals-outputs", "signals-port:0"}) {
    EXPECT_TRUE(has(app, name)) << name;
  }
  // A press on the window's title takes the focus from the clicked module,
  // so that Z plays.
  const auto panel = ui::acceptance_find_named_entry(app.ui, "signals-panel");
  ASSERT_TRUE(panel.has_value());
  ui::acceptance_press_release_at(app.ui, panel->rect.min.x + 120.0f, panel->rect.min.y + 10.0f);
  acceptance_settle_frames(app);
  ASSERT_FALSE(app.ui.context->focused().has_value()) << "Z would not play";
  ASSERT_EQ(app.state->signals.live.module, synth::NodeId{1});
  ASSERT_FALSE(app.state->signals.live.outputs.empty());

  // Z held: packets of module 1's first output arrive.
  acceptance_run_frame_with_input(app, {key('z', true)});
  const synth::ProbeTarget output{synth::ProbeTarget::NodeOutput{1, 0}};
  ASSERT_TRUE(frames_until(app, [&] { return answers(observed(app), output); }))
      << app.state->client().snapshot_session_state().status_text << " / status "
      << int(observed(app).status.value);
  EXPECT_TRUE(has(app, "signals-freeze"));

  // Watching a parameter from its row in the inspector's actions menu: the
  // next request carries the parameter tap.
  const synth::ParameterKey fine{1, synth::ParameterId::fixed(synth::ParameterKind::Fine)};
  click(app, "parameter-filter-toggle");
  ASSERT_TRUE(ui::acceptance_click_and_type(app.ui, "parameter-filter", "fine").has_value());
  acceptance_settle_frames(app);
  click(app, "parameter-actions:1:fine");
  click(app, "watch:1:fine");
  ASSERT_EQ(app.state->signals.live.watched, std::vector<synth::ParameterKey>{fine});
  const synth::ProbeTarget parameter{synth::ProbeTarget::Parameter{fine}};
  ASSERT_TRUE(frames_until(app,
                           [&] {
                             const auto snapshot = observed(app);
                             return snapshot.target && snapshot.target->taps[0] == parameter &&
                                    answers(snapshot, parameter);
                           }))
      << "status " << int(observed(app).status.value);

  // Freeze holds what is shown while packets go on.
  click(app, "signals-freeze");
  ASSERT_TRUE(app.state->signals.frozen.has_value());
  ASSERT_TRUE(app.state->signals.frozen->packet.has_value());
  const std::uint64_t held = app.state->signals.frozen->packet->source_frame;
  ASSERT_TRUE(frames_until(app, [&] {
    const auto snapshot = observed(app);
    return snapshot.newest && snapshot.newest->packet.frame > held;
  }));
  ASSERT_TRUE(app.state->signals.frozen.has_value());
  EXPECT_EQ(app.state->signals.frozen->packet->source_frame, held);
  click(app, "signals-freeze");
  EXPECT_FALSE(app.state->signals.frozen.has_value());

  // Closing withdraws the request.
  click(app, "signals-close");
  EXPECT_FALSE(app.state->views.signals_open);
  EXPECT_FALSE(has(app, "signals-panel"));
  EXPECT_TRUE(frames_until(app, [&] { return !observed(app).target.has_value(); }));
  acceptance_run_frame_with_input(app, {key('z', false)});
}

}  // namespace
}  // namespace veltrane::app
