// Built with fused multiply-add enabled for the target: the project-wide
// rule that the compiler never contracts a * b + c must still hold, because
// results are defined by separately rounded products and sums.
#include <gtest/gtest.h>

namespace {

// Opaque to the optimiser, so the arithmetic below happens at run time.
volatile double g_x = 1.0 + 0x1p-30;
volatile double g_product_rounded = 1.0 + 0x1p-29;

double residual(double x, double rounded) { return x * x - rounded; }

TEST(FpContractCanary, MultiplyThenAddIsRoundedTwice) {
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA on this CPU";
  // x * x = 1 + 2^-29 + 2^-60 exactly; its binary64 rounding drops 2^-60, so
  // the separately rounded expression is exactly zero. A fused form keeps the
  // 2^-60.
  EXPECT_EQ(residual(g_x, g_product_rounded), 0.0);
  const double x = g_x;
  const double sum = x * x + (-g_product_rounded);
  EXPECT_EQ(sum, 0.0);
}

}  // namespace
