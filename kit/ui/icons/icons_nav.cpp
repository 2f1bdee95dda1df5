// Navigation and arrows.
#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// The one straight arrow; the others are it mirrored or turned.
constexpr std::array<Vec2, 2> kArrowBar{{{3.5f, 10.0f}, {16.2f, 10.0f}}};
// The middle point is the bar's right end, (16.2, 10), so shaft and head meet at the tip. The
// sides run back 4.8 in x and y, which makes a right angle.
constexpr std::array<Vec2, 3> kArrowHead{{{11.4f, 5.2f}, {16.2f, 10.0f}, {11.4f, 14.8f}}};

// Puts shaft and head through the same xf so that they stay joined at the tip. The points as
// stored face right, so kIdentity gives ArrowRight.
void arrow(IconCanvas& c, const Xf& xf) {
  const auto b = apply(xf, kArrowBar);
  bar(c, b[0], b[1]);
  icon_polyline(c, apply(xf, kArrowHead), 0.38f);
}

}  // namespace

// Returns whether id was drawn, as the other painters do. The six straight arrows share arrow();
// the bent, boxed and door arrows spell out their own points, so a change to kArrowHead does not
// reach them.
bool paint_icons_navigation(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Home):
      icon_polyline(c, {{3, 9.2}, {10, 3}, {17, 9.2}});
      // One path draws both walls and the door, and leaves the floor open between 8.6 and 11.4.
      // The walls start at y 8, a little below the roof line.
      icon_polyline(c, {{5, 8},
                        {5, 16.8},
                        {8.6, 16.8},
                        {8.6, 12},
                        {11.4, 12},
                        {11.4, 16.8},
                        {15, 16.8},
                        {15, 8}});
      return true;
    case id_of(K::Search):
      // Repeats the numbers of magnifier() in icons_layout.cpp, which is local to that file.
      // Change both to keep Search in step with ZoomIn and ZoomOut.
      icon_circle(c, {8.6f, 8.6f}, 5.1f);
      bar(c, {12.3f, 12.3f}, {17, 17});
      return true;
    case id_of(K::ChevronLeft):
      // Sits 0.3 left of centre, from 7.2 to 12.2, while ChevronRight mirrors it at 7.8 to 12.8.
      // Up and Down are shifted in the same way.
      icon_polyline(c, {{12.2, 5}, {7.2, 10}, {12.2, 15}});
      return true;
    case id_of(K::ChevronRight):
      icon_polyline(c, {{7.8, 5}, {12.8, 10}, {7.8, 15}});
      return true;
    case id_of(K::ChevronUp):
      icon_polyline(c, {{5, 12.2}, {10, 7.2}, {15, 12.2}});
      return true;
    case id_of(K::ChevronDown):
      icon_polyline(c, {{5, 7.8}, {10, 12.8}, {15, 7.8}});
      return true;
    case id_of(K::ChevronsLeft):
      icon_polyline(c, {{10.2, 5}, {5.2, 10}, {10.2, 15}});
      // The first chevron moved right by 5, its own width, so this tip at x 10.2 is level with the
      // first one's open ends.
      icon_polyline(c, {{15.2, 5}, {10.2, 10}, {15.2, 15}});
      return true;
    case id_of(K::ChevronsRight):
      icon_polyline(c, {{4.8, 5}, {9.8, 10}, {4.8, 15}});
      icon_polyline(c, {{9.8, 5}, {14.8, 10}, {9.8, 15}});
      return true;
    case id_of(K::ChevronsUpDown):
      icon_polyline(c, {{6.5, 7.6}, {10, 4}, {13.5, 7.6}});
      icon_polyline(c, {{6.5, 12.4}, {10, 16}, {13.5, 12.4}});
      return true;
    case id_of(K::ArrowLeft):
      arrow(c, kMirrorX);
      return true;
    case id_of(K::ArrowRight):
      arrow(c, kIdentity);
      return true;
    case id_of(K::ArrowUp):
      arrow(c, kTurnUp);
      return true;
    case id_of(K::ArrowDown):
      arrow(c, kTurnDown);
      return true;
    case id_of(K::ArrowUpRight):
      // With y downwards, a negative angle turns the right-facing arrow up, so -45 degrees points
      // to the upper right. ArrowDownLeft uses 135 degrees, exactly half a turn further, with the
      // same second argument, so the two are opposites.
      arrow(c, turn(-kIconPi / 4.0f, 0.9f));
      return true;
    case id_of(K::ArrowDownLeft):
      arrow(c, turn(3.0f * kIconPi / 4.0f, 0.9f));
      return true;
    case id_of(K::CornerDownRight):
      icon_polyline(c, {{4.5, 3.5}, {4.5, 13}, {16, 13}});
      icon_polyline(c, {{12, 9}, {16, 13}, {12, 17}});
      return true;
    case id_of(K::CornerUpLeft):
      // CornerDownRight turned by half a circle about (10, 10): its tip (16, 13) becomes (4, 7).
      icon_polyline(c, {{15.5, 16.5}, {15.5, 7}, {4, 7}});
      icon_polyline(c, {{8, 3}, {4, 7}, {8, 11}});
      return true;
    case id_of(K::ExternalLink):
      // The box is open at its upper right, between (9, 4.2) and (15.8, 11), where the arrow
      // leaves along a 45 degree line.
      icon_polyline(c, {{9, 4.2}, {4.2, 4.2}, {4.2, 15.8}, {15.8, 15.8}, {15.8, 11}});
      bar(c, {9.5f, 10.5f}, {16.2f, 3.8f});
      icon_polyline(c, {{11.6, 3.8}, {16.2, 3.8}, {16.2, 8.4}});
      return true;
    case id_of(K::MoreHorizontal):
      icon_dot(c, {5, 10}, 1.25f);
      icon_dot(c, {10, 10}, 1.25f);
      icon_dot(c, {15, 10}, 1.25f);
      return true;
    case id_of(K::MoreVertical):
      icon_dot(c, {10, 5}, 1.25f);
      icon_dot(c, {10, 10}, 1.25f);
      icon_dot(c, {10, 15}, 1.25f);
      return true;
    case id_of(K::Move):
      bar(c, {10, 3}, {10, 17});
      bar(c, {3, 10}, {17, 10});
      icon_polyline(c, {{7.6, 5.4}, {10, 3}, {12.4, 5.4}});
      icon_polyline(c, {{7.6, 14.6}, {10, 17}, {12.4, 14.6}});
      icon_polyline(c, {{5.4, 7.6}, {3, 10}, {5.4, 12.4}});
      icon_polyline(c, {{14.6, 7.6}, {17, 10}, {14.6, 12.4}});
      return true;
    case id_of(K::GripVertical):
      // Three rows of two dots. GripHorizontal swaps the coordinates to get three columns of two.
      for (float y : {5.0f, 10.0f, 15.0f}) {
        icon_dot(c, {7.5f, y}, 1.2f);
        icon_dot(c, {12.5f, y}, 1.2f);
      }
      return true;
    case id_of(K::GripHorizontal):
      for (float x : {5.0f, 10.0f, 15.0f}) {
        icon_dot(c, {x, 7.5f}, 1.2f);
        icon_dot(c, {x, 12.5f}, 1.2f);
      }
      return true;
    case id_of(K::Maximize):
      // Each bracket has its elbow at the outer corner. Minimize keeps the same free ends, such as
      // (3.5, 7.5) and (7.5, 3.5), and moves the elbow inwards to (7.5, 7.5), which flips the
      // direction.
      icon_polyline(c, {{3.5, 7.5}, {3.5, 3.5}, {7.5, 3.5}});
      icon_polyline(c, {{12.5, 3.5}, {16.5, 3.5}, {16.5, 7.5}});
      icon_polyline(c, {{16.5, 12.5}, {16.5, 16.5}, {12.5, 16.5}});
      icon_polyline(c, {{7.5, 16.5}, {3.5, 16.5}, {3.5, 12.5}});
      return true;
    case id_of(K::Minimize):
      icon_polyline(c, {{3.5, 7.5}, {7.5, 7.5}, {7.5, 3.5}});
      icon_polyline(c, {{12.5, 3.5}, {12.5, 7.5}, {16.5, 7.5}});
      icon_polyline(c, {{16.5, 12.5}, {12.5, 12.5}, {12.5, 16.5}});
      icon_polyline(c, {{7.5, 16.5}, {7.5, 12.5}, {3.5, 12.5}});
      return true;
    case id_of(K::Fullscreen):
      icon_rect_outline(c, {3, 4}, {17, 16}, 2.0f);
      icon_polyline(c, {{6, 9}, {6, 7}, {8, 7}});
      icon_polyline(c, {{14, 11}, {14, 13}, {12, 13}});
      return true;
    case id_of(K::Duplicate):
      icon_rect_outline_inside(c, {3.4f, 7}, {13, 16.6f}, 2.0f);
      // The rear sheet has the front one's size, 9.6 by 9.6, moved by 3.6 right and up. Its path
      // starts on the front sheet's top edge at (7, 7) and ends on its right edge at (13, 13), so
      // the covered corner is never drawn.
      icon_polyline(c, {{7, 7}, {7, 3.4}, {16.6, 3.4}, {16.6, 13}, {13, 13}});
      return true;
    case id_of(K::SignIn):
      // The doorway is open to the left and the arrow's tip stops inside it at x 12. SignOut has
      // the opening on the right, and its arrow runs out through it to 16.5.
      icon_polyline(c, {{11, 3.5}, {16, 3.5}, {16, 16.5}, {11, 16.5}});
      bar(c, {3.5f, 10}, {12, 10});
      icon_polyline(c, {{8.6, 6.6}, {12, 10}, {8.6, 13.4}});
      return true;
    case id_of(K::SignOut):
      icon_polyline(c, {{9, 3.5}, {4, 3.5}, {4, 16.5}, {9, 16.5}});
      bar(c, {8, 10}, {16.5f, 10});
      icon_polyline(c, {{13.1, 6.6}, {16.5, 10}, {13.1, 13.4}});
      return true;
    case id_of(K::Compass):
      ring(c);
      // The needle is symmetric under a half turn about (10, 10), since opposite corners add up to
      // 20 in x and in y.
      icon_polygon_outline(c, {{13.2, 6.8}, {11.4, 11.4}, {6.8, 13.2}, {8.6, 8.6}}, 0.3f);
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
