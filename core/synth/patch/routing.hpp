// How a patch is wired and controlled: cables between node ports, parameter
// modulation routes and macros, with the mapping numbers they carry and the
// diagnostic texts that error messages quote. Plain values; nothing here is
// meant for the audio thread (the texts allocate).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::synth {

using MacroId = std::uint32_t;

// A scale, offset, macro value or route depth, held in the precision that the
// patch's mapping precision names.
struct MappingValue {
  struct Binary32 {
    float value = 0.0f;
    friend bool operator==(const Binary32&, const Binary32&) = default;
  };
  struct Binary64 {
    double value = 0.0;
    friend bool operator==(const Binary64&, const Binary64&) = default;
  };

  std::variant<Binary32, Binary64> number{Binary32{}};

  static constexpr MappingValue binary32(float value) noexcept { return {Binary32{value}}; }
  static constexpr MappingValue binary64(double value) noexcept { return {Binary64{value}}; }

  constexpr bool is_binary64() const noexcept { return number.index() == 1; }
  // The value widened exactly to 64 bits.
  constexpr double widened() const noexcept {
    if (const auto* narrow = std::get_if<Binary32>(&number)) return narrow->value;
    return std::get_if<Binary64>(&number)->value;
  }

  friend bool operator==(const MappingValue&, const MappingValue&) = default;
};

// A port of a node: an output port where the endpoint is a source, an input
// port where it is a destination.
struct Endpoint {
  NodeId node = 0;
  std::uint8_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct Cable {
  Endpoint from;
  Endpoint to;
  MappingValue scale;
  MappingValue offset;
  friend bool operator==(const Cable&, const Cable&) = default;
};

struct ParameterModulation {
  Endpoint from;
  ParameterKey target;
  MappingValue scale;
  MappingValue offset;
  friend bool operator==(const ParameterModulation&, const ParameterModulation&) = default;
};

struct MacroRoute {
  ParameterKey target;
  MappingValue depth;
  friend bool operator==(const MacroRoute&, const MacroRoute&) = default;
};

struct MacroSpec {
  MacroId id = 0;
  std::string name;
  MappingValue value;
  std::vector<MacroRoute> routes;
  friend bool operator==(const MacroSpec&, const MacroSpec&) = default;
};

// Largest magnitude a mapping number may have.
inline constexpr double kMappingMagnitudeLimit = 1000000.0;

// Diagnostic texts: "NodeId(3)", "Endpoint { node: NodeId(3), port: 0 }",
// "Binary32(0.5)", "Cable { from: ..., to: ..., scale: ..., offset: ... }".
std::string node_id_debug(NodeId id);
std::string endpoint_debug(const Endpoint& endpoint);
std::string mapping_value_debug(const MappingValue& value);
std::string cable_debug(const Cable& cable);

}  // namespace veltrane::synth
