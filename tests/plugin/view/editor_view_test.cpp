// The editor view as a host drives it: createView, sizes, scales, keys, and
// the attachment of its X11 child in a host window of a virtual X server,
// with the test host's frame and run loop around it.
#include "app/plugin/view/editor_view.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/view/clipboard.hpp"
#include "app/plugin/view/frame_surface.hpp"
#include "app/plugin/view/key_translation.hpp"
#include "app/plugin/view/view_object.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "platform/vst3/x11/native_child.hpp"
#include "tests/plugin/controller/controller_fixture.hpp"
#include "tests/support/vst3_host/host_objects.hpp"
#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::plugin::view {
namespace {

namespace host = test::vst3_host;
using controller_testing::ControllerHarness;

// Owns the one reference that createView hands out and releases it when the scope ends, also when
// an ASSERT leaves a test early. Each ViewRef must stay the sole owner of its pointer, since a
// copy would release it a second time.
struct ViewRef {
  vst3::IPlugView* view = nullptr;
  ~ViewRef() {
    if (view != nullptr) view->release();
  }
  // The cast is unchecked. It holds because the views in these tests come from this controller's
  // createView, and the pointer must not be null.
  EditorView& core() const { return *static_cast<EditorViewObject*>(view)->view(); }
};

// One object plays the host in these tests: handler_ is given to the controller as its component
// handler and, in most tests, to the view through setFrame. Its run loop holds the timers and
// descriptors a view registers, and time passes only when a test advances it.
class EditorViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.made());
    handler_ = host::make_ref<host::ComponentHandler>();
    harness_.start(handler_.get());
  }
  vst3::IPlugView* make(const char* name = "editor") {
    return harness_.controller().createView(name);
  }
  // The harness is declared before the handler and so is destroyed after it. The views are locals
  // of the test body, so their references go before either member does.
  ControllerHarness harness_;
  host::Ref<host::ComponentHandler> handler_;
};

TEST_F(EditorViewTest, CreateViewByNameAndAtMostEightLive) {
  // The name is matched with its case, so "Editor" is as unknown as a null name and both give a
  // null view.
  EXPECT_EQ(make("Editor"), nullptr);
  EXPECT_EQ(make(nullptr), nullptr);
  // The vector gets its final size at once, so no ViewRef is copied by a reallocation while it
  // owns a view.
  std::vector<ViewRef> views(8);
  for (ViewRef& ref : views) {
    ref.view = make();
    ASSERT_NE(ref.view, nullptr);
  }
  EXPECT_EQ(make(), nullptr) << "a ninth live view is refused";
  // The slot is released by hand and then cleared, so that its destructor does not release the
  // view again.
  views.back().view->release();
  views.back().view = nullptr;
  ViewRef again{make()};
  EXPECT_NE(again.view, nullptr) << "accepted once one went";
  // Two live views must not share an observer, or the controller could not tell them apart.
  EXPECT_NE(views[0].core().observer(), views[1].core().observer());
}

