// Which processor runs a compiled node, chosen from its node kind and its law
// and precision choices, with the shape checks that make a node buildable,
// and the laws a node record is built with.
//
// Byte fields of a descriptor, by processor kind (anything not named is 0):
//   Oscillator: mode = waveform, law = oscillator clock mode (0..=3)
//   SyncOscillator: mode = waveform, law = 1 with the cubic sync filter
//   MultiWaveOscillator: law = 1 with the cubic sync filter
//   CombResonator: mode = comb mode, `comb` = its delay layout
//   FmOperator, NativeFmOperator: law = phase source law
//   AdditivePartials: count = partials
//   Wavetable: law = phase source law, resource = wavetable bank
//   Lfo: mode = shape, law = LFO phase law
//   AdsrEnvelope: law = envelope law
//   Filter: mode = filter mode; LadderFilter, PreciseLadderFilter: mode = ladder mode
//   ColoredNoise: count = sections, law = 1 for the physical form
//   SampleHoldBank, SequentialSwitch, TriggerDelay: count = channels
//   Slew: mode = slew mode
//   MusicalClock: law = 1 when its quadrature outputs are read
//   ControlSequencer: count = steps
//   WideValue: mode = the node kind number, count = channels (bank, switch)
//   Utility: mode = sub-kind (performance, mixer, vca, math, constant,
//     output: 0..=5), law = math operation
//   FunctionGenerator, NativeFunctionGenerator: count = segments, mode = mode
//   SpectralMorph: count = partials, mode = interpolation, resource = bank
//   SamplePlayer: resource = sample bank; Granular: count = grains,
//     resource = sample bank
//   Unison: count = oscillators, mode = waveform
//
// Plain values; allocates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <tl/expected.hpp>

#include "core/storage/storage_size.hpp"
#include "core/synth/compile/comb_layout.hpp"
#include "core/synth/compile/planned_node.hpp"
#include "core/synth/nodes/runtime/processor_kind.hpp"

namespace veltrane::synth {

struct ProcessorDescriptor {
  ProcessorKind kind = ProcessorKind::Utility;
  std::uint8_t count = 0;
  std::uint8_t mode = 0;
  std::uint8_t law = 0;
  // Position of the node's asset in its bank list.
  std::uint64_t resource = 0;
  std::optional<CombLayout> comb;

  friend bool operator==(const ProcessorDescriptor&, const ProcessorDescriptor&) = default;
};

// The laws a node is built with; the compiled node and its storage row carry
// them both and must agree.
struct NodeLaws {
  PhaseSourceLaw phase_source = PhaseSourceLaw::LegacyPoint;
  NodeNumerics fm_arithmetic = NodeNumerics::Original;
  NumericPrecision signal = NumericPrecision::LegacyF32;
  NumericPrecision parameter = NumericPrecision::LegacyF32;

  friend bool operator==(const NodeLaws&, const NodeLaws&) = default;
};

NodeLaws node_laws(const NodeTraits& node) noexcept;

// The processor kind of a node; `wide_signals` is the program's binary64
// graph signal law, which sends the four value-holding kinds to WideValue.
ProcessorKind select_processor_kind(const NodeTraits& node, bool wide_signals) noexcept;

// The full descriptor, checked: a count outside its range, a missing asset,
// a phase source law the kind cannot read, or a comb without a delay layout
// at `internal_rate` is `InvalidShape`.
tl::expected<ProcessorDescriptor, storage::StorageLayoutError> select_processor_descriptor(
    const NodeTraits& node, bool wide_signals, double internal_rate) noexcept;

}  // namespace veltrane::synth
