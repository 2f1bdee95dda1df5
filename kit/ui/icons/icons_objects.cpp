// Objects and devices.
#include <cmath>

#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// Eight teeth of four corners fill the 32 points exactly, so the array size depends on both loop
// bounds. The outline joins the end of one tooth to the start of the next, which forms the
// valleys.
void gear(IconCanvas& c) {
  std::array<Vec2, 32> pts;
  std::size_t n = 0;
  // Angles in radians from the tooth's middle, paired by index with kDistance: base, tip, tip,
  // base. They must rise, and stay within half the 45 degree spacing, about 0.39, or the outline
  // would cross itself.
  constexpr std::array<float, 4> kOffset{-0.215f, -0.145f, 0.145f, 0.215f};
  constexpr std::array<float, 4> kDistance{5.45f, 7.35f, 7.35f, 5.45f};
  for (int k = 0; k < 8; ++k) {
    const float theta = static_cast<float>(k) * kIconPi / 4.0f;
    for (std::size_t j = 0; j < 4; ++j) {
      // For k 0 and j 1 the angle is -0.145 and the distance 7.35, which gives about (17.27,
      // 8.94): the first tooth points right.
      const float a = theta + kOffset[j];
      pts[n++] = {10 + kDistance[j] * std::cos(a), 10 + kDistance[j] * std::sin(a)};
    }
  }
  icon_polygon_outline(c, pts, 0.42f);
  icon_circle(c, {10, 10}, 2.4f);
}

// A single path through the centre (10, 10), so the two hands share a joint.
void clock_hands(IconCanvas& c) { icon_polyline(c, {{10, 5.6}, {10, 10}, {13, 12}}); }

}  // namespace

