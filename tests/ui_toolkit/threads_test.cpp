#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::ui {
namespace {

// Other threads request repaints and use the GUI memory while the UI thread
// runs frames: every request shows in a frame's output or wakes the loop,
// and the memory's copies are whole values.
TEST(ToolkitThreads, RepaintsAndMemoryFromOtherThreadsWhileFramesRun) {
  Context context;
  std::atomic<int> wakes{0};
  context.set_repaint_callback([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
  constexpr int kRequests = 2000;
  std::atomic<bool> stop{false};
  std::thread repainter([&] {
    for (int i = 0; i < kRequests; ++i) context.request_repaint_after(i % 2 == 0 ? 0.0 : 0.25);
  });
  std::thread writer([&] {
    Id id = Id::make("shared");
    for (int i = 0; !stop.load(); ++i) {
      context.memory().insert_temp<std::string>(id, std::string(static_cast<std::size_t>(i % 64), 'v'));
    }
  });
  int repaints_seen = 0;
  double time = 0.0;
  for (int frame = 0; frame < 300; ++frame) {
    FrameInput input;
    time += 0.01;
    input.time = time;
    FrameOutput output = context.run_frame(std::move(input), [&](Context& c) {
      auto value = c.memory().get_temp<std::string>(Id::make("shared"));
      if (value) {
        for (char ch : *value) ASSERT_EQ(ch, 'v');
      }
    });
    if (output.repaint_after) ++repaints_seen;
  }
  repainter.join();
  stop.store(true);
  writer.join();
  // Requests made after the last frame are kept for the next one.
  FrameInput last;
  last.time = time + 0.01;
  FrameOutput output = context.run_frame(std::move(last), [](Context&) {});
  EXPECT_EQ(wakes.load(), kRequests);
  ASSERT_TRUE(output.repaint_after.has_value() || repaints_seen > 0);
  // Once taken, a request is not reported again.
  FrameInput after;
  after.time = time + 0.02;
  EXPECT_FALSE(context.run_frame(std::move(after), [](Context&) {}).repaint_after.has_value());
}

}  // namespace
}  // namespace veltrane::ui
