/*
 * Turns a patch and its planned graph into a compiled program in two passes: the first adds up the
 * size of the lists, the second allocates and fills them. Sizing and building functions come in
 * pairs that must agree on lists, element types and lengths, because a reservation is checked
 * against the planned size and not against what was allocated. Overflow comes back as an error,
 * while a mismatch between plan and build is treated as an internal error. Plans borrow their
 * input, which must outlive the build. The lookups at the end read a finished program.
 */
#include "core/synth/compile/program_storage.hpp"

#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/storage/exact_array.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::StorageSize;
using Overflow = tl::unexpected<StorageLayoutError>;

// The largest signed 64-bit value, stricter than the unsigned type that holds the sizes. For
// example, 2^60 elements of 8 bytes make 2^63 bytes, one past this limit, so list_size refuses
// them although the number would still fit in 64 unsigned bits.
constexpr std::uint64_t kListByteLimit =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// One list by the accounting rule, within the per-list byte limit.
StorageResult list_size(std::uint64_t count, std::uint64_t element_bytes) {
  // A failed size calculation and a list over the limit both end as CapacityOverflow, so callers
  // see one kind of error.
  const auto size = storage::array_storage_size(count, element_bytes);
  if (!size || size->bytes > kListByteLimit) return Overflow(StorageLayoutError::CapacityOverflow);
  return size;
}

// Counts the elements themselves by sizeof and nothing they own. When an element holds a list of
// its own, the caller must add that inner list separately, as frames_size does for the samples
// inside each frame.
template <class Element>
StorageResult list_of(std::uint64_t count) {
  return list_size(count, sizeof(Element));
}

// Adds `addend` to `total`, failing on the first overflow.
bool accumulate(StorageSize& total, const StorageResult& addend) {
  // The total is written only once both the addend and the sum are known to be good, so a failure
  // leaves it as it was.
  if (!addend) return false;
  const auto sum = storage::checked_add(total, *addend);
  if (!sum) return false;
  total = *sum;
  return true;
}

// Leaves the calling function on failure, so it fits only where the return type can be made from
// Overflow. It replaces the addend's own error with CapacityOverflow. It expands to a bare if, so
// put braces around it wherever an else follows.
#define VT_ADD_OR_FAIL(total, addend) \
  if (!accumulate(total, addend)) return Overflow(StorageLayoutError::CapacityOverflow)

// Adapter for storage::planned, which takes a function from a planned item to a pointer. It gives
// the address of the item itself, so the pointer is never null and stays valid only as long as the
// planned list does.
template <class Planned>
const Planned* always_ready(const Planned& item) noexcept {
  return &item;
}

ExactArray<TargetTerm> copy_terms(const std::vector<TargetTerm>& terms) {
  return storage::fill_exact<TargetTerm>(terms.size(), storage::indexed(terms),
                                         storage::copy_element);
}

// The table's domain picks which alternative the result holds: doubles for Binary64, floats for
// anything else. size_executable_node makes the same choice for the element width, so the two
// tests must change together.
CompiledParameterValues bind_parameter_values(const ParameterValueTable& table) {
  if (table.domain() == ParameterDomain::Binary64) {
    return storage::fill_exact<double>(table.size(), storage::indexed(table.values64()),
                                       storage::copy_element);
  }
  return storage::fill_exact<float>(table.size(), storage::indexed(table.values32()),
                                    storage::copy_element);
}

ExecutableNode build_executable_node(const PlannedNode& planned) {
  ExecutableNode node;
  node.parameter_values = bind_parameter_values(planned.parameter_values);
  // Assigns just the NodeTraits part of the planned node, so a field added to that base is carried
  // over without a change here. Fields outside the base need their own line in this function, and
  // a new list also needs one in size_executable_node.
  static_cast<NodeTraits&>(node) = static_cast<const NodeTraits&>(planned);
  node.inputs = storage::fill_exact<ExecutableInput>(
      planned.inputs.size(),
      storage::planned(planned.inputs, storage::kPlannedExecutableInput, always_ready<InputSlot>),
      [](const InputSlot& input) {
        return ExecutableInput{copy_terms(input.sources), input.fallback, input.fallback_input};
      });
  node.modulation = build_parameter_model_storage(planned.target_layout);
  return node;
}

