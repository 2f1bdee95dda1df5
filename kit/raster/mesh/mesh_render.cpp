/*
 * Walks a mesh three indices at a time, fills a TriangleJob for each triangle that can be drawn
 * and passes it to one writer of the chosen colour path. Two triangles that make up a rectangle
 * are taken in one step of six indices. raster_mesh_draws_alike repeats that walk over two meshes
 * without drawing, to tell whether their pixels would be the same. The skip tests, the pairing
 * test and the step sizes of both loops therefore have to change together, or the comparison would
 * vouch for pictures that differ.
 */
#include "kit/raster/mesh/mesh_render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/numeric.hpp"
#include "kit/raster/mesh/path_members.hpp"
#include "kit/raster/mesh/triangle_job.hpp"

namespace veltrane::raster {
namespace {

Color4 unit_colour(std::uint32_t c) {
  Color4 out;
  for (int i = 0; i < 4; ++i) out.c[i] = static_cast<float>(channel(c, i)) / 255.0f;
  return out;
}

// The conversion saturates before the clamp, so a clip edge far outside the integer range still
// ends at 0 or at `limit`.
std::int64_t clamp_pixel(float v, std::int64_t limit) {
  return std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(v), 0, limit);
}

bool finite(const Point2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Point2 translated(const RasterVertex& v, float dx, float dy) { return {v.x + dx, v.y + dy}; }

// Multiplies the channels as fractions and rounds to the nearest byte by adding a half before the
// cast truncates. A texel channel of 1.0 and a colour of 128 / 255 give about 128.5, stored as
// 128.
std::uint32_t solid_of(const Color4& texel, const Color4& colour) {
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const float product = std::clamp(texel.c[i] * colour.c[i], 0.0f, 1.0f);
    const float c = std::clamp(product * 255.0f + 0.5f, 0.0f, 255.0f);
    out |= static_cast<std::uint32_t>(c) << (8 * i);
  }
  return out;
}

}  // namespace

// Has to pass before anything looks up a vertex through an index. An empty index list passes.
bool raster_mesh_indices_valid(const RasterMesh& mesh) {
  if (mesh.indices.size() % 3 != 0) return false;
  const std::size_t count = mesh.vertices.size();
  return std::all_of(mesh.indices.begin(), mesh.indices.end(),
                     [count](std::uint32_t i) { return i < count; });
}

// Numbers the rectangle's corners 0 top left, 1 top right, 2 bottom left and 3 bottom right, and
// turns each triangle into a mask of the corners it touches. The masks then tell whether the two
// halves meet along a diagonal.
bool raster_rect_pair_match(Point2 bbox_min, Point2 bbox_max, const RasterVertex (&first)[3],
                            const RasterVertex (&second)[3]) {
  // The texture bounds come from the first triangle alone; the second has to hit the same values
  // exactly.
  const float umin = std::fmin(std::fmin(first[0].u, first[1].u), first[2].u);
  const float umax = std::fmax(std::fmax(first[0].u, first[1].u), first[2].u);
  const float vmin = std::fmin(std::fmin(first[0].v, first[1].v), first[2].v);
  const float vmax = std::fmax(std::fmax(first[0].v, first[1].v), first[2].v);
  const std::uint32_t colour = first[0].color;
  int corners[2][3];
  for (int t = 0; t < 2; ++t) {
    const RasterVertex(&tri)[3] = t == 0 ? first : second;
    for (int k = 0; k < 3; ++k) {
      const RasterVertex& v = tri[k];
      const bool right = v.x == bbox_max.x;
      const bool bottom = v.y == bbox_max.y;
      // Exact comparison is intended: a vertex a fraction off the box means the shape is no
      // rectangle. It also rejects a non-finite vertex in the second triangle when the box is
      // finite.
      if (!(v.x == bbox_min.x || right) || !(v.y == bbox_min.y || bottom)) return false;
      // The right side must carry the larger u and the bottom the larger v, so a mirrored or
      // rotated mapping is refused. A constant mapping passes, as both bounds are then equal.
      if (v.u != (right ? umax : umin) || v.v != (bottom ? vmax : vmin)) return false;
      if (v.color != colour) return false;
      corners[t][k] = (bottom ? 2 : 0) + (right ? 1 : 0);
    }
  }
  unsigned masks[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) masks[t] |= 1u << corners[t][k];
    // Fewer than three bits means two vertices of a triangle share a corner.
    if (std::popcount(masks[t]) != 3) return false;
  }
  // Both halves together must reach all four corners.
  if ((masks[0] | masks[1]) != 0xfu) return false;
  const unsigned shared = masks[0] & masks[1];
  // Corners 0, 1, 2 (0x7) and 1, 2, 3 (0xe) share 0x6, a diagonal, and pass. Corners 0, 1, 2 and
  // 0, 1, 3 (0xb) share 0x3, the top side: those triangles overlap and leave part of the box bare.
  return shared == 0x9u || shared == 0x6u;  // corners 0 and 3, or 1 and 2
}

