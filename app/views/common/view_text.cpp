/*
 * Looks up interface texts by key and language, names units and scales through that same look-up,
 * and paints wrapped labels. The label function lays the text out first, allocates the resulting
 * size and paints only outside a sizing pass, so measuring and drawing agree.
 */
#include "app/views/common/view_text.hpp"

#include <cmath>

#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::app {

std::string_view view_text(kit::Language language, std::string_view key) {
  return workbench::interface_text(language, key);
}

// The key is built in the caller's string, which must outlive the returned view in case the view
// refers to it.
std::string_view view_counted_text(kit::Language language, std::string_view key,
                                   std::initializer_list<kit::CountedNoun> counts,
                                   std::string& scratch) {
  scratch = kit::catalog_counted_key(language, key, counts);
  return view_text(language, scratch);
}

// Symbols such as Hz and dB are the same in every language and stay literals; words go through the
// catalogue. Linear has no unit and gives an empty label.
std::string_view parameter_unit_label(synth::ParameterUnit unit, kit::Language language) {
  using synth::ParameterUnit;
  switch (unit) {
    case ParameterUnit::Hertz:
      return "Hz";
    case ParameterUnit::Milliseconds:
      return "ms";
    case ParameterUnit::Semitones:
      return view_text(language, "semitones");
    case ParameterUnit::Cents:
      return view_text(language, "cent");
    case ParameterUnit::Linear:
      return {};
    case ParameterUnit::Cycles:
      return view_text(language, "cycles");
    case ParameterUnit::Radians:
      return "rad";
    case ParameterUnit::Count:
      return view_text(language, "Count");
    case ParameterUnit::Decibels:
      return "dB";
    case ParameterUnit::DecibelsPerOctave:
      return "dB/oct";
    case ParameterUnit::QualityFactor:
      return "Q";
    case ParameterUnit::SignalPerSecond:
      return view_text(language, "units/s");
  }
  // Reached only by a value outside the cases above.
  return {};
}

std::string_view parameter_scale_label(synth::ParameterScale scale, kit::Language language) {
  switch (scale) {
    case synth::ParameterScale::Linear:
      return view_text(language, "Linear");
    case synth::ParameterScale::Logarithmic:
      return view_text(language, "Logarithmic");
    // Every scale other than the two above is labelled as an integer.
    default:
      return view_text(language, "Integer");
  }
}

void view_label_show(ui::Ui& ui, std::string_view text, ui::Color32 color, float size) {
  ui::Painter painter = ui.painter();
  const ui::Fonts* fonts = painter.fonts();
  const float width = ui.max_rect().width();
  // Without fonts nothing can be measured, so one line is estimated at 1.3 times the size: 13
  // gives 16.9. An unbounded width is reserved as 0.
  if (fonts == nullptr) {
    ui.allocate({std::isfinite(width) ? width : 0.0f, size * 1.3f});
    return;
  }
  ui::TextLayout layout;
  // Wrapping needs a finite, positive width; otherwise the layout keeps its default.
  if (std::isfinite(width) && width > 0.0f) layout.wrap_width = width;
  const auto galley =
      ui::layout_text(*fonts, text, ui::FontId{size, "proportional"}, color, layout);
  const ui::Rect rect = ui.allocate(galley->size);
  if (!ui.is_sizing_pass()) {
    painter.galley(rect.min, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
}

}  // namespace veltrane::app
