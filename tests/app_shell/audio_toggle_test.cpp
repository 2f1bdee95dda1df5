// The title bar's audio toggle in the headless program on a harness engine:
// its text, dot and queued action in each session state, and the lines of
// its hover panel with and without output-buffer figures.
#include "app/views/audio_status/audio_toggle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_shell/render_frame.hpp"
#include "app/state/app_action.hpp"
#include "engine/service/harness_access.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_shell/harness_app.hpp"

namespace veltrane::app {
namespace {

using shell_test::make_harness_app;

// A pending transition decides the dot's colour before the running flag does. The text and the
// action treat pending and running alike: just the state with neither flag offers to start, so a
// click during a pending start ends the session.
TEST(AudioToggle, TextDotAndActionFollowTheSession) {
  struct Case {
    const char* name;
    bool running;
    bool pending;
    const char* text;
    ui::Color32 dot;
    AppActionKind queued;
  };
  // An arbitrary colour passed in by the test, which shows that the stopped dot takes its colour
  // from the argument and not from a constant.
  const ui::Color32 accent = ui::Color32::opaque(1, 2, 3);
  const Case cases[] = {
      {"pending start", false, true, "\u25cf Stop audio", kAudioPendingColour,
       AppActionKind::FinishAudioSession},
      {"running", true, false, "\u25cf Stop audio", kAudioRunningColour,
       AppActionKind::FinishAudioSession},
      {"pending stop", true, true, "\u25cf Stop audio", kAudioPendingColour,
       AppActionKind::FinishAudioSession},
      {"stopped", false, false, "\u25cf Start audio", accent, AppActionKind::StartAudio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::PlaybackSessionState session = engine::default_playback_session_state();
    session.audio_running = c.running;
    session.transition_pending = c.pending;
    const AudioStatusView view = audio_status_view(session);
    EXPECT_EQ(audio_toggle_text(view, kit::Language::English), c.text);
    EXPECT_EQ(audio_toggle_dot_colour(view, accent), c.dot);

    // Each case gets its own program, so the list of applied actions starts empty and must hold
    // exactly one entry after the click.
    auto h = make_harness_app();
    // The state is stored before the frames are run, so that the toggle the click finds was drawn
    // for this session state.
    engine::store_harness_session_state(h->harness, session);
    acceptance_settle_frames(h->app);
    const auto toggle = ui::acceptance_find_named_entry(h->app.ui, "audio-toggle");
    const auto help = ui::acceptance_find_named_entry(h->app.ui, "menu-help");
    // Both lookups are dereferenced below, so a missing widget has to end the test here.
    ASSERT_TRUE(toggle && help);
    EXPECT_GT(toggle->rect.min.x, help->rect.max.x) << "after the menus";
    EXPECT_LT(toggle->rect.min.y, help->rect.max.y) << "on their row";
    const auto clicked = ui::acceptance_click_widget_center(h->app.ui, "audio-toggle");
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    ASSERT_EQ(h->layer->applied.size(), 1u);
    EXPECT_EQ(h->layer->applied.front().kind(), c.queued);
  }
  // A default view is neither running nor pending, so it reads as stopped.
  EXPECT_EQ(audio_toggle_text({}, kit::Language::SimplifiedChinese), "\u25cf 启动音频");
}

TEST(AudioToggle, HoverLinesWithAndWithoutBufferFigures) {
  engine::PlaybackSessionState session = engine::default_playback_session_state();
  EXPECT_EQ(audio_toggle_hover_lines(audio_status_view(session), kit::Language::English),
            std::vector<std::string>{"Audio stopped"});

  // From here on the session has every figure except the buffer's, so the plain list has four
  // lines and none about an output buffer.
  session.audio_running = true;
  session.status_text = "Audio running";
  session.sample_rate = 48000;
  session.voices = 3;
  session.render_block_us = 412;
  session.block_budget_us = 2666;
  const std::vector<std::string> plain{
      "Audio running",
      "Keep audio running while editing modules, connections and output effects. Changes apply "
      "automatically.",
      "48000 Hz · 3 / 8 voices", "Render block 412 / 2666 µs"};
  EXPECT_EQ(audio_toggle_hover_lines(audio_status_view(session), kit::Language::English), plain);

  // 960 frames ahead at 48 kHz are 20 ms; a consumed count above the
  // produced one shows 0.
  session.buffer = engine::BufferTelemetry{{5760, 4800, 7, 0, 0, 0}, 1};
  // The buffer line comes last and leaves the others as they were. The third figure, 7, is the
  // missed count in its text.
  std::vector<std::string> buffered = plain;
  buffered.push_back("Output buffer 20.0 ms · missed 7 frames");
  EXPECT_EQ(audio_toggle_hover_lines(audio_status_view(session), kit::Language::English), buffered);
  // Here 100 - 200 would be negative, and the line must show 0.0 ms instead.
  session.buffer = engine::BufferTelemetry{{100, 200, 0, 0, 0, 0}, 1};
  EXPECT_EQ(audio_toggle_hover_lines(audio_status_view(session), kit::Language::English).back(),
            "Output buffer 0.0 ms · missed 0 frames");
}

}  // namespace
}  // namespace veltrane::app
