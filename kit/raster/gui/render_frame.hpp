// The renderer's backend for the kit's frames: a GUI context's draw lists
// and a frame's texture changes rendered into a caller-owned pixel vector.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/raster/renderer/renderer.hpp"

namespace veltrane::ui {
class Context;
struct ClippedPrimitive;
struct FrameOutput;
struct TexturesDelta;
}  // namespace veltrane::ui

namespace veltrane::raster {

// Scratch kept between frames, so a frame reuses the meshes of the last.
struct GuiFrameScratch {
  std::vector<ui::ClippedPrimitive> toolkit;
  std::vector<RasterPrimitive> primitives;
  RasterTextureDelta textures;
};

// The toolkit's textures as image deltas: premultiplied, bilinear, clamped;
// the atlas (toolkit id 0) as (0, 0), any other id as (1, id).
void raster_textures_from_gui(const ui::TexturesDelta& delta, RasterTextureDelta& out);
void raster_primitives_from_gui(const std::vector<ui::ClippedPrimitive>& toolkit,
                                std::vector<RasterPrimitive>& out);

// Renders the context's last frame at width × height physical pixels into
// `pixels` (resized; kept pixels are not cleared). True when the pixels
// changed. A zero size only applies the texture changes (false).
bool raster_render_frame(RasterRenderer& renderer, std::vector<std::uint32_t>& pixels,
                         const ui::Context& context, const ui::FrameOutput& output,
                         std::uint32_t width, std::uint32_t height, GuiFrameScratch& scratch);
// The same with scratch of its own (allocates every frame).
bool raster_render_frame(RasterRenderer& renderer, std::vector<std::uint32_t>& pixels,
                         const ui::Context& context, const ui::FrameOutput& output,
                         std::uint32_t width, std::uint32_t height);

}  // namespace veltrane::raster
