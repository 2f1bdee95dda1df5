// The shape test and the strict wiring comparison of two compiled programs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/compile/admission.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/tuning/tuning_json.hpp"

namespace veltrane::synth {
namespace {

using base::bits_of;

// Equality here is on bit patterns, so 0.0 and -0.0 differ although == would match them, and a NaN
// matches another NaN with the same bits.
bool same_mapping_bits(const MappingValue& a, const MappingValue& b) noexcept {
  // The stored width counts as part of the value: a binary32 0.5 and a binary64 0.5 do not match,
  // even though both widen to the same number.
  if (a.is_binary64() != b.is_binary64()) return false;
  if (a.is_binary64()) return bits_of(a.widened()) == bits_of(b.widened());
  // Both values are binary32 here, so they are narrowed back and compared in their own width.
  return bits_of(static_cast<float>(a.widened())) == bits_of(static_cast<float>(b.widened()));
}

template <class Element, class Equal>
bool lists_equal(std::span<const Element> a, std::span<const Element> b, Equal equal) {
  // Testing the lengths first keeps b[i] in range below. Two empty lists are equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!equal(a[i], b[i])) return false;
  }
  return true;
}

// ---- tunings ----

TuningSpec tuning_spec_of(const DocumentTuning& tuning) {
  // Equal temperament carries no fields over and becomes a default-constructed spec. The other two
  // alternatives copy their arrays element by element into the containers of the new spec.
  return std::visit(
      base::Overloaded{
          [](const TuningSpec::EqualTemperament&) { return TuningSpec{}; },
          [](const DocumentScale& scale) {
            TuningSpec::Scale spec;
            spec.scale.name.assign(scale.name.begin(), scale.name.begin() + scale.name.size());
            spec.scale.intervals.assign(scale.intervals.begin(),
                                        scale.intervals.begin() + scale.intervals.size());
            spec.mapping.first_key = scale.first_key;
            spec.mapping.last_key = scale.last_key;
            spec.mapping.middle_key = scale.middle_key;
            spec.mapping.reference_key = scale.reference_key;
            spec.mapping.reference_hz = scale.reference_hz;
            spec.mapping.formal_octave = scale.formal_octave;
            spec.mapping.degrees.assign(scale.degrees.begin(),
                                        scale.degrees.begin() + scale.degrees.size());
            return TuningSpec{spec};
          },
          [](const DocumentKeyFrequencies& keys) {
            TuningSpec::KeyFrequencies spec;
            spec.name.assign(keys.name.begin(), keys.name.begin() + keys.name.size());
            spec.reference_key = keys.reference_key;
            spec.frequencies_hz.assign(keys.frequencies_hz.begin(),
                                       keys.frequencies_hz.begin() + keys.frequencies_hz.size());
            return TuningSpec{spec};
          }},
      tuning);
}

bool texts_equal(const ExactArray<char>& a, const ExactArray<char>& b) {
  return std::ranges::equal(a.span(), b.span());
}

bool document_tunings_equal(const DocumentTuning& a, const DocumentTuning& b) {
  // Once the indices agree, b holds the same alternative as a, so the std::get calls below cannot
  // throw.
  if (a.index() != b.index()) return false;
  if (const auto* scale_a = std::get_if<DocumentScale>(&a)) {
    const auto& scale_b = std::get<DocumentScale>(b);
    // Interval and optional comparisons are numeric: a NaN never matches.
    return texts_equal(scale_a->name, scale_b.name) &&
           std::ranges::equal(scale_a->intervals.span(), scale_b.intervals.span()) &&
           scale_a->first_key == scale_b.first_key && scale_a->last_key == scale_b.last_key &&
           scale_a->middle_key == scale_b.middle_key &&
           scale_a->reference_key == scale_b.reference_key &&
           scale_a->reference_hz == scale_b.reference_hz &&
           scale_a->formal_octave == scale_b.formal_octave &&
           std::ranges::equal(scale_a->degrees.span(), scale_b.degrees.span());
  }
  if (const auto* keys_a = std::get_if<DocumentKeyFrequencies>(&a)) {
    const auto& keys_b = std::get<DocumentKeyFrequencies>(b);
    // Frequencies are compared with ==, so a tuning that contains a NaN frequency does not even
    // equal itself.
    return keys_a->reference_key == keys_b.reference_key &&
           texts_equal(keys_a->name, keys_b.name) &&
           std::ranges::equal(keys_a->frequencies_hz.span(), keys_b.frequencies_hz.span());
  }
  // Only equal temperament gets here, and for it the matching alternative is enough.
  return true;
}

// ---- compiled layout ----

bool timing_entries_equal(const CompiledTimingEntry& a, const CompiledTimingEntry& b) {
  // Slots, connections and taps are paired by position, so the same taps in another order count as
  // a difference.
  return lists_equal(a.inputs.span(), b.inputs.span(),
                     [](const CompiledInputAlignment& x, const CompiledInputAlignment& y) {
                       return x.gate_delay_frames == y.gate_delay_frames &&
                              std::ranges::equal(x.connections.span(), y.connections.span());
                     }) &&
         std::ranges::equal(a.taps.span(), b.taps.span());
}

bool timing_tables_equal(const CompiledTimingTable* a, const CompiledTimingTable* b) {
  // Two absent tables match, while an absent one never matches a present one. Past this line both
  // pointers can be dereferenced.
  if (a == nullptr || b == nullptr) return a == b;
  return a->ring_period == b->ring_period &&
         lists_equal(a->entries.span(), b->entries.span(), timing_entries_equal) &&
         std::ranges::equal(a->epochs.span(), b->epochs.span()) &&
         a->delay_line_count == b->delay_line_count &&
         a->delayed_signal_storage == b->delayed_signal_storage &&
         a->total_storage == b->total_storage && a->note_gate_delayed == b->note_gate_delayed &&
         a->work_count == b->work_count && a->output_epoch == b->output_epoch &&
         a->output_latency_frames == b->output_latency_frames;
}

// The laws, precisions, identity, outputs and asset bank a node runs with.
bool node_traits_equal(const NodeTraits& a, const NodeTraits& b) noexcept {
  // The bank index counts only when the bank is used: two nodes that use none match even with
  // indices 0 and 3. Testing a.uses_asset_bank alone is enough because the term before it has
  // already established that both flags agree.
  return a.id == b.id && node_kind_equals(a.kind, b.kind) &&
         a.cubic_sync_filter == b.cubic_sync_filter && a.lfo_phase_law == b.lfo_phase_law &&
         a.signal_precision == b.signal_precision &&
         a.parameter_precision == b.parameter_precision && a.envelope_law == b.envelope_law &&
         a.filter_numerics == b.filter_numerics && a.function_numerics == b.function_numerics &&
         a.fm_numerics == b.fm_numerics && a.phase_source_law == b.phase_source_law &&
         a.oscillator_clock_mode == b.oscillator_clock_mode &&
         a.external_step_clock == b.external_step_clock &&
         a.quadrature_clock_outputs_used == b.quadrature_clock_outputs_used &&
         a.stochastic_identity == b.stochastic_identity &&
         a.first_output_signal == b.first_output_signal && a.output_count == b.output_count &&
         a.uses_asset_bank == b.uses_asset_bank &&
         (!a.uses_asset_bank || a.bank_index == b.bank_index);
}

bool input_fallbacks_equal(const ExecutableInput& a, const ExecutableInput& b) noexcept {
  if (a.fallback != b.fallback) return false;
  // The fallback input is compared only when the fallback reads it. With any other fallback,
  // stored values 2 and 5 still match.
  return a.fallback != PortFallback::Input || a.fallback_input == b.fallback_input;
}

bool node_shapes_equal(const ExecutableNode& a, const ExecutableNode& b) {
  // Only the alternative held is compared, not the values in it, so two nodes of the same shape
  // may run with different parameter values.
  if (a.parameter_values.index() != b.parameter_values.index()) return false;
  if (!node_traits_equal(a, b)) return false;
  // The false passed on leaves scale and offset out, so rewired sources change the shape but
  // rescaled ones do not. wiring_strictly_equal compares those amounts later.
  const bool inputs_equal = lists_equal(
      a.inputs.span(), b.inputs.span(), [](const ExecutableInput& x, const ExecutableInput& y) {
        return input_fallbacks_equal(x, y) &&
               target_terms_equal(x.sources.span(), y.sources.span(), false);
      });
  return inputs_equal && target_layouts_equal(a.modulation, b.modulation, false);
}

bool macro_shapes_equal(const CompiledMacro& a, const CompiledMacro& b) {
  // Route depth is left out of the shape on purpose of the split: it is compared bit by bit in
  // wiring_strictly_equal.
  return a.id == b.id && a.index == b.index &&
         lists_equal(a.routes.span(), b.routes.span(),
                     [](const ExecutableMacroRoute& x, const ExecutableMacroRoute& y) {
                       return x.node_index == y.node_index && x.slot == y.slot;
                     });
}

// The terms of one descriptor; a single term is a list of one.
std::span<const TargetTerm> descriptor_terms(const CompiledTargetDescriptor& descriptor) {
  // The span points into the descriptor itself, so it is valid only while the descriptor lives and
  // is not changed.
  if (const auto* term = std::get_if<TargetTerm>(&descriptor)) return {term, 1};
  return std::get<ExactArray<TargetTerm>>(descriptor).span();
}

// Walks the targeted positions of a layout: the sparse entries, then each
// run's positions in order.
class TargetCursor {
 public:
  // The cursor keeps a reference, so the layout must outlive it.
  explicit TargetCursor(const CompiledTargetLayout& layout) : layout_(layout) {}

