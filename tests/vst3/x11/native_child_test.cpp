// The editor's X11 child window: the parts without a server by tables, the
// window itself in a virtual X server of the test's own.
#include "platform/vst3/x11/native_child.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::x11 {
namespace {

using input::InputEvent;
namespace keys = input::keys;

// Lower and upper case give the same key, and the keypad's digits and signs fold onto the plain
// ones, so a shortcut does not depend on Shift or on which block was used. A keysym without a key
// gives nullopt, which says nothing about whether it can type text.
TEST(NativeChildPieces, KeyTable) {
  struct Case {
    std::uint32_t keysym;
    std::optional<input::Key> key;
  };
  // The high key codes are not one unbroken run, so a single offset cannot produce them. From
  // 0xffbe to 0xffc9 is 11 steps, as is 0x4000003A to 0x40000045, but the next keysym, 0xffca,
  // jumps to 0x40000068 and starts a second run of 11 steps that ends at 0xffd5.
  const Case cases[] = {
      {0xff08, keys::kBackspace},
      {0xff09, keys::kTab},
      {0xff0d, keys::kEnter},
      {0xff8d, keys::kEnter},
      {0xff1b, keys::kEscape},
      {0x20, keys::kSpace},
      {0xff55, keys::kPageUp},
      {0xff56, keys::kPageDown},
      {0xff57, keys::kEnd},
      {0xff50, keys::kHome},
      {0xff51, keys::kLeft},
      {0xff52, keys::kUp},
      {0xff53, keys::kRight},
      {0xff54, keys::kDown},
      {0xff63, keys::kInsert},
      {0xffff, keys::kDelete},
      {'v', keys::kV},
      {'V', keys::kV},
      {'0', '0'},
      {0xffb7, '7'},
      {0xffad, '-'},
      {0xffae, '.'},
      {0xffaf, '/'},
      {0xffbe, 0x4000003A},
      {0xffc9, 0x40000045},
      {0xffca, 0x40000068},
      {0xffd5, 0x40000073},
      {';', ';'},
      {'=', '='},
      {',', keys::kComma},
      {'`', '`'},
      {'[', '['},
      {'\\', '\\'},
      {']', ']'},
      {'\'', '\''},
      {0xffab, std::nullopt},  // KP +
      {0xffaa, std::nullopt},  // KP *
      {0xffe3, std::nullopt},  // Control on its own
      {0x3a, std::nullopt},    // ":" is Shift+";" and is found by its first level
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_from_keysym(c.keysym), c.key) << std::hex << c.keysym;
  }
}

// The limit for copying counts UTF-16 units and not bytes: 32767 pass and 32768 do not. The astral
// character is four bytes but two units, so 32765 + 2 = 32767 still fits while 32766 + 2 = 32768
// is refused.
TEST(NativeChildPieces, CopiedText) {
  const std::string astral = "\xf0\x9f\x8e\xb9";  // two UTF-16 units
  struct Case {
    std::string text;
    std::optional<NativeChildErrorKind> error;
  };
  // The row with an embedded NUL passes its length, because a plain literal would end at the NUL
  // and test "a" instead. That text and the two malformed UTF-8 sequences are refused whole; no
  // shortened or repaired copy is made.
  const Case cases[] = {
      {"a\nb", std::nullopt},
      {std::string(32767, 'x'), std::nullopt},
      {std::string(32768, 'x'), NativeChildErrorKind::ClipboardTooLarge},
      {std::string(32765, 'x') + astral, std::nullopt},
      {std::string(32766, 'x') + astral, NativeChildErrorKind::ClipboardTooLarge},
      {std::string("a\0b", 3), NativeChildErrorKind::ClipboardUnavailable},
      {"\xc3(", NativeChildErrorKind::ClipboardUnavailable},
      {"\xed\xa0\x80", NativeChildErrorKind::ClipboardUnavailable},  // a surrogate
  };
  for (const Case& c : cases) {
    const ChildResult<std::string> copied = clipboard_text_for_copy(c.text);
    if (c.error) {
      ASSERT_FALSE(copied) << c.text.size();
      EXPECT_EQ(copied.error().kind, *c.error);
    } else {
      ASSERT_TRUE(copied) << c.text.size();
      EXPECT_EQ(*copied, c.text) << "line ends stay LF";
    }
  }
}

