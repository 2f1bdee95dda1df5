// The layer cache, the tiles and the frame's output: what an unchanged,
// moved, resized or vanished scene rasterises, composes and writes.
#include "kit/raster/renderer/renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/internal_error.hpp"
#include "kit/raster/mesh/mesh_render.hpp"
#include "kit/raster/renderer/layer_cache.hpp"
#include "raster_fixture.hpp"

namespace veltrane::raster {
namespace {

using testing::kRed;
using testing::primitive;
using testing::quad_mesh;
using testing::rgba;

constexpr std::uint32_t kHalfBlue = rgba(0, 0, 128, 128);

struct Frame {
  RasterRenderer renderer = raster_renderer_new(false);
  std::vector<std::uint32_t> pixels;
  bool first = true;

  bool render(std::size_t w, std::size_t h, const std::vector<RasterPrimitive>& primitives,
              RasterTextureDelta delta = {}) {
    if (first) delta.set.insert(delta.set.begin(), testing::white_texture());
    first = false;
    pixels.resize(w * h);
    return raster_pipeline_render(renderer, pixel_surface_new(pixels.data(), pixels.size(), w, h),
                                  primitives, delta, 1.0f);
  }
  std::uint32_t at(std::size_t x, std::size_t y) const {
    return pixels[y * renderer.canvas_width + x];
  }
};

std::vector<RasterPrimitive> two_windows(float dx = 0) {
  return {primitive(quad_mesh(10 + dx, 10, 50 + dx, 40, kRed)),
          primitive(quad_mesh(100, 70, 150, 120, kHalfBlue))};
}

TEST(RasterFrame, AnIdenticalFrameRasterisesAndWritesNothing) {
  Frame f;
  EXPECT_TRUE(f.render(200, 150, two_windows()));
  EXPECT_EQ(f.renderer.counters.changed_primitives, 2u);
  EXPECT_EQ(f.at(20, 20), kRed);
  EXPECT_EQ(f.at(120, 100), kHalfBlue);
  EXPECT_EQ(f.at(5, 5), 0u);
  const auto before = f.pixels;
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(f.render(200, 150, two_windows()));
    EXPECT_EQ(f.renderer.counters.changed_primitives, 0u);
    EXPECT_EQ(f.renderer.counters.tiles_composed, 0u);
    EXPECT_EQ(f.renderer.counters.tiles_copied, 0u);
    EXPECT_EQ(f.renderer.counters.layers_held, 2u);
    // A translucent picture does not drift towards saturation.
    EXPECT_EQ(f.pixels, before);
  }
}

TEST(RasterFrame, MovingOneWindowRasterisesOnlyItsLayer) {
  Frame f;
  f.render(200, 150, two_windows());
  EXPECT_TRUE(f.render(200, 150, two_windows(1)));
  EXPECT_EQ(f.renderer.counters.changed_primitives, 1u);
  EXPECT_EQ(f.renderer.counters.tiles_composed, 1u);  // both places lie in tile (0, 0)
  EXPECT_EQ(f.at(10, 20), 0u);
  EXPECT_EQ(f.at(50, 20), kRed);
  EXPECT_EQ(f.renderer.counters.layers_held, 2u);
}

TEST(RasterFrame, PaintOrderIsPartOfTheIdentity) {
  Frame f;
  auto scene = two_windows();
  f.render(200, 150, scene);
  scene.insert(scene.begin(), primitive(quad_mesh(180, 0, 190, 10, kRed)));
  f.render(200, 150, scene);
  EXPECT_EQ(f.renderer.counters.changed_primitives, 3u);
}

TEST(RasterFrame, AResizeRasterisesEverythingAndClearsTheRest) {
  Frame f;
  f.pixels.assign(200 * 150, 0x12345678u);
  f.render(200, 150, two_windows());
  // A new buffer is cleared: uncovered tiles read 0.
  EXPECT_EQ(f.at(199, 149), 0u);
  f.pixels.assign(260 * 150, 0x12345678u);
  EXPECT_TRUE(f.render(260, 150, two_windows()));
  EXPECT_EQ(f.renderer.counters.changed_primitives, 2u);
  EXPECT_EQ(f.at(259, 0), 0u);
  EXPECT_EQ(f.at(20, 20), kRed);
}

TEST(RasterFrame, ANewBufferOfAnUnchangedFrameIsComposedWhole) {
  Frame f;
  f.render(200, 150, two_windows());
  const auto drawn = f.pixels;
  // Another buffer of the same size, as a view makes when it attaches again.
  std::vector<std::uint32_t> other(200 * 150, 0x12345678u);
  EXPECT_TRUE(raster_pipeline_render(f.renderer,
                                     pixel_surface_new(other.data(), other.size(), 200, 150),
                                     two_windows(), {}, 1.0f));
  EXPECT_EQ(f.renderer.counters.changed_primitives, 0u);
  EXPECT_EQ(other, drawn);
}

// A window over the canvas: a quad moving beneath its opaque body leaves
// the tiles the body covers whole as they are; beneath a translucent body,
// or where the body covers a tile only in part, they are composed again.
TEST(RasterFrame, ChangesBeneathAnOpaqueLayerLeaveItsTilesAlone) {
  for (const std::uint32_t body : {rgba(30, 30, 30, 255), rgba(0, 0, 100, 200)}) {
    const auto scene = [body](float dx) {
      return std::vector<RasterPrimitive>{primitive(quad_mesh(10 + dx, 10, 20 + dx, 20, kRed)),
                                          primitive(quad_mesh(150 + dx, 10, 160 + dx, 20, kRed)),
                                          primitive(quad_mesh(0, 0, 128, 100, body))};
    };
    Frame f;
    f.render(200, 150, scene(0));
    for (const float dx : {1.0f, 2.5f, 3.0f}) {
      // Only the second quad's tile changes pixels.
      EXPECT_TRUE(f.render(200, 150, scene(dx)));
      EXPECT_EQ(f.renderer.counters.changed_primitives, 2u);
      // Tile (0, 0) lies under the body whole; tile (2, 0) holds the second quad.
      EXPECT_EQ(f.renderer.counters.tiles_composed, (body >> 24) == 255 ? 1u : 2u) << dx;
      Frame fresh;
      fresh.render(200, 150, scene(dx));
      EXPECT_EQ(fresh.pixels, f.pixels) << dx;
    }
  }
  // A change wholly beneath the body writes nothing.
  const auto hidden = [](float dx) {
    return std::vector<RasterPrimitive>{primitive(quad_mesh(10 + dx, 10, 20 + dx, 20, kRed)),
                                        primitive(quad_mesh(0, 0, 128, 100, kRed))};
  };
  Frame f;
  f.render(200, 150, hidden(0));
  EXPECT_FALSE(f.render(200, 150, hidden(2)));
  EXPECT_EQ(f.renderer.counters.changed_primitives, 1u);
}

TEST(RasterFrame, AVanishedLayerOverNothingLeavesZero) {
  Frame f;
  f.render(200, 150, two_windows());
  EXPECT_TRUE(f.render(200, 150, {two_windows()[0]}));
  EXPECT_EQ(f.renderer.counters.layers_held, 1u);
  EXPECT_EQ(f.at(120, 100), 0u);
  EXPECT_EQ(f.at(20, 20), kRed);
  EXPECT_TRUE(f.render(200, 150, {}));
  EXPECT_EQ(f.pixels, std::vector<std::uint32_t>(200 * 150, 0));
  EXPECT_FALSE(f.render(200, 150, {}));
}

TEST(RasterFrame, TilesOfSixtyFourPixels) {
  for (std::size_t width : {64u, 65u}) {
    Frame f;
    f.render(width, 10, {primitive(quad_mesh(0, 0, static_cast<float>(width), 10, kRed))});
    EXPECT_EQ(f.renderer.tiles_across, width == 64 ? 1u : 2u);
    EXPECT_EQ(f.renderer.counters.tiles_composed, width == 64 ? 1u : 2u);
    EXPECT_EQ(f.at(width - 1, 9), kRed);
  }
  // A layer transparent in its first tile lists only the next.
  Layer layer = layer_new(32, 0, 64, 8, 0);
  layer.pixels[40] = kRed;  // x = 72
  layer_collect_tiles(layer, 3, 1, 192, 8);
  EXPECT_EQ(layer.covered, std::vector<std::uint32_t>{1});
}

TEST(RasterFrame, TextureChangesReachTheirMeshes) {
  Frame f;
  RasterMesh textured = quad_mesh(0, 0, 30, 30, 0xffffffffu);
  textured.texture = {1, 4};
  for (RasterVertex& v : textured.vertices) v.u = v.v = 0.5f;
  RasterTextureSet green;
  green.id = {1, 4};
  green.image.width = 1;
  green.image.height = 1;
  green.image.pixels = {rgba(0, 255, 0, 255)};
  const std::vector<RasterPrimitive> scene{primitive(textured), two_windows()[1]};
  RasterTextureDelta upload;
  upload.set = {green};
  f.render(200, 150, scene, upload);
  EXPECT_EQ(f.at(5, 5), rgba(0, 255, 0, 255));
  // Re-uploaded: the mesh drawn with it is rasterised again, the other not.
  green.image.pixels = {rgba(0, 0, 255, 255)};
  upload.set = {green};
  f.render(200, 150, scene, upload);
  EXPECT_EQ(f.renderer.counters.changed_primitives, 1u);
  EXPECT_EQ(f.at(5, 5), rgba(0, 0, 255, 255));
  // Freed in a frame: that frame still draws with it; the next has no texture.
  RasterTextureDelta freeing;
  freeing.free = {RasterTextureId{1, 4}};
  RasterMesh moved = textured;
  for (RasterVertex& v : moved.vertices) v.x += 1;
  f.render(200, 150, {primitive(moved), two_windows()[1]}, freeing);
  EXPECT_EQ(f.at(5, 5), rgba(0, 0, 255, 255));
  EXPECT_EQ(raster_texture_find(f.renderer.textures, {1, 4}), nullptr);
}

TEST(RasterFrame, SkipsWhatItCannotDraw) {
  Frame f;
  RasterPrimitive callback = primitive(quad_mesh(0, 0, 10, 10, kRed));
  callback.paint_callback = true;
  RasterPrimitive no_width = primitive(quad_mesh(0, 0, 10, 10, kRed), 0, 10);
  RasterPrimitive outside = primitive(quad_mesh(300, 300, 310, 310, kRed));
  RasterPrimitive broken = primitive(quad_mesh(0, 0, 10, 10, kRed));
  broken.mesh.indices.push_back(0);
  f.render(200, 150, {callback, no_width, outside, broken, two_windows()[0]});
  EXPECT_EQ(f.renderer.counters.changed_primitives, 1u);
  EXPECT_EQ(f.renderer.counters.layers_held, 1u);
  EXPECT_EQ(f.renderer.counters.broken_meshes, 1u);
  EXPECT_EQ(f.at(5, 5), 0u);
}

TEST(LayerIdentity, FollowsTheMeshAsDrawn) {
  const TextureStore store = testing::store_with_white();
  const float rect[4] = {0, 0, 10, 10};
  const auto identity = [&](RasterMesh mesh, std::uint64_t paint_index = 0) {
    LayerIdentity out;
    raster_prepare_mesh(mesh, false, 1.0f, out.mesh);
    layer_identity_fill(out, rect, paint_index, store);
    return out;
  };
  RasterMesh tri;
  tri.vertices = {testing::vertex(0, 0, kRed), testing::vertex(8, 0, kRed),
                  testing::vertex(0, 8, kRed)};
  tri.indices = {0, 1, 2};
  RasterMesh flipped = tri;
  flipped.indices = {0, 2, 1};
  RasterMesh moved = tri;
  moved.vertices[1].x = 9;
  const LayerIdentity base = identity(tri);
  EXPECT_TRUE(layer_identity_equals(base, identity(flipped)));
  EXPECT_EQ(base.fingerprint, identity(flipped).fingerprint);
  EXPECT_FALSE(layer_identity_equals(base, identity(moved)));
  EXPECT_NE(base.fingerprint, identity(moved).fingerprint);
  EXPECT_FALSE(layer_identity_equals(base, identity(tri, 1)));
  EXPECT_NE(base.fingerprint, identity(tri, 1).fingerprint);
  // -0 and 0 are different bits: identities compare bits, not values.
  RasterMesh negative_zero = tri;
  negative_zero.vertices[0].x = -0.0f;
  EXPECT_FALSE(layer_identity_equals(base, identity(negative_zero)));
}

TEST(LayerCache, LayerSizeLimits) {
  struct Case {
    float width;
    bool drawn;
  };
  const Case cases[] = {{8193, false}, {8192, true}, {4097, true}};
  for (const Case& c : cases) {
    RasterRenderer renderer = raster_renderer_new(false);
    const TextureStore store = testing::store_with_white();
    const PrepareContext context{
        200, 1, 9000.0f, 4.0f, &store, &renderer.layers, ColorPath::Scalar, false};
    LayerIdentity scratch;
    const auto prepared = raster_prepare_primitive(
        context, 0, primitive(quad_mesh(0, 0, c.width, 4, kRed), 9000, 4), 1.0f, scratch);
    const auto* draw = std::get_if<PreparedDraw>(&prepared);
    ASSERT_EQ(draw != nullptr, c.drawn) << c.width;
    if (draw != nullptr) {
      EXPECT_EQ(draw->layer.width, static_cast<std::size_t>(c.width));
      EXPECT_EQ(draw->layer.pixels.back(), kRed);
    }
  }
}

// One slanted edge across a layer, whose crossing of the pixel rows moves
// between the 8 and the 2 fractional bits: a layer over 4096 pixels wide or
// tall, or a mesh reaching further than 4096 pixels, is drawn coarse.
TEST(LayerCache, LargeLayersAndMeshesAreRasterisedAtTheCoarsePrecision) {
  using testing::vertex;
  struct Case {
    const char* name;
    RasterMesh mesh;
    float clip_width;
    float clip_height;
    Precision precision;
  };
  const auto triangle = [](Point2 a, Point2 b, Point2 c) {
    RasterMesh m;
    m.vertices = {vertex(a.x, a.y, kRed), vertex(b.x, b.y, kRed), vertex(c.x, c.y, kRed)};
    m.indices = {0, 1, 2};
    return m;
  };
  const Case cases[] = {
      {"4096 wide", triangle({0, 0}, {4096, 1.3f}, {0, 4}), 9000, 9000, Precision::Fine},
      {"4097 wide", triangle({0, 0}, {4097, 1.3f}, {0, 4}), 9000, 9000, Precision::Coarse},
      {"4097 tall", triangle({0, 0}, {4, 0}, {1.3f, 4097}), 9000, 9000, Precision::Coarse},
      {"4000 of a 4197 wide mesh", triangle({-100, 0}, {4097, 1.3f}, {-100, 4}), 4000, 9000,
       Precision::Coarse},
  };
  for (const Case& c : cases) {
    RasterRenderer renderer = raster_renderer_new(false);
    const TextureStore store = testing::store_with_white();
    const PrepareContext context{
        200, 200, 9000.0f, 9000.0f, &store, &renderer.layers, ColorPath::Scalar, false};
    LayerIdentity scratch;
    const auto prepared = raster_prepare_primitive(
        context, 0, primitive(c.mesh, c.clip_width, c.clip_height), 1.0f, scratch);
    const auto* draw = std::get_if<PreparedDraw>(&prepared);
    ASSERT_NE(draw, nullptr) << c.name;
    const Layer& layer = draw->layer;
    ASSERT_EQ(layer.x0, 0u) << c.name;
    ASSERT_EQ(layer.y0, 0u) << c.name;
    const auto drawn_at = [&](Precision precision) {
      testing::Canvas canvas(layer.width, layer.height);
      const ClipRect clip{0, 0, static_cast<float>(layer.width), static_cast<float>(layer.height)};
      raster_mesh_render(precision, ColorPath::Scalar, store, canvas.surface(), clip,
                         draw->identity.mesh, 0, 0);
      return canvas.pixels;
    };
    const std::vector<std::uint32_t> fine = drawn_at(Precision::Fine);
    const std::vector<std::uint32_t> coarse = drawn_at(Precision::Coarse);
    ASSERT_NE(fine, coarse) << c.name << ": the scene does not tell the precisions apart";
    EXPECT_TRUE(layer.pixels == (c.precision == Precision::Coarse ? coarse : fine)) << c.name;
  }
}

// A canvas pane panned frame by frame: its background with a grid that
// scrolls, translucent fans and a shaded triangle ("modules") at fractional
// places, a long cable the pane's edge cuts, and a twin that appears beside
// a module that stays. Each frame of the running renderer equals the same
// frame drawn by a new one, bit for bit, on every colour path; the moved
// meshes did take their last layers' pixels.
std::vector<RasterPrimitive> panned_pane(float dx, float dy) {
  using testing::vertex;
  const auto fan = [](float cx, float cy, float radius, std::uint32_t colour) {
    RasterMesh m;
    m.vertices.push_back(vertex(cx, cy, colour));
    for (int k = 0; k <= 24; ++k) {
      const float angle = 0.2617994f * static_cast<float>(k);
      m.vertices.push_back(
          vertex(cx + radius * std::cos(angle), cy + radius * std::sin(angle), colour));
    }
    for (std::uint32_t k = 1; k <= 24; ++k) m.indices.insert(m.indices.end(), {0, k, k + 1});
    return m;
  };
  const auto clipped = [](RasterMesh mesh) {
    RasterPrimitive p = primitive(std::move(mesh));
    p.clip_min_x = 10;
    p.clip_min_y = 10;
    p.clip_max_x = 230;
    p.clip_max_y = 170;
    return p;
  };
  std::vector<RasterPrimitive> out;
  out.push_back(primitive(quad_mesh(0, 0, 240, 180, rgba(20, 15, 14, 255))));
  RasterMesh pane = quad_mesh(10, 10, 230, 170, rgba(30, 28, 26, 255));
  for (int k = -2; k < 16; ++k) {
    const float x = 16.0f * static_cast<float>(k) + std::fmod(dx, 16.0f);
    const RasterMesh line = quad_mesh(x, 10, x + 1, 170, rgba(40, 40, 40, 255));
    const auto base = static_cast<std::uint32_t>(pane.vertices.size());
    pane.vertices.insert(pane.vertices.end(), line.vertices.begin(), line.vertices.end());
    for (std::uint32_t index : line.indices) pane.indices.push_back(base + index);
  }
  out.push_back(clipped(pane));
  out.push_back(clipped(fan(40.3f + dx, 60.7f + dy, 9.5f, rgba(0, 90, 120, 160))));
  out.push_back(clipped(quad_mesh(30 + dx, 80 + dy, 110 + dx, 120 + dy, rgba(60, 60, 70, 255))));
  RasterMesh shaded;
  shaded.vertices = {vertex(35 + dx, 85 + dy, rgba(200, 0, 0, 255)),
                     vertex(105.25f + dx, 88 + dy, rgba(0, 200, 0, 200)),
                     vertex(50 + dx, 117.5f + dy, rgba(0, 0, 200, 100))};
  shaded.indices = {0, 1, 2};
  out.push_back(clipped(shaded));
  RasterMesh cable;
  cable.vertices = {vertex(20 + dx, 150 + dy, kHalfBlue), vertex(22 + dx, 152 + dy, kHalfBlue),
                    vertex(200 + dx, 30 + dy, kHalfBlue), vertex(202 + dx, 32 + dy, kHalfBlue)};
  cable.indices = {0, 2, 1, 1, 2, 3};
  out.push_back(clipped(cable));
  out.push_back(clipped(fan(150, 120, 12, rgba(120, 80, 0, 255))));
  if (dx != 0) out.push_back(clipped(fan(150 + dx, 120 + dy, 12, rgba(120, 80, 0, 255))));
  return out;
}

TEST(LayerCache, APannedCanvasEqualsItsFullRedrawFrameByFrame) {
  const float pans[][2] = {{0, 0},   {6, 0},   {12, 0},  {12, 3}, {18.5f, 3}, {24.5f, 3},
                           {30, -4}, {200, 0}, {6, 0},   {0, 0},  {0, 0},     {-7, 2},
                           {-1, 2},  {64, 64}, {70, 64}, {-64, 0}};
  for (const ColorPath path : testing::supported_color_paths()) {
    Frame running;
    running.renderer.color_path = path;
    std::uint64_t moved = 0;
    for (const auto& pan : pans) {
      const std::vector<RasterPrimitive> scene = panned_pane(pan[0], pan[1]);
      running.render(240, 180, scene);
      moved += running.renderer.counters.layers_moved;
      Frame fresh;
      fresh.renderer.color_path = path;
      fresh.render(240, 180, scene);
      ASSERT_TRUE(testing::same_pixels(fresh.pixels, running.pixels, 240, "panned frame", path))
          << "pan " << pan[0] << ", " << pan[1];
    }
    EXPECT_GT(moved, 8u) << color_path_name(path);
  }
}

TEST(LayerCache, ABufferADroppedLayerLeftIsReusedOnceThenFreed) {
  Frame f;
  const auto scene = [](float dx) {
    return std::vector<RasterPrimitive>{primitive(quad_mesh(10 + dx, 10, 150.5f + dx, 90, kRed)),
                                        primitive(quad_mesh(100, 70, 150, 120, kHalfBlue))};
  };
  f.render(200, 150, scene(0));
  const std::size_t held = raster_renderer_memory(f.renderer).layers;
  // Half-pixel steps: the quad is rasterised anew each frame, into the
  // buffer the last frame's layer left, and still equals its full redraw.
  for (const float dx : {0.5f, 1.0f, 1.5f}) {
    f.render(200, 150, scene(dx));
    EXPECT_EQ(f.renderer.counters.changed_primitives, 1u);
    EXPECT_EQ(f.renderer.spare.size(), 1u);
    Frame fresh;
    fresh.render(200, 150, scene(dx));
    EXPECT_EQ(fresh.pixels, f.pixels) << dx;
  }
  // An unchanged frame drops what it did not reuse.
  f.render(200, 150, scene(1.5f));
  EXPECT_TRUE(f.renderer.spare.empty());
  EXPECT_EQ(raster_renderer_memory(f.renderer).layers, held);
}

// A fan built as the toolkit builds one, its corners around a centre that
// pans: past x = 64 and 128 the corners' floats round differently after
// the layer's offset, yet each lands on the same sub-pixel position, so
// the panned fan takes its last layer's pixels, which equal its redraw.
TEST(LayerCache, AMeshPannedAcrossAPowerOfTwoStillMoves) {
  const auto scene = [](float dx) {
    RasterMesh m;
    const float cx = 50.3f + dx;
    const float cy = 40.7f;
    m.vertices.push_back(testing::vertex(cx, cy, kHalfBlue));
    for (int k = 0; k <= 24; ++k) {
      const float angle = 0.2617994f * static_cast<float>(k);
      m.vertices.push_back(
          testing::vertex(cx + 13.1f * std::cos(angle), cy + 13.1f * std::sin(angle), kHalfBlue));
    }
    for (std::uint32_t k = 1; k <= 24; ++k) m.indices.insert(m.indices.end(), {0, k, k + 1});
    return std::vector<RasterPrimitive>{primitive(std::move(m))};
  };
  for (const ColorPath path : testing::supported_color_paths()) {
    Frame running;
    running.renderer.color_path = path;
    running.render(240, 100, scene(0));
    for (const float dx : {6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 78.0f, 84.0f}) {
      running.render(240, 100, scene(dx));
      EXPECT_EQ(running.renderer.counters.layers_moved, 1u)
          << "pan " << dx << " " << color_path_name(path);
      Frame fresh;
      fresh.renderer.color_path = path;
      fresh.render(240, 100, scene(dx));
      ASSERT_TRUE(testing::same_pixels(fresh.pixels, running.pixels, 240, "panned fan", path))
          << "pan " << dx;
    }
  }
}

TEST(RasterFrame, ZeroSizesAndBadScalesAreInternalErrors) {
  RasterRenderer renderer = raster_renderer_new(false);
  std::uint32_t pixel = 0;
  EXPECT_THROW(pixel_surface_new(&pixel, 1, 0, 1), base::InternalError);
  EXPECT_THROW(raster_frame_setup(renderer, 1, 1, {}, {}, 0.0f), base::InternalError);
  EXPECT_THROW(raster_frame_setup(renderer, 1, 0, {}, {}, 1.0f), base::InternalError);
}

}  // namespace
}  // namespace veltrane::raster
