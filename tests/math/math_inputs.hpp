// The inputs of the tables: every binade of the range that matters in both
// signs (its edges and random mantissas from a fixed seed), the specials,
// subnormals, and each function's own thresholds.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace veltrane::math::testing {

inline std::vector<double> binade_inputs(int lowest, int highest, int per_binade) {
  std::mt19937_64 random(0x5eed);
  std::vector<double> out;
  for (int e = lowest; e <= highest; ++e) {
    const double base = std::ldexp(1.0, e);
    for (double sign : {1.0, -1.0}) {
      out.push_back(sign * base);
      out.push_back(sign * std::nextafter(base, 0.0));
      out.push_back(sign * std::nextafter(base, 2.0 * base));
      out.push_back(sign * 1.5 * base);
      for (int i = 0; i < per_binade; ++i) {
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;  // [1, 2)
        out.push_back(sign * mantissa * base);
      }
    }
  }
  return out;
}

inline std::vector<double> special_inputs() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> out = {0.0,
                             -0.0,
                             inf,
                             -inf,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::nextafter(std::numeric_limits<double>::min(), 0.0),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max()};
  // exp's overflow, subnormal and zero edges, tanh's saturation, the
  // reduction's steps at odd multiples of ln 2 / 2, expm1's -1 edge.
  for (double edge :
       {709.782712893384, 709.78271289338397, 709.7827128933841, -708.3964185322641,
        -745.1332191019411, -745.1332191019412, -744.44007192138122, 19.07, 19.061547465398498,
        18.714973875118524, 0.34657359027997264, 1.0397207708399179, -37.42994775023705,
        -38.123094930796995, 22.0, 0x1p-28, 0x1p-54, 36.7368005696771, 44.0}) {
    for (double x : {edge, -edge}) {
      out.push_back(x);
      double up = x;
      double down = x;
      for (int i = 0; i < 4; ++i) {
        up = std::nextafter(up, inf);
        down = std::nextafter(down, -inf);
        out.push_back(up);
        out.push_back(down);
      }
    }
  }
  return out;
}

// Every input of the binary64 table.
inline std::vector<double> table_f64() {
  std::vector<double> out = binade_inputs(-1074, 10, 48);
  for (double x : special_inputs()) out.push_back(x);
  return out;
}

// Every input of the binary32 table, as floats.
inline std::vector<float> table_f32() {
  std::vector<float> out;
  for (double x : binade_inputs(-149, 7, 48)) out.push_back(static_cast<float>(x));
  const float inf = std::numeric_limits<float>::infinity();
  for (float edge : {88.72283935546875f, 88.7228317f, -87.3365479f, -103.972076f, -103.278931f,
                     9.01091290f, 0.346573591f, 0.0f, 1e-30f, 0.0f}) {
    for (float x : {edge, -edge}) {
      out.push_back(x);
      float up = x;
      float down = x;
      for (int i = 0; i < 4; ++i) {
        up = std::nextafter(up, inf);
        down = std::nextafter(down, -inf);
        out.push_back(up);
        out.push_back(down);
      }
    }
  }
  for (float x : {inf, -inf, std::numeric_limits<float>::denorm_min(),
                  std::numeric_limits<float>::min(), std::numeric_limits<float>::max()}) {
    out.push_back(x);
    out.push_back(-x);
  }
  return out;
}

// The inputs of sin and cos of radians: every binade up to the largest
// double, the specials, and the doubles around multiples of pi/2 (given by
// `nearest`, rounding k pi/2 to the nearest double), where the reduction
// cancels most, and the double closest to a multiple of pi/2.
template <class Nearest>
std::vector<double> table_radians(Nearest nearest) {
  std::vector<double> out = binade_inputs(-1074, 1023, 24);
  for (double x : special_inputs()) out.push_back(x);
  std::vector<double> centres = {6381956970095103.0 * 0x1p797, 0x1p20, 0x1p21};
  for (double k = 1; k < 4096; k += 1) centres.push_back(nearest(k));
  for (double k = 4096; k < 0x1p52; k *= 1.9) centres.push_back(nearest(std::round(k)));
  for (double c : centres) {
    for (double x : {c, -c}) {
      out.push_back(x);
      out.push_back(std::nextafter(x, 0.0));
      out.push_back(std::nextafter(x, 2.0 * x));
    }
  }
  return out;
}

