// Draws a top and a bottom strip in the real window until the screenshot
// script says it is done (a "done" file in the work folder), after writing a
// "ready" file once the window has drawn a few frames. With --until-close it
// keeps a persisted GUI memory entry and runs until the window is asked to
// close (a quit signal), which it reports in "close-requested".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane::ui;

constexpr int kFramesBeforeReady = 10;
constexpr double kGiveUpSeconds = 60.0;

class StripsApp : public NativeApp {
 public:
  StripsApp(std::filesystem::path work, bool until_close)
      : work_(std::move(work)), until_close_(until_close) {}

  void update(Context& context) override {
    top_panel(context, "top", 40.0f, [&] {
      label(context, "Top strip: Veltrane window test");
      button(context, "File");
    });
    bottom_panel(context, "bottom", 40.0f, [&] { label(context, "Bottom strip: status ready"); });
    central_panel(context, "centre", [] {});
    if (context.pass_index() != 0) return;
    if (++frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (until_close_) {
      context.memory().insert_persisted<std::string>(Id::make("window-test"), "kept at close");
      if (context.viewport().close_requested) std::ofstream(work_ / "close-requested") << "yes\n";
    }
    bool finished = !until_close_ && std::filesystem::exists(work_ / "done");
    if (finished || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ViewportCommand::Close);
    }
    // Keep drawing while the screenshot is taken.
    context.request_repaint_after(0.05);
  }

 private:
  std::filesystem::path work_;
  bool until_close_ = false;
  int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool until_close = argc == 3 && std::string(argv[2]) == "--until-close";
  if (argc != 2 && !until_close) {
    std::fprintf(stderr, "usage: vt_window_strips WORK_FOLDER [--until-close]\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  NativeOptions options;
  options.window.title = "Veltrane window test";
  options.window.app_id = "veltrane-window-test";
  auto result = run_native_loop("veltrane-window-test", options, [&](CreationContext&) {
    return std::make_unique<StripsApp>(work, until_close);
  });
  if (!result) {
    std::fprintf(stderr, "window test: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
