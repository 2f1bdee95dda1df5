// Shorthands the icon families share: the standard bar and ring, the page,
// and affine transforms that derive mirrored or turned icons from one list.
#pragma once

#include <array>
#include <cstddef>

#include "kit/ui/icons/icons.hpp"
#include "kit/ui/icons/primitives.hpp"

namespace veltrane::kit::draw {

using K = KitIcon;
constexpr int id_of(KitIcon icon) { return static_cast<int>(icon); }

inline void bar(IconCanvas& c, Vec2 a, Vec2 b, float width = kIconStroke) {
  icon_capsule(c, a, b, width);
}

// The ring of the circled icons.
inline void ring(IconCanvas& c) { icon_circle(c, {10.0f, 10.0f}, 7.2f); }

// The page every file icon starts from.
inline void page(IconCanvas& c) {
  icon_polygon_outline(
      c, {{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f);
  icon_polyline(c, {{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
}

// x' = xx x + xy y + tx, y' = yx x + yy y + ty.
struct Xf {
  float xx = 1.0f, xy = 0.0f, tx = 0.0f;
  float yx = 0.0f, yy = 1.0f, ty = 0.0f;
  Vec2 operator()(Vec2 p) const { return {xx * p.x + xy * p.y + tx, yx * p.x + yy * p.y + ty}; }
};

inline constexpr Xf kIdentity{};
// Mirror about x = 10.
inline constexpr Xf kMirrorX{-1.0f, 0.0f, 20.0f, 0.0f, 1.0f, 0.0f};
// Mirror about y = 10.
inline constexpr Xf kMirrorY{1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 20.0f};
// Quarter turns about (10, 10): right becomes up, and right becomes down.
inline constexpr Xf kTurnUp{0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 20.0f};
inline constexpr Xf kTurnDown{0.0f, -1.0f, 20.0f, 1.0f, 0.0f, 0.0f};

// A turn by `angle` about (10, 10) with a uniform scale.
Xf turn(float angle, float scale = 1.0f);

template <std::size_t N>
std::array<Vec2, N> apply(const Xf& xf, const std::array<Vec2, N>& points) {
  std::array<Vec2, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = xf(points[i]);
  return out;
}

}  // namespace veltrane::kit::draw