TEST_F(EditorViewTest, PlatformTypesAndArguments) {
  ViewRef ref{make()};
  ASSERT_NE(ref.view, nullptr);
  // Type names are compared whole: the last of these four differs from a supported one by a single
  // trailing letter and is still refused.
  EXPECT_EQ(ref.view->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultOk);
  EXPECT_EQ(ref.view->isPlatformTypeSupported("OstrimFrameSurface"), vst3::kResultOk);
  EXPECT_EQ(ref.view->isPlatformTypeSupported("HWND"), vst3::kResultFalse);
  EXPECT_EQ(ref.view->isPlatformTypeSupported("X11EmbedWindowIDx"), vst3::kResultFalse);
  // No frame has been set, yet the answer is kInvalidArgument. The arguments are therefore judged
  // before the missing frame, which by itself gives kResultFalse.
  EXPECT_EQ(ref.view->attached(nullptr, "X11EmbedWindowID"), vst3::kInvalidArgument);
  int dummy = 0;
  EXPECT_EQ(ref.view->attached(&dummy, "HWND"), vst3::kInvalidArgument);
  EXPECT_EQ(ref.view->getSize(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(ref.view->onSize(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(ref.view->checkSizeConstraint(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(ref.view->canResize(), vst3::kResultTrue);
  EXPECT_EQ(ref.view->removed(), vst3::kResultOk) << "a view that never attached";
  EXPECT_EQ(ref.core().attach_state(), AttachState::Detached);
}

TEST_F(EditorViewTest, FrameSurfaceDescriptorsAreChecked) {
  ViewRef ref{make()};
  // Its address merely stands for a callback that is not null. Nothing may call through it, which
  // is why the loop below attaches only the descriptors that must be refused.
  int callback = 0;
  struct Case {
    const char* name;
    // The version must be 1 exactly, while the size is a lower bound: 48 and 64 bytes pass, 40 do
    // not.
    std::uint32_t version, size;
    // An index into the callbacks array in the loop, in the order present, poll_input, reserved,
    // cursor.
    int null_callback;  // -1: none
    bool valid;
  };
  const Case cases[] = {
      {"version 1, 48 bytes", 1, 48, -1, true}, {"a longer record", 1, 64, -1, true},
      {"version 2", 2, 48, -1, false},          {"40 bytes", 1, 40, -1, false},
      {"no present", 1, 48, 0, false},          {"no poll", 1, 48, 1, false},
      {"no third callback", 1, 48, 2, false},   {"no cursor", 1, 48, 3, false},
  };
  for (const Case& c : cases) {
    FrameSurfaceDescriptor d;
    d.version = c.version;
    d.size = c.size;
    void** callbacks[] = {&d.present, &d.poll_input, &d.reserved, &d.cursor};
    // With null_callback at -1 no index matches and all four slots are filled. With 2 only the
    // reserved slot is null, and that alone makes the descriptor invalid.
    for (int i = 0; i < 4; ++i) *callbacks[i] = i == c.null_callback ? nullptr : &callback;
    EXPECT_EQ(frame_surface_descriptor_read(&d).has_value(), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(ref.view->attached(&d, "OstrimFrameSurface"), vst3::kInvalidArgument) << c.name;
    }
  }
  EXPECT_EQ(ref.view->attached(nullptr, "OstrimFrameSurface"), vst3::kInvalidArgument);
  EXPECT_EQ(ref.core().attach_state(), AttachState::Detached) << "the view is not touched";
}

TEST(EmbeddedInput, RecordsBecomeGuiEvents) {
  namespace kinds = embedded_records;
  // Each record is translated by itself, and events is how many GUI events it must give. Zero
  // covers both records that are refused, such as a surrogate, and those that set a field instead,
  // such as the appearance.
  struct Case {
    const char* what;
    EmbeddedInputRecord record;
    std::size_t events;
  };
  const Case cases[] = {
      {"pointer moved", {kinds::kPointerMoved, 0, 0, 0, 10.0f, 20.0f}, 1},
      {"middle button", {kinds::kButtonPressed, 2, 0, 0, 1.0f, 1.0f}, 1},
      {"button 3 is none of ours", {kinds::kButtonReleased, 3, 0, 0, 1.0f, 1.0f}, 0},
      {"pointer gone", {kinds::kPointerGone, 0, 0, 0, 0.0f, 0.0f}, 1},
      {"wheel", {kinds::kWheel, 0, 0, 0, 0.0f, -2.0f}, 1},
      {"key 35 (Z)", {kinds::kKeyPressed, 0, 2, 35, 0.0f, 0.0f}, 1},
      {"key 0", {kinds::kKeyPressed, 0, 0, 0, 0.0f, 0.0f}, 0},
      {"key 36", {kinds::kKeyReleased, 0, 0, 36, 0.0f, 0.0f}, 0},
      {"text", {kinds::kText, 0, 0, 0x1F3B9, 0.0f, 0.0f}, 1},
      {"a surrogate is no character", {kinds::kText, 0, 0, 0xD800, 0.0f, 0.0f}, 0},
      {"past the last code point", {kinds::kText, 0, 0, 0x110000, 0.0f, 0.0f}, 0},
      {"appearance", {kinds::kAppearance, 1, 0, 0, 0.0f, 0.0f}, 0},
      {"type 9 is ignored", {9, 1, 0, 0, 0.0f, 0.0f}, 0},
  };
  for (const Case& c : cases) {
    // A fresh result for each case, because the translation adds to what it is given and the
    // counts would otherwise run together.
    EmbeddedInput input;
    embedded_records_translate(std::span(&c.record, 1), 2.0f, input);
    EXPECT_EQ(input.events.size(), c.events) << c.what;
  }
  EmbeddedInput input;
  // Six records in one batch give four events. The appearance and the language leave no event and
  // are read from their own fields at the end.
  const EmbeddedInputRecord records[] = {
      {kinds::kButtonPressed, 1, 0b1011, 0, 100.0f, 50.0f},
      {kinds::kKeyPressed, 0, 0, 30, 0.0f, 0.0f},
      {kinds::kText, 0, 0, 0xE9, 0.0f, 0.0f},
      {kinds::kWheel, 0, 0, 0, 0.0f, 1.0f},
      {kinds::kAppearance, 0, 0, 0, 0.75f, 0.0f},
      {kinds::kLanguage, 10, 0, 0, 0.0f, 0.0f},
  };
  embedded_records_translate(records, 2.0f, input);
  ASSERT_EQ(input.events.size(), 4u);
  const auto& button = std::get<input::PointerButtonEvent>(input.events[0]);
  // Button code 1 is the secondary button. The modifier value 0b1011 has bits 0, 1 and 3 set,
  // which must give shift, ctrl and command while alt and mac_cmd stay clear.
  EXPECT_EQ(button.button, input::PointerButton::Secondary);
  EXPECT_EQ(button.position, (input::Vec2{50.0f, 25.0f})) << "pixels at scale 2 are points";
  EXPECT_TRUE(button.modifiers.shift && button.modifiers.ctrl && button.modifiers.command);
  EXPECT_FALSE(button.modifiers.alt || button.modifiers.mac_cmd);
  const auto& key = std::get<input::KeyEvent>(input.events[1]);
  EXPECT_EQ(key.key, input::keys::kA);
  EXPECT_FALSE(key.modifiers.shift) << "each record carries its own modifiers";
  // U+00E9 needs two bytes in UTF-8: 0xC0 | (0xE9 >> 6) is 0xC3, and 0x80 | (0xE9 & 0x3F) is 0xA9.
  EXPECT_EQ(std::get<input::TextEvent>(input.events[2]).text, "\xC3\xA9");
  // A wheel distance of 1.0 is one line. Unlike a pointer position it is not divided by the scale
  // of 2.
  EXPECT_EQ(std::get<input::ScrollEvent>(input.events[3]).delta.y, x11::kPointsPerWheelLine);
  EXPECT_EQ(input.dark, true) << "x above 0.5 is dark";
  EXPECT_EQ(input.language, 0) << "an index past 9 is English";
}

TEST(EmbeddedInput, CursorCodes) {
  // The numbers are what the host's cursor callback receives, so they are fixed by the interface
  // and not by the order of the enum. An icon without a code of its own, such as Crosshair, falls
  // back to 0.
  EXPECT_EQ(frame_surface_cursor_code(ui::CursorIcon::Hand), 1u);
  EXPECT_EQ(frame_surface_cursor_code(ui::CursorIcon::Text), 2u);
  EXPECT_EQ(frame_surface_cursor_code(ui::CursorIcon::ResizeVertical), 3u);
  EXPECT_EQ(frame_surface_cursor_code(ui::CursorIcon::ResizeHorizontal), 4u);
  EXPECT_EQ(frame_surface_cursor_code(ui::CursorIcon::Grabbing), 6u);
  EXPECT_EQ(frame_surface_cursor_code(ui::CursorIcon::Default), 0u);
  EXPECT_EQ(frame_surface_cursor_code(ui::CursorIcon::Crosshair), 0u);
}

// An embedding host: the records it hands over, the frames and cursors it
// was given.
struct SurfaceHost {
  // Tests append here and poll takes from the front, so records reach the view in the order they
  // were queued.
  std::vector<EmbeddedInputRecord> queued;
  // One entry for each poll, so its size is also the number of polls since the last clear.
  std::vector<std::uint32_t> capacities;
  std::uint64_t presents = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // A copy of the newest frame, four bytes to a pixel, so that the checks do not depend on the
  // caller's buffer after present returns.
  std::vector<std::uint8_t> last;
  std::vector<std::uint32_t> cursors;

  // The callbacks are plain function pointers without an object, so each finds its SurfaceHost
  // through the context pointer set in descriptor().
  static void present(void* context, const std::uint8_t* pixels, std::uint32_t width,
                      std::uint32_t height) {
    auto& self = *static_cast<SurfaceHost*>(context);
    ++self.presents;
    self.width = width;
    self.height = height;
    self.last.assign(pixels, pixels + std::size_t{width} * height * 4);
  }
  // Hands over at most capacity records and returns how many. A count below the capacity tells the
  // view that the queue is empty and ends its polling for that frame.
  static std::uint32_t poll(void* context, EmbeddedInputRecord* records, std::uint32_t capacity) {
    auto& self = *static_cast<SurfaceHost*>(context);
    self.capacities.push_back(capacity);
    const std::size_t count = std::min<std::size_t>(capacity, self.queued.size());
    std::copy_n(self.queued.begin(), count, records);
    self.queued.erase(self.queued.begin(),
                      self.queued.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<std::uint32_t>(count);
  }
  // Does nothing, but the slot must be filled: a descriptor with a null third callback is refused.
  static void third(void*) {}
  static void cursor(void* context, std::uint32_t code) {
    static_cast<SurfaceHost*>(context)->cursors.push_back(code);
  }
  // The descriptor points back at this object, which must therefore neither move nor go away while
  // a view is attached to it. The casts to void* rely on the platform keeping function and object
  // pointers the same size, as POSIX does.
  FrameSurfaceDescriptor descriptor() {
    FrameSurfaceDescriptor d;
    d.version = 1;
    d.size = sizeof d;
    d.context = this;
    d.present = reinterpret_cast<void*>(&SurfaceHost::present);
    d.poll_input = reinterpret_cast<void*>(&SurfaceHost::poll);
    d.reserved = reinterpret_cast<void*>(&SurfaceHost::third);
    d.cursor = reinterpret_cast<void*>(&SurfaceHost::cursor);
    return d;
  }
  // Averages the sum of the first three bytes of a pixel and skips the fourth, so the result runs
  // from 0 to 765 and not to 255. A pixel of 10, 20, 30, 255 counts as 60. Without any frame the
  // mean is 0.
  double mean() const {
    double sum = 0.0;
    for (std::size_t i = 0; i + 3 < last.size(); i += 4) sum += last[i] + last[i + 1] + last[i + 2];
    return last.empty() ? 0.0 : sum / static_cast<double>(last.size() / 4);
  }
};

TEST_F(EditorViewTest, AFrameSurfaceRendersOnceThenOnlyWhenSomethingChanged) {
  // The surface and its descriptor are declared before the view, so they outlive it even if an
  // ASSERT ends the test while the view is attached.
  SurfaceHost surface;
  FrameSurfaceDescriptor descriptor = surface.descriptor();
  ViewRef ref{make()};
  EditorView& view = ref.core();
  ASSERT_EQ(ref.view->isPlatformTypeSupported("OstrimFrameSurface"), vst3::kResultOk);
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(&descriptor, "OstrimFrameSurface"), vst3::kResultOk);
  EXPECT_EQ(view.attach_state(), AttachState::Attached);
  // A frame surface is driven by a timer of 16 ms, where an X11 child gets one of 30 ms.
  EXPECT_EQ(handler_->run_loop().periods(), std::vector<vst3::Linux::TimerInterval>{16});
  EXPECT_TRUE(handler_->run_loop().watched().empty()) << "no X connection to watch";
  EXPECT_EQ(view.frames_rendered(), 1u) << "the first frame at once";
  ASSERT_EQ(surface.presents, 1u);
  EXPECT_EQ(surface.width, 1024u);
  // No scale was set, so the frame has the default size of 1024 by 720.
  EXPECT_EQ(surface.height, 720u);
  EXPECT_EQ(surface.last.size(), 1024u * 720u * 4u);
  ASSERT_FALSE(surface.capacities.empty());
  EXPECT_EQ(surface.capacities.front(), kEmbeddedPollCapacity);

  // Idle: the timer ticks, nothing runs the GUI again (a delayed repaint the
  // toolkit asks for aside, which settles).
  const auto ticks = [&](int count) {
    // One step equals the timer's period, so ticks(n) fires the timer n times.
    for (int i = 0; i < count; ++i) handler_->run_loop().advance(std::chrono::milliseconds(16));
  };
  ticks(20);
  std::uint64_t idle = view.frames_rendered();
  // Waits for a round of ten ticks in which nothing was drawn, for at most twenty rounds. If the
  // editor kept on drawing, the loop would still end and the check after it would fail.
  for (int settle = 0; settle < 20; ++settle) {
    ticks(10);
    if (view.frames_rendered() == idle) break;
    idle = view.frames_rendered();
  }
  ticks(30);
  EXPECT_EQ(view.frames_rendered(), idle) << "an idle editor does not draw";

  // A record runs it once; the light appearance is brighter.
  const double dark = surface.mean();
  // The appearance is carried by x: 0.0 is not above 0.5 and so means light. The view starts out
  // dark, which is why the mean has to rise.
  surface.queued.push_back({embedded_records::kAppearance, 0, 0, 0, 0.0f, 0.0f});
  ticks(1);
  // Exactly one more frame, not just some: a record must neither be missed nor leave the editor
  // drawing.
  EXPECT_EQ(view.frames_rendered(), idle + 1);
  EXPECT_GT(surface.mean(), dark + 100.0) << "the host's light appearance";
  surface.queued.push_back({embedded_records::kPointerMoved, 0, 0, 0, 500.0f, 300.0f});
  ticks(1);
  EXPECT_EQ(view.frames_rendered(), idle + 2);

  // More than a batch: four polls at most per frame, stopping at a short one.
  surface.capacities.clear();
  // With a batch capacity of K, 300 records suit this test for K from 61 to 75. Four full batches
  // must fit into 300, and the remaining 300 - 4K must be fewer than K so that a single poll ends
  // the next tick. If kEmbeddedPollCapacity leaves that range, the 300 has to change with it.
  for (int i = 0; i < 300; ++i) {
    surface.queued.push_back({embedded_records::kPointerMoved, 0, 0, 0, 1.0f + i, 1.0f});
  }
  ticks(1);
  EXPECT_EQ(surface.capacities.size(), 4u);
  EXPECT_EQ(surface.queued.size(), 300u - 4u * kEmbeddedPollCapacity);
  // Cleared so that the next tick's polls are counted from zero.
  surface.capacities.clear();
  ticks(1);
  EXPECT_EQ(surface.capacities.size(), 1u) << "the rest fits one short batch";

  // A resize from the host draws at the new size.
  vst3::ViewRect bigger{0, 0, 800, 600};
  ASSERT_EQ(ref.view->onSize(&bigger), vst3::kResultOk);
  ticks(1);
  EXPECT_EQ(surface.width, 800u);
  EXPECT_EQ(surface.height, 600u);

  // Detached: nothing is polled or presented any more.
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
  EXPECT_EQ(view.attach_state(), AttachState::Detached);
  EXPECT_TRUE(handler_->run_loop().periods().empty());
  // The counts are taken after the detachment, since attached frames before it were legitimate.
  // The record queued below would be polled by any timer that was left behind.
  const std::uint64_t presents = surface.presents;
  surface.capacities.clear();
  surface.queued.push_back({embedded_records::kPointerMoved, 0, 0, 0, 5.0f, 5.0f});
  ticks(5);
  EXPECT_EQ(surface.presents, presents);
  EXPECT_TRUE(surface.capacities.empty());

  // Without a run loop the surface cannot be driven.
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  // The frame stays set and only its run loop is withheld, so the refusal can come from nothing
  // but the missing timer.
  handler_->offer_run_loop(false);
  // Called on the core object because attached() reduces a failure to a result code, while the
  // ViewStatus keeps the reason.
  const ViewStatus unscheduled = view.attach_frame_surface(descriptor);
  ASSERT_FALSE(unscheduled);
  EXPECT_EQ(editor::fmt_editor_session_error(unscheduled.error()),
            "host UI scheduling unavailable");
  EXPECT_EQ(view.attach_state(), AttachState::Detached);
  handler_->offer_run_loop(true);
  // The frame is not set again here: a failed attachment leaves it in place, unlike removed().
  ASSERT_EQ(ref.view->attached(&descriptor, "OstrimFrameSurface"), vst3::kResultOk)
      << "and reopens once it has one";
  // The descriptor itself is valid, so this is kResultFalse for the view's state and not
  // kInvalidArgument.
  EXPECT_EQ(ref.view->attached(&descriptor, "OstrimFrameSurface"), vst3::kResultFalse)
      << "a second attachment is refused";
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
}

TEST_F(EditorViewTest, SizesAndRectangles) {
  ViewRef ref{make()};
  EditorView& view = ref.core();
  // The accepted range is 640 by 400 up to 4096 by 4096, both ends included, and the cases stand
  // on and just outside its edges. A rectangle whose sides are reversed or too far apart is
  // "invalid", one that is well formed but too small or large is "outside supported bounds".
  struct Case {
    vst3::ViewRect rect;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{0, 0, 639, 400}, "view size is outside supported bounds"},
      {{0, 0, 640, 399}, "view size is outside supported bounds"},
      {{0, 0, 4097, 400}, "view size is outside supported bounds"},
      {{0, 0, INT_MIN, 400}, "invalid view size"},
      {{INT_MIN, 0, INT_MAX, 400}, "invalid view size"},
      {{700, 0, 0, 400}, "invalid view size"},
      {{0, 0, 640, 400}, ""},
      {{10, 20, 4106, 4116}, ""},
  };
  for (const Case& c : cases) {
    // From INT_MIN to INT_MAX the width is 4294967295, which no int can hold. The difference has
    // to be checked or widened before it is compared with the bounds.
    const ViewStatus status = view.on_size(c.rect);
    if (c.error.empty()) {
      ASSERT_TRUE(status) << editor::fmt_editor_session_error(status.error());
      vst3::ViewRect size{};
      ASSERT_TRUE(view.get_size(size));
      // The view keeps a size and not a place: {10, 20, 4106, 4116} is reported with right and
      // bottom at 4096.
      EXPECT_EQ(size.right, c.rect.right - c.rect.left);
      EXPECT_EQ(size.bottom, c.rect.bottom - c.rect.top);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(editor::fmt_editor_session_error(status.error()), c.error);
    }
  }
  // The constraint moves right and bottom and keeps the top left corner. From {10, 10, 5000, 5000}
  // the width of 4990 is cut to 4096, so right becomes 10 + 4096 = 4106. A reversed width, here
  // -50, is raised to the minimum of 640, although onSize would refuse it.
  struct Constraint {
    vst3::ViewRect in;
    std::optional<vst3::ViewRect> out;
  };
  const Constraint constraints[] = {
      {{0, 0, 100, 100}, vst3::ViewRect{0, 0, 640, 400}},
      {{10, 10, 5000, 5000}, vst3::ViewRect{10, 10, 4106, 4106}},
      {{0, 0, -50, 700}, vst3::ViewRect{0, 0, 640, 700}},
      {{INT_MAX - 100, 0, INT_MAX, 500}, std::nullopt},
  };
  for (const Constraint& c : constraints) {
    // The check rewrites the rectangle in place, so it works on a copy of the table's entry.
    vst3::ViewRect rect = c.in;
    const ViewStatus status = view.check_size_constraint(rect);
    if (c.out) {
      ASSERT_TRUE(status);
      EXPECT_EQ(rect.left, c.out->left);
      EXPECT_EQ(rect.top, c.out->top);
      EXPECT_EQ(rect.right, c.out->right);
      EXPECT_EQ(rect.bottom, c.out->bottom);
    } else {
      // The width of 100 has to grow to 640, but INT_MAX - 100 + 640 does not fit an int. With no
      // valid right edge to give, the call is refused.
      ASSERT_FALSE(status);
      EXPECT_EQ(editor::fmt_editor_session_error(status.error()), "invalid view rectangle");
    }
  }
}

TEST_F(EditorViewTest, ScalesFollowTheFrameSurfaceDefault) {
  ViewRef ref{make()};
  EditorView& view = ref.core();
  // Not a mere question: naming a type here also chooses how the view treats its size until the
  // host sets one. After this one the size follows the content scale.
  EXPECT_EQ(view.platform_type_supported("OstrimFrameSurface"), vst3::kResultOk);
  const auto size = [&] {
    vst3::ViewRect rect{};
    EXPECT_TRUE(view.get_size(rect));
    return std::pair{rect.right, rect.bottom};
  };
  // Each scale multiplies the default 1024 by 720 and not the size before it. After 2048 by 1440,
  // a scale of 0.5 gives 512 by 360, which is raised to the minimum of 640 by 400. The scale of 4
  // then gives 4096 by 2880, just at the maximum width.
  struct Case {
    float scale;
    std::pair<int, int> size;
  };
  for (const Case& c :
       {Case{2.0f, {2048, 1440}}, Case{0.5f, {640, 400}}, Case{4.0f, {4096, 2880}}}) {
    ASSERT_TRUE(view.set_content_scale(c.scale));
    EXPECT_EQ(size(), c.size) << c.scale;
  }
  // The range is 0.5 to 4, both included. NaN needs its own care, since it compares false with
  // either bound and would slip past a check for too small or too large.
  for (const float bad : {0.49f, 4.01f, std::numeric_limits<float>::quiet_NaN()}) {
    const ViewStatus status = view.set_content_scale(bad);
    ASSERT_FALSE(status);
    EXPECT_EQ(editor::fmt_editor_session_error(status.error()), "invalid content scale");
  }
  EXPECT_EQ(size(), (std::pair{4096, 2880})) << "a refused scale changes nothing";
  // The X11 type resets an untouched view to the default size.
  EXPECT_EQ(view.platform_type_supported("X11EmbedWindowID"), vst3::kResultOk);
  EXPECT_EQ(size(), (std::pair{1024, 720}));
  // A size that came from the host is kept: from here on neither the type query nor the scale
  // below replaces it.
  ASSERT_TRUE(view.on_size({0, 0, 800, 500}));
  EXPECT_EQ(view.platform_type_supported("OstrimFrameSurface"), vst3::kResultOk);
  ASSERT_TRUE(view.set_content_scale(2.0f));
  EXPECT_EQ(size(), (std::pair{800, 500})) << "after onSize the scale keeps the size";

  // A wheel distance that is not a number is refused, while a finite one is accepted even by a
  // view that is not attached.
  const ViewStatus wheel = view.on_wheel(std::numeric_limits<float>::quiet_NaN());
  ASSERT_FALSE(wheel);
  EXPECT_EQ(editor::fmt_editor_session_error(wheel.error()), "invalid wheel distance");
  EXPECT_EQ(ref.view->onWheel(1.0f), vst3::kResultOk);
}

TEST_F(EditorViewTest, KeysNeedAnAttachedViewAndItsThread) {
  ViewRef ref{make()};
  // The core call gives the reason as an error. The interface call below turns the same failure
  // into kResultFalse, which tells the host that the key was not used.
  const ViewResult<bool> key = ref.core().key_event(u'a', 0, 0, true);
  ASSERT_FALSE(key);
  EXPECT_EQ(editor::fmt_editor_session_error(key.error()), "view is detached");
  EXPECT_EQ(ref.view->onKeyDown(u'a', 0, 0), vst3::kResultFalse);
  // The other thread only stores the message, and join() orders that store before the comparison.
  // If the call were accepted there, the string would stay empty and the comparison would fail.
  std::string elsewhere;
  std::thread([&] {
    vst3::ViewRect rect{};
    const ViewStatus status = ref.core().get_size(rect);
    if (!status) elsewhere = editor::fmt_editor_session_error(status.error());
  }).join();
  EXPECT_EQ(elsewhere, "view requires its host UI thread");
}

TEST(HostKeys, Translation) {
  using input::InputEvent;
  input::Modifiers none;
  input::Modifiers ctrl;
  // Ctrl sets both flags, because here it is also the key that toolkit shortcuts know as command.
  ctrl.ctrl = ctrl.command = true;
  input::Modifiers shift;
  shift.shift = true;
  input::Modifiers ctrl_shift = ctrl;
  ctrl_shift.shift = true;
  struct Case {
    // A host may describe one shortcut in several ways, and each must give the same event: Ctrl+C
    // comes as the letter c or as the control character 0x03, and Ctrl+Insert comes as a code
    // without a character.
    char16_t key;
    std::int16_t code;
    input::Modifiers modifiers;
    // The letters are in order as well as in number: "kt" requires the key before its text. An
    // empty shape means that the press gives nothing, as Ctrl+Q does, instead of typing a q.
    std::string shape;  // one letter per event: c copy, x cut, k key, t text
  };
  const Case cases[] = {
      {u'c', 0, ctrl, "c"},
      {0x03, 0, ctrl, "c"},
      {0, host_keys::kInsert, ctrl, "c"},
      {0, host_keys::kDelete, ctrl_shift, "x"},
      {0, host_keys::kDelete, shift, "x"},
      {u'v', 0, ctrl, "k"},
      {u'\u00e9', 0, none, "t"},
      {u'a', 0, none, "kt"},
      {0, host_keys::kLeft, none, "k"},
      {u'q', 0, ctrl, ""},
  };
  for (const Case& c : cases) {
    // A new state for each case, because it remembers an unfinished surrogate half that would
    // change the next press.
    KeyTranslationState state;
    const std::vector<InputEvent> events =
        host_key_translate(state, c.key, c.code, c.modifiers, true);
    std::string shape;
    for (const InputEvent& event : events) {
      if (std::holds_alternative<input::CopyEvent>(event)) shape += 'c';
      if (std::holds_alternative<input::CutEvent>(event)) shape += 'x';
      if (std::holds_alternative<input::KeyEvent>(event)) shape += 'k';
      if (std::holds_alternative<input::TextEvent>(event)) shape += 't';
    }
    EXPECT_EQ(shape, c.shape) << int(c.key) << " " << c.code;
  }
  // Ctrl+V: the key V with ctrl and command, no text.
  KeyTranslationState state;
  std::vector<InputEvent> events = host_key_translate(state, u'v', 0, ctrl, true);
  ASSERT_EQ(events.size(), 1u);
  const auto& v = std::get<input::KeyEvent>(events[0]);
  EXPECT_EQ(v.key, input::keys::kV);
  EXPECT_TRUE(v.modifiers.ctrl && v.modifiers.command);
  // The halves of a character beyond the basic plane, in two presses.
  EXPECT_TRUE(host_key_translate(state, 0xd83c, 0, none, true).empty());
  // The state kept 0xD83C from the press before. Together they are 0x10000 + (0x3C << 10) + 0x3B9
  // = 0x1F3B9, whose UTF-8 form is the four bytes below.
  events = host_key_translate(state, 0xdfb9, 0, none, true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<input::TextEvent>(events[0]).text, "\xf0\x9f\x8e\xb9");
  // A high half followed by another character: U+FFFD, then the character.
  host_key_translate(state, 0xd83c, 0, none, true);
  // The waiting half can no longer be completed, so it is replaced and not silently dropped. The b
  // itself adds only a text event, where the a in the table above gives a key and a text.
  events = host_key_translate(state, u'b', 0, none, true);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<input::TextEvent>(events[0]).text, "\xef\xbf\xbd");
  EXPECT_EQ(std::get<input::TextEvent>(events[1]).text, "b");
}

// Builds the press of a key, with command following ctrl as in the tests above. The matching
// release further down has false where this has true.
input::KeyEvent pressed_key(input::Key key, bool ctrl, bool shift, bool alt) {
  input::Modifiers m;
  m.ctrl = m.command = ctrl;
  m.shift = shift;
  m.alt = alt;
  return input::KeyEvent{key, 0, true, false, m};
}

TEST(Paste, ShortcutTargets) {
  using input::InputEvent;
  const InputEvent ctrl_v = pressed_key(input::keys::kV, true, false, false);
  const InputEvent shift_insert = pressed_key(input::keys::kInsert, false, true, false);
  const InputEvent ctrl_alt_v = pressed_key(input::keys::kV, true, false, true);
  const InputEvent ctrl_shift_insert = pressed_key(input::keys::kInsert, true, true, false);
  const InputEvent typed = input::TextEvent{"q"};
  const InputEvent moved = input::PointerMoved{{3, 4}};
  const InputEvent released = input::KeyEvent{input::keys::kV, 0, false, false, {}};
  // focused is the id of the widget that has the keyboard, and target is the widget the paste
  // belongs to. 0 stands for none in both.
  struct Case {
    std::vector<InputEvent> events;
    std::uint64_t focused;
    std::uint64_t target;
  };
  // Order decides: text typed before Ctrl+V leaves the paste alone, text typed after it in the
  // same frame cancels it. A pointer move or the release of the key does no harm. Ctrl+Alt+V and
  // Ctrl+Shift+Insert are not paste shortcuts.
  const Case cases[] = {
      {{ctrl_v}, 7, 7},
      {{shift_insert}, 7, 7},
      {{ctrl_alt_v}, 7, 0},
      {{ctrl_shift_insert}, 7, 0},
      {{ctrl_v, typed}, 7, 0},  // Ctrl+V then a character in the same frame
      {{ctrl_v, moved, released}, 7, 7},
      {{typed, ctrl_v}, 7, 7},
      {{ctrl_v}, 0, 0},  // nothing has the keyboard
      {{}, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paste_shortcut_target(c.focused, c.events), c.target) << c.events.size();
  }
  // Losing the focus or scrolling interrupts a paste. Gaining the focus, a pointer move and a key
  // release do not.
  EXPECT_TRUE(paste_events_interrupt({input::FocusEvent{false}}));
  EXPECT_FALSE(paste_events_interrupt({input::FocusEvent{true}, moved, released}));
  EXPECT_TRUE(paste_events_interrupt({input::ScrollEvent{}}));
}

// The attachment in a real X server.
class EditorViewWindow : public EditorViewTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so the base SetUp is not needed
    // on that path.
    if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
    // DISPLAY must be set before a view opens its own connection to the X server, so that it
    // reaches the same server as the host window.
    setenv("DISPLAY", test::virtual_display().c_str(), 1);
    EditorViewTest::SetUp();
  }
  host::RunLoop& loop() { return handler_->run_loop(); }
  // The X11 window id travels in the pointer itself. It is widened through uintptr_t and must not
  // be dereferenced.
  static void* parent_of(const test::HostWindow& window) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.window()));
  }
};

