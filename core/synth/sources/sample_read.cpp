/*
 * Reads a prepared sample at a fractional position by choosing pyramid levels from the playback
 * speed and mixing one or two sinc reads. The choice fixes a level, a speed and a weight; a
 * request then maps the source position into that level's frames and divides the speed by the
 * level's ratio. The scalar and batched paths share these helpers, which keeps their level,
 * position, cutoff and weight alike.
 */
#include "core/synth/sources/sample_read.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace veltrane::synth {
namespace {

// Borrowed spans, valid only while the sample lives. The ratio is source frames per frame of this
// level.
struct LevelView {
  std::span<const float> left;
  std::span<const float> right;
  double ratio = 1.0;
};

// Level 0 is the source itself, so level k sits at index k - 1 of the pyramid. A level above the
// pyramid's depth would index past its end; callers must keep within it.
LevelView level_view(const PreparedSample& sample, std::size_t level) noexcept {
  if (level == 0) return {sample.source->left, sample.source->right, 1.0};
  const SampleLevel& halved = sample.levels[level - 1];
  return {halved.left, halved.right, halved.ratio};
}

double level_ratio(const PreparedSample& sample, std::size_t level) noexcept {
  return level == 0 ? 1.0 : sample.levels[level - 1].ratio;
}

// The level's own frame position of `position`, brought inside the level by
// the edge mode.
double level_position(const PreparedSample& sample, const LevelView& view,
                      double position) noexcept {
  const double n = static_cast<double>(view.left.size());
  // Dividing by the ratio converts source frames to level frames: position 1000 at ratio 4 becomes
  // 250.
  double q = std::isfinite(position) ? position / view.ratio : 0.0;
  if (sample.edge == SampleEdge::Periodic) {
    if (q < 0.0 || q >= n) {
      // fmod keeps the sign of its first argument, so a negative remainder needs n added: with n =
      // 100, -130 gives -30 and then 70.
      q = std::fmod(q, n);
      if (q < 0.0) q += n;
    }
  } else {
    q = std::min(std::max(q, 0.0), n - 1.0);
  }
  return q;
}

// The mix is computed in double and rounded to float once; both read paths go through it.
float blend(float deeper, float shallower, double weight) noexcept {
  return static_cast<float>(static_cast<double>(deeper) * weight +
                            static_cast<double>(shallower) * (1.0 - weight));
}

dsp::SincPair blend(const dsp::SincPair& deeper, const dsp::SincPair& shallower,
                    double weight) noexcept {
  return {blend(deeper.left, shallower.left, weight), blend(deeper.right, shallower.right, weight)};
}

// The first batch reads each lane's chosen level. The second reads the deeper levels, and only
// lanes with a nonzero weight take anything from it.
template <std::size_t kLanes, class BatchRead>
std::array<dsp::SincPair, kLanes> read_lanes(const PreparedSample& sample,
                                             const std::array<SampleLaneRead, kLanes>& lanes,
                                             BatchRead batch_read) {
  const bool periodic = sample.edge == SampleEdge::Periodic;
  std::array<SampleLevelChoice, kLanes> choices;
  std::array<dsp::SincReadRequest, kLanes> requests;
  bool blends = false;
  for (std::size_t i = 0; i < kLanes; ++i) {
    choices[i] = choose_sample_levels(sample, lanes[i].rate);
    requests[i] =
        sample_level_request(sample, choices[i].level, lanes[i].position, choices[i].speed);
    blends = blends || choices[i].weight != 0.0;
  }
  std::array<dsp::SincPair, kLanes> out = batch_read(*sample.kernel, requests, periodic);
  if (!blends) return out;
  std::array<dsp::SincReadRequest, kLanes> next;
  for (std::size_t i = 0; i < kLanes; ++i) {
    // The batch reader takes a request for every lane, so a lane that does not blend hands in its
    // first one again and its second result is ignored below.
    next[i] = next_level_request(sample, choices[i], lanes[i].position, requests[i]);
  }
  const std::array<dsp::SincPair, kLanes> deeper = batch_read(*sample.kernel, next, periodic);
  for (std::size_t i = 0; i < kLanes; ++i) {
    if (choices[i].weight != 0.0) out[i] = blend(deeper[i], out[i], choices[i].weight);
  }
  return out;
}

}  // namespace

