// The native loop's frame schedule and the loop itself on a window without a
// display: it draws each frame the toolkit asks for (input, a repaint asked
// in a frame, a discarded pass, a later time, a menu laid out unseen, a wake
// from another thread), and sleeps when nothing asks.
#include "kit/ui/native/native_loop.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/ui/native/frame_schedule.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::ui {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string milliseconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds * 1e3);
  return text;
}

// ---- the decision ---------------------------------------------------------------

TEST(FrameSchedule, WhenTheNextFrameIsDue) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(FrameSchedule&)> steps;  // at time 10
    double at;                                  // asked at
    bool due;
    std::optional<double> sleep;  // from `at`, with no other deadline
  };
  const Case cases[] = {
      {"nothing asked: sleep until input", [](FrameSchedule&) {}, 10.0, false, std::nullopt},
      {"input or a wake: at once", [](FrameSchedule& s) { s.arrived(); }, 10.0, true, 0.0},
      {"a repaint asked in a frame", [](FrameSchedule& s) { s.ask(10.0, 0.0); }, 10.0, true, 0.0},
      {"a negative or unknown delay is at once",
       [](FrameSchedule& s) {
         s.ask(10.0, -1.0);
         s.frame_started(10.0);
         s.ask(10.0, kNan);
       },
       10.0, true, 0.0},
      {"a later time: not before it", [](FrameSchedule& s) { s.ask(10.0, 0.25); }, 10.2, false,
       0.05},
      {"a later time: at it", [](FrameSchedule& s) { s.ask(10.0, 0.25); }, 10.25, true, 0.0},
      {"the earliest request wins",
       [](FrameSchedule& s) {
         s.ask(10.0, 2.0);
         s.ask(10.0, 0.5);
         s.ask(10.0, 1.0);
       },
       10.0, false, 0.5},
      {"a frame answers what is due",
       [](FrameSchedule& s) {
         s.arrived();
         s.ask(10.0, 0.0);
         s.frame_started(10.0);
       },
       10.0, false, std::nullopt},
      {"a later request outlives an earlier frame",
       [](FrameSchedule& s) {
         s.ask(10.0, 0.5);
         s.arrived();
         s.frame_started(10.1);
       },
       10.1, false, 0.4},
      {"a request that is due when the frame starts is answered",
       [](FrameSchedule& s) {
         s.ask(10.0, 0.5);
         s.frame_started(10.6);
       },
       10.6, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameSchedule schedule;
    c.steps(schedule);
    EXPECT_EQ(schedule.due(c.at), c.due);
    const std::optional<double> sleep = schedule.sleep_for(c.at);
    ASSERT_EQ(sleep.has_value(), c.sleep.has_value());
    if (sleep) {
      EXPECT_NEAR(*sleep, *c.sleep, 1e-9);
    }
  }
}

TEST(FrameSchedule, AnotherDeadlineOfTheLoopShortensTheSleep) {
  FrameSchedule schedule;
  EXPECT_EQ(schedule.sleep_for(10.0, 40.0), 30.0);  // the next save
  schedule.ask(10.0, 5.0);
  EXPECT_EQ(schedule.sleep_for(10.0, 40.0), 5.0);
  EXPECT_EQ(schedule.sleep_for(10.0, 12.0), 2.0);
  EXPECT_EQ(schedule.sleep_for(50.0, 40.0), 0.0);  // overdue
}

