// A context with the kit's fonts installed and a painter over graphics that
// lay text out with them.
#pragma once

#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::kit::testing {

struct KitTextContext {
  ui::Context context;
  ui::Graphics graphics;
  ui::Painter painter{graphics, ui::LayerId::background(), {{0, 0}, {4000, 4000}}};
  KitTextContext() {
    install_kit_fonts(context);
    graphics.set_fonts(&context.fonts(), 1.0f);
  }
  const ui::Fonts& fonts() { return context.fonts(); }
};

}  // namespace veltrane::kit::testing