CompiledTimingTable build_timing_table(const TimingTable& table) {
  CompiledTimingTable compiled;
  // Fills from the outside in: entries, then each entry's inputs and taps, then each input's
  // connections. These lists and the epochs are the ones counted by size_timing_table and
  // size_timing_entry. The remaining members are single values and need no storage of their own.
  compiled.entries = storage::fill_exact<CompiledTimingEntry>(
      table.entries.size(),
      storage::planned(table.entries, storage::kPlannedTransportNode, always_ready<TimingEntry>),
      [](const TimingEntry& entry) {
        CompiledTimingEntry built;
        built.inputs = storage::fill_exact<CompiledInputAlignment>(
            entry.inputs.size(),
            storage::planned(entry.inputs, storage::kPlannedTransportInput,
                             always_ready<InputAlignment>),
            [](const InputAlignment& input) {
              return CompiledInputAlignment{
                  storage::fill_exact<ConnectionAlignment>(input.connections.size(),
                                                           storage::indexed(input.connections),
                                                           storage::copy_element),
                  input.gate_delay_frames};
            });
        built.taps = storage::fill_exact<TimingTap>(entry.taps.size(), storage::indexed(entry.taps),
                                                    storage::copy_element);
        return built;
      });
  compiled.epochs = storage::fill_exact<InternalPhaseTicks>(
      table.epochs.size(), storage::indexed(table.epochs), storage::copy_element);
  compiled.ring_period = table.ring_period;
  compiled.delay_line_count = table.delay_line_count;
  compiled.delayed_signal_storage = table.delayed_signal_storage;
  compiled.total_storage = table.total_storage;
  compiled.note_gate_delayed = table.note_gate_delayed;
  compiled.work_count = table.work_count;
  compiled.output_epoch = table.output_epoch;
  compiled.output_latency_frames = table.output_latency_frames;
  return compiled;
}

// --- Document copy ---

std::uint64_t parameter_entry_bytes(const ParameterValues& values) noexcept {
  // The entry width follows the domain, since the two entry types are separate. The caller
  // multiplies it by the number of parameters the node holds.
  return values.domain() == ParameterDomain::Binary64 ? sizeof(ParameterValues::Entry64)
                                                      : sizeof(ParameterValues::Entry32);
}

// Counts the outer list of vector objects and then one list for each frame. Two frames of 2048
// floats give one list of two vector objects plus two lists of 8192 bytes. Lengths are taken from
// size() and not from capacity(), because the document holds fresh copies and not the patch's own
// buffers.
template <class Frame>
StorageResult frames_size(const std::vector<std::vector<Frame>>& frames) {
  StorageSize total;
  VT_ADD_OR_FAIL(total, list_of<std::vector<Frame>>(frames.size()));
  for (const auto& frame : frames) VT_ADD_OR_FAIL(total, list_of<Frame>(frame.size()));
  return total;
}

// Mirrors copy_tuning list by list. Equal temperament matches neither branch and adds no list, so
// the starting total is returned unchanged.
StorageResult tuning_size(const TuningSpec& tuning) {
  StorageSize total;
  if (const auto* scale = std::get_if<TuningSpec::Scale>(&tuning.payload)) {
    VT_ADD_OR_FAIL(total, list_of<char>(scale->scale.name.size()));
    VT_ADD_OR_FAIL(total, list_of<Interval>(scale->scale.intervals.size()));
    VT_ADD_OR_FAIL(total, list_of<std::optional<std::int32_t>>(scale->mapping.degrees.size()));
  } else if (const auto* keys = std::get_if<TuningSpec::KeyFrequencies>(&tuning.payload)) {
    VT_ADD_OR_FAIL(total, list_of<char>(keys->name.size()));
    VT_ADD_OR_FAIL(total, list_of<std::optional<double>>(keys->frequencies_hz.size()));
  }
  return total;
}

// Starts from a default NodeSpec and copies field by field. A field added to NodeSpec but not
// listed here would keep its default in the document, and program_patch would then hand back that
// default.
NodeSpec copy_document_node(const NodeSpec& node) {
  NodeSpec copy;
  copy.id = node.id;
  copy.kind = node.kind;
  copy.stochastic_identity = node.stochastic_identity;
  copy.sync_filter = node.sync_filter;
  copy.phase_source_law = node.phase_source_law;
  copy.lfo_phase_law = node.lfo_phase_law;
  copy.oscillator_phase_law = node.oscillator_phase_law;
  copy.oscillator_tuning_law = node.oscillator_tuning_law;
  copy.oscillator_precision = node.oscillator_precision;
  copy.envelope_law = node.envelope_law;
  copy.filter_numerics = node.filter_numerics;
  copy.function_numerics = node.function_numerics;
  copy.fm_numerics = node.fm_numerics;
  // The layout is made from the node's own domain and parameter count, the same two facts
  // plan_document_storage uses to size this list.
  copy.parameters = bind_authored_parameters(
      node.parameters, PlannedParameterLayout{node.parameters.domain(), node.parameters.size()});
  return copy;
}

