// The compiler's per-node record: what graph assembly learns of one patch node
// (its kind, laws, parameter table, ports and place in the signal numbering)
// and what modulation binding wires into it (input sources, parameter
// targets, clock flags). Built off the audio thread; plain values.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/routing.hpp"

namespace veltrane::synth {

// One source feeding an input or a parameter: the source signal times `scale`
// plus `offset`.
struct TargetTerm {
  MappingValue scale;
  MappingValue offset;
  // Program-wide number of the source signal (its node's first output signal
  // plus the port).
  std::uint64_t source_slot = 0;

  friend bool operator==(const TargetTerm&, const TargetTerm&) = default;
};

// One input port of a planned node, in port order.
struct InputSlot {
  // The cables ending here, in their canonical order.
  std::vector<TargetTerm> sources;
  // Copied from the port descriptor: what the input reads when unwired.
  PortFallback fallback = PortFallback::Zero;
  std::uint8_t fallback_input = 0;

  friend bool operator==(const InputSlot&, const InputSlot&) = default;
};

// A parameter's modulation: one term, or the two or more routes summed into it.
using TargetDescriptor = std::variant<TargetTerm, std::vector<TargetTerm>>;

struct SparseTarget {
  std::uint64_t position = 0;  // catalogue slot
  std::uint64_t descriptor = 0;
  friend bool operator==(const SparseTarget&, const SparseTarget&) = default;
};

// Descriptor k of the run serves catalogue slot base + k.
struct DenseTargetRun {
  std::vector<std::uint64_t> descriptors;
  std::uint64_t base = 0;
  friend bool operator==(const DenseTargetRun&, const DenseTargetRun&) = default;
};

// How a node's modulation results reach its parameter slots. A node uses
// either sparse entries or dense runs, never both.
struct ParameterTargetLayout {
  std::vector<SparseTarget> sparse;
  std::vector<DenseTargetRun> dense_runs;
  // Distinct descriptors in order of first use.
  std::vector<TargetDescriptor> descriptors;
  NumericPrecision mapping_precision = NumericPrecision::LegacyF32;

  friend bool operator==(const ParameterTargetLayout&, const ParameterTargetLayout&) = default;
};

// How an ordinary oscillator advances its phase.
enum class OscillatorClockMode : std::uint8_t {
  Legacy = 0,
  AccuratePhase = 1,
  AccuratePhaseBinary64Tuning = 2,
  Binary64Precision = 3,
};

// What a node carries from planning into the compiled program unchanged:
// its asset bank, kind, outputs, identity, and the laws and precisions it
// runs with.
struct NodeTraits {
  bool uses_asset_bank = false;
  // Position of the referenced asset among the patch's assets of its kind in
  // identity order; meaningful only with `uses_asset_bank`.
  std::uint64_t bank_index = 0;
  NodeKind kind;
  std::uint64_t first_output_signal = 0;
  std::uint64_t output_count = 0;
  NodeId id = 0;
  std::uint32_t stochastic_identity = 0;
  bool cubic_sync_filter = false;
  RecurrenceLaw lfo_phase_law = RecurrenceLaw::LegacyF32;
  NumericPrecision signal_precision = NumericPrecision::LegacyF32;
  NumericPrecision parameter_precision = NumericPrecision::LegacyF32;
  RecurrenceLaw envelope_law = RecurrenceLaw::LegacyF32;
  NodeNumerics filter_numerics = NodeNumerics::Original;
  NodeNumerics function_numerics = NodeNumerics::Original;
  NodeNumerics fm_numerics = NodeNumerics::Original;
  // Step sequencers: a cable drives the `clock` input.
  bool external_step_clock = false;
  // Musical clocks: the `sine` or `cosine` output is read by something.
  bool quadrature_clock_outputs_used = false;
  PhaseSourceLaw phase_source_law = PhaseSourceLaw::LegacyPoint;
  OscillatorClockMode oscillator_clock_mode = OscillatorClockMode::Legacy;

  friend bool operator==(const NodeTraits&, const NodeTraits&) = default;
};

struct PlannedNode : NodeTraits {
  // One value per catalogue slot, in the patch's target precision.
  ParameterValueTable parameter_values;
  std::vector<InputSlot> inputs;
  ParameterTargetLayout target_layout;

  friend bool operator==(const PlannedNode&, const PlannedNode&) = default;
};

}  // namespace veltrane::synth
