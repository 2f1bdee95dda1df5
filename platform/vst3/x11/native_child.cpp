// The X11 side of the editor's child window, on xcb: each request's error
// comes back to its caller, so nothing process-wide (Xlib's error handler)
// is replaced inside the host.
#include "platform/vst3/x11/native_child.hpp"

#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

namespace veltrane::x11 {
namespace {

// The detail is what message() shows after "protocol error", so it names the failing call and its
// code.
NativeChildError protocol_error(std::string detail) {
  NativeChildError error = child_error(NativeChildErrorKind::Protocol);
  error.detail = std::move(detail);
  return error;
}

// xcb returns replies in malloc memory that the caller must free. A ReplyPtr is null when the
// request failed, so every use tests it first.
template <typename Reply>
struct FreeReply {
  void operator()(Reply* reply) const noexcept { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// X reports the state as it was just before the event. `command` mirrors Ctrl, so shortcuts tested
// against either field work here.
input::Modifiers modifiers_from_state(std::uint16_t state) {
  input::Modifiers modifiers;
  modifiers.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  modifiers.ctrl = (state & XCB_MOD_MASK_CONTROL) != 0;
  modifiers.alt = (state & XCB_MOD_MASK_1) != 0;
  modifiers.command = modifiers.ctrl;
  return modifiers;
}

// Creates the atom if the server does not have it yet. Each call waits for a reply, so the atoms
// are fetched once at creation; a failure gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

// Progress of one clipboard read. request_paste() moves it to Converting, an INCR answer moves it
// to Incremental, and finish_paste() or cancel_paste() puts back a fresh Idle one. `target`
// remembers which encoding was asked for last, so the fallback to Latin-1 is tried only once.
struct PasteRead {
  enum class Phase : std::uint8_t { Idle, Converting, Incremental };
  Phase phase = Phase::Idle;
  xcb_atom_t target = XCB_ATOM_NONE;
  std::string bytes;
  bool too_large = false;
};

// Owns the connection and everything created on it. create_in_parent() fills it step by step, so a
// member still at its null or zero default means that step was not reached, and the destructor
// relies on that.
struct NativeChild::State {
  xcb_connection_t* connection = nullptr;
  const xcb_setup_t* setup = nullptr;
  xcb_window_t window = 0;
  xcb_gcontext_t gc = 0;
  xcb_colormap_t colormap = 0;
  std::uint8_t depth = 24;
  bool lsb_first = true;
  int red_shift = 16;
  int green_shift = 8;
  int blue_shift = 0;
  std::thread::id owner;
  std::chrono::steady_clock::time_point created;
  ChildClock clock;

  // Size as the editor set it, or as the host set it (a host that manages
  // its embedded window sizes it itself); the window is never smaller than
  // 1 × 1.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Sizes asked for whose configure notice has not come (a host that
  // manages the window may never apply them), oldest first.
  std::deque<std::pair<std::uint32_t, std::uint32_t>> requested;
  // A size the host set that the editor has not taken yet.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> host_size;
  // The editor's size has a zero side while the real window stays at least 1 × 1. Configure
  // notices are ignored meanwhile, as they would report the substitute size.
  bool zero_size = false;
  bool keyboard = true;

  InputCollector input;
  // Keycodes now held. A press of one already in the set is an auto-repeat.
  std::set<std::uint8_t> keys_down;
  // Server time of the latest pointer or key event handled, used by copy_text() to claim the
  // clipboard.
  xcb_timestamp_t last_time = XCB_CURRENT_TIME;

  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* key_state = nullptr;

  // The last presented pixels, already in the server's format, kept so an expose or a finished put
  // can draw again without the editor.
  std::shared_ptr<const PixelFrame> frame;
  // Shared memory: one segment reused while it is large enough; a put is
  // in flight until the server's completion event.
  bool shm = false;
  xcb_shm_seg_t segment = 0;
  int segment_id = -1;
  void* segment_memory = nullptr;
  // Capacity of the segment. It grows when a frame needs more and is not reduced for smaller ones.
  std::size_t segment_bytes = 0;
  std::uint8_t shm_completion = 0;
  bool put_in_flight = false;
  // A put was asked for while another was in flight; the completion event starts it.
  bool repaint_waiting = false;

  // The clipboard.
  xcb_atom_t clipboard = XCB_ATOM_NONE;
  xcb_atom_t targets = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;
  xcb_atom_t incr = XCB_ATOM_NONE;
  // Reads rotate through four properties, so the answer to a cancelled read
  // is never taken for the current one.
  xcb_atom_t paste_properties[4] = {};
  xcb_atom_t paste_property = XCB_ATOM_NONE;
  std::size_t paste_index = 0;
  // Text offered to other clients, present only while this window owns the clipboard. It is always
  // valid UTF-8 without NUL, as copy_text() checked it.
  std::optional<std::string> owned_text;
  std::optional<ChildResult<std::string>> paste_result;
  // Set from request_paste() until the read finishes or is cancelled, so it also marks a read as
  // under way.
  std::optional<std::chrono::steady_clock::time_point> paste_deadline;
  PasteRead read;

  // Also runs when creation fails halfway, hence the test on each handle. Server objects are
  // released and flushed before the local mapping goes, and the connection closes last because the
  // requests above need it.
  ~State() {
    if (connection == nullptr) return;
    if (window != 0) xcb_destroy_window(connection, window);
    if (gc != 0) xcb_free_gc(connection, gc);
    if (colormap != 0) xcb_free_colormap(connection, colormap);
    if (segment != 0) xcb_shm_detach(connection, segment);
    xcb_flush(connection);
    if (segment_memory != nullptr) shmdt(segment_memory);
    if (key_state != nullptr) xkb_state_unref(key_state);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (xkb != nullptr) xkb_context_unref(xkb);
    xcb_disconnect(connection);
  }

  // The clock from ChildOptions, when given, replaces the steady clock for the paste deadline.
  std::chrono::steady_clock::time_point now() const {
    return clock ? clock() : std::chrono::steady_clock::now();
  }
  bool broken() const { return xcb_connection_has_error(connection) != 0; }
  // `window` becomes 0 on a destroy notice, so a child whose parent was destroyed stops being live
  // even though the connection still works.
  bool live() const { return window != 0 && !broken(); }

  // The input has red in its lowest byte, and alpha is dropped. With shifts 16, 8 and 0,
  // 0xFF332211 becomes 0x00112233; a server that wants the most significant byte first gets
  // 0x33221100.
  std::uint32_t native_pixel(std::uint32_t rgba) const {
    const std::uint32_t r = rgba & 0xff;
    const std::uint32_t g = (rgba >> 8) & 0xff;
    const std::uint32_t b = (rgba >> 16) & 0xff;
    const std::uint32_t value = (r << red_shift) | (g << green_shift) | (b << blue_shift);
    return lsb_first ? value : __builtin_bswap32(value);
  }

  void setup_keyboard();
  void setup_shared_memory();
  void release_segment();
  void put_frame();
  void put_banded(const PixelFrame& shown);
  void handle(const xcb_generic_event_t* event, const xcb_generic_event_t* next);
  void key(const xcb_key_press_event_t& event, bool pressed, bool repeat);
  void answer_selection_request(const xcb_selection_request_event_t& request);
  void selection_notified(const xcb_selection_notify_event_t& notify);
  void read_property_chunk();
  void finish_paste(ChildResult<std::string> result);
  void service_paste();
};

// Failure here is not an error for the child: key_state stays null, and key() then tracks
// modifiers only. The extension must be set up before the device can be asked for.
void NativeChild::State::setup_keyboard() {
  xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xkb == nullptr) return;
  if (xkb_x11_setup_xkb_extension(
          connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0) {
    return;
  }
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  if (device < 0) return;
  keymap = xkb_x11_keymap_new_from_device(xkb, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return;
  key_state = xkb_x11_state_new_from_device(keymap, connection, device);
}

// Only finds out whether the extension answers; the first put_frame() tries a real segment and may
// still turn `shm` off.
void NativeChild::State::setup_shared_memory() {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
  if (extension == nullptr || extension->present == 0) return;
  ReplyPtr<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
  if (!version) return;
  // The server assigns extension event numbers at run time, so the completion event's number is
  // computed from the extension's base.
  shm_completion = static_cast<std::uint8_t>(extension->first_event + XCB_SHM_COMPLETION);
  shm = true;
}

// Called with no put in flight, as the server could still be reading the memory. The fields are
// zeroed so that neither a later growth nor the destructor releases them twice.
void NativeChild::State::release_segment() {
  if (segment != 0) xcb_shm_detach(connection, segment);
  if (segment_memory != nullptr) shmdt(segment_memory);
  segment = 0;
  segment_memory = nullptr;
  segment_bytes = 0;
}

void NativeChild::State::put_banded(const PixelFrame& shown) {
  // Each put stays under the server's request limit (24 bytes of header).
  const std::uint64_t limit =
      static_cast<std::uint64_t>(xcb_get_maximum_request_length(connection)) * 4;
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(shown.width) * 4;
  // With a limit of 65535 units, or 262140 bytes, and a width of 1000, a row is 4000 bytes and 65
  // rows fit in one put. At least one row is sent, so the loop always advances.
  const std::uint64_t rows = std::max<std::uint64_t>(1, (limit - 24) / row_bytes);
  for (std::uint32_t y = 0; y < shown.height;) {
    const auto band = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, shown.height - y));
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                  static_cast<std::uint16_t>(shown.width), static_cast<std::uint16_t>(band), 0,
                  static_cast<std::int16_t>(y), 0, depth,
                  static_cast<std::uint32_t>(row_bytes * band),
                  reinterpret_cast<const std::uint8_t*>(shown.pixels.data() +
                                                        static_cast<std::size_t>(y) * shown.width));
    y += band;
  }
}

// Draws the stored frame, through shared memory if it can and in bands otherwise. present(),
// exposes and put completions all end here, so it must cope with having no frame and with a
// destroyed window.
void NativeChild::State::put_frame() {
  if (!frame || !live()) return;
  const PixelFrame& shown = *frame;
  // The server may still be reading the segment, and copying now would mix two frames. Only the
  // wish to repaint is noted; the completion handler then draws whatever frame is newest, so
  // frames in between are skipped.
  if (shm && put_in_flight) {
    repaint_waiting = true;
    return;
  }
  const std::size_t bytes = shown.pixels.size() * 4;
  if (shm && bytes > segment_bytes) {
    release_segment();
    segment_id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* memory = segment_id >= 0 ? shmat(segment_id, nullptr, 0) : reinterpret_cast<void*>(-1);
    // shmat reports failure as -1, not null. An id that was created but not mapped is removed
    // here, as System V segments otherwise outlive the process.
    if (memory == reinterpret_cast<void*>(-1)) {
      if (segment_id >= 0) shmctl(segment_id, IPC_RMID, nullptr);
      shm = false;
    } else {
      segment_memory = memory;
      segment = xcb_generate_id(connection);
      xcb_generic_error_t* failed = xcb_request_check(
          connection,
          xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(segment_id), 0));
      // Marked for removal now: the segment goes once both sides detach.
      shmctl(segment_id, IPC_RMID, nullptr);
      if (failed != nullptr) {
        // A server on another machine cannot see the segment.
        std::free(failed);
        // The server never attached this id, so it is cleared first; release_segment() then only
        // unmaps the local memory and sends no detach.
        segment = 0;
        release_segment();
        shm = false;
      } else {
        segment_bytes = bytes;
      }
    }
  }
  // Tested again because the block above may have just turned `shm` off; the same frame then goes
  // out in bands.
  if (shm) {
    std::memcpy(segment_memory, shown.pixels.data(), bytes);
    // The 1 near the end asks for a completion event. Without it put_in_flight would never be
    // cleared and later frames would wait forever.
    xcb_shm_put_image(connection, window, gc, static_cast<std::uint16_t>(shown.width),
                      static_cast<std::uint16_t>(shown.height), 0, 0,
                      static_cast<std::uint16_t>(shown.width),
                      static_cast<std::uint16_t>(shown.height), 0, 0, depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment, 0);
    put_in_flight = true;
  } else {
    put_banded(shown);
  }
  repaint_waiting = false;
  xcb_flush(connection);
}

// Turns one key event into a KeyEvent for the key and, for presses, TextEvents for what it types.
// Modifiers are updated even with the keyboard switched off, since pointer events use them too.
void NativeChild::State::key(const xcb_key_press_event_t& event, bool pressed, bool repeat) {
  const input::Modifiers modifiers = modifiers_from_state(event.state);
  input.set_modifiers(modifiers);
  if (!keyboard || key_state == nullptr) return;
  // The low eight bits are the modifier mask and bits 13 and 14 the layout group. Setting both
  // from each event keeps the xkb state right even if keys changed while another window had the
  // focus.
  xkb_state_update_mask(key_state, event.state & 0xff, 0, 0, 0, 0, (event.state >> 13) & 3);
  const xkb_keycode_t code = event.detail;
  std::optional<input::Key> key = key_from_keysym(xkb_state_key_get_one_sym(key_state, code));
  if (!key) {
    // Shifted symbols (":" on the ";" key) name their key by its first level.
    const xkb_keysym_t* syms = nullptr;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(key_state, code);
    // ":" is 0x3a, which the table lacks; level 0 of that key is ";", 0x3b, which it has. Keys
    // that give several symbols at once are left without a name.
    if (xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms) == 1) {
      key = key_from_keysym(syms[0]);
    }
  }
  if (key) {
    input.make_room(1);
    input.add(input::KeyEvent{*key, 0, pressed, repeat && pressed, modifiers});
  }
  // Text for presses, not for Ctrl shortcuts (Ctrl with Alt types on some layouts).
  if (!pressed || (modifiers.ctrl && !modifiers.alt)) return;
  char text[64];
  const int length = xkb_state_key_get_utf8(key_state, code, text, sizeof text);
  // The returned length is that of the full text, so 64 or more means the buffer was too small.
  // Cut text is dropped, not passed on in part.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return;
  std::string_view typed(text, static_cast<std::size_t>(length));
  // Reuses the paste decoder, so typed text is held to the same rules: valid UTF-8, ended by a
  // NUL, CR LF reduced to LF.
  ChildResult<std::string> decoded = clipboard_text_from_paste(typed, false);
  if (!decoded) return;
  // One text event per character; control characters give none.
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    std::size_t length_of = 1;
    const auto lead = static_cast<unsigned char>(rest[0]);
    if (lead >= 0xf0) {
      length_of = 4;
    } else if (lead >= 0xe0) {
      length_of = 3;
    } else if (lead >= 0xc0) {
      length_of = 2;
    }
    length_of = std::min(length_of, rest.size());
    const std::string_view one = rest.substr(0, length_of);
    rest.remove_prefix(length_of);
    // Controls are those below 32, DEL, and U+0080 to U+009F, which UTF-8 writes as C2 80 to C2
    // 9F. Enter and Backspace therefore reach the reader as keys and not as text.
    const bool control =
        (lead < 32 || lead == 127) ||
        (lead == 0xc2 && one.size() == 2 && static_cast<unsigned char>(one[1]) >= 0x80 &&
         static_cast<unsigned char>(one[1]) <= 0x9f);
    if (control) continue;
    input.make_room(1);
    input.add(input::TextEvent{std::string(one)});
  }
}