// Stores the authored tuning in exact-size arrays, and tuning_of turns it back for program_patch.
// A new field has to be added in both, and a new list in tuning_size as well.
DocumentTuning copy_tuning(const TuningSpec& tuning) {
  return std::visit(
      base::Overloaded{
          [](const TuningSpec::EqualTemperament& equal) { return DocumentTuning(equal); },
          [](const TuningSpec::Scale& scale) {
            DocumentScale copy;
            copy.name = storage::copy_text_exact(scale.scale.name);
            copy.intervals = storage::fill_exact<Interval>(scale.scale.intervals.size(),
                                                           storage::indexed(scale.scale.intervals),
                                                           storage::copy_element);
            copy.first_key = scale.mapping.first_key;
            copy.last_key = scale.mapping.last_key;
            copy.middle_key = scale.mapping.middle_key;
            copy.reference_key = scale.mapping.reference_key;
            copy.reference_hz = scale.mapping.reference_hz;
            copy.formal_octave = scale.mapping.formal_octave;
            copy.degrees = storage::fill_exact<std::optional<std::int32_t>>(
                scale.mapping.degrees.size(), storage::indexed(scale.mapping.degrees),
                storage::copy_element);
            return DocumentTuning(std::move(copy));
          },
          [](const TuningSpec::KeyFrequencies& keys) {
            DocumentKeyFrequencies copy;
            copy.name = storage::copy_text_exact(keys.name);
            copy.reference_key = keys.reference_key;
            copy.frequencies_hz = storage::fill_exact<std::optional<double>>(
                keys.frequencies_hz.size(), storage::indexed(keys.frequencies_hz),
                storage::copy_element);
            return DocumentTuning(std::move(copy));
          }},
      tuning.payload);
}

// Copies the parts of the patch that hold lists or text; build_program_storage copies the plain
// settings into the program directly. plan_document_storage must count each list made here.
ProgramDocument build_document(const Patch& patch) {
  ProgramDocument document;
  document.name = storage::copy_text_exact(patch.name);
  document.nodes = storage::fill_exact<NodeSpec>(
      patch.nodes.size(),
      storage::planned(patch.nodes, storage::kPlannedDocumentNode, always_ready<NodeSpec>),
      copy_document_node);
  document.cables = storage::fill_exact<Cable>(patch.cables.size(), storage::indexed(patch.cables),
                                               storage::copy_element);
  document.modulations = storage::fill_exact<ParameterModulation>(
      patch.modulations.size(), storage::indexed(patch.modulations), storage::copy_element);
  document.macros = storage::fill_exact<DocumentMacro>(
      patch.macros.size(),
      storage::planned(patch.macros, storage::kPlannedDocumentMacro, always_ready<MacroSpec>),
      [](const MacroSpec& macro) {
        return DocumentMacro{
            macro.id, macro.value, storage::copy_text_exact(macro.name),
            storage::fill_exact<MacroRoute>(macro.routes.size(), storage::indexed(macro.routes),
                                            storage::copy_element)};
      });
  // Copying an asset record copies each of its frames into an array of
  // exactly its length.
  document.wavetables = storage::fill_exact<WavetableSpec>(
      patch.wavetables.size(),
      storage::planned(patch.wavetables, storage::kPlannedDocumentWavetable,
                       always_ready<WavetableSpec>),
      storage::copy_element);
  document.tuning = copy_tuning(patch.tuning);
  document.spectra = storage::fill_exact<SpectrumSpec>(
      patch.spectra.size(),
      storage::planned(patch.spectra, storage::kPlannedDocumentSpectrum,
                       always_ready<SpectrumSpec>),
      storage::copy_element);
  document.samples = storage::fill_exact<SampleSpec>(
      patch.samples.size(),
      storage::planned(patch.samples, storage::kPlannedDocumentSample, always_ready<SampleSpec>),
      storage::copy_element);
  return document;
}

