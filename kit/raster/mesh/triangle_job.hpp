// The record the triangle loop fills for each triangle and hands to one
// span writer or one rectangle fill.
#pragma once

#include <cstdint>

#include "kit/raster/color/color.hpp"
#include "kit/raster/mesh/triangle_setup.hpp"

namespace veltrane::raster {

struct TriangleJob {
  PixelClip clip;                    // half-open pixel columns and rows
  Color4 colour0, colour1, colour2;  // vertex colours, bytes / 255
  Color4 texel_f{{1.0f, 1.0f, 1.0f, 1.0f}};
  Color4 colour_f{{1.0f, 1.0f, 1.0f, 1.0f}};
  Point2 p0, p1, p2;     // translated positions
  Point2 uv0, uv1, uv2;  // texture coordinates
  Point2 bbox_min, bbox_max;
  std::uint32_t texel = 0xffffffffu;
  std::uint32_t colour = 0xffffffffu;
  std::uint32_t solid = 0xffffffffu;
};

}  // namespace veltrane::raster
