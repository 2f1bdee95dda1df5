/*
 * Condenses what a compiled program says about one parameter into a small value, then turns that
 * value into catalogue text and draws it. The three public functions form a chain: the lookup
 * fills the struct, the line builder reads only the struct, and the drawing calls the line builder
 * and wraps its output. The struct owns its range text, so the later steps need no access to the
 * program.
 */
#include "app/workbench/panels/inspector/compiled_boundaries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <variant>

#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::workbench {
namespace {

// Replaces the first occurrence only and leaves text without the slot as it is.
std::string filled(std::string text, std::string_view slot, std::string_view value) {
  if (const std::size_t at = text.find(slot); at != std::string::npos) {
    text.replace(at, slot.size(), value);
  }
  return text;
}

// "{name}: {value}" with both looked up in the catalogue.
std::string name_value(const kit::Catalogue& catalogue, std::string_view name,
                       std::string_view value) {
  // The pattern is looked up too, so a language can place the name, the value and the punctuation
  // in its own way.
  std::string text(workbench_text(catalogue, "{name}: {value}"));
  text = filled(std::move(text), "{name}", workbench_text(catalogue, name));
  return filled(std::move(text), "{value}", workbench_text(catalogue, value));
}

// The text broken at spaces into lines that fit the popup.
std::vector<std::string> wrapped(const ui::Ui& ui, const std::string& text) {
  const ui::FontId font = ui.style()->text_styles.body;
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  // The `<=` allows a last pass over an empty word at the end of the text. The loop still ends,
  // because `at` then moves to one past the size.
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string candidate = line;
    if (!candidate.empty()) candidate.push_back(' ');
    candidate.append(text, at, end - at);
    // The limit is 340 - 8 = 332 points. A word is moved to a new line only when the current one
    // already holds something, so a single word wider than the limit stands alone and is not
    // split.
    if (!line.empty() &&
        kit::kit_text_width(ui.painter(), candidate, font) > kCompiledBoundariesWidth - 8.0f) {
      lines.push_back(line);
      line.assign(text, at, end - at);
    } else {
      line = std::move(candidate);
    }
    at = end + 1;
  }
  // Stores the line still being filled. Empty text gives one empty line, so the result has at
  // least one entry.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string_view width_text(bool binary64) { return binary64 ? "64-bit" : "32-bit"; }

}  // namespace

std::optional<CompiledControlBoundaries> compiled_control_boundaries(const synth::Program& program,
                                                                     synth::NodeId node,
                                                                     synth::ParameterId key) {
  const auto nodes = program.nodes();
  // The compiled node supplies the kind, the value storage and the precision; the authored node of
  // the same identity, looked up further down, supplies only the stored domain.
  const auto compiled = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const synth::ExecutableNode& n) { return n.id == node; });
  if (compiled == nodes.end()) return std::nullopt;
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(compiled->kind, key);
  if (descriptor == nullptr) return std::nullopt;
  CompiledControlBoundaries bounds;
  const auto authored = program.document.nodes.span();
  const auto spec = std::find_if(authored.begin(), authored.end(),
                                 [&](const synth::NodeSpec& n) { return n.id == node; });
  // A compiled node without an authored counterpart is reported as stored in 32 bits, not as a
  // failed lookup.
  bounds.stored_binary64 =
      spec != authored.end() && spec->parameters.domain() == synth::ParameterDomain::Binary64;
  // The alternative held by the variant tells the precision of the compiled values. It is read
  // independently of the stored domain, so the two flags can differ.
  bounds.effective_binary64 =
      std::holds_alternative<synth::ExactArray<double>>(compiled->parameter_values);
  // The type handed to the formatter decides the digits. A binary32 0.1 prints as 0.1, but widened
  // to binary64 first it prints as 0.10000000149011612.
  if (bounds.stored_binary64) {
    bounds.range = fmt::format("{} \u2026 {}", static_cast<double>(descriptor->minimum),
                               static_cast<double>(descriptor->maximum));
  } else {
    bounds.range = fmt::format("{} \u2026 {}", descriptor->minimum, descriptor->maximum);
  }
  // The order matters: an integer scale wins over any precision. 64-bit arithmetic needs both
  // 64-bit values and 64-bit parameter precision. With 64-bit values, 32-bit precision and 5 ms of
  // smoothing, the result is Input32, so the popup can show a 64-bit control next to a 32-bit
  // processor input.
  if (descriptor->scale == synth::ParameterScale::Integer) {
    bounds.use = ProcessorUse::DiscreteChoice;
  } else if (bounds.effective_binary64 &&
             compiled->parameter_precision == synth::NumericPrecision::Binary64) {
    bounds.use = ProcessorUse::Arithmetic64;
  } else if (descriptor->smoothing_ms == 0.0f) {
    // Without smoothing the processor takes the value as a setting.
    bounds.use = ProcessorUse::Configuration32;
  } else {
    bounds.use = ProcessorUse::Input32;
  }
  return bounds;
}

std::vector<std::string> compiled_control_boundary_lines(const kit::Catalogue& catalogue,
                                                         const CompiledControlBoundaries& bounds) {
  std::vector<std::string> lines;
  lines.push_back(name_value(catalogue, "Stored value", width_text(bounds.stored_binary64)));
  lines.push_back(name_value(catalogue, "Authored range", bounds.range));
  lines.push_back(
      name_value(catalogue, "Effective control", width_text(bounds.effective_binary64)));
  std::string_view use;
  // There is no default case, so a compiler can warn when an enumerator is added. One without a
  // case would leave `use` empty.
  switch (bounds.use) {
    case ProcessorUse::Input32:
      use = "Processor input: 32-bit";
      break;
    case ProcessorUse::Configuration32:
      use = "Processor configuration: 32-bit";
      break;
    case ProcessorUse::Arithmetic64:
      use = "Processor arithmetic: 64-bit";
      break;
    case ProcessorUse::DiscreteChoice:
      use = "Processor use: discrete choice";
      break;
  }
  lines.emplace_back(workbench_text(catalogue, use));
  // The adjacent literals join into a single catalogue key, so the space at the end of the first
  // one is part of it.
  lines.emplace_back(workbench_text(catalogue,
                                    "Describes the compiled interface, not a live reading. "
                                    "Modulation and smoothing can change the effective value."));
  return lines;
}

void draw_compiled_control_boundaries(ui::Ui& ui, const kit::Catalogue& catalogue,
                                      const CompiledControlBoundaries& bounds) {
  ui.set_min_width(kCompiledBoundariesWidth);
  fixed_width_label_cell(ui, ui.id().with("compiled-boundaries-heading"),
                         workbench_text(catalogue, "Compiled control boundaries"),
                         kCompiledBoundariesWidth);
  // Counts drawn pieces across all lines and not per line, so that each piece gets its own id. If
  // the first four lines fit on one row each, they take 0 to 3 and the note starts at 4.
  std::uint64_t row = 0;
  for (const std::string& line : compiled_control_boundary_lines(catalogue, bounds)) {
    for (const std::string& piece : wrapped(ui, line)) {
      fixed_width_label_cell(ui, ui.id().with("compiled-boundaries").with(row++), piece,
                             kCompiledBoundariesWidth);
    }
  }
}

}  // namespace veltrane::workbench
