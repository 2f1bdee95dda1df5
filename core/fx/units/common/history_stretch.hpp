// Reads of a history line at one fixed delay over a stretch of frames whose
// samples were all written before the stretch: frame i reads as the frame
// function would i pushes later. The samples are gathered once, then the
// frame function's cubic or linear read runs over them, four frames a step in
// SSE2 with each lane doing the scalar form's operations in its order.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/fx/units/common/delay_lines.hpp"

namespace veltrane::fx {

// The longest stretch these reads take.
inline constexpr std::size_t kHistoryStretch = 64;

// A read at a fixed delay: its whole part and fraction as the frame
// function's read splits them.
struct HistoryTap {
  std::uint64_t whole = 0;
  float fraction = 0;
};

// The cubic read's tap at `delay`; false when one of its four samples lies
// outside the line or the nearest one is the sample about to be replaced.
// The stretch it serves is at most `whole - 1` frames.
inline bool history_cubic_tap(const HistoryLine& line, double delay, HistoryTap& tap) noexcept {
  const double whole = std::floor(delay);
  const std::uint64_t a = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  if (a < 2 || a + 2 >= line.length) return false;
  tap = {a, static_cast<float>(delay - static_cast<double>(a))};
  return true;
}

// The linear read's tap; the stretch it serves is at most `whole` frames.
inline bool history_linear_tap(const HistoryLine& line, double delay, HistoryTap& tap) noexcept {
  const double whole = std::floor(delay);
  const std::uint64_t m = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  if (m < 1 || m + 1 >= line.length) return false;
  tap = {m, static_cast<float>(delay - static_cast<double>(m))};
  return true;
}

// window[j] = the sample `oldest - j` pushes back, for j below `count`.
inline void history_gather(const HistoryLine& line, std::uint64_t oldest, std::size_t count,
                           float* window) noexcept {
  const std::uint64_t length = line.length;
  std::uint64_t index =
      line.write_index >= oldest ? line.write_index - oldest : line.write_index + length - oldest;
  // Runs up to the line's end, then on from its start.
  for (std::size_t j = 0; j < count;) {
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(count - j, length - index));
    std::copy_n(line.items.data() + index, run, window + j);
    j += run;
    index = index + run == length ? 0 : index + run;
  }
}

// The samples `history_gather` would give: in place where they lie side by
// side in the line, else gathered into `scratch`.
inline const float* history_window(const HistoryLine& line, std::uint64_t oldest, std::size_t count,
                                   float* scratch) noexcept {
  const std::uint64_t index = line.write_index >= oldest ? line.write_index - oldest
                                                         : line.write_index + line.length - oldest;
  if (index + count <= line.length) return line.items.data() + index;
  history_gather(line, oldest, count, scratch);
  return scratch;
}

// `count` (at most the stretch and `tap.whole - 1`) cubic reads, as
// `history_read_cubic` gives them.
inline void history_stretch_cubic(const HistoryLine& line, const HistoryTap& tap, std::size_t count,
                                  float* out) noexcept {
  std::array<float, kHistoryStretch + 3> scratch;
  const float* window = history_window(line, tap.whole + 2, count + 3, scratch.data());
  const float t = tap.fraction;
  const __m128 vt = _mm_set1_ps(t);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 three = _mm_set1_ps(3.0f);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 p2 = _mm_loadu_ps(window + i);
    const __m128 p1 = _mm_loadu_ps(window + i + 1);
    const __m128 p0 = _mm_loadu_ps(window + i + 2);
    const __m128 pm = _mm_loadu_ps(window + i + 3);
    const __m128 m0 = _mm_div_ps(_mm_sub_ps(p1, pm), two);
    const __m128 m1 = _mm_div_ps(_mm_sub_ps(p2, p0), two);
    const __m128 d = _mm_sub_ps(p1, p0);
    const __m128 c3 = _mm_sub_ps(_mm_add_ps(m1, m0), _mm_mul_ps(two, d));
    const __m128 c2 = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(three, d), _mm_mul_ps(two, m0)), m1);
    const __m128 y = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, vt), c2), vt), m0), vt), p0);
    _mm_storeu_ps(out + i, y);
  }
  for (; i < count; ++i) {
    const float p2 = window[i], p1 = window[i + 1], p0 = window[i + 2], pm = window[i + 3];
    const float m0 = (p1 - pm) / 2.0f;
    const float m1 = (p2 - p0) / 2.0f;
    const float c3 = m1 + m0 - 2.0f * (p1 - p0);
    const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
    out[i] = ((c3 * t + c2) * t + m0) * t + p0;
  }
}

// `count` (at most the stretch and `tap.whole`) linear reads, as
// `history_read_linear` gives them.
inline void history_stretch_linear(const HistoryLine& line, const HistoryTap& tap,
                                   std::size_t count, float* out) noexcept {
  std::array<float, kHistoryStretch + 1> scratch;
  const float* window = history_window(line, tap.whole + 1, count + 1, scratch.data());
  const float t = tap.fraction;
  const __m128 vt = _mm_set1_ps(t);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 y1 = _mm_loadu_ps(window + i);
    const __m128 y0 = _mm_loadu_ps(window + i + 1);
    _mm_storeu_ps(out + i, _mm_add_ps(y0, _mm_mul_ps(_mm_sub_ps(y1, y0), vt)));
  }
  for (; i < count; ++i) {
    const float y1 = window[i];
    const float y0 = window[i + 1];
    out[i] = y0 + (y1 - y0) * t;
  }
}

// `count` samples pushed in order, as `history_line_push` pushes them one by
// one: the same items and the same count of non-zero ones.
inline void history_line_push_stretch(HistoryLine& line, const float* samples,
                                      std::size_t count) noexcept {
  const std::uint64_t length = line.length;
  std::uint64_t write = line.write_index;
  std::uint64_t held = line.non_zero;
  const __m128 zero = _mm_setzero_ps();
  std::size_t i = 0;
  while (i < count) {
    const std::size_t run =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - i, length - write));
    float* slot = line.items.data() + write;
    const float* in = samples + i;
    // Per lane: minus one for each non-zero sample written, plus one for
    // each non-zero sample replaced.
    __m128i change = _mm_setzero_si128();
    std::size_t j = 0;
    for (; j + 4 <= run; j += 4) {
      const __m128 next = _mm_loadu_ps(in + j);
      const __m128 old = _mm_loadu_ps(slot + j);
      change = _mm_add_epi32(change, _mm_castps_si128(_mm_cmpneq_ps(next, zero)));
      change = _mm_sub_epi32(change, _mm_castps_si128(_mm_cmpneq_ps(old, zero)));
      _mm_storeu_ps(slot + j, next);
    }
    std::array<std::int32_t, 4> lanes;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.data()), change);
    const std::int64_t gained =
        -(static_cast<std::int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]);
    held = held + static_cast<std::uint64_t>(gained);
    for (; j < run; ++j) {
      held = held + (in[j] != 0.0f ? 1 : 0) - (slot[j] != 0.0f ? 1 : 0);
      slot[j] = in[j];
    }
    write = write + run == length ? 0 : write + run;
    i += run;
  }
  line.write_index = write;
  line.non_zero = held;
}

}  // namespace veltrane::fx