// `next` is the event after this one in the batch, or null at its end; only the auto-repeat test
// reads it. Neither event is freed here.
void NativeChild::State::handle(const xcb_generic_event_t* event, const xcb_generic_event_t* next) {
  // The top bit marks events sent by another client with SendEvent; those are handled like the
  // server's own.
  const std::uint8_t type = event->response_type & 0x7f;
  // Checked ahead of the switch because its number is known only at run time and cannot be a case
  // label.
  if (shm && type == shm_completion) {
    put_in_flight = false;
    if (repaint_waiting) put_frame();
    return;
  }
  switch (type) {
    case XCB_EXPOSE: {
      const auto& expose = *reinterpret_cast<const xcb_expose_event_t*>(event);
      // `count` tells how many exposes of the same series follow. The whole frame is redrawn, so
      // once, at the last one, is enough.
      if (expose.window == window && expose.count == 0) put_frame();
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& configure = *reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (configure.window != window || zero_size) return;
      if (!child_size_fits(configure.width, configure.height)) return;
      const std::pair<std::uint32_t, std::uint32_t> now{configure.width, configure.height};
      const auto asked = std::find(requested.begin(), requested.end(), now);
      // With 800 × 600, 900 × 700 and 1000 × 800 outstanding, a notice of 900 × 700 drops the
      // first two and keeps the third. The stored size stays as the editor last set it, so an old
      // notice cannot undo a newer request.
      if (asked != requested.end()) {
        // One of the editor's own sizes: the later ones are still to come.
        requested.erase(requested.begin(), asked + 1);
        return;
      }
      // No request matches, so the host chose this size. It takes effect at once, and present()
      // expects the new pixel count from here on; host_size holds it for take_host_size().
      requested.clear();
      width = now.first;
      height = now.second;
      host_size = now;
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& destroyed = *reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      // Later calls then report WindowDestroyed, and the destructor does not destroy the window
      // again.
      if (destroyed.window == window) window = 0;
      return;
    }
    case XCB_MOTION_NOTIFY: {
      const auto& motion = *reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      last_time = motion.time;
      input.make_room(1);
      input.set_modifiers(modifiers_from_state(motion.state));
      input.pointer_moved({static_cast<float>(motion.event_x), static_cast<float>(motion.event_y)});
      return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto& button = *reinterpret_cast<const xcb_button_press_event_t*>(event);
      last_time = button.time;
      const bool pressed = type == XCB_BUTTON_PRESS;
      const input::Vec2 at{static_cast<float>(button.event_x), static_cast<float>(button.event_y)};
      const input::Modifiers modifiers = modifiers_from_state(button.state);
      if (pressed) {
        // A click takes the keyboard, as clicking into any window does.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, button.time);
      }
      // X reports wheel steps as buttons 4 to 7, each with a press and a release. Only the press
      // scrolls, and neither is recorded as a held button.
      if (button.detail >= 4 && button.detail <= 7) {
        if (!pressed) return;
        // One line a click: up and left scroll the content towards its start.
        input::Vec2 lines;
        if (button.detail == 4) lines.y = 1.0f;
        if (button.detail == 5) lines.y = -1.0f;
        if (button.detail == 6) lines.x = 1.0f;
        if (button.detail == 7) lines.x = -1.0f;
        input.make_room(2);
        input.set_modifiers(modifiers);
        input.pointer_moved(at);
        // Scroll amounts are already in points here, so take_input() leaves them alone while it
        // divides pointer positions by the scale.
        input.add(input::ScrollEvent{{lines.x * kPointsPerWheelLine, lines.y * kPointsPerWheelLine},
                                     modifiers});
        return;
      }
      std::optional<input::PointerButton> which;
      switch (button.detail) {
        case 1:
          which = input::PointerButton::Primary;
          break;
        case 3:
          which = input::PointerButton::Secondary;
          break;
        case 2:
          which = input::PointerButton::Middle;
          break;
        case 8:
          which = input::PointerButton::Extra1;
          break;
        case 9:
          which = input::PointerButton::Extra2;
          break;
        default:
          return;
      }
      // One move, one button event and possibly a PointerGone.
      input.make_room(3);
      input.button(*which, pressed, at, modifiers);
      // The implicit grab kept the pointer ours while held; released outside,
      // it is gone.
      const bool outside = at.x < 0 || at.y < 0 ||
                           at.x >= static_cast<float>(std::max(width, 1u)) ||
                           at.y >= static_cast<float>(std::max(height, 1u));
      // While another button is held the grab goes on, so the pointer is gone only after the last
      // release. In a window 200 wide, x = 199 is inside and x = 200 outside.
      if (!pressed && outside && !input.any_button_pressed()) input.add(input::PointerGone{});
      return;
    }
    case XCB_LEAVE_NOTIFY: {
      const auto& leave = *reinterpret_cast<const xcb_leave_notify_event_t*>(event);
      // Starting or ending a grab also produces leave events, although the pointer has not moved;
      // only normal ones count.
      if (leave.event != window || leave.mode != XCB_NOTIFY_MODE_NORMAL) return;
      // During a drag the window still receives motion. The button release reports PointerGone if
      // it happens outside.
      if (input.any_button_pressed()) return;
      input.make_room(1);
      input.add(input::PointerGone{});
      return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      const auto& focus = *reinterpret_cast<const xcb_focus_in_event_t*>(event);
      // Details from Pointer upwards concern focus that follows the pointer or the root window,
      // not focus given to this window.
      if (focus.event != window || focus.detail >= XCB_NOTIFY_DETAIL_POINTER) return;
      // A keyboard grab, such as a window manager's shortcut, moves the focus only for a moment.
      if (focus.mode == XCB_NOTIFY_MODE_GRAB || focus.mode == XCB_NOTIFY_MODE_UNGRAB) return;
      const bool focused = type == XCB_FOCUS_IN;
      if (focused == input.focused()) return;
      // Releases made while another window has the focus never arrive here. Without clearing, the
      // next press of such a key would count as a repeat.
      if (!focused) keys_down.clear();
      input.focus_change(focused);
      return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto& pressed_key = *reinterpret_cast<const xcb_key_press_event_t*>(event);
      last_time = pressed_key.time;
      if (type == XCB_KEY_RELEASE) {
        // Auto-repeat arrives as a release and a press at the same instant:
        // the pair is one repeated press.
        if (next != nullptr && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
          const auto& again = *reinterpret_cast<const xcb_key_press_event_t*>(next);
          // Returning without touching keys_down leaves the key held, so the press that follows
          // finds it there and is marked as a repeat. The next event is handled as usual.
          if (again.detail == pressed_key.detail && again.time == pressed_key.time) return;
        }
        keys_down.erase(pressed_key.detail);
        key(pressed_key, false, false);
        return;
      }
      // insert() reports false when the key was already held.
      const bool repeat = !keys_down.insert(pressed_key.detail).second;
      key(pressed_key, true, repeat);
      return;
    }
    case XCB_SELECTION_REQUEST:
      answer_selection_request(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      return;
    case XCB_SELECTION_CLEAR: {
      const auto& clear = *reinterpret_cast<const xcb_selection_clear_event_t*>(event);
      // Another client has taken the clipboard, so the stored text must no longer be offered.
      if (clear.selection == clipboard) owned_text.reset();
      return;
    }
    case XCB_SELECTION_NOTIFY:
      selection_notified(*reinterpret_cast<const xcb_selection_notify_event_t*>(event));
      return;
    case XCB_PROPERTY_NOTIFY: {
      const auto& property = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
      // Reading a chunk deletes the property, which raises a notice too; only new values announce
      // a chunk. Changes to the properties of earlier reads are ignored.
      if (property.window == window && property.atom == paste_property &&
          property.state == XCB_PROPERTY_NEW_VALUE && read.phase == PasteRead::Phase::Incremental) {
        read_property_chunk();
      }
      return;
    }
    default:
      return;
  }
}

// Serves the clipboard to another client by writing into a property on its window. The answer
// names that property only once data was written; None tells the requestor that its target was
// refused or that no text is held.
void NativeChild::State::answer_selection_request(const xcb_selection_request_event_t& request) {
  xcb_selection_notify_event_t answer{};
  answer.response_type = XCB_SELECTION_NOTIFY;
  answer.time = request.time;
  answer.requestor = request.requestor;
  answer.selection = request.selection;
  answer.target = request.target;
  answer.property = XCB_ATOM_NONE;
  // Old clients name no property: the target stands for it.
  const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
  if (request.selection == clipboard && owned_text) {
    if (request.target == targets) {
      // What a client can ask for. The count of 3 passed below must match this list and the
      // branches that follow.
      const xcb_atom_t offered[] = {targets, utf8_string, XCB_ATOM_STRING};
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                          XCB_ATOM_ATOM, 32, 3, offered);
      answer.property = property;
    } else if (request.target == utf8_string) {
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                          utf8_string, 8, static_cast<std::uint32_t>(owned_text->size()),
                          owned_text->data());
      answer.property = property;
    } else if (request.target == XCB_ATOM_STRING) {
      // Latin-1: characters beyond it become "?".
      std::string latin1;
      // The text is known to be valid UTF-8, so the lead byte alone gives the length.
      std::size_t at = 0;
      const std::string& text = *owned_text;
      while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        length = std::min(length, text.size() - at);
        if (length == 1) {
          latin1.push_back(static_cast<char>(lead));
        } else if (length == 2 && lead <= 0xc3) {
          const auto low = static_cast<unsigned char>(text[at + 1]);
          // Leads up to 0xc3 cover U+0080 to U+00FF: C3 A9 gives (3 << 6) | 0x29 = 0xE9. A longer
          // character such as E2 82 AC becomes a single "?".
          latin1.push_back(static_cast<char>(((lead & 0x1f) << 6) | (low & 0x3f)));
        } else {
          latin1.push_back('?');
        }
        at += length;
      }
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                          XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin1.size()),
                          latin1.data());
      answer.property = property;
    }
  }
  xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&answer));
  xcb_flush(connection);
}

