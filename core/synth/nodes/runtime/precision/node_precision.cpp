#include "core/synth/nodes/runtime/precision/node_precision.hpp"

#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth {

namespace {

std::uint8_t kind_choice(const NodeTraits& node) noexcept {
  switch (node.kind.tag()) {
    case NodeKindTag::Oscillator:
      return static_cast<std::uint8_t>(node.oscillator_clock_mode);
    case NodeKindTag::FmOperator:
      return node.fm_numerics == NodeNumerics::Binary64 ? 1 : 0;
    case NodeKindTag::StateVariableFilter:
    case NodeKindTag::LadderFilter:
      return node.filter_numerics == NodeNumerics::Binary64 ? 1 : 0;
    case NodeKindTag::FunctionGenerator:
      return node.function_numerics == NodeNumerics::Binary64 ? 1 : 0;
    default:
      return 0;
  }
}

constexpr std::uint8_t kPrecisePitch = 2;
constexpr std::uint8_t kNative64 = 3;

// Whether a key of a kind class may hold a binary64 value.
bool class_admits_key(std::uint8_t kind_class, std::uint8_t key) noexcept {
  switch (kind_class) {
    case 0:
    case 9:
    case 10:
    case 11:
      return true;
    case 1:
      return key >= 65 && key <= 67;
    case 2:
      return (key >= 141 && key <= 145) || key == 10 || key == 65;
    case 4:
      return key > 207;
    case 5:
      return key == 10 || key == 65 || key == 154 || key == 155 || key == 194;
    case 7:
      return key <= 4 || key == 7;
    case 8:
      return key <= 3 || key == 6 || key == 7;
    default:
      return false;
  }
}

const ExecutableNode* find_node(const Program& program, NodeId id) noexcept {
  const auto nodes = program.nodes();
  std::size_t low = 0;
  std::size_t high = nodes.size();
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
  switch (static_cast<NodeKindTag>(kind_number)) {
    case NodeKindTag::Performance:
    case NodeKindTag::Mixer:
    case NodeKindTag::Math:
    case NodeKindTag::Constant:
    case NodeKindTag::Output:
      return 0;
    case NodeKindTag::Vca:
      return 1;
    case NodeKindTag::Slew:
      return 2;
    case NodeKindTag::SampleHold:
      return 3;
    case NodeKindTag::SampleHoldBank:
      return 4;
    case NodeKindTag::SequentialSwitch:
      return 5;
    case NodeKindTag::UnitDelay:
      return 6;
    case NodeKindTag::Oscillator:
      return 7;
    case NodeKindTag::FmOperator:
      return 8;
    case NodeKindTag::StateVariableFilter:
    case NodeKindTag::LadderFilter:
      return 9;
    case NodeKindTag::FunctionGenerator:
      return 10;
    default:
      return 11;
  }
}

NodeNumericProfile node_kind_precision_class(std::uint8_t kind_number, bool graph_binary64,
                                             std::uint8_t parameter_law,
                                             std::uint8_t kind_choice) noexcept {
  bool binary64 = false;
  if (graph_binary64) {
    switch (node_precision_kind_class(kind_number)) {
      case 7:
        binary64 = kind_choice == kPrecisePitch || kind_choice == kNative64;
        break;
      case 8:
      case 9:
      case 10:
        binary64 = kind_choice == 1;
        break;
      case 11:
        binary64 = false;
        break;
      default:
        binary64 = true;
        break;
    }
  }
  NodeNumericProfile profile;
  profile.graph_binary64 = graph_binary64 ? 1 : 0;
  profile.parameter_law = parameter_law;
  profile.binary64_parameters = binary64 ? 1 : 0;
  profile.binary64_parameters_again = profile.binary64_parameters;
  profile.effective_law = binary64 ? parameter_law : 0;
  if (kind_number == static_cast<std::uint8_t>(NodeKindTag::Oscillator)) {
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
  if (found == nullptr) return std::nullopt;
  return node_parameter_precision_support(*found, key.parameter.kind_number(), key.parameter.index);
}

}  // namespace veltrane::synth
