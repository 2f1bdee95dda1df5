// The editor with its processor in a host window on the virtual X server:
// the test host's frame and run loop, the session's clock advanced frame by
// frame, and the editor's child window in a top-level window of the test's.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/view/editor_view.hpp"
#include "app/plugin/view/view_object.hpp"
#include "platform/vst3/x11/native_child.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"
#include "tests/support/vst3_host/host_objects.hpp"
#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::plugin::view {

class HostedWindowFixture : public editor_test::EditorHostFixture {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
    setenv("DISPLAY", test::virtual_display().c_str(), 1);
    EditorHostFixture::SetUp();
    host().set_clock([this] { return now_; });
    handler_ = test::vst3_host::make_ref<test::vst3_host::ComponentHandler>();
    ASSERT_EQ(controller_->setComponentHandler(handler_.get()), vst3::kResultOk);
    window_.emplace(1200, 900);
    view_ = controller_->createView("editor");
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(view_->setFrame(handler_.get()), vst3::kResultOk);
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_->window()));
    ASSERT_EQ(view_->attached(parent, "X11EmbedWindowID"), vst3::kResultOk);
    ASSERT_TRUE(frames_until([&] { return coordinator().session.has_value(); }))
        << coordinator().status_text;
  }
  void TearDown() override {
    if (view_ != nullptr) {
      view_->removed();
      view_->setFrame(nullptr);
      view_->release();
    }
    window_.reset();
    EditorHostFixture::TearDown();
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }
  EditorView& view() { return *static_cast<EditorViewObject*>(view_)->view(); }
  test::vst3_host::RunLoop& loop() { return handler_->run_loop(); }

  // Frames 30 ms apart on the session's clock until `done` holds.
  bool frames_until(const std::function<bool()>& done, int frames = 400) {
    using namespace std::chrono_literals;
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      now_ += 30ms;
      if (x11::NativeChild* child = view().child_for_tests()) child->wait_for_server();
      loop().advance(30ms);
    }
    return done();
  }
  // Frames until `done` holds, for work another thread does (the import's
  // worker): as many as it takes, within a generous limit of real time, so a
  // loaded machine only makes it slower.
  bool frames_within(const std::function<bool()>& done,
                     std::chrono::seconds limit = std::chrono::seconds(180)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (frames_until(done, 10)) return true;
    }
    return done();
  }
  void frames(int count) {
    frames_until([] { return false; }, count);
  }
  // The named widget once it stayed in place for a few frames (a dialog
  // slides in).
  std::optional<NamedRect> settled(const std::string& name) {
    std::optional<NamedRect> last;
    int still = 0;
    frames_until(
        [&] {
          const std::optional<NamedRect> now = view().named_widget(name);
          const auto near = [](float a, float b) { return std::abs(a - b) < 0.25f; };
          const bool same = now && last && near(now->left, last->left) &&
                            near(now->top, last->top) && near(now->right, last->right) &&
                            near(now->bottom, last->bottom);
          still = same ? still + 1 : 0;
          last = now;
          return still >= 3;
        },
        2000);
    return view().named_widget(name);
  }

  Instant now_ = Instant{} + std::chrono::seconds(100);
  test::vst3_host::Ref<test::vst3_host::ComponentHandler> handler_;
  std::optional<test::HostWindow> window_;
  vst3::IPlugView* view_ = nullptr;
};

}  // namespace veltrane::plugin::view
