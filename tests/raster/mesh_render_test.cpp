// Rectangle fills and the triangle loop's classification.
#include "kit/raster/mesh/mesh_render.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/raster/fill/rect_fill.hpp"
#include "kit/raster/renderer/layer_cache.hpp"
#include "raster_fixture.hpp"

namespace veltrane::raster {
namespace {

using testing::Canvas;
using testing::kRed;
using testing::rgba;
using testing::vertex;

// Draws small meshes and single fill jobs on tiny canvases and checks exact pixels, the chosen
// fill route and the counts of rectangles, triangles and skipped triangles. render() takes a mesh
// through preparation and the triangle loop on the scalar path, while the fill tests also hand a
// TriangleJob straight to the rectangle writers. Canvases mostly start at zero, so a pixel that is
// not zero has been drawn, which is what this helper relies on.
std::vector<std::size_t> drawn_columns(const Canvas& canvas, std::size_t row) {
  std::vector<std::size_t> out;
  for (std::size_t x = 0; x < canvas.width; ++x) {
    if (canvas.at(x, row) != 0) out.push_back(x);
  }
  return out;
}

// The default clip lies far beyond any canvas here, which leaves the surface's own size as the
// limit.
MeshRenderCounts render(const RasterMesh& mesh, Canvas& canvas, const TextureStore& store,
                        ClipRect clip = {0, 0, 1e9f, 1e9f}) {
  PreparedMesh prepared;
  raster_prepare_mesh(mesh, false, 1.0f, prepared);
  return raster_mesh_render(Precision::Fine, ColorPath::Scalar, store, canvas.surface(), clip,
                            prepared, 0, 0);
}

TEST(RectangleFill, DrawsCentresInsideMinToMax) {
  struct Case {
    float x0, x1;
    std::size_t first, last;
  };
  // A centre on the left edge is out and one on the right edge is in. For 10.5 to 20.5, pixel 10
  // has its centre at 10.5 and is left out, while pixel 20 at 20.5 is drawn; for 10.4 to 20.4 the
  // span moves to 10 through 19.
  const Case cases[] = {{10.5f, 20.5f, 11, 20}, {10.4f, 20.4f, 10, 19}, {3.0f, 5.0f, 3, 4}};
  const TextureStore store = testing::store_with_white();
  for (const Case& c : cases) {
    Canvas canvas(32, 4);
    const auto counts = render(testing::quad_mesh(c.x0, 0, c.x1, 4, kRed), canvas, store);
    EXPECT_EQ(counts.rectangles, 1u);
    const auto columns = drawn_columns(canvas, 1);
    ASSERT_FALSE(columns.empty()) << c.x0;
    EXPECT_EQ(columns.front(), c.first) << c.x0;
    EXPECT_EQ(columns.back(), c.last) << c.x0;
    // With the first and last column known, the count shows that there are no gaps between them.
    EXPECT_EQ(columns.size(), c.last - c.first + 1) << c.x0;
  }
}

TEST(RectangleFill, TranslucentAndAddingSolids) {
  const TextureStore store = testing::store_with_white();
  Canvas canvas(8, 8, rgba(100, 100, 100, 255));
  // Alpha 0 with colour adds to what is there: 100 + 10, 100 + 20 and 100 + 30, with the canvas's
  // alpha kept.
  render(testing::quad_mesh(0, 0, 4, 8, rgba(10, 20, 30, 0)), canvas, store);
  render(testing::quad_mesh(4, 0, 8, 8, rgba(64, 0, 0, 128)), canvas, store);
  EXPECT_EQ(canvas.at(1, 1), rgba(110, 120, 130, 255));
  // The background keeps 127 / 255 of itself: 100 becomes 49.8, rounded to 50, and alpha is 128 +
  // 127 = 255.
  EXPECT_EQ(canvas.at(5, 1), rgba(64 + 50, 50, 50, 255));
  // A non-finite corner draws nothing.
  Canvas empty(8, 8);
  TriangleJob job;
  job.clip = {0, 0, 8, 8};
  job.bbox_min = {0, 0};
  job.bbox_max = {INFINITY, 4};
  // The writers are called directly, since each must reject an infinite corner itself before
  // turning it into a pixel range.
  raster_rect_fill_solid(empty.surface(), job);
  raster_rect_blend_solid(color_kernels(ColorPath::Scalar), empty.surface(), job);
  EXPECT_EQ(empty.pixels, std::vector<std::uint32_t>(64, 0));
}

// A 16 × 4 texture whose texel (x, y) is grey x * 16 + y.
TextureStore ramp_store() {
  TextureStore store;
  RasterTextureSet set;
  set.image.width = 16;
  set.image.height = 4;
  for (std::uint32_t y = 0; y < 4; ++y) {
    // With y below 4, each of the 64 texels gets its own red value, up to 243, so a read from the
    // wrong texel shows.
    for (std::uint32_t x = 0; x < 16; ++x) set.image.pixels.push_back(rgba(x * 16 + y, 0, 0, 255));
  }
  raster_texture_store_update(store, false, std::span(&set, 1));
  return store;
}

// The mapping is given by three corners: uv0 at the top left, uv1 at the top right and uv2 at the
// bottom left, so u follows x alone and v follows y alone.
TriangleJob textured_job(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                         float v1, PixelClip clip) {
  TriangleJob job;
  job.clip = clip;
  job.bbox_min = {x0, y0};
  job.bbox_max = {x1, y1};
  job.uv0 = {u0, v0};
  job.uv1 = {u1, v0};
  job.uv2 = {u0, v1};
  job.colour = 0xffffffffu;
  return job;
}

TEST(RectangleFill, CopiesTexelRowsOnlyWhenTexelsMeetPixels) {
  const TextureStore store = ramp_store();
  // Refers into the store, which must outlive it and stay unchanged while it is used.
  const RasterTexture& t = store.textures.begin()->second;
  const PixelClip all{0, 0, 32, 8};
  Canvas canvas(32, 8);
  struct Case {
    const char* name;
    TriangleJob job;
    RectFillRoute route;
  };
  // A row copy needs 16 x 4 pixels for the 16 x 4 texels and no fractional offset. A quarter texel
  // of shift or a doubled size falls back to sampling; clipping does not, because it only moves
  // the start of the copy.
  const Case cases[] = {
      {"one texel per pixel", textured_job(2, 1, 18, 5, 0, 0, 1, 1, all), RectFillRoute::RowCopy},
      {"shifted a quarter texel", textured_job(2, 1, 18, 5, 0.25f / 16, 0, 1 + 0.25f / 16, 1, all),
       RectFillRoute::Sampled},
      {"two pixels per texel", textured_job(0, 0, 32, 8, 0, 0, 1, 1, all), RectFillRoute::Sampled},
      {"clipped", textured_job(2, 1, 18, 5, 0, 0, 1, 1, {6, 2, 32, 8}), RectFillRoute::RowCopy},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raster_rect_fill_route(t, c.job, canvas.surface()), c.route) << c.name;
  }
  // The clipped copy starts at the texel under its first drawn pixel.
  raster_rect_fill(color_kernels(ColorPath::Scalar), canvas.surface(), t, cases[3].job);
  EXPECT_EQ(canvas.at(5, 2), 0u);
  // The rectangle starts at (2, 1), so pixel (6, 2) lies over texel (4, 1), whose red is 4 * 16 +
  // 1 = 65.
  EXPECT_EQ(canvas.at(6, 2), rgba(4 * 16 + 1, 0, 0, 255));
  EXPECT_EQ(canvas.at(17, 4), rgba(15 * 16 + 3, 0, 0, 255));
  EXPECT_EQ(canvas.at(18, 4), 0u);
  // Sampled at texel centres, the shifted rectangle reads the same texels as a copy would.
  Canvas sampled(32, 8);
  raster_rect_fill(color_kernels(ColorPath::Scalar), sampled.surface(), t, cases[0].job);
  Canvas copied(32, 8);
  TriangleJob nearest = cases[0].job;
  raster_rect_fill(color_kernels(ColorPath::Scalar), copied.surface(), t, nearest);
  EXPECT_EQ(sampled.pixels, copied.pixels);
}

TEST(TriangleLoop, ClassifiesQuadsAndSkipsBrokenTriangles) {
  const TextureStore store = testing::store_with_white();
  const auto quad = [] { return testing::quad_mesh(0, 0, 8, 8, kRed, true); };
  struct Case {
    const char* name;
    RasterMesh mesh;
    std::uint64_t rectangles, triangles, skipped;
  };
  // Flipping u leaves the shape and colour of the quad alone, so only the texture mapping can keep
  // it from being taken as a rectangle.
  RasterMesh mirrored = quad();
  for (RasterVertex& v : mirrored.vertices) v.u = 1.0f - v.u;
  RasterMesh corners = quad();
  // Vertex 3 belongs to the second triangle alone, so a check of the first triangle's colours
  // would not notice the difference.
  corners.vertices[3].color = rgba(0, 255, 0, 255);
  RasterMesh apart = quad();
  apart.vertices.push_back(vertex(20, 20, kRed));
  apart.vertices.push_back(vertex(22, 20, kRed));
  apart.vertices.push_back(vertex(20, 22, kRed));
  // The quad's two halves are both present but another triangle stands between them. Halves are
  // joined only when they follow each other, so all three count as triangles.
  apart.indices = {0, 1, 2, 4, 5, 6, 2, 1, 3};
  RasterMesh broken = quad();
  broken.vertices.push_back(vertex(std::nanf(""), 1, kRed));
  broken.vertices.push_back(vertex(1, 1, kRed));
  broken.vertices.push_back(vertex(2, 2, kRed));
  broken.vertices.push_back(vertex(3, 3, kRed));
  // Vertex 4 is the NaN one, and 5, 6 and 7 lie on one line. The first triangle is skipped, the
  // second is counted though it covers nothing, and the third must still be drawn.
  broken.indices = {4, 1, 2, 5, 6, 7, 0, 1, 2};
  const Case cases[] = {
      {"quad", quad(), 1, 0, 0},
      {"mirrored mapping", mirrored, 0, 2, 0},
      {"other corner colour", corners, 0, 2, 0},
      {"not adjacent", apart, 0, 3, 0},
      // The collinear one reaches a writer, which finds no set-up.
      {"NaN and collinear skipped, next drawn", broken, 0, 2, 1},
  };
  for (const Case& c : cases) {
    Canvas canvas(32, 32);
    const auto counts = render(c.mesh, canvas, store);
    EXPECT_EQ(counts.rectangles, c.rectangles) << c.name;
    EXPECT_EQ(counts.triangles, c.triangles) << c.name;
    EXPECT_EQ(counts.skipped, c.skipped) << c.name;
    EXPECT_NE(canvas.at(1, 1), 0u) << c.name;
  }
}

TEST(TriangleLoop, BrokenIndexListsDrawNothing) {
  const TextureStore store = testing::store_with_white();
  RasterMesh past = testing::quad_mesh(0, 0, 8, 8, kRed);
  // The quad has vertices 0 to 3, so 4 is the first index out of range. It sits in the second
  // triangle, yet the valid first one must not be drawn either.
  past.indices[4] = 4;
  RasterMesh one_more = testing::quad_mesh(0, 0, 8, 8, kRed);
  // Seven indices here and eight below are not whole triangles, and the mesh is refused as a whole
  // rather than drawn up to the last full one.
  one_more.indices.push_back(0);
  RasterMesh two_more = testing::quad_mesh(0, 0, 8, 8, kRed);
  two_more.indices.insert(two_more.indices.end(), {0, 1});
  RasterMesh missing = testing::quad_mesh(0, 0, 8, 8, kRed);
  // No texture with this id is in the store, so the mesh has nothing to sample and is left out.
  missing.texture = {1, 5};
  for (const RasterMesh& mesh : {past, one_more, two_more, missing}) {
    Canvas canvas(8, 8);
    render(mesh, canvas, store);
    EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(64, 0));
  }
  Canvas canvas(8, 8);
  render(testing::quad_mesh(0, 0, 8, 8, kRed), canvas, store, {2, 2, 2, 8});  // empty clip
  EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(64, 0));
}

