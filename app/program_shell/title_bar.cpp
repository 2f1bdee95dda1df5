/*
 * Supplies the content of the kit's title bar through a callback, laying it out from the left: the
 * brand first, then the menu bar in the room that the brand's measured width leaves.
 */
#include "app/program_shell/title_bar.hpp"

#include "kit/ui/text/kit_text.hpp"

namespace veltrane::app {
namespace {

constexpr float kMenuGap = 18.0f;
// Room kept free for the window controls at the right end.
constexpr float kWindowControlsReserve = 180.0f;

}  // namespace

bool program_title_bar_show(ui::Context& context, const kit::KitPalette& palette,
                            const kit::WindowControlLabels& labels, ui::Response* brand,
                            const std::function<void(ui::Ui&)>& menus) {
  return kit::app_title_bar_show(
      context, palette, true, labels, {}, [&](ui::Ui& row, kit::TitleContentArgs& args) {
        ui::Painter painter = row.painter();
        const ui::Rect rect = row.max_rect();
        // Painting returns the rectangle the text took up, which places both the hover area and
        // the start of the menus.
        const ui::Rect brand_rect = kit::kit_paint_centered_text(
            painter, {rect.min.x, rect.center().y}, {kit::KitAlign::Min, kit::KitAlign::Center},
            kBrandText, ui::FontId{15.0f, "proportional"}, args.palette.text);
        const ui::Response response =
            context.interact(brand_rect, row.id().with("titlebar-brand"), ui::Sense::hover());
        if (brand != nullptr) *brand = response;
        if (menus) {
          const float height = row.style()->spacing.interact_size.y;
          // Centres a strip of the normal widget height: in a row from 0 to 40 with a height of 20
          // it runs from 10 to 30.
          const float top = rect.center().y - height / 2.0f;
          const ui::Rect bar{{brand_rect.max.x + kMenuGap, top},
                             {rect.max.x - kWindowControlsReserve, top + height}};
          row.scope(row.id().with("veltrane-main-menu"), bar, menus);
        }
        // The test order matters: without custom chrome the controls are not drawn at all.
        if (args.custom_chrome && kit::kit_window_controls_show(row, args.palette, args.maximized,
                                                                args.focused, args.labels)) {
          args.close_clicked = true;
        }
      });
}

}  // namespace veltrane::app
