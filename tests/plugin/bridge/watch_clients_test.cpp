// The controller's observation intent and its own stop request, through a
// processor and a controller joined by our host's connection proxies: lost
// and doubled deliveries are repaired by re-sending after half a second,
// never before.
#include "app/plugin/controller/watch_clients.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

namespace host = test::vst3_host;
using Delivery = host::ConnectionProxy::Delivery;
using std::chrono::milliseconds;

class WatchClientsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    processor_ = new_audio_processor();
    ASSERT_NE(processor_, nullptr);
    vst3::FUnknown* made = new_edit_controller();
    ASSERT_NE(made, nullptr);
    controller_ = static_cast<EditController*>(static_cast<vst3::IEditController*>(made));
    ASSERT_EQ(processor_->initialize(context_.get()), vst3::kResultOk);
    ASSERT_EQ(controller_->initialize(context_.get()), vst3::kResultOk);
    connection_ =
        std::make_unique<host::Connection>(static_cast<vst3::IConnectionPoint*>(processor_),
                                           static_cast<vst3::IConnectionPoint*>(controller_));
    ASSERT_TRUE(connection_->connected());
    core().observation.clock = [this] { return now_; };
    // The model learns the latest session from a snapshot.
    auto ticket = controller_submit_request(core(), {bridge::RequestWire{}});
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(core().model.session);
    // Taken, as the editor takes its answers: an untaken one holds back the
    // controller's stop.
    auto taken = core().bridge->client_take_response(*ticket);
    ASSERT_TRUE(taken && *taken);
  }
  void TearDown() override {
    connection_.reset();
    if (controller_ != nullptr) {
      controller_->terminate();
      controller_->release();
    }
    if (processor_ != nullptr) {
      processor_->terminate();
      processor_->release();
    }
  }
  ControllerCore& core() { return controller_->core(); }
  host::ConnectionProxy& to_processor() { return connection_->b_to_a(); }
  host::ConnectionProxy& to_controller() { return connection_->a_to_b(); }
  void stop_observing() {
    ASSERT_TRUE(controller_set_observation_intent(
        core(), {7, 8}, {ObservationIntentValue::Kind::off, std::nullopt}));
  }

  std::chrono::steady_clock::time_point now_{};
  host::Ref<host::HostApplication> context_ = host::make_ref<host::HostApplication>();
  AudioProcessor* processor_ = nullptr;
  EditController* controller_ = nullptr;
  std::unique_ptr<host::Connection> connection_;
};

TEST_F(WatchClientsFixture, StopRequestIsConfirmedAtOnceWhenDelivered) {
  stop_observing();
  const int sent = to_processor().forwarded();
  EXPECT_EQ(controller_observation_pump(core()), 0);
  EXPECT_EQ(to_processor().forwarded(), sent + 1);
  EXPECT_TRUE(core().observation.confirmed);
  // Nothing more to do, and the same intent again changes nothing.
  stop_observing();
  EXPECT_EQ(controller_observation_pump(core()), 0);
  EXPECT_EQ(to_processor().forwarded(), sent + 1);
}

TEST_F(WatchClientsFixture, LostDeliveriesAreResentAfterHalfASecondNeverBefore) {
  struct Case {
    const char* what;
    Delivery request;
    Delivery answer;
  };
  const Case cases[] = {
      {"request lost", Delivery::kDrop, Delivery::kForward},
      {"answer lost", Delivery::kForward, Delivery::kDrop},
      {"request doubled, answers lost", Delivery::kDuplicate, Delivery::kDrop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new intent each round: a selection first, then off again.
    bridge::ObservationProbe probe;
    probe.taps[0].target = synth::ProbeTarget::NodeOutput{core().model.state.patch.output, 0};
    ASSERT_TRUE(controller_set_observation_intent(
        core(), {1, 1}, {ObservationIntentValue::Kind::selection, probe}));
    EXPECT_EQ(controller_observation_pump(core()), 0) << "a selection is the views' business";
    stop_observing();

    to_processor().set_delivery(c.request);
    to_controller().set_delivery(c.answer);
    const int before = to_processor().offered();
    EXPECT_EQ(controller_observation_pump(core()), 1);
    const int first = to_processor().offered();
    EXPECT_GT(first, before);
    now_ += milliseconds(499);
    EXPECT_EQ(controller_observation_pump(core()), 1);
    EXPECT_EQ(to_processor().offered(), first) << "re-sent too early";
    EXPECT_FALSE(core().observation.confirmed);
    EXPECT_TRUE(controller_observation_stop_unconfirmed(core())) << "a timeout confirms nothing";

    to_processor().set_delivery(Delivery::kForward);
    to_controller().set_delivery(Delivery::kForward);
    now_ += milliseconds(1);
    EXPECT_EQ(controller_observation_pump(core()), 1);
    EXPECT_EQ(to_processor().offered(), first + 1);
    EXPECT_EQ(controller_observation_pump(core()), 0);
    EXPECT_TRUE(core().observation.confirmed);
    EXPECT_FALSE(controller_observation_stop_unconfirmed(core()));
    EXPECT_EQ(controller_observation_pump(core()), 0);
    EXPECT_EQ(to_processor().offered(), first + 1);
    now_ += milliseconds(1000);
  }
}

// A view opening, closing or changing what it watches pumps the intents:
// the session is asked for a pass from any thread, but the stop goes out
// only from the controller's UI thread, and only once.
TEST_F(WatchClientsFixture, AViewsPumpSendsTheStopFromTheUiThreadOnly) {
  stop_observing();
  const int sent = to_processor().forwarded();
  core().intents_dirty.store(false);
  std::thread elsewhere([&] { controller_pump_pending_intents(core()); });
  elsewhere.join();
  EXPECT_TRUE(core().intents_dirty.load());
  EXPECT_EQ(to_processor().forwarded(), sent) << "sent from a thread that is not the UI's";
  EXPECT_FALSE(core().observation.confirmed);

  core().intents_dirty.store(false);
  controller_pump_pending_intents(core());
  EXPECT_TRUE(core().intents_dirty.load());
  EXPECT_EQ(to_processor().forwarded(), sent + 1);
  EXPECT_TRUE(core().observation.confirmed);
  controller_pump_pending_intents(core());
  EXPECT_EQ(to_processor().forwarded(), sent + 1) << "a confirmed stop is not sent again";
}

TEST_F(WatchClientsFixture, WatchClientsTakeOverFromTheStopRequest) {
  EXPECT_TRUE(controller_set_watch_clients(core(), 8));
  auto nine = controller_set_watch_clients(core(), 9);
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().text, kTooManyWatchClientsText);

  // While somebody watches, the controller sends nothing of its own.
  stop_observing();
  const int sent = to_processor().forwarded();
  EXPECT_EQ(controller_observation_pump(core()), 0);
  EXPECT_EQ(to_processor().forwarded(), sent);

  // An unanswered stop is given up (and its ticket abandoned) when a Watch
  // client appears, so the next request is not busy.
  ASSERT_TRUE(controller_set_watch_clients(core(), 0));
  ASSERT_TRUE(controller_set_observation_intent(core(), {9, 9},
                                                {ObservationIntentValue::Kind::off, std::nullopt}));
  to_processor().set_delivery(Delivery::kDrop);
  EXPECT_EQ(controller_observation_pump(core()), 1);
  ASSERT_TRUE(controller_set_watch_clients(core(), 1));
  EXPECT_EQ(core().observation.pending, ObservationState::Pending::none);
  to_processor().set_delivery(Delivery::kForward);
  auto read = controller_submit_request(core(), {bridge::ObservationIntent{}});
  ASSERT_TRUE(read) << read.error().text;
}