// Pasting turns CR LF into LF, keeps a lone CR and cuts at the first NUL. Its limit is 65536
// bytes, measured before the cut: "z", a NUL and 65536 more bytes are refused although the text
// before the NUL is one letter.
TEST(NativeChildPieces, PastedText) {
  struct Case {
    std::string bytes;
    // Says how to read the bytes. With it set, 0xE9 becomes the two UTF-8 bytes C3 A9; without it
    // the input has to be valid UTF-8, so a stray 0xFF is an error.
    bool latin1;
    // A row sets either text or error, and the loop picks its branch by error.
    std::optional<std::string> text;
    std::optional<NativeChildErrorKind> error;
  };
  const Case cases[] = {
      {"a\r\nb\rc\n", false, "a\nb\rc\n", std::nullopt},
      {std::string("ab\0cd", 5), false, "ab", std::nullopt},
      {std::string(65536, 'y'), false, std::string(65536, 'y'), std::nullopt},
      {std::string(65537, 'y'), false, std::nullopt, NativeChildErrorKind::ClipboardTooLarge},
      {std::string("z\0", 2) + std::string(65536, 'y'), false, std::nullopt,
       NativeChildErrorKind::ClipboardTooLarge},
      {"\xff", false, std::nullopt, NativeChildErrorKind::ClipboardUnavailable},
      {"caf\xe9", true, "caf\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    const ChildResult<std::string> pasted = clipboard_text_from_paste(c.bytes, c.latin1);
    if (c.error) {
      ASSERT_FALSE(pasted);
      EXPECT_EQ(pasted.error().kind, *c.error);
    } else {
      ASSERT_TRUE(pasted) << pasted.error().message();
      EXPECT_EQ(*pasted, *c.text);
    }
  }
}

TEST(NativeChildPieces, Messages) {
  NativeChildError mismatch = child_error(NativeChildErrorKind::PixelCountMismatch);
  // The numbers and the detail are filled in after child_error has made the error, and message()
  // puts them into the sentence when it is asked.
  mismatch.expected = 100;
  mismatch.received = 99;
  EXPECT_EQ(mismatch.message(), "Native child expected 100 pixels, received 99");
  NativeChildError protocol = child_error(NativeChildErrorKind::Protocol);
  protocol.detail = "Invalid child timer period";
  EXPECT_EQ(protocol.message(), "Native child protocol error: Invalid child timer period");
  EXPECT_EQ(child_error(NativeChildErrorKind::ClipboardTooLarge).message(),
            "Clipboard text exceeds the supported size");
  // Two limits apply, one on the side and one on the area. 8192 × 2048 is 16777216 pixels and
  // fits, 8193 × 1 is tiny but too wide, and 4096 × 4097 keeps to the side limit but has 4096
  // pixels more than the first.
  EXPECT_TRUE(child_size_fits(8192, 2048));
  EXPECT_FALSE(child_size_fits(8193, 1));
  EXPECT_FALSE(child_size_fits(4096, 4097));
}

TEST(NativeChildPieces, FocusLossReleasesHeldButtons) {
  InputCollector collector;
  collector.focus_change(true);
  collector.button(input::PointerButton::Primary, true, {5, 6}, {});
  // Empties the queue of the focus gain and the press, so that what is taken next comes from the
  // focus loss alone. The collector still remembers the held button after this.
  collector.take();
  collector.focus_change(false);
  const std::vector<InputEvent> events = collector.take();
  // The order is part of the contract: the button is released first, at its last known position,
  // then the pointer goes, then focus is lost. A reader that handled focus loss first could see a
  // release it no longer expects.
  ASSERT_EQ(events.size(), 3u);
  const auto* released = std::get_if<input::PointerButtonEvent>(&events[0]);
  ASSERT_NE(released, nullptr);
  EXPECT_FALSE(released->pressed);
  EXPECT_EQ(released->button, input::PointerButton::Primary);
  EXPECT_EQ(released->position, (input::Vec2{5, 6}));
  EXPECT_TRUE(std::holds_alternative<input::PointerGone>(events[1]));
  EXPECT_EQ(std::get<input::FocusEvent>(events[2]).focused, false);
}

TEST(NativeChildPieces, OverflowBecomesTheResetSequence) {
  InputCollector collector;
  collector.focus_change(true);
  collector.button(input::PointerButton::Secondary, true, {1, 2}, {});
  while (collector.events().size() < kMaxQueuedEvents) collector.add(input::PointerGone{});
  // The queue is full, so room for one more event is made by throwing the backlog away and queuing
  // a reset. The reader loses the old events but still ends with the Secondary button up and the
  // right focus state.
  collector.make_room(1);
  const std::vector<InputEvent> events = collector.take();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(std::get<input::PointerButtonEvent>(events[0]).pressed);
  EXPECT_TRUE(std::holds_alternative<input::PointerGone>(events[1]));
  EXPECT_FALSE(std::get<input::FocusEvent>(events[2]).focused);
  // Focus is reported lost and then regained, because the collector was focused when it
  // overflowed; ending on the loss would leave the editor thinking that it has no keyboard.
  EXPECT_TRUE(std::get<input::FocusEvent>(events[3]).focused) << "regained while focused";
}

// The window itself, under a virtual X server.
class NativeChildWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so the tests below may take a
    // display for granted.
    if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
  }
  ChildOptions options(bool shared_memory = true) const {
    ChildOptions o;
    o.display = test::virtual_display();
    // False forbids shared memory and so forces the other way of presenting; true merely permits
    // it.
    o.allow_shared_memory = shared_memory;
    return o;
  }
};

// Waits for the server first, so that what the host connection has already sent is in the child's
// queue before it is drained. The scale turns window pixels into points. EXPECT is used since
// ASSERT needs a function that returns void; after a failure the caller gets an empty list.
std::vector<InputEvent> take_events(NativeChild& child, float scale = 1.0f) {
  child.wait_for_server();
  ChildResult<ChildInput> taken = child.take_input(scale);
  EXPECT_TRUE(taken);
  return taken ? taken->events : std::vector<InputEvent>{};
}