// The one way a read ends by itself, whether with text, an error or a timeout. Clearing the
// deadline stops service_paste() from overwriting the result, which then waits for take_paste().
void NativeChild::State::finish_paste(ChildResult<std::string> result) {
  read = PasteRead{};
  paste_result = std::move(result);
  paste_deadline.reset();
}

// The owner's first answer to a read. It holds either the whole text, a marker that chunks will
// follow, or a refusal.
void NativeChild::State::selection_notified(const xcb_selection_notify_event_t& notify) {
  if (notify.requestor != window || notify.selection != clipboard) return;
  // An answer to a read that was cancelled or replaced. Its property is deleted so the data does
  // not stay on the window.
  if (read.phase != PasteRead::Phase::Converting ||
      (notify.property != XCB_ATOM_NONE && notify.property != paste_property)) {
    if (notify.property != XCB_ATOM_NONE) xcb_delete_property(connection, window, notify.property);
    return;
  }
  if (notify.property == XCB_ATOM_NONE) {
    if (read.target == utf8_string) {
      // An owner without UTF-8 may still offer Latin-1.
      read.target = XCB_ATOM_STRING;
      // The retry uses the same property and keeps the original deadline. If it is refused as
      // well, `target` no longer matches and the read fails.
      xcb_convert_selection(connection, window, clipboard, XCB_ATOM_STRING, paste_property,
                            XCB_CURRENT_TIME);
      xcb_flush(connection);
      return;
    }
    finish_paste(tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable)));
    return;
  }
  // Lengths are requested in 4-byte units, and one more than the limit needs, so an oversized
  // value is noticed. The 1 deletes the property on reading, which for an INCR answer also tells
  // the owner to send the first chunk.
  ReplyPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 1, window, paste_property,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPasteBytes / 4 + 1),
                             nullptr));
  if (!reply) {
    finish_paste(tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable)));
    return;
  }
  if (reply->type == incr) {
    // Large answers come in chunks, each announced by a property change.
    read.phase = PasteRead::Phase::Incremental;
    read.bytes.clear();
    xcb_flush(connection);
    return;
  }
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  if (reply->bytes_after > 0 || length > kMaxPasteBytes) {
    finish_paste(tl::unexpected(child_error(NativeChildErrorKind::ClipboardTooLarge)));
    return;
  }
  // Text must come as bytes in one of the two encodings that can be decoded. The type in the reply
  // decides which, whatever was asked for.
  if (reply->format != 8 || (reply->type != utf8_string && reply->type != XCB_ATOM_STRING)) {
    finish_paste(tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable)));
    return;
  }
  const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               length);
  finish_paste(clipboard_text_from_paste(bytes, reply->type == XCB_ATOM_STRING));
}

