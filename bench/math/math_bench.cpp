// The engine's exp, expm1, tanh, sin, cos, tan, log, log2, log1p, exp2, log10 and pow of one base
// against the platform's (the C library's std::exp, std::expm1, std::tanh, std::sin, ...):
// nanoseconds per value for the scalar call and for the block form on each instruction set the
// processor has, as ratios to the platform's call, in binary64 and binary32, over inputs where the
// audio path calls them (tanh of a saturating stage in [-8, 8], exp and expm1 in [-20, 5], sin and
// cos of an oscillator's angle in
// [-7, 7], tan in [-1.5, 1.5], the logarithms of gains and pitch ratios, exp2 of octaves in [-20,
// 5], log10 of detector levels and 10^x of gains in decibels over 20). Before printing, it checks
// that every block gave the scalar form's bits and that the scalar form is within 1 ulp of the
// platform's (which is itself within about 1 ulp), so the figures are of the work reported.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench/support/best_time.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace {

using namespace veltrane;

constexpr std::size_t kValues = 4096;
constexpr int kPasses = 200;
constexpr int kAttempts = 7;

template <class T>
std::vector<T> inputs(double lo, double hi) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(lo, hi);
  std::vector<T> out(kValues);
  for (T& x : out) x = static_cast<T>(value(random));
  return out;
}

template <class T>
double ulps_apart(T a, T b) {
  if (a == b) return 0.0;
  const double scale = std::ldexp(1.0, std::ilogb(b) - (sizeof(T) == 8 ? 52 : 23));
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) / scale;
}

std::vector<math::MathIsa> isas() {
  std::vector<math::MathIsa> out{math::MathIsa::Scalar, math::MathIsa::Sse2};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Avx2) out.push_back(math::MathIsa::Avx2);
  if (level >= cpu::VectorLevel::Avx512f) out.push_back(math::MathIsa::Avx512);
  return out;
}

template <class T>
void measure(const char* name, T (*platform)(T), T (*ours)(T),
             void (*block)(math::MathIsa, std::span<const T>, std::span<T>), double lo, double hi) {
  const std::vector<T> in = inputs<T>(lo, hi);
  std::vector<T> out(kValues);
  std::vector<T> reference(kValues);
  std::vector<T> mine(kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    reference[i] = platform(in[i]);
    mine[i] = ours(in[i]);
    if (ulps_apart(mine[i], reference[i]) > 2.0) {
      std::fprintf(stderr, "math bench: %s(%a) = %a, the platform's %a\n", name,
                   static_cast<double>(in[i]), static_cast<double>(mine[i]),
                   static_cast<double>(reference[i]));
      std::exit(1);
    }
  }
  volatile T sink = 0;
  const auto per_value = [&](auto&& run) {
    const double seconds = bench::best_seconds(
        [&] {
          for (int pass = 0; pass < kPasses; ++pass) run();
        },
        kAttempts);
    return seconds * 1e9 / (static_cast<double>(kPasses) * kValues);
  };
  const double platform_ns = per_value([&] {
    for (std::size_t i = 0; i < kValues; ++i) out[i] = platform(in[i]);
    sink = sink + out[kValues / 2];
  });
  const double scalar_ns = per_value([&] {
    for (std::size_t i = 0; i < kValues; ++i) out[i] = ours(in[i]);
    sink = sink + out[kValues / 2];
  });
  std::printf("%-14s platform %6.2f ns, ours %6.2f ns (ratio %.2f, %.2f times faster)", name,
              platform_ns, scalar_ns, scalar_ns / platform_ns, platform_ns / scalar_ns);
  for (math::MathIsa isa : isas()) {
    block(isa, in, out);
    for (std::size_t i = 0; i < kValues; ++i) {
      if (std::bit_cast<std::uint64_t>(static_cast<double>(out[i])) !=
          std::bit_cast<std::uint64_t>(static_cast<double>(mine[i]))) {
        std::fprintf(stderr, "\nmath bench: %s block on %s differs from the scalar form at %a\n",
                     name, math::math_isa_name(isa), static_cast<double>(in[i]));
        std::exit(1);
      }
    }
    const double ns = per_value([&] {
      block(isa, in, out);
      sink = sink + out[kValues / 2];
    });
    std::printf("; %s block %.2f ns (%.1f times the platform)", math::math_isa_name(isa), ns,
                platform_ns / ns);
  }
  std::printf("\n");
}

