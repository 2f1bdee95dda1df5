// The renderer's own copies of the GUI's textures, converted once to the
// output's byte order, with a generation stamped on every upload so cached
// layers drawn with a texture know when to rasterise again; and the sampler
// the rasterisers read texels through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "kit/raster/renderer/raster_types.hpp"

namespace veltrane::raster {

struct RasterTexture {
  std::vector<std::uint32_t> pixels;  // width × height, in the renderer's byte order
  std::size_t width = 0;
  std::size_t height = 0;
  float width_f = 0.0f;
  float height_f = 0.0f;
  SamplingOptions options;
  std::uint32_t first_texel = 0;
  std::int32_t max_x = 0;
  std::int32_t max_y = 0;
};

using TextureMap = std::unordered_map<RasterTextureId, RasterTexture, RasterTextureIdHash>;
using TextureGenerationMap =
    std::unordered_map<RasterTextureId, std::uint64_t, RasterTextureIdHash>;

struct TextureStore {
  TextureMap textures;
  TextureGenerationMap generations;
  // The last generation handed out; 0 stands for a texture not stored.
  std::uint64_t generation_counter = 0;
  // Deltas that no toolkit sends (a pixel count other than width × height,
  // a whole image without pixels, a patch outside its texture), ignored whole.
  std::uint64_t refused_deltas = 0;
};

// Applies image deltas in order. A patch for an id not stored is ignored.
// Generation overflow is the internal error "texture generations exhausted".
void raster_texture_store_update(TextureStore& store, bool swap_red_blue,
                                 std::span<const RasterTextureSet> set);
void raster_texture_store_free(TextureStore& store, std::span<const RasterTextureId> ids);
const RasterTexture* raster_texture_find(const TextureStore& store, const RasterTextureId& id);
std::uint64_t raster_texture_generation(const TextureStore& store, const RasterTextureId& id);

// The texel at normalised (u, v), filtered and wrapped by the texture's own
// options; modulation by vertex colour is the caller's.
std::uint32_t raster_texture_sample(const RasterTexture& texture, float u, float v);

constexpr std::uint32_t swap_red_blue_of(std::uint32_t pixel) {
  return (pixel & 0xff00ff00u) | ((pixel & 0xffu) << 16) | ((pixel >> 16) & 0xffu);
}

}  // namespace veltrane::raster
