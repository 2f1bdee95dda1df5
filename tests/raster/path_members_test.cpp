// The span writers and rectangle fills of every colour path against the
// scalar members: random triangles and rectangles over random destinations,
// at both precisions, with every tail length a span can leave.
#include "kit/raster/mesh/path_members.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kit/raster/fill/rect_fill.hpp"
#include "raster_fixture.hpp"

namespace veltrane::raster {
namespace {

using testing::Canvas;

// Each test draws one random job with the scalar members and again with every vector path the
// machine can run, each on its own copy of the same destination, and demands equal pixels. Random
// supplies textures, jobs and destinations from a seed fixed in the test, so a failing number
// comes back when the same build runs again. The first test takes triangles through six span
// writers at both precisions; the second takes rectangles through the textured, solid and blended
// fills. Counters checked at the end keep a test from passing on scenes that exercise nothing.
constexpr std::size_t kWidth = 53;
constexpr std::size_t kHeight = 41;

// All values come from one engine, so each draw depends on those before it: adding, removing or
// reordering a call changes every later scene of that test.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
  // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest unsigned value.
  std::uint32_t below(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(engine_);
  }
  std::uint32_t word() { return static_cast<std::uint32_t>(engine_()); }
  // A premultiplied pixel whose alpha is 0, 255 or between, sometimes with
  // colour bytes above its alpha (what a saturating sum must survive).
  std::uint32_t pixel() {
    const std::uint32_t kinds[] = {0, 255, below(256)};
    const std::uint32_t a = kinds[below(3)];
    // Three times in four the limit is a + 1, so no colour byte passes alpha; with a = 0 it is 1
    // and the whole pixel is 0. Otherwise 256 lets a colour byte be anything, such as 200 over an
    // alpha of 10.
    const std::uint32_t limit = below(4) == 0 ? 256 : a + 1;
    return testing::rgba(below(limit), below(limit), below(limit), a);
  }
  // A vertex colour lane: mostly bytes / 255, sometimes just above 1 or
  // just below 0 as float accumulation leaves them.
  float lane() {
    switch (below(8)) {
      case 0:
        return std::nextafter(1.0f, 2.0f);
      case 1:
        return -std::numeric_limits<float>::denorm_min();
      case 2:
        return 1.0f;
      default:
        return static_cast<float>(below(256)) / 255.0f;
    }
  }

