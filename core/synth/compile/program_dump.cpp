/*
 * Turns a compiled program into one flat byte vector, so that two programs can be compared byte
 * for byte. One writer object is passed by reference through the dump functions, and each appends
 * its part: first the authored document, then the compiled layout, then the program-wide settings,
 * tuning, totals and sources. The output carries no field names, so the order of the calls is the
 * format. Authored lists whose order carries no meaning are sorted by their bytes before writing,
 * while compiled lists keep their stored order because other records refer to them by index.
 */
#include "core/synth/compile/program_dump.hpp"

#include <algorithm>
#include <bit>
#include <span>
#include <string_view>

#include "core/base/overloaded.hpp"

namespace veltrane::synth {
namespace {

// An append-only byte buffer with one method per value shape. Nothing is padded or aligned, so a
// value's position depends on everything written before it. Lists and optional values therefore
// need a count, flag or tag ahead of them, or different contents could give the same bytes.
class Dump {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u16(std::uint16_t value) { little(value, 2); }
  void u32(std::uint32_t value) { little(value, 4); }
  void u64(std::uint64_t value) { little(value, 8); }
  void flag(bool value) { u8(value ? 1 : 0); }
  template <class Enum>
  void tag(Enum value) {
    // The cast keeps just the low byte, so an enum written here needs enumerators in the range 0
    // to 255; 256 would come out the same as 0.
    u8(static_cast<std::uint8_t>(value));
  }
  // The bit pattern is written rather than a rounded or printed number, so 0.0 and -0.0 give
  // different bytes and a NaN keeps its payload bits.
  void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
  void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
  void text(std::string_view value) {
    // The length goes first so that neighbouring texts can't run together: "ab" then "c" differs
    // from "a" then "bc". An empty text is eight zero bytes.
    u64(value.size());
    for (const char c : value) u8(static_cast<std::uint8_t>(c));
  }
  void mapping(const MappingValue& value) {
    // The leading byte records the precision, so 1.0 held as binary32 (five bytes in all) stays
    // distinct from 1.0 held as binary64 (nine bytes), although the two are numerically equal.
    if (const auto* narrow = std::get_if<MappingValue::Binary32>(&value.number)) {
      u8(0);
      f32(narrow->value);
    } else {
      u8(1);
      f64(std::get<MappingValue::Binary64>(value.number).value);
    }
  }
  void kind(const NodeKind& kind) {
    // The kind number, then the payload's fields one by one (never the raw
    // record, whose padding is not part of the value).
    u8(kind.number());
    // The visit picks the field_bytes instance for the active payload type. A payload with none of
    // the fields tested there adds nothing, and the kind number alone stands for it.
    std::visit([this](const auto& payload) { field_bytes(payload); }, kind.payload);
  }
  void key(ParameterId id) {
    u8(id.kind_number());
    // The index counts for member keys alone. Writing 0 otherwise keeps the key two bytes long and
    // stops an index that has no meaning from changing the dump.
    u8(id.is_member() ? id.index : 0);
  }
  void term(const TargetTerm& value) {
    mapping(value.scale);
    mapping(value.offset);
    u64(value.source_slot);
  }

  // Returns a mutable reference so that the finished buffer can be moved out; after that move the
  // object no longer holds the dump.
  std::vector<std::uint8_t>& bytes() { return bytes_; }