// Takes one chunk of an INCR transfer. Deleting the property while reading it is the signal for
// the owner to write the next one, so each chunk has to be read, even an unwanted one.
void NativeChild::State::read_property_chunk() {
  ReplyPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 1, window, paste_property,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPasteBytes / 4 + 1),
                             nullptr));
  xcb_flush(connection);
  if (!reply) {
    finish_paste(tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable)));
    return;
  }
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  if (length == 0) {
    // The empty chunk ends the transfer.
    if (read.too_large) {
      finish_paste(tl::unexpected(child_error(NativeChildErrorKind::ClipboardTooLarge)));
      return;
    }
    // The encoding is taken from the type of this last, empty property.
    const bool latin1 = reply->type == XCB_ATOM_STRING;
    const std::string bytes = std::move(read.bytes);
    finish_paste(clipboard_text_from_paste(bytes, latin1));
    return;
  }
  if (read.bytes.size() + length > kMaxPasteBytes || reply->bytes_after > 0) {
    // The collected bytes are freed, but chunks are still read and thrown away so the owner can
    // finish. The error is reported at the empty chunk, or earlier by the deadline.
    read.too_large = true;
    read.bytes.clear();
  }
  if (!read.too_large) {
    read.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
  }
}

// Runs only from take_input() and request_paste(), so a timeout shows up at the next of these
// calls. Chunks do not extend the deadline: the whole transfer has to fit in it.
void NativeChild::State::service_paste() {
  if (!paste_deadline) return;
  if (now() >= *paste_deadline) {
    finish_paste(tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable)));
  }
}

