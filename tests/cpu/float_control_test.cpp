#include "platform/cpu/float_control.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace veltrane::cpu {
namespace {

// Volatile so that the arithmetic happens at run time, under the state.
double tenth() {
  volatile double one = 1.0;
  volatile double ten = 10.0;
  return one / ten;
}

float subnormal_product() {
  volatile float tiny = 1.0e-38f;
  volatile float scale = 0.01f;
  return tiny * scale;
}

TEST(FloatControl, ThreadsStartInTheDefaultState) {
  EXPECT_TRUE(is_default_float_control(read_float_control_state()));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(tenth()), 0x3fb999999999999aull);
  EXPECT_NE(subnormal_product(), 0.0f);
}

TEST(FloatControl, ScopedStatesAreReadBackAndTakeEffect) {
  const struct {
    const char* name;
    FloatControlState state;
  } cases[] = {
      {"toward zero", {FloatRounding::kTowardZero, true, false, false}},
      {"downward", {FloatRounding::kDown, true, false, false}},
      {"upward", {FloatRounding::kUp, true, false, false}},
      {"flush to zero", {FloatRounding::kNearest, true, true, false}},
      {"denormals are zero", {FloatRounding::kNearest, true, false, true}},
      {"division by zero unmasked", {FloatRounding::kNearest, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const ScopedFloatControl scope(c.state);
      EXPECT_EQ(read_float_control_state(), c.state);
      EXPECT_FALSE(is_default_float_control(read_float_control_state()));
      if (c.state.rounding == FloatRounding::kTowardZero) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(tenth()), 0x3fb9999999999999ull);
      }
      if (c.state.flush_to_zero) {
        EXPECT_EQ(subnormal_product(), 0.0f);
      }
    }
    EXPECT_TRUE(is_default_float_control(read_float_control_state()));
  }
}

}  // namespace
}  // namespace veltrane::cpu
