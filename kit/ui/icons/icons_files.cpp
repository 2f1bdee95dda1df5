// Files and folders.
#include <cmath>

#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// Coordinates put y downwards, so the tab's top edge at 4.2 sits above the body's top edge at 6.2.
// The list does not repeat its first point. FolderPlus draws over this shape, and FolderOpen
// carries its own copy of the left side and tab, so a change to the tab has to be made in both
// places.
void folder(IconCanvas& c) {
  icon_polygon_outline(
      c, {{2.8, 4.2}, {8, 4.2}, {9.8, 6.2}, {17.2, 6.2}, {17.2, 16.2}, {2.8, 16.2}}, 1.4f);
}

// Open-topped tray under the Download and Upload arrows. Its floor at 16.8 lies 3.6 below the tip
// of the Download arrow at 13.2, which is level with the top of the tray's arms.
void tray(IconCanvas& c) {
  icon_polyline(c, {{3.2, 13.2}, {3.2, 16.8}, {16.8, 16.8}, {16.8, 13.2}});
}

// Builds the wire as one path: a start point, 13 points of a large bend, 11 points of a small bend
// and an end point, 1 + 13 + 11 + 1 = 26. The array is passed whole, so its size has to change
// together with either loop bound.
void paperclip(IconCanvas& c) {
  std::array<Vec2, 26> pts;
  std::size_t n = 0;
  pts[n++] = {5.346268f, 10.48891f};
  // Runs from -135 to 45 degrees in steps of 15, both ends included. The first bend point is about
  // (11.00, 4.83), reached from the start point along a 45 degree line, so the straight run meets
  // the curve without a kink.
  for (int k = 0; k <= 12; ++k) {
    const float a = -3.0f * kIconPi / 4.0f + static_cast<float>(k) * kIconPi / 12.0f;
    pts[n++] = {12.735534f + 2.45f * std::cos(a), 6.5644665f + 2.45f * std::sin(a)};
  }
  // Half the radius of the first bend, from 45 to 225 degrees in steps of 18. It starts at about
  // (7.40, 15.37), which lies on a 45 degree line from the first bend's end at about (14.47,
  // 8.30). The angles carry on where the first loop stopped, so the wire keeps turning the same
  // way.
  for (int k = 0; k <= 10; ++k) {
    const float a = kIconPi / 4.0f + static_cast<float>(k) * kIconPi / 10.0f;
    pts[n++] = {6.5306716f + 1.225f * std::cos(a), 14.5017395f + 1.225f * std::sin(a)};
  }
  // Again on a 45 degree line, from the small bend's end at about (5.66, 13.64), which keeps this
  // last run parallel to the other two.
  pts[n++] = {12.16985f, 7.130152f};
  icon_polyline(c, pts, 0.2f);
}

// The board's outline is left open at the top between x 7 and 13. The clip, from 7.3 to 12.7,
// fills that gap, so moving one means moving the other.
void clipboard(IconCanvas& c) {
  icon_polyline(c, {{7, 4.5}, {4.5, 4.5}, {4.5, 17.2}, {15.5, 17.2}, {15.5, 4.5}, {13, 4.5}});
  icon_rect_outline(c, {7.3f, 2.8f}, {12.7f, 6.0f}, 1.0f);
}

// Each half is a semicircle of radius 3.4 around y 10, extended by bars at 10 - 3.4 = 6.6 and 10 +
// 3.4 = 13.4. The bars stop at 9.2 and 10.8, which leaves a gap of 1.6 for Link to bridge and
// Unlink to leave open.
void link_halves(IconCanvas& c) {
  icon_arc(c, {6.6f, 10}, 3.4f, kIconPi / 2.0f, 3.0f * kIconPi / 2.0f, 10);
  bar(c, {6.6f, 6.6f}, {9.2f, 6.6f});
  bar(c, {6.6f, 13.4f}, {9.2f, 13.4f});
  icon_arc(c, {13.4f, 10}, 3.4f, -kIconPi / 2.0f, kIconPi / 2.0f, 10);
  bar(c, {10.8f, 6.6f}, {13.4f, 6.6f});
  bar(c, {10.8f, 13.4f}, {13.4f, 13.4f});
}

}  // namespace

