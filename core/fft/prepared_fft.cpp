/*
 * Turns a power-of-two size into a reusable plan of twiddles and bit-reversal swaps, then runs
 * forward or inverse transforms over caller-owned arrays with it. A transform first applies the
 * swaps, then goes through log2(n) butterfly stages whose half-size h doubles from 1 to n/2, each
 * reading its own slice of the twiddle arrays. The budgeted variant does the same work in the same
 * order but keeps its position in a progress record, so it can stop after any swap or butterfly.
 * The plan is only read while transforming; the data arrays and the progress record are what
 * change.
 */
#include "core/fft/prepared_fft.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/fft/recorded_twiddles.hpp"
#include "core/math/exact_math.hpp"

namespace veltrane::fft {
namespace {

// At 2^32 the largest index is 2^32 - 1, the last one that the 32-bit fields of FftSwapPair can
// hold.
constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 32;

// log2(n) after the size checks every plan and count goes through.
int checked_log2(std::uint64_t n) {
  base::ensure(n >= 2 && std::has_single_bit(n), "FFT size must be a power of two >= 2");
  base::ensure(n <= kMaxSize, "FFT size must fit the bit-reversal table");
  return std::countr_zero(n);
}

// Reverses all 32 bits by exchanging neighbouring bits, then pairs, then nibbles, and finally
// bytes. An input of 1 becomes 2, 8, 0x80 and then 0x80000000. Callers with fewer bits shift the
// result down.
std::uint32_t bit_reverse(std::uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(v);
}

template <class T>
constexpr T kTwoPi = T(6.283185307179586);

template <class T>
void check_arrays(const PreparedFft<T>& plan, std::span<T> real, std::span<T> imaginary) {
  // The loops after this check use raw pointers and plan indices without further bounds tests, so
  // a shorter array would be read and written past its end.
  base::ensure(real.size() == plan.size && imaginary.size() == plan.size,
               "FFT arrays must hold exactly the plan's size");
}

// Exchanges the pairs in [begin, end). An index occurs in at most one pair, because reversal is
// its own inverse and only the smaller index opens a pair. Splitting the list over several calls
// therefore gives the same arrangement as one pass.
template <class T>
void apply_swaps(const PreparedFft<T>& plan, T* real, T* imaginary, std::uint64_t begin,
                 std::uint64_t end) {
  for (std::uint64_t p = begin; p < end; ++p) {
    const FftSwapPair pair = plan.swap_pairs[p];
    std::swap(real[pair.i], real[pair.r]);
    std::swap(imaginary[pair.i], imaginary[pair.r]);
  }
}

// One butterfly: the bottom value turned by the twiddle (e^-i theta forward,
// e^+i theta inverse), then subtracted from and added to the top value.
template <bool kForward, class T>
inline void butterfly(T c, T s, T& top_real, T& top_imaginary, T& bottom_real,
                      T& bottom_imaginary) {
  const T x = bottom_real;
  const T y = bottom_imaginary;
  T w, v;
  if constexpr (kForward) {
    w = s * y + c * x;
    v = c * y - s * x;
  } else {
    w = c * x - s * y;
    v = s * x + c * y;
  }
  // The bottom values are written first because they need the old top values; the top is
  // overwritten only afterwards.
  bottom_real = top_real - w;
  bottom_imaginary = top_imaginary - v;
  top_real = w + top_real;
  top_imaginary = v + top_imaginary;
}

// Baseline SSE2 lanes for the wider stages. Each lane runs exactly the
// scalar butterfly, so the results are the same bits.
template <class T>
struct Lanes;

template <>
struct Lanes<double> {
  using V = __m128d;
  static constexpr std::uint64_t kCount = 2;
  // Unaligned access, since neither the caller's spans nor the twiddle slices promise 16-byte
  // alignment.
  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }
};

template <>
struct Lanes<float> {
  using V = __m128;
  static constexpr std::uint64_t kCount = 4;
  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
};

template <bool kForward, class T>
inline void butterflies(const T* cosines, const T* sines, T* top_real, T* top_imaginary,
                        T* bottom_real, T* bottom_imaginary, std::uint64_t h) {
  using L = Lanes<T>;
  // Stages narrower than one vector (h = 1 for double, h = 1 and 2 for float) run one value at a
  // time. From there on h is a power of two no smaller than the lane count, hence a multiple of
  // it, and the vector loop needs no tail.
  if (h < L::kCount) {
    for (std::uint64_t j = 0; j < h; ++j) {
      butterfly<kForward>(cosines[j], sines[j], top_real[j], top_imaginary[j], bottom_real[j],
                          bottom_imaginary[j]);
    }
    return;
  }
  for (std::uint64_t j = 0; j < h; j += L::kCount) {
    const auto c = L::load(cosines + j);
    const auto s = L::load(sines + j);
    const auto x = L::load(bottom_real + j);
    const auto y = L::load(bottom_imaginary + j);
    typename L::V w, v;
    if constexpr (kForward) {
      w = L::add(L::mul(s, y), L::mul(c, x));
      v = L::sub(L::mul(c, y), L::mul(s, x));
    } else {
      w = L::sub(L::mul(c, x), L::mul(s, y));
      v = L::add(L::mul(s, x), L::mul(c, y));
    }
    const auto tr = L::load(top_real + j);
    const auto ti = L::load(top_imaginary + j);
    L::store(bottom_real + j, L::sub(tr, w));
    L::store(bottom_imaginary + j, L::sub(ti, v));
    L::store(top_real + j, L::add(w, tr));
    L::store(top_imaginary + j, L::add(v, ti));
  }
}

template <bool kForward, class T>
void transform(const PreparedFft<T>& plan, std::span<T> real_span, std::span<T> imaginary_span) {
  check_arrays(plan, real_span, imaginary_span);
  T* real = real_span.data();
  T* imaginary = imaginary_span.data();
  const std::uint64_t n = plan.size;
  // The swaps must precede the stages: decimation in time takes its input in bit-reversed order
  // and leaves the result in natural order.
  apply_swaps(plan, real, imaginary, 0, plan.swap_pairs.size());
  for (std::uint64_t h = 1; h < n; h *= 2) {
    // Skips the wider stages' entries. For n = 8 the stages h = 4, 2 and 1 start at 0, 4 and 6.
    const T* cosines = plan.cos_twiddles.data() + (n - 2 * h);
    const T* sines = plan.sin_twiddles.data() + (n - 2 * h);
    for (std::uint64_t block = 0; block < n; block += 2 * h) {
      butterflies<kForward>(cosines, sines, real + block, imaginary + block, real + block + h,
                            imaginary + block + h, h);
    }
  }
}

template <class T>
RecordedTwiddles<T> recorded_twiddles_of() noexcept {
  if constexpr (sizeof(T) == sizeof(double)) {
    return recorded_twiddles_f64();
  } else {
    return recorded_twiddles_f32();
  }
}

// Entry i of the recorded size is the plan's angle i / stride.
template <class T>
void keep_recorded(std::vector<T>& twiddles, std::span<const RecordedTwiddle<T>> recorded,
                   std::uint64_t stride) {
  // Runs while the vectors hold only the widest stage, n/2 entries, so recorded indices must lie
  // below half the recorded size. With a stride of 4, entry 12 replaces twiddle 3, while entry 13
  // matches no angle of this plan and is skipped.
  for (const RecordedTwiddle<T>& entry : recorded) {
    if (entry.index % stride == 0) twiddles[entry.index / stride] = entry.value;
  }
}

}  // namespace

