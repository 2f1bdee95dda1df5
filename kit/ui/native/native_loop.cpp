#include "kit/ui/native/native_loop.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/desktop/open_url.hpp"

namespace veltrane::ui {
namespace {

using Clock = std::chrono::steady_clock;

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
      return window::Cursor::Hand;
  }
  return window::Cursor::Arrow;
}

void save_all(NativeApp& app, Context& context, KeyValueStore& store) {
  app.save(store);
  store.set(GuiMemory::kStoreKey, context.memory().save_text());
  if (auto flushed = store.flush(); !flushed) {
    std::fprintf(stderr, "storage: cannot save: %s\n", flushed.error().c_str());
  }
}

}  // namespace

void NativeApp::save(KeyValueStore&) {}
std::vector<window::HitRect> NativeApp::hit_regions(const Context&) { return {}; }

tl::expected<void, std::string> run_native_loop(std::string_view name, const NativeOptions& options,
                                                const AppCreator& create) {
  KeyValueStore store = KeyValueStore::open(name);
  auto created = window::Window::create(options.window);
  if (!created) return tl::unexpected(created.error());
  window::Window& window = **created;
  Context context;
  context.make_current();
  window.attach_gui();
  if (auto saved = store.get(GuiMemory::kStoreKey)) context.memory().load_text(*saved);
  context.set_repaint_callback([&window] { window.wake(); });
  context.set_backend_new_frame([&window] { window.gui_new_frame(); });
  context.set_clipboard_reader([&window] { return window.clipboard_text(); });
  CreationContext creation{context, store};
  std::unique_ptr<NativeApp> app = create(creation);

  const Clock::time_point start = Clock::now();
  auto seconds_since = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  Clock::time_point last_save = Clock::now();
  std::optional<double> repaint_at = 0.0;  // the first frame at once
  bool frame_due = true;
  for (;;) {
    double now = seconds_since(start);
    double save_in = options.save_interval_seconds - seconds_since(last_save);
    std::optional<double> timeout;
    if (!frame_due) {
      timeout = save_in;
      if (repaint_at) timeout = std::min(*timeout, *repaint_at - now);
      if (*timeout < 0.0) timeout = 0.0;
    } else {
      timeout = 0.0;
    }
    bool arrived = window.wait_events(timeout);
    now = seconds_since(start);
    bool close_requested = window.take_close_request();
    frame_due = frame_due || arrived || close_requested || (repaint_at && now >= *repaint_at);
    if (frame_due) {
      frame_due = false;
      window::WindowInfo info = window.info();
      FrameInput input;
      input.screen_rect = {{0.0f, 0.0f}, info.inner_size};
      input.time = now;
      input.events = window.take_events();
      input.modifiers = window.modifiers();
      input.pixels_per_point = info.pixels_per_point;
      input.viewport =
          ViewportInfo{info.maximized,  info.minimized,        info.focused,   info.fullscreen,
                       info.inner_size, info.pixels_per_point, close_requested};
      FrameOutput output =
          context.run_frame(std::move(input), [&app](Context& c) { app->update(c); });
      window.render(context.draw_data());
      window.set_hit_regions(app->hit_regions(context));
      window.set_cursor(window_cursor(output.cursor));
      if (output.copied_text) window.set_clipboard_text(*output.copied_text);
      for (const std::string& url : output.open_urls) {
        if (!desktop::open_url(url)) std::fprintf(stderr, "cannot open %s\n", url.c_str());
      }
      bool close = close_requested;
      for (ViewportCommand command : output.commands) {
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
            close = false;
            break;
        }
      }
      repaint_at.reset();
      if (output.repaint_after) repaint_at = seconds_since(start) + *output.repaint_after;
      if (close) break;
    }
    if (seconds_since(last_save) >= options.save_interval_seconds) {
      save_all(*app, context, store);
      last_save = Clock::now();
    }
  }
  save_all(*app, context, store);
  app.reset();
  context.make_current();
  window.detach_gui();
  return {};
}

}  // namespace veltrane::ui
