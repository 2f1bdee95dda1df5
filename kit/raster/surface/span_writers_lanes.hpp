// The span writers written once over a lane type (color_lanes.hpp), for the
// files of each instruction set. The walk, the interpolation and the
// texture sampling stay exactly the scalar writers' (sampling is scalar per
// pixel); the modulation and the blend of a group of L::kPixels pixels run
// in the lanes, and every span ends pixel by pixel with the scalar formula.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/raster/color/color_lanes.hpp"
#include "kit/raster/surface/span_walk.hpp"
#include "kit/raster/texture/texture_store.hpp"

namespace veltrane::raster::lanes {
namespace {

// The interpolated colour of a span as the gradient kernels take it.
inline GradientState gradient_of(const Attribute4& c, const Attribute4& cdx) {
  GradientState state;
  for (int i = 0; i < 4; ++i) {
    state.current.c[i] = c.lane[i];
    state.step.c[i] = cdx.lane[i];
  }
  return state;
}

// modulate(sample, colour) over the destination; the colour is the
// interpolated one when kShaded, else the job's one colour.
template <class L, bool kShaded>
void write_textured(Precision precision, const PixelSurface& surface, const RasterTexture& texture,
                    const TriangleJob& job) {
  walk<kShaded, true>(precision, surface, job,
                      [&](std::span<std::uint32_t> pixels, Attribute4 c, const Attribute4& cdx,
                          Attribute4 t, const Attribute4& tdx) {
                        GradientState state = gradient_of(c, cdx);
                        const typename L::Wide tint = L::splat(job.colour);
                        const std::size_t count = pixels.size();
                        std::size_t i = 0;
                        for (; i + L::kPixels <= count; i += L::kPixels) {
                          std::uint32_t samples[L::kPixels];
                          for (std::uint32_t& sample : samples) {
                            sample = raster_texture_sample(texture, t.lane[0], t.lane[1]);
                            add_lanes(t, tdx, 2);
                          }
                          const typename L::Wide k = kShaded ? L::gradient(state) : tint;
                          const typename L::Wide s = modulate<L>(L::load(samples), k);
                          L::store(&pixels[i], over<L>(s, L::load(&pixels[i])));
                        }
                        for (; i < count; ++i) {
                          const std::uint32_t sample =
                              raster_texture_sample(texture, t.lane[0], t.lane[1]);
                          std::uint32_t k = job.colour;
                          if constexpr (kShaded) {
                            k = pack_bytes(state.current);
                            for (int lane = 0; lane < 4; ++lane) {
                              state.current.c[lane] += state.step.c[lane];
                            }
                          }
                          pixels[i] = raster::over(raster::modulate(sample, k), pixels[i]);
                          add_lanes(t, tdx, 2);
                        }
                      });
}

// modulate(texel, interpolated colour), stored.
template <class L>
void write_shade_opaque(Precision precision, const PixelSurface& surface, const TriangleJob& job) {
  walk<true, false>(precision, surface, job,
                    [&](std::span<std::uint32_t> pixels, Attribute4 c, const Attribute4& cdx,
                        Attribute4, const Attribute4&) {
                      GradientState state = gradient_of(c, cdx);
                      const typename L::Wide texel = L::splat(job.texel);
                      const std::size_t count = pixels.size();
                      std::size_t i = 0;
                      for (; i + L::kPixels <= count; i += L::kPixels) {
                        L::store(&pixels[i], modulate<L>(texel, L::gradient(state)));
                      }
                      for (; i < count; ++i) {
                        pixels[i] = raster::modulate(job.texel, pack_bytes(state.current));
                        for (int lane = 0; lane < 4; ++lane) {
                          state.current.c[lane] += state.step.c[lane];
                        }
                      }
                    });
}

template <class L>
void write_fill_solid(Precision precision, const PixelSurface& surface, const TriangleJob& job) {
  walk<false, false>(precision, surface, job,
                     [&](std::span<std::uint32_t> pixels, Attribute4, const Attribute4&, Attribute4,
                         const Attribute4&) { store_solid_run<L>(pixels, job.solid); });
}

}  // namespace
}  // namespace veltrane::raster::lanes
