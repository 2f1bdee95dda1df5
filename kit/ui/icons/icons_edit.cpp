// Editing.
#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// The arrow's tip (3.2, 8) is also the start of kUndoTop; the two must move together.
constexpr std::array<Vec2, 3> kUndoHead{{{7.0f, 4.2f}, {3.2f, 8.0f}, {7.0f, 11.8f}}};
constexpr std::array<Vec2, 2> kUndoTop{{{3.2f, 8.0f}, {12.0f, 8.0f}}};
constexpr std::array<Vec2, 2> kUndoFoot{{{8.5f, 16.0f}, {12.0f, 16.0f}}};

// Undo, or its mirror about x = 10; the arc's angles mirror to π − angle.
void undo(IconCanvas& c, bool mirrored) {
  const Xf xf = mirrored ? kMirrorX : kIdentity;
  icon_polyline(c, apply(xf, kUndoHead), 0.38f);
  const auto top = apply(xf, kUndoTop);
  bar(c, top[0], top[1]);
  // Mirroring moves the centre from (12, 12) to (8, 12).
  const Vec2 centre = xf({12.0f, 12.0f});
  if (mirrored) {
    // Mirrored, -π/2 becomes 3π/2 and π/2 stays π/2, which are the same directions as -π/2 and
    // -3π/2. Running the angle downward takes the bend round the left side; ending at π/2 would
    // bend it to the right, into the icon.
    icon_arc(c, centre, 4.0f, -kIconPi / 2.0f, -3.0f * kIconPi / 2.0f, 10);
  } else {
    // With radius 4 the arc runs from (12, 8), the end of the top line, to (12, 16), the end of
    // the foot.
    icon_arc(c, centre, 4.0f, -kIconPi / 2.0f, kIconPi / 2.0f, 10);
  }
  const auto foot = apply(xf, kUndoFoot);
  bar(c, foot[0], foot[1]);
}

// The front square is whole; the rear one is an open path that stops at the front's edges, x = 7
// and y = 7, so no line shows through.
void squares(IconCanvas& c) {
  icon_rect_outline_inside(c, {7, 7}, {16.6f, 16.8f}, 2.0f);
  icon_polyline(c, {{13, 7}, {13, 3.4}, {3.4, 3.4}, {3.4, 13}, {7, 13}});
}

// The 14 by 13 frame, centred on (10, 10), that the split, fold and panel icons share.
void edit_frame(IconCanvas& c) { icon_rect_outline(c, {3, 3.5f}, {17, 16.5f}, 2.0f); }

// The divider stops 0.3 short of the frame's top and bottom lines.
void panel_bar(IconCanvas& c) {
  edit_frame(c);
  bar(c, {7.5f, 3.8f}, {7.5f, 16.2f});
}

}  // namespace

