// The CPU renderer's own input records: texture ids, the 20-byte vertex,
// clipped primitives (a mesh or a paint callback), image deltas with their
// sampling options, and the pixel surface every stage writes. Tests and the
// toolkit's backend both feed these; nothing here knows the GUI toolkit.
//
// Pixels everywhere: one u32, premultiplied 8-bit colour, alpha in the top
// byte; the three bytes below hold red, green, blue from the lowest up, or
// blue, green, red when the renderer swaps them on entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane::raster {

// Kind 0: managed by the toolkit (its font atlas); kind 1: a user texture.
struct RasterTextureId {
  std::uint32_t kind = 0;
  std::uint64_t value = 0;
  friend bool operator==(const RasterTextureId&, const RasterTextureId&) = default;
};

struct RasterTextureIdHash {
  std::size_t operator()(const RasterTextureId& id) const noexcept {
    return static_cast<std::size_t>(id.value * 0x9E3779B97F4A7C15ull) ^ id.kind;
  }
};

// Position in points (pixels once prepared), texture coordinate 0..1 across
// the texture, premultiplied colour in the pixel format's byte order.
struct RasterVertex {
  float x = 0.0f;
  float y = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  std::uint32_t color = 0;
};
static_assert(sizeof(RasterVertex) == 20);

struct RasterMesh {
  std::vector<std::uint32_t> indices;
  std::vector<RasterVertex> vertices;
  RasterTextureId texture;
};

// A clip rectangle in points with a mesh, or a paint callback (drawn by
// nobody here: the renderer skips it).
struct RasterPrimitive {
  float clip_min_x = 0.0f;
  float clip_min_y = 0.0f;
  float clip_max_x = 0.0f;
  float clip_max_y = 0.0f;
  bool paint_callback = false;
  RasterMesh mesh;
};

// Byte 0: filter (0 nearest, else bilinear); byte 2: wrap (0 clamp to
// edge, 1 repeat, 2 mirrored repeat); bytes 1 and 3 unused.
struct SamplingOptions {
  std::uint8_t filter = 1;
  std::uint8_t unused1 = 0;
  std::uint8_t wrap = 0;
  std::uint8_t unused3 = 0;
};

inline constexpr std::uint8_t kWrapClamp = 0;
inline constexpr std::uint8_t kWrapRepeat = 1;
inline constexpr std::uint8_t kWrapMirror = 2;

struct RasterPosition {
  std::size_t x = 0;
  std::size_t y = 0;
};

// A whole image, or a patch at `position` of a stored texture. Pixels are
// premultiplied RGBA8 packed as u32 (red in the lowest byte), row-major.
struct RasterImageDelta {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint32_t> pixels;
  SamplingOptions options;
  std::optional<RasterPosition> position;
};

struct RasterTextureSet {
  RasterTextureId id;
  RasterImageDelta image;
};

struct RasterTextureDelta {
  std::vector<RasterTextureSet> set;
  std::vector<RasterTextureId> free;
};

// A non-owning view of a pixel buffer, rows top to bottom without gaps.
// Users check what they index against `len`.
struct PixelSurface {
  std::uint32_t* pixels = nullptr;
  std::size_t len = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t max_x = 0;
  std::size_t max_y = 0;
};

// Width or height 0 is an internal error.
PixelSurface pixel_surface_new(std::uint32_t* pixels, std::size_t len, std::size_t width,
                               std::size_t height);

// The colour kernels' instruction-set level, chosen once per renderer.
enum class ColorPath : std::uint8_t { Scalar = 0, Sse41 = 1, Avx2 = 2 };

}  // namespace veltrane::raster
