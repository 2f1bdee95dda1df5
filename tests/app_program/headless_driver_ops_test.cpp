/*
 * Runs the helpers that drive the app without a window, each test on a fresh app with a null audio
 * host. The wait tests compare the app's own clock before and after, with and without a pending
 * job. The last test opens the graph and clicks modules by id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/authoring_records.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/lanes/lane_jobs.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::app {
namespace {

HeadlessApp app_on_null_device() {
  return acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
}

TEST(HeadlessDriverOpsTest, AWaitWithoutAJobOnlySettles) {
  HeadlessApp app = app_on_null_device();
  const double before = app.ui.time;
  ASSERT_TRUE(wait_for_authoring_job(app));
  EXPECT_NEAR(app.ui.time - before, 0.3, 1e-9);
}

// The job's result is stored by another thread only once the test has
// started waiting; the wait comes back with the result applied, never
// before.
TEST(HeadlessDriverOpsTest, AWaitHoldsUntilTheJobIsDoneAndAppliesIt) {
  HeadlessApp app = app_on_null_device();
  auto slot = std::make_shared<engine::BackgroundJobSlot<engine::LibraryLaneOutcome>>();
  // The handle and the worker share the slot, so the outcome the worker stores is what the waiting
  // app sees.
  app.state->authoring_job.emplace(
      AuthoringJob{engine::BackgroundJobHandle<engine::LibraryLaneOutcome>(slot, nullptr), 0, {}});
  veltrane::test::Latch waiting(1);
  std::atomic<bool> stored{false};
  std::thread worker([&] {
    waiting.wait();
    // Set before the outcome is stored, so a wait that returns because of the outcome must find it
    // true.
    stored = true;
    engine::store_background_outcome(*slot, engine::LibraryLaneOutcome::failure("job finished"),
                                     nullptr);
  });
  waiting.count_down();
  const double before = app.ui.time;
  auto waited = wait_for_authoring_job(app);
  // Joined before the first fatal assertion: leaving the test with a joinable thread would
  // terminate the program.
  worker.join();
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_TRUE(stored);
  EXPECT_FALSE(app.state->authoring_job);
  // The job's failure ends up as the status message, while the wait itself still succeeds.
  EXPECT_EQ(app.state->status_message, "job finished");
  EXPECT_NEAR(app.ui.time - before, 0.3, 1e-9);
}

TEST(HeadlessDriverOpsTest, TheGraphIsOpenedFromTheViewMenuAndANodeClicked) {
  HeadlessApp app = app_on_null_device();
  ASSERT_TRUE(acceptance_open_graph_and_click_node(app, 1));
  auto missing = acceptance_click_graph_node(app, 4000000000u);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "widget unavailable: graph-node:4000000000");
}

}  // namespace
}  // namespace veltrane::app
