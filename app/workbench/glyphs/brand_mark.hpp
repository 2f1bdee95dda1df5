// The program's mark: a rounded teal-on-ink square with a pulse line, for
// headers that show the product. UI thread only.
#pragma once

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr ui::Color32 kBrandMarkInk = ui::Color32::opaque(0x19, 0x35, 0x3c);
inline constexpr ui::Color32 kBrandMarkLine = ui::Color32::opaque(0x8c, 0xdd, 0xd2);

// Takes 30 x 26 points, hover only: a 26-point square centred in it, its
// line and end dots on a 64-unit grid over the square; hovering shows
// "Veltrane".
ui::Response paint_brand_mark(ui::Ui& ui);

}  // namespace veltrane::workbench