TEST_F(EditorViewWindow, AttachShowsTheChildAtTheViewSize) {
  test::HostWindow window(1200, 900);
  ViewRef ref{make()};
  ASSERT_EQ(ref.view->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultOk);
  // No frame yet: refused, still detached.
  EXPECT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultFalse);
  // The window list is checked too: a refused attachment must not leave a child behind.
  EXPECT_EQ(ref.core().attach_state(), AttachState::Detached);
  EXPECT_TRUE(window.children().empty());

  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  EXPECT_EQ(ref.core().attach_state(), AttachState::Attached);
  const std::vector<xcb_window_t> children = window.children();
  ASSERT_EQ(children.size(), 1u);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
      window.connection(), xcb_get_geometry(window.connection(), children[0]), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->width, 1024);
  EXPECT_EQ(geometry->height, 720);
  std::free(geometry);
  EXPECT_EQ(loop().periods(), std::vector<vst3::Linux::TimerInterval>{30});
  ASSERT_EQ(loop().watched().size(), 1u);
  EXPECT_EQ(ref.core().frames_rendered(), 1u) << "one frame at once";

  // No text field has the keyboard and nothing can be undone: the host
  // keeps its keys.
  EXPECT_EQ(ref.view->onKeyDown(u'z', 0, vst3::kCommandKey), vst3::kResultFalse);
  EXPECT_EQ(ref.view->onKeyDown(u'a', 0, 0), vst3::kResultFalse);
  // A second attachment is refused.
  EXPECT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultFalse);
  // Ticks render; the descriptor's callback drains the connection.
  loop().advance(std::chrono::milliseconds(95));
  EXPECT_EQ(ref.core().frames_rendered(), 4u);
  loop().signal(loop().watched().front());

  // The editor asks for a new size; the host answers through onSize.
  vst3::ViewRect bigger{0, 0, 1100, 800};
  // The handler acts as the host's frame here and calls the view's onSize before it returns.
  ASSERT_EQ(handler_->resizeView(ref.view, &bigger), vst3::kResultOk);
  x11::NativeChild* child = ref.core().child_for_tests();
  ASSERT_NE(child, nullptr);
  // The child has its own connection to the server, and the geometry is read over the host
  // window's. Without waiting, the reply could still show the old size.
  child->wait_for_server();
  geometry = xcb_get_geometry_reply(window.connection(),
                                    xcb_get_geometry(window.connection(), children[0]), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->width, 1100);
  EXPECT_EQ(geometry->height, 800);
  std::free(geometry);

  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
  EXPECT_EQ(ref.core().attach_state(), AttachState::Detached);
  EXPECT_TRUE(loop().periods().empty());
  EXPECT_TRUE(loop().watched().empty());
  // A host may clear the frame once the view is detached.
  ASSERT_EQ(ref.view->setFrame(nullptr), vst3::kResultOk);
  bool gone = false;
  // The end of the child window also travels over another connection, so the list is asked
  // repeatedly. Each question is a round trip to the server, and the bound keeps a leftover window
  // from hanging the test.
  for (int i = 0; i < 2000 && !gone; ++i) gone = window.children().empty();
  EXPECT_TRUE(gone) << "removed() leaves no window";

  // Reopened: a new child.
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  EXPECT_EQ(window.children().size(), 1u);
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
}

