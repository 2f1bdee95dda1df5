// The views that start, stop and route what is played: the performance
// panel's "Stop audio" row, the MIDI input window and the voice mode panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/views/audio_status/audio_toggle.hpp"
#include "tests/app_views/view_rig.hpp"

namespace veltrane::app {
namespace {

using view_test::ViewRig;

TEST(LiveAudioNotice, StopsAudioUnlessAChangeIsPending) {
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    AudioStatusView audio;
    audio.running = true;
    audio.pending = pending;
    ViewRig rig([&](ui::Ui& ui, FrameOutput& output) {
      draw_live_audio_notice(ui, audio, kit::Language::English, ui::Color32::opaque(200, 200, 200),
                             output);
    });
    rig.settle();
    rig.click("performance-stop-live");
    if (pending) {
      EXPECT_TRUE(rig.actions.empty());
    } else {
      ASSERT_EQ(rig.actions.size(), 1u);
      EXPECT_EQ(rig.actions.front().kind(), AppActionKind::FinishAudioSession);
    }
  }
}

}  // namespace
}  // namespace veltrane::app
