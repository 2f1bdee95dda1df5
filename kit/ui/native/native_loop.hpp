// The application shell around the native window: runs the GUI context's
// frames in the window, sleeps until input, a repaint request or a requested
// time, and saves the application and the persisted GUI memory every 30 s
// and when the window closes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/key_value_store.hpp"
#include "platform/window/window.hpp"

namespace veltrane::ui {

class NativeApp {
 public:
  virtual ~NativeApp() = default;
  // Draws one pass of a frame.
  virtual void update(Context& context) = 0;
  // Writes what the application keeps into the store (flushed by the loop).
  virtual void save(KeyValueStore& store);
  // Areas that move or resize the borderless window, asked after each frame.
  virtual std::vector<window::HitRect> hit_regions(const Context& context);
};

struct NativeOptions {
  window::WindowOptions window;
  double save_interval_seconds = 30.0;
};

struct CreationContext {
  Context& context;
  KeyValueStore& store;
};

using AppCreator = std::function<std::unique_ptr<NativeApp>(CreationContext&)>;

// What the loop asks of its window: the SDL window in the program, a
// stand-in in tests and benchmarks. `wake` is called from any thread, the
// rest on the loop's thread.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Sleeps until input, a wake or `timeout_seconds` (none: no limit; 0: no
  // wait), then collects what arrived. True when anything did, a wake included.
  virtual bool wait_events(std::optional<double> timeout_seconds) = 0;
  virtual std::vector<input::InputEvent> take_events() = 0;
  virtual input::Modifiers modifiers() const = 0;
  virtual bool take_close_request() = 0;
  // A close that came from the system's request to end the program (a
  // signal), not from the window; stays true once it came.
  virtual bool system_quit_requested() const { return false; }
  // Ends a sleep of `wait_events`, or the next one when none is under way.
  virtual void wake() = 0;
  virtual window::WindowInfo info() const = 0;

  virtual void attach_gui() = 0;
  virtual void detach_gui() = 0;
  virtual void gui_new_frame() = 0;
  // Shows the frame's draw data.
  virtual void render(const void* draw_data) = 0;

  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
  virtual void focus() = 0;
  virtual void begin_move_resize(window::HitRegion region) = 0;
  virtual void set_hit_regions(std::vector<window::HitRect> regions) = 0;
  virtual void set_cursor(window::Cursor cursor) = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;
  virtual std::string clipboard_text() const = 0;
};

// Opens the window of application `name` (its store under the user's
// configuration folder), creates the application and runs until a close
// request that no frame cancels. Errors: the window could not be made.
tl::expected<void, std::string> run_native_loop(std::string_view name, const NativeOptions& options,
                                                const AppCreator& create);

// The same loop on a window made by the caller, with its store: draws a
// frame at once for input, a close request or a wake, and for every repaint
// a frame asks for (at once or at the time it names), and otherwise sleeps.
// Frames keep to the display's refresh rate (60 Hz where the window cannot
// read it) on the loop's own clock, whether or not the swap waits for the
// display: one asked sooner waits for the next period.
// Returns when a close request is not cancelled by its frame.
void run_native_loop_on(NativeWindow& window, KeyValueStore& store, const NativeOptions& options,
                        const AppCreator& create);

}  // namespace veltrane::ui
