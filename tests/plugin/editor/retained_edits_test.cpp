// Edits made through the retained editor session of a real controller,
// paired with the processor through the test host's proxies and driven
// without a view: each one reaches the processor as one admission, enters
// the local history only once its receipt checks out, and says so in the
// status line; the session follows the host's own changes and reconnects.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/editor/private.hpp"
#include "app/plugin/editor/snapshot.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;
using Kind = host::ComponentHandler::Kind;

class RetainedEditsTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    ASSERT_EQ(controller_->setComponentHandler(frame_.get()), vst3::kResultOk);
    host().set_clock([this] { return frame_->run_loop().now(); });
    now_ = host().now();
  }
  void TearDown() override {
    if (processing_) {
      processor_->setProcessing(0);
      processor_->setActive(0);
    }
    EditorHostFixture::TearDown();
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  // Frames of 1 ms, each a pass with the view's acknowledgement of
  // answered polls, until `done` holds.
  bool pump_until(const std::function<bool()>& done, int passes = 2000) {
    for (int i = 0; i < passes; ++i) {
      if (done()) return true;
      now_ += 1ms;
      if (render_while_pumping_) render(1);
      auto busy = history_pump_at(host(), host(), now_);
      EXPECT_TRUE(busy) << session_text(busy.error());
    }
    return done();
  }
  void open_session() {
    ASSERT_TRUE(pump_until([&] { return coordinator().session.has_value(); }))
        << coordinator().status_text;
  }
  // The first node parameter that takes fractional values, with no host
  // parameter.
  synth::ParameterKey private_parameter() {
    const synth::Patch& patch = coordinator().coherent_observation->document.state.patch;
    for (const auto& node : patch.nodes) {
      for (const auto& descriptor : synth::parameter_catalog_for_node(node.kind)) {
        if (descriptor.scale != synth::ParameterScale::Integer &&
            descriptor.maximum > descriptor.minimum) {
          return {node.id, descriptor.key};
        }
      }
    }
    ADD_FAILURE() << "no parameter";
    return {};
  }
  float fraction_of(const synth::ParameterKey& key, double fraction) {
    const synth::Patch& patch = coordinator().coherent_observation->document.state.patch;
    for (const auto& node : patch.nodes) {
      if (node.id != key.node) continue;
      const auto* d = synth::parameter_descriptor_for(node.kind, key.parameter);
      return static_cast<float>(d->minimum + fraction * (d->maximum - d->minimum));
    }
    return 0.0f;
  }
  DocumentEdit value_edit(double fraction) {
    const synth::ParameterKey key = private_parameter();
    return DocumentEdit{
        DocumentEdit::Design{coordinator().session->sound.revision,
                             "Set value",
                             {sound::DesignEdit{sound::DesignEdit::Parameter32{
                                 key.node, key.parameter, fraction_of(key, fraction)}}}}};
  }
  void start_processing() {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 48000.0};
    ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
    ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
    ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
    processing_ = true;
  }
  void render(int blocks) {
    for (int b = 0; b < blocks; ++b) {
      ASSERT_EQ(processor_->process(&call_.data(256)), vst3::kResultOk);
    }
  }
  void reconnect() {
    connection_.reset();
    connection_ =
        std::make_unique<host::Connection>(static_cast<vst3::IConnectionPoint*>(processor_),
                                           static_cast<vst3::IConnectionPoint*>(controller_));
    ASSERT_TRUE(connection_->connected());
  }
  // The controller is joined to a new processor, as when the host
  // replaces the plug-in's processor side.
  void replace_processor() {
    connection_.reset();
    AudioProcessor* old = processor_;
    processor_ = new_audio_processor();
    ASSERT_NE(processor_, nullptr);
    ASSERT_EQ(processor_->initialize(context_.get()), vst3::kResultOk);
    old->terminate();
    old->release();
    reconnect();
  }
  bool edit_sent() {
    return coordinator().pending_request.sent_at &&
           coordinator().pending_request.kind == RequestKind::kEdit;
  }
  int calls_of(Kind kind) {
    int count = 0;
    for (const auto& call : frame_->calls()) count += call.kind == kind ? 1 : 0;
    return count;
  }
  std::string status() { return coordinator().status_text; }
  // The session holds the processor's own state and sound; asked of the
  // processor directly, so that the bridge's one request stays the
  // coordinator's.
  void expect_follows_host() {
    const editor::EditorSession& session = *coordinator().session;
    const editor::HostSnapshot now = direct_snapshot();
    EXPECT_EQ(synth_host::host_state_encode_json(session.host.validated.state).value(),
              synth_host::host_state_encode_json(now.document.state).value());
    EXPECT_EQ(session.host.session, now.document.session);
    EXPECT_EQ(session.host.authoring, now.document.authoring);
    auto identity = editor::host_state_sound_identity(now.document.state);
    ASSERT_TRUE(identity);
    EXPECT_EQ(session.host.sound.identity(), *identity);
  }

  host::Ref<host::ComponentHandler> frame_ = host::make_ref<host::ComponentHandler>();
  host::ProcessCall call_{256, 48000.0};
  bool processing_ = false;
  bool render_while_pumping_ = false;
  Instant now_;
};

