// The stereo width's block form against its frame function on inputs the
// graph never hands it: infinities, NaNs and values whose mid overflows,
// among ordinary frames, at widths from 0 to 2.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/fx/units/width/stereo_width.hpp"

namespace veltrane::fx {
namespace {

// Runs 16 frames through both forms from identical starting states and compares the results as
// bits, because a NaN compares unequal even to itself.
TEST(StereoWidthBlock, NonFiniteAndHugeInputsGiveTheFrameFunctionsBits) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::array<std::array<float, 2>, 8> odd = {{{kInf, 0.5f},
                                                    {0.5f, -kInf},
                                                    {kNan, 0.25f},
                                                    {kInf, kInf},
                                                    {kInf, -kInf},
                                                    {kMax, kMax},
                                                    {-kMax, kMax},
                                                    {kMax, -kMax}}};
  for (const double width : {0.0, 0.5, 1.0, 1.7, 2.0}) {
    // The odd frame visits all 16 positions of the block, so each of the eight odd inputs is tried
    // at two places, eight frames apart. Ordinary frames around it show whether a bad value
    // spreads to its neighbours.
    for (std::size_t at = 0; at < 16; ++at) {
      const std::array<double, kStereoWidthParameterCount> values = {width, 0, 0, 0, 3500, 0, 0, 0};
      StereoWidthUnit by_frame = stereo_width_new(48000, values);
      // The copy must be taken before either unit processes a frame, so that both begin with the
      // same state.
      StereoWidthUnit by_block = by_frame;
      std::vector<float> block;
      for (std::size_t f = 0; f < 16; ++f) {
        // Ordinary frames differ from one another, so mixed-up positions show: frame 4 is (0.4,
        // -0.2).
        const std::array<float, 2> x = f == at
                                           ? odd[at % odd.size()]
                                           : std::array<float, 2>{0.1f * static_cast<float>(f),
                                                                  -0.05f * static_cast<float>(f)};
        block.push_back(x[0]);
        block.push_back(x[1]);
      }
      std::vector<float> expected;
      // The expected values must be computed first, because the block call overwrites its
      // interleaved input in place.
      for (std::size_t f = 0; f < 16; ++f) {
        const std::array<float, 2> y =
            stereo_width_process(by_frame, block[2 * f], block[2 * f + 1]);
        expected.push_back(y[0]);
        expected.push_back(y[1]);
      }
      stereo_width_process_block(by_block, block.data(), 16);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(expected[i]), std::bit_cast<std::uint32_t>(block[i]))
            << "width " << width << ", odd frame " << at << ", sample " << i;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::fx
