// The retained editor session against the real processor, through the
// test host's proxies: an idle pass of the coordinator against one bridge
// take of the pending request it waits for, and a queued design edit until
// its receipt is matched.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/editor/queue.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

namespace host = test::vst3_host;
using namespace std::chrono_literals;

// A processor and a controller of the test host, joined through its
// proxies, with the retained session opened from the processor's snapshot.
struct Instance {
  // Both interfaces must initialize before the connection joins them, and a failure aborts, since
  // a constructor has no benchmark state to skip with. The wait at the end gives up quietly: if
  // 2000 passes bring no session, construction still finishes, so a row that reads the session has
  // to check it first.
  Instance() {
    processor = new_audio_processor();
    // The cast goes through vst3::IEditController before EditController, so that static_cast can
    // adjust the pointer if that base does not lie at the start of the object.
    auto* made = static_cast<vst3::IEditController*>(new_edit_controller());
    controller = static_cast<EditController*>(made);
    if (processor->initialize(context.get()) != vst3::kResultOk ||
        controller->initialize(context.get()) != vst3::kResultOk) {
      std::abort();
    }
    connection =
        std::make_unique<host::Connection>(static_cast<vst3::IConnectionPoint*>(processor),
                                           static_cast<vst3::IConnectionPoint*>(controller));
    controller->setComponentHandler(frame.get());
    // From here on time is simulated: it starts at the host's clock and moves only when pump_until
    // steps it.
    now = editor_host().now();
    pump_until([&] { return coordinator().session.has_value(); });
  }
  ~Instance() {
    // The connection holds raw pointers to both objects, so it goes before either is released. The
    // context and the frame are members and are destroyed after this body, so they outlive both
    // terminate calls.
    connection.reset();
    controller->terminate();
    controller->release();
    processor->terminate();
    processor->release();
  }
  ControllerEditorHost& editor_host() { return *controller->core().editor; }
  EditorCoordinator& coordinator() { return *editor_host().editor_owner().owner; }
  template <class Done>
  bool pump_until(Done done, int passes = 2000) {
    // The condition is tested before each pass and once more after the last, so a condition that
    // already holds costs no pass and leaves the time alone. 2000 passes step the time by 2 s
    // without sleeping.
    for (int i = 0; i < passes && !done(); ++i) {
      now += 1ms;
      (void)history_pump_at(editor_host(), editor_host(), now);
    }
    return done();
  }

  host::Ref<host::HostApplication> context = host::make_ref<host::HostApplication>();
  host::Ref<host::ComponentHandler> frame = host::make_ref<host::ComponentHandler>();
  AudioProcessor* processor = nullptr;
  EditController* controller = nullptr;
  std::unique_ptr<host::Connection> connection;
  Instant now;
};

void BM_CoordinatorIdlePass(benchmark::State& run) {
  // The session opens while messages still flow; dropping them starts only afterwards, because the
  // constructor needs the processor's answers.
  Instance instance;
  // A slow status poll that is never answered.
  instance.connection->a_to_b().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  EditorCoordinator& coordinator = instance.coordinator();
  // Clears what opening the session left in the poll state, so that the pump at the chosen time
  // has a status request to send. The check after that pump confirms that one is outstanding.
  coordinator.pending_request = PendingRequest{};
  coordinator.last_status_at.reset();
  coordinator.observation_answered = false;
  coordinator.status_answered = false;
  coordinator.next_poll_not_before.reset();
  const Instant at = instance.now + 1s;
  if (!coordinator_pump(coordinator, instance.editor_host(), at) ||
      !coordinator.pending_request.sent_at) {
    run.SkipWithError("no poll outstanding");
    return;
  }
  for (auto _ : run) {
    // Each pass gets the same time, so the request's age stays at 1 ms however many iterations
    // run, and no timing rule based on age can come due midway.
    auto passed = coordinator_pump(coordinator, instance.editor_host(), at + 1ms);
    benchmark::DoNotOptimize(passed);
  }
  // A request sent during the loop would carry the loop's time, 1 ms later than the first, so an
  // unchanged send time shows that the passes were idle. A mismatch aborts the whole run, as the
  // row would have measured something else.
  if (!coordinator.pending_request.sent_at || coordinator.pending_request.sent_at != at) {
    std::fprintf(stderr, "the idle pass sent a request\n");
    std::abort();
  }
}
BENCHMARK(BM_CoordinatorIdlePass)->Unit(benchmark::kMicrosecond);