TEST_F(RetainedEditsTest, ADesignEditIsAdmittedRenderedUndoneAndRedone) {
  start_processing();
  render(2);
  open_session();
  const sound::SoundIdentity original = coordinator().session->sound.current.identity();
  ASSERT_TRUE(history_apply_document_edit(host(), value_edit(0.25)));
  // One at a time: a second edit waits for the first.
  auto second = history_apply_document_edit(host(), value_edit(0.5));
  ASSERT_FALSE(second);
  EXPECT_EQ(session_text(second.error()), editor::kAdmissionPendingText);

  ASSERT_TRUE(pump_until([&] { return status() == kAwaitingRenderText; })) << status();
  EXPECT_FALSE(coordinator().in_flight_edit.has_value());
  EXPECT_EQ(sound::sound_history_undo_count(coordinator().session->sound), 1u);
  EXPECT_NE(coordinator().session->sound.current.identity(), original);
  expect_follows_host();

  render(4);
  ASSERT_TRUE(pump_until([&] { return status() == kRenderingText; })) << status();
  EXPECT_FALSE(coordinator().session->awaiting_render);

  ASSERT_EQ(history_can_step_history(host(), HistoryStep::kUndo), true);
  ASSERT_TRUE(history_apply_document_edit(host(), DocumentEdit{QueuedEdit::Undo{}}));
  ASSERT_TRUE(pump_until([&] { return status() == kAwaitingRenderText; })) << status();
  EXPECT_EQ(coordinator().session->sound.current.identity(), original);
  expect_follows_host();
  ASSERT_EQ(history_can_step_history(host(), HistoryStep::kRedo), true);

  render(4);
  ASSERT_TRUE(pump_until([&] { return status() == kRenderingText; })) << status();
  ASSERT_TRUE(history_apply_document_edit(host(), DocumentEdit{QueuedEdit::Redo{}}));
  ASSERT_TRUE(pump_until([&] { return status() == kAwaitingRenderText; })) << status();
  EXPECT_NE(coordinator().session->sound.current.identity(), original);
  expect_follows_host();
}

TEST_F(RetainedEditsTest, BadAnswersFromTheHost) {
  open_session();
  // An answer that does not decode.
  to_controller().set_rewrite([](const std::string&) { return std::string("{\"version\":1}"); });
  ASSERT_TRUE(pump_until([&] { return status() == bridge::kInvalidEditorTransportText; }, 600))
      << status();
  // Readable again: the request sent again is answered, and the session
  // goes on.
  to_controller().set_delivery(host::ConnectionProxy::Delivery::kForward);
  coordinator().status_text.clear();
  ASSERT_TRUE(coordinator().pending_request.sent_at.has_value());
  const bridge::RequestTicket waiting = coordinator().pending_request.ticket;
  ASSERT_TRUE(pump_until([&] { return !(coordinator().pending_request.ticket == waiting); }, 600));
  EXPECT_EQ(status(), "");
}

TEST_F(RetainedEditsTest, AnEditMadeAgainstAnOlderRevisionIsRefused) {
  open_session();
  DocumentEdit stale = value_edit(0.25);
  std::get<DocumentEdit::Design>(stale.kind).revision += 1;
  auto refused = history_apply_document_edit(host(), stale);
  ASSERT_FALSE(refused);
  EXPECT_EQ(session_text(refused.error()), kSoundChangedText);
  EXPECT_FALSE(coordinator().queued_edit.has_value());
}

TEST_F(RetainedEditsTest, TheHostLoadingAnotherSoundIsFollowed) {
  open_session();
  host::Ref<host::MemoryStream> saved(new host::MemoryStream());
  ASSERT_EQ(processor_->getState(saved.get()), vst3::kResultOk);
  host::Ref<host::MemoryStream> again(new host::MemoryStream(saved->bytes()));
  ASSERT_EQ(processor_->setState(again.get()), vst3::kResultOk);
  ASSERT_TRUE(pump_until([&] { return status() == kDifferentSoundText; })) << status();
  EXPECT_EQ(coordinator().change_counter, 1u);
  expect_follows_host();
  EXPECT_EQ(coordinator().coherent_observation->document.session,
            coordinator().session->host.session);
}

