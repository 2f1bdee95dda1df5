// People and messages.
#include <cmath>

#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// The outline is drawn in three pieces that meet at (5, 8.4) and (15, 8.4), the ends of a dome of
// radius 5 around (10, 8.4). The last piece also draws the rim back to the first piece's start.
// The clapper is the lower half of a small circle.
void bell(IconCanvas& c) {
  icon_polyline(c, {{3.4, 14.4}, {5, 12.4}, {5, 8.4}});
  icon_arc(c, {10, 8.4f}, 5.0f, kIconPi, 2.0f * kIconPi, 14);
  icon_polyline(c, {{15, 8.4}, {15, 12.4}, {16.6, 14.4}, {3.4, 14.4}});
  icon_arc(c, {10, 15.6f}, 1.8f, 0.0f, kIconPi, 6);
}

void person(IconCanvas& c, Vec2 head, float head_r, float cx, float shoulder_y, float half) {
  icon_circle(c, head, head_r);
  icon_arc(c, {cx, shoulder_y + half}, half, kIconPi, 2.0f * kIconPi, 14);
}

// Fills all ten points, starting straight up and stepping 36 degrees, with even steps on the outer
// radius and odd ones on the inner. With Star's values the first two are (10, 3.0) and about
// (11.94, 7.93).
void star_points(std::array<Vec2, 10>& pts, Vec2 centre, float outer, float inner) {
  for (int k = 0; k < 10; ++k) {
    const float a = -kIconPi / 2.0f + static_cast<float>(k) * kIconPi / 5.0f;
    const float r = (k % 2 == 0) ? outer : inner;
    pts[static_cast<std::size_t>(k)] = {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
  }
}

// Four tips at distance r alternate with four waist points at w on the diagonals, in order around
// the centre. For r 6 around (8.4, 11), w is 1.68, so the top tip is (8.4, 5) and the next waist
// point (10.08, 9.32). A larger factor makes a fatter star.
void sparkle(IconCanvas& c, Vec2 centre, float r) {
  const float w = r * 0.28f;
  icon_polygon_outline(c,
                       {{centre.x, centre.y - r},
                        {centre.x + w, centre.y - w},
                        {centre.x + r, centre.y},
                        {centre.x + w, centre.y + w},
                        {centre.x, centre.y + r},
                        {centre.x - w, centre.y + w},
                        {centre.x - r, centre.y},
                        {centre.x - w, centre.y - w}},
                       0.3f);
}

}  // namespace