  // Gives the number of times next() may be called on a fresh cursor. It counts the whole layout,
  // not what remains after some calls.
  std::uint64_t total() const noexcept {
    std::uint64_t count = layout_.sparse.size();
    for (const CompiledDenseRun& run : layout_.dense_runs.span()) count += run.descriptors.size();
    return count;
  }

  // (position, descriptor index) of the next target; only called while
  // targets remain.
  SparseTarget next() noexcept {
    // Sparse entries are used up before the first run is touched, so positions come in stored
    // order and are not merged or sorted.
    if (sparse_ < layout_.sparse.size()) return layout_.sparse[sparse_++];
    // Steps over finished and empty runs alike. With runs of 2, 0 and 1 descriptors, the third
    // call leaves run 0, skips run 1 and reads run 2. Nothing here stops at the last run, which is
    // why callers must count with total().
    while (layout_.dense_runs[run_].descriptors.size() <= within_) {
      ++run_;
      within_ = 0;
    }
    const CompiledDenseRun& run = layout_.dense_runs[run_];
    // A run stores only its base, and positions follow from the offset: base 10 with descriptors
    // 4, 4, 7 yields (10, 4), (11, 4) and (12, 7).
    const SparseTarget target{run.base + within_, run.descriptors[within_]};
    ++within_;
    return target;
  }