NativeChild::NativeChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here, where State is a complete type, as its unique_ptr needs to delete it.
NativeChild::~NativeChild() = default;

bool NativeChild::on_owner_thread() const noexcept {
  return std::this_thread::get_id() == state_->owner;
}

// Opens a connection of its own, checks the parent, picks a visual and creates the window. Every
// early return drops `state`, whose destructor undoes the steps already taken. The calling thread
// becomes the owner.
ChildResult<std::unique_ptr<NativeChild>> NativeChild::create_in_parent(std::uint64_t parent,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height,
                                                                        ChildOptions options) {
  if (!child_size_fits(width, height)) {
    return tl::unexpected(child_error(NativeChildErrorKind::DimensionsExceeded));
  }
  // X resource ids never use their top three bits, so a larger value cannot be a window.
  if (parent == 0 || parent > 0x1fffffff) {
    return tl::unexpected(child_error(NativeChildErrorKind::InvalidParent));
  }
  auto state = std::make_unique<State>();
  state->owner = std::this_thread::get_id();
  state->created = std::chrono::steady_clock::now();
  state->clock = std::move(options.clock);
  state->width = width;
  state->height = height;
  state->zero_size = width == 0 || height == 0;
  int screen_number = 0;
  state->connection =
      xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), &screen_number);
  // xcb returns a connection object even when connecting fails, with the error stored in it; the
  // destructor still has to release it.
  if (state->connection == nullptr || xcb_connection_has_error(state->connection) != 0) {
    return tl::unexpected(protocol_error(fmt::format(
        "xcb_connect: {}", state->connection ? xcb_connection_has_error(state->connection) : 0)));
  }
  xcb_connection_t* c = state->connection;
  state->setup = xcb_get_setup(c);
  state->lsb_first = state->setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

  // The parent must exist on this display: its geometry also names its screen.
  const auto parent_window = static_cast<xcb_window_t>(parent);
  ReplyPtr<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, parent_window), nullptr));
  if (!geometry) return tl::unexpected(child_error(NativeChildErrorKind::InvalidParent));
  const xcb_screen_t* screen = nullptr;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(state->setup); it.rem != 0;
       xcb_screen_next(&it)) {
    if (it.data->root == geometry->root) screen = it.data;
  }
  if (screen == nullptr) return tl::unexpected(child_error(NativeChildErrorKind::InvalidParent));

  // A 24-bit true-colour visual; the screen's own when it is one.
  const xcb_visualtype_t* visual = nullptr;
  for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen);
       depths.rem != 0 && visual == nullptr; xcb_depth_next(&depths)) {
    if (depths.data->depth != 24) continue;
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(depths.data); v.rem != 0;
         xcb_visualtype_next(&v)) {
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) continue;
      // The first match is taken, then replaced if the screen's root visual turns up in the same
      // depth.
      if (visual == nullptr || v.data->visual_id == screen->root_visual) visual = v.data;
    }
  }
  if (visual == nullptr) return tl::unexpected(protocol_error("no 24-bit true-colour visual"));
  // The number of trailing zeros in a mask is the channel's shift: 0xff0000 gives 16 and 0xff00
  // gives 8.
  state->red_shift = std::countr_zero(visual->red_mask);
  state->green_shift = std::countr_zero(visual->green_mask);
  state->blue_shift = std::countr_zero(visual->blue_mask);
  xcb_colormap_t colormap = screen->default_colormap;
  // A window must have a colormap made for its own visual, and the screen's default one fits only
  // the root visual.
  if (visual->visual_id != screen->root_visual) {
    state->colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, state->colormap, screen->root,
                        visual->visual_id);
    colormap = state->colormap;
  }

  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t mask =
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
  // Values follow the order of the mask bits: background, border, events, colormap. The border is
  // set even though its width is 0, because inheriting it from a parent of another depth makes
  // creation fail.
  const std::uint32_t values[] = {0,  // black before the first frame
                                  0,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                      XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS |
                                      XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_PROPERTY_CHANGE,
                                  colormap};
  // The checked form waits for the server's verdict, so a failure is known here and not as a stray
  // event later.
  xcb_generic_error_t* failed = xcb_request_check(
      c, xcb_create_window_checked(c, 24, window, parent_window, 0, 0,
                                   static_cast<std::uint16_t>(std::max(width, 1u)),
                                   static_cast<std::uint16_t>(std::max(height, 1u)), 0,
                                   XCB_WINDOW_CLASS_INPUT_OUTPUT, visual->visual_id, mask, values));
  if (failed != nullptr) {
    const int code = failed->error_code;
    std::free(failed);
    // The parent went between the check and the creation.
    if (code == XCB_WINDOW) return tl::unexpected(child_error(NativeChildErrorKind::InvalidParent));
    return tl::unexpected(protocol_error(fmt::format("xcb_create_window: {}", code)));
  }
  // Stored only after success, so the destructor never destroys a window that was not created.
  state->window = window;
  state->gc = xcb_generate_id(c);
  const std::uint32_t gc_values[] = {0};
  // Graphics exposures are switched off, as handle() has no case for them.
  xcb_create_gc(c, state->gc, window, XCB_GC_GRAPHICS_EXPOSURES, gc_values);
  state->clipboard = intern(c, "CLIPBOARD");
  state->targets = intern(c, "TARGETS");
  state->utf8_string = intern(c, "UTF8_STRING");
  state->incr = intern(c, "INCR");
  for (std::size_t i = 0; i < 4; ++i) {
    state->paste_properties[i] = intern(c, fmt::format("VELTRANE_PASTE_{}", i));
  }
  state->paste_property = state->paste_properties[0];
  if (options.allow_shared_memory) state->setup_shared_memory();
  state->setup_keyboard();
  // Mapped last, when atoms, shared memory and keyboard are ready for the events that showing the
  // window brings.
  xcb_map_window(c, window);
  xcb_flush(c);
  return std::unique_ptr<NativeChild>(new NativeChild(std::move(state)));
}

