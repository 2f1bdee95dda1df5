// The GUI context: one immediate-mode toolkit instance with its frames and
// passes, its GUI memory, the ordered input path, responses, focus, input
// plug-ins and the list of named widgets. It knows no window and no GPU: the
// native loop and the headless driver both feed it `FrameInput`s and run a
// frame body, so a body runs the same in both. UI thread only, except where
// a function says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/id.hpp"
#include "kit/ui/toolkit/memory.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::ui {

using input::InputEvent;
using input::Key;
using input::Modifiers;
using input::PointerButton;

enum class ViewportCommand : std::uint8_t {
  Minimize,
  Maximize,
  Restore,
  Close,
  // Answers a close request: the window stays open.
  CancelClose,
  Focus,
  // Hands the pointer to the window system to move the window, or to resize
  // it from one edge or corner, until the button is released.
  BeginMove,
  BeginResizeNorth,
  BeginResizeSouth,
  BeginResizeEast,
  BeginResizeWest,
  BeginResizeNorthEast,
  BeginResizeSouthEast,
  BeginResizeNorthWest,
  BeginResizeSouthWest,
};

// What the window reports about itself each frame.
struct ViewportInfo {
  bool maximized = false;
  bool minimized = false;
  bool focused = true;
  bool fullscreen = false;
  Vec2 inner_size{1280.0f, 820.0f};
  float pixels_per_point = 1.0f;
  // The user or the system asked the window to close; it closes after the
  // frame unless the frame sends CancelClose.
  bool close_requested = false;
  // The system asked the program to end (SIGTERM, SIGINT), not the user:
  // nothing is left to wait for an answer. Stays set once it came.
  bool quit_requested = false;
};

struct FrameInput {
  std::uint64_t viewport_id = 0;
  Rect screen_rect{{0.0f, 0.0f}, {1280.0f, 820.0f}};
  // Seconds since any fixed start; none: the previous frame's time plus 1/60.
  std::optional<double> time;
  std::vector<InputEvent> events;  // in arrival order
  Modifiers modifiers;             // held at the frame's time
  std::optional<float> pixels_per_point;
  ViewportInfo viewport;
};

enum class CursorIcon : std::uint8_t {
  Default,
  Text,
  Move,
  ResizeVertical,
  ResizeHorizontal,
  ResizeNeSw,
  ResizeNwSe,
  Hand,
  NotAllowed,
  Crosshair,
  // Shown as the hand: neither the toolkit nor the window has a closed hand.
  Grabbing,
};

struct FrameOutput {
  int passes = 0;
  std::vector<std::string> discard_reasons;
  // When the next frame should run without new input, in seconds from now
  // (0: at once); none: wait for input.
  std::optional<double> repaint_after;
  std::vector<ViewportCommand> commands;
  std::optional<std::string> copied_text;
  // Web pages to open, each an http or https address.
  std::vector<std::string> open_urls;
  CursorIcon cursor = CursorIcon::Default;
  // The font atlas, whenever glyphs were added to it (premultiplied).
  TexturesDelta textures;
  // Physical pixels per point of the frame.
  float pixels_per_point = 1.0f;
};

// What an assistive-technology client reads about one widget.
struct AccessNode {
  Id id;
  std::string role;
  std::string label;
  std::string value;
  Rect rect;
  bool focused = false;
  bool disabled = false;
  // The number the widget holds, for widgets that hold one.
  std::optional<double> numeric_value;
  // Present only for widgets that can be selected.
  std::optional<bool> selected;
};

// What a widget responds to.
struct Sense {
  bool click = false;
  bool drag = false;
  // A pointer press gives the widget the keyboard focus.
  bool focusable = false;

  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_only() { return {true, false, false}; }
  static constexpr Sense drag_only() { return {false, true, false}; }
  static constexpr Sense focusable_click() { return {true, false, true}; }
};

struct Response {
  Id id;
  Rect rect;
  Rect interact_rect;  // rect clipped by the enclosing panels and scroll areas
  bool enabled = true;
  bool hovered = false;
  bool clicked = false;  // primary; a keyboard activation counts as one
  bool secondary_clicked = false;
  bool middle_clicked = false;
  bool double_clicked = false;
  bool triple_clicked = false;
  bool drag_started = false;
  bool dragged = false;  // held past the drag threshold
  bool drag_stopped = false;
  // The primary button went down on this widget and is still held.
  bool is_pointer_button_down_on = false;
  Vec2 drag_delta;  // pointer movement this frame while dragged
  std::optional<Vec2> pointer_position;
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  bool changed = false;  // set by the widget when its value changed
};

// Keys a focused widget keeps for itself instead of letting them move or
// drop the focus.
struct EventFilter {
  bool tab = false;
  bool horizontal_arrows = false;
  bool vertical_arrows = false;
  bool escape = false;
  friend bool operator==(const EventFilter&, const EventFilter&) = default;
};

// One entry of the per-frame list through which tests and the acceptance
// harness find widgets by name.
struct NamedWidgetRecord {
  std::string name;
  Id id;
  Rect rect;
  Rect interact_rect;
};

