/*
 * Runs a native window's main loop: wait for input or a deadline, draw a frame if one is due,
 * carry out what the frame asked for, and save now and then. Both public entry points end in
 * run_loop; one creates a platform window and opens a store, the other uses those it is given.
 * FrameSchedule decides when to draw, while the context's repaint callback wakes the wait. One
 * clock, counted in seconds from the start of the loop, serves the schedule, the frame input and
 * the saves.
 */
#include "kit/ui/native/native_loop.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "kit/ui/native/accessibility_link.hpp"
#include "kit/ui/native/frame_schedule.hpp"
#include "platform/desktop/open_url.hpp"

namespace veltrane::ui {
namespace {

using Clock = std::chrono::steady_clock;

// The frame rate of a display that does not tell its own.
constexpr double kFallbackRefreshRate = 60.0;

// The least time between frames on a display refreshing at `rate` Hz.
double frame_pace(float rate) {
  // A rate of 144 gives about 0.0069 s; zero, negative, infinite or NaN rates fall back to 60 Hz,
  // about 0.0167 s.
  const double hz = rate > 0.0f && std::isfinite(rate) ? rate : kFallbackRefreshRate;
  return 1.0 / hz;
}

window::Cursor window_cursor(CursorIcon cursor) {
  switch (cursor) {
    case CursorIcon::Default:
      return window::Cursor::Arrow;
    case CursorIcon::Text:
      return window::Cursor::Text;
    case CursorIcon::Move:
      return window::Cursor::Move;
    case CursorIcon::ResizeVertical:
      return window::Cursor::ResizeVertical;
    case CursorIcon::ResizeHorizontal:
      return window::Cursor::ResizeHorizontal;
    case CursorIcon::ResizeNeSw:
      return window::Cursor::ResizeNeSw;
    case CursorIcon::ResizeNwSe:
      return window::Cursor::ResizeNwSe;
    case CursorIcon::Hand:
      return window::Cursor::Hand;
    case CursorIcon::NotAllowed:
      return window::Cursor::NotAllowed;
    case CursorIcon::Crosshair:
      return window::Cursor::Crosshair;
    case CursorIcon::Grabbing:
      // The window has no cursor of its own for grabbing here, so it shares the hand.
      return window::Cursor::Hand;
  }
  // Reached only by a value outside the listed icons.
  return window::Cursor::Arrow;
}

void save_all(NativeApp& app, Context& context, KeyValueStore& store) {
  // The app writes first and the GUI memory after it, so an app entry under kStoreKey would be
  // replaced. One flush then covers both.
  app.save(store);
  store.set(GuiMemory::kStoreKey, context.memory().save_text());
  if (auto flushed = store.flush(); !flushed) {
    // A failed save is reported and the loop goes on; the next save tries again.
    std::fprintf(stderr, "storage: cannot save: %s\n", flushed.error().c_str());
  }
}

// The platform window as the loop's window.
class SdlWindow final : public NativeWindow {
 public:
  explicit SdlWindow(window::Window& window) : window_(window) {}
  bool wait_events(std::optional<double> timeout) override { return window_.wait_events(timeout); }
  std::vector<input::InputEvent> take_events() override { return window_.take_events(); }
  input::Modifiers modifiers() const override { return window_.modifiers(); }
  bool take_close_request() override { return window_.take_close_request(); }
  bool system_quit_requested() const override { return window_.system_quit_requested(); }
  void wake() override { window_.wake(); }
  window::WindowInfo info() const override { return window_.info(); }
  void attach_gui() override { window_.attach_gui(); }
  void detach_gui() override { window_.detach_gui(); }
  void gui_new_frame() override { window_.gui_new_frame(); }
  void render(const void* draw_data) override { window_.render(draw_data); }
  void minimize() override { window_.minimize(); }
  void maximize() override { window_.maximize(); }
  void restore() override { window_.restore(); }
  void focus() override { window_.focus(); }
  void begin_move_resize(window::HitRegion region) override { window_.begin_move_resize(region); }
  void set_hit_regions(std::vector<window::HitRect> regions) override {
    window_.set_hit_regions(std::move(regions));
  }
  void set_cursor(window::Cursor cursor) override { window_.set_cursor(cursor); }
  void set_clipboard_text(const std::string& text) override { window_.set_clipboard_text(text); }
  std::string clipboard_text() const override { return window_.clipboard_text(); }