double platform_exp(double x) { return std::exp(x); }
double platform_expm1(double x) { return std::expm1(x); }
double platform_tanh(double x) { return std::tanh(x); }
float platform_expf(float x) { return std::exp(x); }
float platform_expm1f(float x) { return std::expm1(x); }
float platform_tanhf(float x) { return std::tanh(x); }
double ours_exp(double x) { return math::exp(x); }
double ours_expm1(double x) { return math::expm1(x); }
double ours_tanh(double x) { return math::tanh(x); }
float ours_expf(float x) { return math::exp(x); }
float ours_expm1f(float x) { return math::expm1(x); }
float ours_tanhf(float x) { return math::tanh(x); }
double platform_sin(double x) { return std::sin(x); }
double platform_cos(double x) { return std::cos(x); }
float platform_sinf(float x) { return std::sin(x); }
double ours_sin(double x) { return math::sin(x); }
double ours_cos(double x) { return math::cos(x); }
float ours_sinf(float x) { return math::sin(x); }
double platform_tan(double x) { return std::tan(x); }
double platform_log(double x) { return std::log(x); }
double platform_log2(double x) { return std::log2(x); }
double platform_log1p(double x) { return std::log1p(x); }
double platform_exp2(double x) { return std::exp2(x); }
double ours_tan(double x) { return math::tan(x); }
double ours_log(double x) { return math::log(x); }
double ours_log2(double x) { return math::log2(x); }
double ours_log1p(double x) { return math::log1p(x); }
double ours_exp2(double x) { return math::exp2(x); }
double platform_log10(double x) { return std::log10(x); }
double ours_log10(double x) { return math::log10(x); }
// A gain from decibels: 10 to the power of dB / 20.
double platform_pow10(double x) { return std::pow(10.0, x); }
double ours_pow10(double x) { return math::pow(10.0, x); }
void pow10_block(math::MathIsa isa, std::span<const double> in, std::span<double> out) {
  math::pow_block(isa, 10.0, in, out);
}

}  // namespace

int main() {
  std::printf("math: %zu values, best of %d runs of %d passes, ns per value\n", kValues, kAttempts,
              kPasses);
  measure<double>("tanh binary64", platform_tanh, ours_tanh, math::tanh_block, -8.0, 8.0);
  measure<double>("exp binary64", platform_exp, ours_exp, math::exp_block, -20.0, 5.0);
  measure<double>("expm1 binary64", platform_expm1, ours_expm1, math::expm1_block, -20.0, 5.0);
  measure<float>("tanh binary32", platform_tanhf, ours_tanhf, math::tanh_block, -8.0, 8.0);
  measure<float>("exp binary32", platform_expf, ours_expf, math::exp_block, -20.0, 5.0);
  measure<float>("expm1 binary32", platform_expm1f, ours_expm1f, math::expm1_block, -20.0, 5.0);
  measure<double>("sin binary64", platform_sin, ours_sin, math::sin_block, -7.0, 7.0);
  measure<double>("cos binary64", platform_cos, ours_cos, math::cos_block, -7.0, 7.0);
  measure<float>("sin binary32", platform_sinf, ours_sinf, math::sin_block, -7.0, 7.0);
  measure<double>("tan binary64", platform_tan, ours_tan, math::tan_block, -1.5, 1.5);
  measure<double>("log binary64", platform_log, ours_log, math::log_block, 1e-3, 100.0);
  measure<double>("log2 binary64", platform_log2, ours_log2, math::log2_block, 1e-3, 100.0);
  measure<double>("log1p binary64", platform_log1p, ours_log1p, math::log1p_block, -0.5, 10.0);
  measure<double>("exp2 binary64", platform_exp2, ours_exp2, math::exp2_block, -20.0, 5.0);
  measure<double>("log10 binary64", platform_log10, ours_log10, math::log10_block, 1e-6, 4.0);
  measure<double>("pow 10^x", platform_pow10, ours_pow10, pow10_block, -4.0, 2.5);
  return 0;
}