// One text a control or the program drew in the frame: its whole text, the
// width it drew (shortened text included), the control's rectangle, the
// part of the window its scope could show, and how far the panes around it
// can still scroll towards each side (so a part cut at a pane's edge comes
// into view). Kept only while a test asks for them.
struct DrawnTextRecord {
  std::string text;
  float drawn_width = 0.0f;
  bool shortened = false;
  Rect control;
  Rect visible;
  float scroll_up = 0.0f;
  float scroll_down = 0.0f;
  float scroll_left = 0.0f;
  float scroll_right = 0.0f;
};

class Context;
class Fonts;

// An object of the context found by its type: sees each frame's raw input
// before the UI's first pass and is told when each pass ends. The context takes the
// plug-in's lock around each call.
class InputPlugin {
 public:
  virtual ~InputPlugin() = default;
  virtual void on_input(Context& context, FrameInput& raw);
  virtual void on_end_pass(Context& context);
};

class Context {
 public:
  static constexpr int kMaxPasses = 2;
  using Body = std::function<void(Context&)>;

  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Runs one frame: the body once, or twice when the first pass asks for a
  // discard. Only the first pass gets the frame's events; a repeated pass
  // sees the held pointer, buttons, keys and modifiers, so a click or a
  // typed character acts once.
  FrameOutput run_frame(FrameInput input, const Body& body);

  // ---- the current pass -----------------------------------------------------
  int pass_index() const;
  std::uint64_t cumulative_pass_nr() const;  // passes run before this one
  std::uint64_t frame_nr() const;            // frames finished before this one
  // Asks for another pass of this frame (none beyond kMaxPasses; then a
  // repaint follows at once). What the pass did stays done.
  void request_discard(std::string reason);
  bool will_discard() const;
  // The context's very first pass, before any size is known.
  bool is_sizing_pass() const;
  // Something was laid out without being painted in this pass (the hidden
  // first layout of a menu, popup or area): unless the pass is redone, the
  // frame asks for the next one, which shows it.
  void note_hidden_layout();
  double time() const;
  Rect screen_rect() const;
  const ViewportInfo& viewport() const;
  // The native window the frame is drawn in.
  std::uint64_t viewport_id() const;
  void send_viewport_command(ViewportCommand command);
  void copy_text(std::string text);
  // Frees a renderer texture once this frame has been drawn.
  void free_texture(TextureId id);
  // The system clipboard's text, read when asked (a paste); "" without a
  // reader or with no text on the clipboard.
  std::string clipboard_text() const;
  // Installed by the shell that owns the window (or a test's driver).
  void set_clipboard_reader(std::function<std::string()> reader);
  void set_cursor(CursorIcon cursor);

  // ---- repaints (any thread) ------------------------------------------------
  // A request for a frame at once (a delay of 0 or less, or not finite) made
  // before a frame starts is answered by that frame; one made while it runs
  // makes its `repaint_after` 0. A request for a later time is kept, the
  // earliest of them, until a frame reports it: the first frame that does
  // not ask for the next one at once.
  void request_repaint();
  void request_repaint_after(double seconds);
  // Called (from the requesting thread) on each request, to wake a sleeping loop.
  void set_repaint_callback(std::function<void()> callback);

  GuiMemory& memory();
  const GuiMemory& memory() const;

  // ---- painting and style ---------------------------------------------------
  // The pass's recorded shapes, per layer; painted over the toolkit's own
  // windows' draw lists when the pass ends.
  Graphics& graphics();
  const Graphics& graphics() const;
  Styles& styles();
  const Styles& styles() const;
  // Faces and families over the toolkit's font atlas.
  Fonts& fonts();
  // The style of the effective theme; setting replaces that mode's handle.
  const StyleHandle& style() const;
  void set_style(StyleHandle style);

  // ---- output commands ------------------------------------------------------
  // Queues a web page for the shell to open; refuses anything but http and
  // https addresses.
  bool open_url(std::string_view url);
  // Web pages the desktop could not open (no browser), oldest first, since
  // the last call; the shell notes them from any thread and asks a frame.
  std::vector<std::string> take_unopened_urls();
  // What the shell calls when the desktop could not open `url`; safe from any
  // thread and after the context is gone.
  std::function<void(std::string)> unopened_url_sink();

  // ---- accessibility --------------------------------------------------------
  // Nodes are kept only while a client listens.
  void set_accessibility_client(bool active);
  bool accessibility_active() const;
  // The node of `id` in this pass (made on first use); null without a client.
  AccessNode* accessibility_node(Id id);
  // The nodes of the last finished pass.
  const std::vector<AccessNode>& accessibility_nodes() const;

