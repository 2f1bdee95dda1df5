/*
 * Estimates the pitch of a stereo signal by comparing its recent past with delayed copies of
 * itself. Each input sample is filtered, one in every decimation count is stored, and every hop of
 * stored samples the similarity at all usable lags is searched for a peak. Running sums for each
 * lag are updated as samples enter and leave the window, so an analysis does not go over the
 * history again. The sums stay right only as long as history, fill and write index change
 * together.
 */
#include "core/fx/units/octave/pitch_detector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// These are the Q values of an eighth-order Butterworth low-pass built from four second-order
// sections; changing one alone spoils the flat passband.
constexpr std::array<double, 4> kLowPassQ = {0.5097955791041592, 0.6013448869350453,
                                             0.8999762231364156, 2.5629154477415055};
constexpr double kHighPassQ = 0.7071067811865476;
// Sums are indexed by the lag itself, starting at 1, so each array has one slot more than there
// are lags.
constexpr std::size_t kSumStride = kPitchLagSums + 1;

double pitch_flush(double value) noexcept {
  return std::fpclassify(value) == FP_SUBNORMAL ? 0.0 : value;
}

void pitch_flush_filter(filter::TptStateVariableFilterF64& f) noexcept {
  f.ic1eq = pitch_flush(f.ic1eq);
  f.ic2eq = pitch_flush(f.ic2eq);
}

// Runs at the full input rate, before samples are dropped. The low-pass must come first, or
// content above half the detector rate would fold down and look like pitch.
double pitch_filter_sample(PitchDetector& d, std::size_t channel, double x) noexcept {
  auto& hp = d.high_pass[channel];
  double y = filter::tpt_svf_tick(hp, x).hp;
  pitch_flush_filter(hp);
  for (auto& section : d.low_pass[channel]) {
    y = filter::tpt_svf_tick(section, y).lp;
    pitch_flush_filter(section);
  }
  return y;
}

// The library's update keeps cutoffs at 20 Hz and above; the tracker's
// high-pass sits at 12 Hz, so its sections are set here with the same
// prewarp and gains.
filter::TptStateVariableFilterF64 pitch_section(double rate, double cutoff, double q) noexcept {
  filter::TptStateVariableFilterF64 f;
  f.sample_rate = rate;
  f.cutoff = cutoff;
  f.k = 1.0 / q;
  f.g = math::tan(3.141592653589793 * cutoff / rate);
  f.a1 = 1.0 / ((f.k + f.g) * f.g + 1.0);
  f.a2 = f.a1 * f.g;
  f.a3 = f.a2 * f.g;
  return f;
}

struct PitchCandidate {
  double frequency;
  double score;
};

// Stores the pair and moves every lag's window one detector sample on.
void pitch_take_sample(PitchDetector& d, double left, double right) noexcept {
  double* history = d.store.data();
  double* cross = history + 2 * kPitchHistory;
  double* current = cross + kSumStride;
  double* lagged = current + kSumStride;
  const std::uint32_t at = d.write_index;
  history[2 * at] = left;
  history[2 * at + 1] = right;
  const auto pair_back = [&](std::uint32_t back) -> const double* {
    return history + 2 * ((at + kPitchHistory - back) % kPitchHistory);
  };
  const double energy = left * left + right * right;
  // Early on, only lags that reach back to a stored sample are updated.
  const std::uint32_t lags = std::min(d.max_lag, d.fill);
  for (std::uint32_t i = 1; i <= lags; ++i) {
    const double* old = pair_back(i);
    cross[i] += left * old[0] + right * old[1];
    current[i] += energy;
    lagged[i] += old[0] * old[0] + old[1] * old[1];
    // Once a lag's window is full, the product and energies that entered window samples ago leave
    // again. With a window of 108 and a lag of 10 this starts when 118 earlier samples are stored.
    // Until then the sums simply cover fewer samples.
    if (d.fill >= d.window + i) {
      const double* head = pair_back(d.window);
      const double* tail = pair_back(d.window + i);
      cross[i] -= head[0] * tail[0] + head[1] * tail[1];
      current[i] -= head[0] * head[0] + head[1] * head[1];
      lagged[i] -= tail[0] * tail[0] + tail[1] * tail[1];
    }
  }
  d.fill = std::min(d.fill + 1, kPitchHistory);
  d.write_index = (at + 1) % kPitchHistory;
}

