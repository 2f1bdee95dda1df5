/*
 * Decides whether a node's parameters are held in binary64 and which parameter keys may take such
 * a value. A kind number selects a precision class, the class's row in a constant table gives a
 * rule and key ranges, and the rule is weighed against the graph's precision and the node's own
 * choice. The program-level queries find the node by id and then run the same node-level decision.
 */
#include "core/synth/nodes/runtime/precision/node_precision.hpp"

#include <array>
#include <span>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/nodes/runtime/records/processor_rows.hpp"

namespace veltrane::synth {

namespace {

// When a class holds binary64 parameters in a binary64 graph.
enum class Binary64Rule : std::uint8_t {
  Always,
  Never,
  // Oscillators: the precise-pitch and native binary64 variants.
  OscillatorVariant,
  // The node's binary64 numerics choice.
  Numerics,
};

// Parameter kinds, inclusive.
struct KeyRange {
  std::uint8_t first = 0;
  std::uint8_t last = 255;
};

// One row per precision class: when it holds binary64 parameters, and which
// parameter kinds may then hold a binary64 value.
struct PrecisionClassRow {
  Binary64Rule rule = Binary64Rule::Always;
  // An empty span admits no key, which differs from the Never rule: class 3 refuses its keys
  // outright, while class 11 admits them and then reports 0.
  std::span<const KeyRange> keys;
};

constexpr KeyRange kEveryKey[] = {{0, 255}};
constexpr KeyRange kVcaKeys[] = {{65, 67}};
constexpr KeyRange kSlewKeys[] = {{10, 10}, {65, 65}, {141, 145}};
constexpr KeyRange kBankKeys[] = {{208, 255}};
constexpr KeyRange kSwitchKeys[] = {{10, 10}, {65, 65}, {154, 155}, {194, 194}};
constexpr KeyRange kOscillatorKeys[] = {{0, 4}, {7, 7}};
constexpr KeyRange kFmKeys[] = {{0, 3}, {6, 7}};

using enum Binary64Rule;

// The position is the class number that the processor rows store in precision_class, so reordering
// or inserting rows changes which kinds get which rule.
constexpr std::array<PrecisionClassRow, kPrecisionClassCount> kClasses{{
    {Always, kEveryKey},                   // 0: the utility kinds but vca
    {Always, kVcaKeys},                    // 1: vca
    {Always, kSlewKeys},                   // 2: slew
    {Always, {}},                          // 3: sample and hold
    {Always, kBankKeys},                   // 4: sample and hold bank
    {Always, kSwitchKeys},                 // 5: sequential switch
    {Always, {}},                          // 6: unit delay
    {OscillatorVariant, kOscillatorKeys},  // 7: oscillator
    {Numerics, kFmKeys},                   // 8: fm operator
    {Numerics, kEveryKey},                 // 9: state variable and ladder filters
    {Numerics, kEveryKey},                 // 10: function generator
    {Never, kEveryKey},                    // 11: every other kind
}};

// Must stay the last row, since kind numbers outside the kind table fall back to it.
constexpr std::uint8_t kOtherKindsClass = kPrecisionClassCount - 1;
constexpr std::uint8_t kPrecisePitch = 2;
constexpr std::uint8_t kNative64 = 3;

const PrecisionClassRow& class_row(std::uint8_t kind_number) noexcept {
  return kClasses[node_precision_kind_class(kind_number)];
}

// The result's meaning depends on the kind: 0 or 1 for a numerics choice, the clock mode's own
// number for an oscillator (compared with kPrecisePitch and kNative64), and 0 otherwise.
std::uint8_t kind_choice(const NodeTraits& node) noexcept {
  const NodeProcessorRow& row = node_processor_row(node.kind.tag());
  if (row.alternative.numerics != nullptr) {
    return node.*row.alternative.numerics == NodeNumerics::Binary64 ? 1 : 0;
  }
  if (class_row(node.kind.number()).rule == OscillatorVariant) {
    return static_cast<std::uint8_t>(node.oscillator_clock_mode);
  }
  return 0;
}

// Whether a key of a kind class may hold a binary64 value.
bool class_admits_key(std::uint8_t kind_class, std::uint8_t key) noexcept {
  for (const KeyRange& range : kClasses[kind_class].keys) {
    // Both ends count: for slew, key 143 lies in 141..145 and is admitted, while 100 falls between
    // the ranges and is not.
    if (key >= range.first && key <= range.last) return true;
  }
  return false;
}

const ExecutableNode* find_node(const Program& program, NodeId id) noexcept {
  const auto nodes = program.nodes();
  std::size_t low = 0;
  std::size_t high = nodes.size();
  // The node, if present, lies in the half-open range low..high; halving it is correct only while
  // the program's nodes are sorted by ascending id.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (nodes[middle].id == id) return &nodes[middle];
    if (nodes[middle].id < id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

}  // namespace

std::uint8_t node_precision_kind_class(std::uint8_t kind_number) noexcept {
  if (kind_number >= kNodeKindCount) return kOtherKindsClass;
  return node_processor_row(static_cast<NodeKindTag>(kind_number)).precision_class;
}

NodeNumericProfile node_kind_precision_class(std::uint8_t kind_number, bool graph_binary64,
                                             std::uint8_t parameter_law,
                                             std::uint8_t kind_choice) noexcept {
  const Binary64Rule rule = class_row(kind_number).rule;
  bool binary64 = false;
  // A binary32 graph skips the rules, so even an Always kind gets binary64_parameters 0 there.
  if (graph_binary64) {
    switch (rule) {
      case Always:
        binary64 = true;
        break;
      case Never:
        binary64 = false;
        break;
      case OscillatorVariant:
        binary64 = kind_choice == kPrecisePitch || kind_choice == kNative64;
        break;
      case Numerics:
        binary64 = kind_choice == 1;
        break;
    }
  }
  NodeNumericProfile profile;
  profile.graph_binary64 = graph_binary64 ? 1 : 0;
  profile.parameter_law = parameter_law;
  profile.binary64_parameters = binary64 ? 1 : 0;
  profile.binary64_parameters_again = profile.binary64_parameters;
  // The law takes effect only with binary64 parameters: law 1 on a Never kind gives parameter_law
  // 1 but effective_law 0.
  profile.effective_law = binary64 ? parameter_law : 0;
  if (rule == OscillatorVariant) {
    // Taken from the choice alone, so a native oscillator reports 1 even in a binary32 graph; 2
    // marks kinds under the other rules.
    profile.oscillator_native = kind_choice == kNative64 ? 1 : 0;
  } else {
    profile.oscillator_native = 2;
  }
  return profile;
}

NodeNumericProfile node_kind_precision_class(const NodeTraits& node) noexcept {
  return node_kind_precision_class(
      node.kind.number(), node.signal_precision == NumericPrecision::Binary64,
      static_cast<std::uint8_t>(node.parameter_precision), kind_choice(node));
}

// Returns 2 when the key is out of range, not in the kind's catalogue or not admitted by its
// class; otherwise 1 or 0, as the node's parameters are binary64 or not at present.
std::uint8_t node_parameter_precision_support(const NodeTraits& node, std::uint8_t key_kind,
                                              std::uint8_t key_index) noexcept {
  if (key_kind >= kParameterKindCount) return 2;
  const ParameterId id{static_cast<ParameterKind>(key_kind), key_index};
  if (!parameter_catalog_index(node.kind, id)) return 2;
  if (!class_admits_key(node_precision_kind_class(node.kind.number()), key_kind)) return 2;
  return node_kind_precision_class(node).binary64_parameters;
}

std::optional<NodeNumericProfile> program_node_precision_class(const Program& program,
                                                               NodeId node) noexcept {
  const ExecutableNode* found = find_node(program, node);
  if (found == nullptr) return std::nullopt;
  return node_kind_precision_class(*found);
}

std::optional<std::uint8_t> program_parameter_precision_support(const Program& program,
                                                                ParameterKey key) noexcept {
  const ExecutableNode* found = find_node(program, key.node);
  // An unknown node gives nullopt, which keeps it apart from the 2 of a known node with an
  // unsuitable key.
  if (found == nullptr) return std::nullopt;
  return node_parameter_precision_support(*found, key.parameter.kind_number(), key.parameter.index);
}

}  // namespace veltrane::synth
