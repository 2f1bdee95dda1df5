/*
 * Applies image deltas to the stored textures and turns a (u, v) pair into one packed pixel. A
 * delta either replaces a whole texture or patches rows of an existing one, and only an applied
 * delta gets a new generation. Uploads also derive the fields the sampler relies on: the float
 * sizes, the largest indices and first_texel, which must stay equal to pixels[0].
 */
#include "kit/raster/texture/texture_store.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::raster {
namespace {

// The caller guarantees room for source.size() pixels at out: a full upload resizes first, a patch
// is bounds-checked first.
void convert_into(std::span<const std::uint32_t> source, bool swap, std::uint32_t* out) {
  if (!swap) {
    std::copy(source.begin(), source.end(), out);
    return;
  }
  // For example 0xAABBCCDD becomes 0xAADDCCBB.
  for (std::size_t i = 0; i < source.size(); ++i) out[i] = swap_red_blue_of(source[i]);
}

// One counter serves all ids and is not reset by a free, so an id freed and uploaded again gets a
// number it never had before.
void next_generation(TextureStore& store, const RasterTextureId& id) {
  // Tested before the increment, because wrapping would hand out 0, the value that means not
  // stored.
  if (store.generation_counter == std::numeric_limits<std::uint64_t>::max()) {
    base::internal_error("texture generations exhausted");
  }
  store.generation_counter += 1;
  store.generations[id] = store.generation_counter;
}

// Requires image.position to be set. The origin is compared first so that the unsigned
// subtractions cannot wrap: in a texture 8 wide, a patch at x = 6 may be 2 wide but not 3.
bool patch_inside(const RasterTexture& texture, const RasterImageDelta& image) {
  const RasterPosition at = *image.position;
  return at.x <= texture.width && at.y <= texture.height && image.width <= texture.width - at.x &&
         image.height <= texture.height - at.y;
}

// Repeat takes -0.25 to 0.75; mirror takes 1.25 to 0.75 and -0.25 to 0.25. The result can be
// exactly 1.0, so callers must still bound the texel index.
float wrap_coordinate(float value, std::uint8_t wrap) {
  switch (wrap) {
    case kWrapRepeat: {
      float r = std::fmod(value, 1.0f);
      if (r < 0.0f) r += 1.0f;
      return r;
    }
    case kWrapMirror: {
      float m = std::fmod(value, 2.0f);
      if (m < 0.0f) m += 2.0f;
      return m > 1.0f ? 2.0f - m : m;
    }
    default:
      return std::fmin(1.0f, std::fmax(0.0f, value));
  }
}

// The built-in remainder takes the sign of a, so -1 % 4 is -1 and becomes 3 here. m must be
// positive.
std::int64_t euclid(std::int64_t a, std::int64_t m) {
  const std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Mirror repeats the border texel: with size 4 the period is 8, so index 4 gives 3 and index -1
// gives 0.
std::size_t wrap_texel(std::int32_t index, std::size_t size, std::int32_t max, std::uint8_t wrap) {
  const auto n = static_cast<std::int64_t>(size);
  switch (wrap) {
    case kWrapRepeat:
      return static_cast<std::size_t>(euclid(index, n));
    case kWrapMirror: {
      const std::int64_t m = euclid(index, 2 * n);
      return static_cast<std::size_t>(std::min(m, 2 * n - 1 - m));
    }
    default:
      return static_cast<std::size_t>(std::clamp<std::int32_t>(index, 0, max));
  }
}

}  // namespace

void raster_texture_store_update(TextureStore& store, bool swap_red_blue,
                                 std::span<const RasterTextureSet> set) {
  for (const RasterTextureSet& entry : set) {
    const RasterImageDelta& image = entry.image;
    // The zero test must precede the divisions. Dividing avoids an overflowing width × height, and
    // the remainder catches what the quotient misses: 7 pixels for 3 × 2 also give 7 / 3 = 2.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() / image.width != image.height ||
        image.pixels.size() % image.width != 0) {
      store.refused_deltas += 1;
      continue;
    }
    if (!image.position) {
      RasterTexture texture;
      texture.pixels.resize(image.pixels.size());
      convert_into(image.pixels, swap_red_blue, texture.pixels.data());
      texture.width = image.width;
      texture.height = image.height;
      texture.width_f = static_cast<float>(image.width);
      texture.height_f = static_cast<float>(image.height);
      texture.options = image.options;
      texture.first_texel = texture.pixels[0];
      texture.max_x = base::saturating_cast<std::int32_t>(static_cast<double>(image.width - 1));
      texture.max_y = base::saturating_cast<std::int32_t>(static_cast<double>(image.height - 1));
      store.textures.insert_or_assign(entry.id, std::move(texture));
    } else {
      const auto found = store.textures.find(entry.id);
      // Skips without counting a refusal or stamping a generation.
      if (found == store.textures.end()) continue;
      RasterTexture& texture = found->second;
      if (!patch_inside(texture, image)) {
        store.refused_deltas += 1;
        continue;
      }
      for (std::size_t r = 0; r < image.height; ++r) {
        // In a texture 8 wide, row 1 of a patch at (2, 3) starts at 4 * 8 + 2 = 34.
        const std::size_t target = (image.position->y + r) * texture.width + image.position->x;
        convert_into(std::span(image.pixels).subspan(r * image.width, image.width), swap_red_blue,
                     texture.pixels.data() + target);
      }
      // The patch may have covered the top-left texel, so the cached copy is refreshed.
      texture.first_texel = texture.pixels[0];
      texture.options = image.options;
    }
    next_generation(store, entry.id);
  }
}

