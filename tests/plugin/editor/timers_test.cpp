// Host UI timers against the test host's run loop (Ardour's behaviour).
#include "app/plugin/editor/timers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/base/internal_error.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

using namespace std::chrono_literals;
using test::vst3_host::ComponentHandler;
using test::vst3_host::make_ref;

struct TimersTest : ::testing::Test {
  test::vst3_host::Ref<ComponentHandler> host = make_ref<ComponentHandler>();
  // A missing run loop fails the test without stopping it. The fallback, the current thread's
  // scheduler, has no run loop, so a later registration is refused with a result code.
  UiScheduler scheduler() {
    std::optional<UiScheduler> found = view_query_run_loop(host.get());
    EXPECT_TRUE(found.has_value());
    return found.value_or(ui_thread_current());
  }
};

TEST_F(TimersTest, FrameHandsOutTheRunLoopWithoutCountingIt) {
  // The count is compared while the result is alive and again after it is gone, so both a
  // reference kept by the result and one released too often would show.
  const std::int64_t before = host->reference_count();
  {
    std::optional<UiScheduler> found = view_query_run_loop(host.get());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->run_loop.get(), &host->run_loop());
    EXPECT_EQ(found->thread, ui_thread_current().thread);
    EXPECT_EQ(host->reference_count(), before);
  }
  EXPECT_EQ(host->reference_count(), before);
  // A host that offers no run loop and a null host both give an empty result, so callers have one
  // case to handle.
  host->offer_run_loop(false);
  EXPECT_FALSE(view_query_run_loop(host.get()).has_value());
  EXPECT_FALSE(view_query_run_loop(nullptr).has_value());
}

TEST_F(TimersTest, RegisteredTimerTicksUntilUnregistered) {
  int ticks = 0;
  UiScheduler on_loop = scheduler();
  UiTimer timer = timer_handler_new([&] { ++ticks; });
  ASSERT_NE(timer.handler(), nullptr);
  ASSERT_EQ(host_timer_register(on_loop, timer, 30), vst3::kResultOk);
  EXPECT_TRUE(timer.registered());
  EXPECT_EQ(host->run_loop().periods(), (std::vector<vst3::Linux::TimerInterval>{30}));
  // A second registration of the same timer is refused before the host sees it.
  EXPECT_EQ(host_timer_register(on_loop, timer, 30), 1);
  // The host's count is still 1, which shows that the refused second call did not reach it.
  EXPECT_EQ(host->run_loop().registrations(), 1);

  // The period is 30 ms: nothing at 29 ms, the first tick at 30 ms. Another 90 ms brings the total
  // to 120 ms, with ticks at 60, 90 and 120, so four in all.
  host->run_loop().advance(29ms);
  EXPECT_EQ(ticks, 0);
  host->run_loop().advance(1ms);
  EXPECT_EQ(ticks, 1);
  host->run_loop().advance(90ms);
  EXPECT_EQ(ticks, 4);

  ASSERT_EQ(host_timer_unregister(on_loop, timer), vst3::kResultOk);
  EXPECT_FALSE(timer.registered());
  host->run_loop().advance(300ms);
  EXPECT_EQ(ticks, 4);
  // Unregistering what is not registered succeeds without asking the host.
  host->run_loop().refuse_unregister(vst3::kResultFalse);
  // The host would now answer kResultFalse, so a result of kResultOk shows that it was not asked.
  EXPECT_EQ(host_timer_unregister(on_loop, timer), vst3::kResultOk);
}

TEST_F(TimersTest, RefusalsAreResultCodes) {
  UiScheduler on_loop = scheduler();
  struct Case {
    const char* name;
    UiScheduler scheduler;
    std::uint32_t period;
    vst3::tresult expected;
  };
  // A result of 1 is the refusal for a scheduler that has no run loop or belongs to another
  // thread. The zero period passes those checks, and the host's own error code comes back
  // unchanged.
  const Case cases[] = {
      {"no run loop", ui_thread_current(), 30, 1},
      {"0 ms refused by the host", on_loop, 0, vst3::kInvalidArgument},
      {"another UI thread", UiScheduler{on_loop.thread + 1, on_loop.run_loop}, 30, 1},
  };
  for (const Case& c : cases) {
    // Each case gets a new timer, so no state from one refusal can affect the next.
    UiTimer timer = timer_handler_new([] {});
    EXPECT_EQ(host_timer_register(c.scheduler, timer, c.period), c.expected) << c.name;
    EXPECT_FALSE(timer.registered()) << c.name;
  }
  EXPECT_TRUE(host->run_loop().periods().empty());

  // The thread matches here, so the missing handler alone leads to kInternalError.
  UiTimer no_handler(on_loop.thread, nullptr, nullptr);
  EXPECT_EQ(host_timer_register(on_loop, no_handler, 30), vst3::kInternalError);

  // A timer made on another thread is not this thread's to register.
  std::optional<UiTimer> foreign;
  // The timer remembers the thread it was made on. The join ends that thread before the timer is
  // used, so there is no race on foreign.
  std::thread([&] { foreign.emplace(timer_handler_new([] {})); }).join();
  EXPECT_EQ(host_timer_register(on_loop, *foreign, 30), 1);
}

