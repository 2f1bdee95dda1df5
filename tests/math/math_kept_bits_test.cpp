// tanh, exp and expm1 keep their bits: the engine's render digests depend on
// them, so a faster form must give the same bits for every input. A digest of
// each function's results over dense inputs (every binade of both signs, the
// specials and thresholds, and random inputs from fixed seeds; binary32 every
// 1021st bit pattern) is fixed here, for the scalar calls and for the block
// forms of every instruction set the processor has, at block lengths that
// leave every kind of tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/math/math.hpp"
#include "math_inputs.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::math {
namespace {

std::vector<MathIsa> kept_bits_isas() {
  std::vector<MathIsa> out{MathIsa::Scalar, MathIsa::Sse2};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Avx2) out.push_back(MathIsa::Avx2);
  if (level >= cpu::VectorLevel::Avx512f) out.push_back(MathIsa::Avx512);
  return out;
}

std::vector<double> kept_bits_inputs_f64() {
  std::vector<double> out = testing::table_f64();
  std::mt19937_64 random(0x6b657074);
  const auto significands = [&](int e, int count) {
    const double base = std::ldexp(1.0, e);
    for (const double sign : {1.0, -1.0}) {
      for (int i = 0; i < count; ++i) {
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        out.push_back(sign * mantissa * base);
      }
    }
  };
  // Every binade, densest where the functions compute rather than saturate.
  for (int e = -1074; e <= 1023; ++e) significands(e, e >= -60 && e <= 6 ? 1 << 14 : 16);
  std::uniform_real_distribution<double> working(-40.0, 40.0);
  for (int i = 0; i < (1 << 20); ++i) out.push_back(working(random));
  std::uniform_real_distribution<double> wide(-800.0, 800.0);
  for (int i = 0; i < (1 << 18); ++i) out.push_back(wide(random));
  for (int i = 0; i < (1 << 18); ++i) out.push_back(std::bit_cast<double>(random()));
  return out;
}

std::vector<float> kept_bits_inputs_f32() {
  std::vector<float> out = testing::table_f32();
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 1021) {
    out.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  return out;
}

// FNV-1a over the results' bits, in order.
template <class T>
std::uint64_t kept_bits_digest(const std::vector<T>& values) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const T& v : values) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3u;
  }
  return h;
}

struct KeptFunction {
  const char* name;
  double (*call64)(double);
  float (*call32)(float);
  void (*block64)(MathIsa, std::span<const double>, std::span<double>);
  void (*block32)(MathIsa, std::span<const float>, std::span<float>);
  std::uint64_t digest64;
  std::uint64_t digest32;
};

const KeptFunction kKeptFunctions[] = {
    {"tanh", [](double x) { return tanh(x); }, [](float x) { return tanh(x); }, tanh_block,
     tanh_block, 11748565880766753209u, 8358344442321587330u},
    {"exp", [](double x) { return exp(x); }, [](float x) { return exp(x); }, exp_block, exp_block,
     7754927943274364042u, 5632735074007681949u},
    {"expm1", [](double x) { return expm1(x); }, [](float x) { return expm1(x); }, expm1_block,
     expm1_block, 3122614981195752602u, 6604977858529657487u},
};

// The block form over the whole input in pieces of a cycle of lengths
// (shorter than a group, a group and a tail, several steps of groups and
// tails of every size), each piece in place.
template <class T, class Block>
std::vector<T> in_pieces(MathIsa isa, Block block, const std::vector<T>& in) {
  static constexpr std::size_t kLengths[] = {1, 3, 4, 7, 16, 19, 23, 31, 37, 64, 101, 4096};
  std::vector<T> out = in;
  std::size_t at = 0;
  for (std::size_t k = 0; at < out.size(); ++k) {
    const std::size_t length = std::min(kLengths[k % std::size(kLengths)], out.size() - at);
    const std::span<T> piece(out.data() + at, length);
    block(isa, piece, piece);
    at += length;
  }
  return out;
}

TEST(MathKeptBits, EveryFormGivesTheFixedBitsOfTanhExpAndExpm1) {
  const std::vector<double> in64 = kept_bits_inputs_f64();
  const std::vector<float> in32 = kept_bits_inputs_f32();
  for (const KeptFunction& f : kKeptFunctions) {
    std::vector<double> out64(in64.size());
    std::vector<float> out32(in32.size());
    for (std::size_t i = 0; i < in64.size(); ++i) out64[i] = f.call64(in64[i]);
    for (std::size_t i = 0; i < in32.size(); ++i) out32[i] = f.call32(in32[i]);
    EXPECT_EQ(kept_bits_digest(out64), f.digest64) << f.name << " binary64, scalar calls";
    EXPECT_EQ(kept_bits_digest(out32), f.digest32) << f.name << " binary32, scalar calls";
    for (const MathIsa isa : kept_bits_isas()) {
      const std::string where = std::string(f.name) + " block on " + math_isa_name(isa);
      f.block64(isa, in64, out64);
      EXPECT_EQ(kept_bits_digest(out64), f.digest64) << where << ", binary64";
      f.block32(isa, in32, out32);
      EXPECT_EQ(kept_bits_digest(out32), f.digest32) << where << ", binary32";
      EXPECT_EQ(kept_bits_digest(in_pieces(isa, f.block64, in64)), f.digest64)
          << where << ", binary64 in pieces";
      EXPECT_EQ(kept_bits_digest(in_pieces(isa, f.block32, in32)), f.digest32)
          << where << ", binary32 in pieces";
    }
  }
}

}  // namespace
}  // namespace veltrane::math
