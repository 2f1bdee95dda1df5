// The toolkit's draw commands as the renderer's primitives: one per
// command, vertices renumbered per command, colours premultiplied once.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <memory>

#include "kit/raster/gui/render_frame.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::raster {
namespace {

// Runs real toolkit frames and passes their output to raster_render_frame, then checks the
// returned flag, the pixels, the change counter and the converted commands left in the scratch.
// One context, renderer, pixel buffer and scratch live as long as the struct, so a second frame()
// is judged against the first. The tests cover caching between frames, a mesh too large for 16-bit
// indices, callbacks, a frame of no width and unusable scales. Painting goes to the foreground
// layer through foreground().
struct GuiFrames {
  ui::Context context;
  RasterRenderer renderer = raster_renderer_new(false);
  std::vector<std::uint32_t> pixels;
  GuiFrameScratch scratch;
  double time = 0.0;

  bool frame(const ui::Context::Body& body) {
    // Time must move forward between frames, so each call advances it before building the input.
    time += 0.1;
    ui::FrameInput input;
    input.time = time;
    input.screen_rect = {{0, 0}, {400, 300}};
    const ui::FrameOutput output = context.run_frame(std::move(input), body);
    return raster_render_frame(renderer, pixels, context, output, 400, 300, scratch);
  }
  // The stride is the 400 pixels frame() renders at. Red is in the lowest byte, so 0x80800000
  // reads as alpha 128 and blue 128.
  std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * 400 + x]; }
};

ui::Painter foreground(ui::Context& c, ui::Rect clip) {
  return ui::Painter(c.graphics(), ui::LayerId::foreground(), clip);
}

TEST(GuiBackend, AChangedEarlierCommandLeavesLaterOnesCached) {
  GuiFrames f;
  const ui::Color32 blue = ui::Color32::from_premultiplied(0, 0, 128, 128);
  const auto scene = [&](bool circle) {
    // The flag is captured by value because the outer lambda's parameter is gone by the time the
    // frame runs this body.
    return [&, circle](ui::Context& c) {
      auto first = foreground(c, {{0, 0}, {100, 100}});
      if (circle) {
        first.circle({50, 50}, 30, ui::Color32::white(), {});
      } else {
        first.rect_filled({{20, 20}, {80, 80}}, {}, ui::Color32::white());
      }
      // A clip rectangle of its own keeps this square in a separate draw command from the first
      // shape.
      foreground(c, {{200, 0}, {300, 100}}).rect_filled({{210, 10}, {290, 90}}, {}, blue);
    };
  };
  ASSERT_TRUE(f.frame(scene(false)));
  EXPECT_EQ(f.at(250, 50), 0x80800000u);  // straight in the draw lists, premultiplied again
  EXPECT_FALSE(f.frame(scene(false)));
  EXPECT_EQ(f.renderer.counters.changed_primitives, 0u);
  // The circle has a different number of vertices from the square, which moves the second
  // command's vertices within the shared list. Numbering them per command keeps that shift from
  // counting as a change, so the counter is 1 and not 2.
  EXPECT_TRUE(f.frame(scene(true)));
  EXPECT_EQ(f.renderer.counters.changed_primitives, 1u);
  EXPECT_EQ(f.at(50, 50), 0xffffffffu);
  // Inside the old square but about 39 from the circle's centre, beyond its radius of 30: the
  // earlier picture must be erased here.
  EXPECT_EQ(f.at(22, 22), 0u);
  for (const ui::ClippedPrimitive& p : f.scratch.toolkit) {
    for (std::uint32_t index : p.mesh.indices) ASSERT_LT(index, p.mesh.vertices.size());
  }
}

