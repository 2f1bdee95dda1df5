// The layer cache: every mesh rasterised once into a layer of its own,
// kept from frame to frame under the mesh's identity (its scaled triangles
// and vertices, pixel rectangle, place in the paint order and texture
// generation). Each layer lists the 64 × 64 tiles it paints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kit/raster/color/color.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/texture/texture_store.hpp"

namespace veltrane::raster {

inline constexpr std::size_t kTileSize = 64;
inline constexpr std::size_t kTileSpanBytes = 2 * kTileSize;
inline constexpr std::size_t kMaxLayerSide = 8192;
inline constexpr std::size_t kFineLayerSide = 4096;

// The renderer's copy of one mesh: positions in pixels, colours in the
// renderer's byte order, every triangle clockwise on the screen.
using PreparedMesh = RasterMesh;

struct LayerIdentity {
  PreparedMesh mesh;
  float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // lower x, lower y, upper x, upper y
  std::uint64_t paint_index = 0;
  std::uint64_t generation = 0;  // of the mesh's texture; 0 when not stored
  std::uint32_t fingerprint = 0;
};

struct Layer {
  std::vector<std::uint32_t> pixels;   // width × height
  std::vector<std::uint32_t> covered;  // tiles painted: column low 16 bits, row high 16
  // For each covered tile, 64 rows of (first, end) columns of its painted
  // pixels, relative to the tile's corner; (0, 0) for a row without paint.
  // Composition reads only those.
  std::vector<std::uint8_t> spans;
  // For each covered tile, 1 when the layer paints every pixel of the tile
  // (inside the frame) opaque: the layers beneath do not show there.
  std::vector<std::uint8_t> opaque;
  std::size_t x0 = 0;
  std::size_t y0 = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  std::uint64_t paint_index = 0;
  bool seen = false;
  bool dirty = false;
};

struct LayerCacheEntry {
  LayerIdentity identity;
  Layer layer;
  // The mesh as the rasteriser saw it, relative to the layer's origin
  // (`layer_shape_fingerprint`), and whether it went to the coarse rasteriser.
  std::uint32_t shape = 0;
  bool large = false;
};

// Hashed by fingerprint alone; entries matched by `layer_identity_equals`.
using LayerCache = std::unordered_multimap<std::uint32_t, LayerCacheEntry>;

// The cached layers by shape fingerprint, sorted, for meshes that only
// moved: an entry taken by a moved mesh is set to null for the frame.
using MovedLayers = std::vector<std::pair<std::uint32_t, LayerCacheEntry*>>;

// Pixel buffers released by the cache, kept for one frame for reuse.
using SparePixels = std::vector<std::vector<std::uint32_t>>;

// Takes out of `spare` the smallest buffer with room for `count` pixels
// (and not more than twice that), its contents unspecified; else an empty one.
std::vector<std::uint32_t> spare_pixels_take(SparePixels* spare, std::size_t count);

struct PrepareContext {
  std::size_t tiles_across = 0;
  std::size_t tiles_down = 0;
  float viewport_width = 0.0f;
  float viewport_height = 0.0f;
  const TextureStore* store = nullptr;
  LayerCache* layers = nullptr;
  ColorPath color_path = ColorPath::Scalar;
  bool swap_red_blue = false;
  // When given, a new mesh that only moved by whole pixels since the last
  // frame takes the pixels of its last layer instead of being rasterised.
  MovedLayers* moved = nullptr;
  // When given, pixel buffers of the layers the last frame dropped: a new
  // layer clears one that is large enough instead of allocating its own.
  SparePixels* spare = nullptr;
};

struct PreparedUnchanged {
  LayerCacheEntry* entry = nullptr;  // stays valid while the cache rehashes
  std::uint64_t paint_index = 0;
  std::size_t x0 = 0;
  std::size_t y0 = 0;
};
struct PreparedDraw {
  LayerIdentity identity;
  Layer layer;
  std::uint32_t shape = 0;
  bool large = false;
  // The cached layer whose pixels this one takes, the same mesh moved by
  // whole pixels; `layer` then holds no pixels and no covered tiles yet.
  LayerCacheEntry* moved_from = nullptr;
};
struct PreparedSkip {
  bool broken_mesh = false;  // an index past the vertices or a partial triangle
};
using PreparedPrimitive = std::variant<PreparedUnchanged, PreparedDraw, PreparedSkip>;

// The bounding box of the scaled positions (NaN coordinates ignored).
struct MeshBounds {
  float min_x, min_y, max_x, max_y;
};

// Copies `mesh` into `out` (reusing its storage), scaled, with colours
// swapped when asked and every triangle made clockwise.
MeshBounds raster_prepare_mesh(const RasterMesh& mesh, bool swap_red_blue, float scale,
                               PreparedMesh& out);

std::uint32_t layer_fingerprint(const LayerIdentity& identity);
void layer_identity_fill(LayerIdentity& identity, const float (&rect)[4], std::uint64_t paint_index,
                         const TextureStore& store);
bool layer_identity_equals(const LayerIdentity& a, const LayerIdentity& b);
LayerCacheEntry* layer_cache_find(LayerCache& cache, const LayerIdentity& identity);

// What the rasteriser of a layer sees: its size and precision, the clip
// rectangle and the vertices as offsets from its origin (`dx`, `dy` added
// to each position as the rasteriser adds them), the index list, texture and
// generation. Two meshes of equal shape rasterise to equal pixels wherever
// their layers stand: equal wherever the rasteriser reads them, positions
// at the same sub-pixel place (`raster_mesh_draws_alike`).
struct LayerShape {
  const LayerIdentity* identity = nullptr;
  float dx = 0.0f;
  float dy = 0.0f;
  float clip[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::size_t width = 0;
  std::size_t height = 0;
  bool large = false;
};
LayerShape layer_shape_of(const LayerCacheEntry& entry);
std::uint32_t layer_shape_fingerprint(const LayerShape& shape);
bool layer_shape_equals(const LayerShape& a, const LayerShape& b);

Layer layer_new(std::size_t x0, std::size_t y0, std::size_t width, std::size_t height,
                std::uint64_t paint_index, SparePixels* spare = nullptr);
// Refills the layer's covered tiles, their painted spans and which of them
// it covers opaque; `frame_width` and `frame_height` bound the tiles.
void layer_collect_tiles(Layer& layer, std::size_t tiles_across, std::size_t tiles_down,
                         std::size_t frame_width, std::size_t frame_height);

// Prepares one clipped primitive. `scratch` holds the identity being built
// and keeps its storage (a Draw result copies it), so an unchanged frame
// allocates nothing.
PreparedPrimitive raster_prepare_primitive(const PrepareContext& context, std::uint64_t paint_index,
                                           const RasterPrimitive& primitive, float scale,
                                           LayerIdentity& scratch);

}  // namespace veltrane::raster
