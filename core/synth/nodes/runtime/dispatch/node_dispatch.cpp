/*
 * Runs one binary32 step of a node's processor, by three routes. The checked route,
 * `dispatch_processor_f32`, tests state, kind and span lengths on every call. The admitted route
 * asks `processor_dispatch_admits` once and then calls a function chosen for the kind, which
 * repeats none of those tests. The lane route gathers several states of one kind into a group in
 * caller-provided storage: lane 0 is placed first, then the rest, then the group is stepped and,
 * where a finish function exists, finished. Outputs are limited by the same sanitising rule, and
 * one table of kernel needs drives the first two routes.
 */
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/lfo/lfo.hpp"
#include "core/synth/nodes/runtime/dispatch/kind_visit.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"

namespace veltrane::synth {

namespace {

using Form = KernelOutputForm;

// The binary32 dispatch's table, in kind order: each kind's `kKernel`.
constexpr std::array<KernelNeeds, kProcessorKindCount> kDispatchRows{{
#define VT_DISPATCH_ROW(name) ProcessorBinding<ProcessorKind::name>::kKernel,
    VT_PROCESSOR_KINDS(VT_DISPATCH_ROW)
#undef VT_DISPATCH_ROW
}};

// A refused kind names its error; no other kind has one.
constexpr bool refusals_are_named() {
  for (const KernelNeeds& row : kDispatchRows) {
    // The two flags being equal is the bad case: a refused row with no text, or a row of another
    // form that carries one.
    if ((row.form == Form::Refused) == row.refusal.empty()) return false;
  }
  return true;
}
static_assert(refusals_are_named());

constexpr std::uint8_t kMoment20Law = static_cast<std::uint8_t>(PhaseSourceLaw::Moment20);

// An exact count of 0 means the kind sets no exact number of controls. Output length is tested
// only for the forms whose values the dispatch stores itself; a Slice kernel looks after its own
// span.
void check_requirements(const KernelNeeds& row, const KernelArgs& args) {
  if (row.exact_controls != 0 && args.controls.size() != row.exact_controls) {
    base::internal_error(kControlStorageCatalogText);
  }
  // Each span must reach index `needed - 1`.
  base::require_length(args.controls.size(), row.minimum_controls);
  base::require_length(args.inputs.size(), row.minimum_inputs);
  if (row.form == Form::OneValue) base::require_length(args.outputs.size(), 1);
  if (row.form == Form::TwoValues) base::require_length(args.outputs.size(), 2);
}

}  // namespace

// The kind indexes the table directly, so it must be in range; `processor_kind_exists` tells
// whether it is.
KernelOutputForm kernel_output_form(ProcessorKind kind) noexcept {
  return kDispatchRows[processor_kind_index(kind)].form;
}

bool processor_kind_exists(ProcessorKind kind) noexcept {
  return processor_kind_index(kind) < kProcessorKindCount;
}

// The checks run from general to specific, and each must pass before the typed state is fetched.
// Clearing the outputs first means a kind of the Nothing form yields zeros, and a Slice kernel
// that writes only some slots leaves the others at 0.
void dispatch_processor_f32(ProcessorState& state, const KernelArgs& args) {
  for (float& output : args.outputs) output = 0.0f;
  if (state.empty()) base::internal_error("internal error: entered unreachable code: node state");
  const ProcessorKind kind = state.kind();
  const KernelNeeds& row = kDispatchRows[processor_kind_index(kind)];
  if (row.form == Form::Refused) base::internal_error(row.refusal);
  // The table holds one row per kind, and Wavetable's row is not Refused because its other laws do
  // render. The one law that does not has to be caught per state.
  if (kind == ProcessorKind::Wavetable && state.law() == kMoment20Law) {
    base::internal_error(kMoment20RefusedText);
  }
  check_requirements(row, args);
  if (state.placeholder())
    base::internal_error("internal error: entered unreachable code: node state");
  // Turns the run-time kind into a compile-time one, so that only the matching branch is
  // instantiated. A binding of the Nothing or Refused form therefore needs no `step` at all.
  visit_processor_kind(kind, [&](auto k) {
    constexpr ProcessorKind kKind = decltype(k)::value;
    using Binding = ProcessorBinding<kKind>;
    constexpr Form kForm = kDispatchRows[processor_kind_index(kKind)].form;
    auto& typed = ProcessorStateAccess::get<kKind>(state);
    if constexpr (kForm == Form::OneValue) {
      args.outputs[0] = Binding::step(typed, args);
    } else if constexpr (kForm == Form::TwoValues) {
      const std::array<float, 2> values = Binding::step(typed, args);
      args.outputs[0] = values[0];
      args.outputs[1] = values[1];
    } else if constexpr (kForm == Form::Slice) {
      Binding::step(typed, args);
    }
  });
  // Runs over the whole span, so a kernel that returns a NaN or a huge value cannot pass it on to
  // the nodes that read this output.
  for (float& output : args.outputs) output = sanitize_node_output(output);
}

// Answers with a bool what the checked dispatch would answer with an error, so the two must be
// kept in step: a requirement added to one belongs in the other. For example, white noise declares
// a minimum of one control, so it is turned down with 0 controls and accepted with 1 control and 1
// output.
bool processor_dispatch_admits(const ProcessorState& state, std::size_t inputs,
                               std::size_t controls, std::size_t outputs) noexcept {
  if (state.empty() || state.placeholder()) return false;
  const ProcessorKind kind = state.kind();
  // Must come before the table lookup below, which would otherwise read past the last row.
  if (processor_kind_index(kind) >= kProcessorKindCount) return false;
  const KernelNeeds& row = kDispatchRows[processor_kind_index(kind)];
  if (row.form == Form::Refused) return false;
  if (kind == ProcessorKind::Wavetable && state.law() == kMoment20Law) return false;
  if (row.exact_controls != 0 && controls != row.exact_controls) return false;
  if (controls < row.minimum_controls || inputs < row.minimum_inputs) return false;
  if (row.form == Form::OneValue && outputs < 1) return false;
  if (row.form == Form::TwoValues && outputs < 2) return false;
  return true;
}

namespace {

// The slots a kernel has just stored, one at a time: a vector load over
// scalar stores still in flight would wait for them to retire.
[[gnu::always_inline]] inline void sanitize_scalar_outputs(std::span<float> outputs) noexcept {
  for (float& output : outputs) {
    // Works on a local copy so that the empty asm can hold the value in an SSE register; the
    // compiler must then treat each value as unknown and handle them one by one.
    float value = output;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Opaque to the vectoriser, free at run time.
    __asm__("" : "+x"(value));
#endif
    output = sanitize_node_output(value);
  }
}

// One admitted kind's step: clears the output slots the kernel does not
// write in full (it writes those before them and reads none of its
// outputs), runs the kernel and sanitises every output.
template <ProcessorKind kKind>
void admitted_kind_step(ProcessorState& state, const KernelArgs& args) {
  // Zeroes the slots from `first` to the end; a `first` at or past the size clears nothing.
  const auto clear_from = [&](std::size_t first) {
    for (std::size_t i = first; i < args.outputs.size(); ++i) args.outputs[i] = 0.0f;
  };
  using Binding = ProcessorBinding<kKind>;
  constexpr Form kForm = kDispatchRows[processor_kind_index(kKind)].form;
  // The other two forms have no step to run, so the state is left alone and all outputs become 0.
  if constexpr (kForm != Form::Refused && kForm != Form::Nothing) {
    auto& typed = ProcessorStateAccess::get<kKind>(state);
    if constexpr (kForm == Form::OneValue) {
      // With three outputs, slots 1 and 2 are cleared here and slot 0 is left for the kernel's
      // value.
      clear_from(1);
    } else if constexpr (kForm == Form::TwoValues) {
      clear_from(2);
    } else if constexpr (requires { Binding::written_outputs(typed); }) {
      // The count can depend on the state: a Utility output node reports 2, so clearing starts at
      // index 2. An understated count only costs time, while an overstated one would leave old
      // values in the outputs.
      clear_from(Binding::written_outputs(typed));
    } else {
      // Nothing is known about which slots this kernel fills, so all of them are cleared first.
      clear_from(0);
    }
    // A value the kernel returns is sanitised before it is stored; the
    // cleared slots stay 0, which sanitising leaves as it is.
    if constexpr (kForm == Form::OneValue) {
      args.outputs[0] = sanitize_node_output(Binding::step(typed, args));
      return;
    } else if constexpr (kForm == Form::TwoValues) {
      const std::array<float, 2> values = Binding::step(typed, args);
      args.outputs[0] = sanitize_node_output(values[0]);
      args.outputs[1] = sanitize_node_output(values[1]);
      return;
    } else if constexpr (requires { Binding::step_sanitized(typed, args); }) {
      // Every output it writes is already sanitised; the cleared ones are 0.
      Binding::step_sanitized(typed, args);
      return;
    } else {
      // This kernel stores raw values, so control goes on to the sanitising pass at the end
      // instead of returning.
      Binding::step(typed, args);
    }
  } else {
    clear_from(0);
  }
  sanitize_scalar_outputs(args.outputs);
}

}  // namespace

// Precondition: `processor_dispatch_admits` returned true for this state and these span sizes. No
// length or placeholder test is made from here on.
void dispatch_admitted_processor_f32(ProcessorState& state, const KernelArgs& args) {
  visit_processor_kind(state.kind(),
                       [&](auto k) { admitted_kind_step<decltype(k)::value>(state, args); });
}

// Resolves the kind once, so a caller can keep the pointer and skip the switch on later steps. The
// pointer fits only states of this same kind, since the function fetches the typed state for that
// kind.
AdmittedKernelF32 admitted_kernel_f32(const ProcessorState& state) {
  return visit_processor_kind(state.kind(), [](auto k) -> AdmittedKernelF32 {
    return &admitted_kind_step<decltype(k)::value>;
  });
}

namespace {

// `admitted_kind_step` for each lane, through the kind's grouped kernel.
template <ProcessorKind kKind>
void admitted_group_step(std::span<ProcessorState* const> states,
                         std::span<const KernelArgs> args) {
  using Binding = ProcessorBinding<kKind>;
  using State = ProcessorStateOf<kKind>;
  // Lanes are handled in chunks so that the typed pointers fit a fixed array with no allocation:
  // 40 lanes go as 16, 16 and 8.
  constexpr std::size_t kChunk = 16;
  std::array<State*, kChunk> typed;
  for (std::size_t first = 0; first < states.size(); first += kChunk) {
    const std::size_t count = std::min(kChunk, states.size() - first);
    for (std::size_t j = 0; j < count; ++j) {
      State& state = ProcessorStateAccess::get<kKind>(*states[first + j]);
      typed[j] = &state;
      const std::span<float> outputs = args[first + j].outputs;
      // The tail is cleared before the grouped kernel runs, as in the single step, and the leading
      // slots are left for the kernel to fill.
      for (std::size_t i = Binding::written_outputs(state); i < outputs.size(); ++i) {
        outputs[i] = 0.0f;
      }
    }
    // States and arguments are paired by position, so `args` must be at least as long as `states`.
    const std::span<const KernelArgs> lane_args = args.subspan(first, count);
    Binding::step_lanes(std::span<State* const>(typed.data(), count), lane_args);
    for (const KernelArgs& lane : lane_args) {
      for (float& output : lane.outputs) output = sanitize_node_output(output);
    }
  }
}

}  // namespace

// Null means the kind has no grouped kernel, and callers must then step its lanes singly. A
// binding gets one by having the Slice form and both `written_outputs` and `step_lanes`.
AdmittedGroupKernelF32 admitted_group_kernel_f32(const ProcessorState& state) {
  return visit_processor_kind(state.kind(), [](auto k) -> AdmittedGroupKernelF32 {
    constexpr ProcessorKind kKind = decltype(k)::value;
    using Binding = ProcessorBinding<kKind>;
    constexpr Form kForm = kDispatchRows[processor_kind_index(kKind)].form;
    if constexpr (kForm == Form::Slice &&
                  requires(ProcessorStateOf<kKind> * lane, const KernelArgs& args) {
                    Binding::written_outputs(*lane);
                    Binding::step_lanes(std::span<ProcessorStateOf<kKind>* const>(&lane, 1),
                                        std::span<const KernelArgs>(&args, 1));
                  }) {
      return &admitted_group_step<kKind>;
    } else {
      return nullptr;
    }
  });
}

namespace {

// A kind whose lanes keep their state side by side in one `Group`, built
// when lane 0 is placed.
template <class Group>
Group& group_at(void* lanes, std::size_t index) {
  // The caller's storage is sized per lane, so a group must fit in the room of the maximum lane
  // count, even when fewer lanes are placed.
  static_assert(sizeof(Group) <= kPreparedLaneBytes * kMaxPreparedLanes &&
                alignof(Group) <= kPreparedLaneAlign);
  // No destructor is run on a group; its storage is simply built over when lane 0 is next placed.
  static_assert(std::is_trivially_destructible_v<Group>);
  // Index 0 starts a fresh, value-initialised group, so it must be placed before any other index.
  // Placing it again discards the lanes gathered so far.
  if (index == 0) return *::new (lanes) Group{};
  return *std::launder(static_cast<Group*>(lanes));
}

template <class Group>
const Group& group_of(const void* lanes) {
  return *std::launder(static_cast<const Group*>(lanes));
}

// `sanitize_node_output` without branches, for the values a group stores
// side by side: the same clamp of a finite value, and 0 for any other.
[[gnu::always_inline]] inline float dispatch_lane_sanitized(float value) noexcept {
  // 2.5e6 comes out as 1e6 and -3e6 as -1e6. A NaN fails both comparisons and stays NaN in `held`,
  // but it also fails the last test and gives 0. Infinity is held at 1e6 and then replaced by 0 in
  // the same way.
  const float low = value < -1.0e6f ? -1.0e6f : value;
  const float held = low > 1.0e6f ? 1.0e6f : low;
  return std::fabs(value) <= std::numeric_limits<float>::max() ? held : 0.0f;
}

// A group's values sanitised into its lanes' outputs: into one column
// when it took columns, else through each lane's own pointer.
void dispatch_store_lane_values(const float* values, float* const* outputs, float* column,
                                std::size_t count) noexcept {
  // In a column, lane j's value goes to slot j, so the results lie next to each other; otherwise
  // each lane has its own output pointer.
  if (column != nullptr) {
    for (std::size_t j = 0; j < count; ++j) column[j] = dispatch_lane_sanitized(values[j]);
    return;
  }
  for (std::size_t j = 0; j < count; ++j) *outputs[j] = sanitize_node_output(values[j]);
}

void prepare_oscillator_lane(ProcessorState& state, const KernelArgs& args, void* lanes,
                             std::size_t index) {
  // Only the address of the first output is kept, which is enough because this lane form is
  // offered for nodes with exactly one output.
  oscillator_lanes_place(group_at<OscillatorGroup>(lanes, index), index,
                         ProcessorStateAccess::get<ProcessorKind::Oscillator>(state), args.inputs,
                         args.controls, args.outputs.data());
}

void step_oscillator_lanes(void* lanes, std::size_t count) {
  OscillatorGroup& group = *std::launder(static_cast<OscillatorGroup*>(lanes));
  // The group step leaves its results in `group.value`; they reach the lanes' outputs only through
  // the sanitising store that follows.
  oscillator_lanes_step(group, count);
  dispatch_store_lane_values(group.value, group.output, group.column_output, count);
}

void finish_oscillator_lanes(const void* lanes, std::size_t count) {
  oscillator_lanes_store(group_of<OscillatorGroup>(lanes), count);
}

bool columns_oscillator_lanes(void* lanes, std::size_t count, const float* inputs, float* outputs,
                              std::size_t stride, bool fixed) {
  return oscillator_lanes_columns(*std::launder(static_cast<OscillatorGroup*>(lanes)), count,
                                  inputs, outputs, stride, fixed);
}

void prepare_filter_lane(ProcessorState& state, const KernelArgs& args, void* lanes,
                         std::size_t index) {
  // The address of the frame's note is passed on below, so the frame must exist by now.
  base::ensure(args.frame != nullptr, "internal error: entered unreachable code: filter frame");
  filter_lanes_place(group_at<FilterGroup>(lanes, index), index,
                     ProcessorStateAccess::get<ProcessorKind::Filter>(state), args.controls,
                     args.inputs, &args.frame->note, args.outputs.data());
}

void step_filter_lanes(void* lanes, std::size_t count) {
  FilterGroup& group = *std::launder(static_cast<FilterGroup*>(lanes));
  filter_lanes_step(group, count);
  dispatch_store_lane_values(group.value, group.output, group.column_output, count);
}

void finish_filter_lanes(const void* lanes, std::size_t count) {
  filter_lanes_store(group_of<FilterGroup>(lanes), count);
}

bool columns_filter_lanes(void* lanes, std::size_t count, const float* inputs, float* outputs,
                          std::size_t stride, bool fixed) {
  return filter_lanes_columns(*std::launder(static_cast<FilterGroup*>(lanes)), count, inputs,
                              outputs, stride, fixed);
}

void prepare_envelope_lane(ProcessorState& state, const KernelArgs& args, void* lanes,
                           std::size_t index) {
  // Unlike the other lane kinds here, the envelope is also given `args.modulated`.
  envelope_lanes_place(group_at<EnvelopeGroup>(lanes, index), index,
                       ProcessorStateAccess::get<ProcessorKind::AdsrEnvelope>(state), args.inputs,
                       args.controls, args.outputs.data(), args.modulated);
}

void step_envelope_lanes(void* lanes, std::size_t count) {
  EnvelopeGroup& group = *std::launder(static_cast<EnvelopeGroup*>(lanes));
  envelope_lanes_step(group, count);
  dispatch_store_lane_values(group.value, group.output, group.column_output, count);
}

void finish_envelope_lanes(const void* lanes, std::size_t count) {
  envelope_lanes_store(group_of<EnvelopeGroup>(lanes), count);
}

// The gate is the envelope's first input: its column is all it reads.
bool columns_envelope_lanes(void* lanes, std::size_t count, const float* inputs, float* outputs,
                            std::size_t, bool fixed) {
  return envelope_lanes_columns(*std::launder(static_cast<EnvelopeGroup*>(lanes)), count, inputs,
                                outputs, fixed);
}

void prepare_ladder_filter_lane(ProcessorState& state, const KernelArgs& args, void* lanes,
                                std::size_t index) {
  base::ensure(args.frame != nullptr, "internal error: entered unreachable code: ladder frame");
  // The ladder group receives the whole output span, not just one pointer, and its step needs no
  // separate store of lane values afterwards.
  ladder_filter_lanes_place(group_at<LadderFilterGroup>(lanes, index), index,
                            ProcessorStateAccess::get<ProcessorKind::LadderFilter>(state),
                            args.controls, args.inputs, &args.frame->note, args.outputs);
}

void step_ladder_filter_lanes(void* lanes, std::size_t count) {
  ladder_filter_lanes_step(*std::launder(static_cast<LadderFilterGroup*>(lanes)), count);
}

void finish_ladder_filter_lanes(const void* lanes, std::size_t count) {
  ladder_filter_lanes_store(group_of<LadderFilterGroup>(lanes), count);
}

void prepare_filter_bank_lane(ProcessorState& state, const KernelArgs& args, void* lanes,
                              std::size_t index) {
  base::ensure(args.frame != nullptr, "internal error: entered unreachable code: bank frame");
  filter_bank_lanes_place(group_at<FilterBankLanes>(lanes, index), index,
                          ProcessorStateAccess::get<ProcessorKind::FilterBank>(state),
                          args.controls, args.inputs, &args.frame->note, args.outputs);
}

void step_filter_bank_lanes(void* lanes, std::size_t count) {
  filter_bank_lanes_step(*std::launder(static_cast<FilterBankLanes*>(lanes)), count);
}

// A quiet bank lane whose tuning and Q inputs are not gathered keeps its
// settings once its step finds them applied.
void fix_filter_bank_lane(void* lanes, std::size_t index, std::uint64_t gathered) {
  // Bits 1 and 2 stand for the tuning and Q inputs. With `gathered` 0b001 the mask gives 0 and the
  // lane is fixed; with 0b010 or 0b100 the settings can still move, so it is left as it is.
  if ((gathered & 0b110) != 0) return;
  filter_bank_lanes_fix(*std::launder(static_cast<FilterBankLanes*>(lanes)), index);
}

// LFOs side by side: each lane's rate prelude, the steps in one call (the
// sines of the binary32 law in one block where that is the faster), then
// each lane's value as the admitted step stores it, its other outputs 0.
struct LfoLanes {
  // Holds pointers only, so each lane's state, controls and outputs must stay in place for as long
  // as the group is stepped. The states are advanced through these pointers, which is why LFOs
  // have no finish function.
  LfoState* state[kMaxPreparedLanes];
  const float* controls[kMaxPreparedLanes];
  float* outputs[kMaxPreparedLanes];
  std::size_t output_count[kMaxPreparedLanes];
};

void prepare_lfo_lane(ProcessorState& state, const KernelArgs& args, void* lanes,
                      std::size_t index) {
  base::check_index(index, kMaxPreparedLanes);
  // The step reads controls and writes outputs through bare pointers, so the sizes are checked
  // here, once per placement.
  if (args.controls.size() <= kLfoOffsetControl || args.outputs.empty()) {
    base::internal_error("internal error: entered unreachable code: LFO lane arguments");
  }
  LfoLanes& group = group_at<LfoLanes>(lanes, index);
  group.state[index] = &ProcessorStateAccess::get<ProcessorKind::Lfo>(state);
  group.controls[index] = args.controls.data();
  group.outputs[index] = args.outputs.data();
  group.output_count[index] = args.outputs.size();
}

void step_lfo_lanes(void* lanes, std::size_t count) {
  LfoLanes& group = *std::launder(static_cast<LfoLanes*>(lanes));
  // Keeps the loops inside the fixed arrays if a larger count is passed.
  count = std::min(count, kMaxPreparedLanes);
  std::array<float, kMaxPreparedLanes> hz{};
  std::array<float, kMaxPreparedLanes> values;
  for (std::size_t j = 0; j < count; ++j) {
    // Read again on each step through the stored pointer, so a control value changed in place
    // takes effect without placing the lane again.
    hz[j] = lfo_prelude_rate(group.controls[j][kLfoRateControl]);
  }
  lfo_step_lanes(group.state, hz.data(), count, values.data());
  for (std::size_t j = 0; j < count; ++j) {
    const float* controls = group.controls[j];
    float* outputs = group.outputs[j];
    for (std::size_t i = 1; i < group.output_count[j]; ++i) outputs[i] = 0.0f;
    // A raw value of 0.5 with depth 2 and offset 1 gives 2. Slot 0 exists because placement
    // refuses an empty output span.
    outputs[0] =
        sanitize_node_output(values[j] * controls[kLfoDepthControl] + controls[kLfoOffsetControl]);
  }
}

// The utility kinds that read no frame signal; each output is sanitised as
// it is stored.
void prepare_utility_lane(ProcessorState& state, const KernelArgs& args, void* lanes,
                          std::size_t index) {
  utility_lanes_place(group_at<UtilityGroup>(lanes, index), index,
                      ProcessorStateAccess::get<ProcessorKind::Utility>(state), args.inputs,
                      args.controls, args.outputs);
}

void step_utility_lanes(void* lanes, std::size_t count) {
  utility_lanes_step(*std::launder(static_cast<UtilityGroup*>(lanes)), count);
}

bool columns_utility_lanes(void* lanes, std::size_t count, const float* inputs, float* outputs,
                           std::size_t stride, bool fixed) {
  return utility_lanes_columns(*std::launder(static_cast<UtilityGroup*>(lanes)), count, inputs,
                               outputs, stride, fixed);
}

}  // namespace

// Picks the lane functions for a state, or returns an empty set when its kind or output count does
// not suit, in which case the node has to be stepped another way. Members not listed in a result
// stay null, so callers must test the optional ones before calling them.
PreparedLanesF32 prepared_lanes_f32(const ProcessorState& state, std::size_t output_count) {
  if (!state.holds_state() || state.placeholder()) return {};
  switch (state.kind()) {
    case ProcessorKind::Oscillator:
      // The group stores a single value per lane and clears nothing else, so a node with more
      // outputs would keep old values in them.
      if (output_count != 1) return {};
      return {&prepare_oscillator_lane, &step_oscillator_lanes, &finish_oscillator_lanes,
              &columns_oscillator_lanes};
    case ProcessorKind::Filter:
      if (output_count != 1) return {};
      return {&prepare_filter_lane, &step_filter_lanes, &finish_filter_lanes,
              &columns_filter_lanes};
    case ProcessorKind::AdsrEnvelope:
      if (output_count != 1) return {};
      return {&prepare_envelope_lane, &step_envelope_lanes, &finish_envelope_lanes,
              &columns_envelope_lanes};
    case ProcessorKind::Lfo:
      // The LFO step clears its further outputs itself, so any count but 0 will do.
      if (output_count == 0) return {};
      return {&prepare_lfo_lane, &step_lfo_lanes};
    case ProcessorKind::FilterBank:
      if (output_count != kFilterBankOutputs) return {};
      return {&prepare_filter_bank_lane, &step_filter_bank_lanes, nullptr, nullptr,
              &fix_filter_bank_lane};
    case ProcessorKind::LadderFilter:
      if (output_count != kLadderFilterOutputs) return {};
      return {&prepare_ladder_filter_lane, &step_ladder_filter_lanes, &finish_ladder_filter_lanes};
    case ProcessorKind::Utility: {
      const UtilityState& utility = ProcessorStateAccess::get<ProcessorKind::Utility>(state);
      // A performance node needs the frame's signals, which lane placement does not pass on. The
      // count must match exactly because no slot is cleared on this route: 2 for an output node, 1
      // for the remaining kinds.
      if (utility.kind == UtilitySubKind::Performance ||
          output_count != ProcessorBinding<ProcessorKind::Utility>::written_outputs(utility)) {
        return {};
      }
      return {&prepare_utility_lane, &step_utility_lanes, nullptr, &columns_utility_lanes};
    }
    default:
      return {};
  }
}

// Reads the value the last `unit_delay_store` left, or 0 after a build or reset. Together the two
// functions do the node's work, as its dispatch step only clears the outputs.
float unit_delay_held_value(const ProcessorState& state) {
  if (!state.holds_state() || state.kind() != ProcessorKind::UnitDelay) {
    base::internal_error("internal error: entered unreachable code: compiled unit delay state");
  }
  return ProcessorStateAccess::get<ProcessorKind::UnitDelay>(state).held;
}

// The value is sanitised on the way in, so a NaN fed back through the delay is stored as 0 and
// cannot circulate.
void unit_delay_store(ProcessorState& state, float input) {
  if (!state.holds_state() || state.kind() != ProcessorKind::UnitDelay) {
    base::internal_error("internal error: entered unreachable code: compiled unit delay state");
  }
  ProcessorStateAccess::get<ProcessorKind::UnitDelay>(state).held = unit_delay_store_value(input);
}

float unit_delay_store_value(float input) noexcept { return sanitize_node_output(input); }

float lfo_prelude_rate(float control) noexcept {
  // Tested before the clamp, because `std::clamp` would hand a NaN straight back. A non-finite
  // control thus gives 1, while 55 gives 40 and -3 gives 0.
  if (!std::isfinite(control)) return 1.0f;
  return std::clamp(control, 0.0f, 40.0f);
}

}  // namespace veltrane::synth
