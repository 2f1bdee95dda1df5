#include "platform/cpu/cpu_features.hpp"

#include <gtest/gtest.h>

namespace veltrane::cpu {
namespace {

TEST(CpuFeatures, DetectionAgreesWithCompilerBuiltins) {
  // The builtins check CPUID and the OS's register state like we do.
  __builtin_cpu_init();
  VectorLevel level = detected_vector_level();
  EXPECT_EQ(level >= VectorLevel::Sse41, __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(level >= VectorLevel::Sse41, sse41_supported());
  EXPECT_EQ(level >= VectorLevel::Avx, __builtin_cpu_supports("avx") != 0);
  EXPECT_EQ(level >= VectorLevel::Avx2, __builtin_cpu_supports("avx2") != 0);
  if (level >= VectorLevel::Avx512f) {
    EXPECT_TRUE(__builtin_cpu_supports("avx512f"));
  }
}

TEST(CpuFeatures, LimitsNestAndRestore) {
  const VectorLevel detected = detected_vector_level();
  EXPECT_EQ(active_vector_level(), detected);
  {
    ScopedVectorLevelLimit outer(VectorLevel::Avx);
    const VectorLevel lowered = detected < VectorLevel::Avx ? detected : VectorLevel::Avx;
    EXPECT_EQ(active_vector_level(), lowered);
    {
      ScopedVectorLevelLimit inner(VectorLevel::Scalar);
      EXPECT_EQ(active_vector_level(), VectorLevel::Scalar);
      // A higher inner limit never raises the level above the outer one.
      ScopedVectorLevelLimit higher(VectorLevel::Avx512f);
      EXPECT_EQ(active_vector_level(), VectorLevel::Scalar);
    }
    EXPECT_EQ(active_vector_level(), lowered);
  }
  EXPECT_EQ(active_vector_level(), detected);
}

TEST(CpuFeatures, NamesAndProcessorCount) {
  EXPECT_STREQ(vector_level_name(VectorLevel::Scalar), "scalar");
  EXPECT_STREQ(vector_level_name(VectorLevel::Sse41), "sse4.1");
  EXPECT_STREQ(vector_level_name(VectorLevel::Avx512f), "avx512f");
  EXPECT_GE(logical_processor_count(), 1u);
}

}  // namespace
}  // namespace veltrane::cpu
