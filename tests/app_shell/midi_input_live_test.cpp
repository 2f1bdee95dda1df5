// The MIDI window against the machine's ALSA sequencer, when it has one: a
// virtual output port that the test makes is listed after Refresh, chosen,
// and connected once one-channel routing is applied and audio runs on the
// null device; a note sent through it then sounds a voice.
#include <RtMidi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_state.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

constexpr const char* kVirtualPort = "Veltrane window test";

// Frames until `done` holds.
bool frames_until(HeadlessApp& app, const std::function<bool()>& done) {
  return test::poll_until([&] {
    acceptance_run_frame_with_input(app, {});
    return done();
  });
}

void click(HeadlessApp& app, const std::string& name) {
  const auto clicked = ui::acceptance_click_widget_center(app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
}

TEST(MidiInputLive, AVirtualPortIsListedConnectedAndPlays) {
  std::unique_ptr<RtMidiOut> output;
  try {
    output = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Veltrane window test");
    output->openVirtualPort(kVirtualPort);
  } catch (const RtMidiError& error) {
    GTEST_SKIP() << "no ALSA sequencer on this machine; real MIDI port test skipped: "
                 << error.getMessage();
  }
  // A build without ALSA's back end (Windows) gives another one, where a
  // virtual port is only a warning and never appears.
  if (output->getCurrentApi() != RtMidi::LINUX_ALSA) {
    GTEST_SKIP() << "this build has no ALSA sequencer back end; real MIDI port test skipped";
  }
  auto host = std::make_shared<audio::NullAudioHost>();
  HeadlessApp app = acceptance_headless_app_new(engine::EngineOutputChoice{host, std::nullopt});
  app.ui.screen = {1440.0f, 900.0f};
  acceptance_settle_frames(app);
  const engine::EngineClient client = app.state->client();

  click(app, "menu-perform");
  click(app, "midi-open");
  click(app, "midi-refresh");
  std::string id;
  ASSERT_TRUE(frames_until(app, [&] {
    for (const engine::MidiPortInfo& port : client.snapshot_routing().ports) {
      if (port.name.find(kVirtualPort) != std::string::npos) id = port.id;
    }
    return !id.empty();
  })) << "the virtual port was never listed";
  click(app, "midi-port");
  click(app, "midi-port:" + id);
  EXPECT_EQ(app.state->views.midi_port, id);

  click(app, "midi-mode:1");
  click(app, "midi-apply");
  ASSERT_TRUE(frames_until(app, [&] {
    return client.snapshot_routing().routing.mode == engine::MidiRoutingMode::OneChannel;
  }));
  click(app, "audio-toggle");
  ASSERT_TRUE(frames_until(app, [&] { return client.snapshot_session_state().audio_running; }))
      << client.snapshot_session_state().status_text;
  click(app, "midi-connect");
  ASSERT_TRUE(frames_until(app, [&] {
    return client.snapshot_routing().connected_port.has_value();
  })) << client.snapshot_routing().status;
  EXPECT_NE(client.snapshot_routing().connected_port->name.find(kVirtualPort), std::string::npos);

  std::vector<unsigned char> on{0x90, 60, 100};
  output->sendMessage(&on);
  EXPECT_TRUE(frames_until(app, [&] { return client.snapshot_session_state().voices >= 1; }))
      << "the note never sounded";
  std::vector<unsigned char> off{0x80, 60, 0};
  output->sendMessage(&off);
}

}  // namespace
}  // namespace veltrane::app
