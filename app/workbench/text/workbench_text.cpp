/*
 * Supplies the workbench's texts in the interface language, with the English text itself as the
 * lookup key. A catalogue pairs the shared tables, built on first use, with one active language,
 * and the label functions look their words up in it. Composite labels, such as ranges, bank
 * choices and port names, are taken apart or filled from a translated pattern, so their variable
 * parts need no entries of their own. A language change is written to two places and asks for a
 * repaint if either differs.
 */
#include "app/workbench/text/workbench_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include "app/state/shell/gui_memory_state.hpp"
#include "app/workbench/text/number_text.hpp"
#include "app/workbench/text/workbench_text_tables.hpp"
#include "core/base/internal_error.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {

namespace {

// The workbench's language tables: the catalogue's own texts. Built once, on
// first use.
struct WorkbenchTables {
  // Runs parallel to `languages`: index i in both belongs to the same generated table.
  std::vector<std::vector<kit::CatalogueEntry>> entries;
  std::vector<kit::LanguageTable> languages;
};

WorkbenchTables make_workbench_tables() {
  WorkbenchTables tables;
  const std::span<const kit::LanguageTable> generated = generated::kWorkbenchTextsLanguages;
  // Sized before the loop, so the inner vectors do not move while later ones are filled.
  tables.entries.resize(generated.size());
  for (std::size_t i = 0; i < generated.size(); ++i) {
    std::vector<kit::CatalogueEntry>& entries = tables.entries[i];
    entries.insert(entries.end(), generated[i].entries.begin(), generated[i].entries.end());
    // Passed on only after the insert, which may reallocate the vector's storage.
    tables.languages.push_back({generated[i].language, entries});
  }
  return tables;
}

const WorkbenchTables& workbench_tables() {
  // A function-local static is initialised once, even with concurrent first calls, and lives until
  // the program ends.
  static const WorkbenchTables kTables = make_workbench_tables();
  return kTables;
}

// Must match the separator in the incoming labels character for character, middle dot and spaces
// included, or localize_bank_choice_label treats the label as one whole name.
constexpr std::string_view kBankSeparator = " \u00b7 bank #";

bool has_ascii_letter(std::string_view text) noexcept {
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

}  // namespace

kit::Catalogue workbench_catalogue_for(std::uint8_t language) {
  // No English table: a key without a translation reads as itself.
  return kit::Catalogue{{}, workbench_tables().languages, app::interface_language(language)};
}

// The language is read from the context's memory at each call, so a catalogue made after
// set_interface_language has the new one.
kit::Catalogue workbench_catalogue(const ui::Context& context) {
  return workbench_catalogue_for(app::interface_language_from_memory(context));
}

bool catalogue_is_chinese(const kit::Catalogue& catalogue) noexcept {
  return catalogue.active == kit::Language::SimplifiedChinese;
}

std::string_view workbench_text(const kit::Catalogue& catalogue, std::string_view english) {
  return kit::catalog_lookup_text(catalogue, english);
}

std::string_view interface_text(kit::Language language, std::string_view key) {
  static constexpr kit::Language kEnglish = kit::Language::English;
  // The two catalogues built here carry English as their active language; the wanted language goes
  // to catalog_chain_text as a separate argument.
  const std::array<kit::Catalogue, 3> catalogues{
      kit::kit_catalogue_tables(),
      kit::Catalogue{generated::kShellMenuTextsEnglish, generated::kShellMenuTextsLanguages,
                     kEnglish},
      kit::Catalogue{generated::kHostedPanelTextsEnglish, generated::kHostedPanelTextsLanguages,
                     kEnglish}};
  return kit::catalog_chain_text(catalogues, language, key);
}

std::string_view parameter_unit_label(const kit::Catalogue& catalogue,
                                      const synth::ParameterDescriptor& descriptor) {
  using U = synth::ParameterUnit;
  // Symbols such as Hz and dB are returned as literals in every language, while units written as
  // words go through the catalogue. Linear and Count have no unit text. Without a default case,
  // compilers that warn about unhandled enumerators can point out a new unit.
  switch (descriptor.unit) {
    case U::Hertz:
      return "Hz";
    case U::Milliseconds:
      return "ms";
    case U::Semitones:
      return workbench_text(catalogue, "semitones");
    case U::Cents:
      return workbench_text(catalogue, "cent");
    case U::Cycles:
      return workbench_text(catalogue, "cycles");
    case U::Radians:
      return "rad";
    case U::Decibels:
      return "dB";
    case U::DecibelsPerOctave:
      return "dB/oct";
    case U::QualityFactor:
      return "Q";
    case U::SignalPerSecond:
      return workbench_text(catalogue, "units/s");
    case U::Linear:
    case U::Count:
      return {};
  }
  return {};
}

std::string_view parameter_unit_explanation(const kit::Catalogue& catalogue,
                                            synth::ParameterUnit unit) {
  using U = synth::ParameterUnit;
  switch (unit) {
    case U::Hertz:
      return workbench_text(catalogue, "Frequency in hertz: cycles per second.");
    case U::Milliseconds:
      return workbench_text(catalogue, "Time in milliseconds. 1000 ms make one second.");
    case U::Semitones:
      return workbench_text(catalogue, "Pitch interval. 12 semitones make one octave.");
    case U::Cents:
      return workbench_text(
          catalogue, "Fine pitch adjustment. 100 cents make one semitone; 1200 make one octave.");
    // The remaining units have no explanation, and the empty result tells the caller so.
    default:
      return {};
  }
}

std::string parameter_range_tooltip(const kit::Catalogue& catalogue,
                                    const synth::ParameterDescriptor& descriptor) {
  // Plain formatting keeps exponents out of the tooltip, so a maximum of 20000 does not turn into
  // 2e4. The strings are named locals so that they outlive the three formatting calls below.
  const std::string minimum = format_plain_f32(descriptor.minimum);
  const std::string maximum = format_plain_f32(descriptor.maximum);
  const std::string smoothing = format_plain_f32(descriptor.smoothing_ms);
  const std::string key = synth::parameter_name(descriptor.key);
  const std::array<kit::CatalogueValue, 5> values{
      {{"min", minimum},
       {"max", maximum},
       {"unit", parameter_unit_label(catalogue, descriptor)},
       {"ms", smoothing},
       {"id", key}}};
  // The pattern is translated first and filled afterwards. The lookup needs the text with its
  // placeholders intact, and a translation can then put them in another order. With 20, 20000 and
  // hertz the English line is "Range: 20 … 20000 Hz".
  std::string text = kit::catalog_format_text(
      workbench_text(catalogue, "Range: {min} \u2026 {max} {unit}"), values);
  text += '\n';
  text += kit::catalog_format_text(workbench_text(catalogue, "Control smoothing: {ms} ms"), values);
  text += '\n';
  text += kit::catalog_format_text(workbench_text(catalogue, "Parameter: {id}"), values);
  return text;
}

std::string module_kind_search_label(std::uint8_t kind) {
  // Checked before the cast, so that no number outside the enumeration reaches the tag lookup.
  if (kind >= synth::kNodeKindCount) base::internal_error("No entry found for key");
  // The JSON tag with spaces for underscores.
  std::string label(synth::node_kind_tag_name(static_cast<synth::NodeKindTag>(kind)));
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

std::string module_display_label(const kit::Catalogue& catalogue, const synth::NodeKind& kind) {
  const auto number = static_cast<std::uint8_t>(kind.tag());
  // The copy is made within this statement on purpose. A label without a translation reads as
  // itself, so the returned view may point into the temporary string, which is gone once the
  // statement ends.
  return std::string(workbench_text(catalogue, module_kind_search_label(number)));
}

std::string localize_bank_choice_label(const kit::Catalogue& catalogue, std::string_view label) {
  // "Saw · bank #3" splits into the name "Saw", which is translated alone, and the bank "3", which
  // is put back unchanged. One entry per name therefore covers all its banks. A label without the
  // separator is looked up whole.
  const std::size_t at = label.find(kBankSeparator);
  if (at == std::string_view::npos) return std::string(workbench_text(catalogue, label));
  const std::string_view name = workbench_text(catalogue, label.substr(0, at));
  const std::string_view bank = label.substr(at + kBankSeparator.size());
  const std::array<kit::CatalogueValue, 2> values{{{"name", name}, {"bank", bank}}};
  return kit::catalog_format_text(workbench_text(catalogue, "{name} \u00b7 bank #{bank}"), values);
}

std::string localize_port_name(const kit::Catalogue& catalogue, std::string_view name) {
  // In other languages the name is not looked up; gate_in reads "gate in".
  if (!catalogue_is_chinese(catalogue)) {
    std::string spaced(name);
    for (char& c : spaced) {
      if (c == '_') c = ' ';
    }
    return spaced;
  }
  // An entry for the whole name wins over the word-by-word result. Getting the name back unchanged
  // is taken to mean that there is no such entry.
  if (const std::string_view whole = workbench_text(catalogue, name); whole != name) {
    return std::string(whole);
  }
  std::string built;
  std::size_t begin = 0;
  while (true) {
    // The minimum turns npos into the name's length, so the last part ends there.
    const std::size_t end = std::min(name.find('_', begin), name.size());
    const std::string_view part = name.substr(begin, end - begin);
    // Splits trailing digits off the part, so in2 is looked up as "in" and one entry serves all
    // numbered ports.
    std::size_t digits = part.size();
    while (digits > 0 && part[digits - 1] >= '0' && part[digits - 1] <= '9') --digits;
    const std::string_view stem = part.substr(0, digits);
    const std::string_view suffix = part.substr(digits);
    const std::string_view translated = workbench_text(catalogue, stem);
    // One untranslated word gives up the whole attempt and returns the name as it came,
    // underscores included, instead of a mix of two languages. A stem without ASCII letters, as in
    // a part made of digits, does not count as untranslated.
    if (translated == stem && has_ascii_letter(stem)) return std::string(name);
    built += translated;
    if (!suffix.empty()) {
      std::uint32_t number = 0;
      const auto parsed = std::from_chars(suffix.data(), suffix.data() + suffix.size(), number);
      // The suffix holds digits only, so parsing fails just for numbers above 4294967295. Going
      // through a number also drops leading zeros: 02 is written as 2.
      if (parsed.ec != std::errc{}) base::internal_error("ASCII numeric port suffix");
      built += std::to_string(number);
    }
    if (end == name.size()) break;
    // After a trailing underscore `begin` equals the length, which find and substr accept; the
    // last part is then empty.
    begin = end + 1;
  }
  return built;
}

void set_interface_language(ui::Context& context, kit::Language language) {
  // Compared before the store below, which would otherwise make the two equal.
  const bool changed =
      app::interface_language_from_memory(context) != static_cast<std::uint8_t>(language);
  app::store_interface_language(context, language);
  // One repaint for whichever of the two entries changed.
  const bool kit_changed = kit::store_language_selection(context, language);
  // Both stores have run by this point. Calling the second one inside this condition would skip it
  // whenever `changed` is already true.
  if (changed || kit_changed) context.request_repaint();
}

}  // namespace veltrane::workbench