namespace {

// Stricter than == for zeros, as 0.0 and -0.0 differ here, yet a NaN equals a NaN with the same
// bits.
bool alike_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Equal bits, or both finite at one sub-pixel position.
bool alike_position(Precision precision, float a, float b) {
  // This also accepts equal non-finite values, which the conversion below would turn down.
  if (alike_bits(a, b)) return true;
  const auto fa = raster_fixed_coordinate(precision, a);
  // Without the test of `fa`, two different positions that are both out of range would compare as
  // equal empty optionals.
  return fa && fa == raster_fixed_coordinate(precision, b);
}

struct AlikeCorners {
  RasterVertex tri[3];
  Point2 bbox_min, bbox_max;
};

// Adds the offset before taking the bounds, as raster_mesh_render does, so that float rounding
// falls the same way. The indices must have been checked.
AlikeCorners alike_corners_of(const RasterMesh& mesh, std::size_t i, float dx, float dy) {
  AlikeCorners c;
  for (int k = 0; k < 3; ++k) {
    c.tri[k] = mesh.vertices[mesh.indices[i + static_cast<std::size_t>(k)]];
    c.tri[k].x += dx;
    c.tri[k].y += dy;
  }
  c.bbox_min = {std::min({c.tri[0].x, c.tri[1].x, c.tri[2].x}),
                std::min({c.tri[0].y, c.tri[1].y, c.tri[2].y})};
  c.bbox_max = {std::max({c.tri[0].x, c.tri[1].x, c.tri[2].x}),
                std::max({c.tri[0].y, c.tri[1].y, c.tri[2].y})};
  return c;
}

bool alike_finite(const AlikeCorners& c) {
  for (const RasterVertex& v : c.tri) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  }
  return true;
}

bool alike_corners(const AlikeCorners& a, const AlikeCorners& b) {
  for (int k = 0; k < 3; ++k) {
    if (!alike_bits(a.tri[k].x, b.tri[k].x) || !alike_bits(a.tri[k].y, b.tri[k].y)) return false;
  }
  return true;
}

// Rounds halves up for positive values: 3.4 gives 3 and 3.5 gives 4. Bounds that differ as floats
// can thus still count as the same pixel.
std::int64_t alike_rounded(float v) {
  return base::saturating_cast<std::int64_t>(std::trunc(v + 0.5f));
}

}  // namespace

