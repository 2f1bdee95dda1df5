// Every block form on every instruction set the processor has gives the
// scalar function's bits, on the tables and on random inputs from a fixed
// seed in five classes (small, the working range, past the thresholds, any
// bit pattern, large and ordinary mixed), at every block length a vector form can leave as a tail;
// and pow of one base over the same exponents.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/math/lanes_scalar.hpp"
#include "core/math/math.hpp"
#include "core/math/math_isa.hpp"
#include "core/math/math_log.hpp"
#include "math_inputs.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/sanitizers.hpp"

namespace veltrane::math {
namespace {

#ifdef VT_TEST_SANITIZED
constexpr std::size_t kRandomPerClass = std::size_t{1} << 15;
#else
constexpr std::size_t kRandomPerClass = std::size_t{1} << 20;
#endif

std::vector<MathIsa> vector_isas() {
  std::vector<MathIsa> out{MathIsa::Sse2};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Avx2) out.push_back(MathIsa::Avx2);
  if (level >= cpu::VectorLevel::Avx512f) out.push_back(MathIsa::Avx512);
  return out;
}

// Gains in decibels over 20 as the dynamics units raise 10 to them: a
// reduction's range, plain zeros among them, and ones of either sign.
std::vector<double> gain_exponents() {
  std::mt19937_64 random(0x9a1);
  std::uniform_real_distribution<double> db(-120.0, 40.0);
  std::vector<double> out(4096);
  for (double& e : out) e = db(random) / 20.0;
  for (std::size_t i = 0; i < out.size(); i += 37) out[i] = 0.0;
  for (std::size_t i = 5; i < out.size(); i += 53) out[i] = -0.0;
  return out;
}

std::vector<double> random_inputs() {
  std::mt19937_64 random(20261229);
  std::vector<double> out;
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  for (std::size_t i = 0; i < kRandomPerClass; ++i) out.push_back(uniform(-1.0, 1.0));
  for (std::size_t i = 0; i < kRandomPerClass; ++i) out.push_back(uniform(-40.0, 40.0));
  for (std::size_t i = 0; i < kRandomPerClass; ++i) out.push_back(uniform(-800.0, 800.0));
  for (std::size_t i = 0; i < kRandomPerClass; ++i) out.push_back(std::bit_cast<double>(random()));
  // Past the short reduction of sin and cos, with ordinary lanes beside.
  for (std::size_t i = 0; i < kRandomPerClass / 4; ++i) {
    out.push_back(uniform(-0x1p24, 0x1p24));
    out.push_back(uniform(-4.0, 4.0));
  }
  return out;
}

using BlockF64 = void (*)(MathIsa, std::span<const double>, std::span<double>);
using BlockF32 = void (*)(MathIsa, std::span<const float>, std::span<float>);

struct Function {
  const char* name;
  BlockF64 f64;
  BlockF32 f32;
};

const Function kFunctions[] = {{"exp", exp_block, exp_block},
                               {"expm1", expm1_block, expm1_block},
                               {"tanh", tanh_block, tanh_block},
                               {"sin", sin_block, sin_block},
                               {"cos", cos_block, cos_block},
                               {"sin_turns", sin_turns_block, sin_turns_block},
                               {"cos_turns", cos_turns_block, cos_turns_block},
                               {"tan", tan_block, tan_block},
                               {"log", log_block, log_block},
                               {"log2", log2_block, log2_block},
                               {"log1p", log1p_block, log1p_block},
                               {"exp2", exp2_block, exp2_block},
                               {"log10", log10_block, log10_block}};

// The first element whose bits differ, named with its input.
template <class T>
::testing::AssertionResult same_bits(const std::vector<T>& in, const std::vector<T>& expected,
                                     const std::vector<T>& actual, const std::string& what) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (std::memcmp(&expected[i], &actual[i], sizeof(T)) != 0) {
      return ::testing::AssertionFailure()
             << what << ": element " << i << " of " << in.size() << ", input " << std::hexfloat
             << static_cast<double>(in[i]) << ": " << static_cast<double>(actual[i]) << ", scalar "
             << static_cast<double>(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(MathLanes, EveryInstructionSetGivesTheScalarBits) {
  std::vector<double> in64 = testing::table_f64();
  const std::vector<double> turns = testing::table_turns();
  in64.insert(in64.end(), turns.begin(), turns.end());
  const std::vector<double> random = random_inputs();
  in64.insert(in64.end(), random.begin(), random.end());
  std::vector<float> in32 = testing::table_f32();
  for (double x : random) in32.push_back(static_cast<float>(x));
  for (const Function& f : kFunctions) {
    std::vector<double> scalar64(in64.size());
    std::vector<float> scalar32(in32.size());
    f.f64(MathIsa::Scalar, in64, scalar64);
    f.f32(MathIsa::Scalar, in32, scalar32);
    for (MathIsa isa : vector_isas()) {
      std::vector<double> out64(in64.size());
      std::vector<float> out32(in32.size());
      f.f64(isa, in64, out64);
      f.f32(isa, in32, out32);
      const std::string what = std::string(f.name) + " on " + math_isa_name(isa);
      ASSERT_TRUE(same_bits(in64, scalar64, out64, what + " binary64"));
      ASSERT_TRUE(same_bits(in32, scalar32, out32, what + " binary32"));
    }
  }
}

TEST(MathLanes, TailsAndSharedSpansGiveTheScalarBits) {
  const std::vector<double> table = testing::table_f64();
  for (const Function& f : kFunctions) {
    for (MathIsa isa : vector_isas()) {
      for (std::size_t length = 0; length <= 19; ++length) {
        const std::vector<double> in(table.begin() + 100, table.begin() + 100 + length);
        std::vector<double> out(length);
        for (std::size_t i = 0; i < length; ++i) {
          f.f64(MathIsa::Scalar, std::span(in).subspan(i, 1), std::span(out).subspan(i, 1));
        }
        std::vector<double> shared = in;
        f.f64(isa, shared, shared);
        ASSERT_TRUE(same_bits(in, out, shared,
                              std::string(f.name) + " in place on " + math_isa_name(isa) +
                                  ", length " + std::to_string(length)));
      }
    }
  }
  std::vector<double> three(3);
  std::vector<double> two(2);
  EXPECT_THROW(tanh_block(MathIsa::Scalar, three, two), std::exception);
}

TEST(MathLanes, SlowlyMovingArgumentsGiveTheScalarBits) {
  // Groups of lanes that mostly share a quadrant, some that do not, and the
  // specials among them, whole and at every offset and tail length.
  const std::vector<double> in64 = testing::table_slow_trig();
  std::vector<float> in32;
  for (double x : in64) in32.push_back(static_cast<float>(x));
  for (const Function& f : kFunctions) {
    std::vector<double> scalar64(in64.size());
    std::vector<float> scalar32(in32.size());
    f.f64(MathIsa::Scalar, in64, scalar64);
    f.f32(MathIsa::Scalar, in32, scalar32);
    for (MathIsa isa : vector_isas()) {
      std::vector<double> out64(in64.size());
      std::vector<float> out32(in32.size());
      f.f64(isa, in64, out64);
      f.f32(isa, in32, out32);
      const std::string what = std::string(f.name) + " on " + math_isa_name(isa);
      ASSERT_TRUE(same_bits(in64, scalar64, out64, what + " binary64"));
      ASSERT_TRUE(same_bits(in32, scalar32, out32, what + " binary32"));
      for (std::size_t start = 0; start < 64; ++start) {
        for (std::size_t length = 0; length <= 19; ++length) {
          const std::size_t from = start * 131;
          const std::vector<double> in(in64.begin() + from, in64.begin() + from + length);
          const std::vector<double> want(scalar64.begin() + from, scalar64.begin() + from + length);
          std::vector<double> out(length);
          f.f64(isa, in, out);
          ASSERT_TRUE(same_bits(
              in, want, out,
              what + ", offset " + std::to_string(from) + ", length " + std::to_string(length)));
        }
      }
    }
  }
}

TEST(MathLanes, PowOfOneBaseGivesTheScalarBits) {
  // Decibel gains, a sweep's ratio, the specials of C's rules and negative
  // bases, each over the exponents of the tables and the random classes.
  const double inf = std::numeric_limits<double>::infinity();
  const double bases[] = {10.0,   0x1.2cp4,
                          0.5,    2.0,
                          1.0,    -1.0,
                          -2.0,   0.0,
                          -0.0,   inf,
                          -inf,   std::numeric_limits<double>::quiet_NaN(),
                          1e-300, std::numeric_limits<double>::denorm_min()};
  std::vector<double> y = testing::table_f64();
  const std::vector<double> logs = testing::table_log();
  y.insert(y.end(), logs.begin(), logs.end());
  std::vector<double> random = random_inputs();
  random.resize(random.size() / 8);
  y.insert(y.end(), random.begin(), random.end());
  // Exponents of gains in decibels over 20, whose whole groups take the
  // positive bases' short path.
  const std::size_t gains_at = y.size();
  const std::vector<double> gains = gain_exponents();
  y.insert(y.end(), gains.begin(), gains.end());
  const std::size_t common = y.size();
  for (const double base : bases) {
    // Runs of exponents that take base^y to either side of e^708 and
    // e^-708, where the short path ends.
    y.resize(common);
    const double l = std::log(std::fabs(base));
    if (std::isfinite(l) && l != 0.0) {
      for (double target : {707.99, 708.0, 708.01, -707.99, -708.0, -708.01, 700.0, -700.0}) {
        double v = target / l;
        for (int k = 0; k < 6; ++k, v = std::nextafter(v, 2.0 * v)) y.push_back(v);
      }
    }
    std::vector<double> expected(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) expected[i] = pow(base, y[i]);
    // The scalar pow's short path for positive bases gives the bits of the
    // steps with all of C's rules.
    std::vector<double> full(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) full[i] = lanes::pow<lanes::ScalarLanes>(base, y[i]);
    ASSERT_TRUE(same_bits(y, full, expected, "pow with every rule"));
    std::vector<double> scalar(y.size());
    pow_block(MathIsa::Scalar, base, y, scalar);
    ASSERT_TRUE(same_bits(y, expected, scalar, "pow scalar block"));
    for (MathIsa isa : vector_isas()) {
      std::vector<double> out(y.size());
      pow_block(isa, base, y, out);
      std::ostringstream what;
      what << "pow of " << std::hexfloat << base << " on " << math_isa_name(isa);
      ASSERT_TRUE(same_bits(y, expected, out, what.str()));
      // Every tail length, in place, of the tables and of the gains.
      for (const std::size_t from : {std::size_t{300}, gains_at}) {
        for (std::size_t length = 0; length <= 19; ++length) {
          std::vector<double> shared(y.begin() + from, y.begin() + from + length);
          const std::vector<double> in = shared;
          pow_block(isa, base, shared, shared);
          const std::vector<double> want(expected.begin() + from, expected.begin() + from + length);
          ASSERT_TRUE(same_bits(in, want, shared, what.str() + " in place"));
        }
      }
    }
  }
  std::vector<double> three(3);
  std::vector<double> two(2);
  EXPECT_THROW(pow_block(MathIsa::Scalar, 10.0, three, two), std::exception);
}

TEST(MathLanes, TheDecibelsBaseTakesTheLogarithmOfItsOwnForm) {
  // pow_block of 10 takes its logarithm as constants: the pair that the
  // lanes compute for it, bit for bit.
  const lanes::Pair<lanes::ScalarLanes> la =
      lanes::pow_base_log<lanes::ScalarLanes>(lanes::ScalarLanes::set(10.0));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(la.hi), std::bit_cast<std::uint64_t>(kPowLog10Hi));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(la.lo), std::bit_cast<std::uint64_t>(kPowLog10Lo));
}

TEST(MathLanes, TheAvx2FormsGiveTheSameBitsWithAndWithoutFusedProducts) {
  // The AVX2 level takes the fused multiply-add where the processor has it,
  // so the plain AVX2 forms run only on the processors without: both
  // directly, on the tables and random inputs, against each other.
  if (cpu::detected_vector_level() < cpu::VectorLevel::Avx2 || !__builtin_cpu_supports("fma")) {
    GTEST_SKIP() << "no AVX2 with FMA on this processor";
  }
  std::vector<double> in = testing::table_f64();
  for (const auto& table : {testing::table_log(), testing::table_slow_trig()}) {
    in.insert(in.end(), table.begin(), table.end());
  }
  const std::vector<double> random = random_inputs();
  in.insert(in.end(), random.begin(), random.begin() + (std::ptrdiff_t{1} << 18));
  const std::vector<double> gains = gain_exponents();
  in.insert(in.end(), gains.begin(), gains.end());
  std::vector<double> plain(in.size());
  std::vector<double> fused(in.size());
  const auto same = [&](const std::string& name) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (std::bit_cast<std::uint64_t>(plain[i]) != std::bit_cast<std::uint64_t>(fused[i])) {
        ADD_FAILURE() << name << " of " << in[i] << " (bits " << std::bit_cast<std::uint64_t>(in[i])
                      << "): " << plain[i] << " and " << fused[i];
        return;
      }
    }
  };
  for (std::size_t f = 0; f < kFunctionCount; ++f) {
    kAvx2Forms.f64[f](in.data(), plain.data(), in.size());
    kAvx2FmaForms.f64[f](in.data(), fused.data(), in.size());
    same("function " + std::to_string(f));
  }
  for (const double base : {10.0, 0.5, 3.7e-200, -2.0}) {
    kAvx2Forms.pow_f64(base, in.data(), plain.data(), in.size());
    kAvx2FmaForms.pow_f64(base, in.data(), fused.data(), in.size());
    same("pow of " + std::to_string(base));
  }
  kAvx2Forms.pow_f64_of_log(10.0, kPowLog10Hi, kPowLog10Lo, in.data(), plain.data(), in.size());
  kAvx2FmaForms.pow_f64_of_log(10.0, kPowLog10Hi, kPowLog10Lo, in.data(), fused.data(), in.size());
  same("pow of 10 with its logarithm given");
}

}  // namespace
}  // namespace veltrane::math