std::uint32_t NativeChild::window() const noexcept { return state_->window; }

// For a run loop to watch, with dispatch() called when it is readable. xcb can also read events
// while it waits for a reply; those sit in its queue and do not make the descriptor readable
// again.
int NativeChild::connection_fd() const noexcept {
  return xcb_get_file_descriptor(state_->connection);
}

// May change from SharedMemory to BandedPuts while presenting, because the segment is first tried
// there.
PresentPath NativeChild::present_path() const noexcept {
  return state_->shm ? PresentPath::SharedMemory : PresentPath::BandedPuts;
}

std::thread::id NativeChild::owner_thread() const noexcept { return state_->owner; }

std::pair<std::uint32_t, std::uint32_t> NativeChild::size() const noexcept {
  return {state_->width, state_->height};
}

// Hands over a size once. If the host resized several times in between, only the last size is
// seen.
std::optional<std::pair<std::uint32_t, std::uint32_t>> NativeChild::take_host_size() noexcept {
  return std::exchange(state_->host_size, std::nullopt);
}

// Returns from the calling method, so it fits only members that return a ChildResult. The thread
// is checked first, before any state that the owner thread may be changing is read.
#define VT_CHILD_REQUIRE_WINDOW()                                                                  \
  do {                                                                                             \
    if (!on_owner_thread()) return tl::unexpected(child_error(NativeChildErrorKind::WrongThread)); \
    if (!state_->live())                                                                           \
      return tl::unexpected(child_error(NativeChildErrorKind::WindowDestroyed));                   \
  } while (false)

