// Each vector colour path against the scalar members: every row length up
// to past the widest step's tails, offsets, alphas at and between the
// edges, saturating sums and gradients with unusual steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/base/internal_error.hpp"
#include "kit/raster/color/color.hpp"
#include "kit/raster/renderer/renderer.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "raster_fixture.hpp"

namespace veltrane::raster {
namespace {

using testing::rgba;

// Pixels that hit the formulas' edges: alpha 0, 255 and between, sums that
// saturate, non-premultiplied channels above their alpha.
std::vector<std::uint32_t> edge_pixels(std::mt19937& random, std::size_t count) {
  // Colour above alpha, as in (200, 100, 50, 0), is not valid premultiplied colour, but the paths
  // must still agree on it byte for byte.
  static const std::uint32_t fixed[] = {0u,
                                        0xffffffffu,
                                        rgba(200, 100, 50, 0),
                                        rgba(255, 255, 255, 0),
                                        rgba(10, 20, 30, 255),
                                        rgba(128, 128, 128, 128),
                                        rgba(250, 251, 252, 1),
                                        rgba(1, 2, 3, 254),
                                        rgba(200, 0, 90, 100)};
  std::vector<std::uint32_t> pixels(count);
  for (std::uint32_t& p : pixels) {
    // Picks 0 to 8 take a fixed pixel and 9 to 15 a random word, so about 9 pixels in 16 are edge
    // cases. The callers seed the generator with constants, so a failing row comes back on the
    // next run.
    const std::uint32_t pick = random() % 16;
    p = pick < std::size(fixed) ? fixed[pick] : static_cast<std::uint32_t>(random());
  }
  return pixels;
}

::testing::AssertionResult same_row(const std::vector<std::uint32_t>& expected,
                                    const std::vector<std::uint32_t>& actual, ColorPath path) {
  // Stops at the first difference. The loop runs over expected's size, so actual must be at least
  // as long; the callers copy both from one background.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      return ::testing::AssertionFailure()
             << color_path_name(path) << " pixel " << i << " of " << expected.size() << ": 0x"
             << testing::hex(actual[i]) << ", scalar 0x" << testing::hex(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ColourPaths, RowBlendsGiveTheScalarBytesAtEveryLengthAndOffset) {
  const std::vector<ColorPath> paths = testing::vector_color_paths();
  if (paths.empty()) GTEST_SKIP() << "this processor has no SSE4.1: only the scalar path runs";
  std::mt19937 random(121);
  // Length 0 checks that an empty span changes nothing. At 67 pixels a path that takes 8 at a time
  // makes eight full steps and has 3 pixels left for its tail.
  for (std::size_t length = 0; length <= 67; ++length) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      // The 8 extra pixels leave room for the offset and at least 5 pixels behind the span. Whole
      // buffers are compared later, so a write before or after the span shows up as a difference.
      const std::vector<std::uint32_t> source = edge_pixels(random, length + 8);
      const std::vector<std::uint32_t> background = edge_pixels(random, length + 8);
      const std::uint32_t tint = static_cast<std::uint32_t>(random());
      const std::span<const std::uint32_t> src(source.data() + offset, length);
      std::vector<std::uint32_t> over_expected = background;
      // The destination starts at 3, 2, 1, 0 while the source starts at 0, 1, 2, 3, so the two
      // differ in alignment. The tinted blend below uses the same offset for both.
      blend_row_over_scalar(src, std::span(over_expected).subspan(3 - offset % 4, length));
      std::vector<std::uint32_t> tinted_expected = background;
      blend_row_tinted_over_scalar(src, std::span(tinted_expected).subspan(offset, length), tint);
      for (ColorPath path : paths) {
        SCOPED_TRACE(::testing::Message() << "length " << length << " offset " << offset);
        // The kernels blend in place, so every path and each of the two blends needs a fresh copy
        // of the background.
        std::vector<std::uint32_t> row = background;
        color_kernels(path).blend_row_over(src, std::span(row).subspan(3 - offset % 4, length));
        EXPECT_TRUE(same_row(over_expected, row, path));
        row = background;
        color_kernels(path).blend_row_tinted_over(src, std::span(row).subspan(offset, length),
                                                  tint);
        EXPECT_TRUE(same_row(tinted_expected, row, path));
      }
    }
  }
}

TEST(ColourPaths, SolidRowBlendsGiveTheScalarBytes) {
  const std::vector<ColorPath> paths = testing::vector_color_paths();
  if (paths.empty()) GTEST_SKIP() << "this processor has no SSE4.1: only the scalar path runs";
  // Alpha 0 takes the saturating add, 255 the store, the others the blend.
  const std::uint32_t solids[] = {
      rgba(0, 0, 0, 0), rgba(200, 100, 3, 0),   rgba(255, 255, 255, 0), rgba(10, 20, 30, 255),
      rgba(1, 2, 3, 1), rgba(128, 64, 32, 128), rgba(250, 0, 90, 100),  rgba(254, 254, 254, 254)};
  std::mt19937 random(12100);
  for (std::uint32_t solid : solids) {
    for (std::size_t length = 0; length <= 67; ++length) {
      // Takes the start through all eight positions as the length grows: length 67 starts at pixel
      // 3. The largest offset, 7, still leaves one pixel behind the span to reveal a write past
      // its end.
      const std::size_t offset = length % 8;
      const std::vector<std::uint32_t> background = edge_pixels(random, length + 8);
      std::vector<std::uint32_t> expected = background;
      blend_solid_row_scalar(std::span(expected).subspan(offset, length), solid);
      for (ColorPath path : paths) {
        SCOPED_TRACE(::testing::Message()
                     << "solid " << testing::hex(solid) << " length " << length);
        std::vector<std::uint32_t> row = background;
        color_kernels(path).blend_solid_row(std::span(row).subspan(offset, length), solid);
        EXPECT_TRUE(same_row(expected, row, path));
      }
    }
  }
}

TEST(ColourPaths, GradientSpansGiveTheScalarBytesAndState) {
  const std::vector<ColorPath> paths = testing::vector_color_paths();
  if (paths.empty()) GTEST_SKIP() << "this processor has no SSE4.1: only the scalar path runs";
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Color4 start, step;
  };
  // Each pixel is drawn before the step is added, and the steps add up one by one. With an
  // infinite step, start + i * step would give 0 * inf = NaN at the first pixel, where the scalar
  // code still has 0.5. In "huge steps" the first channel goes 0, 3e38, then infinity. In "halves"
  // a step of 1/510 is half a byte, so every second pixel lands exactly on the rounding edge.
  const Case cases[] = {
      {"ramp", {{0.0f, 0.1f, 0.2f, 0.3f}}, {{0.013f, 0.007f, -0.003f, 0.011f}}},
      {"just above 1 and just below 0",
       {{1.0000001f, -0.0000001f, 0.998f, 0.0019f}},
       {{0.0f, 0.0f, 0.0001f, -0.0001f}}},
      {"NaN step", {{0.5f, 0.5f, 0.5f, 0.5f}}, {{nan, 0.01f, nan, 0.02f}}},
      {"NaN start", {{nan, 0.2f, 0.4f, nan}}, {{0.1f, 0.1f, 0.1f, 0.1f}}},
      {"infinite steps", {{0.5f, 0.5f, 0.5f, 0.5f}}, {{inf, -inf, 0.0f, inf}}},
      {"huge steps", {{0.0f, 1.0f, 0.5f, 0.25f}}, {{3e38f, -3e38f, 1e30f, -1e20f}}},
      {"halves", {{0.0f, 0.0f, 0.0f, 0.0f}}, {{1.0f / 510.0f, 1.0f / 255.0f, 0.5f, 0.25f}}},
  };
  std::mt19937 random(1210);
  for (const Case& c : cases) {
    for (std::size_t length = 0; length <= 67; ++length) {
      const std::vector<std::uint32_t> background = edge_pixels(random, length);
      // Lengths divisible by three, 0 included, use opaque white, which leaves the gradient's
      // colours as they are; the others use a random tint.
      const std::uint32_t tint =
          (length % 3 == 0) ? 0xffffffffu : static_cast<std::uint32_t>(random());
      // The step comes first here, while Case lists the start first. Both are Color4, so swapping
      // them would still compile.
      GradientState expected_state{c.step, c.start};
      std::vector<std::uint32_t> expected = background;
      blend_span_gradient_over_scalar(tint, expected_state, expected);
      for (ColorPath path : paths) {
        SCOPED_TRACE(::testing::Message() << c.name << " length " << length);
        // The blend moves the state on, so each path starts from its own fresh one and never from
        // where the scalar run ended.
        GradientState state{c.step, c.start};
        std::vector<std::uint32_t> row = background;
        color_kernels(path).blend_span_gradient_over(tint, state, row);
        EXPECT_TRUE(same_row(expected, row, path));
        for (int k = 0; k < 4; ++k) {
          const float want = expected_state.current.c[k];
          const float got = state.current.c[k];
          // The state left behind must match too, or a span continued from it would drift from the
          // scalar result. NaN never equals itself and needs its own test; all other values must
          // be equal without tolerance.
          EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : want == got)
              << color_path_name(path) << " channel " << k << " after the span";
        }
      }
    }
  }
}