// Sizes four lists from three counts, because the mixture list has one entry per wavetable. With 3
// wavetables, 1 spectrum and 2 samples it counts lists of 3, 1, 2 and 3 entries. Only the
// references and sample records are counted, not the assets that they lead to.
StorageResult source_reference_size(std::uint64_t wavetables, std::uint64_t spectra,
                                    std::uint64_t samples) {
  StorageSize total;
  VT_ADD_OR_FAIL(total, list_of<std::shared_ptr<const WavetableBank>>(wavetables));
  VT_ADD_OR_FAIL(total, list_of<std::shared_ptr<const PreparedSpectrum>>(spectra));
  VT_ADD_OR_FAIL(total, list_of<PreparedSampleAsset>(samples));
  VT_ADD_OR_FAIL(total, list_of<std::shared_ptr<const PreparedWavetableMixture>>(wavetables));
  return total;
}

// An exact copy of a list of shared references: one more reference each.
template <class Element>
std::vector<Element> copy_references(const std::vector<Element>& list) {
  return list;
}

}  // namespace

// --- Sizing ---

StorageResult size_target_layout(std::uint64_t sparse_count, std::uint64_t run_count,
                                 const std::function<std::uint64_t(std::uint64_t)>& run_length) {
  // The run list is checked before anything else, so a run count too large to store returns here
  // and the loop below never calls run_length for it.
  const auto runs = list_of<CompiledDenseRun>(run_count);
  if (!runs) return runs;
  StorageSize total;
  VT_ADD_OR_FAIL(total, list_of<SparseTarget>(sparse_count));
  VT_ADD_OR_FAIL(total, runs);
  for (std::uint64_t run = 0; run < run_count; ++run) {
    VT_ADD_OR_FAIL(total, list_of<std::uint64_t>(run_length(run)));
  }
  return total;
}

StorageResult size_target_layout(const ParameterTargetLayout& layout) {
  // Lends the general version above a callback that reads each run's length from the layout, so
  // both forms share one way of counting.
  return size_target_layout(layout.sparse.size(), layout.dense_runs.size(), [&](std::uint64_t run) {
    return layout.dense_runs[run].descriptors.size();
  });
}

// Adds up what build_executable_node allocates for one node. The node record itself is left out,
// since plan_compiled_layout counts those as one list.
StorageResult size_executable_node(const PlannedNode& node) {
  const std::uint64_t width =
      node.parameter_values.domain() == ParameterDomain::Binary64 ? sizeof(double) : sizeof(float);
  StorageSize total;
  VT_ADD_OR_FAIL(total, list_size(node.parameter_values.size(), width));
  VT_ADD_OR_FAIL(total, size_target_layout(node.target_layout));
  VT_ADD_OR_FAIL(total, list_of<CompiledTargetDescriptor>(node.target_layout.descriptors.size()));
  for (const TargetDescriptor& descriptor : node.target_layout.descriptors) {
    // Only a descriptor with a term list needs more storage, because a single term sits inside the
    // descriptor. Three descriptors, two with a single term and one with a list of four, cost one
    // list of three descriptors and one list of four terms.
    if (const auto* terms = std::get_if<std::vector<TargetTerm>>(&descriptor)) {
      VT_ADD_OR_FAIL(total, list_of<TargetTerm>(terms->size()));
    }
  }
  VT_ADD_OR_FAIL(total, list_of<ExecutableInput>(node.inputs.size()));
  for (const InputSlot& input : node.inputs) {
    VT_ADD_OR_FAIL(total, list_of<TargetTerm>(input.sources.size()));
  }
  return total;
}

StorageResult size_executable_macro(const ExecutableMacro& macro) {
  return list_of<ExecutableMacroRoute>(macro.routes.size());
}

StorageResult size_timing_entry(const TimingEntry& entry) {
  // Checks the input list before walking it. The entry record is not included here because
  // size_timing_table counts all entries as one list.
  const auto inputs = list_of<CompiledInputAlignment>(entry.inputs.size());
  if (!inputs) return inputs;
  StorageSize total;
  VT_ADD_OR_FAIL(total, inputs);
  VT_ADD_OR_FAIL(total, list_of<TimingTap>(entry.taps.size()));
  for (const InputAlignment& input : entry.inputs) {
    VT_ADD_OR_FAIL(total, list_of<ConnectionAlignment>(input.connections.size()));
  }
  return total;
}