// Round trips on the host's connection until `count` children are left; the
// server ends a dropped child's window when it reads its connection's close.
bool children_settle(const test::HostWindow& host, std::size_t count) {
  // Each children() call asks the server again, so the loop needs no sleep. The bound turns a
  // window that never goes away into a failed test and not a hang.
  for (int i = 0; i < 2000; ++i) {
    if (host.children().size() == count) return true;
  }
  return false;
}

TEST_F(NativeChildWindow, CreationChecksSizeAndParent) {
  test::HostWindow host(800, 600);
  struct Case {
    std::uint64_t parent;
    std::uint32_t width, height;
    NativeChildErrorKind error;
  };
  // A parent arrives as 64 bits while an X window id has 32. The last row would become 0 if it
  // were cut down, so the range has to be checked before the conversion. 0x1fffff00 does fit, but
  // names no window that exists.
  const Case cases[] = {
      {host.window(), 8193, 10, NativeChildErrorKind::DimensionsExceeded},
      {host.window(), 4096, 4097, NativeChildErrorKind::DimensionsExceeded},
      {0, 10, 10, NativeChildErrorKind::InvalidParent},
      {0x1fffff00, 10, 10, NativeChildErrorKind::InvalidParent},
      {std::uint64_t{1} << 40, 10, 10, NativeChildErrorKind::InvalidParent},
  };
  for (const Case& c : cases) {
    auto child = NativeChild::create_in_parent(c.parent, c.width, c.height, options());
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, c.error) << child.error().message();
  }
  EXPECT_TRUE(host.children().empty()) << "a refused child makes no window";
  {
    // The largest allowed size, in a scope of its own: leaving it drops the child, and the host's
    // list of children must then become empty.
    auto child = NativeChild::create_in_parent(host.window(), 8192, 2048, options());
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_EQ(host.children(), std::vector<xcb_window_t>{(*child)->window()});
  }
  EXPECT_TRUE(children_settle(host, 0)) << "a dropped child leaves no window";
}

TEST_F(NativeChildWindow, ShowsFramesUnchangedByEitherPath) {
  test::HostWindow host(400, 300);
  for (const bool shared : {true, false}) {
    auto child = NativeChild::create_in_parent(host.window(), 64, 48, options(shared));
    ASSERT_TRUE(child) << child.error().message();
    NativeChild& c = **child;
    // Only the run without shared memory pins its path. Allowing shared memory does not promise
    // it, so the other run checks the pixels and leaves the path open.
    if (!shared) {
      EXPECT_EQ(c.present_path(), PresentPath::BandedPuts);
    }
    c.wait_for_server();
    const std::vector<std::uint32_t> before = host.pixels(c.window(), 64, 48);
    ASSERT_EQ(before.size(), 64u * 48u);
    for (std::uint32_t pixel : before) ASSERT_EQ(pixel, 0u) << "black before the first frame";

    std::vector<std::uint32_t> rgba(64 * 48);
    // The three channels follow different patterns, so swapped channels and shifted pixels show
    // up. Since 251 is no multiple of the 64-pixel row, red also differs from one row to the next.
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      const auto r = static_cast<std::uint32_t>(i % 251);
      const auto g = static_cast<std::uint32_t>((i / 7) % 256);
      const auto b = static_cast<std::uint32_t>((i * 13) % 256);
      rgba[i] = 0xff000000u | (b << 16) | (g << 8) | r;
    }
    ASSERT_TRUE(c.present(rgba));
    // Drawing and reading use two different connections, and the server keeps no order between
    // them. Waiting here makes sure that the frame has been handled before the host reads the
    // window.
    c.wait_for_server();
    const std::vector<std::uint32_t> shown = host.pixels(c.window(), 64, 48);
    ASSERT_EQ(shown.size(), rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      const std::uint32_t v = rgba[i];
      // Input has red in the low byte, while the window's pixels have blue there. Pixel 300 has r
      // = 49, g = 42 and b = 60, so 0xff3c2a31 goes in and 0x312a3c must come out, with the alpha
      // byte cleared.
      const std::uint32_t expected = ((v & 0xff) << 16) | (v & 0xff00) | ((v >> 16) & 0xff);
      ASSERT_EQ(shown[i], expected) << "pixel " << i << (shared ? " shared memory" : " banded");
    }
    // A pixel count that is not the window's is refused.
    const ChildResult<void> short_frame = c.present(std::span(rgba).first(99));
    ASSERT_FALSE(short_frame);
    EXPECT_EQ(short_frame.error().message(), "Native child expected 3072 pixels, received 99");
  }
}

