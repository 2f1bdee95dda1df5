// The small curves drawn inside module glyphs and preview plots: the shape
// of a periodic modulator, the static transfer of a folding shaper and a
// response curve with a compressed vertical scale, each sampled at the
// caller's positions into points of the unit square (x to the right, y
// downwards, 0.5 the centre line). A sampler clears `points` and fills it in
// one pass; once the caller has reserved room for every position it neither
// allocates nor looks anything up per point. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::workbench {

using ui::Vec2;

enum class PeriodicShape : std::uint8_t { Sine = 0, Ramp = 1, Square = 2, Triangle = 3 };

struct PeriodicShapeSettings {
  float rate = 1.0f;
  float phase_offset = 0.0f;
  PeriodicShape shape = PeriodicShape::Sine;
  float pulse_width = 0.5f;  // square only
  float depth = 0.4f;
};

struct FoldingTransferSettings {
  double drive = 1.0;
  double bias = 0.0;
  double threshold = 1.0;
  float mix = 1.0f;
  float output_gain = 1.0f;
  float output_offset = 0.0f;
};

// The phase of a position: the remainder of rate × x + offset by 1, moved
// into 0..1.
float periodic_shape_phase(const PeriodicShapeSettings& settings, float x);
// The folded part of a folding input f: 0 when f is not finite, else f
// reflected into −1..+1 with period 4.
double fold_input(double f);

void sample_periodic_shape(std::span<const float> positions, const PeriodicShapeSettings& settings,
                           std::vector<Vec2>& points);
// Positions 0..1 stand for inputs −1..+1; outputs of any size stay inside
// 0.1..0.9 of the glyph (a compressed output display).
void sample_folding_transfer(std::span<const double> positions,
                             const FoldingTransferSettings& settings, std::vector<Vec2>& points);

// The compressed display of a response c ≥ 0: 0 draws at 0.9, large
// responses approach 0.1.
inline float response_curve_y(double response) {
  return static_cast<float>(0.9 - 0.8 * response / (response + 1.0));
}

// `response(x)` is the module's response at position x; positions 0..span
// fill the width.
template <class Response>
void sample_response_curve(std::span<const double> positions, double span, Response&& response,
                           std::vector<Vec2>& points) {
  points.clear();
  points.reserve(positions.size());
  for (const double x : positions) {
    points.push_back({static_cast<float>(x / span), response_curve_y(response(x))});
  }
}

}  // namespace veltrane::workbench