// Stores the new size before asking the server and puts the old one back if the request fails, so
// the size and zero_size always agree.
ChildResult<void> NativeChild::set_size(std::uint32_t width, std::uint32_t height) {
  VT_CHILD_REQUIRE_WINDOW();
  if (!child_size_fits(width, height)) {
    return tl::unexpected(child_error(NativeChildErrorKind::DimensionsExceeded));
  }
  State& s = *state_;
  const std::uint32_t old_width = s.width;
  const std::uint32_t old_height = s.height;
  s.zero_size = width == 0 || height == 0;
  s.width = width;
  s.height = height;
  // X refuses a window with a zero side, so each is raised to 1.
  const std::uint32_t values[] = {std::max(width, 1u), std::max(height, 1u)};
  xcb_generic_error_t* failed = xcb_request_check(
      s.connection,
      xcb_configure_window_checked(s.connection, s.window,
                                   XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values));
  if (failed != nullptr) {
    const int code = failed->error_code;
    std::free(failed);
    s.zero_size = old_width == 0 || old_height == 0;
    s.width = old_width;
    s.height = old_height;
    return tl::unexpected(protocol_error(fmt::format("xcb_configure_window: {}", code)));
  }
  // A host that never applies them leaves them outstanding; only the last
  // few can still come.
  if (s.requested.size() >= kMaxOutstandingSizes) s.requested.pop_front();
  // Records the size sent, not the one asked for, since the configure notice will carry that: 0 ×
  // 50 is noted as 1 × 50.
  s.requested.emplace_back(values[0], values[1]);
  return {};
}

void NativeChild::dispatch() {
  if (!on_owner_thread() || state_->connection == nullptr) return;
  State& s = *state_;
  // Everything waiting is read first, so a key release can look at the event
  // after it.
  std::vector<xcb_generic_event_t*> events;
  while (xcb_generic_event_t* event = xcb_poll_for_event(s.connection)) events.push_back(event);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Type 0 is the error of an unchecked request, not an event, and is skipped.
    if (events[i]->response_type != 0) {
      s.handle(events[i], i + 1 < events.size() ? events[i + 1] : nullptr);
    }
  }
  // Freed only after the loop, because handling one event may read the one after it.
  for (xcb_generic_event_t* event : events) std::free(event);
}

// The focus query is used only for its round trip. Requests are processed in order, so once its
// reply is here the events caused by earlier requests can be dispatched. Freeing a null reply is
// harmless.
void NativeChild::wait_for_server() {
  if (!on_owner_thread() || state_->connection == nullptr) return;
  std::free(xcb_get_input_focus_reply(state_->connection, xcb_get_input_focus(state_->connection),
                                      nullptr));
  dispatch();
}

