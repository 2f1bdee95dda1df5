// The system's discrete Fourier transform: an in-place radix-2
// decimation-in-time FFT over separate real and imaginary arrays, with its
// twiddles and bit-reversal swaps prepared once per power-of-two size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::fft {

struct FftSwapPair {
  std::uint32_t i;
  std::uint32_t r;  // i bit-reversed; always greater than i
};

// The plan for one size. Twiddles are stored stage by stage, widest first:
// the stage of half-size h holds h entries from index n - 2h, each an exact
// copy of the widest stage's entry at the same angle. Immutable once built;
// may be shared by any number of threads.
template <class T>
struct PreparedFft {
  std::vector<T> cos_twiddles;          // n - 1 values
  std::vector<T> sin_twiddles;          // n - 1 values
  std::vector<FftSwapPair> swap_pairs;  // increasing i
  std::uint64_t size = 0;               // n: a power of two in [2, 2^32]
};

// What a plan of a given size holds, for reserving its storage in advance.
struct FftStorageCounts {
  std::uint64_t cos_twiddles;
  std::uint64_t sin_twiddles;
  std::uint64_t swap_pairs;
};

// Where a budgeted forward transform stands. Start from all zeros; the
// transform is complete when half_size equals the plan's size.
struct FftProgress {
  std::uint64_t swaps_done = 0;
  std::uint64_t half_size = 0;  // 0 before the first call (treated as 1)
  std::uint64_t butterflies_done = 0;
};

// Builds the plan (allocates; not for the audio thread). A size that is not
// a power of two of at least 2, or above 2^32, is an internal error.
template <class T>
PreparedFft<T> prepared_fft_plan(std::uint64_t n);
extern template PreparedFft<double> prepared_fft_plan<double>(std::uint64_t n);
extern template PreparedFft<float> prepared_fft_plan<float>(std::uint64_t n);

// The same size checks as prepared_fft_plan, without building anything.
FftStorageCounts prepared_fft_storage_counts(std::uint64_t n);

// Unscaled transforms in place: forward uses e^(-2 pi i jk/n), inverse
// e^(+2 pi i jk/n), so forward then inverse multiplies by n. Both arrays must
// hold exactly the plan's size (an internal error otherwise). They allocate
// nothing.
void prepared_fft_forward(const PreparedFft<double>& plan, std::span<double> real,
                          std::span<double> imaginary);
void prepared_fft_forward(const PreparedFft<float>& plan, std::span<float> real,
                          std::span<float> imaginary);
void prepared_fft_inverse(const PreparedFft<double>& plan, std::span<double> real,
                          std::span<double> imaginary);
void prepared_fft_inverse(const PreparedFft<float>& plan, std::span<float> real,
                          std::span<float> imaginary);

// Advances the forward transform by at most `budget` work units (one per swap
// pair and per butterfly) and returns true once it is complete. Repeated calls
// with the same arrays and progress give exactly prepared_fft_forward's
// result. Audio-safe: allocates nothing and does bounded work.
bool prepared_fft_forward_steps(const PreparedFft<float>& plan, std::span<float> real,
                                std::span<float> imaginary, FftProgress& progress,
                                std::uint64_t budget);

}  // namespace veltrane::fft
