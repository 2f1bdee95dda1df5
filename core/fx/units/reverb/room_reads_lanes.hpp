// The room's cubic reads over a stretch, eight frames a step in AVX
// registers: plain data in and out, so that nothing inline is shared between
// the AVX file and the baseline one. Frame i reads window[i] to window[i + 3]
// (the oldest first) as `history_read_cubic` takes its four samples, each
// lane doing the scalar form's operations in its order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::fx {

// `count` reads at one fraction. Only called where the processor has AVX.
void room_cubic_fixed_avx(const float* window, float fraction, std::size_t count,
                          float* out) noexcept;

// The same reads weighted into a sum: sum[i] + gain * read i.
void room_cubic_sum_avx(const float* window, float fraction, float gain, std::size_t count,
                        float* sum) noexcept;

// Two reads at their own fractions from their own windows, combined as the
// acoustic room's cross reflections: 0.24 * first - 0.12 * second.
void room_cubic_cross_avx(const float* first, float first_fraction, const float* second,
                          float second_fraction, std::size_t count, float* out) noexcept;

// `count` reads, frame i at `fraction[i]`. Only called where the processor
// has AVX.
void room_cubic_each_avx(const float* window, const float* fraction, std::size_t count,
                         float* out) noexcept;

// One diffuser stage over `count` frames: frame i's linear read of
// window[i] and window[i + 1] (the older first) at `fraction`, as
// `history_read_linear` gives it, then w = u + g * d (subnormals to +0) into
// `written` and u - its input - becoming d - g * w. Only called where the
// processor has AVX.
void room_diffuse_avx(const float* window, float fraction, float g, float* u, float* written,
                      std::size_t count) noexcept;

// `run` samples into `slot` side by side; how many more of them are not
// zero (either sign of zero counts as zero) than of the samples they
// replace. Its own file: room_push_avx2.cpp. Only called where the processor
// has AVX2.
std::int64_t room_push_run_avx2(float* slot, const float* in, std::size_t run) noexcept;

}  // namespace veltrane::fx