// Whatever a host does with a size, the frame is drawn at the size the view
// accepted and the child window has that size too: a host that clamps its
// request through checkSizeConstraint, one that sizes the embedded window
// itself and then calls onSize with its own size (below the minimum the view
// takes the minimum and asks for it), and one that manages the window as
// Ardour does, answering every request with its own size and an onSize: the
// view asks once and then keeps the minimum the host clips.
TEST_F(EditorViewWindow, TheChildAndItsFrameKeepTheAcceptedSize) {
  test::HostWindow window(1200, 900);
  ViewRef ref{make()};
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  x11::NativeChild* child = ref.core().child_for_tests();
  ASSERT_NE(child, nullptr);
  // Stays valid through the whole test, because the view is attached once and resizes this window
  // instead of replacing it.
  const xcb_window_t id = child->window();
  xcb_connection_t* host = window.connection();
  const auto geometry = [&] {
    // Both connections are brought up to date before the question, the child's first, so that the
    // reply includes what either side has asked for.
    child->wait_for_server();
    window.sync();
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(host, xcb_get_geometry(host, id), nullptr);
    // A size that no case expects, so a missing reply fails the comparison instead of passing by
    // chance.
    std::pair<int, int> size{-1, -1};
    if (reply != nullptr) size = {reply->width, reply->height};
    std::free(reply);
    return size;
  };
  const auto accepted = [&] {
    vst3::ViewRect rect{};
    EXPECT_EQ(ref.view->getSize(&rect), vst3::kResultOk);
    return std::pair<int, int>{rect.right - rect.left, rect.bottom - rect.top};
  };
  // Changes the child window from the host's connection, without the view having asked for it.
  const auto host_configure = [&](int width, int height) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(height)};
    xcb_configure_window(host, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    window.sync();
  };
  // The managing host's size, and how often the view asked it for another.
  bool managing = false;
  std::pair<int, int> allocation;
  int requests = 0;
  const auto host_events = [&] {
    window.sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(host)) {
      // The mask drops the top bit, which X sets on events that a client sent itself, so that the
      // type compares equal either way.
      if ((event->response_type & 0x7f) == XCB_CONFIGURE_REQUEST && managing) {
        // Ardour's embedding widget: the window keeps the widget's size, the
        // window hears so, and a size the view does not have yet goes to
        // onSize.
        ++requests;
        host_configure(allocation.first, allocation.second);
        xcb_configure_notify_event_t notice{};
        notice.response_type = XCB_CONFIGURE_NOTIFY;
        notice.event = id;
        notice.window = id;
        notice.width = static_cast<std::uint16_t>(allocation.first);
        notice.height = static_cast<std::uint16_t>(allocation.second);
        window.send(id, &notice, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        // Telling the view a size it already has could start another round of requests, so onSize
        // is called only for a difference.
        if (accepted() != allocation) {
          vst3::ViewRect rect{0, 0, allocation.first, allocation.second};
          (void)ref.view->onSize(&rect);
        }
      }
      std::free(event);
    }
  };
  // Frames and the connection's events, as the host's run loop gives them.
  const auto settle = [&](int frames) {
    // The order matters: the view's requests reach the server first, the host then answers them,
    // the descriptor callback lets the view read the answers, and the tick after that draws with
    // what it learned.
    for (int i = 0; i < frames; ++i) {
      child->wait_for_server();
      host_events();
      loop().signal(loop().watched().front());
      loop().advance(std::chrono::milliseconds(30));
    }
  };
  // The managed cases must stay last in the table, because managing is not switched off again and
  // would change the outcome of the other two roads.
  enum class Road { constrained, forced, managed };
  struct Case {
    Road road;
    int width, height;
    // These differ on the managed road alone. For 600 by 346 the view accepts and draws 640 by
    // 400, while the host holds the window at 600 by 346 and so clips the frame. On the forced
    // road the view brings the window itself up to 640 by 400.
    std::pair<int, int> size;   // accepted, and the frame drawn
    std::pair<int, int> shown;  // the child window
  };
  const Case cases[] = {
      {Road::constrained, 600, 346, {640, 400}, {640, 400}},
      {Road::constrained, 500, 266, {640, 400}, {640, 400}},
      {Road::constrained, 1400, 866, {1400, 866}, {1400, 866}},
      {Road::constrained, 640, 400, {640, 400}, {640, 400}},
      {Road::constrained, 5000, 1200, {4096, 1200}, {4096, 1200}},
      {Road::constrained, 1024, 720, {1024, 720}, {1024, 720}},
      {Road::forced, 600, 346, {640, 400}, {640, 400}},
      {Road::forced, 1400, 866, {1400, 866}, {1400, 866}},
      {Road::forced, 500, 266, {640, 400}, {640, 400}},
      {Road::forced, 1024, 720, {1024, 720}, {1024, 720}},
      {Road::managed, 600, 346, {640, 400}, {600, 346}},
      {Road::managed, 1400, 866, {1400, 866}, {1400, 866}},
      {Road::managed, 500, 266, {640, 400}, {500, 266}},
      {Road::managed, 640, 400, {640, 400}, {640, 400}},
  };
  for (const Case& c : cases) {
    const char* road = c.road == Road::constrained ? "constrained "
                       : c.road == Road::forced    ? "forced "
                                                   : "managed ";
    const std::string what = road + std::to_string(c.width) + "x" + std::to_string(c.height);
    vst3::ViewRect rect{0, 0, c.width, c.height};
    if (c.road == Road::constrained) {
      // The rectangle is corrected in place, so onSize receives the clamped one: 5000 by 1200
      // becomes 4096 by 1200.
      ASSERT_EQ(ref.view->checkSizeConstraint(&rect), vst3::kResultOk) << what;
      EXPECT_EQ(ref.view->onSize(&rect), vst3::kResultOk) << what;
    } else {
      if (c.road == Road::managed && !managing) {
        // From now on the host decides the window's size.
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT};
        // With this mask on the parent, a resize that the view asks for is no longer carried out
        // but comes to the host as a ConfigureRequest. The host's own configure calls still take
        // effect.
        xcb_change_window_attributes(host, window.window(), XCB_CW_EVENT_MASK, mask);
        managing = true;
      }
      allocation = {c.width, c.height};
      host_configure(c.width, c.height);
      (void)ref.view->onSize(&rect);
    }
    // Requests are counted in host_events, which runs only inside settle, so nothing the view
    // asked for is lost by clearing the count here.
    requests = 0;
    settle(12);
    EXPECT_EQ(accepted(), c.size) << what;
    EXPECT_EQ(geometry(), c.shown) << what << ": the child window";
    // Held through a shared pointer, so the frame stays intact even if the child takes a newer one
    // meanwhile.
    const std::shared_ptr<const x11::PixelFrame> frame = child->frame();
    ASSERT_NE(frame, nullptr) << what;
    EXPECT_EQ(
        (std::pair<int, int>{static_cast<int>(frame->width), static_cast<int>(frame->height)}),
        c.size)
        << what << ": the frame drawn into it";
    EXPECT_LE(requests, 1) << what << ": the view does not fight the host over the size";
  }
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
}

