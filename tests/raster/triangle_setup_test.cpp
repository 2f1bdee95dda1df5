// The fixed-point set-up against analytic coverage and against a slow
// per-pixel rasteriser with the same fill rule; the rounded division.
#include "kit/raster/mesh/triangle_setup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kit/raster/color/color.hpp"
#include "kit/raster/mesh/mesh_render.hpp"
#include "kit/raster/mesh/triangle_job.hpp"
#include "kit/raster/renderer/layer_cache.hpp"
#include "kit/raster/surface/span_writers.hpp"
#include "raster_fixture.hpp"

namespace veltrane::raster {
namespace {

using testing::Canvas;
using i128 = __int128;

constexpr Precision kPrecisions[] = {Precision::Fine, Precision::Coarse};

// Covered pixels of a triangle, by exact per-pixel edge tests at centres.
std::vector<bool> reference_coverage(Precision precision, std::size_t w, std::size_t h, Point2 p0,
                                     Point2 p1, Point2 p2) {
  // Starts with no pixel covered, and the early returns below hand that back unchanged: a triangle
  // that cannot be set up is expected to draw nothing.
  std::vector<bool> covered(w * h, false);
  const PrecisionScale ps = precision_scale(precision);
  const double s = static_cast<double>(ps.scale);
  const float coordinates[6] = {p0.x, p0.y, p1.x, p1.y, p2.x, p2.y};
  i128 f[6];
  for (int i = 0; i < 6; ++i) {
    const double scaled = static_cast<double>(coordinates[i]) * s;
    // This test has to come before the cast, because converting a NaN, an infinity or an
    // out-of-range double to an integer is undefined. The bound is 2^52, and a value exactly on it
    // is still accepted.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 4503599627370496.0) return covered;
    // The cast to int64 drops the fraction towards zero, so the reference snaps its vertices by
    // truncation, not by rounding. With coordinates up to 2^52 the differences reach 2^53 and
    // their products 2^106, hence the 128-bit arithmetic.
    f[i] = static_cast<i128>(static_cast<std::int64_t>(scaled));
  }
  // Twice the signed area in fixed-point units, positive for clockwise vertices with y pointing
  // down. In pixel units (0,0), (4,0), (0,4) gives 4 * 4 - 0 * 0 = 16. Zero (collinear) and
  // negative (counter-clockwise) both cover nothing.
  const i128 area = (f[2] - f[0]) * (f[5] - f[1]) - (f[3] - f[1]) * (f[4] - f[0]);
  if (area < 1) return covered;
  // Edge k runs from vertex from[k] to vertex to[k], so it lies opposite vertex k and the three
  // edges keep the winding of the triangle.
  const int from[3] = {1, 2, 0};
  const int to[3] = {2, 0, 1};
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const i128 px = static_cast<i128>(x) * ps.scale + ps.half;
      const i128 py = static_cast<i128>(y) * ps.scale + ps.half;
      bool inside = true;
      for (int k = 0; k < 3 && inside; ++k) {
        const i128 xa = f[2 * from[k]], ya = f[2 * from[k] + 1];
        const i128 xb = f[2 * to[k]], yb = f[2 * to[k] + 1];
        // Zero on the edge line and positive on the inner side of a clockwise triangle.
        const i128 value = (ya - yb) * (px - xa) + (xb - xa) * (py - ya);
        // The tie rule for centres exactly on an edge: downward edges and horizontal edges running
        // left keep them, the others lose them. Values are integers, so a bias of -1 turns "at
        // least 0" into "above 0". Two clockwise neighbours walk their shared edge in opposite
        // directions, so exactly one of them owns such a centre.
        const int bias = (yb > ya || (yb == ya && xb < xa)) ? 0 : -1;
        inside = value + bias >= 0;
      }
      covered[y * w + x] = inside;
    }
  }
  return covered;
}