// Returns false for an id without a case, before anything is drawn. The crossed-out bell and the
// user with a plus add their marks after the base figure.
bool paint_icons_people(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Bell):
      bell(c);
      return true;
    case id_of(K::BellOff):
      bell(c);
      bar(c, {3, 3}, {17, 17});
      return true;
    case id_of(K::Tag):
      icon_polygon_outline(c, {{3, 3}, {10.2, 3}, {17, 9.8}, {9.8, 17}, {3, 10.2}}, 1.0f);
      icon_dot(c, {6.8f, 6.8f}, 1.1f);
      return true;
    case id_of(K::Hash):
      bar(c, {8, 3}, {6.4f, 17});
      bar(c, {13.6f, 3}, {12, 17});
      bar(c, {3.6f, 7.4f}, {16.6f, 7.4f});
      bar(c, {3.4f, 12.6f}, {16.4f, 12.6f});
      return true;
    case id_of(K::Sparkles):
      sparkle(c, {8.4f, 11}, 6.0f);
      sparkle(c, {15.2f, 4.8f}, 2.4f);
      return true;
    case id_of(K::Star): {
      std::array<Vec2, 10> pts;
      // The centre is below 10 because a five-pointed star reaches less far down than up: the top
      // is at 3.0, the lower tips at about 10.6 + 7.6 * 0.809 = 16.75.
      star_points(pts, {10, 10.6f}, 7.6f, 3.3f);
      icon_polygon_outline(c, pts, 0.6f);
      return true;
    }
    case id_of(K::Heart):
      // The arc starts at 135 degrees, about (4.05, 9.95), and the right one ends at the mirrored
      // (15.95, 9.95). The V below uses these rounded points, so new radii or centres need new
      // ends there.
      icon_arc(c, {6.6f, 7.4f}, 3.6f, kIconPi * 0.75f, kIconPi * 2.0f, 12);
      icon_arc(c, {13.4f, 7.4f}, 3.6f, kIconPi, kIconPi * 2.25f, 12);
      icon_polyline(c, {{4.05, 9.95}, {10, 16.4}, {15.95, 9.95}});
      return true;
    case id_of(K::User):
      person(c, {10, 6.6f}, 3.4f, 10, 12.4f, 6.0f);
      return true;
    case id_of(K::Users):
      person(c, {7.6f, 6.8f}, 3.0f, 7.6f, 12.6f, 5.0f);
      // The second person shows just the right half of the head and the right shoulder, as if
      // standing behind the first. Its shoulder arc is centred at 17.6 = 12.6 + 5, so both figures
      // have shoulders of equal height.
      icon_arc(c, {13.6f, 6.8f}, 3.0f, -kIconPi / 2.0f, kIconPi / 2.0f, 8);
      icon_arc(c, {13.6f, 17.6f}, 5.0f, -kIconPi / 2.0f, 0.0f, 8);
      return true;
    case id_of(K::UserPlus):
      person(c, {8, 6.6f}, 3.4f, 8, 12.4f, 5.4f);
      bar(c, {15.6f, 5.4f}, {15.6f, 10.6f});
      bar(c, {13, 8}, {18.2f, 8});
      return true;
    case id_of(K::Mail):
      icon_rect_outline(c, {2.6f, 4.4f}, {17.4f, 15.6f}, 2.0f);
      icon_polyline(c, {{3.4, 5.6}, {10, 10.8}, {16.6, 5.6}});
      return true;
    case id_of(K::Send):
      icon_polygon_outline(c, {{17.2, 2.8}, {11.6, 17.2}, {9, 11}, {2.8, 8.4}}, 0.6f);
      bar(c, {9, 11}, {17, 3});
      return true;
    case id_of(K::Message):
      icon_polygon_outline(
          c, {{3, 3.6}, {17, 3.6}, {17, 13.4}, {8.6, 13.4}, {4.6, 16.8}, {4.6, 13.4}, {3, 13.4}},
          1.2f);
      return true;
    case id_of(K::Flag):
      bar(c, {4.2f, 2.8f}, {4.2f, 17.2f});
      // The cloth starts and ends at x 4.4, beside the pole, which stands in for the missing edge.
      // The lower wave is the upper one moved down by 8, so the cloth has the same height
      // throughout.
      icon_polyline(c, {{4.4, 3.4},
                        {8, 2.6},
                        {12, 4.2},
                        {16, 3.4},
                        {16, 11.4},
                        {12, 12.2},
                        {8, 10.6},
                        {4.4, 11.4}});
      return true;
    case id_of(K::Award):
      icon_circle(c, {10, 7.6f}, 4.8f);
      icon_polyline(c, {{7.2, 11.6}, {6.2, 17.4}, {10, 15.4}, {13.8, 17.4}, {12.8, 11.6}});
      return true;
    case id_of(K::Flame):
      // Four curves run around the flame, each starting at the point where the one before ended,
      // and the last returns to (10, 17.4). Shared points have to be changed in both calls.
      icon_bezier(c, {10, 17.4f}, {5.2f, 17.4f}, {3.6f, 13}, {5.6f, 9.4f}, 12);
      icon_bezier(c, {5.6f, 9.4f}, {7, 11.6f}, {8.4f, 11.6f}, {9, 2.6f}, 12);
      icon_bezier(c, {9, 2.6f}, {13.4f, 5.4f}, {16.4f, 9.6f}, {15.4f, 13.4f}, 12);
      icon_bezier(c, {15.4f, 13.4f}, {14.8f, 15.8f}, {12.8f, 17.4f}, {10, 17.4f}, 10);
      return true;
    case id_of(K::Lightbulb):
      // From 144 to 396 degrees, over the top, leaving the bottom open. The ends, about (5.79,
      // 11.06) and (14.21, 11.06), meet the neck line drawn next.
      icon_arc(c, {10, 8}, 5.2f, kIconPi * 0.8f, kIconPi * 2.2f, 20);
      icon_polyline(c, {{5.8, 11.1}, {7.6, 13.2}, {12.4, 13.2}, {14.2, 11.1}});
      bar(c, {7.8f, 15.4f}, {12.2f, 15.4f});
      bar(c, {8.8f, 17.4f}, {11.2f, 17.4f});
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
