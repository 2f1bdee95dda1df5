/*
 * Builds one text that records, per node kind, its names, default payload, count check, JSON and
 * the port and parameter lists for the primary bytes 0 to 255. The kind loop hands three catalogue
 * lookups to a shared list printer, which folds equal neighbouring bytes into runs and prints
 * entries that changed since the run before. Comparing and printing go through overloads for ports
 * and for parameters, so one printer serves both. The rest reads the stored copy of the text back
 * and parses the kind names out of a dump; that parser depends on the line layout written here.
 */
#include "tests/synth/kinds/catalogue_dump.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/node_kind_json.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::synth {
namespace {

// The position in each of these tables is the enum's numeric value, so an order that differs from
// the enum's would print wrong names without an error. Here 0 prints Audio and 12 prints
// QualityFactor.
constexpr std::array<std::string_view, 13> kSignalNames{
    "Audio",        "Hertz",   "Semitones", "Cents",        "Decibels",        "Gate",
    "Unipolar",     "Bipolar", "Scalar",    "Milliseconds", "SignalPerSecond", "DecibelsPerOctave",
    "QualityFactor"};
constexpr std::array<std::string_view, 5> kFallbackNames{"Zero", "NoteFrequency", "NoteGate", "One",
                                                         "Input"};
constexpr std::array<std::string_view, 12> kUnitNames{
    "Hertz",         "Milliseconds",   "Semitones", "Cents",    "Linear",
    "Cycles",        "Radians",        "Count",     "Decibels", "DecibelsPerOctave",
    "QualityFactor", "SignalPerSecond"};
constexpr std::array<std::string_view, 3> kScaleNames{"Linear", "Logarithmic", "Integer"};

// A value past the end of its table prints as its number, so a signal of 13 gives "?13" instead of
// reading outside the array.
template <std::size_t N, class Enum>
std::string enum_name(const std::array<std::string_view, N>& names, Enum value) {
  const auto number = static_cast<std::size_t>(value);
  if (number < N) return std::string(names[number]);
  return fmt::format("?{}", number);
}

// Compares the same fields that the port line prints, so a changed entry is also a visibly changed
// line. The overloads stand above the templates that call them, because argument-dependent lookup
// does not search this unnamed namespace.
bool same(const PortDescriptor& a, const PortDescriptor& b) {
  return a.name == b.name && a.text == b.text && a.signal == b.signal && a.unwired == b.unwired &&
         a.fallback_input == b.fallback_input;
}

// Bit-exact, so that a changed NaN or signed zero shows.
bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const ParameterDescriptor& a, const ParameterDescriptor& b) {
  return a.label == b.label && same_float(a.minimum, b.minimum) &&
         same_float(a.maximum, b.maximum) && same_float(a.default_value, b.default_value) &&
         same_float(a.smoothing_ms, b.smoothing_ms) && a.key.kind == b.key.kind &&
         a.key.index == b.key.index && a.unit == b.unit && a.scale == b.scale;
}

std::string line(const PortDescriptor& port) {
  return fmt::format("{} signal={} unwired={} fallback_input={} text=\"{}\"", port.name,
                     enum_name(kSignalNames, port.signal), enum_name(kFallbackNames, port.unwired),
                     port.fallback_input, port.text);
}

std::string line(const ParameterDescriptor& entry) {
  return fmt::format(
      "{} (kind {} index {}) label=\"{}\" min={} max={} default={} smoothing_ms={} unit={} "
      "scale={}",
      parameter_name(entry.key), entry.key.kind_number(), entry.key.index,
      std::string_view(entry.label), entry.minimum, entry.maximum, entry.default_value,
      entry.smoothing_ms, enum_name(kUnitNames, entry.unit), enum_name(kScaleNames, entry.scale));
}

