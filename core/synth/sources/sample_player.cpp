/*
 * Plays a region of a prepared sample, one output value pair per call. Each step turns gate and
 * trigger edges into a launch decision, places the cursor or refits it to a changed region, reads
 * the sample, and only then advances the cursor by the playback mode. The state carries cursor,
 * phase, previous edges and the last region and mode between calls, so steps must run in order on
 * one state.
 */
#include "core/synth/sources/sample_player.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/math.hpp"
#include "core/synth/sources/sample_read.hpp"
#include "core/synth/sources/sample_region.hpp"

namespace veltrane::synth {

// Zero and negative rates end up at 8000, so the division for `rate_scale` has a positive divisor.
double sanitize_output_rate(double rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0;
  return std::clamp(rate, 8000.0, 1536000.0);
}

SamplePlayerState sample_player_state_new(std::shared_ptr<const PreparedSample> sample,
                                          double output_rate) {
  SamplePlayerState state;
  // Read through `sample` before it is moved into the state below; the pointer must not be null.
  state.region_end = sample->source->left.size();
  state.rate_scale =
      static_cast<double>(sample->source->sample_rate) / sanitize_output_rate(output_rate);
  state.sample = std::move(sample);
  return state;
}

SamplePlayerOutput sample_player_step(SamplePlayerState& state,
                                      const SamplePlayerSettings& settings, double speed,
                                      float displacement, bool gate, bool trigger) {
  const PreparedSample& sample = *state.sample;
  const std::uint64_t frames = sample.source->left.size();
  const SampleRegion region =
      checked_sample_region(settings.region_start, settings.region_end, frames);
  // `end` is exclusive and `v` is the distance from first to last frame: region 10 to 20 gives t =
  // 10, u = 20, v = 9.
  const double t = static_cast<double>(region.first);
  const double u = static_cast<double>(region.end);
  const double v = u - t - 1.0;

  // Signed source frames per output frame; negative plays backwards and a speed that is not finite
  // holds still.
  const double r = std::isfinite(speed) ? std::clamp(speed, -1e6, 1e6) * state.rate_scale : 0.0;

  const bool trigger_rose = trigger && !state.previous_trigger;
  bool launch = false;
  bool note_decision = false;
  // Rearming lasts one step and asks for a note decision even with the gate low, unless a trigger
  // edge launches anyway.
  if (state.rearm) {
    state.rearm = false;
    state.previous_gate = gate;
    launch = trigger_rose;
    note_decision = !launch;
  } else if (gate) {
    const bool rose = !state.previous_gate;
    state.previous_gate = true;
    launch = trigger_rose;
    note_decision = !launch && rose;
  } else {
    state.previous_gate = false;
    launch = trigger_rose;
  }
  state.previous_trigger = trigger;
  if (note_decision) launch = settings.restart_on_note || !state.started;

  if (launch) {
    const double o = std::isfinite(settings.start_offset)
                         ? std::clamp(static_cast<double>(settings.start_offset), 0.0, 1.0)
                         : 0.0;
    // With region 10 to 20 and offset 0.25, forward play starts at 12.25 and reverse play at
    // 16.75.
    state.cursor = r < 0.0 ? t + v * (1.0 - o) : t + v * o;
    state.phase = state.cursor - t;
    state.started = true;
    state.finished = false;
  } else if (region.first != state.region_first || region.end != state.region_end ||
             settings.mode != state.mode) {
    const double old_v =
        static_cast<double>(state.region_end) - static_cast<double>(state.region_first) - 1.0;
    // Uses the old mode and region, so it must run before they are overwritten below. Only
    // ping-pong advances `phase`; in other modes it is stale.
    const bool returning =
        state.mode == static_cast<std::uint8_t>(SamplePlayerMode::PingPong) && state.phase > old_v;
    state.cursor = std::clamp(state.cursor, t, u - 1.0);
    state.phase = state.cursor - t;
    // Keeps the direction of travel: cursor 16 in a new region 10 to 18 (v = 7) gets phase 14 - 6
    // = 8, on the way back.
    if (returning) state.phase = 2.0 * v - (state.cursor - t);
  }
  state.region_first = region.first;
  state.region_end = region.end;
  state.mode = settings.mode;

  SamplePlayerOutput out;
  out.cursor = state.cursor;
  out.finished = state.finished;
  if (!state.started || state.finished) return out;

  const double d = std::isfinite(displacement)
                       ? std::clamp(static_cast<double>(displacement), -4.0, 4.0) * v
                       : 0.0;
  const double source_rate = static_cast<double>(sample.source->sample_rate);
  double n = std::isfinite(settings.loop_overlap)
                 ? source_rate *
                       std::clamp(static_cast<double>(settings.loop_overlap), 0.0, 2000.0) / 1000.0
                 : 0.0;
  // Half the region at most, so the two fade zones cannot overlap and the wrap span stays
  // positive.
  n = std::min(n, (u - t) / 2.0);

  const dsp::SincPair read = read_sample_at_rate(sample, state.cursor + d, r);
  float left = read.left;
  float right = read.right;
  if (settings.mode == static_cast<std::uint8_t>(SamplePlayerMode::Forward) && n > 0.0) {
    bool seam = false;
    double m = 0.0, l = 0.0;
    // With t = 0, u = 100, n = 20, cursor 85 is blended with frame 5 at x = 0.25.
    if (r >= 0.0 && state.cursor >= u - n) {
      m = t + (state.cursor - (u - n));
      l = state.cursor - (u - n);
      seam = true;
    } else if (r < 0.0 && state.cursor < t + n) {
      m = (u - n) + (state.cursor - t);
      l = t + n - state.cursor;
      seam = true;
    }
    if (seam) {
      const double x = l / n;
      const double k = std::isfinite(settings.overlap_shape)
                           ? std::clamp(static_cast<double>(settings.overlap_shape), 0.0, 1.0)
                           : 1.0;
      const double y = (0.5 - 0.5 * math::cos(std::numbers::pi * x)) * k + (1.0 - k) * x;
      const dsp::SincPair partner = read_sample_at_rate(sample, m + d, r);
      left = static_cast<float>(partner.left * y + read.left * (1.0 - y));
      right = static_cast<float>(partner.right * y + read.right * (1.0 - y));
    }
  }
  out.left = left;
  out.right = right;
  // Freezing still outputs sound and honours launches; only the advance is skipped.
  if (settings.freeze) return out;

  const double p = state.cursor + r;
  switch (settings.mode) {
    case static_cast<std::uint8_t>(SamplePlayerMode::Forward): {
      const double span = u - t - n;
      if (p >= u) {
        // Skips the n frames already faded in: with the numbers above, 103 wraps to 23.
        state.cursor = t + n + positive_remainder(p - u, span);
      } else if (p < t) {
        state.cursor = (u - n) - positive_remainder(t - p, span);
        // Without overlap, a zero remainder lands on the exclusive end, which is the same loop
        // point as `t`.
        if (state.cursor == u) state.cursor = t;
      } else {
        state.cursor = p;
      }
      break;
    }
    case static_cast<std::uint8_t>(SamplePlayerMode::PingPong): {
      // A single frame makes the period 0, which cannot serve as a divisor.
      if (region.end - region.first == 1) {
        state.cursor = t;
        state.phase = 0.0;
        break;
      }
      double g = state.phase + r;
      const double period = 2.0 * v;
      if (g < 0.0 || g >= period) g = positive_remainder(g, period);
      state.phase = g;
      // With v = 9, phase 8 plus 3 gives 11, so the cursor is t + 7, moving back.
      state.cursor = g <= v ? t + g : t + (period - g);
      break;
    }
    default:
      state.cursor = p;
      // `out` was filled earlier, so the end is reported by the next call.
      if (p < t || p >= u) state.finished = true;
      break;
  }
  return out;
}

}  // namespace veltrane::synth