StorageResult size_timing_table(const TimingTable& table) {
  // Refuses a table of 2^58 entries or more before any size is worked out or any entry is visited.
  if (table.entries.size() >= (std::uint64_t{1} << 58)) {
    return Overflow(StorageLayoutError::CapacityOverflow);
  }
  StorageSize total;
  VT_ADD_OR_FAIL(total, list_of<CompiledTimingEntry>(table.entries.size()));
  VT_ADD_OR_FAIL(total, list_of<InternalPhaseTicks>(table.epochs.size()));
  for (const TimingEntry& entry : table.entries) VT_ADD_OR_FAIL(total, size_timing_entry(entry));
  return total;
}

// --- Target layouts ---

BuiltTargetRuns build_dense_target_runs(const ParameterTargetLayout& layout) {
  // Makes the lists shared by the sparse and dense halves of a target layout. size_target_layout
  // counts the same ones: the sparse targets, the run records and one index list per run.
  BuiltTargetRuns built;
  built.sparse = storage::fill_exact<SparseTarget>(
      layout.sparse.size(), storage::indexed(layout.sparse), storage::copy_element);
  built.dense_runs = storage::fill_exact<CompiledDenseRun>(
      layout.dense_runs.size(),
      storage::planned(layout.dense_runs, kPlannedDenseTargetRun, always_ready<DenseTargetRun>),
      [](const DenseTargetRun& run) {
        return CompiledDenseRun{
            storage::fill_exact<std::uint64_t>(
                run.descriptors.size(), storage::indexed(run.descriptors), storage::copy_element),
            run.base};
      });
  return built;
}

NodeModulationPlan build_parameter_model_storage(const ParameterTargetLayout& layout) {
  NodeModulationPlan plan;
  plan.descriptors = storage::fill_exact<CompiledTargetDescriptor>(
      layout.descriptors.size(),
      storage::planned(layout.descriptors, storage::kPlannedModulationExpression,
                       always_ready<TargetDescriptor>),
      [](const TargetDescriptor& descriptor) {
        // A single term stays inline, and anything else is read as a term list. A list stays a
        // list even with one term or none, which keeps it in step with size_executable_node. A
        // third alternative in the variant would make std::get throw.
        if (const auto* single = std::get_if<TargetTerm>(&descriptor)) {
          return CompiledTargetDescriptor(*single);
        }
        return CompiledTargetDescriptor(copy_terms(std::get<std::vector<TargetTerm>>(descriptor)));
      });
  BuiltTargetRuns runs = build_dense_target_runs(layout);
  plan.targets.sparse = std::move(runs.sparse);
  plan.targets.dense_runs = std::move(runs.dense_runs);
  plan.targets.mapping_precision = layout.mapping_precision;
  return plan;
}

ExactArray<CutSourceList> cut_source_lists(std::span<const TargetTerm> flat,
                                           std::span<const SourceListCut> cuts) {
  // Position of the first term not yet handed out. It carries over from one call of the lambda to
  // the next, so the cuts must be visited once each and in order. For 5 terms and cuts of 2, 0 and
  // 3, it moves from 0 to 2, stays at 2, then reaches 5.
  std::size_t next = 0;
  return storage::fill_exact<CutSourceList>(
      cuts.size(), storage::indexed(cuts), [&](const SourceListCut& cut) {
        // Comparing with the terms that are left avoids computing next + count, which could wrap
        // for a huge count. The subtraction cannot go below zero because this test keeps next
        // within flat.size(). With 5 terms and next at 2, a count of 4 exceeds the 3 left and
        // stops here.
        if (cut.count > flat.size() - next) base::internal_error(kSourceListCut);
        const auto part = flat.subspan(next, static_cast<std::size_t>(cut.count));
        next += static_cast<std::size_t>(cut.count);
        return CutSourceList{storage::fill_exact<TargetTerm>(part.size(), storage::indexed(part),
                                                             storage::copy_element),
                             cut.tag};
      });
}

// --- Compiled layout ---