// The source is one pixel longer than the destination, so a kernel that took its count from the
// source would write past the end. Both row blends must throw instead.
TEST(ColourPaths, ARowThatDoesNotFitFailsLoudly) {
  std::vector<std::uint32_t> source(9, 0xffffffffu);
  std::vector<std::uint32_t> destination(8, 0);
  for (ColorPath path : testing::supported_color_paths()) {
    EXPECT_THROW(color_kernels(path).blend_row_over(source, destination), base::InternalError)
        << color_path_name(path);
    EXPECT_THROW(color_kernels(path).blend_row_tinted_over(source, destination, 0xffffffffu),
                 base::InternalError)
        << color_path_name(path);
  }
}

TEST(ColourPaths, TheActiveLevelChoosesThePath) {
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  struct Case {
    cpu::VectorLevel limit;
    ColorPath path;
  };
  // Five levels share three paths. Plain AVX has no 256-bit integer arithmetic, which came with
  // AVX2, so it stays on the SSE4.1 path; AVX-512 runs the AVX2 one.
  const Case cases[] = {{cpu::VectorLevel::Scalar, ColorPath::Scalar},
                        {cpu::VectorLevel::Sse41, ColorPath::Sse41},
                        {cpu::VectorLevel::Avx, ColorPath::Sse41},
                        {cpu::VectorLevel::Avx2, ColorPath::Avx2},
                        {cpu::VectorLevel::Avx512f, ColorPath::Avx2}};
  for (const Case& c : cases) {
    // A level above the detected one cannot be tried on this processor. The comparison relies on
    // the enumerators rising from Scalar to Avx512f.
    if (detected < c.limit) continue;
    // The limit holds for one turn of the loop, so the next case and the check after the loop do
    // not inherit it.
    cpu::ScopedVectorLevelLimit limit(c.limit);
    EXPECT_EQ(detect_color_path(), c.path) << cpu::vector_level_name(c.limit);
    // A new renderer must pick the same path as detect_color_path under the same limit.
    EXPECT_EQ(raster_renderer_new(false).color_path, c.path) << cpu::vector_level_name(c.limit);
  }
  // With no limit in force, a processor with AVX2 or more must get the widest path.
  if (detected >= cpu::VectorLevel::Avx2) {
    EXPECT_EQ(raster_renderer_new(false).color_path, ColorPath::Avx2);
  }
}

}  // namespace
}  // namespace veltrane::raster
