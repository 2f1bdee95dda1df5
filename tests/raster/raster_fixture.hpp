// Small scenes for the renderer's tests: a white texture, solid triangles
// and quads as meshes, a surface over a vector, pixel packing.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/raster/color/color.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/renderer/renderer.hpp"
#include "kit/raster/texture/texture_store.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::raster::testing {

constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// The colour paths this machine can run, scalar first.
inline std::vector<ColorPath> supported_color_paths() {
  std::vector<ColorPath> paths{ColorPath::Scalar};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Sse41) paths.push_back(ColorPath::Sse41);
  if (level >= cpu::VectorLevel::Avx2) paths.push_back(ColorPath::Avx2);
  return paths;
}

// The vector paths this machine can run.
inline std::vector<ColorPath> vector_color_paths() {
  std::vector<ColorPath> paths = supported_color_paths();
  paths.erase(paths.begin());
  return paths;
}

// The vector level that makes the renderer choose `path`.
inline cpu::VectorLevel level_of(ColorPath path) {
  switch (path) {
    case ColorPath::Scalar:
      return cpu::VectorLevel::Scalar;
    case ColorPath::Sse41:
      return cpu::VectorLevel::Sse41;
    case ColorPath::Avx2:
      return cpu::VectorLevel::Avx2;
  }
  return cpu::VectorLevel::Scalar;
}

// A pixel as eight hexadecimal digits.
inline std::string hex(std::uint32_t pixel) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", pixel);
  return text;
}

// The first pixel at which `actual` differs from `expected`, or success.
inline ::testing::AssertionResult same_pixels(const std::vector<std::uint32_t>& expected,
                                              const std::vector<std::uint32_t>& actual,
                                              std::size_t width, const char* what, ColorPath path) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << what << " on " << color_path_name(path) << ": "
                                         << actual.size() << " pixels, scalar " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      return ::testing::AssertionFailure()
             << what << " on " << color_path_name(path) << ": pixel (" << i % width << ", "
             << i / width << ") is 0x" << hex(actual[i]) << ", scalar 0x" << hex(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

inline constexpr RasterTextureId kAtlas{0, 0};
inline constexpr std::uint32_t kRed = rgba(255, 0, 0, 255);

// A 1 × 1 opaque white texture under the atlas's id.
inline RasterTextureSet white_texture(RasterTextureId id = kAtlas) {
  RasterTextureSet set;
  set.id = id;
  set.image.width = 1;
  set.image.height = 1;
  set.image.pixels = {0xffffffffu};
  return set;
}

inline TextureStore store_with_white() {
  TextureStore store;
  const RasterTextureSet set[] = {white_texture()};
  raster_texture_store_update(store, false, set);
  return store;
}

struct Canvas {
  std::size_t width;
  std::size_t height;
  std::vector<std::uint32_t> pixels;
  Canvas(std::size_t w, std::size_t h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(w * h, fill) {}
  PixelSurface surface() { return pixel_surface_new(pixels.data(), pixels.size(), width, height); }
  std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
};

inline RasterVertex vertex(float x, float y, std::uint32_t color, float u = 0.0f, float v = 0.0f) {
  return {x, y, u, v, color};
}

// An axis-aligned quad as (left-top, right-top, left-bottom), (left-bottom,
// right-top, right-bottom), texture coordinates 0..1 across it.
inline RasterMesh quad_mesh(float x0, float y0, float x1, float y1, std::uint32_t color,
                            bool textured = false) {
  RasterMesh m;
  const float u1 = textured ? 1.0f : 0.0f;
  m.vertices = {vertex(x0, y0, color, 0, 0), vertex(x1, y0, color, u1, 0),
                vertex(x0, y1, color, 0, u1), vertex(x1, y1, color, u1, u1)};
  m.indices = {0, 1, 2, 2, 1, 3};
  return m;
}

inline RasterPrimitive primitive(RasterMesh mesh, float w = 4096, float h = 4096) {
  RasterPrimitive p;
  p.clip_max_x = w;
  p.clip_max_y = h;
  p.mesh = std::move(mesh);
  return p;
}

}  // namespace veltrane::raster::testing