tl::expected<CompiledLayoutPlan, StorageLayoutError> plan_compiled_layout(
    std::span<const PlannedNode> nodes, std::span<const std::size_t> execution_order,
    std::span<const std::size_t> unit_delays, std::span<const ExecutableMacro> macros,
    const TimingTable* timing) {
  StorageSize total;
  // The four outer lists are counted first; the loops below add only what each node or macro owns
  // inside its record.
  VT_ADD_OR_FAIL(total, list_of<ExecutableNode>(nodes.size()));
  VT_ADD_OR_FAIL(total, list_of<std::uint64_t>(execution_order.size()));
  VT_ADD_OR_FAIL(total, list_of<std::uint64_t>(unit_delays.size()));
  VT_ADD_OR_FAIL(total, list_of<CompiledMacro>(macros.size()));
  for (const PlannedNode& node : nodes) {
    const auto size = size_executable_node(node);
    // Returns the original error before the macro can replace it with CapacityOverflow.
    if (!size) return tl::unexpected(size.error());
    VT_ADD_OR_FAIL(total, size);
  }
  for (const ExecutableMacro& macro : macros) {
    const auto size = size_executable_macro(macro);
    if (!size) return tl::unexpected(size.error());
    VT_ADD_OR_FAIL(total, size);
  }
  // Timing is optional. A null pointer adds nothing to the size, and build_compiled_layout then
  // leaves layout.timing at its default.
  if (timing != nullptr) {
    const auto size = size_timing_table(*timing);
    if (!size) return tl::unexpected(size.error());
    VT_ADD_OR_FAIL(total, size);
  }
  // The plan keeps spans and a pointer, not copies. What they refer to must stay alive and
  // unchanged until build_compiled_layout has run, or the build would read dead memory or produce
  // lists that differ from this total.
  return CompiledLayoutPlan{nodes, execution_order, unit_delays, macros, timing, total};
}

// Fills the lists counted by plan_compiled_layout, reading through the plan's borrowed views. It
// does no overflow checks of its own, so it depends on a plan that was accepted.
CompiledLayout build_compiled_layout(const CompiledLayoutPlan& plan) {
  CompiledLayout layout;
  layout.nodes = storage::fill_exact<ExecutableNode>(
      plan.nodes.size(),
      storage::planned(plan.nodes, storage::kPlannedExecutableNode, always_ready<PlannedNode>),
      build_executable_node);
  layout.macros = storage::fill_exact<CompiledMacro>(
      plan.macros.size(),
      storage::planned(plan.macros, storage::kPlannedExecutableMacro,
                       always_ready<ExecutableMacro>),
      [](const ExecutableMacro& macro) {
        return CompiledMacro{
            storage::fill_exact<ExecutableMacroRoute>(
                macro.routes.size(), storage::indexed(macro.routes), storage::copy_element),
            macro.value, macro.index, macro.id};
      });
  // Indices are stored as 64-bit values whatever the width of size_t, which matches the element
  // type used for sizing these two lists.
  const auto widen = [](std::size_t index) { return static_cast<std::uint64_t>(index); };
  layout.execution_order = storage::fill_exact<std::uint64_t>(
      plan.execution_order.size(), storage::indexed(plan.execution_order), widen);
  layout.unit_delays = storage::fill_exact<std::uint64_t>(
      plan.unit_delays.size(), storage::indexed(plan.unit_delays), widen);
  if (plan.timing != nullptr) layout.timing = build_timing_table(*plan.timing);
  return layout;
}

// --- Program storage ---

StorageResult plan_document_storage(const Patch& patch) {
  // Follows build_document member by member: first the list of records, then whatever each record
  // owns. A macro, for example, adds its name and its routes on top of its place in the macro
  // list.
  StorageSize total;
  VT_ADD_OR_FAIL(total, list_of<char>(patch.name.size()));
  VT_ADD_OR_FAIL(total, list_of<NodeSpec>(patch.nodes.size()));
  for (const NodeSpec& node : patch.nodes) {
    VT_ADD_OR_FAIL(total,
                   list_size(node.parameters.size(), parameter_entry_bytes(node.parameters)));
  }
  VT_ADD_OR_FAIL(total, list_of<Cable>(patch.cables.size()));
  VT_ADD_OR_FAIL(total, list_of<ParameterModulation>(patch.modulations.size()));
  VT_ADD_OR_FAIL(total, list_of<DocumentMacro>(patch.macros.size()));
  for (const MacroSpec& macro : patch.macros) {
    VT_ADD_OR_FAIL(total, list_of<char>(macro.name.size()));
    VT_ADD_OR_FAIL(total, list_of<MacroRoute>(macro.routes.size()));
  }
  VT_ADD_OR_FAIL(total, list_of<WavetableSpec>(patch.wavetables.size()));
  for (const WavetableSpec& wavetable : patch.wavetables) {
    VT_ADD_OR_FAIL(total, frames_size(wavetable.frames));
  }
  VT_ADD_OR_FAIL(total, tuning_size(patch.tuning));
  VT_ADD_OR_FAIL(total, list_of<SpectrumSpec>(patch.spectra.size()));
  for (const SpectrumSpec& spectrum : patch.spectra) {
    VT_ADD_OR_FAIL(total, frames_size(spectrum.frames));
  }
  VT_ADD_OR_FAIL(total, list_of<SampleSpec>(patch.samples.size()));
  for (const SampleSpec& sample : patch.samples) {
    VT_ADD_OR_FAIL(total, list_of<float>(sample.pcm.size()));
  }
  return total;
}