// Builds a job whose clip is the whole w by h canvas, so coverage is limited by the triangle and
// the canvas edge alone.
TriangleJob solid_job(std::size_t w, std::size_t h, Point2 p0, Point2 p1, Point2 p2,
                      std::uint32_t solid) {
  TriangleJob job;
  job.clip = {0, 0, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)};
  job.p0 = p0;
  job.p1 = p1;
  job.p2 = p2;
  job.solid = solid;
  return job;
}

TEST(TriangleSetup, RightTriangleCoversItsTenPixelsAtBothPrecisions) {
  for (Precision precision : kPrecisions) {
    Canvas canvas(6, 6);
    raster_span_fill_solid(precision, canvas.surface(),
                           solid_job(6, 6, {0, 0}, {4, 0}, {0, 4}, 0xff0000ffu));
    int count = 0;
    for (std::size_t y = 0; y < 6; ++y) {
      for (std::size_t x = 0; x < 6; ++x) {
        // The centre (x + 0.5, y + 0.5) is inside when x + y + 1 <= 4. Pixel (3,0) has its centre
        // exactly on the slanted edge, which runs downward and so keeps it. The rows hold 4 + 3 +
        // 2 + 1 = 10 pixels.
        const bool expected = y < 4 && x + y <= 3;
        EXPECT_EQ(canvas.at(x, y) != 0, expected) << "pixel " << x << "," << y;
        count += canvas.at(x, y) != 0;
      }
    }
    EXPECT_EQ(count, 10);
    // The same vertices counter-clockwise have no set-up.
    EXPECT_FALSE(raster_triangle_setup(precision, {0, 0, 6, 6}, {0, 0}, {0, 4}, {4, 0}));
    EXPECT_TRUE(raster_triangle_setup(precision, {0, 0, 6, 6}, {0, 0}, {4, 0}, {0, 4}));
  }
}

TEST(TriangleSetup, RefusesWhatCannotBeComputedExactly) {
  const PixelClip clip{0, 0, 16, 16};
  for (Precision precision : kPrecisions) {
    const float limit = static_cast<float>(4503599627370496.0 /
                                           static_cast<double>(precision_scale(precision).scale));
    const float nan = std::nanf("");
    // Apart from the NaN, infinite and collinear rows, these triangles are clockwise, so winding
    // is not what gets them refused. In the third row each coordinate passes its own bound, but
    // differences of 2^53 multiply to about 2^106.
    const Point2 cases[][3] = {
        {{std::nextafter(limit, INFINITY), 0}, {4, 4}, {0, 4}},  // beyond 2^52 in fixed point
        {{0, 0}, {4, 0}, {std::nextafter(-limit, -INFINITY), 4}},
        {{limit, -limit}, {limit, limit}, {-limit, 0}},  // at the limit, but the edges overflow
        {{nan, 0}, {4, 0}, {0, 4}},
        {{0, 0}, {INFINITY, 0}, {0, 4}},
        {{-20, 0}, {-10, 0}, {-20, 4}},  // left of the clip
        {{0, 0}, {2, 2}, {4, 4}},        // collinear
    };
    for (const auto& c : cases) {
      EXPECT_FALSE(raster_triangle_setup(precision, clip, c[0], c[1], c[2]))
          << c[0].x << "," << c[1].x << "," << c[2].x;
    }
  }
}

TEST(TriangleSetup, AcceptsCoordinatesUpToTwoToTheFiftySecondInFixedPoint) {
  for (Precision precision : kPrecisions) {
    const float limit = static_cast<float>(4503599627370496.0 /
                                           static_cast<double>(precision_scale(precision).scale));
    // The first refused triangle of the test above with its far vertex moved back by one float
    // step: the bound itself is accepted.
    EXPECT_TRUE(raster_triangle_setup(precision, {0, 0, 16, 16}, {limit, 0}, {4, 4}, {0, 4}));
  }
}

