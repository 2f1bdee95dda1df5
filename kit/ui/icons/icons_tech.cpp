// Technical.
#include <cmath>

#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// The pin positions 7.8 and 12.2 mirror about 10, so each pass can place one pin on all four
// sides. Pins stop 0.4 short of the body, within the 0.71 half-width of its outline stroke.
void chip(IconCanvas& c, float inset) {
  icon_rect_outline(c, {5, 5}, {15, 15}, 1.6f);
  for (float p : {7.8f, 12.2f}) {
    bar(c, {p, 2.8f}, {p, 4.6f});
    bar(c, {p, 15.4f}, {p, 17.2f});
    bar(c, {2.8f, p}, {4.6f, p});
    bar(c, {15.4f, p}, {17.2f, p});
  }
  // The inset is half the side of the inner square: 2.0 gives a square from 8 to 12, and zero or
  // less leaves it out.
  if (inset > 0.0f) icon_rect_outline(c, {10 - inset, 10 - inset}, {10 + inset, 10 + inset}, 0.6f);
}

// The angles are centred on -pi/2, straight up, and all arcs share the centre of the dot drawn by
// the callers. Segment counts fall with the radius, so the chords stay about one unit long.
void wifi_arcs(IconCanvas& c) {
  icon_arc(c, {10, 15.6f}, 11.0f, -2.3f, -0.84f, 14);
  icon_arc(c, {10, 15.6f}, 7.2f, -2.3f, -0.84f, 10);
  icon_arc(c, {10, 15.6f}, 3.6f, -2.3f, -0.84f, 6);
}

}  // namespace