void raster_texture_store_free(TextureStore& store, std::span<const RasterTextureId> ids) {
  for (const RasterTextureId& id : ids) {
    store.textures.erase(id);
    store.generations.erase(id);
  }
}

// The pointer refers into the map: it survives other insertions but not the freeing of this id.
const RasterTexture* raster_texture_find(const TextureStore& store, const RasterTextureId& id) {
  const auto found = store.textures.find(id);
  return found == store.textures.end() ? nullptr : &found->second;
}

std::uint64_t raster_texture_generation(const TextureStore& store, const RasterTextureId& id) {
  const auto found = store.generations.find(id);
  return found == store.generations.end() ? 0 : found->second;
}

std::uint32_t raster_texture_sample(const RasterTexture& texture, float u, float v) {
  const bool bilinear = texture.options.filter != 0;
  const std::uint8_t wrap = texture.options.wrap;
  // At the origin, bilinear clamp and mirror map texel -1 back to 0, so all neighbours are the
  // first texel. Repeat maps -1 to the last texel and needs the real blend.
  if (u == 0.0f && v == 0.0f && !(wrap == kWrapRepeat && bilinear)) return texture.first_texel;
  const float tx = wrap_coordinate(u, wrap) * texture.width_f;
  const float ty = wrap_coordinate(v, wrap) * texture.height_f;
  if (!bilinear) {
    // A coordinate of 1.0 scales to the full width, one past the last texel, hence the clamp.
    const auto x = std::clamp(base::saturating_cast<std::int32_t>(tx), 0, texture.max_x);
    const auto y = std::clamp(base::saturating_cast<std::int32_t>(ty), 0, texture.max_y);
    return texture
        .pixels[static_cast<std::size_t>(y) * texture.width + static_cast<std::size_t>(x)];
  }
  // Texel centres lie at half positions: with width 4, u = 0.5 gives sx = 1.5, an even mix of
  // texels 1 and 2.
  const float sx = tx - 0.5f;
  const float sy = ty - 0.5f;
  const auto x0 = base::saturating_cast<std::int32_t>(std::floor(sx));
  const auto y0 = base::saturating_cast<std::int32_t>(std::floor(sy));
  // Adding 1 to the largest int32 would overflow, which is undefined.
  const std::int32_t x1 = x0 == std::numeric_limits<std::int32_t>::max() ? x0 : x0 + 1;
  const std::int32_t y1 = y0 == std::numeric_limits<std::int32_t>::max() ? y0 : y0 + 1;
  const std::size_t c0 = wrap_texel(x0, texture.width, texture.max_x, wrap);
  const std::size_t c1 = wrap_texel(x1, texture.width, texture.max_x, wrap);
  const std::size_t r0 = wrap_texel(y0, texture.height, texture.max_y, wrap);
  const std::size_t r1 = wrap_texel(y1, texture.height, texture.max_y, wrap);
  // The weights come from the unwrapped index; using c0 would break them where the neighbours wrap
  // across a border.
  const float fx = sx - static_cast<float>(x0);
  const float fy = sy - static_cast<float>(y0);
  const std::uint32_t t00 = texture.pixels[r0 * texture.width + c0];
  if (fx == 0.0f && fy == 0.0f) return t00;
  const std::uint32_t t10 = texture.pixels[r0 * texture.width + c1];
  const std::uint32_t t01 = texture.pixels[r1 * texture.width + c0];
  const std::uint32_t t11 = texture.pixels[r1 * texture.width + c1];
  std::uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const int shift = 8 * c;
    const auto byte = [shift](std::uint32_t t) {
      return static_cast<float>((t >> shift) & 0xffu) / 255.0f;
    };
    float value = byte(t00) * (1.0f - fx) * (1.0f - fy) + byte(t10) * fx * (1.0f - fy) +
                  byte(t01) * (1.0f - fx) * fy + byte(t11) * fx * fy;
    value = std::fmin(1.0f, std::fmax(0.0f, value));
    // Adding 0.5 makes the truncating cast round to nearest: 0.5 gives 128, and 1.0 gives 255.5,
    // capped to 255.
    const float scaled = std::fmin(255.0f, value * 255.0f + 0.5f);
    out |= static_cast<std::uint32_t>(scaled) << shift;
  }
  return out;
}

}  // namespace veltrane::raster
