// The views that start, stop and route what is played: the performance
// panel's "Stop audio" row, the MIDI input window and the voice mode panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/views/audio_status/audio_toggle.hpp"
#include "app/views/midi_input/midi_input_window.hpp"
#include "tests/app_views/view_rig.hpp"

namespace veltrane::app {
namespace {

using view_test::ViewRig;

// Runs the same click with and without a pending change. The pending case must queue nothing even
// though audio is running, so a second stop cannot be asked for while a change is under way.
TEST(LiveAudioNotice, StopsAudioUnlessAChangeIsPending) {
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    AudioStatusView audio;
    audio.running = true;
    audio.pending = pending;
    // The callback holds audio by reference, so audio must outlive the rig. Declaring it first in
    // the loop body ensures that.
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

// A draft holds the mode, a channel counted from 1 and the two zone sizes. The request counts
// channels from 0, so channel 16 becomes 15, and it sets fields the mode does not use to 0, so {0,
// 5, 3, 3} becomes {0, 0, 0}.
TEST(MidiInput, RoutingDraftsAreCheckedBeforeTheyApply) {
  struct Case {
    MidiRoutingDraft draft;
    bool refused;
    MidiRoutingPayload request;
  };
  // MPE gives each zone one master channel out of 16. Two zones leave 14 member channels, so 7+7
  // fits and 7+8 does not, while a single zone leaves 15, so 0+15 fits.
  const Case cases[] = {
      {{2, 1, 7, 8}, true, {2, 7, 8}},    {{2, 1, 7, 7}, false, {2, 7, 7}},
      {{2, 1, 0, 15}, false, {2, 0, 15}}, {{1, 16, 0, 0}, false, {1, 15, 0}},
      {{0, 5, 3, 3}, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int{c.draft.mode} << " " << int{c.draft.lower} << "+" << int{c.draft.upper});
    EXPECT_EQ(midi_routing_refusal(c.draft).has_value(), c.refused);
    // The request is built even for a refused draft and does no checking of its own, so a caller
    // has to ask for the refusal first.
    EXPECT_EQ(midi_routing_request(c.draft), c.request);
    // The form edits its draft in place, so it gets a copy and the case stays constant.
    MidiRoutingDraft draft = c.draft;
    ViewRig rig([&](ui::Ui& ui, FrameOutput& output) {
      draw_midi_routing_form(ui, kit::Language::English, draft, true, output);
    });
    rig.settle();
    if (c.draft.mode == 2) {
      EXPECT_LT(rig.rect("midi-upper").max.x, 900.0f) << "the field is on screen";
    }
    rig.click("midi-apply");
    if (c.refused) {
      EXPECT_TRUE(rig.actions.empty()) << "Apply is disabled";
    } else {
      ASSERT_EQ(rig.actions.size(), 1u);
      EXPECT_EQ(rig.actions.front(), midi_routing_action(c.request));
    }
  }
  // The text counts channels from 1 again, so the stored 15 reads as 16.
  EXPECT_EQ(applied_routing_text({engine::MidiRoutingMode::OneChannel, 15, 0}), "Channel(16)");
  EXPECT_EQ(applied_routing_text({engine::MidiRoutingMode::Mpe, 7, 7}),
            "Mpe { lower: 7, upper: 7 }");
  EXPECT_EQ(applied_routing_text({}), "Disabled");
  // The value is divided by 1000 and keeps three decimals, so 1500 reads as "1.500".
  EXPECT_EQ(midi_delay_ms_text(1500), "1.500");
}

// Starts from a view in which connecting is allowed, then breaks one condition per copy, so each
// condition has to disable Connect by itself.
TEST(MidiInput, ConnectNeedsRunningAudioAppliedRoutingAndAListedPort) {
  MidiWindowView ready;
  ready.audio_running = true;
  // Channel 0 with an active mode counts as applied routing. The disabled case resets it to the
  // default, which is no routing.
  ready.status.routing = {engine::MidiRoutingMode::OneChannel, 0, 0};
  ready.status.ports = {{"20:0", "Keys"}, {"24:0", "Pads"}};
  struct Case {
    const char* name;
    MidiWindowView view;
    std::string port;
    bool enabled;
  };
  MidiWindowView stopped = ready;
  stopped.audio_running = false;
  MidiWindowView disabled = ready;
  disabled.status.routing = {};
  MidiWindowView replaying = ready;
  replaying.replaying = true;
  const Case cases[] = {
      {"ready", ready, "24:0", true},
      {"audio stopped", stopped, "24:0", false},
      {"routing disabled", disabled, "24:0", false},
      {"replaying", replaying, "24:0", false},
      {"port gone", ready, "30:0", false},
      {"no port", ready, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(midi_connect_enabled(c.view, c.port), c.enabled) << c.name;
  }

  // Refresh, Connect with the chosen port, then Disconnect once connected.
  MidiWindowView view = ready;
  MidiRoutingDraft draft;
  std::string port = "24:0";
  ViewRig rig([&](ui::Ui& ui, FrameOutput& output) {
    draw_midi_input_body(ui, kit::Language::English, view, draft, port, output);
  });
  rig.settle();
  EXPECT_TRUE(rig.has("midi-port"));
  rig.click("midi-refresh");
  rig.click("midi-connect");
  rig.click("midi-disconnect");
  using Request = MidiRequestPayload::Request;
  // Three clicks give two actions, because nothing is connected yet when Disconnect is clicked.
  ASSERT_EQ(rig.actions.size(), 2u) << "Disconnect waits for a connection";
  EXPECT_EQ(rig.actions[0], midi_request_action({Request::Refresh, {}}));
  EXPECT_EQ(rig.actions[1], midi_request_action({Request::Connect, "24:0"}));
  // Connect only queued a request, so the test fills in the connected port that the engine's
  // status would report.
  view.status.connected_port = engine::MidiPortInfo{"24:0", "Pads"};
  rig.settle();
  rig.click("midi-disconnect");
  // The list was not cleared, so the new action is the third.
  ASSERT_EQ(rig.actions.size(), 3u);
  EXPECT_EQ(rig.actions[2], midi_request_action({Request::Disconnect, {}}));
}

// The body writes to the caller's port and draft directly, so the choices are read from these
// variables and not from queued actions.
TEST(MidiInput, ChoosingAPortStoresItsIdentityAndRoutingLocksWhileAudioRuns) {
  MidiWindowView view;
  view.status.ports = {{"20:0", "Keys"}, {"24:0", "Pads"}};
  MidiRoutingDraft draft;
  std::string port;
  ViewRig rig([&](ui::Ui& ui, FrameOutput& output) {
    draw_midi_input_body(ui, kit::Language::English, view, draft, port, output);
  });
  rig.settle();
  rig.click("midi-port");
  // Each entry's widget name ends in the port's identity. That identity is stored, not the display
  // name "Pads".
  rig.click("midi-port:24:0");
  EXPECT_EQ(port, "24:0");
  rig.click("midi-mode:1");
  EXPECT_EQ(draft.mode, 1);
  // The same kind of click that worked a moment ago must now leave the draft alone, with running
  // audio as the only difference.
  view.audio_running = true;
  rig.settle();
  rig.click("midi-mode:2");
  EXPECT_EQ(draft.mode, 1) << "routing cannot change while audio runs";
}

}  // namespace
}  // namespace veltrane::app