// Same contract as the charts painter: false means that `id` is not an editing icon and nothing
// was drawn.
bool paint_icons_editing(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Plus):
      bar(c, {10, 4}, {10, 16});
      bar(c, {4, 10}, {16, 10});
      return true;
    case id_of(K::Minus):
      bar(c, {4, 10}, {16, 10});
      return true;
    case id_of(K::Close):
      bar(c, {5, 5}, {15, 15});
      bar(c, {15, 5}, {5, 15});
      return true;
    case id_of(K::Undo):
      undo(c, false);
      return true;
    case id_of(K::Redo):
      undo(c, true);
      return true;
    case id_of(K::Copy):
      squares(c);
      return true;
    case id_of(K::CopyPlus):
      squares(c);
      // The plus is centred on (11.8, 11.9), the middle of the front square.
      bar(c, {11.8f, 9.8f}, {11.8f, 14});
      bar(c, {9.7f, 11.9f}, {13.9f, 11.9f});
      return true;
    case id_of(K::Trash):
      bar(c, {3.5f, 5.5f}, {16.5f, 5.5f});
      icon_polyline(c, {{7.5, 5.5}, {7.5, 3.4}, {12.5, 3.4}, {12.5, 5.5}});
      icon_polyline(c, {{5.2, 5.5}, {6, 16.8}, {14, 16.8}, {14.8, 5.5}});
      // Both inner lines lean towards the middle as they go down, following the taper of the can.
      bar(c, {8.5f, 8.5f}, {8.8f, 14});
      bar(c, {11.5f, 8.5f}, {11.2f, 14});
      return true;
    case id_of(K::Pencil):
      icon_polygon_outline(c, {{13.4, 3.4}, {16.6, 6.6}, {7, 16.2}, {3.4, 16.6}, {3.8, 13}}, 0.5f);
      // The edge (13.4, 3.4) to (16.6, 6.6) moved 2 left and 2 down, so both ends still lie on the
      // pencil's long sides.
      bar(c, {11.4f, 5.4f}, {14.6f, 8.6f});
      return true;
    case id_of(K::Scissors):
      icon_circle(c, {5.8f, 5.8f}, 2.4f);
      icon_circle(c, {5.8f, 14.2f}, 2.4f);
      // The blades start on the rims of the loops and mirror each other about y = 10, where they
      // cross.
      bar(c, {7.6f, 7.4f}, {16.5f, 15.5f});
      bar(c, {7.6f, 12.6f}, {16.5f, 4.5f});
      return true;
    case id_of(K::Eraser):
      icon_polygon_outline(c, {{11.4, 3.4}, {17, 9}, {10.6, 15.4}, {6.6, 15.4}, {3, 11.8}}, 0.6f);
      // Both ends lie on the eraser's long sides, where x + y is 14.8 and 26; a new outline needs
      // a new band.
      bar(c, {7.4f, 7.4f}, {13, 13});
      bar(c, {10.6f, 16.6f}, {16.6f, 16.6f});
      return true;
    case id_of(K::Wand):
      bar(c, {3.5f, 16.5f}, {12.5f, 7.5f});
      bar(c, {14.5f, 2.8f}, {14.5f, 5.2f});
      bar(c, {13.3f, 4}, {15.7f, 4});
      icon_dot(c, {16.6f, 9.6f}, 0.8f);
      icon_dot(c, {9.6f, 3.6f}, 0.8f);
      return true;
    case id_of(K::Dice):
      icon_rect_outline(c, {3.5f, 3.5f}, {16.5f, 16.5f}, 2.6f);
      icon_dot(c, {7, 7}, 1.1f);
      icon_dot(c, {10, 10}, 1.1f);
      icon_dot(c, {13, 13}, 1.1f);
      return true;
    case id_of(K::SplitVertical):
      edit_frame(c);
      // Dashes of 2.2 every 4 units leave gaps of 1.8 and end at y = 14.6, inside the frame.
      for (float y : {4.4f, 8.4f, 12.4f}) bar(c, {10, y}, {10, y + 2.2f});
      return true;
    case id_of(K::FoldHorizontal):
      edit_frame(c);
      // The two arrowheads mirror each other about x = 10 and point at the bar between them.
      icon_polyline(c, {{4.8, 7.6}, {7.2, 10}, {4.8, 12.4}});
      icon_polyline(c, {{15.2, 7.6}, {12.8, 10}, {15.2, 12.4}});
      bar(c, {10, 6}, {10, 14});
      return true;
    case id_of(K::PanelAdd):
      panel_bar(c);
      bar(c, {12.3f, 7.6f}, {12.3f, 12.4f});
      bar(c, {9.9f, 10}, {14.7f, 10});
      return true;
    case id_of(K::PanelRemove):
      panel_bar(c);
      // The same stroke as in PanelAdd, so the two icons differ by the upright of the plus alone.
      bar(c, {9.9f, 10}, {14.7f, 10});
      return true;
    case id_of(K::Filter):
      icon_polygon_outline(
          c, {{3, 3.6}, {17, 3.6}, {11.6, 10.4}, {11.6, 16.4}, {8.4, 14.6}, {8.4, 10.4}}, 0.6f);
      return true;
    case id_of(K::Sort):
      bar(c, {6.5f, 3.5f}, {6.5f, 16});
      icon_polyline(c, {{3.6, 6.4}, {6.5, 3.5}, {9.4, 6.4}});
      // The second arrow is the first turned by half about (10, 10): the tip (6.5, 3.5) becomes
      // (13.5, 16.5).
      bar(c, {13.5f, 4}, {13.5f, 16.5f});
      icon_polyline(c, {{10.6, 13.6}, {13.5, 16.5}, {16.4, 13.6}});
      return true;
    case id_of(K::Refresh):
      // The gap is on the right. The arc ends near (15.2, 6.3), at the corner of the arrowhead
      // below, so changing the end angle or radius means moving the head.
      icon_arc(c, {10, 10}, 6.4f, 0.52f, 5.66f, 20);
      icon_polyline(c, {{15.3, 2.7}, {15.3, 6.4}, {11.6, 6.4}});
      return true;
    case id_of(K::AlignLeft):
      // The three alignment icons use the same row heights and full rows; just the short rows, 8
      // wide, shift.
      bar(c, {3.5f, 5}, {16.5f, 5});
      bar(c, {3.5f, 8.3f}, {11.5f, 8.3f});
      bar(c, {3.5f, 11.7f}, {16.5f, 11.7f});
      bar(c, {3.5f, 15}, {11.5f, 15});
      return true;
    case id_of(K::AlignCenter):
      bar(c, {3.5f, 5}, {16.5f, 5});
      bar(c, {6, 8.3f}, {14, 8.3f});
      bar(c, {3.5f, 11.7f}, {16.5f, 11.7f});
      bar(c, {6, 15}, {14, 15});
      return true;
    case id_of(K::AlignRight):
      bar(c, {3.5f, 5}, {16.5f, 5});
      bar(c, {8.5f, 8.3f}, {16.5f, 8.3f});
      bar(c, {3.5f, 11.7f}, {16.5f, 11.7f});
      bar(c, {8.5f, 15}, {16.5f, 15});
      return true;
    case id_of(K::Text):
      icon_polyline(c, {{4, 6}, {4, 3.8}, {16, 3.8}, {16, 6}});
      bar(c, {10, 4}, {10, 16.2f});
      bar(c, {7.4f, 16.2f}, {12.6f, 16.2f});
      return true;
    case id_of(K::Palette):
      // The arc and the two curves close one outline: the arc ends near (16.4, 6.7), where the
      // first curve starts, and begins near (14.5, 15.6), where the second ends.
      icon_arc(c, {10, 10}, 7.2f, 0.9f, 5.8f, 24);
      icon_bezier(c, {16.3f, 6.7f}, {17.6f, 10.5f}, {11.6f, 9.6f}, {12, 12.6f}, 10);
      icon_bezier(c, {12, 12.6f}, {12.3f, 14.6f}, {14.4f, 14.2f}, {14.5f, 15.6f}, 8);
      icon_dot(c, {6.4f, 9}, 1.05f);
      icon_dot(c, {8.8f, 6}, 1.05f);
      icon_dot(c, {12.6f, 6.2f}, 1.05f);
      icon_dot(c, {7, 12.8f}, 1.05f);
      return true;
    case id_of(K::Droplet):
      icon_polyline(c, {{5.4, 11}, {10, 3}, {14.6, 11}}, 0.2f);
      // Going 0.3 past the half circle at each side brings the ends up to about (14.6, 11) and
      // (5.4, 11), the feet of the pointed top.
      icon_arc(c, {10, 12.4f}, 4.8f, -0.3f, kIconPi + 0.3f, 16);
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
