// The contact sheet of the kit's icons in a real window: every icon at 16,
// 24 and 48 points, the dark style on the left half and the light one on
// the right, in rows of 23. Writes "ready" after a few frames and closes on
// "done", like the kit gallery.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "kit/ui/icons/icons.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane::ui;
using veltrane::kit::KitIcon;

constexpr int kFramesBeforeReady = 10;
constexpr double kGiveUpSeconds = 60.0;
constexpr int kPerRow = 23;
// The screenshot script crops the same blocks: margins, sizes and gaps.
constexpr float kMargin = 12.0f;
constexpr float kTop = 10.0f;
constexpr float kGap = 20.0f;
constexpr float kPad = 2.0f;
constexpr float kSizes[] = {16.0f, 24.0f, 48.0f};

void paint_half(Painter& painter, Rect half, bool dark) {
  const Style style = Style::for_mode(dark);
  painter.rect_filled(half, {}, style.visuals.panel_fill);
  const Color32 ink = dark ? Color32::gray(232) : Color32::gray(28);
  float y = half.min.y + kTop;
  for (const float size : kSizes) {
    const float cell = size + 2.0f * kPad;
    for (int id = 0; id < veltrane::kit::kKitIconCount; ++id) {
      const float x = half.min.x + kMargin + static_cast<float>(id % kPerRow) * cell + kPad;
      const float top = y + static_cast<float>(id / kPerRow) * cell + kPad;
      // A clip per cell keeps each tessellated mesh small: the toolkit's draw
      // lists take at most 65535 vertices per mesh.
      const Rect rect{{x, top}, {x + size, top + size}};
      Painter cell_painter =
          painter.with_clip_rect({{x - kPad, top - kPad}, {x + size + kPad, top + size + kPad}});
      veltrane::kit::paint_kit_icon(static_cast<KitIcon>(id), cell_painter, rect, ink);
    }
    y += cell * static_cast<float>((veltrane::kit::kKitIconCount + kPerRow - 1) / kPerRow) + kGap;
  }
}

class IconSheetApp : public NativeApp {
 public:
  explicit IconSheetApp(std::filesystem::path work) : work_(std::move(work)) {}

  void update(Context& context) override {
    central_panel(context, "centre", [] {});
    const Rect screen = context.screen_rect();
    const float mid = screen.center().x;
    Painter painter(context.graphics(), LayerId::foreground(), screen);
    paint_half(painter, {screen.min, {mid, screen.max.y}}, true);
    paint_half(painter, {{mid, screen.min.y}, screen.max}, false);
    if (context.pass_index() != 0) return;
    if (++frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ViewportCommand::Close);
    }
    context.request_repaint_after(0.05);
  }

 private:
  std::filesystem::path work_;
  int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vt_kit_icon_sheet WORK_FOLDER\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  NativeOptions options;
  options.window.title = "Veltrane icons";
  options.window.app_id = "veltrane-icons-test";
  options.window.inner_size = {2440.0f, 1080.0f};
  auto result = run_native_loop("veltrane-icons-test", options, [&](CreationContext&) {
    return std::make_unique<IconSheetApp>(work);
  });
  if (!result) {
    std::fprintf(stderr, "icon sheet: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
