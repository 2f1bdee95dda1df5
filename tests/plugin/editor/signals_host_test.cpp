// Live signals of a held note through the retained editor session of a real
// controller paired with the processor, without a window: a Watch pane's
// selection reaches the processor, its packets fill the client's ring, and
// closing the pane has the controller stop observing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/controller/watch_clients.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/editor/signals.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;

class LiveSignalsHostTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    host().set_clock([this] { return now_; });
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 48000.0};
    ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
    ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
    ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
  }
  void TearDown() override {
    if (view_ != nullptr) view_->release();
    processor_->setProcessing(0);
    processor_->setActive(0);
    EditorHostFixture::TearDown();
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  // Passes 5 ms apart, a block rendered before each, until `done` holds.
  bool pump_until(const std::function<bool()>& done, int passes = 3000) {
    for (int i = 0; i < passes; ++i) {
      if (done()) return true;
      now_ += 5ms;
      EXPECT_EQ(processor_->process(&call_.data(256)), vst3::kResultOk);
      call_.input_events().clear();
      auto busy = history_pump_at(host(), host(), now_);
      EXPECT_TRUE(busy) << session_text(busy.error());
    }
    return done();
  }
  void hold_note(vst3::int16 pitch) {
    vst3::Event e{};
    e.type = vst3::Event::kNoteOnEvent;
    e.noteOn = {0, pitch, 0.0f, 0.8f, 0, -1};
    call_.input_events().addEvent(&e);
  }
  // An output of the sound's first node that has one.
  synth::ProbeTarget first_output() {
    const synth::Patch& patch = coordinator().coherent_observation->document.state.patch;
    for (const synth::NodeSpec& node : patch.nodes) {
      if (!synth::node_output_ports(node.kind).empty()) {
        return synth::ProbeTarget{synth::ProbeTarget::NodeOutput{node.id, 0}};
      }
    }
    ADD_FAILURE() << "no output";
    return {};
  }

  Instant now_ = Instant{} + 100s;
  host::ProcessCall call_{256, 48000.0};
  vst3::IPlugView* view_ = nullptr;
};

TEST_F(LiveSignalsHostTest, AWatchedOutputOfAHeldNoteFillsTheRingAndClosingStops) {
  ASSERT_TRUE(pump_until([&] { return coordinator().session.has_value(); }))
      << coordinator().status_text;
  // One open editor view: its serial is its Watch pane.
  view_ = controller_->createView("editor");
  ASSERT_NE(view_, nullptr);
  const auto live = host().live_panes();
  ASSERT_TRUE(live && live->size() == 1u);
  const std::uint64_t pane = live->front();

  bridge::ObservationProbe probe;
  probe.taps[0] = first_output();
  hold_note(60);
  auto watched =
      history_watch(host(), host(), WatchRequest{pane, WatchSelection{probe, 0, 0}, true, true});
  ASSERT_TRUE(watched) << session_text(watched.error());
  EXPECT_EQ(host().observation_selection().kind, kSelectionNewest);
  EXPECT_EQ(host().observation_selection().probe, probe);

  const LiveSignalsClient& client = coordinator().live_signals;
  ASSERT_TRUE(pump_until([&] { return client.ring && !client.ring->empty(); }))
      << int(client.status) << " " << client.status_text;
  EXPECT_EQ(client.status, kSignalsShowing);
  EXPECT_TRUE(client.observed);
  for (const bridge::ObservedPacket& packet : *client.ring) EXPECT_EQ(packet.probe, probe);
  const LiveSignalsView view = live_signals_view(coordinator(), host());
  EXPECT_EQ(view.status, kSignalsShowing);
  EXPECT_EQ(view.ring, client.ring) << "the window shares the ring";

  // Closing the pane: the controller's own stop request is confirmed.
  ASSERT_TRUE(history_watch(host(), host(), WatchRequest{pane, std::nullopt, false, false}));
  EXPECT_EQ(host().observation_selection().kind, kSelectionSession);
  ASSERT_TRUE(pump_until([&] { return core().observation.confirmed; }));
  ASSERT_TRUE(pump_until([&] { return coordinator().live_signals.status == kSignalsOff; }));
  EXPECT_EQ(live_signals_view(coordinator(), host()).status_text, kObservationOffText);

  // A view that goes takes its pane along.
  ASSERT_TRUE(
      history_watch(host(), host(), WatchRequest{pane, WatchSelection{probe, 0, 0}, true, true}));
  EXPECT_EQ(coordinator().watch_clients.clients.size(), 1u);
  view_->release();
  view_ = nullptr;
  ASSERT_TRUE(history_sync_views(host(), host()));
  EXPECT_TRUE(coordinator().watch_clients.clients.empty());
  EXPECT_EQ(host().observation_selection().kind, kSelectionSession);
}

