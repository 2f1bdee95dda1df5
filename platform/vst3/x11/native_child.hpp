// The plug-in editor's own X11 window: a child of the window a host hands to
// the view, on a connection of its own. It collects the window's input as the
// GUI toolkit's events, shows CPU-rendered frames, and carries the editor's
// side of the CLIPBOARD selection. Everything but teardown runs on the thread
// that created it (the host's UI thread); nothing here installs process-wide
// handlers, so it behaves inside any host.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "platform/input/input_event.hpp"

namespace veltrane::x11 {

enum class NativeChildErrorKind : std::uint8_t {
  WrongThread,
  InvalidParent,
  DimensionsExceeded,
  InvalidScale,
  PixelCountMismatch,
  WindowDestroyed,
  PresentationAllocationFailed,
  ClipboardTooLarge,
  ClipboardUnavailable,
  Protocol,
};

struct NativeChildError {
  NativeChildErrorKind kind = NativeChildErrorKind::Protocol;
  std::uint64_t expected = 0;  // pixel count mismatch
  std::uint64_t received = 0;
  std::string detail;  // protocol
  std::string message() const;
};

NativeChildError child_error(NativeChildErrorKind kind);

template <typename T>
using ChildResult = tl::expected<T, NativeChildError>;

// Each side at most 8192 pixels, the area at most 16777216.
inline constexpr std::uint32_t kMaxChildSide = 8192;
inline constexpr std::uint64_t kMaxChildArea = 16777216;
bool child_size_fits(std::uint32_t width, std::uint32_t height) noexcept;

// Queued events never exceed this; an overflow replaces the backlog by the
// reset sequence (buttons released, pointer gone, focus lost and regained).
inline constexpr std::size_t kMaxQueuedEvents = 512;
// Sizes set whose configure notice may still come.
inline constexpr std::size_t kMaxOutstandingSizes = 16;
// One wheel click is one line; a line is as many points as the program's
// window scrolls for one wheel step.
inline constexpr float kPointsPerWheelLine = 50.0f;

// A shown frame in the window's own pixel layout.
struct PixelFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
};

// One frame's input for the GUI: positions and the screen in points.
struct ChildInput {
  std::vector<input::InputEvent> events;
  input::Vec2 screen_size;  // points
  float pixels_per_point = 1.0f;
  double time = 0.0;  // seconds since the window was made
  input::Modifiers modifiers;
  bool focused = false;
};

// The collector behind the window: keeps the 512-event cap and the reset
// sequence. Positions are physical pixels until a frame takes them.
class InputCollector {
 public:
  // Makes room for `count` events: on overflow the queue is replaced by the
  // reset sequence.
  void make_room(std::size_t count);
  void add(input::InputEvent event) { events_.push_back(std::move(event)); }
  void set_modifiers(const input::Modifiers& modifiers) { modifiers_ = modifiers; }
  void pointer_moved(input::Vec2 position);
  // Stores the button's state and adds its event at `position`.
  void button(input::PointerButton button, bool pressed, input::Vec2 position,
              const input::Modifiers& modifiers);
  // Releases every pressed button (in order) at the last position, then the
  // pointer is gone.
  void release_all_buttons();
  void focus_change(bool focused);
  bool any_button_pressed() const noexcept;
  bool focused() const noexcept { return focused_; }
  const input::Modifiers& modifiers() const noexcept { return modifiers_; }
  // Drops every queued key and text event.
  void drop_keyboard_events();
  std::vector<input::InputEvent> take();
  const std::deque<input::InputEvent>& events() const noexcept { return events_; }

 private:
  // A deque: growing never moves the queued events.
  std::deque<input::InputEvent> events_;
  input::Vec2 last_position_;
  bool pressed_[input::kPointerButtonCount] = {};
  input::Modifiers modifiers_;
  bool focused_ = false;
};

// X keysym to the GUI's key by the editor's key table; none for any other.
std::optional<input::Key> key_from_keysym(std::uint32_t keysym) noexcept;

// Text on its way to the clipboard: UTF-8 without NUL, at most 32767 UTF-16
// units; line ends stay LF on X11.
ChildResult<std::string> clipboard_text_for_copy(std::string_view text);
// Clipboard bytes on their way in: at most 65536, up to the first NUL, CR LF
// folded to LF; Latin-1 (STRING) is widened, UTF-8 must be valid.
ChildResult<std::string> clipboard_text_from_paste(std::string_view bytes, bool latin1);
inline constexpr std::size_t kMaxCopyUnits = 32767;
inline constexpr std::size_t kMaxPasteBytes = 65536;

enum class PresentPath : std::uint8_t { SharedMemory, BandedPuts };

using ChildClock = std::function<std::chrono::steady_clock::time_point()>;

struct ChildOptions {
  // The X display to connect to; DISPLAY when empty.
  std::string display;
  // Off forces banded puts even where the server offers MIT-SHM.
  bool allow_shared_memory = true;
  // The clock of the paste deadline; the steady clock when empty.
  ChildClock clock;
};

class NativeChild {
 public:
  struct State;

  // A visible child of `parent` (an X window id), width × height physical
  // pixels (0 becomes 1 for the window, the stored size keeps the 0).
  static ChildResult<std::unique_ptr<NativeChild>> create_in_parent(std::uint64_t parent,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height,
                                                                    ChildOptions options = {});
  ~NativeChild();
  NativeChild(const NativeChild&) = delete;
  NativeChild& operator=(const NativeChild&) = delete;

  // The window's X id (0 once destroyed) and the connection's descriptor,
  // which the host watches for the editor.
  std::uint32_t window() const noexcept;
  int connection_fd() const noexcept;
  PresentPath present_path() const noexcept;
  std::thread::id owner_thread() const noexcept;

  // The window's size: the one last set, or the one the host gave the
  // window itself (a host that manages its embedded window).
  std::pair<std::uint32_t, std::uint32_t> size() const noexcept;
  ChildResult<void> set_size(std::uint32_t width, std::uint32_t height);
  // The size the host gave the window since the last call, if it did; a
  // configure notice of a size set here is not one.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> take_host_size() noexcept;
  // Reads every waiting X event (from the host's descriptor callback and
  // every frame); owner thread only, otherwise nothing happens.
  void dispatch();
  // A round trip to the server, then dispatch: everything the server did
  // before (a frame's puts, events sent to the window) has been seen.
  void wait_for_server();
  // The input collected since the last frame, at `scale` pixels a point.
  ChildResult<ChildInput> take_input(float scale);
  // Shows width × height renderer pixels (premultiplied RGBA, red in the
  // lowest byte) and keeps them for repaints.
  ChildResult<void> present(std::span<const std::uint32_t> pixels);
  // Off drops queued key and text events and adds no more.
  ChildResult<void> set_keyboard(bool on);
  // The pixels last shown, in the window's layout (null before the first).
  std::shared_ptr<const PixelFrame> frame() const;

  // The CLIPBOARD selection, owned while the window lives.
  ChildResult<void> copy_text(std::string_view text);
  ChildResult<void> request_paste();
  ChildResult<void> cancel_paste();
  std::optional<ChildResult<std::string>> take_paste();
  bool paste_busy() const noexcept;

 private:
  explicit NativeChild(std::unique_ptr<State> state);
  bool on_owner_thread() const noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace veltrane::x11