bool raster_mesh_draws_alike(Precision precision, const RasterMesh& a, float ax, float ay,
                             const RasterMesh& b, float bx, float by) {
  // Equal sizes and equal index lists let the loops below use one index for both meshes, and let
  // the later validity check look at `a` alone.
  if (a.indices != b.indices || a.vertices.size() != b.vertices.size()) return false;
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    const RasterVertex& va = a.vertices[i];
    const RasterVertex& vb = b.vertices[i];
    if (!alike_bits(va.u, vb.u) || !alike_bits(va.v, vb.v) || va.color != vb.color ||
        !alike_position(precision, va.x + ax, vb.x + bx) ||
        !alike_position(precision, va.y + ay, vb.y + by)) {
      return false;
    }
  }
  if (!raster_mesh_indices_valid(a)) return true;  // neither draws anything
  // The loop of raster_mesh_render, over both meshes at once: a triangle
  // is drawn from its corners' sub-pixel positions alone, a rectangle from
  // its bounds (and, textured, from its exact corners).
  const std::size_t count = a.indices.size();
  std::size_t i = 0;
  while (i < count) {
    const AlikeCorners ca = alike_corners_of(a, i, ax, ay);
    const AlikeCorners cb = alike_corners_of(b, i, bx, by);
    if (!alike_finite(ca)) {  // and so neither is `cb`: same positions
      i += 3;
      continue;
    }
    // Sub-pixel equality does not settle this test, which reads the floats: two corners can
    // coincide in one mesh and lie slightly apart in the other.
    const bool flat_a = ca.bbox_min.x >= ca.bbox_max.x || ca.bbox_min.y >= ca.bbox_max.y;
    const bool flat_b = cb.bbox_min.x >= cb.bbox_max.x || cb.bbox_min.y >= cb.bbox_max.y;
    if (flat_a != flat_b) return false;
    if (flat_a) {
      i += 3;
      continue;
    }
    const RasterVertex(&tri)[3] = ca.tri;
    // Colours and texture coordinates are read from `a` alone, since the first loop proved them
    // equal in `b`.
    const bool colours_equal = tri[0].color == tri[1].color && tri[0].color == tri[2].color;
    if (colours_equal && i + 6 <= count) {
      const AlikeCorners na = alike_corners_of(a, i + 3, ax, ay);
      const AlikeCorners nb = alike_corners_of(b, i + 3, bx, by);
      const bool pair_a = raster_rect_pair_match(ca.bbox_min, ca.bbox_max, ca.tri, na.tri);
      const bool pair_b = raster_rect_pair_match(cb.bbox_min, cb.bbox_max, cb.tri, nb.tri);
      // Pairing needs exact float equality, so an offset's rounding can break it in one mesh and
      // not in the other.
      if (pair_a != pair_b) return false;
      if (pair_a) {
        const bool uvs_differ = tri[1].u != tri[0].u || tri[1].v != tri[0].v ||
                                tri[2].u != tri[0].u || tri[2].v != tri[0].v;
        // A textured rectangle is held to bit-equal corners, a plain one to equal rounded bounds.
        if (uvs_differ) {
          if (!alike_corners(ca, cb) || !alike_corners(na, nb)) return false;
        } else if (alike_rounded(ca.bbox_min.x) != alike_rounded(cb.bbox_min.x) ||
                   alike_rounded(ca.bbox_min.y) != alike_rounded(cb.bbox_min.y) ||
                   alike_rounded(ca.bbox_max.x) != alike_rounded(cb.bbox_max.x) ||
                   alike_rounded(ca.bbox_max.y) != alike_rounded(cb.bbox_max.y)) {
          return false;
        }
        // Steps over both halves as the drawing loop does, or the following triangles would be
        // paired differently.
        i += 6;
        continue;
      }
    }
    i += 3;
  }
  return true;
}