PitchResult pitch_analyse(const PitchDetector& d, double upper_hz) noexcept {
  const std::uint32_t n = d.fill;
  const std::uint32_t settled = n > d.settle ? n - d.settle : 0;
  // The search reaches only lags with enough history behind them, leaving out the settling time.
  // With 48 samples stored and a settle of 36, h is 12. A peak needs a neighbour on both sides, so
  // fewer than 3 lags cannot hold one.
  const std::uint32_t h = std::min({settled, d.max_lag, 2 * n / 3});
  if (h < 3) return {PitchResultKind::NoPitch, 0, 0};
  const double* cross = pitch_cross_sums(d);
  const double* current = pitch_current_energies(d);
  const double* lagged = pitch_lagged_energies(d);
  std::array<double, kSumStride> c{};
  for (std::uint32_t j = 1; j <= h; ++j) {
    const double energy = current[j] + lagged[j];
    // This is 1 when the delayed signal equals the current one and cannot leave -1 to 1 in exact
    // arithmetic; the clamp absorbs rounding left in the running sums. Near silence counts as no
    // similarity, which also avoids dividing by zero.
    c[j] = energy <= 1e-10 ? 0.0 : std::clamp(2 * cross[j] / energy, -1.0, 1.0);
  }
  std::array<PitchCandidate, kSumStride> candidates;
  std::size_t count = 0;
  double best = -std::numeric_limits<double>::infinity();
  for (std::uint32_t u = 2; u + 1 <= h; ++u) {
    if (!(c[u] >= 0.55 && c[u - 1] < c[u] && c[u + 1] < c[u])) continue;
    // A parabola through the three points finds the peak between lags. Values 0.90, 0.96 and 0.92
    // give an offset of 0.1 and a score of 0.9605, so lag 30 at rate 3000 reads as 3000 / 30.1,
    // about 99.7 Hz. The strict peak test keeps the denominator below zero.
    const double denominator = c[u - 1] - 2 * c[u] + c[u + 1];
    const double offset = std::clamp(0.5 * (c[u - 1] - c[u + 1]) / denominator, -0.5, 0.5);
    const double score = std::min(c[u] - 0.25 * (c[u - 1] - c[u + 1]) * offset, 1.0);
    candidates[count++] = {d.rate / (u + offset), score};
    best = std::max(best, score);
  }
  std::size_t chosen = count;
  for (std::size_t i = 0; i < count; ++i) {
    const double ratio = candidates[i].frequency / d.rate;
    const double fourth = ratio * ratio * ratio * ratio;
    // Multiples of the true period also peak, so the shortest lag that scores almost as well as
    // the best wins. The required share is about 0.993 for low pitches, 0.992 at a tenth of the
    // detector rate, and no less than 0.943.
    if (candidates[i].score >= (0.993 - std::min(9 * fourth, 0.05)) * best) {
      chosen = i;
      break;
    }
  }
  if (chosen == count) return {PitchResultKind::NoPitch, 0, 0};
  PitchCandidate pick = candidates[chosen];
  if (pick.frequency <= upper_hz) {
    // A strong harmonic above the tracking range means the chosen lag was
    // likely a multiple of the true period.
    for (std::size_t i = 0; i < count && candidates[i].frequency > upper_hz; ++i) {
      const double multiple = candidates[i].frequency / pick.frequency;
      // With an upper limit of 350, a pick of 200 Hz gives way to a candidate at 401 Hz if that
      // scores at least 0.965 as much. The result then lies above the limit, and the octave synth
      // rejects it instead of tracking a false low note.
      if (multiple >= 1.95 && std::abs(multiple - std::round(multiple)) <= 0.05 &&
          candidates[i].score >= 0.965 * pick.score) {
        pick = candidates[i];
        break;
      }
    }
  }
  return {PitchResultKind::Pitch, pick.frequency, pick.score};
}

}  // namespace