// Works out the whole cost before any of the program is built. The document, the layout and the
// asset references make up the arrays; the shared cell is the header; the two together are the
// complete size. The totals, work model and tuning are copied into the plan, but the patch is kept
// by address and must outlive it.
tl::expected<ProgramStoragePlan, StorageLayoutError> plan_program_storage(
    const Patch& patch, std::span<const PlannedNode> nodes,
    std::span<const std::size_t> execution_order, std::span<const std::size_t> unit_delays,
    std::span<const ExecutableMacro> macros, const TimingTable* timing, const GraphTotals& totals,
    const GraphWork& work_model, const PreparedTuning& tuning) {
  ProgramStoragePlan plan;
  plan.patch = &patch;
  const auto document = plan_document_storage(patch);
  if (!document) return tl::unexpected(document.error());
  plan.document = *document;
  auto layout = plan_compiled_layout(nodes, execution_order, unit_delays, macros, timing);
  if (!layout) return tl::unexpected(layout.error());
  plan.layout = *layout;
  plan.totals = totals;
  plan.work_model = work_model;
  plan.tuning = tuning;
  // These counts come from the patch, and build_program_storage later compares them with the
  // prepared sources, which do not exist in this function's input.
  plan.wavetable_count = patch.wavetables.size();
  plan.spectrum_count = patch.spectra.size();
  plan.sample_count = patch.samples.size();

  const auto references =
      source_reference_size(plan.wavetable_count, plan.spectrum_count, plan.sample_count);
  if (!references) return tl::unexpected(references.error());
  const auto arrays = storage::checked_sum({plan.document, plan.layout.size, *references});
  if (!arrays) return tl::unexpected(arrays.error());
  plan.header = storage::shared_backing_record_size<Program>();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Adding the cell must still fit: bytes below 2^64 - header, allocations
  // below 2^64 - 1.
  if (arrays->bytes > kMax - plan.header.bytes || arrays->allocations >= kMax) {
    return Overflow(StorageLayoutError::CapacityOverflow);
  }
  plan.arrays = *arrays;
  // Plain additions are enough here because the test above has already left room for the header.
  plan.complete = StorageSize{plan.arrays.bytes + plan.header.bytes,
                              plan.arrays.allocations + plan.header.allocations};
  return plan;
}