// The editor's own read of the observation can be answered and still
// untaken when the pane closes. The controller's stop waits for it to be
// taken, but only half a second: sent after that, the stop takes the
// bridge's one request slot and the read's answer is gone. The next passes
// drop the read instead of refusing every pass after it.
TEST_F(LiveSignalsHostTest, ClosingThePaneWhileTheEditorsReadIsAnsweredRefusesNoPass) {
  ASSERT_TRUE(pump_until([&] { return coordinator().session.has_value(); }))
      << coordinator().status_text;
  view_ = controller_->createView("editor");
  ASSERT_NE(view_, nullptr);
  const auto live = host().live_panes();
  ASSERT_TRUE(live && live->size() == 1u);
  const std::uint64_t pane = live->front();
  bridge::ObservationProbe probe;
  probe.taps[0] = first_output();
  hold_note(60);
  ASSERT_TRUE(
      history_watch(host(), host(), WatchRequest{pane, WatchSelection{probe, 0, 0}, true, true}));
  const LiveSignalsClient& client = coordinator().live_signals;
  ASSERT_TRUE(pump_until([&] { return client.ring && !client.ring->empty(); }))
      << int(client.status) << " " << client.status_text;

  // A pass that leaves the editor's observation read answered but untaken.
  const PendingRequest& slot = coordinator().pending_request;
  const auto read_answered = [&] {
    return slot.sent_at && slot.kind == RequestKind::kObservation && !client.request &&
           core().bridge->pending_ticket() == slot.ticket &&
           core().bridge->client_response_bytes(slot.ticket).value_or(nullptr) != nullptr;
  };
  ASSERT_TRUE(pump_until(read_answered));
  const bridge::RequestTicket read = slot.ticket;

  ASSERT_TRUE(history_watch(host(), host(), WatchRequest{pane, std::nullopt, false, false}));
  auto stop_clock = std::chrono::steady_clock::time_point{} + 100s;
  core().observation.clock = [&] { return stop_clock; };
  controller_pump_pending_intents(core());
  EXPECT_EQ(core().bridge->pending_ticket(), read) << "the stop did not wait for the read";
  stop_clock += 500ms;
  controller_pump_pending_intents(core());
  ASSERT_NE(core().bridge->pending_ticket(), read) << "the stop did not take the slot";
  ASSERT_TRUE(pump_until([&] { return core().observation.confirmed; }));
  ASSERT_TRUE(pump_until([&] { return !(slot.sent_at && slot.ticket == read); }, 200))
      << "the editor still waits for an answer that is gone: " << coordinator().status_text;
  ASSERT_TRUE(pump_until([&] { return client.status == kSignalsOff; }));
  EXPECT_EQ(coordinator().status_text.find(kUnexpectedObservationText), std::string::npos)
      << coordinator().status_text;
}

// An edit sent just before the pane closes: the controller's stop waits
// for the editor to take the edit's answer, and the edit lands.
TEST_F(LiveSignalsHostTest, AnEditSentAsThePaneClosesKeepsItsAnswer) {
  core().observation.clock = [this] { return now_; };
  ASSERT_TRUE(pump_until([&] { return coordinator().session.has_value(); }));
  view_ = controller_->createView("editor");
  ASSERT_NE(view_, nullptr);
  const std::uint64_t pane = host().live_panes()->front();
  bridge::ObservationProbe probe;
  probe.taps[0] = first_output();
  hold_note(60);
  ASSERT_TRUE(
      history_watch(host(), host(), WatchRequest{pane, WatchSelection{probe, 0, 0}, true, true}));
  const LiveSignalsClient& client = coordinator().live_signals;
  ASSERT_TRUE(pump_until([&] { return client.ring && !client.ring->empty(); }));
  const synth::Patch& patch = coordinator().coherent_observation->document.state.patch;
  synth::ParameterKey key{};
  float value = 0;
  bool found = false;
  for (const auto& node : patch.nodes) {
    for (const auto& d : synth::parameter_catalog_for_node(node.kind)) {
      if (d.scale != synth::ParameterScale::Integer && d.maximum > d.minimum && !found) {
        found = true;
        key = {node.id, d.key};
        value = static_cast<float>(d.minimum + 0.3 * (d.maximum - d.minimum));
      }
    }
  }
  ASSERT_TRUE(found) << "no parameter";
  ASSERT_TRUE(
      pump_until([&] { return !coordinator().pending_request.sent_at && !client.request; }));
  const auto undo = sound::sound_history_undo_count(coordinator().session->sound);
  ASSERT_TRUE(history_apply_document_edit(
      host(), DocumentEdit{DocumentEdit::Design{coordinator().session->sound.revision,
                                                "Set value",
                                                {sound::DesignEdit{sound::DesignEdit::Parameter32{
                                                    key.node, key.parameter, value}}}}}));
  const PendingRequest& slot = coordinator().pending_request;
  ASSERT_TRUE(pump_until([&] { return slot.sent_at && slot.kind == RequestKind::kEdit; }));
  ASSERT_TRUE(history_watch(host(), host(), WatchRequest{pane, std::nullopt, false, false}));
  EXPECT_TRUE(pump_until(
      [&] { return sound::sound_history_undo_count(coordinator().session->sound) > undo; }, 300))
      << coordinator().status_text;
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