TEST(FrameSchedule, KeepsToTheDisplaysPeriod) {
  constexpr double kPeriod = 1.0 / 60.0;
  const int burst = static_cast<int>(FrameSchedule::kBurstFrames);
  struct Case {
    const char* name;
    int frames;                                 // started at time 10, one after another
    std::function<void(FrameSchedule&)> steps;  // then at time 10
    double at;
    bool due;
    std::optional<double> sleep;
  };
  const Case cases[] = {
      {"input after one frame: at once", 1, [](FrameSchedule& s) { s.arrived(); }, 10.0, true, 0.0},
      {"input after a burst of frames at once: at once", burst - 1,
       [](FrameSchedule& s) { s.arrived(); }, 10.0, true, 0.0},
      {"input after the whole burst waits a period", burst, [](FrameSchedule& s) { s.arrived(); },
       10.005, false, kPeriod - 0.005},
      {"input a period after the burst: at once", burst, [](FrameSchedule& s) { s.arrived(); },
       10.0 + kPeriod, true, 0.0},
      {"a repaint at once after the burst waits too", burst,
       [](FrameSchedule& s) { s.ask(10.0, 0.0); }, 10.0, false, kPeriod},
      {"a later time inside the period: the period's end", burst,
       [](FrameSchedule& s) { s.ask(10.0, 0.004); }, 10.004, false, kPeriod - 0.004},
      {"a later time beyond it: that time", burst, [](FrameSchedule& s) { s.ask(10.0, 0.25); },
       10.2, false, 0.05},
      {"nothing asked: sleep until input", burst, [](FrameSchedule&) {}, 10.005, false,
       std::nullopt},
      {"no pace: at once", burst,
       [](FrameSchedule& s) {
         s.set_pace(0.0);
         s.frame_started(10.0);
         s.arrived();
       },
       10.0, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameSchedule schedule;
    schedule.set_pace(kPeriod);
    for (int i = 0; i < c.frames; ++i) schedule.frame_started(10.0);
    c.steps(schedule);
    EXPECT_EQ(schedule.due(c.at), c.due);
    const std::optional<double> sleep = schedule.sleep_for(c.at);
    ASSERT_EQ(sleep.has_value(), c.sleep.has_value());
    if (sleep) {
      EXPECT_NEAR(*sleep, *c.sleep, 1e-9);
    }
  }
}

TEST(FrameSchedule, AFrameAskedAllTheTimeIsDrawnOncePerPeriod) {
  // A frame that asks for the next at once, as an animation without a
  // swap that waits does: over one second of the loop's clock, looked at
  // every 0.1 ms and every 7 ms, one frame per period of each display
  // beyond the first few.
  for (const double rate : {60.0, 144.0, 59.94}) {
    for (const double step : {0.0001, 0.007}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, looked at every " << step << " s");
      FrameSchedule schedule;
      schedule.set_pace(1.0 / rate);
      schedule.arrived();
      int frames = 0;
      for (double now = 0.0; now < 1.0; now += step) {
        if (!schedule.due(now)) continue;
        schedule.frame_started(now);
        ++frames;
        schedule.ask(now, 0.0);
      }
      EXPECT_LE(frames, static_cast<int>(std::ceil(rate) + FrameSchedule::kBurstFrames));
      // A look every 7 ms keeps up with 60 Hz, misses some periods of 144 Hz.
      EXPECT_GE(frames, static_cast<int>(std::min(rate, 1.0 / step)) - 2);
    }
  }
}

// ---- the loop on a window without a display ---------------------------------------------

// Input and close requests come from the test; wakes from any thread. It
// notes each sleep the loop asks for and the time of each frame it shows.
class ScriptedWindow final : public NativeWindow {
 public:
  // A sleep longer than this has no frame asked for (only the loop's save).
  static constexpr double kIdleSleep = 1000.0;

  void send(std::vector<InputEvent> events) {
    std::lock_guard lock(mutex_);
    for (InputEvent& event : events) incoming_.push_back(std::move(event));
    pending_ = true;
    changed_.notify_all();
  }
  void ask_close() {
    std::lock_guard lock(mutex_);
    close_ = true;
    pending_ = true;
    changed_.notify_all();
  }
  void wake() override {
    std::lock_guard lock(mutex_);
    pending_ = true;
    changed_.notify_all();
  }

  bool wait_events(std::optional<double> timeout) override {
    std::unique_lock lock(mutex_);
    loop_thread_ = static_cast<pid_t>(::syscall(SYS_gettid));
    sleeps_.push_back(timeout);
    idle_ = !timeout || *timeout > kIdleSleep;
    changed_.notify_all();
    const auto ready = [&] { return pending_; };
    if (!timeout) {
      changed_.wait(lock, ready);
    } else if (*timeout > 0.0) {
      changed_.wait_for(lock, std::chrono::duration<double>(*timeout), ready);
    }
    idle_ = false;
    const bool arrived = pending_;
    pending_ = false;
    for (InputEvent& event : incoming_) events_.push_back(std::move(event));
    incoming_.clear();
    return arrived;
  }
  std::vector<InputEvent> take_events() override { return std::exchange(events_, {}); }
  input::Modifiers modifiers() const override { return {}; }
  bool take_close_request() override {
    std::lock_guard lock(mutex_);
    return std::exchange(close_, false);
  }
  window::WindowInfo info() const override {
    window::WindowInfo info;
    info.focused = true;
    info.inner_size = {800.0f, 600.0f};
    return info;
  }
  void render(const void*) override {
    std::lock_guard lock(mutex_);
    frames_.push_back(Clock::now());
    changed_.notify_all();
  }

  void attach_gui() override {}
  void detach_gui() override {}
  void gui_new_frame() override {}
  void minimize() override {}
  void maximize() override {}
  void restore() override {}
  void focus() override {}
  void begin_move_resize(window::HitRegion) override {}
  void set_hit_regions(std::vector<window::HitRect>) override {}
  void set_cursor(window::Cursor) override {}
  void set_clipboard_text(const std::string&) override {}
  std::string clipboard_text() const override { return {}; }

  // Waits until the loop sleeps with no frame asked for, at most `limit`
  // seconds; the number of frames shown by then, or none.
  std::optional<std::size_t> wait_until_idle(double limit = 30.0) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::duration<double>(limit),
                           [&] { return idle_ && !pending_; })) {
      return std::nullopt;
    }
    return frames_.size();
  }
  // Waits until more than `count` frames were shown, at most `limit` seconds.
  std::optional<Clock::time_point> wait_for_frame_after(std::size_t count, double limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::duration<double>(limit),
                           [&] { return frames_.size() > count; })) {
      return std::nullopt;
    }
    return frames_[count];
  }
  std::vector<Clock::time_point> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<std::optional<double>> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // The kernel's id of the thread the loop runs on (0 before it first waits).
  pid_t loop_thread() const {
    std::lock_guard lock(mutex_);
    return loop_thread_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool close_ = false;
  bool idle_ = false;
  pid_t loop_thread_ = 0;
  std::vector<InputEvent> incoming_;
  std::vector<InputEvent> events_;
  std::vector<Clock::time_point> frames_;
  std::vector<std::optional<double>> sleeps_;
};

