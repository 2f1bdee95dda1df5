// The native window: a borderless SDL2 window with an OpenGL 3.3 core
// context, the GUI toolkit's renderer on it, and its input translated into
// the project's events. Closing is only ever requested: the window closes
// when its owner drops it. Main thread only, except `wake`. The GUI must be
// detached before its toolkit context goes away.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/input/input_event.hpp"
#include "platform/window/png_icon.hpp"

namespace veltrane::window {

struct WindowOptions {
  std::string title = "Veltrane";
  // The X11 class and Wayland app id.
  std::string app_id = "veltrane";
  std::optional<RgbaImage> icon;            // refused unless it holds width * height * 4 bytes
  input::Vec2 inner_size{1280.0f, 820.0f};  // points
  input::Vec2 min_size{640.0f, 400.0f};     // points
  bool decorated = false;
};

// What a point of the window does under the system's pointer handling.
enum class HitRegion : std::uint8_t {
  Normal,
  Drag,
  ResizeTopLeft,
  ResizeTop,
  ResizeTopRight,
  ResizeRight,
  ResizeBottomRight,
  ResizeBottom,
  ResizeBottomLeft,
  ResizeLeft,
};

struct HitRect {
  input::Vec2 min;
  input::Vec2 max;
  HitRegion region = HitRegion::Normal;
};

enum class Cursor : std::uint8_t {
  Arrow,
  Text,
  Move,
  ResizeVertical,
  ResizeHorizontal,
  ResizeNeSw,
  ResizeNwSe,
  Hand,
  NotAllowed,
  Crosshair,
};

struct WindowInfo {
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool fullscreen = false;
  input::Vec2 inner_size;  // points
  float pixels_per_point = 1.0f;
  // The inner area's top-left corner on the screen, in points.
  input::Vec2 position;
  // How often the window's display shows a frame, in Hz; 0 where the
  // display does not say.
  float refresh_rate = 0.0f;
};

class Window {
 public:
  static tl::expected<std::unique_ptr<Window>, std::string> create(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Waits until an event arrives, a wake, or `timeout_seconds` pass (none:
  // forever; 0: no wait), then collects every pending event. True when
  // anything arrived, a wake included.
  bool wait_events(std::optional<double> timeout_seconds);
  // The input events collected since the last call, in order.
  std::vector<input::InputEvent> take_events();
  input::Modifiers modifiers() const;
  // A close of the window or a quit request of the system (SIGTERM, SIGINT)
  // arrived since the last call.
  bool take_close_request();
  // A quit request of the system arrived (one that no close of the window
  // brought along); stays true.
  bool system_quit_requested() const;
  // Ends a wait from any thread.
  void wake();

  WindowInfo info() const;
  void minimize();
  void maximize();
  void restore();
  void focus();

  // Asks the window manager to move the window (`HitRegion::Drag`) or resize
  // it from an edge now, with the primary button held (X11: the EWMH
  // move-resize request). Does nothing for `Normal` or where the window
  // system has no such request (Wayland keeps the hit-test regions).
  void begin_move_resize(HitRegion region);

  // Regions the system handles itself (dragging and resizing); later rects
  // win. Ignored under X11, where `begin_move_resize` does that work.
  void set_hit_regions(std::vector<HitRect> regions);
  void set_cursor(Cursor cursor);
  void set_clipboard_text(const std::string& text);
  std::string clipboard_text() const;

  // Binds the GUI toolkit's SDL and OpenGL backends to the toolkit context
  // that is current now.
  void attach_gui();
  // Unbinds them; the toolkit context they were bound to must still be current.
  void detach_gui();
  // The backends' per-frame step, before the toolkit's frame.
  void gui_new_frame();
  // Clears, draws the toolkit's draw data (ImDrawData, opaque here) and shows it.
  void render(const void* draw_data, float red = 0.1f, float green = 0.1f, float blue = 0.12f);
  // What the last `render` showed, drawn again into the unshown buffer and
  // read back: RGBA8 in physical pixels, rows from the top. Call it before
  // the toolkit's next frame, while the last frame's draw data still lives.
  RgbaImage read_pixels();

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltrane::window