TEST_F(NativeChildWindow, BandsCoverATallFrame) {
  // 5.8 MB: bands wherever the server's request limit is under it. Read
  // back whole, so it stays on the 1600 × 1000 screen.
  test::HostWindow host(1600, 1000);
  auto child = NativeChild::create_in_parent(host.window(), 1600, 900, options(false));
  ASSERT_TRUE(child);
  std::vector<std::uint32_t> rgba(1600u * 900u);
  // Each pixel holds its row number, so a band that landed at the wrong height shows the wrong
  // number.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint32_t>(i / 1600);
  ASSERT_TRUE((*child)->present(rgba));
  (*child)->wait_for_server();
  const std::vector<std::uint32_t> shown = host.pixels((*child)->window(), 1600, 900);
  ASSERT_EQ(shown.size(), rgba.size());
  // The first, a middle and the last row. Row 500 is 0x1f4: its low byte lands in red and its high
  // byte in green, which gives 0xf40100.
  for (std::uint32_t row : {0u, 500u, 899u}) {
    const std::uint32_t expected = ((row & 0xff) << 16) | ((row >> 8) << 8);
    EXPECT_EQ(shown[static_cast<std::size_t>(row) * 1600 + 7], expected) << row;
  }
}

TEST_F(NativeChildWindow, ZeroSizeAndResize) {
  test::HostWindow host(400, 400);
  auto made = NativeChild::create_in_parent(host.window(), 0, 300, options());
  ASSERT_TRUE(made);
  NativeChild& child = **made;
  child.wait_for_server();
  // The child goes on reporting the size it was asked for, 0 wide, although an X window cannot
  // have a zero side and the server therefore holds one that is 1 wide.
  EXPECT_EQ(child.size(), (std::pair<std::uint32_t, std::uint32_t>{0, 300}));
  // Asked over the host's connection, so this is the server's own record and not what the child
  // believes. xcb allocates the reply with malloc, hence the free below.
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
      host.connection(), xcb_get_geometry(host.connection(), child.window()), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->width, 1);
  EXPECT_EQ(geometry->height, 300);
  std::free(geometry);
  EXPECT_TRUE(child.present({})) << "an empty frame for an empty size";
  // An empty frame is accepted without leaving a frame behind.
  EXPECT_EQ(child.frame(), nullptr);

  ASSERT_TRUE(child.set_size(200, 100));
  child.wait_for_server();
  EXPECT_EQ(child.size(), (std::pair<std::uint32_t, std::uint32_t>{200, 100}));
  const ChildResult<void> too_big = child.set_size(9000, 10);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, NativeChildErrorKind::DimensionsExceeded);
  // A refused size leaves the old one in place, so the caller can go on presenting 200 × 100
  // frames.
  EXPECT_EQ(child.size(), (std::pair<std::uint32_t, std::uint32_t>{200, 100}));
}

TEST_F(NativeChildWindow, ScalesAndThreads) {
  test::HostWindow host(300, 300);
  auto made = NativeChild::create_in_parent(host.window(), 200, 100, options());
  ASSERT_TRUE(made);
  NativeChild& child = **made;
  // The last value, 1e-40f, is positive and finite yet still refused. It is so small that dividing
  // by it overflows: 200 / 1e-40 is 2e42, far beyond the largest float, so the screen size would
  // be infinite.
  for (const float scale : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 1e-40f}) {
    const ChildResult<ChildInput> taken = child.take_input(scale);
    ASSERT_FALSE(taken) << scale;
    EXPECT_EQ(taken.error().message(), "Native child scale must be positive and finite");
  }
  const ChildResult<ChildInput> doubled = child.take_input(2.0f);
  ASSERT_TRUE(doubled);
  // Sizes are reported in points: 200 × 100 pixels at scale 2 are 100 × 50.
  EXPECT_EQ(doubled->screen_size, (input::Vec2{100, 50}));
  EXPECT_EQ(doubled->pixels_per_point, 2.0f);

  std::optional<NativeChildErrorKind> elsewhere;
  // The child belongs to the thread that made it, and a call from another one is refused with an
  // error. The join comes at once, so elsewhere is written before it is read and needs no lock.
  std::thread([&] {
    const ChildResult<void> resized = child.set_size(10, 10);
    if (!resized) elsewhere = resized.error().kind;
  }).join();
  EXPECT_EQ(elsewhere, NativeChildErrorKind::WrongThread);
}

