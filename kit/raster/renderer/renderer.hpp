// The CPU raster renderer: turns a frame's clipped triangle meshes and
// texture changes into a 32-bit premultiplied pixel frame. Each mesh is
// rasterised once into a cached layer, and a mesh that only moved by whole
// pixels (a panned canvas) takes its last layer's pixels; only the 64 × 64
// tiles that a new, changed or vanished layer touches are composed again,
// straight into the caller's buffer, which keeps the composed frame from
// one frame to the next: an unchanged frame writes nothing, and a new or
// resized buffer is composed whole.
// One renderer per view, on the view's UI thread; no locks, nothing shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kit/raster/renderer/layer_cache.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/texture/texture_store.hpp"

namespace veltrane::raster {

inline constexpr std::uint8_t kTileDirty = 1;
inline constexpr std::uint8_t kTileCovered = 2;
inline constexpr std::uint64_t kNoCover = ~std::uint64_t{0};

// What the last frame did.
struct RasterCounters {
  std::uint64_t changed_primitives = 0;  // layers rasterised
  std::uint64_t tiles_composed = 0;
  std::uint64_t tiles_copied = 0;
  std::uint64_t layers_held = 0;
  std::uint64_t vertices = 0;
  std::uint64_t broken_meshes = 0;  // skipped whole
  std::uint64_t layers_moved = 0;   // of the layers rasterised, taken from a moved mesh's
};

struct RasterRenderer {
  std::vector<std::uint8_t> tile_flags;
  std::vector<std::uint64_t> tile_cover;  // paint index of the opaque cover, or kNoCover
  std::size_t canvas_width = 0;
  std::size_t canvas_height = 0;
  std::size_t canvas_max_x = 0;
  std::size_t canvas_max_y = 0;
  TextureStore textures;
  LayerCache layers;
  std::size_t tiles_across = 0;
  std::size_t tiles_down = 0;
  float viewport_width = 0.0f;
  float viewport_height = 0.0f;
  std::uint64_t changed_primitives = 0;
  bool swap_red_blue = false;
  bool size_changed = false;
  bool any_dirty = false;  // some tile of this frame has kTileDirty
  ColorPath color_path = ColorPath::Scalar;
  RasterCounters counters;

  // Reused from frame to frame, so an unchanged frame allocates nothing.
  LayerIdentity scratch_identity;
  std::vector<PreparedPrimitive> prepared;
  std::vector<const Layer*> sorted;
  MovedLayers moved;
  // The pixel buffers of the layers that the last frame dropped, and those
  // this frame drops: a buffer not reused by the next frame is freed.
  SparePixels spare;
  SparePixels released;
  // The output buffer of the last frame: a new one is cleared and filled.
  const std::uint32_t* output_pixels = nullptr;
  std::size_t output_width = 0;
  std::size_t output_height = 0;
};

RasterRenderer raster_renderer_new(bool swap_red_blue);

// Steps 1-13 of a frame but the composition: textures set, primitives
// prepared, the cache updated and the dirty tiles marked, textures freed.
// `scale` is pixels per point.
void raster_frame_setup(RasterRenderer& renderer, std::size_t width, std::size_t height,
                        std::span<const RasterPrimitive> primitives,
                        const RasterTextureDelta& textures, float scale);

// Composes the frame into `output` (the frame's width × height): every
// tile when the buffer is new or resized (those no layer paints cleared),
// else only the dirty ones. True when any pixel was written.
bool raster_frame_render(RasterRenderer& renderer, const PixelSurface& output);

bool raster_pipeline_render(RasterRenderer& renderer, const PixelSurface& output,
                            std::span<const RasterPrimitive> primitives,
                            const RasterTextureDelta& textures, float scale);

// Rebuilds one tile of `canvas` (the frame's buffer) from the layers
// (ascending paint index) that list it, from paint index `lowest` up:
// beneath a layer that paints the tile whole and opaque nothing shows.
void raster_canvas_compose(ColorPath path, std::span<const Layer* const> layers,
                           const PixelSurface& canvas, std::size_t column, std::size_t row,
                           std::uint64_t lowest = 0);

// Bytes held: layers' pixels, textures; the frame is composed in the
// caller's buffer, so the canvas holds none.
struct RasterMemory {
  std::size_t canvas = 0;
  std::size_t layers = 0;
  std::size_t textures = 0;
};
RasterMemory raster_renderer_memory(const RasterRenderer& renderer);

}  // namespace veltrane::raster