PitchDetector pitch_detector_new(float sample_rate) {
  PitchDetector d;
  const double rate = sample_rate;
  // Rates from 3000 up are reduced to a detector rate of at least 3000 and below 6000. At 48000
  // the decimation is 16, which gives a window of 108, a hop of 11, a longest lag of 138 and a
  // settle of 36 samples.
  const double ratio = std::floor(rate / 3000.0);
  d.decimation = ratio >= 4294967295.0 ? 4294967295u
                                       : std::max<std::uint32_t>(
                                             1, ratio > 0 ? static_cast<std::uint32_t>(ratio) : 1);
  d.rate = rate / d.decimation;
  d.window = static_cast<std::uint32_t>(std::round(0.036 * d.rate));
  d.hop = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(0.0035 * d.rate)), 1);
  d.max_lag = static_cast<std::uint32_t>(std::ceil(d.rate / 22.0)) + 1;
  d.settle = static_cast<std::uint32_t>(std::round(0.012 * d.rate));
  // The sums and the history have fixed sizes, so a rate whose lags do not fit stops the program
  // here, before anything is indexed.
  if (d.max_lag > kPitchLagSums || d.window + d.max_lag > kPitchHistory) {
    base::internal_error("pitch detector lags exceed its sums");
  }
  // The limit of 0.28 of the detector rate leaves the filter room to fall off before half that
  // rate. At a detector rate of 3000 the cutoff is 840 Hz.
  const double cutoff = std::min(0.28 * d.rate, 920.0);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    d.high_pass[ch] = pitch_section(rate, 12.0, kHighPassQ);
    for (std::size_t s = 0; s < 4; ++s)
      d.low_pass[ch][s] = pitch_section(rate, cutoff, kLowPassQ[s]);
  }
  d.store.assign(kOctaveDetectorBytes / sizeof(double), 0.0);
  d.decimation_countdown = d.decimation;
  d.hop_countdown = 1;
  return d;
}

// History and sums share the store and are cleared together with fill; a leftover sum would never
// be subtracted again. Tuning and sizes stay as built.
void pitch_detector_reset(PitchDetector& d) noexcept {
  for (std::size_t ch = 0; ch < 2; ++ch) {
    d.high_pass[ch].ic1eq = d.high_pass[ch].ic2eq = 0;
    for (auto& section : d.low_pass[ch]) section.ic1eq = section.ic2eq = 0;
  }
  std::fill(d.store.begin(), d.store.end(), 0.0);
  d.write_index = 0;
  d.fill = 0;
  d.decimation_countdown = d.decimation;
  d.hop_countdown = 1;
}

// The pair is overwritten with its filtered values on each call. An analysis runs on the first
// stored sample and then once per hop; at 48000 that is every 16 * 11 = 176 calls, and the calls
// between return a default result.
PitchResult pitch_detector_step(PitchDetector& d, std::array<double, 2>& pair,
                                double upper_hz) noexcept {
  pair[0] = pitch_filter_sample(d, 0, pair[0]);
  pair[1] = pitch_filter_sample(d, 1, pair[1]);
  if (--d.decimation_countdown != 0) return {};
  d.decimation_countdown = d.decimation;
  pitch_take_sample(d, pair[0], pair[1]);
  if (--d.hop_countdown != 0) return {};
  d.hop_countdown = d.hop;
  return pitch_analyse(d, upper_hz);
}

}  // namespace veltrane::fx
