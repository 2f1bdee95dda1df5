// Naive loops of effect arithmetic, the references the effect benchmarks
// measure the runtime against in the same run: a sine-modulated cubic delay
// read, a direct-form biquad, a peak compressor, an eight-line feedback
// delay network and the true-peak limiter's bound.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fx/units/limiter/true_peak_limiter.hpp"

namespace veltrane::fx::bench {

// One sine-modulated Catmull-Rom read per channel, fed back into the lines.
struct NaiveModulatedCubic {
  std::vector<float> left, right;
  std::size_t write = 0;
  double phase = 0;
  double centre, depth, rate_hz;
  NaiveModulatedCubic(std::size_t frames, double centre_frames, double depth_frames, double hz)
      : left(frames), right(frames), centre(centre_frames), depth(depth_frames), rate_hz(hz) {}
  float cubic(const std::vector<float>& line, double delay) const {
    const auto a = static_cast<std::size_t>(delay);
    const auto t = static_cast<float>(delay - static_cast<double>(a));
    const std::size_t n = line.size();
    const auto at = [&](std::size_t k) { return line[(write + n - k) % n]; };
    const float pm = at(a - 1), p0 = at(a), p1 = at(a + 1), p2 = at(a + 2);
    const float m0 = (p1 - pm) * 0.5f, m1 = (p2 - p0) * 0.5f;
    const float c3 = m1 + m0 - 2 * (p1 - p0), c2 = 3 * (p1 - p0) - 2 * m0 - m1;
    return ((c3 * t + c2) * t + m0) * t + p0;
  }
  std::array<float, 2> frame(float l, float r) {
    const double theta = 6.283185307179586 * phase;
    phase += rate_hz / 48000;
    if (phase >= 1) phase -= 1;
    const double wl = cubic(left, centre + depth * std::sin(theta));
    const double wr = cubic(right, centre + depth * std::cos(theta));
    left[write] = l + static_cast<float>(0.5 * wl);
    right[write] = r + static_cast<float>(0.5 * wr);
    write = (write + 1) % left.size();
    return {static_cast<float>(0.5 * (l + wl)), static_cast<float>(0.5 * (r + wr))};
  }
};

// A plain direct-form biquad per channel (a 1 kHz peak).
struct NaiveBiquad {
  double b0 = 1.0387, b1 = -1.9556, b2 = 0.9202, a1 = -1.9556, a2 = 0.9589;
  std::array<double, 8> s{};
  std::array<float, 2> frame(float l, float r) {
    const auto tick = [&](double x, double* z) {
      const double y = b0 * x + b1 * z[0] + b2 * z[1] - a1 * z[2] - a2 * z[3];
      z[1] = z[0];
      z[0] = x;
      z[3] = z[2];
      z[2] = y;
      return y;
    };
    return {static_cast<float>(tick(l, s.data())), static_cast<float>(tick(r, s.data() + 4))};
  }
};

// A plain peak-detecting compressor: one log10 and one pow per frame.
struct NaiveCompressor {
  double envelope = 0;
  double reduction = 0;
  std::array<float, 2> frame(float l, float r) {
    const double peak = std::max(std::fabs(l), std::fabs(r));
    envelope = std::max(peak, envelope * 0.9995);
    const double over = 20 * std::log10(std::max(envelope, 1e-6)) + 20;
    const double target = over > 0 ? -0.75 * over : 0;
    reduction += (target - reduction) * (target < reduction ? 0.002 : 0.0002);
    const double gain = std::pow(10.0, reduction / 20);
    return {static_cast<float>(l * gain), static_cast<float>(r * gain)};
  }
};

// An eight-line feedback delay network with Hadamard mixing and one-pole
// damping per line, no modulation: the reference for the reverbs.
struct NaiveFdn {
  std::array<std::vector<float>, 8> lines;
  std::array<std::size_t, 8> write{};
  std::array<float, 8> damped{};
  explicit NaiveFdn(const std::array<std::size_t, 8>& lengths) {
    for (std::size_t i = 0; i < 8; ++i) lines[i].assign(lengths[i], 0.0f);
  }
  std::array<float, 2> frame(float l, float r) {
    std::array<float, 8> y{};
    for (std::size_t i = 0; i < 8; ++i) {
      const float out = lines[i][write[i]];
      damped[i] += 0.4f * (out - damped[i]);
      y[i] = 0.93f * damped[i];
    }
    for (std::size_t stride = 1; stride < 8; stride *= 2) {
      for (std::size_t i = 0; i < 8; i += 2 * stride) {
        for (std::size_t j = i; j < i + stride; ++j) {
          const float a = y[j], b = y[j + stride];
          y[j] = a + b;
          y[j + stride] = a - b;
        }
      }
    }
    const float in = 0.5f * (l + r);
    for (std::size_t i = 0; i < 8; ++i) {
      lines[i][write[i]] = 0.35355338f * y[i] + in;
      write[i] = write[i] + 1 == lines[i].size() ? 0 : write[i] + 1;
    }
    return {l * 0.75f + 0.25f * damped[0], r * 0.75f + 0.25f * damped[1]};
  }
};

// The limiter's bound over one 129-entry ring with a wrap test per tap.
struct NaiveTruePeakBound {
  const TruePeakTable& table = true_peak_table();
  std::vector<std::array<float, 4>> ring = std::vector<std::array<float, 4>>(kTruePeakTaps);
  std::size_t write = 0;
  std::uint64_t frame_count = 0;
  std::array<float, 2> frame(float l, float r) {
    const float share = static_cast<float>(frame_count % 128) / 128.0f;
    ring[write] = {l, r, l * share, r * share};
    write = write + 1 == kTruePeakTaps ? 0 : write + 1;
    const std::size_t m = 128 - frame_count % 128;
    ++frame_count;
    std::array<float, 2> peaks{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
      for (std::size_t phase = 0; phase < kTruePeakPhases; ++phase) {
        float p1 = 0, q1 = 0, p2 = 0, q2 = 0;
        for (std::size_t k = 0; k < kTruePeakTaps; ++k) {
          std::size_t index = write + k;
          if (index >= kTruePeakTaps) index -= kTruePeakTaps;
          const auto& e = ring[index];
          const float tap = table.at(k, phase);
          if (k < m) {
            p1 += tap * (e[ch] - e[ch + 2]);
            q1 += tap * e[ch + 2];
          } else {
            p2 += tap * (e[ch] - e[ch + 2]);
            q2 += tap * e[ch + 2];
          }
        }
        peaks[ch] = std::max(peaks[ch], std::fabs(q1 + p2) + std::fabs(p1) + std::fabs(q2));
      }
    }
    return peaks;
  }
};

}  // namespace veltrane::fx::bench
