// The compiled program: the executable, immutable form of a patch that voices
// render, with a copy of the patch it came from, its compiled layout (nodes,
// macros, run order, transport timing), its tuning table, work model and the
// prepared sources it reads. Every array in it was sized by the program's
// storage plan before anything was allocated, and is held in an exact-count
// array, so the plan and the real allocations agree.
//
// A program lives in a shared cell and is only ever read after it is built:
// every view here is a plain read, allocates nothing and may run on the audio
// thread. Building, copying handles off the audio thread and dropping the
// last handle belong to the control side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "core/storage/exact_array.hpp"
#include "core/storage/shared_backing.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/graph_work.hpp"
#include "core/synth/compile/modulation_binding.hpp"
#include "core/synth/compile/planned_node.hpp"
#include "core/synth/compile/source_timing.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/sources/program_sources.hpp"

namespace veltrane::synth {

template <class Element>
using ExactArray = storage::ExactArray<Element>;

// --- Compiled layout -------------------------------------------------------

struct ExecutableInput {
  // The cables into this input, in canonical order.
  ExactArray<TargetTerm> sources;
  // What the input reads when no cable is connected.
  PortFallback fallback = PortFallback::Zero;
  std::uint8_t fallback_input = 0;
};

// One term, or the list of terms summed into one parameter.
using CompiledTargetDescriptor = std::variant<TargetTerm, ExactArray<TargetTerm>>;

struct CompiledDenseRun {
  // Descriptor k of the run serves catalogue slot base + k.
  ExactArray<std::uint64_t> descriptors;
  std::uint64_t base = 0;
};

struct CompiledTargetLayout {
  ExactArray<SparseTarget> sparse;
  ExactArray<CompiledDenseRun> dense_runs;
  NumericPrecision mapping_precision = NumericPrecision::LegacyF32;
};

// How a node's parameters are modulated: its distinct modulation
// expressions (rows) and where their results go.
struct NodeModulationPlan {
  ExactArray<CompiledTargetDescriptor> descriptors;
  CompiledTargetLayout targets;
};

// One value per catalogue slot, in the patch's target domain.
using CompiledParameterValues = std::variant<ExactArray<float>, ExactArray<double>>;

struct ExecutableNode : NodeTraits {
  CompiledParameterValues parameter_values;
  ExactArray<ExecutableInput> inputs;
  NodeModulationPlan modulation;
};

struct CompiledMacro {
  // Sorted by (node index, catalogue slot, depth).
  ExactArray<ExecutableMacroRoute> routes;
  MappingValue value;
  std::size_t index = 0;
  MacroId id = 0;
};

struct CompiledInputAlignment {
  ExactArray<ConnectionAlignment> connections;
  std::uint16_t gate_delay_frames = 0;
};

struct CompiledTimingEntry {
  ExactArray<CompiledInputAlignment> inputs;
  ExactArray<TimingTap> taps;
};

// The source transport timing table (see source_timing.hpp) in program
// storage.
struct CompiledTimingTable {
  ExactArray<CompiledTimingEntry> entries;
  ExactArray<InternalPhaseTicks> epochs;
  std::uint64_t ring_period = 1;
  std::uint64_t delay_line_count = 0;
  std::uint64_t delayed_signal_storage = 0;
  std::uint64_t total_storage = 0;
  bool note_gate_delayed = false;
  std::uint64_t work_count = 0;
  InternalPhaseTicks output_epoch = 0;
  std::uint16_t output_latency_frames = 0;
};

struct CompiledLayout {
  // Sorted by node id.
  ExactArray<ExecutableNode> nodes;
  // Sorted by macro id.
  ExactArray<CompiledMacro> macros;
  ExactArray<std::uint64_t> execution_order;
  ExactArray<std::uint64_t> unit_delays;
  std::optional<CompiledTimingTable> timing;
};

// --- Document copy ---------------------------------------------------------

struct DocumentMacro {
  MacroId id = 0;
  MappingValue value;
  ExactArray<char> name;
  ExactArray<MacroRoute> routes;
};

struct DocumentScale {
  ExactArray<char> name;
  ExactArray<Interval> intervals;
  std::uint8_t first_key = 0;
  std::uint8_t last_key = 127;
  std::uint8_t middle_key = 60;
  std::uint8_t reference_key = 69;
  double reference_hz = 440.0;
  std::int32_t formal_octave = 0;
  ExactArray<std::optional<std::int32_t>> degrees;
};

struct DocumentKeyFrequencies {
  ExactArray<char> name;
  std::uint8_t reference_key = 69;
  ExactArray<std::optional<double>> frequencies_hz;
};

using DocumentTuning =
    std::variant<TuningSpec::EqualTemperament, DocumentScale, DocumentKeyFrequencies>;

// The patch as authored, inside program storage. Asset records keep their
// document types so that the next compilation can compare against them.
struct ProgramDocument {
  ExactArray<char> name;
  ExactArray<NodeSpec> nodes;
  ExactArray<Cable> cables;
  ExactArray<ParameterModulation> modulations;
  ExactArray<DocumentMacro> macros;
  ExactArray<WavetableSpec> wavetables;
  DocumentTuning tuning;
  ExactArray<SpectrumSpec> spectra;
  ExactArray<SampleSpec> samples;
};

// --- Program ---------------------------------------------------------------

struct GraphTotals {
  // Position of the Output node among the executable nodes.
  std::size_t output_index = 0;
  // Output signals of all nodes.
  std::uint64_t signal_count = 0;
  // The most input ports of any node.
  std::uint64_t largest_input_count = 0;
  friend bool operator==(const GraphTotals&, const GraphTotals&) = default;
};

struct Program {
  // Pays for every array below; declared first so that it is given back
  // only after they are freed.
  storage::SynthesisReservation arrays_reservation;
  // Pays for the sources this compilation prepared (nothing when they were
  // all shared or no budget was given); likewise given back last.
  storage::SynthesisReservation claims_reservation;

