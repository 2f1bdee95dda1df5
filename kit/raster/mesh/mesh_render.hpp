// The triangle mesh rasteriser: walks a prepared mesh's triangles in index
// order, classifies each by what varies across it (texture coordinates,
// colours, opacity) and hands it to the cheapest writer that draws it
// exactly; two consecutive triangles forming one axis-aligned rectangle go
// to a rectangle fill instead.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/raster/color/color.hpp"
#include "kit/raster/mesh/triangle_setup.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/texture/texture_store.hpp"

namespace veltrane::raster {

struct ClipRect {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
};

// What the loop drew, for tests and the counters.
struct MeshRenderCounts {
  std::uint64_t triangles = 0;
  std::uint64_t rectangles = 0;
  std::uint64_t skipped = 0;
};

// A mesh whose indices break the invariants (one past its vertices, a count
// not a multiple of three) draws nothing at all: nothing is read outside
// its lists. `offset` is added to every position first.
MeshRenderCounts raster_mesh_render(Precision precision, ColorPath path, const TextureStore& store,
                                    const PixelSurface& surface, const ClipRect& clip,
                                    const RasterMesh& mesh, float offset_x, float offset_y);

// The sub-pixel position the triangle set-up gives `coordinate` at
// `precision`, or nullopt where it draws nothing from it (not finite, or
// too large).
inline std::optional<std::int64_t> raster_fixed_coordinate(Precision precision, float coordinate) {
  // As the triangle set-up converts its corners.
  if (!std::isfinite(coordinate)) return std::nullopt;
  const double scaled =
      static_cast<double>(coordinate) * static_cast<double>(precision_scale(precision).scale);
  if (std::fabs(scaled) > 4503599627370496.0) return std::nullopt;  // 2^52
  return static_cast<std::int64_t>(scaled);
}

// Whether `raster_mesh_render` draws the same pixels from mesh `a` with
// offset (ax, ay) as from `b` with (bx, by), given the same precision,
// clip pixels, surface size and texture: the same indices, colours and
// texture coordinates, every position at the same sub-pixel position, and
// where the loop reads the positions themselves (which triangles it skips
// or pairs into a rectangle, a rectangle's pixel bounds, a textured
// rectangle's mapping) the same values. A mesh panned by whole pixels
// draws alike although its positions round differently after the offset.
bool raster_mesh_draws_alike(Precision precision, const RasterMesh& a, float ax, float ay,
                             const RasterMesh& b, float bx, float by);

// Whether two triangles form one axis-aligned rectangle with one colour and
// an axis-aligned mapping that grows with x and y; `bbox` is the first's.
bool raster_rect_pair_match(Point2 bbox_min, Point2 bbox_max, const RasterVertex (&first)[3],
                            const RasterVertex (&second)[3]);

// Whether every index names a vertex and the count is a multiple of three.
bool raster_mesh_indices_valid(const RasterMesh& mesh);

}  // namespace veltrane::raster