// One frame of input: pending events are dispatched, an overdue paste is failed, and pixels become
// points. `scale` is pixels per point.
ChildResult<ChildInput> NativeChild::take_input(float scale) {
  VT_CHILD_REQUIRE_WINDOW();
  State& s = *state_;
  // Event coordinates are 16-bit, so 32768 bounds them. A tiny scale such as 1e-36 is finite and
  // positive, yet 32768 divided by it overflows a float.
  const bool valid = std::isfinite(scale) && scale > 0.0f && std::isfinite(32768.0f / scale) &&
                     std::isfinite(static_cast<float>(s.width) / scale) &&
                     std::isfinite(static_cast<float>(s.height) / scale);
  if (!valid) return tl::unexpected(child_error(NativeChildErrorKind::InvalidScale));
  dispatch();
  s.service_paste();
  ChildInput frame;
  frame.events = s.input.take();
  // At scale 2, pixel 300 becomes point 150. Only these two kinds are converted here.
  for (input::InputEvent& event : frame.events) {
    if (auto* moved = std::get_if<input::PointerMoved>(&event)) {
      moved->position = {moved->position.x / scale, moved->position.y / scale};
    } else if (auto* button = std::get_if<input::PointerButtonEvent>(&event)) {
      button->position = {button->position.x / scale, button->position.y / scale};
    }
  }
  frame.screen_size = {static_cast<float>(s.width) / scale, static_cast<float>(s.height) / scale};
  frame.pixels_per_point = scale;
  frame.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.created).count();
  frame.modifiers = s.input.modifiers();
  frame.focused = s.input.focused();
  return frame;
}

// Takes one RGBA value per pixel for the current size, which may be one the host has set since the
// last frame. Success means the frame was stored; drawing may wait for the put in flight.
ChildResult<void> NativeChild::present(std::span<const std::uint32_t> pixels) {
  VT_CHILD_REQUIRE_WINDOW();
  State& s = *state_;
  if (!child_size_fits(s.width, s.height)) {
    return tl::unexpected(child_error(NativeChildErrorKind::DimensionsExceeded));
  }
  const std::uint64_t area = static_cast<std::uint64_t>(s.width) * s.height;
  if (pixels.size() != area) {
    NativeChildError error = child_error(NativeChildErrorKind::PixelCountMismatch);
    error.expected = area;
    error.received = pixels.size();
    return tl::unexpected(std::move(error));
  }
  // An empty child has nothing to draw, and the previous frame stays stored.
  if (area == 0) return {};
  auto shown = std::make_shared<PixelFrame>();
  try {
    shown->pixels.resize(pixels.size());
  } catch (const std::bad_alloc&) {
    return tl::unexpected(child_error(NativeChildErrorKind::PresentationAllocationFailed));
  }
  shown->width = s.width;
  shown->height = s.height;
  std::transform(pixels.begin(), pixels.end(), shown->pixels.begin(),
                 [&s](std::uint32_t rgba) { return s.native_pixel(rgba); });
  // A new buffer replaces the old one, so whoever still holds a frame from frame() keeps its
  // pixels unchanged.
  s.frame = std::move(shown);
  s.put_frame();
  return {};
}

// Queued key and text events are dropped whichever way it is switched, so none from before the
// change is delivered after it. It needs no live window.
ChildResult<void> NativeChild::set_keyboard(bool on) {
  if (!on_owner_thread()) return tl::unexpected(child_error(NativeChildErrorKind::WrongThread));
  state_->keyboard = on;
  state_->input.drop_keyboard_events();
  return {};
}

std::shared_ptr<const PixelFrame> NativeChild::frame() const { return state_->frame; }

ChildResult<void> NativeChild::copy_text(std::string_view text) {
  VT_CHILD_REQUIRE_WINDOW();
  State& s = *state_;
  // Checked before the clipboard is claimed, so refused text leaves its present owner in place.
  ChildResult<std::string> converted = clipboard_text_for_copy(text);
  if (!converted) return tl::unexpected(std::move(converted.error()));
  xcb_set_selection_owner(s.connection, s.window, s.clipboard, s.last_time);
  ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr));
  // The server ignores a claim older than the current owner's and sends no error, so the only way
  // to know is to ask who owns it now. The text is stored only once that is confirmed.
  if (!owner || owner->owner != s.window) {
    return tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable));
  }
  s.owned_text = std::move(*converted);
  return {};
}

// Starts a read and drops an earlier one along with any result not yet collected. The answer
// arrives through later events, to be picked up with take_paste().
ChildResult<void> NativeChild::request_paste() {
  VT_CHILD_REQUIRE_WINDOW();
  State& s = *state_;
  s.paste_result.reset();
  s.read = PasteRead{};
  s.read.phase = PasteRead::Phase::Converting;
  s.read.target = s.utf8_string;
  s.paste_deadline = s.now() + std::chrono::seconds(2);
  // Moves on before use: the first read takes property 1, and index 3 is followed by 0.
  s.paste_index = (s.paste_index + 1) % 4;
  s.paste_property = s.paste_properties[s.paste_index];
  // Clears anything an earlier read left there, so what is read next belongs to this request.
  xcb_delete_property(s.connection, s.window, s.paste_property);
  xcb_convert_selection(s.connection, s.window, s.clipboard, s.utf8_string, s.paste_property,
                        XCB_CURRENT_TIME);
  xcb_flush(s.connection);
  dispatch();
  s.service_paste();
  return {};
}

// Nothing is sent to the owner. A late answer finds the phase Idle, and selection_notified() only
// deletes its property.
ChildResult<void> NativeChild::cancel_paste() {
  if (!on_owner_thread()) return tl::unexpected(child_error(NativeChildErrorKind::WrongThread));
  state_->paste_result.reset();
  state_->paste_deadline.reset();
  state_->read = PasteRead{};
  return {};
}

// Gives the result once; until then paste_busy() stays true, even though the transfer is over.
std::optional<ChildResult<std::string>> NativeChild::take_paste() {
  return std::exchange(state_->paste_result, std::nullopt);
}

bool NativeChild::paste_busy() const noexcept {
  return state_->paste_result.has_value() || state_->paste_deadline.has_value();
}

}  // namespace veltrane::x11
