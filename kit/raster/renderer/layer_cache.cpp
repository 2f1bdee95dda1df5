/*
 * Turns one clipped mesh primitive into a cached layer, a moved layer or freshly rasterised
 * pixels. raster_prepare_primitive drives the work: it scales the mesh into a scratch identity,
 * cuts a pixel rectangle from clip, mesh box and viewport, and looks the identity up by
 * fingerprint. On a miss it compares origin-relative shapes with the layers that may have moved,
 * and only then rasterises and lists the painted tiles. Both lookups use a 32-bit hash to find
 * candidates and a full comparison to accept one, so a hash collision costs time but never picks
 * the wrong layer.
 */
#include "kit/raster/renderer/layer_cache.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/base/numeric.hpp"
#include "kit/raster/mesh/mesh_render.hpp"

namespace veltrane::raster {
namespace {

// The largest finite float, used to start a bounding box inside out so that the first real
// coordinate replaces both ends.
constexpr float kLargest = 3.4028235e38f;

// Spreads each input bit over the word. Every step can be undone (shift-xors and odd multipliers),
// so two different words never mix to the same value.
std::uint32_t lowbias32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// FNV-1a taken a 32-bit word at a time. Its multiply carries differences only upward, and floats
// such as 1.0 and 2.0 differ only in their top bits, so each word is mixed first to bring those
// differences down into the low bits of the hash.
struct Fnv {
  std::uint32_t h = 0x811C9DC5u;
  void word(std::uint32_t w) { h = (h ^ lowbias32(w)) * 0x01000193u; }
  void wide(std::uint64_t w) {
    word(static_cast<std::uint32_t>(w));
    word(static_cast<std::uint32_t>(w >> 32));
  }
  void real(float f) { word(std::bit_cast<std::uint32_t>(f)); }
};

// Compares floats the way the hash reads them: a NaN equals the same NaN, so a mesh containing one
// can still be found again, while 0.0 and -0.0 differ.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_vertex(const RasterVertex& a, const RasterVertex& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.u, b.u) && same_bits(a.v, b.v) &&
         a.color == b.color;
}

std::size_t to_size(float v) { return base::saturating_cast<std::size_t>(v); }

// Whether any of `count` pixels is not 0: eight at a time as four 64-bit
// words, so a mostly transparent layer (a cable's long diagonal) is looked
// through quickly.
bool any_painted(const std::uint32_t* pixels, std::size_t count) {
  std::size_t x = 0;
  for (; x + 8 <= count; x += 8) {
    std::uint64_t words[4];
    // memcpy reads the 32 bytes as 64-bit words without breaking the aliasing or alignment rules.
    std::memcpy(words, pixels + x, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) return true;
  }
  for (; x < count; ++x) {
    if (pixels[x] != 0) return true;
  }
  return false;
}

// Whether all of `count` pixels have alpha 255.
bool all_opaque(const std::uint32_t* pixels, std::size_t count) {
  // The AND keeps an alpha bit only if every pixel has it, so the top byte stays 255 only for a
  // fully opaque run. An empty run counts as opaque.
  std::uint32_t all = ~0u;
  for (std::size_t x = 0; x < count; ++x) all &= pixels[x];
  return (all >> 24) == 255u;
}

// The clip in the layer's pixels, as the mesh rasteriser takes it.
std::array<std::int64_t, 4> pixel_clip_of(const LayerShape& shape) {
  // The low sides are truncated and the high sides rounded up, then held within the layer: 0.3 to
  // 10.2 in a layer 11 wide gives columns 0 to 11.
  const auto pixel = [](float v, std::size_t limit) {
    return std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(v), 0,
                                    static_cast<std::int64_t>(limit));
  };
  return {
      pixel(std::trunc(shape.clip[0]), shape.width), pixel(std::trunc(shape.clip[1]), shape.height),
      pixel(std::ceil(shape.clip[2]), shape.width), pixel(std::ceil(shape.clip[3]), shape.height)};
}

}  // namespace