// Carries out an accepted plan and returns the shared program. The reservation is optional:
// without one, both parts stay empty and the size checks are skipped, but the program is built in
// the same way.
SharedProgram build_program_storage(const ProgramStoragePlan& plan,
                                    const PreparedProgramSources& sources,
                                    std::optional<storage::SynthesisReservation> reservation,
                                    storage::SynthesisReservation claims_reservation) {
  storage::SynthesisReservation header_reservation;
  storage::SynthesisReservation arrays_reservation;
  if (reservation) {
    // The reservation must equal the planned size exactly; a larger one is refused too. Splitting
    // off the header then has to leave exactly the arrays' share, which is why the size is tested
    // again after the split and before the remainder is moved out.
    base::ensure(reservation->size() == plan.complete, kCompleteProgramReservation);
    auto header = storage::split_synthesis_reservation(*reservation, plan.header);
    if (!header) base::internal_error(storage::kSharedBackingLayoutText);
    base::ensure(reservation->size() == plan.arrays, kCompleteProgramArraysReservation);
    header_reservation = std::move(*header);
    arrays_reservation = std::move(*reservation);
  }
  const Patch& patch = *plan.patch;

  Program program;
  // The program owns the reservation for its arrays, so the reserved space stays claimed for as
  // long as the arrays live in it.
  program.arrays_reservation = std::move(arrays_reservation);
  program.claims_reservation = std::move(claims_reservation);
  program.layout = build_compiled_layout(plan.layout);
  program.document = build_document(patch);

  // The reference lists were sized from the patch's counts, so the prepared sources must have the
  // same lengths or the planned size would be wrong.
  base::ensure(sources.wavetables.size() == plan.wavetable_count &&
                   sources.spectra.size() == plan.spectrum_count &&
                   sources.samples.size() == plan.sample_count,
               kProgramAssetCounts);
  program.sources.wavetables = copy_references(sources.wavetables);
  program.sources.spectra = copy_references(sources.spectra);
  program.sources.samples = copy_references(sources.samples);
  program.sources.reuse = sources.reuse;
  // The fourth reference list: the admitted mixture of each wavetable, if any.
  base::ensure(sources.mixtures.size() == plan.wavetable_count, kProgramAssetCounts);
  program.sources.mixtures = copy_references(sources.mixtures);

  // These settings are kept outside the document, and program_patch reads them back from the
  // program. A setting missed here would come back from there as its default.
  program.schema_version = patch.schema_version;
  program.control_precision = patch.control_precision;
  program.signal_precision = patch.signal_precision;
  program.parameter_precision = patch.parameter_precision;
  program.target_precision = patch.target_precision;
  program.mapping_precision = patch.mapping_precision;
  program.output = patch.output;
  program.voice = patch.voice;
  program.voice_envelope_law = patch.voice_envelope_law;
  program.play_mode = patch.play_mode;
  program.quality = patch.quality;
  program.tuning_controls = patch.tuning_controls;
  program.control_memory = patch.control_memory;
  // This is the prepared tuning from the plan; the tuning as authored is kept in the document.
  program.tuning = plan.tuning;
  program.storage_size = plan.complete;
  program.totals = plan.totals;
  program.work_model = plan.work_model;
  // The program and the header's reservation are both moved into the shared cell, so neither local
  // may be used afterwards.
  return storage::shared_backing_consume_layout(std::move(program), std::move(header_reservation));
}

// --- Views ---

bool Program::equal_temperament_at_440() const noexcept {
  // A reference set in the tuning controls wins over the prepared tuning's own. With equal
  // temperament at 440 and a control value of 442 the answer is false. The comparison is exact, so
  // even a tiny difference from 440.0 counts as another reference.
  const double reference = tuning_controls.reference_hz.value_or(tuning.reference_hz);
  return tuning.is_equal_temperament && reference == 440.0;
}

// Returns null in any mode but the monophonic one. The pointer leads into this program's
// play_mode, so it must not be kept longer than the program.
const MonoConfig* Program::mono() const noexcept {
  const auto* mono = std::get_if<PlayMode::Monophonic>(&play_mode.mode);
  return mono == nullptr ? nullptr : &mono->config;
}

std::optional<CompiledParameterLocation> locate_compiled_parameter(
    std::span<const ExecutableNode> nodes, NodeId node, ParameterId key) {
  // The search below reads nodes[start] even when it makes no step, so an empty list has to leave
  // here.
  if (nodes.empty()) return std::nullopt;
  std::size_t start = 0;
  std::size_t size = nodes.size();
  // Binary search that needs the nodes in ascending order of id. If the id is present, it stays
  // within the size entries from start. For ids 1, 3, 5, 7, 9 and a search for 7, start goes from
  // 0 to 2, then to 3, and stays there when 9 proves too large.
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t middle = start + half;
    if (!(node < nodes[middle].id)) start = middle;
    size -= half;
  }
  // The search ends on one candidate whether or not the id exists, so only this comparison tells a
  // hit from a near miss.
  if (nodes[start].id != node) return std::nullopt;
  // The slot is the parameter's place in the catalogue for this node's kind, so no stored values
  // are searched. A key that the kind does not have gives no location.
  const auto slot = parameter_catalog_index(nodes[start].kind, key);
  if (!slot) return std::nullopt;
  return CompiledParameterLocation{start, *slot};
}

std::optional<CompiledParameterLocation> locate_compiled_parameter(const Program& program,
                                                                   NodeId node, ParameterId key) {
  // Uses the program's own node list, so the position returned is an index into program.nodes().
  return locate_compiled_parameter(program.nodes(), node, key);
}

}  // namespace veltrane::synth