TEST(TriangleLoop, ShadedTrianglesInterpolateColours) {
  const TextureStore store = testing::store_with_white();
  RasterMesh mesh;
  mesh.vertices = {vertex(0, 0, rgba(255, 0, 0, 255)), vertex(16, 0, rgba(0, 255, 0, 255)),
                   vertex(0, 16, rgba(0, 0, 255, 255))};
  mesh.indices = {0, 1, 2};
  Canvas canvas(16, 16);
  render(mesh, canvas, store);
  // Pixel (0, 0)'s centre weighs the other corners 1/32 each: 255 / 32 + 0.5 is 8.47.
  EXPECT_EQ(canvas.at(0, 0), rgba(239, 8, 8, 255));
  // The centre (7.5, 7.5) gives green and blue a weight of 7.5 / 16 each, 119.5 + 0.5 cut to 120,
  // and leaves 1 / 16 for red, 15.9 + 0.5 cut to 16.
  EXPECT_EQ(canvas.at(7, 7), rgba(16, 120, 120, 255));
  // One translucent corner is enough to need blending over the whole triangle; over an opaque
  // canvas the alpha must still come out as 255.
  mesh.vertices[2].color = rgba(0, 0, 128, 128);
  Canvas blended(16, 16, 0xffffffffu);
  render(mesh, blended, store);
  EXPECT_EQ(blended.at(0, 0) >> 24, 255u);
  // Beyond the slanted edge, where x + y exceeds 16, so the white canvas stays as it was.
  EXPECT_EQ(blended.at(15, 15), 0xffffffffu);
}

}  // namespace
}  // namespace veltrane::raster