 private:
  std::mt19937 engine_;
};

// The store is local, so the texture goes back by value and not as the pointer the lookup gives.
RasterTexture random_texture(Random& random, std::uint8_t filter, std::uint8_t wrap) {
  TextureStore store;
  RasterTextureSet set;
  set.image.width = 7;
  set.image.height = 5;
  // 35 is 7 × 5; the count must follow the width and height set above.
  for (std::size_t i = 0; i < 35; ++i) set.image.pixels.push_back(random.pixel());
  set.image.options.filter = filter;
  set.image.options.wrap = wrap;
  const RasterTextureSet sets[] = {set};
  raster_texture_store_update(store, false, sets);
  return *raster_texture_find(store, set.id);
}

// A clockwise triangle inside (and a little past) the canvas: large, thin,
// or one pixel wide, so spans of every length occur.
TriangleJob random_job(Random& random) {
  TriangleJob job;
  // The clip starts at 0 to 3 and ends up to 3 pixels short of the canvas, so spans are cut at
  // varying columns.
  job.clip = {static_cast<std::int64_t>(random.below(4)),
              static_cast<std::int64_t>(random.below(4)),
              static_cast<std::int64_t>(kWidth - random.below(4)),
              static_cast<std::int64_t>(kHeight - random.below(4))};
  // One triangle in three keeps its corners within 1.5 pixels of the centre; the others may reach
  // 60 pixels, past the 53 × 41 canvas.
  const float size = random.below(3) == 0 ? 1.5f : 60.0f;
  const float cx = random.real(-4.0f, kWidth + 4.0f);
  const float cy = random.real(-4.0f, kHeight + 4.0f);
  Point2 p[3];
  for (Point2& q : p) q = {cx + random.real(-size, size), cy + random.real(-size, size)};
  const float cross = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  // Swapping two corners flips the sign of the cross product. Corners (0,0), (0,1), (1,0) give -1;
  // after the swap they give 1, which is clockwise with y pointing down.
  if (cross < 0.0f) std::swap(p[1], p[2]);
  job.p0 = p[0];
  job.p1 = p[1];
  job.p2 = p[2];
  // The box is taken from the corners and not cut to the clip, so it may begin below 0 or end
  // beyond the canvas.
  job.bbox_min = {std::fmin(p[0].x, std::fmin(p[1].x, p[2].x)),
                  std::fmin(p[0].y, std::fmin(p[1].y, p[2].y))};
  job.bbox_max = {std::fmax(p[0].x, std::fmax(p[1].x, p[2].x)),
                  std::fmax(p[0].y, std::fmax(p[1].y, p[2].y))};
  for (Color4* c : {&job.colour0, &job.colour1, &job.colour2}) {
    for (float& lane : c->c) lane = random.lane();
  }
  // Coordinates run half a texture past either end, where clamp, repeat and mirror give different
  // texels.
  job.uv0 = {random.real(-0.5f, 1.5f), random.real(-0.5f, 1.5f)};
  job.uv1 = {random.real(-0.5f, 1.5f), random.real(-0.5f, 1.5f)};
  job.uv2 = {random.real(-0.5f, 1.5f), random.real(-0.5f, 1.5f)};
  job.texel = random.pixel();
  job.colour = random.pixel();
  job.solid = random.pixel();
  return job;
}

// With noise beneath, a wrong blend or a pixel written outside its span shows up as a difference,
// which a plain background could hide.
Canvas random_canvas(Random& random) {
  Canvas canvas(kWidth, kHeight);
  for (std::uint32_t& p : canvas.pixels) p = random.pixel();
  return canvas;
}

// Runs `draw` with the scalar members and with each vector path's on the
// same destination; the first difference names the path and the pixel.
template <class Draw>
void expect_same_on_every_path(const std::vector<ColorPath>& paths, const Canvas& start,
                               const std::string& what, Draw&& draw) {
  Canvas scalar = start;
  draw(raster_path_members(ColorPath::Scalar), scalar);
  for (ColorPath path : paths) {
    // Every path needs a fresh copy: blending over an earlier path's result would differ even when
    // the members agree.
    Canvas vector = start;
    draw(raster_path_members(path), vector);
    EXPECT_TRUE(testing::same_pixels(scalar.pixels, vector.pixels, kWidth, what.c_str(), path));
  }
}

TEST(PathMembers, EverySpanWriterGivesTheScalarPixels) {
  const std::vector<ColorPath> paths = testing::vector_color_paths();
  if (paths.empty()) GTEST_SKIP() << "this processor has no SSE4.1: only the scalar path runs";
  Random random(20261229);
  const RasterTexture textures[] = {random_texture(random, 0, kWrapClamp),
                                    random_texture(random, 1, kWrapRepeat),
                                    random_texture(random, 1, kWrapMirror)};
  using Writer = void (*)(const RasterPathMembers&, Precision, const Canvas&, const RasterTexture&,
                          const TriangleJob&, Canvas&);
  // Lambdas without captures convert to plain function pointers, so members with different
  // parameters share one table; those that need no texture leave it unnamed.
  const std::pair<const char*, Writer> writers[] = {
      {"texture shaded",
       [](const RasterPathMembers& m, Precision p, const Canvas&, const RasterTexture& t,
          const TriangleJob& j, Canvas& c) { m.texture_shaded(p, c.surface(), t, j); }},
      {"texture tinted",
       [](const RasterPathMembers& m, Precision p, const Canvas&, const RasterTexture& t,
          const TriangleJob& j, Canvas& c) { m.texture_tinted(p, c.surface(), t, j); }},
      {"shade opaque",
       [](const RasterPathMembers& m, Precision p, const Canvas&, const RasterTexture&,
          const TriangleJob& j, Canvas& c) { m.shade_opaque(p, c.surface(), j); }},
      {"shade blend",
       [](const RasterPathMembers& m, Precision p, const Canvas&, const RasterTexture&,
          const TriangleJob& j, Canvas& c) { m.shade_blend(p, c.surface(), j); }},
      {"fill solid",
       [](const RasterPathMembers& m, Precision p, const Canvas&, const RasterTexture&,
          const TriangleJob& j, Canvas& c) { m.fill_solid(p, c.surface(), j); }},
      {"blend solid",
       [](const RasterPathMembers& m, Precision p, const Canvas&, const RasterTexture&,
          const TriangleJob& j, Canvas& c) { m.blend_solid(p, c.surface(), j); }},
  };
  std::size_t drawn = 0;
  for (int n = 0; n < 120; ++n) {
    const TriangleJob job = random_job(random);
    const Canvas start = random_canvas(random);
    // 120 triangles over 3 textures give each texture 40.
    const RasterTexture& texture = textures[n % 3];
    for (const auto& entry : writers) {
      const char* name = entry.first;
      const Writer writer = entry.second;
      for (Precision precision : {Precision::Fine, Precision::Coarse}) {
        const std::string what = std::string(name) + " triangle " + std::to_string(n) +
                                 (precision == Precision::Fine ? " fine" : " coarse");
        expect_same_on_every_path(paths, start, what,
                                  [&](const RasterPathMembers& members, Canvas& canvas) {
                                    writer(members, precision, start, texture, job, canvas);
                                  });
      }
    }
    Canvas probe = start;
    raster_path_members(ColorPath::Scalar).fill_solid(Precision::Fine, probe.surface(), job);
    // Counts triangles whose scalar solid fill changed at least one pixel.
    if (probe.pixels != start.pixels) ++drawn;
    // Stops after the first triangle that fails, once all its writers have reported, so one fault
    // does not repeat for the rest.
    if (::testing::Test::HasFailure()) return;
  }
  // Most triangles cover pixels; an empty walk compares nothing.
  EXPECT_GT(drawn, 60u);
}

TEST(PathMembers, RectangleFillsGiveTheScalarPixelsOnBothRoutes) {
  const std::vector<ColorPath> paths = testing::vector_color_paths();
  if (paths.empty()) GTEST_SKIP() << "this processor has no SSE4.1: only the scalar path runs";
  Random random(7);
  TextureStore store;
  RasterTextureSet set;
  set.image.width = 64;
  set.image.height = 48;
  for (std::size_t i = 0; i < 64 * 48; ++i) set.image.pixels.push_back(random.pixel());
  const RasterTextureSet sets[] = {set};
  raster_texture_store_update(store, false, sets);
  // This refers to what the store's lookup returned, so the store must outlive the loop and stay
  // unchanged during it.
  const RasterTexture& texture = *raster_texture_find(store, set.id);
  std::size_t copied = 0;
  std::size_t sampled = 0;
  for (int n = 0; n < 200; ++n) {
    // The clip and colours of the random job are kept; its box and texture coordinates are
    // replaced below.
    TriangleJob job = random_job(random);
    // Whole pixels (texel-aligned when the texture maps one to one), or
    // fractional edges; partly outside the clip now and then.
    const bool aligned = random.below(2) == 0;
    // The cast comes before the subtraction: a draw of 0 gives -3, where unsigned arithmetic would
    // wrap.
    const float x0 = aligned ? static_cast<float>(random.below(40)) - 3.0f : random.real(-3, 40);
    const float y0 = aligned ? static_cast<float>(random.below(30)) - 3.0f : random.real(-3, 30);
    const float w = aligned ? static_cast<float>(1 + random.below(20)) : random.real(0.6f, 20);
    const float h = aligned ? static_cast<float>(1 + random.below(14)) : random.real(0.6f, 14);
    job.bbox_min = {x0, y0};
    job.bbox_max = {x0 + w, y0 + h};
    // Aligned starts fall on texel edges, and the one-to-one size stays inside the texture: at
    // most 39 + 20 = 59 of 64 across and 29 + 14 = 43 of 48 down.
    const float u0 = aligned ? static_cast<float>(random.below(40)) / 64.0f : random.real(0, 1);
    const float v0 = aligned ? static_cast<float>(random.below(30)) / 48.0f : random.real(0, 1);
    // A width of 16 gives du = 0.25, which is 16 texels over 16 pixels. Each axis keeps this scale
    // three times in four, so some whole-pixel rectangles are still stretched.
    const float du = aligned && random.below(4) != 0 ? w / 64.0f : random.real(0.01f, 0.5f);
    const float dv = aligned && random.below(4) != 0 ? h / 48.0f : random.real(0.01f, 0.5f);
    job.uv0 = {u0, v0};
    job.uv1 = {u0 + du, v0};
    job.uv2 = {u0, v0 + dv};
    const Canvas start = random_canvas(random);
    // The route query needs a surface, which the const start canvas cannot give.
    Canvas canvas = start;
    switch (raster_rect_fill_route(texture, job, canvas.surface())) {
      case RectFillRoute::RowCopy:
        ++copied;
        break;
      case RectFillRoute::Sampled:
        ++sampled;
        break;
      // These rectangles count for neither route but are still compared below.
      case RectFillRoute::None:
        break;
    }
    const std::string what = "rectangle " + std::to_string(n);
    expect_same_on_every_path(
        paths, start, what + " textured",
        [&](const RasterPathMembers& m, Canvas& c) { m.rect_fill(c.surface(), texture, job); });
    expect_same_on_every_path(
        paths, start, what + " solid",
        [&](const RasterPathMembers& m, Canvas& c) { m.rect_fill_solid(c.surface(), job); });
    expect_same_on_every_path(
        paths, start, what + " solid blend",
        [&](const RasterPathMembers& m, Canvas& c) { m.rect_blend_solid(c.surface(), job); });
    if (::testing::Test::HasFailure()) return;
  }
  // Both routes must come up more than 20 times in 200 rectangles, or the comparisons say little
  // about one of them.
  EXPECT_GT(copied, 20u);
  EXPECT_GT(sampled, 20u);
}

}  // namespace
}  // namespace veltrane::raster