  ProgramDocument document;
  CompiledLayout layout;

  std::uint32_t schema_version = kNormalisedSchemaVersion;
  ControlPrecision control_precision = ControlPrecision::LegacyF32;
  NumericPrecision signal_precision = NumericPrecision::LegacyF32;
  NumericPrecision parameter_precision = NumericPrecision::LegacyF32;
  NumericPrecision target_precision = NumericPrecision::LegacyF32;
  NumericPrecision mapping_precision = NumericPrecision::LegacyF32;
  NodeId output = 0;
  VoiceConfig voice;
  RecurrenceLaw voice_envelope_law = RecurrenceLaw::LegacyF32;
  PlayMode play_mode;
  RenderQuality quality = RenderQuality::X1;
  TuningControls tuning_controls;
  std::optional<ControlMemory> control_memory;

  PreparedTuning tuning;
  // What the program's own storage took: its arrays and its shared cell.
  storage::StorageSize storage_size;
  GraphTotals totals;
  GraphWork work_model;

  // The claimed sources, each list in identity order (a node's bank index is
  // its position; one optional mixture per wavetable), and the flag that a
  // later program may share them.
  PreparedProgramSources sources;

  // --- Views ---
  std::size_t node_count() const noexcept { return layout.nodes.size(); }
  std::span<const ExecutableNode> nodes() const noexcept { return layout.nodes.span(); }
  std::span<const CompiledMacro> macros() const noexcept { return layout.macros.span(); }
  std::span<const std::uint64_t> execution_order() const noexcept {
    return layout.execution_order.span();
  }
  std::span<const std::uint64_t> unit_delays() const noexcept { return layout.unit_delays.span(); }
  const CompiledTimingTable* timing() const noexcept {
    return layout.timing ? &*layout.timing : nullptr;
  }
  // Whether a cable ends at input `port` of node `node`.
  bool input_connected(std::size_t node, std::size_t port) const noexcept {
    return !layout.nodes[node].inputs[port].sources.empty();
  }
  // Whether a node runs from an external clock (a step sequencer with a
  // cable into its clock input).
  bool clocked(std::size_t node) const noexcept { return layout.nodes[node].external_step_clock; }
  // 0, 1 or 2 for oversampling by 1, 2 or 4.
  std::uint8_t oversampling_index() const noexcept { return static_cast<std::uint8_t>(quality); }
  bool accurate_envelope() const noexcept { return voice_envelope_law == RecurrenceLaw::Accurate; }
  bool compensated_sum() const noexcept { return control_precision == ControlPrecision::Precise; }
  bool wide_signals() const noexcept { return signal_precision == NumericPrecision::Binary64; }
  bool wide_parameters() const noexcept { return target_precision == NumericPrecision::Binary64; }
  bool wide_macros() const noexcept { return mapping_precision == NumericPrecision::Binary64; }
  // 0 for an unmapped key.
  double key_frequency(std::uint8_t key) const noexcept { return tuning.key_hz[key & 127]; }
  double reference_hz() const noexcept { return tuning.reference_hz; }
  std::optional<double> reference_override_hz() const noexcept {
    return tuning_controls.reference_hz;
  }
  float transpose_semitones() const noexcept { return tuning_controls.transpose_semitones; }
  float fine_cents() const noexcept { return tuning_controls.fine_cents; }
  bool equal_temperament_at_440() const noexcept;
  // Absent for polyphonic play.
  const MonoConfig* mono() const noexcept;
  // Where the delayed note gate's ring starts, after the delayed signals'
  // rings; absent when the gate is not delayed or there is no timing table.
  std::optional<std::uint64_t> gate_channel_base() const noexcept {
    if (!layout.timing || !layout.timing->note_gate_delayed) return std::nullopt;
    return layout.timing->delayed_signal_storage;
  }
  // The Output node's output epoch in ticks (32 per frame); absent without a
  // timing table.
  std::optional<InternalPhaseTicks> latency_ticks() const noexcept {
    return layout.timing ? std::optional<InternalPhaseTicks>(layout.timing->output_epoch)
                         : std::nullopt;
  }
  // The program's sources and the assets they came from, for the next
  // compilation to share; valid while the program lives.
  PreviousProgramSources previous_sources() const noexcept {
    return PreviousProgramSources{
        &sources, ProgramSourceSpecs{document.wavetables.span(), document.spectra.span(),
                                     document.samples.span()}};
  }
};

// The shared, immutable program.
using SharedProgram = storage::SharedBacking<Program>;

// (node index, catalogue slot) of `key` in the program, or none when the
// node or its kind's parameter is missing. Binary search over the id-sorted
// nodes; allocates nothing.
struct CompiledParameterLocation {
  std::size_t node_index = 0;
  std::size_t slot = 0;
  friend bool operator==(const CompiledParameterLocation&,
                         const CompiledParameterLocation&) = default;
};
std::optional<CompiledParameterLocation> locate_compiled_parameter(const Program& program,
                                                                   NodeId node, ParameterId key);
std::optional<CompiledParameterLocation> locate_compiled_parameter(
    std::span<const ExecutableNode> nodes, NodeId node, ParameterId key);

}  // namespace veltrane::synth