MeshBounds raster_prepare_mesh(const RasterMesh& mesh, bool swap_red_blue, float scale,
                               PreparedMesh& out) {
  out.texture = mesh.texture;
  out.indices.assign(mesh.indices.begin(), mesh.indices.end());
  out.vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
  // A mesh without usable coordinates returns this inverted box, its minimum above its maximum.
  MeshBounds b{kLargest, kLargest, -kLargest, -kLargest};
  for (RasterVertex& v : out.vertices) {
    v.x *= scale;
    v.y *= scale;
    if (swap_red_blue) v.color = swap_red_blue_of(v.color);
    if (!std::isnan(v.x)) {
      b.min_x = std::min(b.min_x, v.x);
      b.max_x = std::max(b.max_x, v.x);
    }
    if (!std::isnan(v.y)) {
      b.min_y = std::min(b.min_y, v.y);
      b.max_y = std::max(b.max_y, v.y);
    }
  }
  const std::size_t n = out.vertices.size();
  // Written as t + 2 < size so that a trailing partial triangle is left alone and a short list
  // cannot wrap below zero.
  for (std::size_t t = 0; t + 2 < out.indices.size(); t += 3) {
    const std::uint32_t i0 = out.indices[t], i1 = out.indices[t + 1], i2 = out.indices[t + 2];
    if (i0 >= n || i1 >= n || i2 >= n) continue;  // the rasteriser skips the whole mesh
    const RasterVertex& p0 = out.vertices[i0];
    const RasterVertex& p1 = out.vertices[i1];
    const RasterVertex& p2 = out.vertices[i2];
    const float ax = p1.x - p0.x, ay = p1.y - p0.y;
    const float bx = p2.x - p0.x, by = p2.y - p0.y;
    // A negative cross product means counter-clockwise with y pointing down, which the triangle
    // set-up refuses to draw. For (0,0), (0,1), (1,0) the test is 1 > 0, so the last two indices
    // swap. Degenerate and NaN triangles keep their order.
    if (ay * bx > ax * by) std::swap(out.indices[t + 1], out.indices[t + 2]);
  }
  return b;
}

// Hashes vertices in index order, so a vertex that no index names does not count here.
// layer_identity_equals does compare such vertices and separates meshes that differ only there.
std::uint32_t layer_fingerprint(const LayerIdentity& identity) {
  Fnv f;
  for (float r : identity.rect) f.real(r);
  f.wide(identity.paint_index);
  f.word(identity.mesh.texture.kind);
  f.wide(identity.mesh.texture.value);
  f.wide(identity.generation);
  const auto& vertices = identity.mesh.vertices;
  for (std::uint32_t index : identity.mesh.indices) {
    if (index >= vertices.size()) {
      f.word(index);  // a broken mesh still hashes without reading past its list
      continue;
    }
    const RasterVertex& v = vertices[index];
    f.real(v.x);
    f.real(v.y);
    f.real(v.u);
    f.real(v.v);
    f.word(v.color);
  }
  f.word(static_cast<std::uint32_t>(identity.mesh.indices.size()));
  return f.h;
}

void layer_identity_fill(LayerIdentity& identity, const float (&rect)[4], std::uint64_t paint_index,
                         const TextureStore& store) {
  for (int i = 0; i < 4; ++i) identity.rect[i] = rect[i];
  identity.paint_index = paint_index;
  // The generation must be set before the fingerprint, which hashes it along with the rectangle
  // and paint index. The mesh must already be in place for both calls.
  identity.generation = raster_texture_generation(store, identity.mesh.texture);
  identity.fingerprint = layer_fingerprint(identity);
}