// When the host refuses to let go of a timer it may still call the handler, so the timer has to go
// on counting as registered. The tick after the refusal shows that the host does still call it.
TEST_F(TimersTest, RefusedUnregisterKeepsTheTimerRegistered) {
  int ticks = 0;
  UiScheduler on_loop = scheduler();
  UiTimer timer = timer_handler_new([&] { ++ticks; });
  ASSERT_EQ(host_timer_register(on_loop, timer, 16), vst3::kResultOk);
  host->run_loop().refuse_unregister(vst3::kResultFalse);
  EXPECT_EQ(host_timer_unregister(on_loop, timer), vst3::kResultFalse);
  EXPECT_TRUE(timer.registered());
  host->run_loop().advance(16ms);
  EXPECT_EQ(ticks, 1);
  // The refusal is lifted so that the timer is unregistered before it and the counter it captures
  // go out of scope.
  host->run_loop().refuse_unregister(vst3::kResultOk);
  EXPECT_EQ(host_timer_unregister(on_loop, timer), vst3::kResultOk);
}

TEST_F(TimersTest, FailuresStayInsideOnTimer) {
  int ticks = 0;
  UiScheduler on_loop = scheduler();
  // The counter rises before either failure, so all three ticks within 90 ms are counted: the
  // first ends in an internal error, the second in an exception, the third normally. Reaching 3
  // shows that a failing tick neither escapes into the run loop nor stops the timer.
  UiTimer timer = timer_handler_new([&] {
    ++ticks;
    if (ticks == 1) base::internal_error("tick failed");
    if (ticks == 2) throw std::runtime_error("tick failed");
  });
  ASSERT_EQ(host_timer_register(on_loop, timer, 30), vst3::kResultOk);
  host->run_loop().advance(90ms);
  EXPECT_EQ(ticks, 3);
  ASSERT_EQ(host_timer_unregister(on_loop, timer), vst3::kResultOk);
}

// These calls go straight to the test run loop, past host_timer_register and its checks, because
// the other tests rest on this behaviour.
TEST_F(TimersTest, TestRunLoopBehavesAsArdours) {
  int ticks = 0;
  UiTimer timer = timer_handler_new([&] { ++ticks; });
  auto& loop = host->run_loop();
  EXPECT_EQ(loop.registerTimer(nullptr, 30), vst3::kInvalidArgument);
  EXPECT_EQ(loop.registerTimer(timer.handler(), 0), vst3::kInvalidArgument);
  // One handler twice is two timers; one unregister removes both.
  ASSERT_EQ(loop.registerTimer(timer.handler(), 30), vst3::kResultOk);
  ASSERT_EQ(loop.registerTimer(timer.handler(), 30), vst3::kResultOk);
  // Both registrations fall due at 30 ms, so one period gives two ticks.
  loop.advance(30ms);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(loop.unregisterTimer(timer.handler()), vst3::kResultOk);
  // Unregistering a handler the loop no longer knows still succeeds.
  EXPECT_EQ(loop.unregisterTimer(timer.handler()), vst3::kResultOk);
  EXPECT_TRUE(loop.periods().empty());
  // Both calls answer 1, so the returned count says nothing about how long the loop lives.
  EXPECT_EQ(loop.addRef(), 1u);
  EXPECT_EQ(loop.release(), 1u);
  // The pointer starts out non-null so that its being cleared by the failed query can be seen.
  void* obj = &ticks;
  EXPECT_EQ(loop.queryInterface(vst3::iid::FUnknown.data(), &obj), vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

}  // namespace
}  // namespace veltrane::plugin
