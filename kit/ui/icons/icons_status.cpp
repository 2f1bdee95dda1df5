// Status and security.
#include <cmath>

#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// The two sweeps are the upper and lower halves of one ellipse: y points down, so pi to 2 pi
// passes over the top. They meet at (2.4, 10) and (17.6, 10).
void eye(IconCanvas& c) {
  icon_ellipse_arc(c, {10, 10}, 7.6f, 5.2f, kIconPi, 2.0f * kIconPi, 16);
  icon_ellipse_arc(c, {10, 10}, 7.6f, 5.2f, 0.0f, kIconPi, 16);
  icon_circle(c, {10, 10}, 2.6f);
}

// The top edge at y = 9 is where the shackle legs in Lock and Unlock end, so moving it means
// moving them too.
void lock_body(IconCanvas& c) { icon_rect_outline(c, {4, 9}, {16, 17.2f}, 2.0f); }

// The halves mirror each other about x = 10 (16.2 + 3.8 = 20). Each Bezier starts where its
// polyline ends, with its first control point straight below, so the side runs into the curve
// without a kink.
void shield(IconCanvas& c) {
  icon_polyline(c, {{10, 2.8}, {16.2, 5}, {16.2, 9.6}}, 0.6f);
  icon_polyline(c, {{10, 2.8}, {3.8, 5}, {3.8, 9.6}}, 0.6f);
  icon_bezier(c, {16.2f, 9.6f}, {16.2f, 13.6f}, {13.4f, 16}, {10, 17.4f}, 10);
  icon_bezier(c, {3.8f, 9.6f}, {3.8f, 13.6f}, {6.6f, 16}, {10, 17.4f}, 10);
}

}  // namespace