// Cheap fields are tested first and vertices last. The fingerprint is not compared, since
// layer_cache_find has already selected on it.
bool layer_identity_equals(const LayerIdentity& a, const LayerIdentity& b) {
  if (!(a.mesh.texture == b.mesh.texture) || a.paint_index != b.paint_index ||
      a.generation != b.generation) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (!same_bits(a.rect[i], b.rect[i])) return false;
  }
  if (a.mesh.indices != b.mesh.indices || a.mesh.vertices.size() != b.mesh.vertices.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.mesh.vertices.size(); ++i) {
    if (!same_vertex(a.mesh.vertices[i], b.mesh.vertices[i])) return false;
  }
  return true;
}

// The returned pointer refers to a map node: it survives insertions but not the erasure of that
// entry.
LayerCacheEntry* layer_cache_find(LayerCache& cache, const LayerIdentity& identity) {
  auto [first, last] = cache.equal_range(identity.fingerprint);
  for (auto it = first; it != last; ++it) {
    if (layer_identity_equals(it->second.identity, identity)) return &it->second;
  }
  return nullptr;
}

// Rebuilds the shape from a cached entry with the same subtraction used for a new mesh: a layer at
// 10 with its rectangle starting at 10.5 gives dx = -10 and a clip starting at 0.5. The shape
// points into the entry, so it must not outlive it.
LayerShape layer_shape_of(const LayerCacheEntry& entry) {
  const auto fx0 = static_cast<float>(entry.layer.x0);
  const auto fy0 = static_cast<float>(entry.layer.y0);
  const float(&rect)[4] = entry.identity.rect;
  return {&entry.identity,
          -fx0,
          -fy0,
          {rect[0] - fx0, rect[1] - fy0, rect[2] - fx0, rect[3] - fy0},
          entry.layer.width,
          entry.layer.height,
          entry.large};
}

std::uint32_t layer_shape_fingerprint(const LayerShape& shape) {
  Fnv f;
  const LayerIdentity& identity = *shape.identity;
  f.wide(shape.width);
  f.wide(shape.height);
  f.word(shape.large ? 1u : 0u);
  // The clip goes in as whole pixels, so low sides at 0.2 and 0.7 hash alike, just as
  // layer_shape_equals compares them.
  for (std::int64_t c : pixel_clip_of(shape)) f.wide(static_cast<std::uint64_t>(c));
  const Precision precision = shape.large ? Precision::Coarse : Precision::Fine;
  // Sub-pixel positions, as the rasteriser sees them (`raster_mesh_draws_alike`).
  const auto position = [&](float p) {
    // Positions are hashed in fixed point relative to the layer: a vertex at 12.25 in a layer at
    // 10 and one at 15.25 in a layer at 13 both give 2.25. A position with no fixed-point form
    // falls back to its float bits.
    if (const auto fixed = raster_fixed_coordinate(precision, p)) {
      f.wide(static_cast<std::uint64_t>(*fixed));
    } else {
      f.real(p);
    }
  };
  f.word(identity.mesh.texture.kind);
  f.wide(identity.mesh.texture.value);
  f.wide(identity.generation);
  // Each vertex once, then the index list.
  for (const RasterVertex& v : identity.mesh.vertices) {
    position(v.x + shape.dx);
    position(v.y + shape.dy);
    f.real(v.u);
    f.real(v.v);
    f.word(v.color);
  }
  for (std::uint32_t index : identity.mesh.indices) f.word(index);
  f.word(static_cast<std::uint32_t>(identity.mesh.indices.size()));
  return f.h;
}

// The paint index and absolute rectangle are left out on purpose of matching: a mesh may change
// its place or order and still equal its earlier shape.
bool layer_shape_equals(const LayerShape& a, const LayerShape& b) {
  const LayerIdentity& ia = *a.identity;
  const LayerIdentity& ib = *b.identity;
  if (a.width != b.width || a.height != b.height || a.large != b.large ||
      !(ia.mesh.texture == ib.mesh.texture) || ia.generation != ib.generation ||
      pixel_clip_of(a) != pixel_clip_of(b)) {
    return false;
  }
  return raster_mesh_draws_alike(a.large ? Precision::Coarse : Precision::Fine, ia.mesh, a.dx, a.dy,
                                 ib.mesh, b.dx, b.dy);
}

