// Layout and panels.
#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// Shared by the panel, split, resize and table icons. Lines that cross it run from 3.2 to 16.8,
// just inside its edges at 3 and 17.
void panel_frame(IconCanvas& c) { icon_rect_outline(c, {3, 3}, {17, 17}, 2.2f); }

constexpr std::array<Vec2, 2> kSplit{{{10.0f, 3.2f}, {10.0f, 16.8f}}};
// Mirror image of kOutRight about x 10: the tips at 5.2 and 14.8 are both 4.8 from the centre.
// Keep the pair matched, or the resize icon turns lopsided.
constexpr std::array<Vec2, 3> kOutLeft{{{7.4f, 7.8f}, {5.2f, 10.0f}, {7.4f, 12.2f}}};
constexpr std::array<Vec2, 3> kOutRight{{{12.6f, 7.8f}, {14.8f, 10.0f}, {12.6f, 12.2f}}};

// The frame is drawn without xf because it is square about the centre and serves both directions.
// The divider and the two outward chevrons do go through xf, so a single set of points gives the
// horizontal and the vertical icon.
void resize(IconCanvas& c, const Xf& xf) {
  panel_frame(c);
  const auto s = apply(xf, kSplit);
  bar(c, s[0], s[1]);
  icon_polyline(c, apply(xf, kOutLeft), 0.38f);
  icon_polyline(c, apply(xf, kOutRight), 0.38f);
}

// The handle starts at 12.3 on the diagonal, just outside the rim, which crosses it at 8.6 + 5.1 *
// 0.707, about 12.2. A new radius needs a new handle start.
void magnifier(IconCanvas& c) {
  icon_circle(c, {8.6f, 8.6f}, 5.1f);
  bar(c, {12.3f, 12.3f}, {17, 17});
}

// The body is open at the top, where the cap line at y 3 closes it. The needle starts at 11.8,
// just under the base line at 11.6.
void pin(IconCanvas& c) {
  icon_polyline(c, {{7, 3}, {13, 3}});
  icon_polyline(c, {{8, 3.2}, {8, 8}, {5, 11.6}, {15, 11.6}, {12, 8}, {12, 3.2}});
  bar(c, {10, 11.8f}, {10, 17.2f});
}

}  // namespace

// Same contract as the painter for files: true after drawing, false with nothing drawn for an id
// that has no case here.
bool paint_icons_layout(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Grid):
      // Four squares with sides of 5.8 and a gap of 2.4, from 8.8 to 11.2, so the grid stays
      // centred on 10.
      icon_rect_outline(c, {3, 3}, {8.8f, 8.8f}, 1.4f);
      icon_rect_outline(c, {11.2f, 3}, {17, 8.8f}, 1.4f);
      icon_rect_outline(c, {3, 11.2f}, {8.8f, 17}, 1.4f);
      icon_rect_outline(c, {11.2f, 11.2f}, {17, 17}, 1.4f);
      return true;
    case id_of(K::PanelLeft):
      panel_frame(c);
      bar(c, {7.6f, 3.2f}, {7.6f, 16.8f});
      return true;
    case id_of(K::PanelRight):
      panel_frame(c);
      bar(c, {12.4f, 3.2f}, {12.4f, 16.8f});
      return true;
    case id_of(K::PanelTop):
      panel_frame(c);
      bar(c, {3.2f, 7.6f}, {16.8f, 7.6f});
      return true;
    case id_of(K::PanelBottom):
      panel_frame(c);
      bar(c, {3.2f, 12.4f}, {16.8f, 12.4f});
      return true;
    case id_of(K::ResizeHorizontal):
      resize(c, kIdentity);
      return true;
    case id_of(K::ResizeVertical):
      resize(c, kTurnUp);
      return true;
    case id_of(K::Columns):
      panel_frame(c);
      bar(c, {10, 3.2f}, {10, 16.8f});
      return true;
    case id_of(K::Rows):
      panel_frame(c);
      bar(c, {3.2f, 10}, {16.8f, 10});
      return true;
    case id_of(K::List):
      for (float y : {5.0f, 10.0f, 15.0f}) {
        icon_dot(c, {4, y}, 0.95f);
        bar(c, {7.4f, y}, {16.6f, y});
      }
      return true;
    case id_of(K::ListTree):
      bar(c, {3.4f, 4.4f}, {16.6f, 4.4f});
      // The trunk and the lower branch are one path. The upper branch is a separate bar that
      // starts at 5.8, just right of the trunk at 5.6.
      icon_polyline(c, {{5.6, 4.6}, {5.6, 15.2}, {9, 15.2}});
      bar(c, {5.8f, 9.8f}, {9, 9.8f});
      bar(c, {11.4f, 9.8f}, {16.6f, 9.8f});
      bar(c, {11.4f, 15.2f}, {16.6f, 15.2f});
      return true;
    case id_of(K::Kanban):
      bar(c, {5, 4}, {5, 16}, 1.95f);
      bar(c, {10, 4}, {10, 11}, 1.95f);
      bar(c, {15, 4}, {15, 13.5f}, 1.95f);
      return true;
    case id_of(K::Table):
      panel_frame(c);
      bar(c, {3.2f, 7.8f}, {16.8f, 7.8f});
      bar(c, {3.2f, 12.4f}, {16.8f, 12.4f});
      // Starts at the header line, y 7.8, not at the frame, so the header row stays undivided.
      bar(c, {8.2f, 7.8f}, {8.2f, 16.8f});
      return true;
    case id_of(K::Layers):
      icon_polygon_outline(c, {{10, 3.2}, {17, 7}, {10, 10.8}, {3, 7}}, 0.45f);
      // The two lower sheets show as their front edges alone, since the sheet above would hide the
      // rest.
      icon_polyline(c, {{3, 10.4}, {10, 14.2}, {17, 10.4}});
      icon_polyline(c, {{3, 13.6}, {10, 17.2}, {17, 13.6}});
      return true;
    case id_of(K::ZoomIn):
      magnifier(c);
      // The plus is centred on the lens at 8.6, not on the icon, and reaches 2.2 each way.
      bar(c, {8.6f, 6.4f}, {8.6f, 10.8f});
      bar(c, {6.4f, 8.6f}, {10.8f, 8.6f});
      return true;
    case id_of(K::ZoomOut):
      magnifier(c);
      bar(c, {6.4f, 8.6f}, {10.8f, 8.6f});
      return true;
    case id_of(K::Crosshair):
      icon_circle(c, {10, 10}, 6.2f);
      // The ticks straddle the circle, whose top is at 10 - 6.2 = 3.8, and stop 3.8 short of the
      // centre so the middle stays clear.
      bar(c, {10, 2.6f}, {10, 6.2f});
      bar(c, {10, 13.8f}, {10, 17.4f});
      bar(c, {2.6f, 10}, {6.2f, 10});
      bar(c, {13.8f, 10}, {17.4f, 10});
      return true;
    case id_of(K::Pin):
      pin(c);
      return true;
    case id_of(K::PinOff):
      pin(c);
      bar(c, {3, 3}, {17, 17});
      return true;
    case id_of(K::AppWindow):
      icon_rect_outline(c, {2.6f, 3.6f}, {17.4f, 16.4f}, 2.0f);
      bar(c, {2.8f, 7.4f}, {17.2f, 7.4f});
      // The dots sit at 5.5, halfway between the window's top at 3.6 and the title line at 7.4.
      icon_dot(c, {5.4f, 5.5f}, 0.7f);
      icon_dot(c, {7.8f, 5.5f}, 0.7f);
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