TEST(TriangleSetup, RowWithANegativeValueAndNoRisingStepIsEmpty) {
  const std::array<ExactDivisor, 3> d{exact_divisor(1), exact_divisor(3), exact_divisor(0)};
  // A pixel x is in the span while each value + x * step stays at or above zero. The first edge
  // starts at -1 and its step is 0 or -1, so it never gets there, whatever the other edges allow.
  EXPECT_FALSE(raster_row_span({-1, 5, 5}, {0, 3, 0}, d, 8));
  EXPECT_FALSE(raster_row_span({-1, 5, 5}, {-1, 3, 0}, d, 8));
  // -7 / 3 rounded up is 3; 5 / 3 rounded down is 1: nothing in between.
  const std::array<ExactDivisor, 3> e{exact_divisor(3), exact_divisor(3), exact_divisor(1)};
  EXPECT_FALSE(raster_row_span({-7, 5, 0}, {3, -3, 0}, e, 8));
  // -7 + 3x reaches zero from x = 3 and 20 - 3x stays non-negative up to x = 6. The third edge
  // sits at 0, which counts as inside. The end is exclusive, hence 7, still below the width of 8.
  const auto span = raster_row_span({-7, 20, 0}, {3, -3, 0}, e, 8);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->start, 3);
  EXPECT_EQ(span->end, 7);
}

TEST(TriangleSetup, ExactDivisionAgreesWithPlainDivision) {
  std::mt19937_64 random(7);
  const std::uint64_t divisors[] = {
      1, 2, 3, 5, 7, 255, 256, 1000003, (1ull << 62) + 1, (1ull << 63) - 1};
  for (std::uint64_t d : divisors) {
    const ExactDivisor exact = exact_divisor(d);
    for (int i = 0; i < 2000; ++i) {
      // The first four dividends are 0 and three values just under 2^64, where a rounding error in
      // the quotient is most likely to show; the rest are random 64-bit values from a fixed seed.
      const std::uint64_t n =
          i < 4 ? (i == 0 ? 0 : ~0ull - static_cast<std::uint64_t>(i)) : random();
      ASSERT_EQ(exact_divide(n, exact), n / d) << n << " / " << d;
    }
  }
}

TEST(TriangleSetup, RandomSolidTrianglesMatchTheSlowRasteriser) {
  std::mt19937 random(120);
  struct Range {
    Precision precision;
    float low, high;
  };
  // Small, pixel-sized and huge coordinates; the huge ones need the coarse precision.
  const Range ranges[] = {{Precision::Fine, -8.0f, 40.0f},
                          {Precision::Fine, 10.0f, 14.0f},
                          {Precision::Coarse, -8.0f, 40.0f},
                          {Precision::Coarse, -3.0e6f, 3.0e6f}};
  for (const Range& range : ranges) {
    std::uniform_real_distribution<float> coordinate(range.low, range.high);
    for (int t = 0; t < 300; ++t) {
      Point2 p[3];
      for (Point2& q : p) {
        q = {coordinate(random), coordinate(random)};
        // A share of the vertices on whole and half pixels, where ties are decided.
        if (t % 3 == 0) q = {std::round(q.x * 2) / 2, std::round(q.y * 2) / 2};
      }
      // Clockwise, as the mesh preparation leaves every triangle.
      const float cross =
          (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
      // The cross product is computed in float, so its sign can be wrong for a sliver with huge
      // coordinates. That does no harm here: a counter-clockwise triangle is empty for both
      // rasterisers.
      if (cross < 0) std::swap(p[1], p[2]);
      Canvas canvas(32, 32);
      raster_span_fill_solid(range.precision, canvas.surface(),
                             solid_job(32, 32, p[0], p[1], p[2], 0xffffffffu));
      const auto expected = reference_coverage(range.precision, 32, 32, p[0], p[1], p[2]);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(canvas.pixels[i] != 0, expected[i])
            << "triangle " << t << " pixel " << i % 32 << "," << i / 32 << " (" << p[0].x << ","
            << p[0].y << ") (" << p[1].x << "," << p[1].y << ") (" << p[2].x << "," << p[2].y
            << ")";
      }
    }
  }
}