void BM_BridgeTakePending(benchmark::State& run) {
  Instance instance;
  instance.connection->a_to_b().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  bridge::BridgeEndpoint& bridge = *instance.controller->core().bridge;
  // One request is sent outside the timing, and its ticket is then asked for over and over.
  auto ticket = bridge.client_send_request(R"({"version":1,"request":"status"})");
  if (!ticket) {
    run.SkipWithError("not sent");
    return;
  }
  for (auto _ : run) {
    auto taken = bridge.client_take_response(*ticket);
    // The result has two levels: an empty outer value is an error, and a filled inner one is a
    // response. Only success with nothing inside is the pending case this row times.
    if (!taken || *taken) {
      run.SkipWithError("not pending");
      break;
    }
    benchmark::DoNotOptimize(taken);
  }
}
BENCHMARK(BM_BridgeTakePending)->Unit(benchmark::kMicrosecond);

// The first node parameter of the sound that takes fractional values.
std::optional<synth::ParameterKey> fractional(const synth::Patch& patch, float& low, float& high) {
  // Integer scales and empty ranges are passed over, because the caller needs room to move between
  // the bounds. The bounds are written only on a match and otherwise keep the caller's values.
  for (const auto& node : patch.nodes) {
    for (const auto& descriptor : synth::parameter_catalog_for_node(node.kind)) {
      if (descriptor.scale != synth::ParameterScale::Integer &&
          descriptor.maximum > descriptor.minimum) {
        low = static_cast<float>(descriptor.minimum);
        high = static_cast<float>(descriptor.maximum);
        return synth::ParameterKey{node.id, descriptor.key};
      }
    }
  }
  return std::nullopt;
}

void BM_QueuedEditToReceipt(benchmark::State& run) {
  Instance instance;
  EditorCoordinator& coordinator = instance.coordinator();
  if (!coordinator.session) {
    run.SkipWithError("no session");
    return;
  }
  float low = 0.0f;
  float high = 0.0f;
  const auto key =
      fractional(sound::program_patch(*coordinator.session->sound.current.patch()), low, high);
  if (!key) {
    run.SkipWithError("no parameter");
    return;
  }
  std::size_t admitted = 0;
  int step = 0;
  for (auto _ : run) {
    // The step cycles through 1 to 49 and then 0, so the value runs from 0.25 to 0.74 of the range
    // and differs from the one set before. With bounds 0 and 10, step 1 gives 2.6, step 49 gives
    // 7.4 and step 0 gives 2.5.
    step = (step + 1) % 50;
    const float value = low + (high - low) * (0.25f + 0.01f * static_cast<float>(step));
    // Kept from before the edit, so that the wait below can tell that the session's sound has
    // moved on.
    const std::uint64_t revision = coordinator.session->sound.revision;
    auto queued = history_apply_document_edit(
        instance.editor_host(),
        DocumentEdit{DocumentEdit::Design{coordinator.session->sound.revision,
                                          "Set value",
                                          {sound::DesignEdit{sound::DesignEdit::Parameter32{
                                              key->node, key->parameter, value}}}}});
    if (!queued) {
      run.SkipWithError(editor::fmt_editor_session_error(queued.error()).c_str());
      break;
    }
    // An edit leaves the queue before it is answered, so both slots must be empty. Without the
    // last two conditions the next iteration would start with this edit's snapshot still to come
    // and be charged for it.
    if (!instance.pump_until([&] {
          // Matched, and the snapshot that follows applied.
          return !coordinator.queued_edit && !coordinator.in_flight_edit &&
                 coordinator.session->sound.revision != revision &&
                 !coordinator.refresh_requested &&
                 !coordinator_snapshot_or_controls_outstanding(coordinator);
        })) {
      run.SkipWithError(coordinator.status_text.c_str());
      break;
    }
    // Reached only by edits that completed, so the counter leaves out one that was refused or
    // timed out.
    ++admitted;
  }
  run.counters["admitted"] = static_cast<double>(admitted);
}
BENCHMARK(BM_QueuedEditToReceipt)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane::plugin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio needs the times of both rows, so it is printed after the run.
  reporter.print_ratio("BM_CoordinatorIdlePass", "BM_BridgeTakePending");
  benchmark::Shutdown();
  return 0;
}
