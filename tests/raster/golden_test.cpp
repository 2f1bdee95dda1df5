// Synthetic scenes in both byte orders against digests made by this build
// (tests/fixtures/raster/digests.txt): any change to the arithmetic shows.
// VT_RASTER_WRITE_DIGESTS=1 rewrites the file from the current build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/digest/sha256.hpp"
#include "kit/raster/renderer/renderer.hpp"
#include "raster_fixture.hpp"

namespace veltrane::raster {
namespace {

using testing::primitive;
using testing::quad_mesh;
using testing::rgba;
using testing::vertex;

// Draws five small fixed scenes and holds their pixels in two ways. scene() builds the primitives
// from fixture quads and the discs made here, and textures() supplies the images they refer to.
// One test renders each scene at three scales under a vector level limit and compares the pixels
// with the scalar ones; the other hashes each scene at scale 1 through digest_of() and compares
// the hashes with the kept file. Each render starts from a new renderer and zeroed pixels, so no
// result depends on the one before.
RasterMesh fan(float cx, float cy, float radius, std::uint32_t inner, std::uint32_t outer,
               int segments, float fringe) {
  // A disc with a translucent outer ring, as the toolkit feathers its edges.
  RasterMesh m;
  // The centre is vertex 0, which puts segment i's inner rim point at 1 + 2 * i and its outer one
  // right after it; the index loop below relies on this order.
  m.vertices.push_back(vertex(cx, cy, inner));
  for (int i = 0; i < segments; ++i) {
    const float a = static_cast<float>(i) * 6.2831853f / static_cast<float>(segments);
    m.vertices.push_back(vertex(cx + radius * std::cos(a), cy + radius * std::sin(a), inner));
    m.vertices.push_back(
        vertex(cx + (radius + fringe) * std::cos(a), cy + (radius + fringe) * std::sin(a), outer));
  }
  for (int i = 0; i < segments; ++i) {
    const auto a = static_cast<std::uint32_t>(1 + 2 * i);
    // The modulo closes the ring: with 17 segments the last one has a = 33 and b = 1, the first
    // rim point again.
    const auto b = static_cast<std::uint32_t>(1 + 2 * ((i + 1) % segments));
    // One triangle from the centre to the rim, then two for the ring between rim and fringe. With
    // a fringe of 0 the ring's points coincide and both of its triangles have no area.
    m.indices.insert(m.indices.end(), {0, a, b, a, a + 1, b + 1, a, b + 1, b});
  }
  return m;
}

// An unknown name falls through to the fringed scene. Any change to a coordinate, colour or the
// order of primitives here changes the kept digests.
std::vector<RasterPrimitive> scene(const std::string& name) {
  // The disc reaches down to y = 85 while digest_of() draws on 80 rows, so its lower part is cut
  // off by the surface.
  if (name == "solid") {
    return {primitive(quad_mesh(3, 5, 90, 40, rgba(20, 40, 60, 255))),
            primitive(fan(60, 60, 25, rgba(200, 10, 10, 255), rgba(200, 10, 10, 255), 17, 0))};
  }
  // Colours are premultiplied, so no channel exceeds its alpha. The fractional corners make the
  // result depend on which pixel centres count as inside.
  if (name == "blended") {
    return {primitive(quad_mesh(0, 0, 100, 80, rgba(30, 30, 30, 255))),
            primitive(quad_mesh(10.3f, 10.7f, 70.2f, 50.5f, rgba(0, 64, 128, 128))),
            primitive(fan(55, 45, 20, rgba(90, 0, 0, 90), rgba(90, 0, 0, 90), 23, 0))};
  }
  // Only the last corner is translucent, so the first triangle is opaque throughout while alpha
  // falls from 255 towards 64 across the second.
  if (name == "gradient") {
    RasterMesh m;
    m.vertices = {vertex(2, 2, rgba(255, 0, 0, 255)), vertex(98, 2, rgba(0, 255, 0, 255)),
                  vertex(98, 78, rgba(0, 0, 255, 255)), vertex(2, 78, rgba(0, 0, 0, 64))};
    m.indices = {0, 1, 2, 0, 2, 3};
    return {primitive(m)};
  }
  // At scale 1 the copy is 16 x 4 pixels, the size of the ramp, so texels meet pixels one to one.
  // The stretched quad is also tinted, and the slanted triangle cannot be taken for a rectangle.
  if (name == "textured") {
    RasterMesh copy = quad_mesh(4, 4, 20, 8, 0xffffffffu, true);
    copy.texture = {1, 2};
    RasterMesh stretched = quad_mesh(10, 20, 90.5f, 70.25f, rgba(128, 128, 255, 255), true);
    stretched.texture = {1, 2};
    RasterMesh rotated;
    rotated.texture = {1, 2};
    rotated.vertices = {vertex(50, 5, 0xffffffffu, 0, 0), vertex(95, 30, 0xffffffffu, 1, 0),
                        vertex(20, 40, 0xc0c0c0c0u, 0, 1)};
    rotated.indices = {0, 1, 2};
    return {primitive(stretched), primitive(copy), primitive(rotated)};
  }
  // fringed
  return {primitive(quad_mesh(0, 0, 100, 80, rgba(240, 240, 235, 255))),
          primitive(fan(30, 40, 18, rgba(10, 90, 200, 255), 0, 40, 1.0f)),
          primitive(fan(70, 40, 0.5f, rgba(0, 0, 0, 255), 0, 12, 1.0f))};
}

RasterTextureDelta textures() {
  RasterTextureDelta d;
  d.set.push_back(testing::white_texture());
  RasterTextureSet ramp;
  ramp.id = {1, 2};
  ramp.image.width = 16;
  ramp.image.height = 4;
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      // Rows have alpha 255, 215, 175 and 135. Red and green are scaled by it to stay
      // premultiplied: at x = 15 in the last row red is 240 * 135 / 255 = 127, below the alpha of
      // 135.
      const std::uint32_t a = 255 - y * 40;
      ramp.image.pixels.push_back(rgba(x * 16 * a / 255, (15 - x) * 16 * a / 255, 0, a));
    }
  }
  d.set.push_back(ramp);
  return d;
}