TEST_F(EditorViewWindow, TheChildShowsTheRenderedFrame) {
  test::HostWindow window(1200, 900);
  ViewRef ref{make()};
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  x11::NativeChild* child = ref.core().child_for_tests();
  ASSERT_NE(child, nullptr);
  // The first frame was sent over the child's connection and must have reached the window before
  // its pixels are read back over the other one.
  child->wait_for_server();
  const std::shared_ptr<const x11::PixelFrame> frame = child->frame();
  ASSERT_NE(frame, nullptr) << "the first frame was presented";
  ASSERT_EQ(frame->width, 1024u);
  ASSERT_EQ(frame->height, 720u);
  const std::vector<std::uint32_t> shown = window.pixels(child->window(), 1024, 720);
  ASSERT_EQ(shown.size(), frame->pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Only the lower 24 bits are colour. The renderer's top byte has no counterpart in what the
    // window gives back.
    differing += shown[i] != (frame->pixels[i] & 0xffffff) ? 1 : 0;
  }
  EXPECT_EQ(differing, 0u) << "the window holds the renderer's pixels";
  // For a person to look at: VT_VIEW_SCREENSHOT names a PPM file to write.
  if (const char* path = std::getenv("VT_VIEW_SCREENSHOT")) {
    if (FILE* out = std::fopen(path, "wb")) {
      // The header announces 1024 by 720 with three bytes to a pixel, so the loop must write red,
      // green and blue and nothing else. A pixel 0x336699 becomes 0x33, 0x66, 0x99.
      std::fprintf(out, "P6\n1024 720\n255\n");
      for (const std::uint32_t pixel : shown) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                      static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, out);
      }
      std::fclose(out);
    }
  }

  // The header and the status line carry their named widgets, and draw
  // something there (not one colour).
  for (const char* name : {"workbench-sound-name", "workbench-undo", "workbench-redo",
                           "workbench-import-sound", "host-editor-status"}) {
    const std::optional<NamedRect> rect = ref.core().named_widget(name);
    ASSERT_TRUE(rect.has_value()) << name;
    ASSERT_GT(rect->right, rect->left) << name;
    // The rectangle is clipped to the frame. A negative edge has to be raised to 0 before the
    // cast, since converting a negative float to an unsigned type is undefined.
    const auto x0 = static_cast<std::size_t>(std::max(0.0f, rect->left));
    const auto y0 = static_cast<std::size_t>(std::max(0.0f, rect->top));
    const auto x1 = std::min<std::size_t>(1024, static_cast<std::size_t>(rect->right));
    const auto y1 = std::min<std::size_t>(720, static_cast<std::size_t>(rect->bottom));
    std::set<std::uint32_t> colours;
    for (std::size_t y = y0; y < y1; ++y) {
      // The pixels lie row by row, 1024 to a row. The right and bottom edges are excluded, so the
      // index stays within the frame.
      for (std::size_t x = x0; x < x1; ++x) colours.insert(shown[y * 1024 + x]);
    }
    EXPECT_GT(colours.size(), 1u) << name << " is one colour";
  }
  const std::optional<NamedRect> status = ref.core().named_widget("host-editor-status");
  const std::optional<NamedRect> name = ref.core().named_widget("workbench-sound-name");
  ASSERT_TRUE(status && name);
  EXPECT_GT(status->top, 600.0f) << "the status line is at the bottom";
  EXPECT_LT(name->bottom, 120.0f) << "the name is in the header";
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
}