TEST_F(RetainedEditsTest, AReconnectionLeavesTheEditUncertainUntilAReloadReconcilesIt) {
  open_session();
  ASSERT_TRUE(history_apply_document_edit(host(), value_edit(0.75)));
  // The edit goes out, and its answer is lost with the connection.
  ASSERT_TRUE(pump_until([&] {
    if (coordinator().in_flight_edit)
      to_controller().set_delivery(host::ConnectionProxy::Delivery::kDrop);
    return coordinator().pending_request.sent_at &&
           coordinator().pending_request.kind == RequestKind::kEdit;
  }));
  reconnect();
  ASSERT_TRUE(pump_until([&] { return status() == kHostChangedText; })) << status();
  EXPECT_TRUE(coordinator_edit_uncertain(coordinator(), host().connection_generation()));

  // On the old connection it could not be reloaded; on this one it can,
  // once no request is awaited.
  ASSERT_TRUE(pump_until([&] {
    (void)history_reload_from_host(host(), host());
    return coordinator().reload_requested;
  }));
  ASSERT_TRUE(pump_until([&] { return status() == kReloadedText; }))
      << status() << " " << coordinator().reload_requested << " "
      << (coordinator().pending_request.sent_at ? int(coordinator().pending_request.kind) : -1);
  EXPECT_FALSE(coordinator().in_flight_edit.has_value());
  EXPECT_FALSE(coordinator().reload_requested);
  expect_follows_host();
  EXPECT_EQ(sound::sound_history_undo_count(coordinator().session->sound), 0u);
}

TEST_F(RetainedEditsTest, AReceiptThatFailsItsCheckLeavesTheEditUncertainOnce) {
  open_session();
  ASSERT_TRUE(history_apply_document_edit(host(), value_edit(0.75)));
  ASSERT_TRUE(pump_until([&] { return edit_sent(); }));
  // The answer is there; the local history moves before it is read.
  coordinator().session->sound.revision += 1;
  const std::string expected =
      std::string(editor::kHistoryChangedText) + " " + std::string(kReconcileText);
  ASSERT_TRUE(pump_until([&] { return status() == expected; })) << status();
  EXPECT_TRUE(coordinator_edit_uncertain(coordinator(), host().connection_generation()));
  // The stored answer is not read again, and nothing more goes out.
  const std::uint64_t changes = coordinator().change_counter;
  ASSERT_FALSE(pump_until([&] { return coordinator().pending_request.sent_at.has_value(); }, 100));
  EXPECT_EQ(status(), expected);
  EXPECT_EQ(coordinator().change_counter, changes);

  // A reload reconciles it with what the processor committed.
  ASSERT_TRUE(history_reload_from_host(host(), host()));
  ASSERT_TRUE(coordinator().reload_requested) << status();
  ASSERT_TRUE(pump_until([&] { return status() == kReloadedText; })) << status();
  EXPECT_FALSE(coordinator().in_flight_edit.has_value());
  expect_follows_host();
  EXPECT_EQ(sound::sound_history_undo_count(coordinator().session->sound), 0u);
}

TEST_F(RetainedEditsTest, AReloadThatCannotReconcileTheEditFollowsTheHost) {
  open_session();
  ASSERT_TRUE(history_apply_document_edit(host(), value_edit(0.75)));
  ASSERT_TRUE(pump_until([&] {
    if (coordinator().in_flight_edit) {
      to_controller().set_delivery(host::ConnectionProxy::Delivery::kDrop);
    }
    return edit_sent();
  }));
  // Another processor, which never saw the edit nor this session.
  replace_processor();
  ASSERT_TRUE(pump_until([&] { return status() == kHostChangedText; })) << status();
  ASSERT_TRUE(history_reload_from_host(host(), host()));
  ASSERT_TRUE(coordinator().reload_requested) << status();
  ASSERT_TRUE(pump_until([&] { return status() == kReloadedText; })) << status();
  EXPECT_FALSE(coordinator().in_flight_edit.has_value());
  EXPECT_FALSE(coordinator().reload_requested);
  expect_follows_host();
  // And the session goes on: the next edit is admitted.
  ASSERT_TRUE(history_apply_document_edit(host(), value_edit(0.5)));
  ASSERT_TRUE(pump_until([&] { return status() == kAwaitingRenderText; })) << status();
  expect_follows_host();
}

