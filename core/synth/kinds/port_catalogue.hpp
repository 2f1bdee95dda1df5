// The port catalogue: every node kind's ordered input and output ports.
// Cables address a port by its position, so the order is part of the
// document format.
//
// All lookups return static data, allocate nothing and take no lock; they may
// run on the audio thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

// The kind of signal a port carries; the position is the stored value.
enum class SignalKind : std::uint8_t {
  Audio,
  Hertz,
  Semitones,
  Cents,
  Decibels,
  Gate,
  Unipolar,  // 0 to 1
  Bipolar,   // -1 to 1
  Scalar,
  Milliseconds,
  SignalPerSecond,
  DecibelsPerOctave,
  QualityFactor,
};

// What an input reads when no cable ends at it.
enum class PortFallback : std::uint8_t {
  Zero,
  NoteFrequency,  // with pitch bend applied
  NoteGate,
  One,
  Input,  // an earlier input of the same node, named by `fallback_input`
};

struct PortDescriptor {
  std::string_view name;  // unique within its list
  // The editor's description; for an input it starts with what it reads when
  // unwired.
  std::string_view text;
  SignalKind signal = SignalKind::Audio;
  PortFallback unwired = PortFallback::Zero;  // outputs: always `Zero`
  std::uint8_t fallback_input = 0;            // position read when `unwired` is `Input`
};

// Longest list the catalogue may hold; an endpoint's port is one byte.
inline constexpr std::size_t kMaxPortsPerList = 256;

// The input ports of a kind, given its kind number and primary field (see
// `node_kind_primary_field`). Empty for a count outside its range and for an
// unknown kind number.
std::span<const PortDescriptor> node_input_ports(NodeKindTag kind, std::uint8_t primary) noexcept;
// The output ports, likewise.
std::span<const PortDescriptor> node_output_ports(NodeKindTag kind, std::uint8_t primary) noexcept;

// The input and output ports of a node's kind.
std::span<const PortDescriptor> node_input_ports(const NodeKind& kind) noexcept;
std::span<const PortDescriptor> node_output_ports(const NodeKind& kind) noexcept;

}  // namespace veltrane::synth