TEST(GuiBackend, ALargeMeshArrivesWholeThroughItsOffsets) {
  GuiFrames f;
  constexpr std::size_t kTriangles = 25000;  // 75,000 vertices
  const ui::Color32 colour = ui::Color32::opaque(10, 200, 30);
  f.frame([&](ui::Context& c) {
    auto painter = foreground(c, c.screen_rect());
    auto mesh = std::make_shared<ui::Mesh>();
    for (std::size_t t = 0; t < kTriangles; ++t) {
      // 200 triangles to a row, 2 apart, make 125 rows and cover y from 0 to 250. Triangle 24999
      // starts at (398, 248).
      const float x = static_cast<float>(t % 200) * 2.0f;
      const float y = static_cast<float>(t / 200) * 2.0f;
      // Taken before the three pushes, so it is the index of this triangle's first vertex.
      const auto base = static_cast<std::uint32_t>(mesh->vertices.size());
      for (const ui::Vec2 p : {ui::Vec2{x, y}, ui::Vec2{x + 2.0f, y}, ui::Vec2{x, y + 2.0f}}) {
        mesh->vertices.push_back({p, painter.white_uv(), colour});
      }
      mesh->indices.insert(mesh->indices.end(), {base, base + 1, base + 2});
    }
    painter.add(ui::MeshShape{mesh});
  });
  std::size_t triangles = 0;
  for (const ui::ClippedPrimitive& p : f.scratch.toolkit) {
    // 75,000 vertices cannot be numbered in 16 bits, so the mesh has to arrive in several pieces,
    // each with indices counted from its own start.
    EXPECT_LE(p.mesh.vertices.size(), 0xffffu);
    for (std::size_t i = 0; i < p.mesh.indices.size(); i += 3) {
      // Counts a triangle by its first corner's colour; the sum over the pieces shows that none
      // was lost or doubled at a split.
      triangles += p.mesh.vertices[p.mesh.indices[i]].color == colour;
    }
  }
  EXPECT_EQ(triangles, kTriangles);
  EXPECT_EQ(f.at(0, 0), 0xff1ec80au);
  EXPECT_EQ(f.at(398, 248), 0xff1ec80au);  // the last triangle
  EXPECT_EQ(f.at(399, 299), 0u);
}

TEST(GuiBackend, CallbacksAreSkipped) {
  GuiFrames f;
  f.frame([&](ui::Context& c) {
    // Added before the square, so the pixel check also shows that drawing goes on after a
    // callback.
    ImGui::GetForegroundDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) {},
                                                nullptr);
    foreground(c, c.screen_rect()).rect_filled({{0, 0}, {10, 10}}, {}, ui::Color32::white());
  });
  std::size_t callbacks = 0;
  for (const ui::ClippedPrimitive& p : f.scratch.toolkit) callbacks += p.paint_callback;
  // The callback keeps its place as an entry in the converted list; it is passed over when
  // drawing, not dropped in conversion.
  EXPECT_EQ(callbacks, 1u);
  EXPECT_EQ(f.at(5, 5), 0xffffffffu);
}

TEST(GuiBackend, AZeroSizeFrameKeepsTheTextures) {
  ui::Context context;
  RasterRenderer renderer = raster_renderer_new(true);
  std::vector<std::uint32_t> pixels;
  ui::FrameInput input;
  input.time = 0.1;
  const ui::FrameOutput output = context.run_frame(std::move(input), [](ui::Context&) {});
  ASSERT_FALSE(output.textures.set.empty());
  EXPECT_FALSE(raster_render_frame(renderer, pixels, context, output, 0, 300));
  EXPECT_TRUE(pixels.empty());
  // The atlas arrives in this frame's delta, so it must be stored even though nothing is drawn;
  // later frames would otherwise refer to a texture the renderer never took.
  EXPECT_NE(raster_texture_find(renderer.textures, {0, 0}), nullptr);
}

TEST(GuiBackend, AScaleThatIsNoPositiveNumberRendersAtOne) {
  for (float scale : {std::nanf(""), 0.0f, -2.0f, INFINITY}) {
    GuiFrames f;
    ui::FrameInput input;
    input.time = 0.1;
    input.screen_rect = {{0, 0}, {400, 300}};
    ui::FrameOutput output = f.context.run_frame(std::move(input), [](ui::Context& c) {
      foreground(c, c.screen_rect()).rect_filled({{0, 0}, {10, 10}}, {}, ui::Color32::white());
    });
    // Set after the toolkit has run, so the layout is ordinary and only the renderer meets the
    // unusable scale.
    output.pixels_per_point = scale;
    EXPECT_TRUE(raster_render_frame(f.renderer, f.pixels, f.context, output, 400, 300));
    EXPECT_EQ(f.at(5, 5), 0xffffffffu) << scale;
    EXPECT_EQ(f.at(12, 12), 0u) << scale;  // at any larger scale the square reaches it
  }
}

}  // namespace
}  // namespace veltrane::raster
