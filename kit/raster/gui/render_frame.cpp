/*
 * Converts the GUI toolkit's texture changes and clipped meshes into the renderer's own records
 * and has them drawn into a pixel vector. The two conversions fill the scratch, and
 * raster_render_frame then passes it to raster_pipeline_render with a surface laid over the
 * resized pixels. Texture ids go through one mapping for sets, frees and meshes, so all three
 * agree on which texture is meant. The scratch keeps its memory between frames while the
 * conversions overwrite its contents.
 */
#include "kit/raster/gui/render_frame.hpp"

#include <cmath>
#include <cstring>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::raster {
namespace {

RasterTextureId texture_id(ui::TextureId id) {
  return id == 0 ? RasterTextureId{0, 0} : RasterTextureId{1, id};
}

// Must give the same layout as the raw texel copy in raster_textures_from_gui, which on a
// little-endian machine puts the first byte in the low eight bits. Channels 1, 2, 3, 4 pack to
// 0x04030201.
std::uint32_t pack(ui::Color32 c) {
  return static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
         (static_cast<std::uint32_t>(c.b) << 16) | (static_cast<std::uint32_t>(c.a) << 24);
}

}  // namespace

void raster_textures_from_gui(const ui::TexturesDelta& delta, RasterTextureDelta& out) {
  // Resized without clearing, so surviving entries keep their pixel buffers; the loop has to
  // overwrite what an earlier frame left in them.
  out.set.resize(delta.set.size());
  for (std::size_t i = 0; i < delta.set.size(); ++i) {
    const ui::TextureDelta& d = delta.set[i];
    RasterTextureSet& s = out.set[i];
    s.id = texture_id(d.id);
    // A negative size becomes 0 here, since the cast to an unsigned type would turn -1 into a huge
    // width.
    s.image.width = d.width > 0 ? static_cast<std::size_t>(d.width) : 0;
    s.image.height = d.height > 0 ? static_cast<std::size_t>(d.height) : 0;
    // Four bytes make a pixel and a remainder is dropped: 10 bytes give 2 pixels. The copy below
    // takes its length from this count, so it stays inside the source.
    s.image.pixels.resize(d.rgba.size() / 4);
    std::memcpy(s.image.pixels.data(), d.rgba.data(), s.image.pixels.size() * 4);
    s.image.options = SamplingOptions{1, 0, kWrapClamp, 0};
    s.image.position.reset();
  }
  // Emptied first, or the frees of the previous frame would be applied again.
  out.free.clear();
  for (ui::TextureId id : delta.free) out.free.push_back(texture_id(id));
}

void raster_primitives_from_gui(const std::vector<ui::ClippedPrimitive>& toolkit,
                                std::vector<RasterPrimitive>& out) {
  // Keeping the old elements lets the index and vertex lists below reuse their capacity.
  out.resize(toolkit.size());
  for (std::size_t i = 0; i < toolkit.size(); ++i) {
    const ui::ClippedPrimitive& p = toolkit[i];
    RasterPrimitive& r = out[i];
    r.clip_min_x = p.clip.min.x;
    r.clip_min_y = p.clip.min.y;
    r.clip_max_x = p.clip.max.x;
    r.clip_max_y = p.clip.max.y;
    r.paint_callback = p.paint_callback;
    r.mesh.texture = texture_id(p.mesh.texture);
    r.mesh.indices.assign(p.mesh.indices.begin(), p.mesh.indices.end());
    r.mesh.vertices.resize(p.mesh.vertices.size());
    for (std::size_t v = 0; v < p.mesh.vertices.size(); ++v) {
      const ui::Vertex& source = p.mesh.vertices[v];
      r.mesh.vertices[v] = {source.pos.x, source.pos.y, source.uv.x, source.uv.y,
                            pack(source.color)};
    }
  }
}

bool raster_render_frame(RasterRenderer& renderer, std::vector<std::uint32_t>& pixels,
                         const ui::Context& context, const ui::FrameOutput& output,
                         std::uint32_t width, std::uint32_t height, GuiFrameScratch& scratch) {
  const float ppp = output.pixels_per_point;
  // A NaN, infinite, zero or negative pixel ratio falls back to 1.
  const float scale = std::isfinite(ppp) && ppp > 0.0f ? ppp : 1.0f;
  // Done before the size test because both branches below hand these changes to the renderer.
  raster_textures_from_gui(output.textures, scratch.textures);
  if (width != 0 && height != 0) {
    // The cast comes before the product, so it is not computed in 32 bits.
    pixels.resize(static_cast<std::size_t>(width) * height);
    context.frame_primitives(scratch.toolkit);
    raster_primitives_from_gui(scratch.toolkit, scratch.primitives);
    const PixelSurface surface = pixel_surface_new(pixels.data(), pixels.size(), width, height);
    return raster_pipeline_render(renderer, surface, scratch.primitives, scratch.textures, scale);
  }
  // With nothing to draw on, a one-pixel dummy surface and an empty primitive list still carry the
  // texture changes through the renderer. Its result is dropped, because the caller's pixels were
  // not touched.
  if (!scratch.textures.set.empty() || !scratch.textures.free.empty()) {
    std::uint32_t scratch_pixel = 0;
    const PixelSurface surface = pixel_surface_new(&scratch_pixel, 1, 1, 1);
    raster_pipeline_render(renderer, surface, {}, scratch.textures, scale);
  }
  return false;
}

bool raster_render_frame(RasterRenderer& renderer, std::vector<std::uint32_t>& pixels,
                         const ui::Context& context, const ui::FrameOutput& output,
                         std::uint32_t width, std::uint32_t height) {
  GuiFrameScratch scratch;
  return raster_render_frame(renderer, pixels, context, output, width, height, scratch);
}

}  // namespace veltrane::raster