std::vector<std::uint32_t> spare_pixels_take(SparePixels* spare, std::size_t count) {
  std::vector<std::uint32_t> pixels;
  if (spare == nullptr) return pixels;
  auto best = spare->end();
  for (auto it = spare->begin(); it != spare->end(); ++it) {
    // Not one much larger than asked: a small layer would hold it all.
    const bool fits = it->capacity() >= count && it->capacity() / 2 <= count;
    // Of the buffers that fit, the smallest wins, leaving larger ones for larger layers. For 1000
    // pixels, a capacity of 1000 fits and 3000 does not, as its half exceeds 1000.
    if (fits && (best == spare->end() || it->capacity() < best->capacity())) best = it;
  }
  if (best != spare->end()) {
    pixels = std::move(*best);
    spare->erase(best);
  }
  return pixels;
}

Layer layer_new(std::size_t x0, std::size_t y0, std::size_t width, std::size_t height,
                std::uint64_t paint_index, SparePixels* spare) {
  Layer layer;
  layer.pixels = spare_pixels_take(spare, width * height);
  // Overwrites whatever a reused buffer held with 0. Tile collection takes every non-zero pixel
  // for paint, so stale contents would show up as painted.
  layer.pixels.assign(width * height, 0);
  layer.covered.reserve(64);
  layer.x0 = x0;
  layer.y0 = y0;
  layer.width = width;
  layer.height = height;
  layer.paint_index = paint_index;
  layer.seen = true;
  layer.dirty = true;
  return layer;
}

void layer_collect_tiles(Layer& layer, std::size_t tiles_across, std::size_t tiles_down,
                         std::size_t frame_width, std::size_t frame_height) {
  layer.covered.clear();
  layer.spans.clear();
  layer.opaque.clear();
  // Tile range by rounding down and up: a layer at x0 = 70 and 100 wide ends at 170, so it spans
  // columns 1 and 2 (70 / 64 = 1, 233 / 64 = 3 exclusive).
  const std::size_t c0 = std::min(layer.x0 / kTileSize, tiles_across);
  const std::size_t c1 =
      std::min(tiles_across, (layer.x0 + layer.width + kTileSize - 1) / kTileSize);
  const std::size_t r0 = std::min(layer.y0 / kTileSize, tiles_down);
  const std::size_t r1 =
      std::min(tiles_down, (layer.y0 + layer.height + kTileSize - 1) / kTileSize);
  if (c0 >= c1 || r0 >= r1) return;
  std::uint8_t spans[kTileSpanBytes];
  for (std::size_t r = r0; r < r1; ++r) {
    const std::size_t ty0 = std::max(r * kTileSize, layer.y0) - layer.y0;
    const std::size_t ty1 = std::min((r + 1) * kTileSize, layer.y0 + layer.height) - layer.y0;
    for (std::size_t c = c0; c < c1; ++c) {
      // tx0 and tx1 are layer columns, while corner shifts them into the tile. With x0 = 70 and
      // tile column 1, tx0 is 0, tx1 is 58 and corner is 6, so paint at layer column 0 is stored
      // as 6.
      const std::size_t tx0 = std::max(c * kTileSize, layer.x0) - layer.x0;
      const std::size_t tx1 = std::min((c + 1) * kTileSize, layer.x0 + layer.width) - layer.x0;
      // Layer column of the tile's left edge (may lie left of the layer).
      const std::size_t corner = layer.x0 + tx0 - c * kTileSize;
      std::fill_n(spans, kTileSpanBytes, std::uint8_t{0});
      bool painted = false;
      // Opaque only when the layer holds the whole tile, as far as the frame goes.
      bool opaque = layer.x0 <= c * kTileSize && layer.y0 <= r * kTileSize &&
                    layer.x0 + layer.width >= std::min((c + 1) * kTileSize, frame_width) &&
                    layer.y0 + layer.height >= std::min((r + 1) * kTileSize, frame_height);
      for (std::size_t y = ty0; y < ty1; ++y) {
        const std::uint32_t* row = layer.pixels.data() + y * layer.width;
        // Once a row fails, opaque stays false for the tile and later rows need only the cheaper
        // search for paint.
        if (opaque) opaque = all_opaque(row + tx0, tx1 - tx0);
        if (!opaque && !any_painted(row + tx0, tx1 - tx0)) continue;
        // The row is known to hold a non-zero pixel between tx0 and tx1, so both scans stop
        // without a bounds check.
        std::size_t first = tx0;
        while (row[first] == 0) ++first;
        std::size_t end = tx1;
        while (row[end - 1] == 0) --end;
        const std::size_t at = 2 * (layer.y0 + y - r * kTileSize);
        // Columns within a tile run from 0 to 64, the end being exclusive, so they fit in a byte.
        spans[at] = static_cast<std::uint8_t>(first - tx0 + corner);
        spans[at + 1] = static_cast<std::uint8_t>(end - tx0 + corner);
        painted = true;
      }
      if (painted) {
        // The three lists grow together: entry i of covered owns opaque[i] and the kTileSpanBytes
        // bytes of spans starting at i * kTileSpanBytes. Column 3, row 2 packs to 0x20003.
        layer.covered.push_back(static_cast<std::uint32_t>(c | (r << 16)));
        layer.spans.insert(layer.spans.end(), spans, spans + kTileSpanBytes);
        layer.opaque.push_back(opaque ? 1 : 0);
      }
    }
  }
}

