// The hosted editor's canvas dragged frame by frame at the editor's large
// size: each frame the view's renderer draws, keeping its layers from frame
// to frame, equals the same frame drawn by a new renderer, bit for bit.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/plugin/view/hosted_frame.hpp"
#include "core/sound/factory/initial_sound.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "kit/raster/gui/render_frame.hpp"
#include "kit/raster/renderer/renderer.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::plugin::view {
namespace {

TEST(CanvasDragFrames, EachFrameOfADragEqualsItsFullRedraw) {
  auto budget = storage::new_synthesis_budget({536870912, 1000000});
  ASSERT_TRUE(budget);
  auto initial = sound::build_initial_sound(budget);
  ASSERT_TRUE(initial);
  const sound::SoundEditSession session = sound::open_sound_edit_session(*initial, 64, 134217728);
  HostedFrameData data;
  data.sound_name = "Modular warm poly";
  data.sample_rate = 48000;
  data.session = &session;

  constexpr std::uint32_t kWidth = 2048;
  constexpr std::uint32_t kHeight = 1440;
  ui::Context context;
  kit::install_kit_fonts(context);
  kit::install_kit_theme(context, kit::kit_dark_theme());
  HostedWorkbenchPtr workbench = hosted_workbench_new();
  raster::RasterRenderer running = raster::raster_renderer_new(true);
  raster::GuiFrameScratch scratch;
  std::vector<std::uint32_t> pixels;
  // Every texture upload so far, for a new renderer to start from.
  std::vector<ui::TextureDelta> uploads;

  // The canvas's middle, left of the column: a press, moves right by whole
  // and by half points and back, a release.
  const float x = kWidth * 0.3f;
  const float y = kHeight * 0.5f;
  const float offsets[] = {0, 0, 6, 12, 18, 24.5f, 30, 36, 30, 18, 6, 6, 6};
  double time = 0.0;
  std::uint64_t moved = 0;
  std::vector<std::uint32_t> first_drawn;
  for (std::size_t frame = 0; frame <= std::size(offsets); ++frame) {
    ui::FrameInput input;
    input.screen_rect = {{0.0f, 0.0f}, {static_cast<float>(kWidth), static_cast<float>(kHeight)}};
    input.time = time += 0.03;
    input.pixels_per_point = 1.0f;
    input.viewport.focused = true;
    input.viewport.inner_size = input.screen_rect.max;
    input.viewport.pixels_per_point = 1.0f;
    if (frame > 0 && frame < std::size(offsets)) {
      const float at = x + offsets[frame];
      input.events.push_back(input::PointerMoved{{at, y}});
      if (frame == 1) {
        input.events.push_back(
            input::PointerButtonEvent{{at, y}, input::PointerButton::Primary, true, {}});
      }
    } else if (frame == std::size(offsets)) {
      input.events.push_back(input::PointerButtonEvent{
          {x + offsets[frame - 1], y}, input::PointerButton::Primary, false, {}});
    }
    const ui::FrameOutput output = context.run_frame(
        std::move(input), [&](ui::Context& c) { (void)hosted_frame(c, *workbench, data); });
    uploads.insert(uploads.end(), output.textures.set.begin(), output.textures.set.end());
    // An unchanged frame writes nothing (and says so); the pixels stay.
    (void)raster::raster_render_frame(running, pixels, context, output, kWidth, kHeight, scratch);
    moved += running.counters.layers_moved;
    if (frame == 0) first_drawn = pixels;

    raster::RasterRenderer fresh = raster::raster_renderer_new(true);
    std::vector<std::uint32_t> redrawn;
    ui::FrameOutput textures;
    textures.pixels_per_point = 1.0f;
    textures.textures.set = uploads;
    (void)raster::raster_render_frame(fresh, redrawn, context, textures, 0, 0);
    ui::FrameOutput again;
    again.pixels_per_point = 1.0f;
    ASSERT_TRUE(raster::raster_render_frame(fresh, redrawn, context, again, kWidth, kHeight));
    ASSERT_EQ(redrawn.size(), pixels.size());
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (pixels[i] != redrawn[i] && differing++ == 0) first = i;
    }
    ASSERT_EQ(differing, 0u) << "frame " << frame << ": first at (" << first % kWidth << ", "
                             << first / kWidth << ")";
  }
  // The drag panned the canvas, and its modules kept their layers' pixels.
  EXPECT_NE(pixels, first_drawn);
  EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace veltrane::plugin::view