TEST_F(NativeChildWindow, PointerButtonsAndWheel) {
  test::HostWindow host(300, 300);
  auto made = NativeChild::create_in_parent(host.window(), 200, 100, options());
  ASSERT_TRUE(made);
  NativeChild& child = **made;
  // Drains whatever creation has queued, so that the exact event counts below hold.
  take_events(child);
  // Builds the event by hand and has the host send it, so no real pointer has to move. The mask
  // has to match the type, because the server passes a sent event to clients that selected that
  // mask on the window.
  const auto button = [&](std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y,
                          std::uint16_t state) {
    xcb_button_press_event_t event{};
    event.response_type = type;
    event.detail = detail;
    event.event = child.window();
    event.event_x = x;
    event.event_y = y;
    event.state = state;
    event.same_screen = 1;
    host.send(
        child.window(), &event,
        type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE);
  };
  struct Case {
    std::uint8_t detail;
    std::optional<input::PointerButton> button;
  };
  // X numbers the middle button 2 and the right one 3, and it uses 4 to 7 for the wheel, which is
  // why the extra buttons begin at 8.
  const Case cases[] = {{1, input::PointerButton::Primary},
                        {3, input::PointerButton::Secondary},
                        {2, input::PointerButton::Middle},
                        {8, input::PointerButton::Extra1},
                        {9, input::PointerButton::Extra2}};
  for (const Case& c : cases) {
    button(XCB_BUTTON_PRESS, c.detail, 40, 20, XCB_MOD_MASK_CONTROL);
    const std::vector<InputEvent> events = take_events(child, 2.0f);
    // A press brings its position along: first a move, then the button. At scale 2 the pixel (40,
    // 20) is the point (20, 10).
    ASSERT_EQ(events.size(), 2u) << int(c.detail);
    EXPECT_EQ(std::get<input::PointerMoved>(events[0]).position, (input::Vec2{20, 10}));
    const auto& pressed = std::get<input::PointerButtonEvent>(events[1]);
    EXPECT_EQ(pressed.button, *c.button);
    EXPECT_TRUE(pressed.pressed);
    // Control sets ctrl and command together, so a shortcut written for command works with Control
    // here.
    EXPECT_TRUE(pressed.modifiers.ctrl && pressed.modifiers.command);
    button(XCB_BUTTON_RELEASE, c.detail, 40, 20, 0);
    // The press took the keyboard focus: its event may come along.
    std::vector<InputEvent> released = take_events(child);
    std::erase_if(released,
                  [](const InputEvent& e) { return std::holds_alternative<input::FocusEvent>(e); });
    ASSERT_EQ(released.size(), 2u);
    EXPECT_FALSE(std::get<input::PointerButtonEvent>(released[1]).pressed);
  }
  // Released outside after a drag: the captured pointer is gone.
  button(XCB_BUTTON_PRESS, 1, 10, 10, 0);
  // The window is 200 wide, so x = 250 lies outside it. While the button is held X goes on
  // reporting to this window, so the release is what tells the child that the pointer has left.
  button(XCB_BUTTON_RELEASE, 1, 250, 10, 0);
  std::vector<InputEvent> events = take_events(child);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<input::PointerGone>(events.back()));

  // Wheel clicks: one line each, up and left towards the start.
  const std::pair<std::uint8_t, input::Vec2> wheels[] = {{4, {0, kPointsPerWheelLine}},
                                                         {5, {0, -kPointsPerWheelLine}},
                                                         {6, {kPointsPerWheelLine, 0}},
                                                         {7, {-kPointsPerWheelLine, 0}}};
  for (const auto& [detail, delta] : wheels) {
    button(XCB_BUTTON_PRESS, detail, 30, 30, XCB_MOD_MASK_SHIFT);
    button(XCB_BUTTON_RELEASE, detail, 30, 30, XCB_MOD_MASK_SHIFT);
    events = take_events(child);
    // A move and one scroll, though a press and a release were sent: the release of a wheel button
    // adds nothing. If it did, each click would scroll twice.
    ASSERT_EQ(events.size(), 2u) << int(detail);
    const auto& scroll = std::get<input::ScrollEvent>(events[1]);
    EXPECT_EQ(scroll.delta, delta) << int(detail);
    EXPECT_TRUE(scroll.modifiers.shift);
  }
}

// Key events carry keycodes, which depend on the server's keymap, so the tests look up the code
// for the keysym they want. The first keycode that has it at any level wins. The result is 0 if
// there is none or the request fails, which cannot be mistaken for a key because X keycodes start
// at 8.
xcb_keycode_t keycode_for(xcb_connection_t* connection, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // Both ends count, hence the + 1: keycodes 8 to 255 make 248, which still fits the request's
  // 8-bit count.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection,
      xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)),
      nullptr);
  xcb_keycode_t found = 0;
  if (mapping == nullptr) return found;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
  for (int i = 0; i < count && found == 0; ++i) {
    for (int level = 0; level < mapping->keysyms_per_keycode; ++level) {
      // The reply is one flat array with the same number of entries per keycode. With 7 per
      // keycode, level 1 of the third keycode is entry 2 * 7 + 1 = 15.
      if (syms[i * mapping->keysyms_per_keycode + level] == keysym) {
        found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
        break;
      }
    }
  }
  std::free(mapping);
  return found;
}