 private:
  const CompiledTargetLayout& layout_;
  std::size_t sparse_ = 0;
  std::size_t run_ = 0;
  std::size_t within_ = 0;
};

// Every input source, parameter target and macro depth compared strictly,
// over the positions both have.
bool wiring_strictly_equal(const Program& a, const Program& b) {
  // The smaller count keeps indexing in range for programs of different sizes, but it also means
  // that extra nodes are ignored. A true result therefore proves equality only after
  // compiled_programs_same_shape has passed, as in check_rebind_wiring. The same holds for inputs,
  // macros and routes below.
  const std::size_t nodes = std::min(a.node_count(), b.node_count());
  for (std::size_t n = 0; n < nodes; ++n) {
    const ExecutableNode& node_a = a.nodes()[n];
    const ExecutableNode& node_b = b.nodes()[n];
    const std::size_t inputs = std::min(node_a.inputs.size(), node_b.inputs.size());
    for (std::size_t i = 0; i < inputs; ++i) {
      if (!target_terms_equal(node_a.inputs[i].sources.span(), node_b.inputs[i].sources.span(),
                              true)) {
        return false;
      }
    }
    // Covers parameter targets with the strict flag, so scale and offset must match bit for bit at
    // each targeted position.
    if (!target_layouts_equal(node_a.modulation, node_b.modulation, true)) return false;
  }
  const std::size_t macros = std::min(a.macros().size(), b.macros().size());
  for (std::size_t m = 0; m < macros; ++m) {
    const auto routes_a = a.macros()[m].routes.span();
    const auto routes_b = b.macros()[m].routes.span();
    const std::size_t routes = std::min(routes_a.size(), routes_b.size());
    for (std::size_t r = 0; r < routes; ++r) {
      // Only the depth is tested, since the shape test has already compared the node index and
      // slot of each route.
      if (!same_mapping_bits(routes_a[r].depth, routes_b[r].depth)) return false;
    }
  }
  return true;
}

}  // namespace