// Draws the icon for id and returns true. For an id that has no case here it returns false with
// the canvas untouched, so a caller can go on to another painter with the same canvas. Case labels
// must be constants, so id_of has to work at compile time, and two equal ids in this switch would
// not compile. A case that lacks its return would run on into the next icon.
bool paint_icons_files(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Folder):
      folder(c);
      return true;
    case id_of(K::FolderOpen):
      // The back of the folder stops at (15.2, 8.6), just above the front flap, and its right side
      // is drawn in to 15.2 from the closed folder's 17.2. Calling folder() here would show the
      // closed right side behind the slanted flap.
      icon_polyline(
          c,
          {{4.6, 16.2}, {2.8, 16.2}, {2.8, 4.2}, {8, 4.2}, {9.8, 6.2}, {15.2, 6.2}, {15.2, 8.6}});
      icon_polygon_outline(c, {{5.2, 8.8}, {18, 8.8}, {15.2, 16.2}, {2.8, 16.2}}, 0.6f);
      return true;
    case id_of(K::FolderPlus):
      folder(c);
      // The plus is centred at (10, 11.2), the middle of the body between 6.2 and 16.2, not the
      // middle of the whole shape with its tab.
      bar(c, {10, 8.8f}, {10, 13.6f});
      bar(c, {7.6f, 11.2f}, {12.4f, 11.2f});
      return true;
    case id_of(K::File):
      page(c);
      return true;
    case id_of(K::FileText):
      page(c);
      bar(c, {7.2f, 10}, {12.8f, 10});
      bar(c, {7.2f, 13}, {12.8f, 13});
      bar(c, {7.2f, 7}, {9, 7});
      return true;
    case id_of(K::FilePlus):
      page(c);
      bar(c, {10, 9.2f}, {10, 14.4f});
      bar(c, {7.4f, 11.8f}, {12.6f, 11.8f});
      return true;
    case id_of(K::FileCode):
      page(c);
      icon_polyline(c, {{8.6, 9.4}, {6.8, 11.8}, {8.6, 14.2}});
      icon_polyline(c, {{11.4, 9.4}, {13.2, 11.8}, {11.4, 14.2}});
      return true;
    case id_of(K::FileMusic):
      page(c);
      icon_polyline(c, {{9.8, 14}, {9.8, 9}, {12.5, 9.9}});
      icon_dot(c, {8.5f, 14.1f}, 1.35f);
      return true;
    case id_of(K::FileImage):
      page(c);
      icon_dot(c, {8.2f, 9.4f}, 1.1f);
      icon_polyline(c, {{6.6, 15}, {9.4, 12}, {11, 13.4}, {12.2, 12.2}, {13.6, 13.8}});
      return true;
    case id_of(K::FileArchive):
      page(c);
      bar(c, {8.6f, 5}, {8.6f, 5.6f});
      bar(c, {8.6f, 7.6f}, {8.6f, 8.2f});
      icon_rect_outline(c, {7.4f, 10.4f}, {9.8f, 13.6f}, 0.8f);
      return true;
    case id_of(K::FileCheck):
      page(c);
      icon_polyline(c, {{7.2, 12}, {9.2, 14}, {12.8, 10}});
      return true;
    case id_of(K::Download):
      bar(c, {10, 3}, {10, 13});
      icon_polyline(c, {{6, 9.2}, {10, 13.2}, {14, 9.2}});
      tray(c);
      return true;
    case id_of(K::Upload):
      bar(c, {10, 13.2f}, {10, 3.2f});
      icon_polyline(c, {{6, 7}, {10, 3}, {14, 7}});
      tray(c);
      return true;
    case id_of(K::FileImport):
      // The sheet's left side is left open between y 7 and 13, and the arrow enters through that
      // gap along y 10. FileExport opens the right side over the same range.
      icon_polyline(c, {{6, 7}, {6, 2.8}, {15.5, 2.8}, {15.5, 17.2}, {6, 17.2}, {6, 13}}, 1.3f);
      bar(c, {2.8f, 10}, {11.6f, 10});
      icon_polyline(c, {{8.6, 7}, {11.6, 10}, {8.6, 13}});
      return true;
    case id_of(K::FileExport):
      icon_polyline(c, {{13, 7}, {13, 2.8}, {3.5, 2.8}, {3.5, 17.2}, {13, 17.2}, {13, 13}}, 1.3f);
      bar(c, {7.6f, 10}, {17, 10});
      icon_polyline(c, {{14, 7}, {17, 10}, {14, 13}});
      return true;
    case id_of(K::Save):
      icon_polygon_outline(c, {{3.2, 3.2}, {13.6, 3.2}, {16.8, 6.4}, {16.8, 16.8}, {3.2, 16.8}},
                           1.3f);
      // The label and shutter lines stop 0.2 short of the case's edges, at 3.4 and 16.6 against
      // 3.2 and 16.8.
      icon_polyline(c, {{6.4, 3.4}, {6.4, 7}, {12.4, 7}, {12.4, 3.4}});
      icon_polyline(c, {{6, 16.6}, {6, 11}, {14, 11}, {14, 16.6}});
      return true;
    case id_of(K::Archive):
      icon_rect_outline(c, {2.8f, 3.4f}, {17.2f, 7.2f}, 1.0f);
      icon_polyline(c, {{4.2, 7.4}, {4.2, 16.6}, {15.8, 16.6}, {15.8, 7.4}});
      bar(c, {8.2f, 10.4f}, {11.8f, 10.4f});
      return true;
    case id_of(K::Inbox):
      icon_polygon_outline(
          c, {{5.4, 3.6}, {14.6, 3.6}, {17, 10.6}, {17, 16.4}, {3, 16.4}, {3, 10.6}}, 1.0f);
      icon_polyline(c,
                    {{3.2, 10.6}, {7, 10.6}, {8.2, 12.8}, {11.8, 12.8}, {13, 10.6}, {16.8, 10.6}});
      return true;
    case id_of(K::Clipboard):
      clipboard(c);
      return true;
    case id_of(K::ClipboardCheck):
      clipboard(c);
      icon_polyline(c, {{7, 11.6}, {9.2, 13.8}, {13, 9.6}});
      return true;
    case id_of(K::Paperclip):
      paperclip(c);
      return true;
    case id_of(K::Link):
      link_halves(c);
      bar(c, {7.4f, 10}, {12.6f, 10});
      return true;
    case id_of(K::Unlink):
      link_halves(c);
      bar(c, {10, 2.6f}, {10, 4.4f});
      bar(c, {10, 15.6f}, {10, 17.4f});
      return true;
    case id_of(K::Bookmark):
      icon_polygon_outline(c, {{5, 3}, {15, 3}, {15, 17}, {10, 13.4}, {5, 17}}, 1.0f);
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