TEST_F(NativeChildWindow, KeysAndText) {
  test::HostWindow host(300, 300);
  auto made = NativeChild::create_in_parent(host.window(), 200, 100, options());
  ASSERT_TRUE(made);
  NativeChild& child = **made;
  const auto key = [&](std::uint8_t type, std::uint32_t keysym, std::uint16_t state,
                       xcb_timestamp_t time) {
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = keycode_for(host.connection(), keysym);
    // ASSERT leaves just this lambda and not the test: the event is not sent, and the checks after
    // the call then fail too.
    ASSERT_NE(event.detail, 0) << std::hex << keysym;
    event.event = child.window();
    event.state = state;
    event.time = time;
    event.same_screen = 1;
    host.send(child.window(), &event,
              type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE);
  };
  take_events(child);
  struct Case {
    std::uint32_t keysym;
    std::uint16_t state;
    std::optional<input::Key> key;
    std::string text;
  };
  // The keycode names the physical key and the state its modifiers, so Shift with ';' must give
  // the key ';' but the text ":". Control with 'v' gives a key and no text, or a shortcut would
  // also type its letter.
  const Case cases[] = {
      {'v', XCB_MOD_MASK_CONTROL, keys::kV, ""},
      {'a', XCB_MOD_MASK_SHIFT, keys::kA, "A"},
      {';', XCB_MOD_MASK_SHIFT, ';', ":"},
      {0xff0d, 0, keys::kEnter, ""},
      {0xff63, XCB_MOD_MASK_SHIFT, keys::kInsert, ""},
      {0xffab, 0, std::nullopt, "+"},  // the keypad's "+" types but is no key
      {0xffaa, 0, std::nullopt, "*"},
  };
  // Time moves on with each event. If a release and the next press had the same time, they would
  // count as auto-repeat and the release would be missing from the row's events.
  xcb_timestamp_t time = 100;
  for (const Case& c : cases) {
    key(XCB_KEY_PRESS, c.keysym, c.state, ++time);
    key(XCB_KEY_RELEASE, c.keysym, c.state, ++time);
    const std::vector<InputEvent> events = take_events(child);
    std::vector<input::KeyEvent> pressed_keys;
    std::string text;
    for (const InputEvent& event : events) {
      if (const auto* k = std::get_if<input::KeyEvent>(&event)) pressed_keys.push_back(*k);
      if (const auto* t = std::get_if<input::TextEvent>(&event)) text += t->text;
    }
    EXPECT_EQ(text, c.text) << std::hex << c.keysym;
    // A keysym without a key must still have typed its text, checked above, but may not produce a
    // key event.
    if (!c.key) {
      EXPECT_TRUE(pressed_keys.empty()) << std::hex << c.keysym;
      continue;
    }
    ASSERT_EQ(pressed_keys.size(), 2u) << std::hex << c.keysym;
    EXPECT_EQ(pressed_keys[0].key, *c.key);
    EXPECT_TRUE(pressed_keys[0].pressed);
    EXPECT_FALSE(pressed_keys[1].pressed);
    EXPECT_EQ(pressed_keys[0].modifiers.ctrl, (c.state & XCB_MOD_MASK_CONTROL) != 0);
    EXPECT_EQ(pressed_keys[0].modifiers.command, (c.state & XCB_MOD_MASK_CONTROL) != 0);
  }
  // Auto-repeat: a release and a press at one instant are one repeated press.
  key(XCB_KEY_PRESS, 'x', 0, 500);
  key(XCB_KEY_RELEASE, 'x', 0, 530);
  key(XCB_KEY_PRESS, 'x', 0, 530);
  key(XCB_KEY_RELEASE, 'x', 0, 600);
  std::vector<input::KeyEvent> sequence;
  for (const InputEvent& event : take_events(child)) {
    if (const auto* k = std::get_if<input::KeyEvent>(&event)) sequence.push_back(*k);
  }
  // Four events go in and three come out: the press at 500, one repeated press for the pair at
  // 530, and the release at 600. A pair reported as it came would look like the key being let go
  // and struck again.
  ASSERT_EQ(sequence.size(), 3u);
  EXPECT_TRUE(sequence[0].pressed && !sequence[0].repeat);
  EXPECT_TRUE(sequence[1].pressed && sequence[1].repeat);
  EXPECT_FALSE(sequence[2].pressed);

  // Keyboard off: no key or text events.
  ASSERT_TRUE(child.set_keyboard(false));
  key(XCB_KEY_PRESS, 'q', 0, 700);
  EXPECT_TRUE(take_events(child).empty());
}

TEST_F(NativeChildWindow, FocusFromTheServer) {
  test::HostWindow host(300, 300);
  auto made = NativeChild::create_in_parent(host.window(), 200, 100, options());
  ASSERT_TRUE(made);
  NativeChild& child = **made;
  child.wait_for_server();
  xcb_set_input_focus(host.connection(), XCB_INPUT_FOCUS_PARENT, child.window(), XCB_CURRENT_TIME);
  // The focus request travels on the host's connection. The sync makes sure that the server has
  // handled it before the child looks for its event.
  host.sync();
  std::vector<InputEvent> events = take_events(child);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::get<input::FocusEvent>(events.back()).focused);
  // The events were taken just above, so this second call shows that focus is also reported as
  // lasting state and not just at the moment it changes.
  EXPECT_TRUE(child.take_input(1.0f)->focused);
  xcb_set_input_focus(host.connection(), XCB_INPUT_FOCUS_PARENT, host.window(), XCB_CURRENT_TIME);
  host.sync();
  events = take_events(child);
  ASSERT_FALSE(events.empty());
  EXPECT_FALSE(std::get<input::FocusEvent>(events.back()).focused);
}

