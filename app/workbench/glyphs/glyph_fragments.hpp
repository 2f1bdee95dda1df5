// Point lists of the module glyphs: the filter contours the waveform glyph
// draws, the sine of the transfer glyphs, and the segments of a
// multi-segment function module as its static glyph and its editor window
// read them. Pure functions of what they are handed. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_value.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::workbench {

using ui::Vec2;

// Contour modes of the waveform glyph: 0 lowpass, 1 bandpass, 2 highpass,
// 3 notch, 4 (and above) allpass.
inline constexpr std::uint8_t kContourAllpass = 4;
// The glyph's contour for `shape` around the cutoff position (0..1) with
// the resonance weight and the width: 49 points across the unit square, or
// the flat line (0, 0.22)–(1, 0.22) of the allpass.
std::vector<Vec2> waveform_glyph_builder(std::uint8_t shape, float cutoff_position,
                                         float resonance_weight, float width);
// Lowpass, bandpass and highpass contours of width 0.22.
std::array<std::vector<Vec2>, 3> three_wave_glyphs(float cutoff_position, float resonance_weight);

// One full period for `first` 0 and `last` 32: x from 0.04 to 0.96,
// y = 0.5 + 0.34 × sin(−2π i / 32), in single precision. Empty when
// `first` > `last`.
std::vector<Vec2> sine_glyph_points(int first, int last);

// One segment of a multi-segment function as its glyph reads it.
struct SegmentShape {
  double time = 0.0;  // scaled
  double value = 0.0;
  double curve = 0.0;
  bool zero_time = false;  // the unscaled time is exactly 0
  friend bool operator==(const SegmentShape&, const SegmentShape&) = default;
};

// The module's value of a parameter, or none when it has none.
using SegmentParameterReader =
    std::function<std::optional<synth::ParameterValue>(synth::ParameterId)>;

// Segments 0..count − 1 from `segment_time_`, `segment_value_` and
// `segment_curve_` of each index; a value is taken in single precision
// unless both the module and the value are double precision. None when
// any of them is absent.
std::optional<std::vector<SegmentShape>> read_segment_shapes(const SegmentParameterReader& read,
                                                             synth::ParameterDomain precision,
                                                             std::uint8_t count, double time_scale);

// One parameter of a segment as the editor window shows it.
struct SegmentParameter {
  const synth::ParameterDescriptor* descriptor = nullptr;
  synth::ParameterValue value = synth::ParameterValue::binary32(0.0f);
};
// Time, value and curve of one segment.
using SegmentParameters = std::array<SegmentParameter, 3>;
// The inspector's check of an exact value: the value to show, or none when
// it refuses.
using ExactValueCheck = std::function<std::optional<synth::ParameterValue>(
    const synth::ParameterDescriptor&, synth::ParameterValue)>;
// Per segment the descriptors of time, value and curve in the module's kind
// and their values (authored, else the default), each accepted by `check`;
// none when a descriptor is absent or the check refuses.
std::optional<std::vector<SegmentParameters>> read_segment_parameters(const synth::NodeSpec& node,
                                                                      std::uint8_t count,
                                                                      const ExactValueCheck& check);

}  // namespace veltrane::workbench
