// Reading a prepared sample at a fractional source position and any playback
// speed: the pyramid level whose ratio just does not exceed the speed is read
// with the sinc reader low-passing the remaining factor (at most 2), and the
// read cross-fades toward the next level so the band limit follows the speed
// smoothly.
//
// Threads: everything here only reads immutable shared data and allocates
// nothing; it runs per output sample on any number of audio threads. A read
// raises nothing but the sinc reader's internal errors.
#pragma once

#include <array>
#include <cstddef>

#include "core/dsp/sample_sinc.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {

// One level (0 is the source, k its k-th halving, at most the pyramid's
// depth) at `position` in source frames, wrapped or clamped by the sample's edge mode, with the
// sinc reader's cutoff following rate / ratio (at most 2). A non-finite position reads at 0.
dsp::SincPair read_sample_level(const PreparedSample& sample, std::size_t level, double position,
                                double rate);

// The read at playback speed |rate| source frames per output sample; a
// non-finite position or rate counts as 0.
dsp::SincPair read_sample_at_rate(const PreparedSample& sample, double position, double rate);

// Which levels a read at `rate` takes, and how far toward the deeper one it
// blends.
struct SampleLevelChoice {
  std::size_t level = 0;
  // The playback speed the levels are read with: |rate|, or 0 when the rate
  // is not finite.
  double speed = 0.0;
  // Toward level + 1, in [0, 1]; 0 at the deepest level.
  double weight = 0.0;
};
SampleLevelChoice choose_sample_levels(const PreparedSample& sample, double rate) noexcept;

// The weight toward level + 1 of a read at `speed` from `level`: 0 at the
// deepest level, else (speed - r_k) / (r_(k+1) - r_k) clamped to [0, 1].
double level_blend_weight(const PreparedSample& sample, std::size_t level, double speed) noexcept;

// One lane of a batched read.
struct SampleLaneRead {
  double position = 0.0;
  double rate = 0.0;
};

// The sinc request of one lane's first level read.
dsp::SincReadRequest sample_level_request(const PreparedSample& sample, std::size_t level,
                                          double position, double speed) noexcept;
// The lane's second request: the next level when it blends, else its first
// request again (so the lane costs nothing extra in a batched read).
dsp::SincReadRequest next_level_request(const PreparedSample& sample,
                                        const SampleLevelChoice& choice, double position,
                                        const dsp::SincReadRequest& first) noexcept;

// Eight or four lanes at once, each equal bit for bit to
// `read_sample_at_rate` of that lane; one batched sinc read, and a second
// only when some lane blends toward a deeper level.
std::array<dsp::SincPair, 8> read_sample_lanes(const PreparedSample& sample,
                                               const std::array<SampleLaneRead, 8>& lanes);
std::array<dsp::SincPair, 4> read_sample_lanes(const PreparedSample& sample,
                                               const std::array<SampleLaneRead, 4>& lanes);

}  // namespace veltrane::synth
