// The face of a module card: title, identity and kind icon when zoomed in,
// the label and the icon alone, as large as they fit, when zoomed out.
#pragma once

#include <string_view>

#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {
class Context;
class Painter;
}  // namespace veltrane::ui

namespace veltrane::workbench {

struct ModuleResponsePreview;

inline constexpr float kModuleHeaderHeight = 30.0f;

struct ModuleFaceColours {
  ui::Color32 accent;
  ui::Color32 title;
  ui::Color32 identity;
  ui::Color32 separator;
};

// The detailed face (zoom 1 and above) shows `preview` in place of the kind
// icon when one is given.
void paint_module_face(ui::Context& context, ui::Painter& painter, const synth::NodeSpec& node,
                       std::string_view label, ui::Rect box, float zoom,
                       const ModuleFaceColours& colours,
                       const ModuleResponsePreview* preview = nullptr);

}  // namespace veltrane::workbench
