/*
 * Builds one table of function pointers per colour path, so the triangle loop picks a path once
 * and then calls through the table. Some entries are writers made for a path; others are shared
 * writers, wrapped by small templates that bind the path's colour kernels and so fit the plain
 * pointer types. raster_path_members returns the table for a path.
 */
#include "kit/raster/mesh/path_members.hpp"

#include <array>
#include <cstddef>

#include "core/base/internal_error.hpp"
#include "kit/raster/color/color.hpp"
#include "kit/raster/fill/rect_fill.hpp"
#include "kit/raster/surface/span_writers.hpp"

namespace veltrane::raster {
namespace {

// The members that are the path-independent writers run with one path's
// colour kernels.
template <ColorPath kPath>
void shade_blend(Precision precision, const PixelSurface& surface, const TriangleJob& job) {
  raster_span_shade_blend(precision, color_kernels(kPath), surface, job);
}

template <ColorPath kPath>
void blend_solid(Precision precision, const PixelSurface& surface, const TriangleJob& job) {
  raster_span_blend_solid(precision, color_kernels(kPath), surface, job);
}

// The kernel argument is fixed by the template, leaving the signature of TexturedRectFill.
template <ColorPath kPath>
void rect_fill(const PixelSurface& surface, const RasterTexture& texture, const TriangleJob& job) {
  raster_rect_fill(color_kernels(kPath), surface, texture, job);
}

template <ColorPath kPath>
void rect_blend_solid(const PixelSurface& surface, const TriangleJob& job) {
  raster_rect_blend_solid(color_kernels(kPath), surface, job);
}

// The entries are matched by position to the fields of RasterPathMembers. Several fields share a
// pointer type, so two swapped entries would still compile and draw with the wrong writer.
constexpr RasterPathMembers kScalar{raster_span_texture_shaded,
                                    raster_span_texture_tinted,
                                    raster_span_shade_opaque,
                                    shade_blend<ColorPath::Scalar>,
                                    raster_span_fill_solid,
                                    blend_solid<ColorPath::Scalar>,
                                    rect_fill<ColorPath::Scalar>,
                                    raster_rect_fill_solid,
                                    rect_blend_solid<ColorPath::Scalar>};
// Has its own textured rectangle fill, but uses the same solid fills as the scalar table.
constexpr RasterPathMembers kSse41{raster_span_texture_shaded_sse41,
                                   raster_span_texture_tinted_sse41,
                                   raster_span_shade_opaque_sse41,
                                   shade_blend<ColorPath::Sse41>,
                                   raster_span_fill_solid,
                                   blend_solid<ColorPath::Sse41>,
                                   raster_rect_fill_sse41,
                                   raster_rect_fill_solid,
                                   rect_blend_solid<ColorPath::Sse41>};
// The reverse of the table above: solid fills of its own, while the textured rectangle is the
// shared one run with this path's kernels.
constexpr RasterPathMembers kAvx2{raster_span_texture_shaded_avx2,  raster_span_texture_tinted_avx2,
                                  raster_span_shade_opaque_avx2,    shade_blend<ColorPath::Avx2>,
                                  raster_span_fill_solid_avx2,      blend_solid<ColorPath::Avx2>,
                                  rect_fill<ColorPath::Avx2>,       raster_rect_fill_solid_avx2,
                                  rect_blend_solid<ColorPath::Avx2>};

}  // namespace

const RasterPathMembers& raster_path_members(ColorPath path) {
  // Indexed by the numeric value of ColorPath, so the order here has to follow the enumerators.
  // Static storage keeps the returned reference valid after the call.
  static constexpr std::array<RasterPathMembers, 3> kTable{kScalar, kSse41, kAvx2};
  const auto index = static_cast<std::size_t>(path);
  // Checked before the lookup, as a value cast into the enumeration may lie outside the table.
  base::ensure(index < kTable.size(), "colour path has span writers");
  return kTable[index];
}

}  // namespace veltrane::raster