// Terms are paired by index, so sources 1, 2 and sources 2, 1 differ. Without strict only the
// source slots count; with it, scale and offset must also have the same width and bits.
bool target_terms_equal(std::span<const TargetTerm> a, std::span<const TargetTerm> b,
                        bool strict) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].source_slot != b[i].source_slot) return false;
    if (strict && (!same_mapping_bits(a[i].scale, b[i].scale) ||
                   !same_mapping_bits(a[i].offset, b[i].offset))) {
      return false;
    }
  }
  return true;
}

// Compares what the layouts target rather than how they store it. A run at base 4 with two
// descriptors equals sparse entries at 4 and 5 if the descriptors they name are equal, and the
// descriptor indices themselves may differ between the two plans.
bool target_layouts_equal(const NodeModulationPlan& a, const NodeModulationPlan& b, bool strict) {
  TargetCursor cursor_a(a.targets);
  TargetCursor cursor_b(b.targets);
  // Equal totals are needed before the walk, because each loop step calls next() on both cursors
  // and neither may run past its end.
  const std::uint64_t total = cursor_a.total();
  if (total != cursor_b.total()) return false;
  for (std::uint64_t k = 0; k < total; ++k) {
    const SparseTarget target_a = cursor_a.next();
    const SparseTarget target_b = cursor_b.next();
    if (target_a.position != target_b.position) return false;
    // Both indices are tested before they are used on the arrays below. This goes through ensure
    // and not through a false result, so a bad index is kept apart from an ordinary difference.
    base::ensure(
        target_a.descriptor < a.descriptors.size() && target_b.descriptor < b.descriptors.size(),
        kTargetDescriptorIndex);
    const CompiledTargetDescriptor& descriptor_a = a.descriptors[target_a.descriptor];
    const CompiledTargetDescriptor& descriptor_b = b.descriptors[target_b.descriptor];
    // The form of the descriptor matters as well: a single term does not match a list holding that
    // same term.
    if (descriptor_a.index() != descriptor_b.index()) return false;
    if (!target_terms_equal(descriptor_terms(descriptor_a), descriptor_terms(descriptor_b),
                            strict)) {
      return false;
    }
  }
  return true;
}

TuningSpec program_tuning_spec(const Program& program) {
  // The spec is built from the document's tuning, not from the prepared tables in program.tuning.
  return tuning_spec_of(program.document.tuning);
}

bool program_tunings_equal(const Program& a, const Program& b) {
  // This comparison rejects differing tunings before any text is built. Passing it is not enough,
  // as the serialized forms must agree too.
  if (!document_tunings_equal(a.document.tuning, b.document.tuning)) return false;
  std::string text_a;
  std::string text_b;
  // Reserving only saves early reallocations; longer text still fits.
  text_a.reserve(128);
  text_b.reserve(128);
  // A tuning that cannot be serialized makes the result false, even if both programs hold the same
  // one.
  if (!serialize_tuning_spec(tuning_spec_of(a.document.tuning), text_a)) return false;
  if (!serialize_tuning_spec(tuning_spec_of(b.document.tuning), text_b)) return false;
  return text_a == text_b;
}