TEST_F(EditorViewWindow, PasteReachesOnlyTheWidgetThatAskedForIt) {
  test::HostWindow window(300, 300);
  auto made = x11::NativeChild::create_in_parent(window.window(), 200, 100);
  ASSERT_TRUE(made);
  x11::NativeChild& child = **made;
  // The same child offers the text and asks for it, so the answer has to travel through the server
  // and may take several rounds.
  ASSERT_TRUE(child.copy_text("pasted"));
  std::uint64_t in_flight = 0;
  // nullopt means no error. in_flight then holds the id of the waiting widget, and 0 again once
  // the paste is delivered or cancelled.
  ASSERT_EQ(paste_start(in_flight, 7, child, 7), std::nullopt);
  EXPECT_EQ(in_flight, 7u);
  std::vector<input::InputEvent> events;
  // The text arrives at an unknown round. The loop stops at the first event and gives up after 200
  // rounds.
  for (int i = 0; i < 200 && events.empty(); ++i) {
    child.wait_for_server();
    ASSERT_TRUE(child.take_input(1.0f));
    EXPECT_EQ(paste_progress(in_flight, 7, true, child, events, false), std::nullopt);
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<input::PasteEvent>(events[0]).text, "pasted");
  EXPECT_EQ(in_flight, 0u);

  // Another field took the keyboard before the text came: nothing anywhere.
  ASSERT_EQ(paste_start(in_flight, 7, child, 7), std::nullopt);
  events.clear();
  // Widget 9 has the keyboard now while the paste belongs to 7, so this one call must cancel it.
  EXPECT_EQ(paste_progress(in_flight, 9, true, child, events, false), std::nullopt);
  EXPECT_EQ(in_flight, 0u);
  EXPECT_FALSE(child.paste_busy()) << "cancelled";
  // Keeps reading for twenty more rounds, since an answer already on its way could still turn up
  // and must not reach widget 9.
  for (int i = 0; i < 20; ++i) {
    child.wait_for_server();
    ASSERT_TRUE(child.take_input(1.0f));
    EXPECT_EQ(paste_progress(in_flight, 9, true, child, events, false), std::nullopt);
  }
  EXPECT_TRUE(events.empty());
  // A target that lost the keyboard before the read starts gets none.
  EXPECT_EQ(paste_start(in_flight, 9, child, 7), std::nullopt);
  EXPECT_EQ(in_flight, 0u);
  EXPECT_FALSE(child.paste_busy());
}