TEST(TriangleSetup, RandomGridTriangulationsCoverEveryPixelOnce) {
  std::mt19937 random(31);
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
  constexpr int kCells = 12;
  constexpr float kCell = 5.0f;
  for (int trial = 0; trial < 20; ++trial) {
    const float scale = trial % 2 == 0 ? 1.0f : 1.37f;
    RasterMesh mesh;
    for (int y = 0; y <= kCells; ++y) {
      for (int x = 0; x <= kCells; ++x) {
        float px = static_cast<float>(x) * kCell;
        float py = static_cast<float>(y) * kCell;
        // Border vertices slide only along their border, so the grid still fills the whole square.
        // Inner ones move by at most 0.2 * 5 = 1 pixel per axis, which keeps each cell convex and
        // lets either diagonal split it.
        if (x > 0 && x < kCells) px += jitter(random) * kCell;
        if (y > 0 && y < kCells) py += jitter(random) * kCell;
        // Grey 1 with alpha 0: drawn by saturating addition, so a gap reads
        // 0 and double coverage 2.
        mesh.vertices.push_back(testing::vertex(px / scale, py / scale, testing::rgba(1, 1, 1, 0)));
      }
    }
    for (int y = 0; y < kCells; ++y) {
      for (int x = 0; x < kCells; ++x) {
        // Each row has 13 vertices: for x = 2, y = 1 the corners are a = 15, b = 16, c = 28 and d
        // = 29, with c below a.
        const std::uint32_t a = static_cast<std::uint32_t>(y * (kCells + 1) + x);
        const std::uint32_t b = a + 1, c = a + kCells + 1, d = c + 1;
        if (random() % 2 == 0) {
          mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        } else {
          mesh.indices.insert(mesh.indices.end(), {a, b, c, b, d, c});
        }
        // Reverses the winding of the cell's second triangle about one time in three. The
        // preparation has to turn it back, or it would have no set-up and leave a gap.
        if (random() % 3 == 0)
          std::swap(mesh.indices[mesh.indices.size() - 1], mesh.indices[mesh.indices.size() - 2]);
      }
    }
    PreparedMesh prepared;
    // The vertices were divided by the same scale, so the prepared mesh comes back to the 60 by 60
    // pixel canvas, up to float rounding.
    raster_prepare_mesh(mesh, false, scale, prepared);
    const TextureStore store = testing::store_with_white();
    const auto side = static_cast<std::size_t>(kCells * kCell);
    for (Precision precision : kPrecisions) {
      Canvas canvas(side, side);
      raster_mesh_render(precision, ColorPath::Scalar, store, canvas.surface(),
                         {0, 0, static_cast<float>(side), static_cast<float>(side)}, prepared, 0,
                         0);
      for (std::size_t i = 0; i < canvas.pixels.size(); ++i) {
        ASSERT_EQ(canvas.pixels[i], testing::rgba(1, 1, 1, 0))
            << "trial " << trial << " pixel " << i % side << "," << i / side;
      }
    }
  }
}

TEST(ColourArithmetic, Div255RoundsToNearest) {
  // 65025 is 255 * 255, the largest product of two bytes. No tie can occur because 255 is odd.
  // Around the first step, t = 127 gives 255 * 257 = 65535, shifted to 0, and t = 128 gives 256 *
  // 257 = 65792, shifted to 1.
  for (std::uint32_t t = 0; t <= 65025; ++t) {
    ASSERT_EQ(div255(t), static_cast<std::uint32_t>(std::lround(t / 255.0))) << t;
    ASSERT_EQ(div255(t), ((t + 128) * 257) >> 16) << t;
  }
}

}  // namespace
}  // namespace veltrane::raster