TEST_F(RetainedEditsTest, AReloadWithTheEditOutstandingOnThisConnectionIsRefused) {
  open_session();
  to_controller().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  ASSERT_TRUE(history_apply_document_edit(host(), value_edit(0.75)));
  // Answers are lost from here on: the pending status poll, then the rest.
  coordinator().pending_request = PendingRequest{};
  coordinator().refresh_requested = false;
  ASSERT_TRUE(coordinator_prepare_queued_edit(coordinator(), host()));
  ASSERT_TRUE(coordinator().in_flight_edit.has_value());
  coordinator().in_flight_generation = host().connection_generation();
  auto refused = owner_run(
      host(), [&](EditorCoordinator& retained) { return coordinator_reload(retained, host()); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(session_text(refused.error()), kReloadUncertainText);
  EXPECT_FALSE(coordinator().reload_requested);
}

TEST_F(RetainedEditsTest, PrivateGestures) {
  // Live values reach the sound as the audio thread takes them.
  start_processing();
  render_while_pumping_ = true;
  open_session();
  // Macro 0 is exposed to the host; a global is no private authoring.
  const synth_host::Target macro0{synth_host::Target::Macro{0}};
  ASSERT_TRUE(controller_target_bound(core(), macro0));
  auto bound = history_begin_private_gesture(host(), 1, macro0);
  ASSERT_FALSE(bound);
  EXPECT_EQ(session_text(bound.error()), kHostBoundText);
  auto global = history_begin_private_gesture(
      host(), 1, synth_host::Target{synth_host::Target::Global{synth_host::GlobalControlId::Gain}});
  ASSERT_FALSE(global);
  EXPECT_EQ(session_text(global.error()), kUnsupportedGestureText);

  // Withdrawn from the host, it is authored privately.
  std::vector<synth_host::Target> kept;
  for (const auto& target : editor::exposed_targets(coordinator().session->host.validated.state)) {
    if (!(target == macro0)) kept.push_back(target);
  }
  ASSERT_TRUE(history_apply_document_edit(
      host(), DocumentEdit{DocumentEdit::ExposureChange{coordinator().session->host.authoring, kept,
                                                        synth_host::NewTargetPolicy::Manual}}));
  ASSERT_TRUE(pump_until([&] {
    return !coordinator().in_flight_edit && !coordinator().queued_edit &&
           !coordinator().refresh_requested;
  })) << status();
  EXPECT_EQ(status(), kAwaitingRenderText);
  // The controller's model follows the admission, and the host is told.
  EXPECT_FALSE(controller_target_bound(core(), macro0));
  EXPECT_GE(calls_of(Kind::kRestartComponent), 1);
  const synth_host::Target on_hidden = macro0;
  const std::uint32_t hidden = 0;
  const std::size_t entries = sound::sound_history_undo_count(coordinator().session->sound);

  // Released without a value: nothing is left, nothing sent.
  ASSERT_TRUE(history_begin_private_gesture(host(), 2, on_hidden));
  ASSERT_TRUE(history_end_private_gesture(host(), 2, on_hidden));
  EXPECT_FALSE(coordinator().private_gesture.has_value());
  EXPECT_TRUE(coordinator().pending_physical_controls.empty());

  // Dragged and released: the values go live, then one history entry.
  ASSERT_TRUE(history_begin_private_gesture(host(), 3, on_hidden));
  const editor::PhysicalControl half{synth_host::PrivateControlUpdate::Macro{hidden, 0.5f}};
  const editor::PhysicalControl most{synth_host::PrivateControlUpdate::Macro{hidden, 0.75f}};
  ASSERT_TRUE(history_private_edit(host(), 0, 3, half));
  ASSERT_TRUE(history_private_edit(host(), 0, 3, most));
  EXPECT_EQ(coordinator().pending_physical_controls.size(), 1u);
  ASSERT_TRUE(history_end_private_gesture(host(), 3, on_hidden));
  EXPECT_FALSE(history_can_step_history(host(), HistoryStep::kUndo).value());
  ASSERT_TRUE(pump_until([&] {
    return sound::sound_history_undo_count(coordinator().session->sound) == entries + 1;
  })) << status();
  EXPECT_EQ(status(), kAwaitingRenderText);
  EXPECT_EQ(coordinator().session->sound.history->entries.back().label, "Set Macro 1");
  expect_follows_host();

  // The host changed the value under the gesture: no entry.
  ASSERT_TRUE(pump_until([&] { return !coordinator().refresh_requested; }));
  ASSERT_TRUE(history_begin_private_gesture(host(), 4, on_hidden));
  ASSERT_TRUE(history_private_edit(host(), 1, 4, half));
  ASSERT_TRUE(pump_until([&] {
    return !coordinator().physical_batch_in_flight &&
           coordinator().pending_physical_controls.empty();
  }));
  ASSERT_TRUE(history_private_edit(host(), 2, 0, most));
  ASSERT_TRUE(history_end_private_gesture(host(), 4, on_hidden));
  ASSERT_TRUE(pump_until([&] { return status() == kLiveParameterChangedText; })) << status();
  EXPECT_EQ(sound::sound_history_undo_count(coordinator().session->sound), entries + 1);
  EXPECT_FALSE(coordinator().private_gesture.has_value());
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
