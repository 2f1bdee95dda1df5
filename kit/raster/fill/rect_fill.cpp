/*
 * Draws the rectangle given by a job's bounding box, one surface row at a time. pixel_bounds()
 * turns the box and clip into whole pixels, and surface_row() turns each row of them into a
 * checked span. Textured fills first go through plan_textured(), which chooses between handing
 * whole texel rows to a row kernel and sampling pixel by pixel. Solid fills need only the bounds
 * and pass each row to a store function or a kernel.
 */
#include "kit/raster/fill/rect_fill.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "kit/raster/surface/span_writers.hpp"

namespace veltrane::raster {
namespace {

// Half-open pixel range: x1 and y1 are one past the last column and row. pixel_bounds() returns it
// only with at least one pixel inside.
struct Bounds {
  std::int64_t x0, y0, x1, y1;
};

// Halves round up, which decides the edges. With an edge at 2.5, the centre of pixel 2, a minimum
// gives 3 and leaves the pixel out, while a maximum gives an end of 3 and draws it.
std::int64_t rnd(float v) { return base::saturating_cast<std::int64_t>(std::trunc(v + 0.5f)); }

std::optional<Bounds> pixel_bounds(const TriangleJob& job) {
  const float values[4] = {job.bbox_min.x, job.bbox_min.y, job.bbox_max.x, job.bbox_max.y};
  for (float v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  // The clip is applied after rounding, so it cuts pixels off without changing which centres the
  // box covers. The test below catches empty and inverted ranges alike.
  Bounds b{std::max(job.clip.x0, rnd(job.bbox_min.x)), std::max(job.clip.y0, rnd(job.bbox_min.y)),
           std::min(job.clip.x1, rnd(job.bbox_max.x)), std::min(job.clip.y1, rnd(job.bbox_max.y))};
  if (b.x1 - b.x0 < 1 || b.y1 - b.y0 < 1) return std::nullopt;
  return b;
}

std::span<std::uint32_t> surface_row(const PixelSurface& surface, std::int64_t y, std::int64_t x0,
                                     std::int64_t x1) {
  const auto begin = static_cast<std::size_t>(y) * surface.width + static_cast<std::size_t>(x0);
  const auto count = static_cast<std::size_t>(x1 - x0);
  // Compared by subtraction, since begin + count could wrap. The coordinates must not be negative,
  // as the casts above would make them huge.
  base::ensure(begin <= surface.len && count <= surface.len - begin,
               "rectangle row inside the surface");
  return {surface.pixels + begin, count};
}

// NaN-ignoring minimum and maximum, as the texture range takes them.
float min_of(float a, float b) { return std::fmin(a, b); }
float max_of(float a, float b) { return std::fmax(a, b); }

struct TexturedPlan {
  Bounds bounds;
  Point2 first;  // coordinates at the first drawn pixel centre
  Point2 per_pixel;
  bool copy = false;
  // First texel column and row of the copy, to be read only when copy is true.
  std::size_t tx = 0;
  std::size_t ty = 0;
};

std::optional<TexturedPlan> plan_textured(const RasterTexture& texture, const TriangleJob& job) {
  const auto bounds = pixel_bounds(job);
  if (!bounds) return std::nullopt;
  TexturedPlan plan;
  plan.bounds = *bounds;
  // Only the range of the three vertices' coordinates counts, so u rises with x and v with y
  // whichever vertex holds which value.
  const float umin = min_of(min_of(job.uv0.x, job.uv1.x), job.uv2.x);
  const float umax = max_of(max_of(job.uv0.x, job.uv1.x), job.uv2.x);
  const float vmin = min_of(min_of(job.uv0.y, job.uv1.y), job.uv2.y);
  const float vmax = max_of(max_of(job.uv0.y, job.uv1.y), job.uv2.y);
  // The divisors are above zero: the bounds hold a pixel, so the rounded maximum, and with it the
  // maximum itself, exceeds the minimum.
  const Point2 k{(umax - umin) / (job.bbox_max.x - job.bbox_min.x),
                 (vmax - vmin) / (job.bbox_max.y - job.bbox_min.y)};
  plan.per_pixel = k;
  // Distance from the box edge to the first drawn pixel, non-zero when the clip cuts in. With the
  // box at 10, the clip at 14, umin 0 and 1/64 per pixel, first.x is 4.5/64, the centre of texel 4
  // in a texture 64 wide. Rounding down can put x0 left of the box, hence the floor of 0.
  const float off_x = std::max(0.0f, static_cast<float>(bounds->x0) - job.bbox_min.x);
  const float off_y = std::max(0.0f, static_cast<float>(bounds->y0) - job.bbox_min.y);
  plan.first = {0.5f * k.x + (off_x * k.x + umin), 0.5f * k.y + (off_y * k.y + vmin)};
  const float cu = plan.first.x * texture.width_f;
  const float cv = plan.first.y * texture.height_f;
  const float cu_max = umax * texture.width_f;
  const float cv_max = vmax * texture.height_f;
  const float du = k.x * texture.width_f;
  const float dv = k.y * texture.height_f;
  const float lanes[6] = {cu, cv, cu_max, cv_max, du, dv};
  bool copy = true;
  for (float l : lanes) copy = copy && std::isfinite(l);
  copy = copy && cu >= 0.0f && cv >= 0.0f && cu_max >= 0.0f && cv_max >= 0.0f;
  const std::int64_t columns = bounds->x1 - bounds->x0;
  const std::int64_t rows = bounds->y1 - bounds->y0;
  if (copy) {
    // The starting offset from a texel centre plus the drift up to the last pixel must stay below
    // 0.01 texel. With du = 1.00005 and cu = 4.502, 101 columns give 0.005 + 0.002 and copy; 301
    // columns give 0.015 + 0.002 and are sampled.
    copy = std::fabs(du - 1.0f) < 0.01f && std::fabs(dv - 1.0f) < 0.01f &&
           static_cast<float>(columns - 1) * std::fabs(du - 1.0f) +
                   std::fabs(cu - std::floor(cu) - 0.5f) <
               0.01f &&
           std::fabs(cv - std::floor(cv) - 0.5f) +
                   std::fabs(dv - 1.0f) * static_cast<float>(rows - 1) <
               0.01f;
  }
  if (copy) {
    const auto tx = base::saturating_cast<std::uint64_t>(std::floor(cu));
    const auto ty = base::saturating_cast<std::uint64_t>(std::floor(cv));
    const auto c = static_cast<std::uint64_t>(columns);
    const auto r = static_cast<std::uint64_t>(rows);
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // The order matters: the first tests make sure that the sums and the product after them cannot
    // wrap. A rectangle reaching past the texture is not an error but falls back to sampling.
    copy = tx <= most - c && ty <= most - r && tx + c <= texture.width &&
           ty + r <= texture.height &&
           (texture.height == 0 || texture.width <= most / texture.height) &&
           texture.width * texture.height <= texture.pixels.size();
    plan.tx = static_cast<std::size_t>(tx);
    plan.ty = static_cast<std::size_t>(ty);
  }
  plan.copy = copy;
  return plan;
}

}  // namespace

// Runs the same planning as the fill but draws nothing, so it reports the route the fill takes for
// this job; None means no pixel is covered.
RectFillRoute raster_rect_fill_route(const RasterTexture& texture, const TriangleJob& job,
                                     const PixelSurface&) {
  const auto plan = plan_textured(texture, job);
  if (!plan) return RectFillRoute::None;
  return plan->copy ? RectFillRoute::RowCopy : RectFillRoute::Sampled;
}

void raster_rect_fill(const ColorKernels& kernels, const PixelSurface& surface,
                      const RasterTexture& texture, const TriangleJob& job) {
  raster_rect_fill_rows(kernels.blend_row_tinted_over, surface, texture, job);
}

void raster_rect_fill_rows(BlendRowTintedOver rows, const PixelSurface& surface,
                           const RasterTexture& texture, const TriangleJob& job) {
  const auto plan = plan_textured(texture, job);
  if (!plan) return;
  const Bounds& b = plan->bounds;
  const auto columns = static_cast<std::size_t>(b.x1 - b.x0);
  if (plan->copy) {
    for (std::int64_t r = 0; r < b.y1 - b.y0; ++r) {
      // With a texture 64 wide, ty = 2 and tx = 4, row 1 starts at 3 * 64 + 4 = 196.
      const std::size_t begin = (plan->ty + static_cast<std::size_t>(r)) * texture.width + plan->tx;
      base::ensure(begin <= texture.pixels.size() && columns <= texture.pixels.size() - begin,
                   "texel row inside the texture");
      // Both spans hold `columns` pixels, which meets the kernel's demand for equal lengths.
      rows(std::span(texture.pixels).subspan(begin, columns),
           surface_row(surface, b.y0 + r, b.x0, b.x1), job.colour);
    }
    return;
  }
  float v = plan->first.y;
  for (std::int64_t y = b.y0; y < b.y1; ++y) {
    // u starts again at the first pixel centre on each row, while v carries on from row to row.
    float u = plan->first.x;
    for (std::uint32_t& d : surface_row(surface, y, b.x0, b.x1)) {
      d = over(modulate(raster_texture_sample(texture, u, v), job.colour), d);
      u += plan->per_pixel.x;
    }
    v += plan->per_pixel.y;
  }
}

void raster_rect_fill_solid(const PixelSurface& surface, const TriangleJob& job) {
  // The lambda captures nothing, so it converts to the plain function pointer SolidRowStore.
  raster_rect_fill_solid_rows([](std::span<std::uint32_t> row,
                                 std::uint32_t solid) { std::fill(row.begin(), row.end(), solid); },
                              surface, job);
}

// The store gets one non-empty row per call, so pixels beside the rectangle stay untouched.
// Nothing here looks at the alpha of job.solid; blending is left to raster_rect_blend_solid().
void raster_rect_fill_solid_rows(SolidRowStore store, const PixelSurface& surface,
                                 const TriangleJob& job) {
  const auto b = pixel_bounds(job);
  if (!b) return;
  for (std::int64_t y = b->y0; y < b->y1; ++y)
    store(surface_row(surface, y, b->x0, b->x1), job.solid);
}

void raster_rect_blend_solid(const ColorKernels& kernels, const PixelSurface& surface,
                             const TriangleJob& job) {
  const auto b = pixel_bounds(job);
  if (!b) return;
  for (std::int64_t y = b->y0; y < b->y1; ++y) {
    // The kernel chooses by the alpha of the solid on each row, so an opaque one ends up as a
    // plain fill.
    kernels.blend_solid_row(surface_row(surface, y, b->x0, b->x1), job.solid);
  }
}

}  // namespace veltrane::raster