template <class T>
PreparedFft<T> prepared_fft_plan(std::uint64_t n) {
  const int m = checked_log2(n);
  PreparedFft<T> plan;
  plan.size = n;
  plan.cos_twiddles.reserve(n - 1);
  plan.sin_twiddles.reserve(n - 1);
  const T size = static_cast<T>(n);
  for (std::uint64_t i = 0; i < n / 2; ++i) {
    // Dividing by a power of two adds no rounding here, so the angle's error comes from converting
    // i and from the product.
    const T angle = (static_cast<T>(i) * kTwoPi<T>) / size;
    plan.cos_twiddles.push_back(math::exact::cos(angle));
    plan.sin_twiddles.push_back(math::exact::sin(angle));
  }
  // Up to the recorded size, the values the transforms were recorded with.
  const RecordedTwiddles<T> recorded = recorded_twiddles_of<T>();
  // Has to happen before the narrower stages are filled, so that their copies pick up the recorded
  // values too.
  if (n <= recorded.size) {
    const std::uint64_t stride = recorded.size / n;
    keep_recorded(plan.cos_twiddles, recorded.cosines, stride);
    keep_recorded(plan.sin_twiddles, recorded.sines, stride);
  }
  // Narrower stages copy the widest one so equal angles carry equal values.
  for (int stage = 1; stage < m; ++stage) {
    const std::uint64_t stride = std::uint64_t{1} << stage;
    for (std::uint64_t i = 0; i < n / 2; i += stride) {
      plan.cos_twiddles.push_back(plan.cos_twiddles[i]);
      plan.sin_twiddles.push_back(plan.sin_twiddles[i]);
    }
  }
  plan.swap_pairs.reserve(prepared_fft_storage_counts(n).swap_pairs);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t index = static_cast<std::uint32_t>(i);
    // The 64-bit shift keeps m = 32 (no shift) well defined.
    const std::uint32_t reversed =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(bit_reverse(index)) >> (32 - m));
    // Keeps each exchange once and drops indices that reverse to themselves; storing both
    // directions would undo the swap. For n = 8 the shift is 29, index 1 reverses to 4, and the
    // list is (1, 4), (3, 6).
    if (index < reversed) plan.swap_pairs.push_back(FftSwapPair{index, reversed});
  }
  return plan;
}

