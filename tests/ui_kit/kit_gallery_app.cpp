// The kit gallery in a real window, for the smoke screenshot and for a
// person to look at: one mode per run ("dark" or "light"), the four accents
// as rows of surfaces at rising elevation, each with its soft shadow, a
// gradient fill, the top sheen and the elevation edge, plus accent chips and
// a plain toolkit button that follows the installed theme; with "controls"
// the page of kit controls instead, with "inputs" the page of input controls. Writes "ready" after
// a few frames and closes on "done", like the toolkit's gallery.
#include "kit_gallery_app.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/surface.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "kit_gallery_controls.hpp"
#include "kit_gallery_dialogs.hpp"
#include "kit_gallery_graphs.hpp"
#include "kit_gallery_inputs.hpp"

namespace veltrane::test {
namespace {
using kit::Color32;
using kit::KitTheme;
using ui::CornerRadius;
using ui::Rect;

constexpr int kFramesBeforeReady = 10;
constexpr double kGiveUpSeconds = 60.0;
constexpr float kElevations[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

void paint_row(ui::Painter& painter, const KitTheme& t, float x, float y) {
  for (float strength : kElevations) {
    const Rect card{{x, y}, {x + 150.0f, y + 90.0f}};
    if (auto shadow = kit::kit_elevation_shadow(card, 10, t.dark, strength)) {
      shadow->paint(painter);
    }
    kit::kit_paint_gradient_rect(painter, card, CornerRadius::same(10), t.surface_raised,
                                 t.surface);
    kit::kit_paint_top_sheen(painter, card, CornerRadius::same(10),
                             kit::kit_color_lerp(t.surface_raised, Color32::white(), 0.3f));
    kit::paint_kit_elevation(painter, card, 10, t, strength);
    // An accent button and its pressed look inside the card.
    const Rect button{{x + 16.0f, y + 46.0f}, {x + 134.0f, y + 74.0f}};
    kit::kit_paint_soft_shadow(painter, button, CornerRadius::same(6),
                               ui::Shadow{{0, 2}, 6, 0, Color32::from_premultiplied(0, 0, 0, 60)});
    kit::kit_paint_gradient_rect(painter, button, CornerRadius::same(6),
                                 kit::kit_mix_opaque(t.accent, Color32::white(), 0.12f), t.accent);
    painter.rect_filled({{x + 16.0f, y + 16.0f}, {x + 76.0f, y + 34.0f}}, CornerRadius::same(9),
                        t.accent_soft);
    painter.rect_filled({{x + 84.0f, y + 20.0f}, {x + 94.0f, y + 30.0f}}, CornerRadius::same(5),
                        t.success);
    painter.rect_filled({{x + 100.0f, y + 20.0f}, {x + 110.0f, y + 30.0f}}, CornerRadius::same(5),
                        t.warning);
    painter.rect_filled({{x + 116.0f, y + 20.0f}, {x + 126.0f, y + 30.0f}}, CornerRadius::same(5),
                        t.danger);
    x += 190.0f;
  }
}

class KitGalleryApp : public ui::NativeApp {
 public:
  KitGalleryApp(std::filesystem::path work, bool dark, std::string page)
      : work_(std::move(work)), dark_(dark), page_name_(std::move(page)) {}

  void update(ui::Context& context) override {
    const kit::KitThemeOptions options = kit::KitThemeOptions::pack(true, false, dark_ ? 2 : 1, 0);
    kit::install_kit_theme(context, kit::kit_theme_new(options, context));
    if (!page_name_.empty()) {
      if (!fonts_installed_) kit::install_kit_fonts(context);
      fonts_installed_ = true;
      if (page_name_ == "graphs") {
        kit::gallery::show_graphs_page(context, graphs_);
      } else if (page_name_ == "inputs") {
        kit::gallery::show_inputs_page(context, inputs_);
      } else if (page_name_ == "modal" || page_name_ == "sheet" || page_name_ == "about") {
        kit::gallery::show_dialogs_page(context, page_name_);
      } else {
        kit::gallery::show_controls_page(context, page_);
      }
      finish_frame(context);
      return;
    }
    ui::central_panel(context, "centre", [&] { ui::button(context, "Plain toolkit button"); });
    const Rect screen = context.screen_rect();
    ui::Painter painter(context.graphics(), ui::LayerId::foreground(), screen);
    const KitTheme installed = kit::kit_theme_for_ctx(context);
    painter.rect_filled({{screen.min.x, screen.min.y + 60.0f}, screen.max}, {},
                        installed.background);
    float y = screen.min.y + 100.0f;
    for (std::uint8_t accent = 0; accent < 4; ++accent) {
      const KitTheme t = kit::kit_theme_with_accent(installed, static_cast<kit::KitAccent>(accent));
      paint_row(painter, t, screen.min.x + 60.0f, y);
      y += 170.0f;
    }
    finish_frame(context);
  }

 private:
  void finish_frame(ui::Context& context) {
    if (context.pass_index() != 0) return;
    if (++frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ui::ViewportCommand::Close);
    }
    context.request_repaint_after(0.05);
  }

  std::filesystem::path work_;
  bool dark_;
  std::string page_name_;
  bool fonts_installed_ = false;
  kit::gallery::ControlsPageState page_;
  kit::gallery::GraphsPageState graphs_;
  kit::gallery::InputsPageState inputs_;
  int frames_ = 0;
};

}  // namespace

std::unique_ptr<ui::NativeApp> make_kit_gallery_app(std::filesystem::path work, bool dark,
                                                    std::string page) {
  return std::make_unique<KitGalleryApp>(std::move(work), dark, std::move(page));
}

}  // namespace veltrane::test
