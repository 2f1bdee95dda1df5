// Which nodes of a program hold their parameters in binary64, and which of
// their parameters may be driven with double precision: the numeric profile
// that the voice storage plan and the automation target selector read.
// Plain reads; allocate nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "core/synth/compile/program.hpp"
#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::synth {

// Six bytes in this order.
struct NodeNumericProfile {
  std::uint8_t graph_binary64 = 0;
  std::uint8_t parameter_law = 0;
  std::uint8_t binary64_parameters = 0;
  std::uint8_t binary64_parameters_again = 0;
  // The parameter law when binary64 parameters are held, else 0.
  std::uint8_t effective_law = 0;
  // Oscillators: 1 for the native binary64 variant, else 0; 2 for every
  // other kind.
  std::uint8_t oscillator_native = 2;

  friend bool operator==(const NodeNumericProfile&, const NodeNumericProfile&) = default;
};

// The class (0..=11) that decides when a kind holds binary64 parameters and
// which of its keys may.
std::uint8_t node_precision_kind_class(std::uint8_t kind_number) noexcept;

// From the kind number, the graph's binary64 flag, the node's parameter law
// and the kind's own choice: the oscillator variant (0..=3) for oscillators,
// 1 for "binary64" numerics of FM operators, the two filters and the
// function generator; ignored by other kinds.
NodeNumericProfile node_kind_precision_class(std::uint8_t kind_number, bool graph_binary64,
                                             std::uint8_t parameter_law,
                                             std::uint8_t kind_choice) noexcept;
NodeNumericProfile node_kind_precision_class(const NodeTraits& node) noexcept;

// 2 when the node's catalogue lacks the key or its class lets the key hold
// no binary64 value; otherwise the node's binary64-parameters flag (0 or 1).
std::uint8_t node_parameter_precision_support(const NodeTraits& node, std::uint8_t key_kind,
                                              std::uint8_t key_index) noexcept;

// The same questions by node identity; none for an identity the program
// does not hold.
std::optional<NodeNumericProfile> program_node_precision_class(const Program& program,
                                                               NodeId node) noexcept;
std::optional<std::uint8_t> program_parameter_precision_support(const Program& program,
                                                                ParameterKey key) noexcept;

}  // namespace veltrane::synth