template PreparedFft<double> prepared_fft_plan<double>(std::uint64_t n);
template PreparedFft<float> prepared_fft_plan<float>(std::uint64_t n);

FftStorageCounts prepared_fft_storage_counts(std::uint64_t n) {
  const int m = checked_log2(n);
  // Indices whose m bits read the same both ways need no swap, and their first half, rounded up,
  // determines the rest. For n = 8, m = 3 gives 2^2 = 4 of them, leaving (8 - 4) / 2 = 2 pairs.
  const std::uint64_t palindromes = std::uint64_t{1} << ((m + 1) / 2);
  return FftStorageCounts{n - 1, n - 1, (n - palindromes) / 2};
}

void prepared_fft_forward(const PreparedFft<double>& plan, std::span<double> real,
                          std::span<double> imaginary) {
  transform<true>(plan, real, imaginary);
}
void prepared_fft_forward(const PreparedFft<float>& plan, std::span<float> real,
                          std::span<float> imaginary) {
  transform<true>(plan, real, imaginary);
}
void prepared_fft_inverse(const PreparedFft<double>& plan, std::span<double> real,
                          std::span<double> imaginary) {
  transform<false>(plan, real, imaginary);
}
void prepared_fft_inverse(const PreparedFft<float>& plan, std::span<float> real,
                          std::span<float> imaginary) {
  transform<false>(plan, real, imaginary);
}

bool prepared_fft_forward_steps(const PreparedFft<float>& plan, std::span<float> real_span,
                                std::span<float> imaginary_span, FftProgress& progress,
                                std::uint64_t budget) {
  check_arrays(plan, real_span, imaginary_span);
  const std::uint64_t n = plan.size;
  const std::uint64_t half = n / 2;
  const std::uint64_t pair_count = plan.swap_pairs.size();
  // A progress record from another plan would send the butterflies out of
  // the arrays.
  base::ensure(progress.half_size <= n &&
                   (progress.half_size == 0 || std::has_single_bit(progress.half_size)) &&
                   progress.butterflies_done <= half && progress.swaps_done <= pair_count,
               "FFT progress does not belong to this plan");
  float* real = real_span.data();
  float* imaginary = imaginary_span.data();

  // Swaps take the budget first. Budget is left for butterflies only if it covered all remaining
  // pairs, so no stage can start on partly permuted data.
  const std::uint64_t swaps = std::min(budget, pair_count - progress.swaps_done);
  apply_swaps(plan, real, imaginary, progress.swaps_done, progress.swaps_done + swaps);
  progress.swaps_done += swaps;
  budget -= swaps;

  if (progress.half_size == 0) progress.half_size = 1;
  while (budget > 0 && progress.half_size < n) {
    const std::uint64_t h = progress.half_size;
    const std::uint64_t end =
        progress.butterflies_done + std::min(budget, half - progress.butterflies_done);
    const float* cosines = plan.cos_twiddles.data() + (n - 2 * h);
    const float* sines = plan.sin_twiddles.data() + (n - 2 * h);
    for (std::uint64_t k = progress.butterflies_done; k < end; ++k) {
      // Finds the k-th butterfly of the stage without nested loops: j is its place in the block,
      // and the block starts at 2(k - j). With h = 2 and k = 3, j is 1, top is 5 and bottom is 7.
      const std::uint64_t j = k & (h - 1);
      const std::uint64_t top = 2 * k - j;
      const std::uint64_t bottom = top + h;
      butterfly<true>(cosines[j], sines[j], real[top], imaginary[top], real[bottom],
                      imaginary[bottom]);
    }
    // Charged before butterflies_done moves on, as the difference is the work done in this pass.
    budget -= end - progress.butterflies_done;
    progress.butterflies_done = end;
    // Each stage has n/2 butterflies whatever its h, so reaching half opens the next stage from
    // its first butterfly.
    if (end == half) {
      progress.half_size = 2 * h;
      progress.butterflies_done = 0;
    }
  }
  // Once complete, further calls change nothing and return true again; a new transform needs a
  // zeroed progress record.
  return progress.half_size == n;
}

}  // namespace veltrane::fft
