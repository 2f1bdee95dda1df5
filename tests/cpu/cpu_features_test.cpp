#include "platform/cpu/cpu_features.hpp"

#include <gtest/gtest.h>

namespace veltrane::cpu {
namespace {

TEST(CpuFeatures, DetectionAgreesWithCompilerBuiltins) {
  // The builtins check CPUID and the OS's register state like we do.
  __builtin_cpu_init();
  VectorLevel level = detected_vector_level();
  EXPECT_EQ(level >= VectorLevel::kAvx, __builtin_cpu_supports("avx") != 0);
  EXPECT_EQ(level >= VectorLevel::kAvx2, __builtin_cpu_supports("avx2") != 0);
  if (level >= VectorLevel::kAvx512f) {
    EXPECT_TRUE(__builtin_cpu_supports("avx512f"));
  }
}

TEST(CpuFeatures, LimitsNestAndRestore) {
  const VectorLevel detected = detected_vector_level();
  EXPECT_EQ(active_vector_level(), detected);
  {
    ScopedVectorLevelLimit outer(VectorLevel::kAvx);
    const VectorLevel lowered = detected < VectorLevel::kAvx ? detected : VectorLevel::kAvx;
    EXPECT_EQ(active_vector_level(), lowered);
    {
      ScopedVectorLevelLimit inner(VectorLevel::kScalar);
      EXPECT_EQ(active_vector_level(), VectorLevel::kScalar);
      // A higher inner limit never raises the level above the outer one.
      ScopedVectorLevelLimit higher(VectorLevel::kAvx512f);
      EXPECT_EQ(active_vector_level(), VectorLevel::kScalar);
    }
    EXPECT_EQ(active_vector_level(), lowered);
  }
  EXPECT_EQ(active_vector_level(), detected);
}

TEST(CpuFeatures, NamesAndProcessorCount) {
  EXPECT_STREQ(vector_level_name(VectorLevel::kScalar), "scalar");
  EXPECT_STREQ(vector_level_name(VectorLevel::kAvx512f), "avx512f");
  EXPECT_GE(logical_processor_count(), 1u);
}

}  // namespace
}  // namespace veltrane::cpu
