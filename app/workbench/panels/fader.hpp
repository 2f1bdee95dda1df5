// The horizontal fader of the macro strip: a labelled 38-high bar with a
// track, ticks, an optional default marker, a value fill, a thumb and a
// value text, edited with the pointer and the keyboard; and the value range
// that turns pointer fractions into macro values. UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The value range of one macro fader.
struct FaderRange {
  double low_value = 0.0;   // returned at or below the low end
  double high_value = 1.0;  // returned at or above the high end
  double minimum = 0.0;
  double maximum = 1.0;
  // What one whole pointer travel covers; 0 means a fixed value.
  double span = 1.0;
};

// Finite values clamped to the range, infinities to its ends, NaN as 0.
double fader_clamp(const FaderRange& range, double value);
float fader_fraction(const FaderRange& range, double value);
std::optional<double> fader_value_at(const FaderRange& range, double fraction);
// `delta` in fractions of the whole travel.
std::optional<double> fader_value_after_drag(const FaderRange& range, double value, double delta);

inline constexpr float kFaderHeight = 38.0f;
inline constexpr float kFaderMinimumWidth = 96.0f;

struct FaderDescription {
  std::string id_source;
  std::optional<float> preferred_width;
  double minimum = 0.0;
  double maximum = 1.0;
  double& value;
  // Range position (0..1) of a value and back; linear when unset.
  std::function<double(double)> to_position;
  std::function<double(double)> from_position;
  std::optional<double> default_value;
  bool bipolar = false;
  std::string label;
  std::string value_text;
};

// True when both ends are finite, ordered and their difference finite.
bool fader_range_usable(double minimum, double maximum);

ui::Response fader_show(const FaderDescription& fader, ui::Ui& ui);

}  // namespace veltrane::workbench