PreparedPrimitive raster_prepare_primitive(const PrepareContext& context, std::uint64_t paint_index,
                                           const RasterPrimitive& primitive, float scale,
                                           LayerIdentity& scratch) {
  if (primitive.paint_callback || primitive.mesh.vertices.empty() ||
      primitive.mesh.indices.empty()) {
    return PreparedSkip{};
  }
  const float cmin_x = primitive.clip_min_x * scale, cmin_y = primitive.clip_min_y * scale;
  const float cmax_x = primitive.clip_max_x * scale, cmax_y = primitive.clip_max_y * scale;
  // Written as a negated comparison so that a NaN clip is skipped along with an empty one.
  if (!(cmin_x < cmax_x && cmin_y < cmax_y)) return PreparedSkip{};
  const MeshBounds b =
      raster_prepare_mesh(primitive.mesh, context.swap_red_blue, scale, scratch.mesh);
  // Only the toolkit feeds meshes, and it never sends a broken one: skip it whole.
  if (!raster_mesh_indices_valid(scratch.mesh)) return PreparedSkip{true};
  // Raises the floored clip edge to the mesh's edge and to 0. A clip at 10.7 with a mesh starting
  // at 12.25 gives 12.25, so the rectangle may keep a fraction that to_size later drops for the
  // layer's origin.
  const auto lower = [](float clip, float bound) {
    float v = std::floor(clip);
    if (!std::isnan(bound)) v = std::fmax(v, bound);
    v = std::fmax(v, 0.0f);
    return std::isnan(v) ? 0.0f : v;
  };
  const auto upper = [](float clip, float bound, float viewport) {
    float v = std::ceil(clip);
    if (!std::isnan(bound)) v = std::fmin(v, bound);
    v = std::fmin(v, viewport);
    return std::isnan(v) ? viewport : v;
  };
  const float rect[4] = {lower(cmin_x, b.min_x), lower(cmin_y, b.min_y),
                         upper(cmax_x, b.max_x, context.viewport_width),
                         upper(cmax_y, b.max_y, context.viewport_height)};
  for (float r : rect) {
    if (!std::isfinite(r)) return PreparedSkip{};
  }
  if (!(rect[1] < rect[3] && rect[0] < rect[2])) return PreparedSkip{};
  // Must follow raster_prepare_mesh, because the fingerprint covers the scaled, reordered mesh in
  // scratch.
  layer_identity_fill(scratch, rect, paint_index, *context.store);
  const auto found = layer_cache_find(*context.layers, scratch);
  const std::size_t x0 = to_size(rect[0]);
  const std::size_t y0 = to_size(rect[1]);
  if (found != nullptr) return PreparedUnchanged{found, paint_index, x0, y0};
  const std::size_t x1 = to_size(std::ceil(rect[2]));
  const std::size_t y1 = to_size(std::ceil(rect[3]));
  if (x1 <= x0 || y1 <= y0) return PreparedSkip{};
  const std::size_t width = x1 - x0;
  const std::size_t height = y1 - y0;
  if (width > kMaxLayerSide || height > kMaxLayerSide) return PreparedSkip{};
  const float box_width = b.max_x - b.min_x;
  const float box_height = b.max_y - b.min_y;
  // The mesh's whole box counts, not just the clipped layer, because vertices outside the clip
  // still enter the edge arithmetic: a 100-pixel layer cut from a mesh 5000 wide goes to the
  // coarse precision.
  const bool large = !std::isfinite(box_width) || width > kFineLayerSide ||
                     height > kFineLayerSide || !std::isfinite(box_height) ||
                     box_width > static_cast<float>(kFineLayerSide) ||
                     box_height > static_cast<float>(kFineLayerSide);
  const auto fx0 = static_cast<float>(x0);
  const auto fy0 = static_cast<float>(y0);
  const ClipRect clip{rect[0] - fx0, rect[1] - fy0, rect[2] - fx0, rect[3] - fy0};
  const LayerShape shape{&scratch, -fx0,   -fy0, {clip.min_x, clip.min_y, clip.max_x, clip.max_y},
                         width,    height, large};
  const std::uint32_t shape_fingerprint = layer_shape_fingerprint(shape);
  // The draw keeps a copy: the scratch keeps its storage, grown to the
  // largest mesh of the frame, so the next unchanged frame allocates nothing.
  if (context.moved != nullptr) {
    // Relies on the list being sorted by fingerprint: the search lands on the first equal key and
    // the loop walks the rest of that run.
    auto it =
        std::lower_bound(context.moved->begin(), context.moved->end(), shape_fingerprint,
                         [](const auto& item, std::uint32_t key) { return item.first < key; });
    for (; it != context.moved->end() && it->first == shape_fingerprint; ++it) {
      if (it->second == nullptr || !layer_shape_equals(layer_shape_of(*it->second), shape)) {
        continue;
      }
      Layer layer;
      layer.x0 = x0;
      layer.y0 = y0;
      layer.width = width;
      layer.height = height;
      layer.paint_index = paint_index;
      layer.seen = true;
      layer.dirty = true;
      // Nulling the slot stops a second mesh from claiming the same layer, and leaving it in the
      // list keeps the order that the binary search needs.
      LayerCacheEntry* source = std::exchange(it->second, nullptr);
      return PreparedDraw{scratch, std::move(layer), shape_fingerprint, large, source};
    }
  }
  Layer layer = layer_new(x0, y0, width, height, paint_index, context.spare);
  const PixelSurface surface =
      pixel_surface_new(layer.pixels.data(), layer.pixels.size(), width, height);
  // The offsets move positions to the layer's origin, matching the clip, which was made relative
  // above.
  raster_mesh_render(large ? Precision::Coarse : Precision::Fine, context.color_path,
                     *context.store, surface, clip, scratch.mesh, -fx0, -fy0);
  // Runs after rasterising because it reads the finished pixels to find painted and opaque tiles.
  layer_collect_tiles(layer, context.tiles_across, context.tiles_down,
                      static_cast<std::size_t>(context.viewport_width),
                      static_cast<std::size_t>(context.viewport_height));
  return PreparedDraw{scratch, std::move(layer), shape_fingerprint, large};
}

}  // namespace veltrane::raster