// Order counts: the same entries in another order make a different list and so start a new run.
template <class Entry>
bool same_list(std::span<const Entry> a, std::span<const Entry> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

// One list of one kind over every primary byte: runs of bytes that give the
// same list, each run listing the entries that differ from the run before.
template <class Entry, class Lookup>
void dump_list(std::string& out, std::string_view what, Lookup lookup) {
  // Starts empty, so the first run prints its whole list. This view and the one below are held
  // across later lookups, so the lookup must return spans whose storage outlives the call.
  std::span<const Entry> shown;
  // An int, since the loop ends at 256, a value a byte cannot hold.
  int first = 0;
  while (first < 256) {
    const std::span<const Entry> list = lookup(static_cast<std::uint8_t>(first));
    // Grows to the last byte whose list equals the one at the run's first byte. If bytes 0 to 2
    // agree and 3 differs, the header reads "0..2" and the next run starts at 3.
    int last = first;
    while (last + 1 < 256 && same_list(lookup(static_cast<std::uint8_t>(last + 1)), list)) ++last;
    if (first == last) {
      out += fmt::format("  {} primary {}: {}\n", what, first, list.size());
    } else {
      out += fmt::format("  {} primary {}..{}: {}\n", what, first, last, list.size());
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Entries are matched by index, so one inserted at the front reprints those it shifts.
      // Entries dropped from the end print nothing; the smaller count in the header is their only
      // trace.
      if (i < shown.size() && same(shown[i], list[i])) continue;
      out += fmt::format("    [{}] {}\n", i, line(list[i]));
    }
    shown = list;
    first = last + 1;
  }
}

// Turns a line break and the indentation after it into one space, so "{", a break, two spaces and
// a field become "{ " and the field. Spaces elsewhere are kept.
std::string one_line(std::string_view text) {
  std::string out;
  bool line_start = false;
  for (const char c : text) {
    if (c == '\n') {
      out += ' ';
      line_start = true;
    } else if (!(line_start && c == ' ')) {
      out += c;
      line_start = false;
    }
  }
  return out;
}

}  // namespace

std::string make_catalogue_dump() {
  std::string out;
  out +=
      "# The port and parameter catalogues of every node kind for every value 0..255 of its\n"
      "# primary byte. Bytes that give the same list form one run; a run lists only the\n"
      "# entries that differ from the run above it (its count is the list's length).\n";
  out += fmt::format("kinds {}\n", kNodeKindCount);
  for (std::size_t number = 0; number < kNodeKindCount; ++number) {
    const auto tag = static_cast<NodeKindTag>(number);
    const NodeKind kind = default_node_kind(tag);
    // A failed check does not stop the dump: its message is printed in quotes in place of "ok".
    const auto check = validate_node_counts(kind);
    out += fmt::format("\nkind {} {} {}\n", number, node_kind_tag_name(tag),
                       node_kind_variant_name(tag));
    // Bare is asked first, so a kind that met both tests would print as bare.
    out += fmt::format("  payload {}\n", is_bare_node_kind(tag)    ? "bare"
                                         : is_empty_node_kind(tag) ? "empty"
                                                                   : "fields");
    out += fmt::format("  default primary {} check {}\n", node_kind_primary_field(kind),
                       check ? std::string("ok") : fmt::format("\"{}\"", check.error()));
    out += fmt::format("  json {}\n", one_line(write_node_kind_json(kind)));
    dump_list<PortDescriptor>(out, "inputs",
                              [tag](std::uint8_t p) { return node_input_ports(tag, p); });
    dump_list<PortDescriptor>(out, "outputs",
                              [tag](std::uint8_t p) { return node_output_ports(tag, p); });
    dump_list<ParameterDescriptor>(
        out, "parameters", [tag](std::uint8_t p) { return parameter_catalogue_for(tag, p); });
  }
  return out;
}

// Given by the build as an absolute path: __FILE__ may be relative to the
// build folder while the tests run in their own folder.
std::filesystem::path catalogue_dump_fixture() {
  return std::filesystem::path(VT_KINDS_FIXTURES) / "catalogue_dump.txt";
}

// A file that cannot be opened gives an empty string, which the dump test reports as a missing
// dump. Binary mode keeps line ends untranslated for the byte comparison.
std::string read_catalogue_dump_fixture() {
  std::ifstream in(catalogue_dump_fixture(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Index i of the result is the name pair of kind number i.
std::vector<DumpedKindNames> dumped_kind_names(std::string_view dump) {
  std::vector<DumpedKindNames> names;
  std::istringstream lines{std::string(dump)};
  std::string text;
  while (std::getline(lines, text)) {
    // The space in the prefix matters: it passes over the "kinds" count line at the top, while the
    // detail lines are ruled out by their indentation.
    if (text.rfind("kind ", 0) != 0) continue;
    std::istringstream words(text);
    std::string word;
    std::size_t number = 0;
    DumpedKindNames entry;
    words >> word >> number >> entry.tag >> entry.variant;
    // Stops at the first gap, so kinds 0, 1, 3 give two names and no entry ever sits at the wrong
    // index.
    if (number != names.size()) break;
    names.push_back(std::move(entry));
  }
  return names;
}

}  // namespace veltrane::synth
