// The texts every window of the program draws with: catalogue look-ups in
// the interface language, the labels of parameter units and scales, and a
// wrapped label.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// The content a frame or a window hands its caller.
using ViewContent = std::function<void(ui::Ui&)>;

// The catalogue text of `key` (an English phrase looks itself up).
std::string_view view_text(kit::Language language, std::string_view key);

// The catalogue text of `key` with each counted noun in the singular where
// the language's rule reads its count as one (see catalog_counted_key);
// `scratch` holds the key.
std::string_view view_counted_text(kit::Language language, std::string_view key,
                                   std::initializer_list<kit::CountedNoun> counts,
                                   std::string& scratch);

std::string_view parameter_unit_label(synth::ParameterUnit unit, kit::Language language);
std::string_view parameter_scale_label(synth::ParameterScale scale, kit::Language language);

// A label in `color` wrapped to the available width.
void view_label_show(ui::Ui& ui, std::string_view text, ui::Color32 color, float size = 13.0f);

}  // namespace veltrane::app
