// The kit's text in a real window, for the smoke screenshot and for a person
// to look at: one row per interface language with its code, the
// "window.close" caption in the regular face, the about dialog's "Copy Info"
// in the button family, a heading in the emphasis family and a long text
// fitted with an ellipsis. Writes "ready" after a few frames and closes on
// "done", like the toolkit's gallery.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/i18n/dialog_texts.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace {

using namespace veltrane;
using ui::Color32;

constexpr int kFramesBeforeReady = 10;
constexpr double kGiveUpSeconds = 60.0;

class KitTextGalleryApp : public ui::NativeApp {
 public:
  explicit KitTextGalleryApp(std::filesystem::path work) : work_(std::move(work)) {}

  void update(ui::Context& context) override {
    if (!installed_) {
      kit::install_kit_fonts(context);
      installed_ = true;
    }
    const ui::Rect screen = context.screen_rect();
    ui::Painter painter(context.graphics(), ui::LayerId::foreground(), screen);
    painter.rect_filled(screen, {}, Color32::opaque(24, 26, 33));
    const Color32 text = Color32::opaque(236, 238, 244);
    const Color32 muted = Color32::opaque(150, 156, 172);
    const Color32 accent = Color32::opaque(140, 160, 255);
    float y = screen.min.y + 40.0f;
    for (kit::Language language : kit::kAllLanguages) {
      const float x = screen.min.x;
      kit::kit_paint_centered_text(painter, {x + 60.0f, y}, {}, kit::language_code(language),
                                   {16.0f, "monospace"}, muted);
      kit::kit_paint_centered_text(painter, {x + 200.0f, y}, {},
                                   kit::kit_catalog_text(language, "window.close"),
                                   {28.0f, "proportional"}, text);
      const auto& dialog = kit::dialog_texts_for(language);
      kit::kit_paint_centered_text(painter, {x + 520.0f, y + 4.0f}, {},
                                   dialog[kit::DialogTexts::kCopyInfo], {20.0f, "vevud-button"},
                                   accent);
      kit::kit_paint_centered_text(painter, {x + 780.0f, y + 4.0f}, {},
                                   kit::kit_catalog_text(language, "settings.title"),
                                   {20.0f, "vevud-emphasis"}, text);
      const auto fitted =
          kit::kit_text_galley(painter, kit::kit_catalog_text(language, "value.edit_hint"),
                               {14.0f, "proportional"}, 260.0f);
      kit::kit_paint_text_galley(painter, {x + 980.0f, y + 8.0f}, fitted.galley, muted);
      y += 74.0f;
    }
    if (context.pass_index() != 0) return;
    if (++frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ui::ViewportCommand::Close);
    }
    context.request_repaint_after(0.05);
  }

 private:
  std::filesystem::path work_;
  bool installed_ = false;
  int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vt_kit_text_gallery WORK_FOLDER\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  ui::NativeOptions options;
  options.window.title = "Veltrane kit text";
  options.window.app_id = "veltrane-kit-text-test";
  auto result = ui::run_native_loop("veltrane-kit-text-test", options, [&](ui::CreationContext&) {
    return std::make_unique<KitTextGalleryApp>(work);
  });
  if (!result) {
    std::fprintf(stderr, "kit text gallery: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