 private:
  // Not owned: the window must outlive this adapter.
  window::Window& window_;
};

// Carries out what a frame asked of its window; true when the window is to close.
bool apply_commands(NativeWindow& window, const std::vector<ViewportCommand>& commands,
                    bool close) {
  // Commands take effect in order, and `close` comes in holding any pending close request. The
  // last word wins: Close then CancelClose keeps the window, CancelClose then Close closes it.
  for (ViewportCommand command : commands) {
    switch (command) {
      case ViewportCommand::Minimize:
        window.minimize();
        break;
      case ViewportCommand::Maximize:
        window.maximize();
        break;
      case ViewportCommand::Restore:
        window.restore();
        break;
      case ViewportCommand::Focus:
        window.focus();
        break;
      case ViewportCommand::Close:
        close = true;
        break;
      case ViewportCommand::BeginMove:
        window.begin_move_resize(window::HitRegion::Drag);
        break;
      case ViewportCommand::BeginResizeNorth:
        window.begin_move_resize(window::HitRegion::ResizeTop);
        break;
      case ViewportCommand::BeginResizeSouth:
        window.begin_move_resize(window::HitRegion::ResizeBottom);
        break;
      case ViewportCommand::BeginResizeEast:
        window.begin_move_resize(window::HitRegion::ResizeRight);
        break;
      case ViewportCommand::BeginResizeWest:
        window.begin_move_resize(window::HitRegion::ResizeLeft);
        break;
      case ViewportCommand::BeginResizeNorthEast:
        window.begin_move_resize(window::HitRegion::ResizeTopRight);
        break;
      case ViewportCommand::BeginResizeSouthEast:
        window.begin_move_resize(window::HitRegion::ResizeBottomRight);
        break;
      case ViewportCommand::BeginResizeNorthWest:
        window.begin_move_resize(window::HitRegion::ResizeTopLeft);
        break;
      case ViewportCommand::BeginResizeSouthWest:
        window.begin_move_resize(window::HitRegion::ResizeBottomLeft);
        break;
      case ViewportCommand::CancelClose:
        // Also withdraws a close the user asked for, which is how an app can refuse it.
        close = false;
        break;
    }
  }
  return close;
}

// Declared early because the entry points below call it before its definition.
void run_loop(NativeWindow& window, KeyValueStore& store, const NativeOptions& options,
              const AppCreator& create, bool to_desktop);

}  // namespace

// Defaults for an app that has nothing to store and no special hit regions.
void NativeApp::save(KeyValueStore&) {}
std::vector<window::HitRect> NativeApp::hit_regions(const Context&) { return {}; }

tl::expected<void, std::string> run_native_loop(std::string_view name, const NativeOptions& options,
                                                const AppCreator& create) {
  KeyValueStore store = KeyValueStore::open(name);
  auto created = window::Window::create(options.window);
  // The one failure handed back to the caller; once the loop runs, the function returns success
  // when the window closes.
  if (!created) return tl::unexpected(created.error());
  // `created` keeps the window alive until run_loop has returned, while the adapter just refers to
  // it.
  SdlWindow window(**created);
  run_loop(window, store, options, create, true);
  return {};
}

void run_native_loop_on(NativeWindow& window, KeyValueStore& store, const NativeOptions& options,
                        const AppCreator& create) {
  // The caller keeps both the window and the store, and no accessibility link is made.
  run_loop(window, store, options, create, false);
}

namespace {

// `to_desktop`: the window's accessibility tree goes to the desktop's service.
void run_loop(NativeWindow& window, KeyValueStore& store, const NativeOptions& options,
              const AppCreator& create, bool to_desktop) {
  Context context;
  context.make_current();
  window.attach_gui();
  // Loaded before the app is created, so that its creation already meets the restored GUI memory.
  if (auto saved = store.get(GuiMemory::kStoreKey)) context.memory().load_text(*saved);
  // A request made by the frame itself comes back in the frame's output, with
  // its time; waking the window for it too would draw the next frame at once
  // even when the request names a later time. Requests from anywhere else
  // (another thread, or between frames) wake the sleeping loop.
  const std::thread::id loop_thread = std::this_thread::get_id();
  bool in_frame = false;
  context.set_repaint_callback([&window, &in_frame, loop_thread] {
    // The thread is compared first: another thread then never reads in_frame, which is a plain
    // bool without synchronization.
    if (std::this_thread::get_id() == loop_thread && in_frame) return;
    window.wake();
  });
  context.set_backend_new_frame([&window] { window.gui_new_frame(); });
  context.set_clipboard_reader([&window] { return window.clipboard_text(); });
  CreationContext creation{context, store};
  std::unique_ptr<NativeApp> app = create(creation);
  std::optional<AccessibilityLink> access;
  // Left empty when the tree is not meant for the desktop. The wake can come from any thread, so
  // it goes straight to the window.
  if (to_desktop) access.emplace(options.window.title, [&window] { window.wake(); });

  const Clock::time_point start = Clock::now();
  // A steady clock, so changes to the system time neither hurry nor hold up frames and saves.
  auto now = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  FrameSchedule schedule;
  schedule.arrived();  // the first frame at once
  double next_save = now() + options.save_interval_seconds;
  // A close request waits with the input for the next paced frame.
  bool close_requested = false;
  for (;;) {
    // Sleeps until input, the next asked frame or the next save, whichever comes first.
    const bool arrived = window.wait_events(schedule.sleep_for(now(), next_save));
    const bool closing = window.take_close_request();
    // Kept across rounds: if the pace holds the frame back, the request taken here would otherwise
    // be lost.
    close_requested = close_requested || closing;
    // One reading serves the due test, the schedule and the frame input, so they agree on when the
    // frame began.
    const double frame_time = now();
    // A timeout alone asks for nothing; a request held back by the pace stays in the schedule for
    // a later round.
    if (arrived || closing) schedule.arrived();
    if (schedule.due(frame_time)) {
      window::WindowInfo info = window.info();
      // Set before frame_started, which charges the frame at this pace. Reading the rate anew for
      // each frame follows a change of display.
      schedule.set_pace(frame_pace(info.refresh_rate));
      schedule.frame_started(frame_time);
      FrameInput input;
      input.screen_rect = {{0.0f, 0.0f}, info.inner_size};
      input.time = frame_time;
      // Events are taken only when a frame is drawn, so input arriving while the pace holds stays
      // with the window.
      input.events = window.take_events();
      input.modifiers = window.modifiers();
      input.pixels_per_point = info.pixels_per_point;
      input.viewport = ViewportInfo{
          info.maximized,  info.minimized,        info.focused,    info.fullscreen,
          info.inner_size, info.pixels_per_point, close_requested, window.system_quit_requested()};
      // Marks just the run of the frame. The flag is down again before frame_done, whose repaint
      // request must wake the loop.
      in_frame = true;
      FrameOutput output =
          context.run_frame(std::move(input), [&app](Context& c) { app->update(c); });
      in_frame = false;
      if (access) access->frame_done(context, info);
      window.render(context.draw_data());
      window.set_hit_regions(app->hit_regions(context));
      window.set_cursor(window_cursor(output.cursor));
      if (output.copied_text) window.set_clipboard_text(*output.copied_text);
      for (const std::string& url : output.open_urls) {
        // A page the desktop cannot open reaches the program's next frame.
        const std::function<void(std::string)> unopened = context.unopened_url_sink();
        // Two ways to fail: a false return is reported at once, a later failure through the
        // callback. The callback holds its own copies of the sink and the address, as this round's
        // locals may be gone by then.
        if (!desktop::open_url(url, [unopened, url] { unopened(url); })) unopened(url);
      }
      // Counted from now, after drawing, not from frame_time: a request for 0.5 s after a frame
      // that took 0.01 s falls due about 0.51 s after it began.
      if (output.repaint_after) schedule.ask(now(), *output.repaint_after);
      // The app has seen the request in this frame's viewport and had its chance to cancel.
      // Clearing it here means a cancelled close does not return with the next frame.
      if (apply_commands(window, output.commands, std::exchange(close_requested, false))) break;
    }
    // Outside the frame branch, so saves also happen while nothing is drawn.
    if (now() >= next_save) {
      save_all(*app, context, store);
      // Counted from the end of the save, so a slow one is not followed at once by another.
      next_save = now() + options.save_interval_seconds;
    }
  }
  // Covers what changed since the last timed save, including the frame that closed the window.
  save_all(*app, context, store);
  // After the save: a bridge still waiting for the desktop's service must not
  // hold it up.
  access.reset();
  // The app goes while the context, the store and the attached GUI still exist, so its destructor
  // can still use them.
  app.reset();
  // The callback refers to in_frame, which was declared after the context and so is destroyed
  // before it.
  context.set_repaint_callback({});
  context.make_current();
  window.detach_gui();
}

}  // namespace

}  // namespace veltrane::ui