TEST_F(WatchClientsFixture, TakenAnswersByKind) {
  const auto take = [&](TypedEditorRequest request) {
    auto ticket = controller_submit_request(core(), request);
    EXPECT_TRUE(ticket);
    return controller_take_observation(core(), *ticket);
  };
  auto read = take({bridge::ObservationIntent{}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, ObservationTake::Kind::observation);
  ASSERT_NE(read->snapshot, nullptr);
  EXPECT_EQ(read->snapshot->latest_admitted.number, core().model.session->second);

  auto status = take({bridge::RequestWire{bridge::RequestWire::Status{}}});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, ObservationTake::Kind::status);

  auto snapshot = take({bridge::RequestWire{}});
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().text, kUnexpectedObservationText);

  // An observe the editor must not send never leaves the controller.
  auto refused = controller_submit_request(
      core(), {bridge::ObservationIntent{bridge::ObservationIntent::Observe{{}, 0, std::nullopt}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, bridge::kInvalidIntentIdentityText);

  // Pending while the answer is lost.
  to_processor().set_delivery(Delivery::kDrop);
  auto ticket = controller_submit_request(core(), {bridge::ObservationIntent{}});
  ASSERT_TRUE(ticket);
  auto pending = controller_take_observation(core(), *ticket);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->kind, ObservationTake::Kind::pending);
}

TEST_F(WatchClientsFixture, ResetTurnsAnUnwatchedIntentOff) {
  using Kind = ObservationIntentValue::Kind;
  // Nothing asked yet: nothing to turn off.
  ASSERT_TRUE(controller_reset_observation_intent(core()));
  EXPECT_EQ(controller_observation_intent(core())->value.kind, Kind::none);

  bridge::ObservationProbe probe;
  probe.taps[3].target = synth::ProbeTarget::NodeOutput{core().model.state.patch.output, 0};
  ASSERT_TRUE(controller_set_observation_intent(core(), {4, 5}, {Kind::selection, probe}));
  const std::uint64_t selected = controller_observation_intent(core())->sequence;

  // Watched: the selection stays.
  ASSERT_TRUE(controller_set_watch_clients(core(), 2));
  ASSERT_TRUE(controller_reset_observation_intent(core()));
  EXPECT_EQ(controller_observation_intent(core())->value.kind, Kind::selection);

  ASSERT_TRUE(controller_set_watch_clients(core(), 0));
  ASSERT_TRUE(controller_reset_observation_intent(core()));
  const auto off = controller_observation_intent(core());
  EXPECT_EQ(off->value.kind, Kind::off);
  EXPECT_EQ(off->identity, (std::array<std::uint64_t, 2>{4, 5}));
  EXPECT_EQ(off->sequence, selected + 1);
  EXPECT_EQ(controller_observation_pump(core()), 0);
  EXPECT_TRUE(core().observation.confirmed);

  // A selection without taps is refused and changes nothing.
  auto empty = controller_set_observation_intent(core(), {4, 5},
                                                 {Kind::selection, bridge::ObservationProbe{}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, bridge::kInvalidSelectionText);
  EXPECT_EQ(controller_observation_intent(core())->sequence, selected + 1);
}

}  // namespace
}  // namespace veltrane::plugin