bool program_assets_equal(const Program& a, const Program& b) noexcept {
  const PreparedProgramSources& sources_a = a.sources;
  const PreparedProgramSources& sources_b = b.sources;
  // Compares the prepared sources pairwise and in order, which settles the common question without
  // reading the document specs. A mismatch here is not final, since the specs below can still
  // match.
  const bool shared = std::ranges::equal(sources_a.wavetables, sources_b.wavetables) &&
                      std::ranges::equal(sources_a.spectra, sources_b.spectra) &&
                      lists_equal(std::span<const PreparedSampleAsset>(sources_a.samples),
                                  std::span<const PreparedSampleAsset>(sources_b.samples),
                                  [](const PreparedSampleAsset& x, const PreparedSampleAsset& y) {
                                    return x.sample == y.sample;
                                  });
  if (shared) return true;

  // Every spec of `a` must have an identical spec under its id in `b`.
  const auto all_found = [](auto specs_a, auto specs_b, auto identical) {
    // Specs are matched by id, so ids 1, 2 and ids 2, 1 can match. With distinct ids in each list,
    // equal counts also mean that b has no spec without a partner.
    if (specs_a.size() != specs_b.size()) return false;
    for (const auto& spec : specs_a) {
      const auto match = std::ranges::find_if(
          specs_b, [&](const auto& candidate) { return candidate.id == spec.id; });
      if (match == specs_b.end() || !identical(spec, *match)) return false;
    }
    return true;
  };
  return all_found(a.document.wavetables.span(), b.document.wavetables.span(),
                   wavetable_spec_identical) &&
         all_found(a.document.spectra.span(), b.document.spectra.span(), spectrum_spec_identical) &&
         all_found(a.document.samples.span(), b.document.samples.span(), sample_spec_identical);
}

bool compiled_programs_same_shape(const Program& a, const Program& b) {
  // Plain settings come first, so programs that differ in them never reach the costlier
  // comparisons of tunings, assets and nodes.
  if (a.quality != b.quality || a.control_precision != b.control_precision ||
      a.signal_precision != b.signal_precision || a.parameter_precision != b.parameter_precision ||
      a.target_precision != b.target_precision || a.mapping_precision != b.mapping_precision ||
      a.voice_envelope_law != b.voice_envelope_law) {
    return false;
  }
  // Two monophonic configurations share a shape; mono against poly does not.
  if (a.play_mode.is_monophonic() != b.play_mode.is_monophonic()) return false;
  if (!program_tunings_equal(a, b)) return false;
  // Numeric: a NaN never matches and 0 matches -0.
  if (!prepared_tuning_tables_equal(a.tuning, b.tuning)) return false;
  if (!program_assets_equal(a, b)) return false;
  if (!std::ranges::equal(a.execution_order(), b.execution_order()) ||
      !std::ranges::equal(a.unit_delays(), b.unit_delays()) || a.totals != b.totals) {
    return false;
  }
  // Either program may have no timing table; the helper handles null pointers.
  if (!timing_tables_equal(a.timing(), b.timing())) return false;
  if (a.work_model != b.work_model) return false;
  // Shape leaves out parameter values, term scales and offsets, and macro depths. Equal shape also
  // means equal counts of nodes, inputs, macros and routes, which wiring_strictly_equal relies on.
  return lists_equal(a.nodes(), b.nodes(), node_shapes_equal) &&
         lists_equal(a.macros(), b.macros(), macro_shapes_equal);
}

tl::expected<void, MappingContinuationError> check_rebind_wiring(const Program& running,
                                                                 const Program& other) {
  // The order matters: the shape test must pass before the strict one, which looks only at
  // positions both programs have. If a depth is 0.5 in one program and 0.6 in the other, the shape
  // matches, the strict test fails and the caller gets WrongSource, the same error as for a
  // different shape.
  if (!compiled_programs_same_shape(running, other) || !wiring_strictly_equal(running, other)) {
    return tl::make_unexpected(MappingContinuationError{MappingContinuationError::WrongSource{}});
  }
  return {};
}

}  // namespace veltrane::synth