dsp::SincReadRequest sample_level_request(const PreparedSample& sample, std::size_t level,
                                          double position, double speed) noexcept {
  const LevelView view = level_view(sample, level);
  // Speed 3 at ratio 2 leaves a factor of 1.5. Beyond the deepest level the quotient keeps
  // growing, so it is capped at 2.
  return dsp::SincReadRequest{view.left, view.right, level_position(sample, view, position),
                              std::min(speed / view.ratio, 2.0)};
}

dsp::SincPair read_sample_level(const PreparedSample& sample, std::size_t level, double position,
                                double rate) {
  return dsp::sinc_window_read(*sample.kernel, sample_level_request(sample, level, position, rate),
                               sample.edge == SampleEdge::Periodic);
}

double level_blend_weight(const PreparedSample& sample, std::size_t level, double speed) noexcept {
  // Must come before the lookup of level + 1, which does not exist at the deepest level.
  if (level >= sample.levels.size()) return 0.0;
  const double ratio = level_ratio(sample, level);
  const double next = level_ratio(sample, level + 1);
  return std::clamp((speed - ratio) / (next - ratio), 0.0, 1.0);
}

SampleLevelChoice choose_sample_levels(const PreparedSample& sample, double rate) noexcept {
  const std::size_t deepest = sample.levels.size();
  SampleLevelChoice choice;
  // The absolute value makes reverse playback choose the same levels as forward playback.
  choice.speed = std::isfinite(rate) ? std::fabs(rate) : 0.0;
  // floor(log2 s), exact for every finite s >= 1.
  std::size_t e = choice.speed < 1.0 ? 0 : static_cast<std::size_t>(std::ilogb(choice.speed));
  e = std::min(e, deepest);
  // The exponent presumes ratios of 2, 4, 8; this test against the stored ratio corrects it by one
  // level. If level 2 has ratio 3.9, speed 3.95 gives e = 1 and then level 2.
  choice.level = e < deepest && choice.speed >= level_ratio(sample, e + 1) ? e + 1 : e;
  choice.weight = level_blend_weight(sample, choice.level, choice.speed);
  return choice;
}

dsp::SincReadRequest next_level_request(const PreparedSample& sample,
                                        const SampleLevelChoice& choice, double position,
                                        const dsp::SincReadRequest& first) noexcept {
  // The deepest level has weight 0, so this return also keeps level + 1 inside the pyramid.
  if (choice.weight == 0.0) return first;
  return sample_level_request(sample, choice.level + 1, position, choice.speed);
}

dsp::SincPair read_sample_at_rate(const PreparedSample& sample, double position, double rate) {
  const SampleLevelChoice choice = choose_sample_levels(sample, rate);
  const dsp::SincPair shallower = read_sample_level(sample, choice.level, position, choice.speed);
  if (choice.weight == 0.0) return shallower;
  const dsp::SincPair deeper = read_sample_level(sample, choice.level + 1, position, choice.speed);
  return blend(deeper, shallower, choice.weight);
}

std::array<dsp::SincPair, 8> read_sample_lanes(const PreparedSample& sample,
                                               const std::array<SampleLaneRead, 8>& lanes) {
  return read_lanes(sample, lanes, dsp::sinc_read_eight);
}

std::array<dsp::SincPair, 4> read_sample_lanes(const PreparedSample& sample,
                                               const std::array<SampleLaneRead, 4>& lanes) {
  return read_lanes(sample, lanes, dsp::sinc_read_four);
}

}  // namespace veltrane::synth