MeshRenderCounts raster_mesh_render(Precision precision, ColorPath path, const TextureStore& store,
                                    const PixelSurface& surface, const ClipRect& clip,
                                    const RasterMesh& mesh, float offset_x, float offset_y) {
  MeshRenderCounts counts;
  // Returns zero counts: triangles without a texture to look up are not reported as skipped.
  if (mesh.vertices.empty() || mesh.indices.empty() || store.textures.empty()) return counts;
  const RasterTexture* texture = raster_texture_find(store, mesh.texture);
  if (texture == nullptr) return counts;
  if (!raster_mesh_indices_valid(mesh)) {
    counts.skipped = mesh.indices.size() / 3;
    return counts;
  }
  const auto width = static_cast<std::int64_t>(surface.width);
  const auto height = static_cast<std::int64_t>(surface.height);
  // The lower edges round down and the upper ones up, so a pixel the clip partly covers is
  // included. A clip from 1.5 to 3.2 becomes the half-open range 1 to 4, columns 1, 2 and 3.
  PixelClip pixel_clip{
      clamp_pixel(std::trunc(clip.min_x), width), clamp_pixel(std::trunc(clip.min_y), height),
      clamp_pixel(std::ceil(clip.max_x), width), clamp_pixel(std::ceil(clip.max_y), height)};
  if (pixel_clip.x0 >= pixel_clip.x1 || pixel_clip.y0 >= pixel_clip.y1) return counts;
  const RasterPathMembers& members = raster_path_members(path);
  const std::size_t count = mesh.indices.size();
  const auto& vertices = mesh.vertices;
  std::size_t i = 0;
  while (i < count) {
    const RasterVertex tri[3] = {vertices[mesh.indices[i]], vertices[mesh.indices[i + 1]],
                                 vertices[mesh.indices[i + 2]]};
    TriangleJob job;
    job.clip = pixel_clip;
    job.p0 = translated(tri[0], offset_x, offset_y);
    job.p1 = translated(tri[1], offset_x, offset_y);
    job.p2 = translated(tri[2], offset_x, offset_y);
    // Tested after the offset is added, as the sum itself can overflow to infinity. One bad
    // triangle does not stop the rest of the mesh.
    if (!finite(job.p0) || !finite(job.p1) || !finite(job.p2)) {
      counts.skipped += 1;
      i += 3;
      continue;
    }
    job.bbox_min = {std::min({job.p0.x, job.p1.x, job.p2.x}),
                    std::min({job.p0.y, job.p1.y, job.p2.y})};
    job.bbox_max = {std::max({job.p0.x, job.p1.x, job.p2.x}),
                    std::max({job.p0.y, job.p1.y, job.p2.y})};
    // Drops triangles whose box has no width or no height. A sloping line of three corners has
    // both and goes on to a writer.
    if (job.bbox_min.x >= job.bbox_max.x || job.bbox_min.y >= job.bbox_max.y) {
      counts.skipped += 1;
      i += 3;
      continue;
    }
    job.colour0 = unit_colour(tri[0].color);
    job.colour1 = unit_colour(tri[1].color);
    job.colour2 = unit_colour(tri[2].color);
    job.uv0 = {tri[0].u, tri[0].v};
    job.uv1 = {tri[1].u, tri[1].v};
    job.uv2 = {tri[2].u, tri[2].v};
    const bool uvs_differ = tri[1].u != tri[0].u || tri[1].v != tri[0].v || tri[2].u != tri[0].u ||
                            tri[2].v != tri[0].v;
    const bool colours_equal = tri[0].color == tri[1].color && tri[0].color == tri[2].color;
    bool translucent = true;
    // One texture coordinate for the whole triangle means a single sample can serve every pixel.
    if (!uvs_differ) {
      job.texel = raster_texture_sample(*texture, tri[0].u, tri[0].v);
      job.texel_f = unit_colour(job.texel);
    }
    if (colours_equal) {
      job.colour_f = job.colour0;
      job.colour = tri[0].color;
      if (!uvs_differ) {
        // Opacity is judged on the rounded product of texel and colour, so an opaque colour over a
        // translucent texel still blends.
        job.solid = solid_of(job.texel_f, job.colour_f);
        translucent = (job.solid >> 24) != 255;
      }
      // A second triangle that closes the rectangle is drawn with this one.
      if (i + 6 <= count) {
        const RasterVertex next[3] = {vertices[mesh.indices[i + 3]], vertices[mesh.indices[i + 4]],
                                      vertices[mesh.indices[i + 5]]};
        RasterVertex second[3];
        RasterVertex first[3];
        // The offset is added in the same float arithmetic that produced the job's box, because
        // the match compares coordinates exactly.
        for (int k = 0; k < 3; ++k) {
          first[k] = tri[k];
          first[k].x += offset_x;
          first[k].y += offset_y;
          second[k] = next[k];
          second[k].x += offset_x;
          second[k].y += offset_y;
        }
        // The job still holds the first triangle alone, which is enough: a match proves that its
        // box, colour and texture range cover the second as well.
        if (raster_rect_pair_match(job.bbox_min, job.bbox_max, first, second)) {
          if (uvs_differ) {
            members.rect_fill(surface, *texture, job);
          } else if (translucent) {
            members.rect_blend_solid(surface, job);
          } else {
            members.rect_fill_solid(surface, job);
          }
          counts.rectangles += 1;
          i += 6;
          continue;
        }
      }
      if (uvs_differ) {
        members.texture_tinted(precision, surface, *texture, job);
      } else if (translucent) {
        members.blend_solid(precision, surface, job);
      } else {
        members.fill_solid(precision, surface, job);
      }
    } else if (uvs_differ) {
      // The vertex colours differ from here on. The next test reads `job.texel`, which was sampled
      // because the texture coordinates are equal in that branch.
      members.texture_shaded(precision, surface, *texture, job);
    } else if ((job.texel >> 24) == 255 && (tri[0].color >> 24) == 255 &&
               (tri[1].color >> 24) == 255 && (tri[2].color >> 24) == 255) {
      members.shade_opaque(precision, surface, job);
    } else {
      // One translucent corner, or a translucent texel, is enough to need blending across the
      // triangle.
      members.shade_blend(precision, surface, job);
    }
    counts.triangles += 1;
    i += 3;
  }
  return counts;
}

}  // namespace veltrane::raster
