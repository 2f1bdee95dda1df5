// Random meshes, textures and clips: every colour path the processor has
// renders the scalar path's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/renderer/renderer.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace {

using namespace veltrane;

// A cursor over the input. When the input runs out, next() returns zeros, so even an empty input
// builds a complete scene. Every draw moves the cursor, so the order of the calls decides what a
// byte means; reordering them changes the scene an existing input stands for.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  // Little-endian, on any host: the bytes 01 02 03 04 give 0x04030201.
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(next()) << (8 * i);
    return w;
  }
  // Mostly inside a 64-pixel frame, sometimes past its edges or fractional.
  float coordinate() { return static_cast<float>(static_cast<int>(next()) - 32) * 0.75f; }
};

constexpr std::size_t kSide = 64;

// Takes a new renderer and a zeroed frame per call, so nothing drawn or uploaded at one vector
// level can carry over into the frame of another.
std::vector<std::uint32_t> render(const std::vector<raster::RasterPrimitive>& primitives,
                                  const raster::RasterTextureDelta& textures, float scale) {
  raster::RasterRenderer renderer = raster::raster_renderer_new(false);
  std::vector<std::uint32_t> pixels(kSide * kSide, 0);
  raster::raster_pipeline_render(
      renderer, raster::pixel_surface_new(pixels.data(), pixels.size(), kSide, kSide), primitives,
      textures, scale);
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  raster::RasterTextureDelta textures;
  raster::RasterTextureSet texture;
  texture.id = {0, 0};
  texture.image.width = 1 + in.next() % 8;
  texture.image.height = 1 + in.next() % 8;
  texture.image.options.filter = in.next() % 2;
  texture.image.options.wrap = in.next() % 3;
  // Appends exactly width times height words, 1 to 64 of them, so the pixel count agrees with the
  // size given above.
  for (std::size_t i = 0; i < texture.image.width * texture.image.height; ++i) {
    texture.image.pixels.push_back(in.word());
  }
  textures.set.push_back(texture);
  std::vector<raster::RasterPrimitive> primitives;
  const int count = 1 + in.next() % 4;
  for (int p = 0; p < count; ++p) {
    raster::RasterPrimitive primitive;
    primitive.clip_min_x = static_cast<float>(in.next() % 32);
    primitive.clip_min_y = static_cast<float>(in.next() % 32);
    // The maximum is the minimum plus 0 to 63, so a clip is never inverted. It can be empty
    // (extent 0) or pass the frame's edge, as 31 + 63 = 94 does.
    primitive.clip_max_x = primitive.clip_min_x + static_cast<float>(in.next() % 64);
    primitive.clip_max_y = primitive.clip_min_y + static_cast<float>(in.next() % 64);
    const int vertices = 3 + in.next() % 6;
    for (int v = 0; v < vertices; ++v) {
      raster::RasterVertex vertex{};
      vertex.x = in.coordinate();
      vertex.y = in.coordinate();
      // Spans -0.5 to about 1.49, so samples also fall outside 0 to 1, where the wrap option
      // matters.
      vertex.u = static_cast<float>(in.next()) / 128.0f - 0.5f;
      vertex.v = static_cast<float>(in.next()) / 128.0f - 0.5f;
      vertex.color = in.word();
      primitive.mesh.vertices.push_back(vertex);
    }
    // Whole triangles, 3 to 12 indices, each reduced below the vertex count.
    const int indices = 3 * (1 + in.next() % 4);
    for (int i = 0; i < indices; ++i) {
      primitive.mesh.indices.push_back(in.next() % static_cast<std::uint32_t>(vertices));
    }
    primitives.push_back(primitive);
  }
  const float scale = (in.next() % 2) != 0 ? 1.5f : 1.0f;
  std::vector<std::uint32_t> scalar;
  {
    // The block ends the scalar limit before the loop sets its own.
    const cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
    scalar = render(primitives, textures, scale);
  }
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  for (cpu::VectorLevel level : {cpu::VectorLevel::Sse41, cpu::VectorLevel::Avx2}) {
    // Relies on the enum's order: a processor whose level is Sse41 skips Avx2.
    if (detected < level) continue;
    const cpu::ScopedVectorLevelLimit limit(level);
    // Compares the whole frame exactly, with no tolerance for rounding.
    if (render(primitives, textures, scale) != scalar) std::abort();
  }
  return 0;
}
