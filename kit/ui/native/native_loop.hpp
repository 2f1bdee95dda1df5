// The application shell around the native window: runs the GUI context's
// frames in the window, sleeps until input, a repaint request or a requested
// time, and saves the application and the persisted GUI memory every 30 s
// and when the window closes.
#pragma once

#include <functional>
#include <memory>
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

// Opens the window of application `name` (its store under the user's
// configuration folder), creates the application and runs until a close
// request that no frame cancels. Errors: the window could not be made.
tl::expected<void, std::string> run_native_loop(std::string_view name, const NativeOptions& options,
                                                const AppCreator& create);

}  // namespace veltrane::ui