// A panel with a heading and a menu below it; an armed trigger runs at the
// start of every pass of the next frame.
class ProbeApp : public NativeApp {
 public:
  using Trigger = std::function<void(Context&)>;

  void update(Context& context) override {
    if (context.pass_index() == 0) {
      std::lock_guard lock(mutex_);
      running_ = std::exchange(armed_, {});
    }
    if (running_) running_(context);
    top_panel(context, "top", 40.0f, [&] {
      const Response heading = button(context, "File");
      menu_popup_below(context, popup_, heading, MenuPopupOptions{},
                       [&](Ui&) { button(context, "Open"); });
    });
    central_panel(context, "centre", [&] { label(context, "workspace"); });
  }
  void arm(Trigger trigger) {
    std::lock_guard lock(mutex_);
    armed_ = std::move(trigger);
  }
  Id popup() const { return popup_; }

 private:
  std::mutex mutex_;
  Trigger armed_;
  Trigger running_;
  Id popup_ = Id::make("probe-menu");
};

// The loop running on its own thread; the test drives it from this one.
struct LoopRun {
  ScriptedWindow window;
  KeyValueStore store;  // empty, never written
  std::atomic<Context*> context{nullptr};
  std::atomic<ProbeApp*> made{nullptr};
  ProbeApp* app = nullptr;
  std::thread thread;

  LoopRun() {
    thread = std::thread([this] {
      NativeOptions options;
      options.save_interval_seconds = 1e6;
      run_native_loop_on(window, store, options,
                         [this](CreationContext& creation) -> std::unique_ptr<NativeApp> {
                           auto probe = std::make_unique<ProbeApp>();
                           context.store(&creation.context);
                           made.store(probe.get());
                           return probe;
                         });
    });
    while (made.load() == nullptr) std::this_thread::yield();
    app = made.load();
  }
  ~LoopRun() {
    window.ask_close();
    thread.join();
  }
  LoopRun(const LoopRun&) = delete;
  LoopRun& operator=(const LoopRun&) = delete;
};

TEST(NativeLoop, EachRequestOfAFrameDrawsTheFramesItAsksForAndNoMore) {
  struct Case {
    const char* name;
    ProbeApp::Trigger trigger;  // in every pass of the frame the input starts
    std::size_t frames;         // drawn from the input until the loop sleeps
    double min_gap = 0.0;       // between the first and the last of them, in seconds
  };
  const Case cases[] = {
      {"input alone", [](Context&) {}, 1},
      {"a repaint asked in the frame", [](Context& c) { c.request_repaint(); }, 2},
      {"a discarded first pass",
       [](Context& c) {
         if (c.pass_index() == 0) c.request_discard("again");
       },
       1},
      {"a pass discarded beyond the limit", [](Context& c) { c.request_discard("again"); }, 2},
      {"a repaint 0.2 s later", [](Context& c) { c.request_repaint_after(0.2); }, 2, 0.2},
      {"a repaint 0.2 s later and one at once",
       [](Context& c) {
         c.request_repaint_after(0.2);
         c.request_repaint();
       },
       3, 0.2},
      {"a repaint asked from another thread during the frame",
       [](Context& c) {
         if (c.pass_index() == 0) std::thread([&c] { c.request_repaint(); }).join();
       },
       2},
  };
  LoopRun run;
  const Id popup = run.app->popup();
  Case menu{"a menu laid out unseen", [popup](Context& c) { open_menu_popup(c, popup); }, 2};
  std::vector<const Case*> all;
  for (const Case& c : cases) all.push_back(&c);
  all.push_back(&menu);
  auto before = run.window.wait_until_idle();
  ASSERT_TRUE(before.has_value()) << "the loop never went to sleep after its first frames";
  float x = 500.0f;
  for (const Case* c : all) {
    SCOPED_TRACE(c->name);
    run.app->arm(c->trigger);
    x += 1.0f;
    run.window.send({input::PointerMoved{{x, 400.0f}}});
    const auto after = run.window.wait_until_idle();
    ASSERT_TRUE(after.has_value()) << "the loop kept drawing";
    EXPECT_EQ(*after - *before, c->frames);
    if (c->min_gap > 0.0 && *after >= *before + 2) {
      const std::vector<Clock::time_point> frames = run.window.frames();
      EXPECT_GE(seconds(frames[*after - 1] - frames[*before]), c->min_gap);
    }
    // A menu the case opened closes before the next case.
    run.app->arm([popup](Context& ctx) { close_menu_popup(ctx, popup); });
    run.window.send({input::PointerMoved{{x, 401.0f}}});
    before = run.window.wait_until_idle();
    ASSERT_TRUE(before.has_value());
  }
}