bool paint_icons_status(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Check):
      icon_polyline(c, {{4, 10.2}, {8, 14.2}, {16, 6}});
      return true;
    case id_of(K::Info):
      ring(c);
      bar(c, {10, 9.4f}, {10, 14});
      icon_dot(c, {10, 6.6f}, 0.9f);
      return true;
    case id_of(K::Warning):
      // The rounding radius of 1.45 lowers the visible tip: it sits about 1.5 units inside the
      // vertex, near y = 4.4 rather than 2.9.
      icon_polygon_outline(c, {{10, 2.9}, {17.5, 16.3}, {2.5, 16.3}}, 1.45f);
      bar(c, {10, 8.2f}, {10, 12.1f});
      icon_dot(c, {10, 14.3f}, 0.85f);
      return true;
    case id_of(K::AlertCircle):
      ring(c);
      bar(c, {10, 6}, {10, 10.6f});
      icon_dot(c, {10, 13.4f}, 0.9f);
      return true;
    case id_of(K::Eye):
      eye(c);
      return true;
    case id_of(K::EyeOff):
      eye(c);
      bar(c, {3.6f, 3.6f}, {16.4f, 16.4f});
      return true;
    case id_of(K::Lock):
      lock_body(c);
      icon_polyline(c, {{6.8, 9}, {6.8, 6.2}}, 0.0f);
      // Starting at pi puts the arc's first point at x = 10 - 3.2 = 6.8, on top of the left leg;
      // it ends at 13.2, where the right leg begins.
      icon_arc(c, {10, 6.2f}, 3.2f, kIconPi, 2.0f * kIconPi, 10);
      icon_polyline(c, {{13.2, 6.2}, {13.2, 9}}, 0.0f);
      return true;
    case id_of(K::Unlock):
      lock_body(c);
      icon_polyline(c, {{6.8, 9}, {6.8, 6.2}}, 0.0f);
      // Stopping at 1.9 pi, with no right leg, leaves the shackle open: the arc ends near (13.0,
      // 5.2), well above the body.
      icon_arc(c, {10, 6.2f}, 3.2f, kIconPi, 1.9f * kIconPi, 10);
      return true;
    case id_of(K::CheckCircle):
      ring(c);
      icon_polyline(c, {{6.8, 10.2}, {9, 12.4}, {13.4, 7.8}});
      return true;
    case id_of(K::CloseCircle):
      ring(c);
      bar(c, {7.4f, 7.4f}, {12.6f, 12.6f});
      bar(c, {12.6f, 7.4f}, {7.4f, 12.6f});
      return true;
    case id_of(K::HelpCircle):
      ring(c);
      // The end angle is written as 2 pi + 0.9 because icon_arc interpolates from start to end; a
      // plain 0.9 would run back through the bottom. The arc ends near (11.4, 9.8), where the bar
      // takes over.
      icon_arc(c, {10, 8}, 2.3f, kIconPi, 2.0f * kIconPi + 0.9f, 12);
      bar(c, {11.4f, 9.8f}, {10, 11.2f});
      icon_dot(c, {10, 13.8f}, 0.9f);
      return true;
    case id_of(K::MinusCircle):
      ring(c);
      bar(c, {6.6f, 10}, {13.4f, 10});
      return true;
    case id_of(K::PlusCircle):
      ring(c);
      bar(c, {6.6f, 10}, {13.4f, 10});
      bar(c, {10, 6.6f}, {10, 13.4f});
      return true;
    case id_of(K::Ban):
      ring(c);
      bar(c, {4.9f, 4.9f}, {15.1f, 15.1f});
      return true;
    case id_of(K::Shield):
      shield(c);
      return true;
    case id_of(K::ShieldCheck):
      shield(c);
      icon_polyline(c, {{7.2, 10}, {9.2, 12}, {12.8, 8.2}});
      return true;
    case id_of(K::ShieldAlert):
      shield(c);
      bar(c, {10, 6.4f}, {10, 10.4f});
      icon_dot(c, {10, 13}, 0.85f);
      return true;
    case id_of(K::Key):
      icon_circle(c, {6.6f, 13.4f}, 3.4f);
      // The shaft starts on the ring: (9, 11) lies about 3.4 from its centre. Both teeth start on
      // the shaft line x + y = 20.
      bar(c, {9, 11}, {16.5f, 3.5f});
      bar(c, {13.2f, 6.8f}, {15.4f, 9});
      bar(c, {15.2f, 4.8f}, {17, 6.6f});
      return true;
    case id_of(K::Fingerprint):
      // The centres move down as the radii shrink, so the ridge tops fall at y = 3.2, 6.4 and 9.6,
      // evenly spaced.
      icon_arc(c, {10, 10}, 6.8f, 3.6f, 5.9f, 16);
      icon_arc(c, {10, 11}, 4.6f, 3.3f, 6.1f, 14);
      icon_arc(c, {10, 12}, 2.4f, 3.1f, 6.3f, 10);
      bar(c, {12.4f, 12.2f}, {12.1f, 16.8f});
      bar(c, {7.6f, 12}, {7.2f, 15});
      bar(c, {14.6f, 11.4f}, {14.4f, 14.2f});
      return true;
    case id_of(K::BadgeCheck): {
      std::array<Vec2, 16> pts;
      // Alternating radii make eight lobes. The count must stay even, or two equal radii would
      // meet where vertex 15 joins vertex 0.
      for (int k = 0; k < 16; ++k) {
        const float a = static_cast<float>(k) * kIconPi / 8.0f;
        const float r = (k % 2 == 0) ? 7.6f : 6.2f;
        pts[static_cast<std::size_t>(k)] = {10 + r * std::cos(a), 10 + r * std::sin(a)};
      }
      icon_polygon_outline(c, pts, 0.6f);
      icon_polyline(c, {{7, 10.2}, {9.2, 12.4}, {13.2, 8}});
      return true;
    }
    case id_of(K::Spinner):
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kIconPi / 4.0f;
        const float cs = std::cos(a), sn = std::sin(a);
        bar(c, {10 + 4.0f * cs, 10 + 4.0f * sn}, {10 + 7.2f * cs, 10 + 7.2f * sn});
      }
      return true;
    case id_of(K::Hourglass):
      bar(c, {4.5f, 3}, {15.5f, 3});
      bar(c, {4.5f, 17}, {15.5f, 17});
      // Rounding pulls each half back from (10, 10) by about 0.13 units, far less than half the
      // stroke width, so the halves still join at the waist.
      icon_polyline(c, {{6, 3.2}, {6, 5.6}, {10, 10}, {6, 14.4}, {6, 16.8}});
      icon_polyline(c, {{14, 3.2}, {14, 5.6}, {10, 10}, {14, 14.4}, {14, 16.8}});
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