  // Writes a list whose records may come in any order: each record is
  // dumped on its own, then the records are written in byte order.
  template <class Range, class Write>
  void as_set(const Range& range, Write write) {
    // Works in three steps: dump each item into a buffer of its own, sort the buffers, then append
    // the count and the sorted bytes. Duplicates are kept, so a list with the same cable twice
    // differs from a list with it once. The cost is one temporary buffer per item.
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto& item : range) {
      // A fresh writer per item makes the record's bytes independent of where the item stood in
      // the list, which the sort relies on.
      Dump record;
      write(record, item);
      records.push_back(std::move(record.bytes_));
    }
    // Bytes compare as unsigned values, and a record that is a prefix of another comes first.
    // Numbers are stored low byte first, so this is not numeric order: id 256 (00 01 00 00) sorts
    // before id 1 (01 00 00 00). Records that compare equal are identical, so an unstable sort
    // does no harm.
    std::sort(records.begin(), records.end(), [](const auto& left, const auto& right) {
      return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    u64(records.size());
    for (const auto& record : records) bytes_.insert(bytes_.end(), record.begin(), record.end());
  }

 private:
  void little(std::uint64_t value, int count) {
    // The lowest byte goes first whatever the host's byte order: 0x1234 with count 2 becomes 34
    // 12. Shifting the value instead of copying its memory is what makes this hold.
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  template <class Payload>
  void field_bytes(const Payload& payload) {
    // Each test is settled at compile time per payload type, and a member that doesn't exist is
    // skipped without error. The order of these lines, not the order of declaration in the
    // payload, fixes the byte order. A field with a name not listed here is left out of the dump,
    // so a new payload field needs its own line.
    if constexpr (requires { payload.waveform; }) tag(payload.waveform);
    if constexpr (requires { payload.minimum_frequency_hz; }) u16(payload.minimum_frequency_hz);
    if constexpr (requires { payload.mode; }) tag(payload.mode);
    if constexpr (requires { payload.oscillators; }) u8(payload.oscillators);
    if constexpr (requires { payload.partials; }) u8(payload.partials);
    if constexpr (requires { payload.bank; }) u32(payload.bank);
    if constexpr (requires { payload.shape; }) tag(payload.shape);
    if constexpr (requires { payload.operation; }) tag(payload.operation);
    if constexpr (requires { payload.sections; }) u8(payload.sections);
    if constexpr (requires { payload.channels; }) u8(payload.channels);
    if constexpr (requires { payload.steps; }) u8(payload.steps);
    if constexpr (requires { payload.segments; }) u8(payload.segments);
    if constexpr (requires { payload.interpolation; }) tag(payload.interpolation);
    if constexpr (requires { payload.sample; }) u32(payload.sample);
    if constexpr (requires { payload.grains; }) u8(payload.grains);
  }

  std::vector<std::uint8_t> bytes_;
};

void dump_parameters(Dump& out, const ParameterValues& values) {
  // The domain and count come before the entries, which follow in the table's own index order
  // without sorting. Each value stands beside its key, so the same number under another parameter
  // gives other bytes.
  out.tag(values.domain());
  out.u64(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    out.key(values.key_at(i));
    const ParameterValue value = values.value_at(i);
    if (value.domain() == ParameterDomain::Binary64) {
      out.f64(value.widened());
    } else {
      // Values outside the Binary64 domain are narrowed to float and take four bytes instead of
      // eight; the domain tag above tells the two layouts apart.
      out.f32(static_cast<float>(value.widened()));
    }
  }
}

void dump_document_node(Dump& out, const NodeSpec& node) {
  out.u32(node.id);
  out.kind(node.kind);
  // The flag separates an absent identity from a present identity of 0; both cases take five
  // bytes.
  out.flag(node.stochastic_identity.has_value());
  out.u32(node.stochastic_identity.value_or(0));
  // One byte holds both presence and value: 0 means no filter setting, and a present setting is
  // moved up by one, so enumerator 0 is written as 1.
  out.u8(node.sync_filter ? static_cast<std::uint8_t>(*node.sync_filter) + 1 : 0);
  out.tag(node.phase_source_law);
  out.tag(node.lfo_phase_law);
  out.tag(node.oscillator_phase_law);
  out.tag(node.oscillator_tuning_law);
  out.tag(node.oscillator_precision);
  out.tag(node.envelope_law);
  out.tag(node.filter_numerics);
  out.tag(node.function_numerics);
  out.tag(node.fm_numerics);
  dump_parameters(out, node.parameters);
}

void dump_endpoint(Dump& out, const Endpoint& endpoint) {
  out.u32(endpoint.node);
  out.u8(endpoint.port);
}

void dump_document(Dump& out, const ProgramDocument& document) {
  out.text(storage::text_view(document.name));
  // Reordering the authored nodes leaves the dump unchanged, since each record carries its node id
  // and cables name their nodes by id, not by position.
  out.as_set(document.nodes, dump_document_node);
  out.as_set(document.cables, [](Dump& record, const Cable& cable) {
    dump_endpoint(record, cable.from);
    dump_endpoint(record, cable.to);
    record.mapping(cable.scale);
    record.mapping(cable.offset);
  });
  out.as_set(document.modulations, [](Dump& record, const ParameterModulation& modulation) {
    dump_endpoint(record, modulation.from);
    record.u32(modulation.target.node);
    record.key(modulation.target.parameter);
    record.mapping(modulation.scale);
    record.mapping(modulation.offset);
  });
  out.as_set(document.macros, [](Dump& record, const DocumentMacro& macro) {
    record.u32(macro.id);
    record.mapping(macro.value);
    record.text(storage::text_view(macro.name));
    // The routes are sorted inside the macro's own record, before the macros are sorted among
    // themselves. Otherwise two macros that differ just in route order would give different
    // records.
    record.as_set(macro.routes, [](Dump& route_record, const MacroRoute& route) {
      route_record.u32(route.target.node);
      route_record.key(route.target.parameter);
      route_record.mapping(route.depth);
    });
  });
  out.as_set(document.wavetables, [](Dump& record, const WavetableSpec& wavetable) {
    record.u32(wavetable.id);
    record.u64(wavetable.frames.size());
    // Wavetables are sorted as whole records, but the frames within one keep their order, as do
    // the values in a frame. Each frame has its own count, so moving a value across a frame
    // boundary changes the bytes.
    for (const auto& frame : wavetable.frames) {
      record.u64(frame.size());
      for (const float value : frame) record.f32(value);
    }
  });
  // A leading byte of 0, 1 or 2 names the tuning form; equal temperament has nothing further to
  // write. Intervals, degrees and key frequencies keep their order because their position is part
  // of their meaning.
  std::visit(base::Overloaded{[&](const TuningSpec::EqualTemperament&) { out.u8(0); },
                              [&](const DocumentScale& scale) {
                                out.u8(1);
                                out.text(storage::text_view(scale.name));
                                out.u64(scale.intervals.size());
                                for (const Interval& interval : scale.intervals) {
                                  // The tag separates the two interval forms: cents take nine
                                  // bytes in all, a ratio seventeen. Ratios are not reduced, so
                                  // 3/2 and 6/4 differ here.
                                  if (const auto* cents =
                                          std::get_if<Interval::Cents>(&interval.payload)) {
                                    out.u8(0);
                                    out.f64(cents->value);
                                  } else {
                                    const auto& ratio = std::get<Interval::Ratio>(interval.payload);
                                    out.u8(1);
                                    out.u64(ratio.numerator);
                                    out.u64(ratio.denominator);
                                  }
                                }
                                out.u8(scale.first_key);
                                out.u8(scale.last_key);
                                out.u8(scale.middle_key);
                                out.u8(scale.reference_key);
                                out.f64(scale.reference_hz);
                                // The conversion to unsigned wraps modulo 2^32, so every signed
                                // value keeps its own pattern; -1 is written as FF FF FF FF.
                                out.u32(static_cast<std::uint32_t>(scale.formal_octave));
                                out.u64(scale.degrees.size());
                                for (const auto& degree : scale.degrees) {
                                  // An absent degree is written as flag 0 and value 0, a present
                                  // degree 0 as flag 1 and value 0, so both take five bytes.
                                  out.flag(degree.has_value());
                                  out.u32(static_cast<std::uint32_t>(degree.value_or(0)));
                                }
                              },
                              [&](const DocumentKeyFrequencies& keys) {
                                out.u8(2);
                                out.text(storage::text_view(keys.name));
                                out.u8(keys.reference_key);
                                out.u64(keys.frequencies_hz.size());
                                for (const auto& hz : keys.frequencies_hz) {
                                  out.flag(hz.has_value());
                                  out.f64(hz.value_or(0.0));
                                }
                              }},
             document.tuning);
  out.as_set(document.spectra, [](Dump& record, const SpectrumSpec& spectrum) {
    record.u32(spectrum.id);
    record.u64(spectrum.frames.size());
    for (const auto& frame : spectrum.frames) {
      record.u64(frame.size());
      for (const SpectralPartial& partial : frame) {
        record.f32(partial.ratio);
        record.f32(partial.level);
        record.f32(partial.phase);
      }
    }
  });
  out.as_set(document.samples, [](Dump& record, const SampleSpec& sample) {
    record.u32(sample.id);
    record.u32(sample.sample_rate);
    record.f32(sample.root_frequency);
    record.u8(sample.channels);
    record.u64(sample.pcm.size());
    for (const float value : sample.pcm) record.f32(value);
    record.tag(sample.edge);
    record.tag(sample.reduction);
  });
}

// Writes one compiled node in stored order, without sorting, so a change in the order of sources,
// descriptors or targets shows up as a difference. Parameter values have no keys here, because a
// value's position is its catalogue slot.
void dump_node(Dump& out, const ExecutableNode& node) {
  std::visit(base::Overloaded{[&](const ExactArray<float>& values) {
                                out.u8(0);
                                out.u64(values.size());
                                for (const float value : values) out.f32(value);
                              },
                              [&](const ExactArray<double>& values) {
                                out.u8(1);
                                out.u64(values.size());
                                for (const double value : values) out.f64(value);
                              }},
             node.parameter_values);
  out.flag(node.uses_asset_bank);
  out.u64(node.bank_index);
  out.u64(node.inputs.size());
  for (const ExecutableInput& input : node.inputs) {
    out.u64(input.sources.size());
    for (const TargetTerm& term : input.sources) out.term(term);
    out.tag(input.fallback);
    out.u8(input.fallback_input);
  }
  out.u64(node.modulation.descriptors.size());
  for (const CompiledTargetDescriptor& descriptor : node.modulation.descriptors) {
    // The tag keeps a single term apart from a list of terms, and the list also carries its count.
    if (const auto* single = std::get_if<TargetTerm>(&descriptor)) {
      out.u8(3);
      out.term(*single);
    } else {
      const auto& terms = std::get<ExactArray<TargetTerm>>(descriptor);
      out.u8(2);
      out.u64(terms.size());
      for (const TargetTerm& term : terms) out.term(term);
    }
  }
  out.u64(node.modulation.targets.sparse.size());
  for (const SparseTarget& target : node.modulation.targets.sparse) {
    out.u64(target.position);
    // This is a position in the descriptor list written above, which is why that list must keep
    // its order.
    out.u64(target.descriptor);
  }
  out.u64(node.modulation.targets.dense_runs.size());
  for (const CompiledDenseRun& run : node.modulation.targets.dense_runs) {
    out.u64(run.base);
    out.u64(run.descriptors.size());
    for (const std::uint64_t index : run.descriptors) out.u64(index);
  }
  out.tag(node.modulation.targets.mapping_precision);
  out.kind(node.kind);
  out.u64(node.first_output_signal);
  out.u64(node.output_count);
  out.u32(node.id);
  out.u32(node.stochastic_identity);
  out.flag(node.cubic_sync_filter);
  out.tag(node.lfo_phase_law);
  out.tag(node.signal_precision);
  out.tag(node.parameter_precision);
  out.tag(node.envelope_law);
  out.tag(node.filter_numerics);
  out.tag(node.function_numerics);
  out.tag(node.fm_numerics);
  out.flag(node.external_step_clock);
  out.flag(node.quadrature_clock_outputs_used);
  out.tag(node.phase_source_law);
  out.tag(node.oscillator_clock_mode);
}

// Nested lists each start with their count, so an entry without inputs or taps still leaves a zero
// in its place and later entries can't be mistaken for it.
void dump_timing(Dump& out, const CompiledTimingTable& timing) {
  out.u64(timing.entries.size());
  for (const CompiledTimingEntry& entry : timing.entries) {
    out.u64(entry.inputs.size());
    for (const CompiledInputAlignment& input : entry.inputs) {
      out.u64(input.connections.size());
      for (const ConnectionAlignment& connection : input.connections) {
        out.u64(connection.delay_line_offset);
        out.u16(connection.delay_frames);
      }
      out.u16(input.gate_delay_frames);
    }
    out.u64(entry.taps.size());
    for (const TimingTap& tap : entry.taps) {
      out.u64(tap.signal);
      out.u64(tap.delay_line_offset);
    }
  }
  out.u64(timing.epochs.size());
  for (const InternalPhaseTicks epoch : timing.epochs) out.u32(epoch);
  out.u64(timing.ring_period);
  out.u64(timing.delay_line_count);
  out.u64(timing.delayed_signal_storage);
  out.u64(timing.total_storage);
  out.flag(timing.note_gate_delayed);
  out.u64(timing.work_count);
  out.u32(timing.output_epoch);
  out.u16(timing.output_latency_frames);
}

void dump_mono(Dump& out, const MonoConfig& mono) {
  out.tag(mono.priority);
  out.flag(mono.legato);
  out.tag(mono.velocity);
  out.tag(mono.glide_application);
  // The index is needed because linear and exponential glide both write two floats and would
  // otherwise look alike. It is the alternative's position in the variant, so reordering the
  // alternatives changes the dump. Off writes the index alone.
  out.u8(static_cast<std::uint8_t>(mono.glide.law.index()));
  std::visit(base::Overloaded{[](const Glide::Off&) {},
                              [&](const Glide::Linear& linear) {
                                out.f32(linear.rise_semitones_per_second);
                                out.f32(linear.fall_semitones_per_second);
                              },
                              [&](const Glide::Exponential& exponential) {
                                out.f32(exponential.rise_ms);
                                out.f32(exponential.fall_ms);
                              }},
             mono.glide.law);
}

// Takes nine bytes whether or not a value is present; the flag tells an absent value from a
// present 0.0.
void dump_optional_f64(Dump& out, const std::optional<double>& value) {
  out.flag(value.has_value());
  out.f64(value.value_or(0.0));
}

}  // namespace

// Budget reservations and the storage size are not written, so programs that differ just in those
// give equal bytes. Adding, removing or moving a write changes the dump of programs that did not
// change themselves, so stored dumps would no longer match.
std::vector<std::uint8_t> canonical_program_dump(const Program& program) {
  Dump out;
  dump_document(out, program.document);

  out.u64(program.layout.nodes.size());
  // Nodes stay in layout order because macro routes, the execution order and the unit delay list
  // refer to them by index.
  for (const ExecutableNode& node : program.layout.nodes) dump_node(out, node);
  out.u64(program.layout.macros.size());
  for (const CompiledMacro& macro : program.layout.macros) {
    out.u64(macro.routes.size());
    for (const ExecutableMacroRoute& route : macro.routes) {
      out.mapping(route.depth);
      out.u64(route.node_index);
      out.u64(route.slot);
    }
    out.mapping(macro.value);
    out.u64(macro.index);
    out.u32(macro.id);
  }
  out.u64(program.layout.execution_order.size());
  for (const std::uint64_t index : program.layout.execution_order) out.u64(index);
  out.u64(program.layout.unit_delays.size());
  for (const std::uint64_t index : program.layout.unit_delays) out.u64(index);
  // The flag is written even without a timing table, so that the fields after it can't be read as
  // the start of one.
  out.flag(program.layout.timing.has_value());
  if (program.layout.timing) dump_timing(out, *program.layout.timing);

  out.u32(program.schema_version);
  out.tag(program.control_precision);
  out.tag(program.signal_precision);
  out.tag(program.parameter_precision);
  out.tag(program.target_precision);
  out.tag(program.mapping_precision);
  out.u32(program.output);
  out.f32(program.voice.envelope.attack_ms);
  out.f32(program.voice.envelope.decay_ms);
  out.f32(program.voice.envelope.sustain);
  out.f32(program.voice.envelope.release_ms);
  out.f32(program.voice.velocity_amount);
  out.f32(program.voice.gain);
  out.tag(program.voice_envelope_law);
  // A null pointer means polyphonic play, which is written as a single 0 flag with no mono
  // settings after it.
  const MonoConfig* mono = program.mono();
  out.flag(mono != nullptr);
  if (mono != nullptr) dump_mono(out, *mono);
  out.tag(program.quality);
  out.f32(program.tuning_controls.transpose_semitones);
  out.f32(program.tuning_controls.fine_cents);
  dump_optional_f64(out, program.tuning_controls.reference_hz);
  out.flag(program.control_memory.has_value());
  // Each remembered setting has its own flag, so a memory that exists but holds nothing differs
  // from no memory at all.
  if (program.control_memory) {
    const ControlMemory& memory = *program.control_memory;
    out.flag(memory.mono.has_value());
    if (memory.mono) dump_mono(out, *memory.mono);
    out.flag(memory.linear_glide.has_value());
    if (memory.linear_glide) {
      out.f32(memory.linear_glide->rise_semitones_per_second);
      out.f32(memory.linear_glide->fall_semitones_per_second);
    }
    out.flag(memory.exponential_glide.has_value());
    if (memory.exponential_glide) {
      out.f32(memory.exponential_glide->rise_ms);
      out.f32(memory.exponential_glide->fall_ms);
    }
    dump_optional_f64(out, memory.reference_hz);
  }
  // No count goes ahead of these frequencies, nor ahead of the work model's values below.
  for (const double hz : program.tuning.key_hz) out.f64(hz);
  out.f64(program.tuning.reference_hz);
  out.u8(program.tuning.reference_key);
  out.flag(program.tuning.is_equal_temperament);
  out.u64(program.totals.output_index);
  out.u64(program.totals.signal_count);
  out.u64(program.totals.largest_input_count);
  for (const std::uint64_t value : program.work_model.values) out.u64(value);
  // Sources by identity only: their payloads are shared objects.
  out.u64(program.sources.wavetables.size());
  // Prepared wavetables and spectra add just their counts here; their authored frames were already
  // written with the document.
  out.u64(program.sources.spectra.size());
  out.u64(program.sources.samples.size());
  for (const PreparedSampleAsset& sample : program.sources.samples) out.u32(sample.id);
  out.flag(program.sources.reuse);
  out.u64(program.sources.mixtures.size());
  // Records whether each mixture exists, not its address, which could differ between two otherwise
  // equal programs.
  for (const auto& mixture : program.sources.mixtures) out.flag(mixture != nullptr);
  // The accessor returns a reference, so without the move the whole buffer would be copied into
  // the result.
  return std::move(out.bytes());
}

}  // namespace veltrane::synth
