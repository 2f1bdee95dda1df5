/*
 * Computes the point lists and segment values behind the module glyphs, without painting or
 * keeping any state. The contour and sine builders sample formulas into the unit square, where a
 * smaller y is higher on screen. The two segment readers walk the same three parameter families
 * for each index below the count, one through a caller's reader, the other through a node's
 * authored values, descriptors and a caller's check. Both give up at the first value they can't
 * obtain, so a caller gets either all the segments or nothing.
 */
#include "app/workbench/glyphs/glyph_fragments.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/synth/params/parameter_values.hpp"

namespace veltrane::workbench {
namespace {

constexpr int kContourSteps = 48;
constexpr float kThreeWaveWidth = 0.22f;

// The order matters: both readers use the position here as the slot in their result, so time must
// stay at 0, value at 1 and curve at 2.
constexpr std::array<synth::ParameterKind, 3> kSegmentFamilies{synth::ParameterKind::SegmentTime,
                                                               synth::ParameterKind::SegmentValue,
                                                               synth::ParameterKind::SegmentCurve};

// A segment value as the glyph reads it.
double segment_value_at(synth::ParameterValue value, synth::ParameterDomain precision) {
  if (precision == synth::ParameterDomain::Binary64 &&
      value.domain() == synth::ParameterDomain::Binary64) {
    return value.widened();
  }
  // Narrowing rounds: a double too small for a float, such as 1e-50, comes back as 0, and
  // read_segment_shapes then flags it as a zero time.
  return static_cast<double>(static_cast<float>(value.widened()));
}

}  // namespace

std::vector<Vec2> waveform_glyph_builder(std::uint8_t shape, float cutoff_position,
                                         float resonance_weight, float width) {
  if (shape >= kContourAllpass) return {{0.0f, 0.22f}, {1.0f, 0.22f}};
  const float centre = 0.14f + 0.72f * cutoff_position;
  std::vector<Vec2> points;
  points.reserve(kContourSteps + 1);
  for (int i = 0; i <= kContourSteps; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(kContourSteps);
    // The distance from the centre in widths, so the width must not be 0. Shape 0 with cutoff 0.5
    // and resonance 1 has a = 0 at x = 0.5: step 0.5, bump 1, y = 0.85 - 0.3 - 0.12 = 0.43.
    const float a = (x - centre) / width;
    const float step = std::clamp(a + 0.5f, 0.0f, 1.0f);
    const float bump = std::max(0.0f, 1.0f - std::fabs(a));
    float level = 0.0f;
    switch (shape) {
      case 0:
        level = 1.0f - step;
        break;
      case 1:
        level = bump;
        break;
      case 2:
        level = step;
        break;
      default:
        level = 1.0f - bump;
        break;
    }
    // The notch takes no peak, because the resonance term would fill in the dip it has at the
    // centre.
    const float peak = shape == 3 ? 0.0f : 0.12f * resonance_weight * bump;
    points.push_back({x, std::clamp(0.85f - 0.6f * level - peak, 0.08f, 0.92f)});
  }
  return points;
}

std::array<std::vector<Vec2>, 3> three_wave_glyphs(float cutoff_position, float resonance_weight) {
  return {waveform_glyph_builder(0, cutoff_position, resonance_weight, kThreeWaveWidth),
          waveform_glyph_builder(1, cutoff_position, resonance_weight, kThreeWaveWidth),
          waveform_glyph_builder(2, cutoff_position, resonance_weight, kThreeWaveWidth)};
}

std::vector<Vec2> sine_glyph_points(int first, int last) {
  std::vector<Vec2> points;
  if (first > last) return points;
  points.reserve(static_cast<std::size_t>(last - first) + 1);
  for (int i = first;; ++i) {
    const float f = static_cast<float>(i) / 32.0f;
    points.push_back(
        {0.04f + 0.92f * f, 0.5f + 0.34f * std::sin(-2.0f * std::numbers::pi_v<float> * f)});
    // Leaving before the increment keeps i from passing `last`, even when that is the largest int.
    if (i == last) break;
  }
  return points;
}

std::optional<std::vector<SegmentShape>> read_segment_shapes(const SegmentParameterReader& read,
                                                             synth::ParameterDomain precision,
                                                             std::uint8_t count,
                                                             double time_scale) {
  std::vector<SegmentShape> shapes;
  shapes.reserve(count);
  for (std::uint8_t i = 0; i < count; ++i) {
    std::array<double, 3> values{};
    for (std::size_t part = 0; part < kSegmentFamilies.size(); ++part) {
      const std::optional<synth::ParameterValue> value =
          read(synth::ParameterId::member(kSegmentFamilies[part], i));
      if (!value) return std::nullopt;
      values[part] = segment_value_at(*value, precision);
    }
    // The flag tests the unscaled time, so a time scale of 0 doesn't mark every segment.
    shapes.push_back({time_scale * values[0], values[1], values[2], values[0] == 0.0});
  }
  return shapes;
}

std::optional<std::vector<SegmentParameters>> read_segment_parameters(
    const synth::NodeSpec& node, std::uint8_t count, const ExactValueCheck& check) {
  std::vector<SegmentParameters> segments;
  segments.reserve(count);
  for (std::uint8_t i = 0; i < count; ++i) {
    SegmentParameters segment;
    for (std::size_t part = 0; part < kSegmentFamilies.size(); ++part) {
      const synth::ParameterId key = synth::ParameterId::member(kSegmentFamilies[part], i);
      const synth::ParameterDescriptor* descriptor =
          synth::parameter_descriptor_for(node.kind, key);
      if (descriptor == nullptr) return std::nullopt;
      // A parameter that isn't authored takes the descriptor's default in the domain of the node's
      // own values, so the check receives it in the node's precision.
      const synth::ParameterValue authored =
          synth::parameter_values_get(node.parameters, key)
              .value_or(node.parameters.domain() == synth::ParameterDomain::Binary64
                            ? synth::ParameterValue::binary64(descriptor->default_value)
                            : synth::ParameterValue::binary32(descriptor->default_value));
      const std::optional<synth::ParameterValue> shown = check(*descriptor, authored);
      if (!shown) return std::nullopt;
      segment[part] = {descriptor, *shown};
    }
    segments.push_back(segment);
  }
  return segments;
}

}  // namespace veltrane::workbench