TEST_F(NativeChildWindow, ParentDestroyedEndsTheWindow) {
  // Held by pointer so that the host window can be destroyed while the child object is still
  // alive.
  auto host = std::make_unique<test::HostWindow>(300, 300);
  auto made = NativeChild::create_in_parent(host->window(), 200, 100, options());
  ASSERT_TRUE(made);
  NativeChild& child = **made;
  host.reset();
  // The server destroys the child with its parent once it has taken the
  // other client's request and its closed connection, which a loaded
  // machine leaves for later: wait for the child's connection to have
  // something to read, a tenth of a second at most each round, up to a
  // minute in all.
  for (int i = 0; i < 600 && child.window() != 0; ++i) {
    child.wait_for_server();
    if (child.window() == 0) break;
    pollfd watched{child.connection_fd(), POLLIN, 0};
    poll(&watched, 1, 100);
  }
  EXPECT_EQ(child.window(), 0u);
  // The frame has the right number of pixels, so the refusal can come only from the window being
  // gone.
  const ChildResult<void> shown = child.present(std::vector<std::uint32_t>(200 * 100));
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message(), "Native child window was destroyed");
}

// Pumps `child` until its paste result arrives or `rounds` round trips pass.
// The answer may come from another process, which a loaded machine schedules
// late: each round waits for the connection to have something to read (a
// tenth of a second at most) before it looks again.
std::optional<ChildResult<std::string>> await_paste(NativeChild& child, int rounds = 200) {
  for (int i = 0; i < rounds; ++i) {
    child.wait_for_server();
    // take_input has to run before take_paste in each round, since handling the input is also what
    // moves the paste and its deadline along. If it fails there is nothing to wait for, and the
    // caller sees an empty optional, the same as when the rounds run out.
    if (!child.take_input(1.0f)) return std::nullopt;
    // The two layers mean different things: an empty optional says that no answer has come yet,
    // while a filled one holds either the text or the error that ended the paste.
    if (std::optional<ChildResult<std::string>> result = child.take_paste()) return result;
    pollfd watched{child.connection_fd(), POLLIN, 0};
    poll(&watched, 1, 100);
  }
  return std::nullopt;
}

TEST_F(NativeChildWindow, ClipboardWithOtherPrograms) {
  if (std::system("command -v xclip > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xclip is missing (scripts/setup installs it)";
  }
  test::HostWindow host(300, 300);
  // The paste's deadline never passes here (its own test drives it), so a
  // loaded machine that runs xclip late cannot fail the read.
  ChildOptions o = options();
  // Time stands still for this child.
  o.clock = [] { return std::chrono::steady_clock::time_point{}; };
  auto made = NativeChild::create_in_parent(host.window(), 200, 100, o);
  ASSERT_TRUE(made);
  NativeChild& child = **made;
  ASSERT_TRUE(child.copy_text("a\nb \xc3\xa9"));
  // xclip reads while this thread answers the selection request.
  test::ToolRun read;
  std::thread reader([&] { read = test::run_tool({"xclip", "-o", "-selection", "clipboard"}); });
  std::atomic<bool> done = false;
  // The main thread must not join the reader itself. xclip gets its answer from the child, and the
  // child answers on this thread inside wait_for_server, so a join here would block both for good.
  // The waiter does the joining and sets the flag that ends the loop.
  std::thread waiter([&] {
    reader.join();
    done = true;
  });
  while (!done) child.wait_for_server();
  // After this join the reader has ended as well, so read can be used without a lock.
  waiter.join();
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.output, "a\nb \xc3\xa9");

  // xclip owns it now, and answers our read.
  ASSERT_EQ(test::run_tool({"xclip", "-i", "-selection", "clipboard"}, "x\r\ny", false).status, 0);
  // xclip's background process takes the selection a moment later.
  const xcb_atom_t clipboard = [&] {
    // 9 is the length of "CLIPBOARD" without its terminator, and 0 asks the server to create the
    // atom if it does not know it yet.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        host.connection(), xcb_intern_atom(host.connection(), 0, 9, "CLIPBOARD"), nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  }();
  const auto owner = [&] {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        host.connection(), xcb_get_selection_owner(host.connection(), clipboard), nullptr);
    const xcb_window_t value = reply->owner;
    std::free(reply);
    return value;
  };
  // At most 100 rounds of a tenth of a second, about ten seconds. Pasting while the child still
  // owned the selection would return its own text and prove nothing about xclip.
  for (int i = 0; i < 100 && owner() == child.window(); ++i) {
    pollfd watched{child.connection_fd(), POLLIN, 0};
    poll(&watched, 1, 100);  // the selection-clear event ends the wait
    child.wait_for_server();
  }
  ASSERT_NE(owner(), child.window());
  ASSERT_TRUE(child.request_paste());
  EXPECT_TRUE(child.paste_busy());
  const std::optional<ChildResult<std::string>> pasted = await_paste(child);
  ASSERT_TRUE(pasted.has_value());
  ASSERT_TRUE(*pasted) << pasted->error().message();
  // xclip was given "x\r\ny", so this also shows that line ends are converted on the way through
  // the server.
  EXPECT_EQ(**pasted, "x\ny");
  EXPECT_FALSE(child.paste_busy());
}