// An id without a case draws nothing. paint_kit_icon ignores the returned false, so a forgotten
// case shows up only as an empty icon.
bool paint_icons_technical(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Scan):
      icon_polyline(c, {{3.2, 7}, {3.2, 3.2}, {7, 3.2}});
      icon_polyline(c, {{13, 3.2}, {16.8, 3.2}, {16.8, 7}});
      icon_polyline(c, {{16.8, 13}, {16.8, 16.8}, {13, 16.8}});
      icon_polyline(c, {{7, 16.8}, {3.2, 16.8}, {3.2, 13}});
      return true;
    case id_of(K::Terminal):
      icon_polyline(c, {{4, 5.5}, {8.5, 10}, {4, 14.5}});
      bar(c, {10.5f, 15}, {16.5f, 15});
      return true;
    case id_of(K::Code):
      icon_polyline(c, {{7, 5}, {2.4, 10}, {7, 15}});
      icon_polyline(c, {{13, 5}, {17.6, 10}, {13, 15}});
      return true;
    case id_of(K::Braces):
      // The right brace is this one mirrored, each x becoming 20 - x, so a change here belongs in
      // both. At the tip (3.6, 10) the edges are too short for radius 0.9: the cap of 0.45 of an
      // edge cuts it to about 0.77.
      icon_polyline(
          c, {{7.6, 3.2}, {5.6, 3.2}, {5.6, 8.6}, {3.6, 10}, {5.6, 11.4}, {5.6, 16.8}, {7.6, 16.8}},
          0.9f);
      icon_polyline(c,
                    {{12.4, 3.2},
                     {14.4, 3.2},
                     {14.4, 8.6},
                     {16.4, 10},
                     {14.4, 11.4},
                     {14.4, 16.8},
                     {12.4, 16.8}},
                    0.9f);
      return true;
    case id_of(K::Brackets):
      icon_polyline(c, {{8, 3.2}, {5, 3.2}, {5, 16.8}, {8, 16.8}});
      icon_polyline(c, {{12, 3.2}, {15, 3.2}, {15, 16.8}, {12, 16.8}});
      return true;
    case id_of(K::Beetle):
      // The body ellipse has its top at y = 11.6 - 5.4 = 6.2, which is also the centre of the head
      // arc, so the head sits on it as a half circle. The legs stop just outside the ellipse.
      icon_ellipse(c, {10, 11.6f}, 4.2f, 5.4f, 20);
      icon_arc(c, {10, 6.2f}, 2.4f, kIconPi, 2.0f * kIconPi, 8);
      bar(c, {10, 7.4f}, {10, 16.6f});
      bar(c, {3, 9}, {5.8f, 10});
      bar(c, {17, 9}, {14.2f, 10});
      bar(c, {3, 15}, {6.1f, 14});
      bar(c, {17, 15}, {13.9f, 14});
      return true;
    case id_of(K::Cpu):
      chip(c, 2.0f);
      return true;
    case id_of(K::Memory):
      icon_rect_outline(c, {2.8f, 6}, {17.2f, 13}, 1.2f);
      for (float x : {6.0f, 10.0f, 14.0f}) bar(c, {x, 13.4f}, {x, 16});
      icon_rect_outline(c, {5.4f, 8.4f}, {8.6f, 10.6f}, 0.3f);
      icon_rect_outline(c, {11.4f, 8.4f}, {14.6f, 10.6f}, 0.3f);
      return true;
    case id_of(K::HardDrive):
      // The open ends run to y = 11.4, past the top edge of the box at 11, so lid and box overlap
      // instead of leaving a gap.
      icon_polyline(c, {{2.8, 11.4}, {5.6, 4}, {14.4, 4}, {17.2, 11.4}});
      icon_rect_outline(c, {2.8f, 11}, {17.2f, 16.4f}, 1.6f);
      icon_dot(c, {6, 13.7f}, 0.8f);
      icon_dot(c, {8.8f, 13.7f}, 0.8f);
      return true;
    case id_of(K::Database):
      icon_ellipse(c, {10, 5}, 6.4f, 2.2f, 20);
      // Only the front half of the lower rims is drawn: with y down, 0 to pi is the bottom of the
      // ellipse. The side bars stand at 10 - 6.4 = 3.6 and 10 + 6.4 = 16.4, where the rims end.
      icon_ellipse_arc(c, {10, 10}, 6.4f, 2.2f, 0.0f, kIconPi, 12);
      icon_ellipse_arc(c, {10, 15}, 6.4f, 2.2f, 0.0f, kIconPi, 12);
      bar(c, {3.6f, 5}, {3.6f, 15});
      bar(c, {16.4f, 5}, {16.4f, 15});
      return true;
    case id_of(K::Server):
      icon_rect_outline(c, {3, 3.2f}, {17, 9.2f}, 1.6f);
      icon_rect_outline(c, {3, 10.8f}, {17, 16.8f}, 1.6f);
      icon_dot(c, {6, 6.2f}, 0.85f);
      icon_dot(c, {6, 13.8f}, 0.85f);
      return true;
    case id_of(K::Usb):
      bar(c, {10, 5.4f}, {10, 15.2f});
      // The arrowhead's base at 5.8 overlaps the trunk, which starts at 5.4, so no gap shows
      // between them.
      icon_polygon_fill(c, {{10, 2.4}, {12.2, 5.8}, {7.8, 5.8}}, 0.3f);
      icon_polyline(c, {{10, 12.4}, {5.6, 10.2}, {5.6, 8.2}});
      icon_dot(c, {5.6f, 7.6f}, 1.2f);
      icon_polyline(c, {{10, 10.6}, {14.4, 8.6}, {14.4, 7.2}});
      icon_rect_fill(c, {13.2f, 5}, {15.6f, 7.4f}, 0.3f);
      icon_dot(c, {10, 16}, 1.6f);
      return true;
    case id_of(K::Plug):
      // The first point is repeated to close the shape by hand. As the path is still open, that
      // corner stays sharp while the others are rounded.
      icon_polyline(c, {{5.2, 7.4}, {5.2, 10.2}, {10, 15}, {14.8, 10.2}, {14.8, 7.4}, {5.2, 7.4}});
      bar(c, {7.8f, 3}, {7.8f, 7});
      bar(c, {12.2f, 3}, {12.2f, 7});
      bar(c, {10, 15}, {10, 17.4f});
      return true;
    case id_of(K::Cable):
      icon_rect_outline(c, {3, 2.8f}, {7.4f, 6.6f}, 0.8f);
      icon_rect_outline(c, {12.6f, 13.4f}, {17, 17.2f}, 0.8f);
      // Control points straight below the start and straight above the end make the cable leave
      // and arrive vertically. The curve passes through (10, 10) at its middle and stops 0.2 short
      // of each connector box.
      icon_bezier(c, {5.2f, 6.8f}, {5.2f, 15}, {14.8f, 5}, {14.8f, 13.2f}, 16);
      return true;
    case id_of(K::Wifi):
      wifi_arcs(c);
      icon_dot(c, {10, 15.6f}, 1.1f);
      return true;
    case id_of(K::WifiOff):
      wifi_arcs(c);
      icon_dot(c, {10, 15.6f}, 1.1f);
      bar(c, {3.5f, 3}, {16.5f, 16});
      return true;
    case id_of(K::Broadcast):
      icon_dot(c, {10, 10}, 1.6f);
      // Each pair opens 0.8 radians either side of its axis: around 0 for the right, around pi for
      // the left. Negative starts are fine because the angle is interpolated without wrapping.
      icon_arc(c, {10, 10}, 4.2f, -0.8f, 0.8f, 6);
      icon_arc(c, {10, 10}, 4.2f, kIconPi - 0.8f, kIconPi + 0.8f, 6);
      icon_arc(c, {10, 10}, 7.4f, -0.8f, 0.8f, 10);
      icon_arc(c, {10, 10}, 7.4f, kIconPi - 0.8f, kIconPi + 0.8f, 10);
      return true;
    case id_of(K::Network):
      icon_rect_outline(c, {7.6f, 2.8f}, {12.4f, 7}, 0.8f);
      icon_rect_outline(c, {2.8f, 13}, {7.6f, 17.2f}, 0.8f);
      icon_rect_outline(c, {12.4f, 13}, {17.2f, 17.2f}, 0.8f);
      icon_polyline(c, {{5.2, 13}, {5.2, 10}, {14.8, 10}, {14.8, 13}});
      bar(c, {10, 7.2f}, {10, 10});
      return true;
    case id_of(K::Branch):
      bar(c, {6, 3}, {6, 12.6f});
      icon_circle(c, {6, 15}, 2.2f);
      icon_circle(c, {14, 5.4f}, 2.2f);
      // The curve starts at the bottom of the side ring (5.4 + 2.2 = 7.6) and joins the trunk at
      // its lower end, 0.2 above the other ring.
      icon_bezier(c, {14, 7.6f}, {14, 11.4f}, {6, 9}, {6, 12.6f}, 10);
      return true;
    case id_of(K::Commit):
      icon_circle(c, {10, 10}, 3.2f);
      bar(c, {2.6f, 10}, {6.6f, 10});
      bar(c, {13.4f, 10}, {17.4f, 10});
      return true;
    case id_of(K::Merge):
      icon_circle(c, {6, 5}, 2.2f);
      icon_circle(c, {14, 14}, 2.2f);
      bar(c, {6, 7.2f}, {6, 17.2f});
      // The curve ends at x = 14 - 2.2 = 11.8, the ring's left edge; the last control point shares
      // y = 14, so it arrives horizontally.
      icon_bezier(c, {6, 7.2f}, {6, 12}, {9, 14}, {11.8f, 14}, 10);
      return true;
    case id_of(K::Bits):
      // The 4.6-unit width with radius 2.2 is almost a capsule and reads as a zero; the figure is
      // 0 1 above 1 0.
      icon_rect_outline(c, {3.2f, 3.2f}, {7.8f, 9.2f}, 2.2f);
      bar(c, {14, 3.2f}, {14, 9.2f});
      bar(c, {6, 10.8f}, {6, 16.8f});
      icon_rect_outline(c, {11.8f, 10.8f}, {16.4f, 16.8f}, 2.2f);
      return true;
    case id_of(K::QrCode):
      icon_rect_outline(c, {3, 3}, {8.4f, 8.4f}, 1.0f);
      icon_rect_outline(c, {11.6f, 3}, {17, 8.4f}, 1.0f);
      icon_rect_outline(c, {3, 11.6f}, {8.4f, 17}, 1.0f);
      // Five dots take the corner without a square; the middle one at 14.3 is halfway between 12.4
      // and 16.2.
      icon_dot(c, {12.4f, 12.4f}, 0.9f);
      icon_dot(c, {16.2f, 12.4f}, 0.9f);
      icon_dot(c, {14.3f, 14.3f}, 0.9f);
      icon_dot(c, {12.4f, 16.2f}, 0.9f);
      icon_dot(c, {16.2f, 16.2f}, 0.9f);
      return true;
    case id_of(K::Webhook):
      icon_circle(c, {10, 5.4f}, 2.4f);
      icon_circle(c, {5, 14.2f}, 2.4f);
      icon_circle(c, {15, 14.2f}, 2.4f);
      // Each link ends about 2.4 units from the ring centres, on the outline, so none crosses the
      // open middle of a ring.
      bar(c, {8.8f, 7.5f}, {6.2f, 12.1f});
      bar(c, {11.2f, 7.5f}, {13.8f, 12.1f});
      bar(c, {7.4f, 14.2f}, {12.6f, 14.2f});
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