  // ---- input of the current pass -------------------------------------------
  std::optional<Vec2> pointer_position() const;
  // How far the pointer moved since the previous pass (zero in a repeated
  // pass, or while the pointer is outside the window).
  Vec2 pointer_delta() const;
  bool pointer_down(PointerButton button) const;
  // Where the primary button went down, while it is held.
  std::optional<Vec2> press_origin() const;
  Modifiers modifiers() const;
  // The pass's events not consumed yet, in order (a copy).
  std::vector<InputEvent> events() const;
  // An unconsumed press (or repeat) of `key`.
  bool key_pressed(Key key) const;
  // Removes every press of `key` whose modifiers match `pattern` logically
  // and reports whether there was one. The press is gone for every later
  // reader, the toolkit's own widgets included.
  bool consume_key(Modifiers pattern, Key key);
  // Removes the pass's scroll events and returns their sum in points.
  Vec2 consume_scroll();
  // A text field is being edited (not the toolkit's wider keyboard capture).
  bool wants_keyboard_input() const;
  // Called by a focused text editor in each pass, so shortcuts and the
  // computer keyboard leave its keys alone.
  void note_text_editor_focus();

  // A widget holds the primary button (pressed on it and not released).
  bool is_dragging_widget() const;
  // Forgets every held press, so no widget goes on dragging.
  void stop_dragging();

  // ---- focus ----------------------------------------------------------------
  std::optional<Id> focused() const;
  void request_focus(Id id);
  // Drops the focus when `id` holds it.
  void surrender_focus(Id id);
  // While `id` holds the focus in this frame, the keys of `filter` are left
  // to it. Otherwise Tab (Shift+Tab) moves the focus to the next (previous)
  // focusable widget of the pass and Escape drops it, after the body.
  void set_focus_lock_filter(Id id, EventFilter filter);
  EventFilter focus_lock_filter() const;
  // The focus stays where it is after this pass's body: Tab and Escape do
  // not move or drop it (a menu moved the focus by its own keys).
  void cancel_focus_move();

  // ---- ids, enablement and responses ----------------------------------------
  Id current_id() const;
  void push_id(Id id);
  void pop_id();
  void begin_disabled(bool disabled);
  void end_disabled();
  bool enabled() const;
  Response interact(Rect rect, Id id, Sense sense);
  // The response `id` had in the previous pass; read during a pass, its
  // `hovered` and `pointer_position` are those of this pass's pointer over
  // the rectangle and window the widget had.
  std::optional<Response> read_response(Id id) const;
  // The part of the screen not yet taken by panels in this pass.
  Rect available_rect() const;
  void set_available_rect(Rect rect);

  // ---- named widgets --------------------------------------------------------
  void record_named_widget(std::string name, const Response& response);
  void record_named_widget(std::string name, Id id, Rect rect, Rect interact_rect);
  // The list of the last finished pass, in recording order.
  const std::vector<NamedWidgetRecord>& named_widgets() const;

  // The texts controls drew, for a test that checks nothing is cut: off
  // unless asked, and then the list of the last finished pass.
  void set_records_drawn_texts(bool on);
  bool records_drawn_texts() const;
  void record_drawn_text(DrawnTextRecord record);
  const std::vector<DrawnTextRecord>& drawn_texts() const;

  // ---- plug-ins -------------------------------------------------------------
  template <class T>
  T* find_plugin() {
    return static_cast<T*>(find_plugin_slot(typeid(T), nullptr));
  }
  // Runs `action(plugin)` under the plug-in's lock, adding a T first when
  // the context has none.
  template <class T, class Action>
  decltype(auto) with_plugin(Action&& action) {
    std::mutex* lock = nullptr;
    auto* plugin = static_cast<T*>(find_plugin_slot(typeid(T), &lock));
    if (plugin == nullptr) {
      plugin = static_cast<T*>(add_plugin_slot(typeid(T), std::make_unique<T>(), &lock));
    }
    std::lock_guard guard(*lock);
    return action(*plugin);
  }

  // ---- backend glue ---------------------------------------------------------
  // Makes this context the toolkit's current one (the window's backend glue
  // works on the current context).
  void make_current();
  // Called before each pass writes the toolkit's input, for the window
  // backend's own per-frame step.
  void set_backend_new_frame(std::function<void()> new_frame);
  // The toolkit's draw lists of the last pass, for the renderer (opaque here).
  const void* draw_data() const;
  // The same draw lists for the CPU renderer, one primitive per draw
  // command in paint order: clip and positions in points from the display's
  // origin, the command's vertices in first-use order with premultiplied
  // colours, texture 0 for the font atlas; callbacks as paint callbacks.
  // Reuses the meshes `out` holds.
  void frame_primitives(std::vector<ClippedPrimitive>& out) const;

  // The toolkit's id for `id` (internal widgets and benchmarks).
  static std::uint32_t toolkit_id(Id id);

 private:
  struct State;
  InputPlugin* find_plugin_slot(std::type_index type, std::mutex** lock);
  InputPlugin* add_plugin_slot(std::type_index type, std::unique_ptr<InputPlugin> plugin,
                               std::mutex** lock);
  std::vector<std::pair<InputPlugin*, std::mutex*>> plugin_list();
  void apply_event(const InputEvent& event);
  void write_toolkit_input(const FrameInput& raw, bool first_pass);
  void finish_pass();
  void move_focus_by_keyboard();

  std::unique_ptr<State> state_;
};

}  // namespace veltrane::ui