// Another client that owns CLIPBOARD and answers only when told.
class SlowOwner {
 public:
  // Takes the selection from whoever has it. The sync completes that on the server before the
  // constructor returns, so a paste requested next on the child's connection is sent to this
  // owner.
  SlowOwner() : host_(10, 10) {
    xcb_connection_t* c = host_.connection();
    clipboard_ = atom("CLIPBOARD");
    utf8_ = atom("UTF8_STRING");
    xcb_set_selection_owner(c, host_.window(), clipboard_, XCB_CURRENT_TIME);
    host_.sync();
  }
  // Waits for one request and answers it with `text`.
  void answer(const std::string& text) {
    xcb_connection_t* c = host_.connection();
    // Blocks until a request comes, so the child must have asked before answer is called. The loop
    // also ends if the connection breaks, because xcb then returns null.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      // The top bit marks events sent by another client and has to be masked off before the type
      // is compared. The result is kept in a variable, since the event is freed before it is used
      // the second time.
      const bool request = (event->response_type & 0x7f) == XCB_SELECTION_REQUEST;
      if (request) {
        const auto& r = *reinterpret_cast<xcb_selection_request_event_t*>(event);
        // The data has to be in place before the notice goes out: the requestor reads the property
        // as soon as it gets the notice.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, utf8_, 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = r.requestor;
        notify.selection = r.selection;
        notify.target = r.target;
        notify.property = r.property;
        notify.time = r.time;
        // An event mask of 0 delivers to the client that created the requesting window, whatever
        // events it has selected.
        xcb_send_event(c, 0, r.requestor, 0, reinterpret_cast<const char*>(&notify));
        host_.sync();
      }
      std::free(event);
      if (request) return;
    }
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        host_.connection(),
        xcb_intern_atom(host_.connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  }
  // Holds the connection, so the selection is given up when this object is destroyed.
  test::HostWindow host_;
  xcb_atom_t clipboard_ = 0;
  xcb_atom_t utf8_ = 0;
};

TEST_F(NativeChildWindow, PasteWaitsForASlowOwnerUntilItsDeadline) {
  test::HostWindow host(300, 300);
  // The deadline's clock is the test's: time passes only when it says so.
  auto now = std::chrono::steady_clock::time_point{};
  ChildOptions o = options();
  o.clock = [&now] { return now; };
  auto made = NativeChild::create_in_parent(host.window(), 200, 100, o);
  ASSERT_TRUE(made);
  NativeChild& child = **made;

  {
    SlowOwner owner;
    ASSERT_TRUE(child.request_paste());
    // Together with the 2000 ms step below this places the deadline: a request 1000 ms old is
    // still waiting, and one 2000 ms old has failed.
    now += std::chrono::milliseconds(1000);  // held for a second: still waiting
    child.wait_for_server();
    // The clock is looked at while input is taken, so this call is needed for the next line to
    // prove that a second is not too long.
    ASSERT_TRUE(child.take_input(1.0f));
    EXPECT_FALSE(child.take_paste().has_value());
    EXPECT_TRUE(child.paste_busy());
    owner.answer("late");
    const std::optional<ChildResult<std::string>> pasted = await_paste(child);
    ASSERT_TRUE(pasted.has_value());
    ASSERT_TRUE(*pasted);
    EXPECT_EQ(**pasted, "late");
  }
  {
    // A new owner and a new request, so the deadline counts from the clock's present 1000 ms and
    // not from zero.
    SlowOwner owner;
    ASSERT_TRUE(child.request_paste());
    now += std::chrono::milliseconds(2000);  // the deadline passes first
    ASSERT_TRUE(child.take_input(1.0f));
    // Read directly and not through await_paste: the result has to be there after a single
    // take_input, with no answer from the owner.
    const std::optional<ChildResult<std::string>> pasted = child.take_paste();
    ASSERT_TRUE(pasted.has_value());
    ASSERT_FALSE(*pasted);
    EXPECT_EQ(pasted->error().kind, NativeChildErrorKind::ClipboardUnavailable);
    // The request is still waiting at the owner, so it can be answered now. The child must not
    // hand that text out, or it could pass for the result of a later paste.
    owner.answer("too late");
    child.wait_for_server();
    ASSERT_TRUE(child.take_input(1.0f));
    EXPECT_FALSE(child.take_paste().has_value()) << "a late answer is dropped";
  }
  // Cancelled: nothing arrives, nothing is busy.
  ASSERT_TRUE(child.copy_text("mine"));
  ASSERT_TRUE(child.request_paste());
  ASSERT_TRUE(child.cancel_paste());
  EXPECT_FALSE(child.paste_busy());
  child.wait_for_server();
  // Gives the answer to the cancelled request its chance to arrive, so the empty result below
  // means that it was dropped and not that it was still on its way.
  ASSERT_TRUE(child.take_input(1.0f));
  EXPECT_FALSE(child.take_paste().has_value());
  // Our own text, read back through the server.
  ASSERT_TRUE(child.request_paste());
  // The child is both owner and requestor here, and the rounds in await_paste serve the two sides
  // in turn. Getting "mine" also shows that the cancelled request has not blocked a new one.
  const std::optional<ChildResult<std::string>> own = await_paste(child);
  ASSERT_TRUE(own.has_value() && *own);
  EXPECT_EQ(**own, "mine");
}

}  // namespace
}  // namespace veltrane::x11
