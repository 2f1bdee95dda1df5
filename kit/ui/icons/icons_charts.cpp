// Charts and commerce.
#include <cmath>

#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"

namespace veltrane::kit {

namespace {

using namespace draw;

// Rises to the right, as y grows downward. Its last point is the middle point of kTrendHead, so
// the arrow's tip has to be moved in both lists.
constexpr std::array<Vec2, 4> kTrendLine{{{2.8f, 14.6f}, {7.6f, 9.8f}, {10.8f, 13}, {16.8f, 7}}};
constexpr std::array<Vec2, 3> kTrendHead{{{12.6f, 7}, {16.8f, 7}, {16.8f, 11.2f}}};

// One pair of lists serves both trend icons: mirrored about y = 10, the tip (16.8, 7) lands on
// (16.8, 13) and the line falls.
void trend(IconCanvas& c, const Xf& xf) {
  icon_polyline(c, apply(xf, kTrendLine), 0.38f);
  icon_polyline(c, apply(xf, kTrendHead), 0.38f);
}

}  // namespace

// Paints the icon if `id` belongs to this family; false means that nothing was drawn.
bool paint_icons_charts(IconCanvas& c, int id) {
  switch (id) {
    case id_of(K::Activity):
      icon_polyline(c, {{2.6, 10}, {5.8, 10}, {8, 3.6}, {12, 16.4}, {14.2, 10}, {17.4, 10}});
      return true;
    case id_of(K::TrendingUp):
      trend(c, kIdentity);
      return true;
    case id_of(K::TrendingDown):
      trend(c, kMirrorY);
      return true;
    case id_of(K::BarChart):
      // The three bars share a foot at y = 16, so their top ends alone set the heights: 6, 12 and
      // 8.5.
      bar(c, {5, 10}, {5, 16}, 1.95f);
      bar(c, {10, 4}, {10, 16}, 1.95f);
      bar(c, {15, 7.5f}, {15, 16}, 1.95f);
      return true;
    case id_of(K::LineChart):
      icon_polyline(c, {{3.2, 3}, {3.2, 16.8}, {17, 16.8}});
      icon_polyline(c, {{6.4, 12.8}, {9.6, 8.4}, {12.4, 11.2}, {16.4, 5.6}});
      return true;
    case id_of(K::PieChart):
      // Starts at the top, angle -π/2, and stops just short of a full turn. The slice lines below
      // start on the same point: 10 - 7.2 = 2.8.
      icon_arc(c, {10, 10}, 7.2f, -kIconPi / 2.0f, 3.0f * kIconPi / 2.0f - 0.0001f, 28);
      icon_polyline(c, {{10, 2.8}, {10, 10}, {17.2, 10}});
      return true;
    case id_of(K::Gauge):
      // Sweeps 1.3π, evenly on both sides of straight up (1.5π), which leaves the dial open at the
      // bottom.
      icon_arc(c, {10, 12}, 7.2f, kIconPi * 0.85f, kIconPi * 2.15f, 20);
      bar(c, {10, 12}, {13.6f, 7.6f});
      icon_dot(c, {10, 12}, 1.1f);
      return true;
    case id_of(K::Percent):
      bar(c, {15, 4.6f}, {5, 15.4f});
      icon_circle(c, {6, 6}, 2.0f);
      icon_circle(c, {14, 14}, 2.0f);
      return true;
    case id_of(K::Dollar):
      bar(c, {10, 2.6f}, {10, 17.4f});
      // The S is three curves joined end to end at (5.8, 7.6) and (14.2, 12.6); each joint is
      // written twice and must stay equal.
      icon_bezier(c, {14.2f, 5.6f}, {12.4f, 4}, {5.4f, 4.2f}, {5.8f, 7.6f}, 12);
      icon_bezier(c, {5.8f, 7.6f}, {6.2f, 10.4f}, {14, 9.2f}, {14.2f, 12.6f}, 12);
      icon_bezier(c, {14.2f, 12.6f}, {14.4f, 16}, {7.4f, 16.2f}, {5.6f, 14.4f}, 12);
      return true;
    case id_of(K::Coins):
      icon_circle(c, {7.4f, 7.4f}, 4.4f);
      // The gap in this ring, from 3.5 round to -1.9 + 2π ≈ 4.38, faces up and left, where the
      // first coin covers it.
      icon_arc(c, {12.6f, 12.6f}, 4.4f, -1.9f, 3.5f, 18);
      return true;
    case id_of(K::CreditCard):
      icon_rect_outline(c, {2.6f, 4.6f}, {17.4f, 15.4f}, 2.0f);
      bar(c, {2.8f, 8.4f}, {17.2f, 8.4f});
      bar(c, {5.6f, 12.4f}, {8.4f, 12.4f});
      return true;
    case id_of(K::Receipt):
      // The last point repeats the first to close the outline. The torn edge alternates between y
      // = 17 and 15.8 in steps of 1.8.
      icon_polyline(c,
                    {{4.6, 17},
                     {4.6, 3},
                     {15.4, 3},
                     {15.4, 17},
                     {13.6, 15.8},
                     {11.8, 17},
                     {10, 15.8},
                     {8.2, 17},
                     {6.4, 15.8},
                     {4.6, 17}},
                    0.3f);
      bar(c, {7.4f, 7}, {12.6f, 7});
      bar(c, {7.4f, 10.4f}, {12.6f, 10.4f});
      return true;
    case id_of(K::Wallet):
      icon_rect_outline(c, {2.8f, 5}, {17.2f, 16.4f}, 2.0f);
      icon_polyline(c, {{4.2, 5.2}, {13.6, 3}, {14.4, 5}});
      icon_rect_outline(c, {12.4f, 9}, {17.2f, 12.6f}, 1.2f);
      return true;
    case id_of(K::Calculator):
      icon_rect_outline(c, {4, 2.8f}, {16, 17.2f}, 2.0f);
      icon_rect_outline(c, {6.6f, 5.4f}, {13.4f, 8.2f}, 0.5f);
      for (float y : {11.2f, 14.4f}) {
        for (float x : {7.2f, 10.0f, 12.8f}) icon_dot(c, {x, y}, 0.85f);
      }
      return true;
    case id_of(K::Scale):
      bar(c, {10, 3}, {10, 16.6f});
      bar(c, {6.6f, 16.6f}, {13.4f, 16.6f});
      bar(c, {3.6f, 5.2f}, {16.4f, 5.2f});
      icon_polyline(c, {{1.8, 11.2}, {4.4, 5.6}, {7, 11.2}});
      icon_polyline(c, {{13, 11.2}, {15.6, 5.6}, {18.2, 11.2}});
      // Angles 0 to π pass below the centre, so the pans hang down. Radius 2.6 about x = 4.4 spans
      // 1.8 to 7, the feet of the strings above; the right side matches in the same way.
      icon_arc(c, {4.4f, 11.2f}, 2.6f, 0.0f, kIconPi, 8);
      icon_arc(c, {15.6f, 11.2f}, 2.6f, 0.0f, kIconPi, 8);
      return true;
    case id_of(K::Briefcase):
      icon_rect_outline(c, {2.8f, 6.4f}, {17.2f, 16.6f}, 2.0f);
      icon_polyline(c, {{7.2, 6.2}, {7.2, 3.6}, {12.8, 3.6}, {12.8, 6.2}});
      bar(c, {3, 11}, {17, 11});
      return true;
    case id_of(K::Package):
      icon_polygon_outline(
          c, {{10, 2.6}, {16.6, 6.2}, {16.6, 13.8}, {10, 17.4}, {3.4, 13.8}, {3.4, 6.2}}, 0.6f);
      // The three inner edges of the box meet at (10, 9.8), its near corner.
      icon_polyline(c, {{3.6, 6.3}, {10, 9.8}, {16.4, 6.3}});
      bar(c, {10, 9.8f}, {10, 17.2f});
      // The tape starts midway along the upper left edge, (6.7, 4.4), and runs parallel to the
      // upper right one: 6.6 across, 3.6 down.
      bar(c, {6.7f, 4.4f}, {13.3f, 8});
      return true;
    case id_of(K::ShoppingBag):
      icon_polygon_outline(c, {{4.6, 6.4}, {15.4, 6.4}, {16.2, 17}, {3.8, 17}}, 1.0f);
      // From π to 2π the arc passes over the top, so the handle stands up from ends just below the
      // bag's rim.
      icon_arc(c, {10, 7}, 3.0f, kIconPi, 2.0f * kIconPi, 10);
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::kit