std::string digest_of(const std::string& name, bool swap) {
  RasterRenderer renderer = raster_renderer_new(swap);
  std::vector<std::uint32_t> pixels(100 * 80, 0);
  const auto primitives = scene(name);
  raster_pipeline_render(renderer, pixel_surface_new(pixels.data(), pixels.size(), 100, 80),
                         primitives, textures(), 1.0f);
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t p : pixels) {
    // Bytes are taken from the lowest upwards by shifting, so the digest does not depend on how
    // the host stores a 32-bit word.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(p >> (8 * i)));
  }
  return digest::to_hex(digest::sha256(bytes));
}

std::vector<std::uint32_t> render_scene(const std::string& name, bool swap, float scale,
                                        std::size_t width, std::size_t height) {
  // The renderer is created inside the call, so a level limit held by the caller covers both its
  // creation and its drawing.
  RasterRenderer renderer = raster_renderer_new(swap);
  std::vector<std::uint32_t> pixels(width * height, 0);
  const auto primitives = scene(name);
  raster_pipeline_render(renderer, pixel_surface_new(pixels.data(), pixels.size(), width, height),
                         primitives, textures(), scale);
  return pixels;
}

TEST(RasterGolden, EveryColourPathRendersTheScalarBytes) {
  const std::vector<ColorPath> paths = testing::supported_color_paths();
  if (paths.size() == 1) GTEST_SKIP() << "this processor has no SSE4.1: only the scalar path runs";
  // Twice the 100 x 80 area the scenes are laid out for, so that scale 2 still fits.
  constexpr std::size_t kWidth = 200, kHeight = 160;
  for (const char* name : {"solid", "blended", "gradient", "textured", "fringed"}) {
    for (bool swap : {false, true}) {
      for (float scale : {1.0f, 1.5f, 2.0f}) {
        std::vector<std::uint32_t> scalar;
        {
          // The limit ends with this block, before the loop below sets another one for each path.
          cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
          scalar = render_scene(name, swap, scale, kWidth, kHeight);
        }
        // Starts at 1 because entry 0 is the scalar path, which has just been rendered as the
        // reference.
        for (std::size_t p = 1; p < paths.size(); ++p) {
          cpu::ScopedVectorLevelLimit limit(testing::level_of(paths[p]));
          const std::string what =
              std::string(name) + (swap ? " bgra" : " rgba") + " at scale " + std::to_string(scale);
          EXPECT_TRUE(testing::same_pixels(scalar, render_scene(name, swap, scale, kWidth, kHeight),
                                           kWidth, what.c_str(), paths[p]));
        }
      }
    }
  }
}

TEST(RasterGolden, ScenesKeepTheirDigests) {
  const std::string path = std::string(VT_RASTER_FIXTURES) + "/digests.txt";
  const char* names[] = {"solid", "blended", "gradient", "textured", "fringed"};
  std::map<std::string, std::string> now;
  for (const char* name : names) {
    for (bool swap : {false, true}) {
      now[std::string(name) + (swap ? " bgra" : " rgba")] = digest_of(name, swap);
    }
  }
  // Only the variable's presence counts, not its value. The skip ends the test here, so a run that
  // rewrites the file reports no comparison.
  if (std::getenv("VT_RASTER_WRITE_DIGESTS") != nullptr) {
    std::ofstream out(path);
    for (const auto& [key, value] : now) out << key << " " << value << "\n";
    GTEST_SKIP() << "digests written to " << path;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::map<std::string, std::string> kept;
  // Each line holds three words, such as a scene, "rgba" and the hash; the first two are joined
  // again into the key used above.
  std::string name, order, value;
  while (in >> name >> order >> value) kept[name + " " + order] = value;
  // Comparing whole maps also fails on a scene missing from the file or on a line left over from a
  // removed one.
  EXPECT_EQ(kept, now);
  // The two byte orders differ only where red and blue differ.
  EXPECT_NE(now["solid rgba"], now["solid bgra"]);
}

}  // namespace
}  // namespace veltrane::raster
