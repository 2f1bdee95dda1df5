// The room's channel stages over a stretch at rest, eight frames a step in
// AVX registers: the early and cross reflections' cubic taps, the tank's
// cubic reads, the diffusers and the tank's transposes. Plain data in and out, as with the tank's
// loop; every lane does the frame's operations in its order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::fx {

// out[i] = (((0 + gain[0] * read[0]) + gain[1] * read[1]) + ...) over `taps`
// cubic reads, read[k] of frame i from `window[k] + i` (its four samples,
// latest last) at `fraction[k]`, as `history_read_cubic` gives it.
void room_early_sum_avx(const float* const* window, const float* fraction, const float* gain,
                        std::size_t taps, std::size_t count, float* out) noexcept;

// Two cubic reads at their own fractions from their own windows (frame i's
// four samples from `first + i` and `second + i`), combined as the acoustic
// room's cross reflections: 0.24 * first - 0.12 * second.
void room_cubic_cross_avx(const float* first, float first_fraction, const float* second,
                          float second_fraction, std::size_t count, float* out) noexcept;

// out[i] = the cubic read from `window + i` at `fraction[i]`, as
// `history_read_cubic` gives it.
void room_cubic_each_avx(const float* window, const float* fraction, std::size_t count,
                         float* out) noexcept;

// One channel's three diffusers after the predelay `p`: each stage's linear
// read from `window[j] + i` at `fraction[j]`, its write into `written[j]`,
// the diffused output, and `p` cleared of subnormals for the early line.
struct RoomDiffuserLanes {
  const float* p;
  const float* window[3];
  float fraction[3];
  float gain[3];
  float diffusion;
  float* pushed;
  float* written[3];
  float* diffused;
  std::size_t count;
};

void room_diffusers_avx(const RoomDiffuserLanes& lanes) noexcept;

// Eight rows of a stretch (row k at `rows[k]`) into frames of eight samples,
// and back.
void room_rows_to_frames_avx(const float* const* rows, float* frames, std::size_t count) noexcept;
void room_frames_to_rows_avx(const float* frames, float* const* rows, std::size_t count) noexcept;

// `run` (below 2^24) samples copied over `slot`: the change in the count of
// non-zero items, as one push at a time counts it.
std::int64_t room_push_run_avx(float* slot, const float* in, std::size_t run) noexcept;

// out[i] = the linear read from `window + i` (its two samples, latest last)
// at `fraction[i]`, as `history_read_linear` gives it.
void room_linear_run_avx(const float* window, const float* fraction, std::size_t count,
                         float* out) noexcept;

// The room's modulated tank reads while their delays `base + scale *
// trig[j]` keep the whole part `whole`: out[j] the linear read from
// `window + j` at the delay's fraction, as `history_read_linear` gives it.
// Returns how many of the `frames` frames from the first kept it.
std::size_t room_tank_linear_avx(double base, double scale, const double* trig, std::size_t frames,
                                 double whole, const float* window, float* out) noexcept;

// The acoustic room's modulated tank reads while their delays `base + scale
// * trig[j]` keep the floor `floor` and their offsets are not zero: out[j]
// the cubic read from `window + j` at the delay's fraction, as
// `history_read_cubic` gives it. Returns how many of the `frames` frames
// from the first kept it.
std::size_t room_tank_cubic_avx(double base, double scale, const double* trig, std::size_t frames,
                                double floor, const float* window, float* out) noexcept;

// The same where the floors are `floor` or `floor + 1`: the window is the
// one for `floor + 1` with a sample more (frame j's four samples from
// `window + j` at the upper floor, from `window + j + 1` at the lower).
std::size_t room_tank_cubic_pair_avx(double base, double scale, const double* trig,
                                     std::size_t frames, double floor, const float* window,
                                     float* out) noexcept;

// The room's wet pairs before the high cut: the tank's late pair from its
// eight rows of reads (sum and signed difference in line order, normalised)
// weighed against the early reflections.
void room_late_wet_avx(const float* const* rows, const float* early0, const float* early1,
                       float late_mix, std::size_t count, float* wet) noexcept;

// x[i] = x[i] * (1 - mix) + wet[i] * mix over `count` samples.
void room_mix_avx(float* x, const float* wet, float mix, std::size_t count) noexcept;

}  // namespace veltrane::fx