// Keeps the convention of true for a drawn icon and false for an unknown id.
bool paint_icons_objects(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Settings):
      gear(c);
      return true;
    case id_of(K::Globe):
      ring(c);
      // The meridian is 7.2 high from the centre, and the equator bar reaches the same 7.2 each
      // way, from 2.8 to 17.2.
      icon_ellipse(c, {10, 10}, 3.2f, 7.2f, 20);
      bar(c, {2.8f, 10}, {17.2f, 10});
      return true;
    case id_of(K::Clock):
      ring(c);
      clock_hands(c);
      return true;
    case id_of(K::Stopwatch):
      icon_circle(c, {10, 11.4f}, 6.0f);
      bar(c, {8, 2.6f}, {12, 2.6f});
      bar(c, {10, 11.4f}, {10, 8});
      bar(c, {15.2f, 5}, {16.4f, 6.2f});
      return true;
    case id_of(K::Calendar):
      icon_rect_outline(c, {3, 4.2f}, {17, 17}, 2.0f);
      bar(c, {3.2f, 8.4f}, {16.8f, 8.4f});
      // The binding tabs straddle the page's top edge at 4.2, from 2.6 to 5.6.
      bar(c, {7, 2.6f}, {7, 5.6f});
      bar(c, {13, 2.6f}, {13, 5.6f});
      return true;
    case id_of(K::Sun):
      icon_circle(c, {10, 10}, 3.2f);
      // Eight rays 45 degrees apart, from 5.6 to 7.4 away from the centre, which leaves 2.4 clear
      // around the disc. For k 1 the ray runs from about (13.96, 13.96) to (15.23, 15.23).
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kIconPi / 4.0f;
        const float cs = std::cos(a), sn = std::sin(a);
        bar(c, {10 + 5.6f * cs, 10 + 5.6f * sn}, {10 + 7.4f * cs, 10 + 7.4f * sn});
      }
      return true;
    case id_of(K::Moon):
      // The outer rim, then the edge of the shadowing disc between the same tips.
      icon_arc(c, {10, 10}, 7.0f, 0.0282f, 4.5790f, 28);
      // Starts where the rim ended, at about (9.07, 3.06), and sweeps backwards to the rim's start
      // at about (17.00, 10.20). The four angles follow from both centres and radii, so changing
      // any of those means working the angles out again or the tips come apart.
      icon_arc(c, {13.6f, 6}, 5.4f, -2.5663f, -5.3928f, 18);
      return true;
    case id_of(K::Monitor):
      icon_rect_outline(c, {2.6f, 3.4f}, {17.4f, 13.6f}, 1.8f);
      bar(c, {10, 13.8f}, {10, 16.6f});
      bar(c, {6.6f, 16.6f}, {13.4f, 16.6f});
      return true;
    case id_of(K::Laptop):
      icon_rect_outline(c, {4.2f, 4}, {15.8f, 12.6f}, 1.4f);
      // The list ends on its first point again, which brings this polyline back to its start.
      icon_polyline(c, {{2.4, 15.6}, {3.8, 13.2}, {16.2, 13.2}, {17.6, 15.6}, {2.4, 15.6}}, 0.3f);
      return true;
    case id_of(K::Phone):
      icon_rect_outline(c, {5.4f, 2.6f}, {14.6f, 17.4f}, 2.2f);
      bar(c, {8.8f, 14.6f}, {11.2f, 14.6f});
      return true;
    case id_of(K::Keyboard):
      icon_rect_outline(c, {2.4f, 5}, {17.6f, 15}, 1.8f);
      for (float x : {5.4f, 8.2f, 11.0f, 13.8f}) icon_dot(c, {x, 8}, 0.7f);
      bar(c, {6.6f, 11.8f}, {13.4f, 11.8f});
      return true;
    case id_of(K::Printer):
      icon_polyline(c, {{5.8, 7}, {5.8, 3}, {14.2, 3}, {14.2, 7}});
      // The body's lower edge is left open from x 5.8 to 14.2, exactly the width of the printed
      // sheet drawn next.
      icon_polyline(c, {{5.8, 14}, {2.8, 14}, {2.8, 7.2}, {17.2, 7.2}, {17.2, 14}, {14.2, 14}});
      icon_rect_outline(c, {5.8f, 11.4f}, {14.2f, 17.2f}, 0.6f);
      return true;
    case id_of(K::Cloud):
      icon_cloud_outline(c, 12.0f, false);
      return true;
    case id_of(K::CloudUpload):
      // CloudDownload passes the same arguments, so the two clouds match and the arrow alone tells
      // them apart.
      icon_cloud_outline(c, 11.0f, true);
      bar(c, {10, 17.2f}, {10, 10.2f});
      icon_polyline(c, {{7.5, 12.6}, {10, 10}, {12.5, 12.6}});
      return true;
    case id_of(K::CloudDownload):
      icon_cloud_outline(c, 11.0f, true);
      bar(c, {10, 10}, {10, 17});
      icon_polyline(c, {{7.5, 14.6}, {10, 17.2}, {12.5, 14.6}});
      return true;
    case id_of(K::Bolt):
      // Symmetric under a half turn about (10, 10): (11.4, 2.4) matches (8.6, 17.6). Move corners
      // in pairs.
      icon_polygon_outline(
          c, {{11.4, 2.4}, {3.8, 11.4}, {10, 11.4}, {8.6, 17.6}, {16.2, 8.6}, {10, 8.6}}, 0.5f);
      return true;
    case id_of(K::Power):
      // Leaves out 0.75 radians on each side of straight up, a gap of about 86 degrees at the top,
      // and the bar passes through it.
      icon_arc(c, {10, 10.8f}, 6.4f, -kIconPi / 2.0f + 0.75f, 3.0f * kIconPi / 2.0f - 0.75f, 22);
      bar(c, {10, 2.6f}, {10, 9.6f});
      return true;
    case id_of(K::Battery):
      icon_rect_outline(c, {2.4f, 5.6f}, {15.6f, 14.4f}, 1.8f);
      icon_rect_fill(c, {4.8f, 8}, {9.8f, 12}, 0.6f);
      bar(c, {17.4f, 8.6f}, {17.4f, 11.4f}, 1.6f);
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