TEST_F(EditorViewWindow, AViewReleasedOnAnotherThreadIsCleanedUpByItsNextTick) {
  test::HostWindow window(1200, 900);
  // A plain pointer and not a ViewRef, because the thread below gives up the only reference.
  vst3::IPlugView* view = make();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  // The join makes sure the release is complete before the lists are looked at.
  std::thread([view] { view->release(); }).join();
  {
    // Held in a scope of its own so that the lock is free again before the tick, whose cleanup
    // empties this same list.
    auto guard = harness_.core().views_lock.lock();
    EXPECT_EQ(harness_.core().retired_views.size(), 1u) << "kept for the UI thread";
  }
  EXPECT_EQ(loop().periods().size(), 1u) << "the host still holds the timer";
  // The tick runs on the thread that attached the view, where the timer and the descriptor can be
  // given back to the host.
  loop().advance(std::chrono::milliseconds(30));
  EXPECT_TRUE(loop().periods().empty());
  EXPECT_TRUE(loop().watched().empty());
  auto guard = harness_.core().views_lock.lock();
  EXPECT_TRUE(harness_.core().retired_views.empty()) << "and gone once cleaned up";
}

TEST_F(EditorViewWindow, RealPointerInputReachesTheHostedFrame) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }
  test::HostWindow window(1200, 900);
  ViewRef ref{make()};
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  x11::NativeChild* child = ref.core().child_for_tests();
  ASSERT_NE(child, nullptr);
  // A copy of the pixels, since the child goes on to newer frames while the loop below compares
  // against this one.
  const std::vector<std::uint32_t> before = child->frame()->pixels;
  const std::optional<NamedRect> undo = ref.core().named_widget("workbench-undo");
  ASSERT_TRUE(undo.has_value());
  // The host window sits at the screen's origin: XTest moves the real
  // pointer over the button, which then shows its hover.
  const int x = static_cast<int>((undo->left + undo->right) / 2);
  // The centre of the button serves as a screen position without conversion, because the child
  // fills the host window from its corner and one point is one pixel at this scale.
  const int y = static_cast<int>((undo->top + undo->bottom) / 2);
  ASSERT_EQ(test::run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status,
            0);
  bool changed = false;
  // The pointer event arrives at some later tick, so up to 100 ticks are allowed before the frame
  // has to differ.
  for (int i = 0; i < 100 && !changed; ++i) {
    child->wait_for_server();
    loop().advance(std::chrono::milliseconds(30));
    changed = child->frame()->pixels != before;
  }
  EXPECT_TRUE(changed) << "the hovered button was drawn anew";
  // A click, a wheel turn and a key go through without harm.
  ASSERT_EQ(test::run_tool({"xdotool", "click", "1"}).status, 0);
  // X reports the wheel as buttons, and button 5 is one step down.
  ASSERT_EQ(test::run_tool({"xdotool", "click", "5"}).status, 0);
  ASSERT_EQ(test::run_tool({"xdotool", "key", "a"}).status, 0);
  for (int i = 0; i < 5; ++i) {
    child->wait_for_server();
    loop().advance(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(ref.core().attach_state(), AttachState::Attached);
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
}

TEST_F(EditorViewWindow, AttachmentFailures) {
  test::HostWindow window(1200, 900);
  ViewRef ref{make()};
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  handler_->offer_run_loop(false);
  // Called on the core for the text of the error, which attached() would reduce to a result code.
  const ViewStatus unscheduled = ref.core().attach_x11(window.window());
  ASSERT_FALSE(unscheduled);
  EXPECT_EQ(editor::fmt_editor_session_error(unscheduled.error()),
            "host UI scheduling unavailable");
  EXPECT_EQ(ref.core().attach_state(), AttachState::Detached);
  // The run loop is offered again first, so that the next failure can come only from the parent
  // window.
  handler_->offer_run_loop(true);
  const ViewStatus bad_parent = ref.core().attach_x11(0x1fffff00);
  ASSERT_FALSE(bad_parent);
  EXPECT_EQ(editor::fmt_editor_session_error(bad_parent.error()),
            "Native parent window is invalid");
  EXPECT_EQ(ref.core().attach_state(), AttachState::Detached);
}

TEST_F(EditorViewWindow, RefusedUnregisterRetiresTheRuntimeUntilRetried) {
  test::HostWindow window(1200, 900);
  ViewRef ref{make()};
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  // The host now refuses to let go of the timer, so the view cannot finish its cleanup even though
  // removed() reports success.
  loop().refuse_unregister(vst3::kResultFalse);
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
  // What the timer still refers to is kept as a retired runtime, because the host may call it at
  // any moment until it lets go.
  EXPECT_EQ(ref.core().retired_count(), 1u) << "the host still holds the timer";
  EXPECT_EQ(loop().periods().size(), 1u);
  EXPECT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultFalse)
      << "no new attachment while cleaning up";
  {
    auto guard = harness_.core().views_lock.lock();
    EXPECT_EQ(harness_.core().retired_views.size(), 1u);
  }
  // A tick of the retired timer runs the pending cleanup, which now succeeds.
  loop().refuse_unregister(vst3::kResultOk);
  // Unregistering has to be allowed before this tick. The callback retries the cleanup, and while
  // the host still refused, the runtime would remain retired.
  loop().advance(std::chrono::milliseconds(30));
  EXPECT_EQ(ref.core().retired_count(), 0u);
  EXPECT_EQ(ref.core().attach_state(), AttachState::Detached);
  EXPECT_TRUE(loop().periods().empty());
  {
    auto guard = harness_.core().views_lock.lock();
    EXPECT_TRUE(harness_.core().retired_views.empty());
  }
  // removed() let go of the frame: a host sets it again before reopening.
  ASSERT_EQ(ref.view->setFrame(handler_.get()), vst3::kResultOk);
  ASSERT_EQ(ref.view->attached(parent_of(window), "X11EmbedWindowID"), vst3::kResultOk);
  ASSERT_EQ(ref.view->removed(), vst3::kResultOk);
}

}  // namespace
}  // namespace veltrane::plugin::view