// The inputs of sin and cos of turns: every binade, the specials, and the
// doubles around multiples of a quarter turn.
inline std::vector<double> table_turns() {
  std::vector<double> out = binade_inputs(-1074, 1023, 24);
  for (double x : special_inputs()) out.push_back(x);
  for (double k = 1; k < 64; k += 1) {
    for (double c : {k * 0.25, k * 0.125, k * 0.25 + 0x1p40, k * 0x1p50}) {
      for (double x : {c, -c}) {
        out.push_back(x);
        double up = x;
        double down = x;
        for (int i = 0; i < 3; ++i) {
          up = std::nextafter(up, 2.0 * x);
          down = std::nextafter(down, 0.0);
          out.push_back(up);
          out.push_back(down);
        }
      }
    }
  }
  return out;
}

// The binary32 inputs of sin and cos: every binade of the format.
inline std::vector<float> table_f32_trig() {
  std::vector<float> out;
  for (double x : binade_inputs(-149, 127, 48)) out.push_back(static_cast<float>(x));
  for (float x : table_f32()) out.push_back(x);
  for (float k = 1; k < 64; k += 1) {
    for (float x : {k * 0.25f, k * 1.5707963f, -k * 0.25f, -k * 1.5707963f}) {
      out.push_back(x);
      out.push_back(std::nextafter(x, 0.0f));
      out.push_back(std::nextafter(x, 2.0f * x));
    }
  }
  return out;
}

// The inputs of log, log2 and log1p: every binade up to the largest
// double, the specials, and the doubles nearest 1 and -1, where the
// results cancel most.
inline std::vector<double> table_log() {
  std::vector<double> out = binade_inputs(-1074, 1023, 24);
  for (double x : special_inputs()) out.push_back(x);
  for (double c : {1.0, -1.0, 2.0, 0.5, 0.7071067811865476, 1.4142135623730951}) {
    double up = c;
    double down = c;
    for (int i = 0; i < 64; ++i) {
      up = std::nextafter(up, 4.0);
      down = std::nextafter(down, -4.0);
      out.push_back(up);
      out.push_back(down);
    }
  }
  return out;
}

// Arguments that move slowly, as an oscillator's phase does, so neighbours
// mostly share a quadrant and some groups of lanes straddle a quadrant's
// edge: ramps of radians and of turns across the edges of the quadrants,
// of the short reduction and of the tiny rule; every pattern of quadrant
// parities over eight neighbours; the specials among neighbours of one
// parity; and random ramps from a fixed seed.
inline std::vector<double> table_slow_trig() {
  std::vector<double> out;
  const double half_pi = 1.5707963267948966;
  const auto ramp = [&](double start, double step, int count) {
    for (int i = 0; i < count; ++i) out.push_back(start + step * i);
  };
  for (const double step : {1e-7, 1e-4, 6.283185307179586 * 440.0 / 48000.0, 0.3, 1.2}) {
    for (const double start : {-7.0, -0.01, 0.0, 0x1p-30, half_pi / 2, 3.0, 100.0, 1e6}) {
      ramp(start, step, 67);
      ramp(-start, -step, 67);
    }
    for (double k = -8; k <= 8; k += 1) ramp(k * half_pi - 20 * step, step, 41);
    ramp(0x1p20 - 20 * step, step, 41);
  }
  // Turns, an oscillator's angle 2 pi u and a phase in turns, over a whole cycle.
  for (int i = 0; i < 2400; ++i) {
    const double u = i / 2400.0;
    out.push_back(6.283185307179586 * u);
    out.push_back(u);
    out.push_back(u - 0.5);
  }
  for (const double c : {0.25, 0.5, 0.75, 1.0, -0.25, 0x1p-901}) ramp(c - 20e-6, 1e-6, 41);
  // Each lane in the even or the odd quadrants, by the bits of the pattern.
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    for (unsigned lane = 0; lane < 8; ++lane) {
      const bool odd = ((pattern >> lane) & 1u) != 0;
      out.push_back(0.3 + 0.01 * lane + (odd ? half_pi : 0.0) + (pattern % 3) * 2 * half_pi);
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(),  inf,     -inf,   0.0, -0.0,
                             std::numeric_limits<double>::denorm_min(), 0x1p-27, 0x1p30, 0.25};
  for (const double special : specials) {
    for (const double around : {0.1, 0.1 + half_pi, 0.1 + 2 * half_pi, 0.1 + 3 * half_pi}) {
      for (unsigned at = 0; at < 8; ++at) {
        for (unsigned lane = 0; lane < 8; ++lane) {
          out.push_back(lane == at ? special : around + 0.001 * lane);
        }
      }
    }
  }
  std::mt19937_64 random(20261230);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  for (int i = 0; i < 4000; ++i) {
    const double step = uniform(-0.2, 0.2) * std::pow(10.0, uniform(-6.0, 0.0));
    ramp(uniform(-100.0, 100.0), step, static_cast<int>(random() % 37) + 1);
  }
  return out;
}

}  // namespace veltrane::math::testing
