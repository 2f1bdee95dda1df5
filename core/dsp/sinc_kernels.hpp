// The filtering kernels behind the sinc readers: one, four or eight prepared
// reads per call, in SSE2, AVX and AVX-512F forms. Every form of a reduction
// mode gives the same bits; only speed differs. All run on the audio thread.
//
// This header is included by translation units compiled for AVX and AVX-512F,
// so it holds plain data and declarations only: an inline function here could
// be emitted with wide instructions and then shared with baseline code.
#pragma once

#include <cstdint>

namespace veltrane::dsp {

// One read's result: the two channels at the read point.
struct SincPair {
  float left;
  float right;
};

// Where one read lands in the table and in the channel.
struct SincAddress {
  std::int64_t start;  // channel index of tap 0: floor(position) - 31
  std::uint32_t level;
  std::uint32_t phase;
  double t;  // blend from phase P toward P + 1
  double u;  // blend from level L toward L + 1
};

// A read ready for filtering: its 64-sample windows (in the channel itself or
// in a caller-owned copy) and its address.
struct PreparedSincRead {
  const float* left;
  const float* right;
  SincAddress address;
};

// `table` is the first value of the coefficient table; the read count is
// fixed by the kernel (one, four or eight); results are written in order.
using SincReadKernel = void (*)(const float* table, const PreparedSincRead* reads, SincPair* out);

// Addresses eight reads whose positions lie in [0, 2^31) and steps in [0, 2].
using SincAddressEight = void (*)(const double* positions, const double* steps, SincAddress* out);

namespace sinc_kernels {

void ordered_one_sse2(const float* table, const PreparedSincRead* reads, SincPair* out);
void ordered_four_sse2(const float* table, const PreparedSincRead* reads, SincPair* out);
void ordered_eight_sse2(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_one_sse2(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_four_sse2(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_eight_sse2(const float* table, const PreparedSincRead* reads, SincPair* out);

void ordered_one_avx(const float* table, const PreparedSincRead* reads, SincPair* out);
void ordered_four_avx(const float* table, const PreparedSincRead* reads, SincPair* out);
void ordered_eight_avx(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_one_avx(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_four_avx(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_eight_avx(const float* table, const PreparedSincRead* reads, SincPair* out);

void ordered_eight_avx512(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_one_avx512(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_four_avx512(const float* table, const PreparedSincRead* reads, SincPair* out);
void balanced_eight_avx512(const float* table, const PreparedSincRead* reads, SincPair* out);
void address_eight_avx512(const double* positions, const double* steps, SincAddress* out);

}  // namespace sinc_kernels
}  // namespace veltrane::dsp
