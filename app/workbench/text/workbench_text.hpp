// The workbench's texts beside its numbers: the unit label of a parameter
// with its explanation, the range tooltip, module kind labels, bank-numbered
// module choice labels and port names, each in English or simplified
// Chinese; and the one switch of the interface language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::workbench {

// The workbench text catalogue for a stored language byte: 1 selects
// simplified Chinese, every other value English.
kit::Catalogue workbench_catalogue_for(std::uint8_t language);
// The same for the language the GUI memory holds.
kit::Catalogue workbench_catalogue(const ui::Context& context);
bool catalogue_is_chinese(const kit::Catalogue& catalogue) noexcept;
// The translation of an English text, or the text itself.
std::string_view workbench_text(const kit::Catalogue& catalogue, std::string_view english);

// The interface text of `key`: the kit's texts, the program shell's and the
// plug-in editor panels', each in `language` first, then in English, then
// `key` itself.
std::string_view interface_text(kit::Language language, std::string_view key);

// Possibly empty.
std::string_view parameter_unit_label(const kit::Catalogue& catalogue,
                                      const synth::ParameterDescriptor& descriptor);
std::string_view parameter_unit_explanation(const kit::Catalogue& catalogue,
                                            synth::ParameterUnit unit);
// Range, smoothing and key on three lines; the numbers are plain f32 texts.
std::string parameter_range_tooltip(const kit::Catalogue& catalogue,
                                    const synth::ParameterDescriptor& descriptor);

// The lower-case label of kind number `kind`, as searches match it: the
// kind's JSON tag with spaces for underscores.
std::string module_kind_search_label(std::uint8_t kind);
std::string module_display_label(const kit::Catalogue& catalogue, const synth::NodeKind& kind);
// "Wavetable · bank #3" keeps its bank text and translates the module name.
std::string localize_bank_choice_label(const kit::Catalogue& catalogue, std::string_view label);

// "input_1" reads "input 1" in English; in Chinese a whole-name entry wins,
// else each part's stem is translated and its number kept without leading
// zeros, and any untranslatable stem returns the name as given.
std::string localize_port_name(const kit::Catalogue& catalogue, std::string_view name);

// Stores the language for the workbench and the kit; a repaint follows only
// when either changed, so setting the same language leaves the window idle.
void set_interface_language(ui::Context& context, kit::Language language);

}  // namespace veltrane::workbench