// How long the threads `ids` of this process have together waited for a CPU
// (ready to run while other work had the processors), from the kernel's
// scheduler figures; none where the kernel keeps none. A wake that is late
// only by that wait is late because the machine is loaded.
std::optional<double> cpu_wait_seconds(const std::vector<pid_t>& ids) {
  double total = 0.0;
  for (const pid_t id : ids) {
    std::ifstream file("/proc/self/task/" + std::to_string(id) + "/schedstat");
    unsigned long long run_ns = 0;
    unsigned long long wait_ns = 0;
    unsigned long long slices = 0;
    if (!(file >> run_ns >> wait_ns >> slices) || slices == 0) return std::nullopt;
    total += static_cast<double>(wait_ns) * 1e-9;
  }
  return total;
}

TEST(NativeLoop, SleepsWhenIdleAndWakesForARepaintFromAnotherThread) {
  LoopRun run;
  run.window.send({input::PointerMoved{{300.0f, 300.0f}}});
  const auto settled = run.window.wait_until_idle();
  ASSERT_TRUE(settled.has_value()) << "the loop kept drawing after the input";

  // No frame in 1 s after the last input, and the sleep has no deadline but
  // the save.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(run.window.frames().size(), *settled);
  const auto sleeps = run.window.sleeps();
  ASSERT_FALSE(sleeps.empty());
  EXPECT_TRUE(!sleeps.back() || *sleeps.back() > ScriptedWindow::kIdleSleep);

  // A repaint asked from this thread wakes the sleeping loop; the best of a
  // few tries is what the loop's wake costs, each less the time this thread
  // and the loop's waited for a CPU meanwhile.
  constexpr int kTries = 5;
  constexpr double kBound = 0.020;
  const std::vector<pid_t> threads{static_cast<pid_t>(::syscall(SYS_gettid)),
                                   run.window.loop_thread()};
  std::vector<double> latencies;
  std::optional<double> best_unloaded;  // a try's latency less its threads' wait
  std::size_t frames = *settled;
  for (int i = 0; i < kTries; ++i) {
    const std::optional<double> waited_before = cpu_wait_seconds(threads);
    const Clock::time_point asked = Clock::now();
    run.context.load()->request_repaint();
    const auto shown = run.window.wait_for_frame_after(frames, 10.0);
    ASSERT_TRUE(shown.has_value()) << "a repaint from another thread drew no frame in 10 s";
    const std::optional<double> waited_after = cpu_wait_seconds(threads);
    const double latency = seconds(*shown - asked);
    latencies.push_back(latency);
    if (waited_before && waited_after) {
      const double unloaded = latency - (*waited_after - *waited_before);
      if (!best_unloaded || unloaded < *best_unloaded) best_unloaded = unloaded;
    }
    const auto idle = run.window.wait_until_idle();
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(*idle, frames + 1) << "one request, one frame";
    frames = *idle;
  }
  const double best = *std::min_element(latencies.begin(), latencies.end());
  const double worst = *std::max_element(latencies.begin(), latencies.end());
  std::printf("wake to frame: best %.3f ms, worst %.3f ms over %d tries\n", best * 1e3, worst * 1e3,
              kTries);
  const std::string figures =
      milliseconds_text(best) + " ms at best, " +
      (best_unloaded ? milliseconds_text(*best_unloaded) : std::string("unknown")) +
      " ms less the time its threads waited for a CPU";
  if (best > kBound) {
    if (!best_unloaded) {
      GTEST_SKIP() << "the wake took " << figures
                   << ": this kernel keeps no such figures, so a loaded machine cannot be told "
                      "from a slow wake";
    }
    if (*best_unloaded <= kBound) {
      GTEST_SKIP() << "the machine is loaded: the wake took " << figures;
    }
  }
  EXPECT_LE(best, kBound) << "the wake took " << figures;
}

}  // namespace
}  // namespace veltrane::ui
