// Per-sample kernels of the filter nodes: `filter`, `state_variable_filter`
// and `ladder_filter` in single and double precision, and `filter_bank`. They
// read the node's controls and inputs in catalogue order, track the key, stage
// the gains and run the designs of core/filter.
//
// States are plain data: construction, copy (a checkpoint) and assignment
// allocate nothing. Steps and resets allocate nothing, lock nothing and may run
// on the audio thread. Filters have no note-start action: a new note on a
// running voice leaves their state alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/filter/filter_bank.hpp"
#include "core/filter/ladder.hpp"
#include "core/filter/state_variable.hpp"

namespace veltrane::synth {

enum class FilterMode : std::uint8_t;
enum class LadderMode : std::uint8_t;

// Catalogue sizes of each kind's controls, inputs and outputs.
inline constexpr std::size_t kFilterControls = 3;
inline constexpr std::size_t kFilterInputs = 3;
inline constexpr std::size_t kStateVariableFilterControls = 8;
inline constexpr std::size_t kStateVariableFilterInputs = 4;
inline constexpr std::size_t kStateVariableFilterOutputs = 7;
inline constexpr std::size_t kLadderFilterControls = 8;
inline constexpr std::size_t kLadderFilterInputs = 4;
inline constexpr std::size_t kLadderFilterOutputs = 8;
inline constexpr std::size_t kFilterBankControls = 34;
inline constexpr std::size_t kFilterBankInputs = 18;
inline constexpr std::size_t kFilterBankOutputs = 15;

// The last key-tracking offset in semitones and 2^(offset / 12). Recomputed
// exactly when the offset's bit pattern changes.
template <class Real>
struct PitchRatioCache {
  Real offset = Real(0);
  Real ratio = Real(1);
};

// The last gain in decibels and 10^(dB / 20). Recomputed exactly when the
// value differs from the cached one (NaN always differs).
template <class Real>
struct DecibelCache {
  Real decibels = Real(0);
  Real factor = Real(1);
};

float pitch_ratio(PitchRatioCache<float>& cache, float offset) noexcept;
double pitch_ratio(PitchRatioCache<double>& cache, double offset) noexcept;
float decibel_factor(DecibelCache<float>& cache, float decibels) noexcept;
double decibel_factor(DecibelCache<double>& cache, double decibels) noexcept;

// `filter`: one output chosen by the mode.
struct FilterNodeState {
  PitchRatioCache<float> pitch;
  filter::TptStateVariableFilter svf;
  FilterMode mode;
};

// `state_variable_filter` in single precision; the integrators run in f64.
struct StateVariableFilterState {
  filter::TptStateVariableFilterF64 svf;
  PitchRatioCache<float> pitch;
  DecibelCache<float> input_gain;
  DecibelCache<float> output_gain;
};

// `state_variable_filter` in double precision throughout.
struct PreciseStateVariableFilterState {
  PitchRatioCache<double> pitch;
  DecibelCache<double> input_gain;
  DecibelCache<double> output_gain;
  filter::TptStateVariableFilterF64 svf;
};

// `ladder_filter`; the core computes in f64 in both precisions, only the
// caches and the output gain's law differ.
template <class Real>
struct LadderNodeState {
  filter::LadderFilter core;
  PitchRatioCache<Real> pitch;
  DecibelCache<Real> output_gain;
  LadderMode mode;
};
using LadderFilterState = LadderNodeState<float>;
using PreciseLadderFilterState = LadderNodeState<double>;

// `filter_bank`: the bank keeps its last design inputs itself; the node
// steps its packed copy, which holds the running states.
struct FilterBankNodeState {
  filter::FilterBank bank;
  filter::PackedFilterBank packed;
  DecibelCache<float> output_gain;
};

// A checkpoint copy is a plain assignment.
static_assert(std::is_trivially_copyable_v<FilterNodeState>);
static_assert(std::is_trivially_copyable_v<StateVariableFilterState>);
static_assert(std::is_trivially_copyable_v<PreciseStateVariableFilterState>);
static_assert(std::is_trivially_copyable_v<LadderFilterState>);
static_assert(std::is_trivially_copyable_v<PreciseLadderFilterState>);
static_assert(std::is_trivially_copyable_v<FilterBankNodeState>);

// Construction at the voice's rate.
FilterNodeState filter_node_new(float sample_rate, FilterMode mode) noexcept;
StateVariableFilterState state_variable_filter_new(double sample_rate) noexcept;
PreciseStateVariableFilterState precise_state_variable_filter_new(double sample_rate) noexcept;
LadderFilterState ladder_filter_new(float sample_rate, LadderMode mode) noexcept;
PreciseLadderFilterState precise_ladder_filter_new(float sample_rate, LadderMode mode) noexcept;
FilterBankNodeState filter_bank_node_new(float sample_rate) noexcept;

// One sample. `note` is the voice's current note. Slices shorter than the
// catalogue sizes above are an internal fault. Outputs may exceed the signal
// range or be non-finite: the dispatch sanitises them.
float filter_node_step(FilterNodeState& state, std::span<const float> controls,
                       std::span<const float> inputs, float note);

// A group's filters side by side, each state field one lane-indexed array:
// `filter_lanes_place` copies a state in, `filter_lanes_store` copies the
// group's states back (nothing else may read or write them in between). A
// group of one mode steps its update and tick in vector registers, the 2^x
// and tangents of the lanes that moved in one block call each; any other
// steps each lane's own state. Each lane's value goes to `value`, for the
// caller to store at `output`, with the bits `filter_node_step` gives it
// alone.
inline constexpr std::size_t kFilterGroupLanes = 16;
struct alignas(32) FilterGroup {
  float pitch_offset[kFilterGroupLanes];
  float pitch_ratio[kFilterGroupLanes];
  float sample_rate[kFilterGroupLanes];
  float cutoff[kFilterGroupLanes];
  float g[kFilterGroupLanes];
  float k[kFilterGroupLanes];
  float a1[kFilterGroupLanes];
  float a2[kFilterGroupLanes];
  float a3[kFilterGroupLanes];
  float ic1eq[kFilterGroupLanes];
  float ic2eq[kFilterGroupLanes];
  // Per sample: the cutoff control, the resonance's sum, the input, a
  // block argument, whether the lane retunes, and the value.
  float cutoff_control[kFilterGroupLanes];
  float resonance[kFilterGroupLanes];
  float input[kFilterGroupLanes];
  float argument[kFilterGroupLanes];
  float retuned[kFilterGroupLanes];
  float value[kFilterGroupLanes];
  FilterNodeState* state[kFilterGroupLanes];
  const float* controls[kFilterGroupLanes];
  const float* inputs[kFilterGroupLanes];
  const float* note[kFilterGroupLanes];
  float* output[kFilterGroupLanes];
  // Lane j's output at column_output[j] once the group takes columns.
  float* column_output = nullptr;
  // From one lane's input to its next: 1 in the placed spans, the column
  // stride once the group takes columns.
  std::size_t stride = 1;
  // Set when the group takes columns with controls and notes that stay
  // fixed: the inputs' first column, each lane's key tracking's product
  // and resonance control. The cutoff control is set once.
  const float* columns = nullptr;
  float note_term[kFilterGroupLanes];
  float resonance_control[kFilterGroupLanes];
  bool packed = false;
  FilterMode mode{};
  unsigned char width = 1;  // lanes per register, from the active vector level
  unsigned char isa = 0;    // the block functions' math::MathIsa
};
// Lane 0 starts the group afresh; lanes are placed in order.
void filter_lanes_place(FilterGroup& group, std::size_t index, FilterNodeState& state,
                        std::span<const float> controls, std::span<const float> inputs,
                        const float* note, float* output);
void filter_lanes_step(FilterGroup& group, std::size_t count);
// A packed group takes its inputs and outputs in columns (lane j's input i
// at inputs[i * stride + j], its value's store at outputs[j]) and returns
// true; any other keeps its spans. `fixed`: the lanes' controls and notes
// stay as they are until the group is placed again.
bool filter_lanes_columns(FilterGroup& group, std::size_t count, const float* inputs,
                          float* outputs, std::size_t stride, bool fixed) noexcept;
void filter_lanes_store(const FilterGroup& group, std::size_t count) noexcept;
void state_variable_filter_step(StateVariableFilterState& state, std::span<const float> controls,
                                std::span<const float> inputs, float note,
                                std::span<float> outputs);
void precise_state_variable_filter_step(PreciseStateVariableFilterState& state,
                                        std::span<const double> controls,
                                        std::span<const double> inputs, double note,
                                        std::span<double> outputs);
void ladder_filter_step(LadderFilterState& state, std::span<const float> controls,
                        std::span<const float> inputs, float note, std::span<float> outputs);
void precise_ladder_filter_step(PreciseLadderFilterState& state, std::span<const double> controls,
                                std::span<const double> inputs, double note,
                                std::span<double> outputs);
// One ladder node of a group of voices: `ladder_filter_step`'s arguments.
struct LadderFilterLane {
  LadderFilterState* state = nullptr;
  std::span<const float> controls;
  std::span<const float> inputs;
  float note = 0.0f;
  std::span<float> outputs;
};
// `ladder_filter_step` for each lane (distinct states), each lane's outputs
// and state bit for bit the single step's, the ladders' tanh taken together.
void ladder_filter_step_lanes(std::span<const LadderFilterLane> lanes);
// A group of ladder nodes of one step kept side by side while it steps: the
// ladders' columns, each lane's key-tracking and output-gain caches,
// argument rows and output slots, and the settings the lane last
// applied, by lane. `ladder_filter_lanes_place` copies a state in,
// `ladder_filter_lanes_store` copies the ladder and the caches back. A
// lane's state is the one whose ladder `core.filter` points at.
struct alignas(32) LadderFilterGroup {
  filter::LadderColumns core;
  float pitch_offset[filter::kLadderLaneCapacity];
  float pitch_ratio[filter::kLadderLaneCapacity];
  float gain_decibels[filter::kLadderLaneCapacity];
  float gain_factor[filter::kLadderLaneCapacity];
  const float* controls[filter::kLadderLaneCapacity];
  const float* inputs[filter::kLadderLaneCapacity];
  const float* note[filter::kLadderLaneCapacity];
  float* outputs[filter::kLadderLaneCapacity];
  // The settings passed to the ladder's update, as its five values' bits;
  // valid where `applied` is set. Passing the same bits again changes
  // nothing, so only lanes whose settings moved are updated.
  std::uint32_t applied_bits[5][filter::kLadderLaneCapacity];
  bool applied[filter::kLadderLaneCapacity];
  // The lanes' mode, unless they differ.
  LadderMode mode{};
  bool mixed_modes = false;
  unsigned char width = 1;  // lanes per register, from the active vector level
};
void ladder_filter_lanes_place(LadderFilterGroup& group, std::size_t index,
                               LadderFilterState& state, std::span<const float> controls,
                               std::span<const float> inputs, const float* note,
                               std::span<float> outputs);
// `ladder_filter_step` for the first `count` lanes, each lane's state bit
// for bit the single step's and its outputs stored as the admitted dispatch
// sanitises node outputs (not finite as 0, held within -1e6..=1e6).
void ladder_filter_lanes_step(LadderFilterGroup& group, std::size_t count);
void ladder_filter_lanes_store(const LadderFilterGroup& group, std::size_t count);
void filter_bank_node_step(FilterBankNodeState& state, std::span<const float> controls,
                           std::span<const float> inputs, float note, std::span<float> outputs);
// The same outputs, each stored as the admitted dispatch sanitises node
// outputs (not finite as 0, held within -1e6..=1e6).
void filter_bank_node_step_sanitized(FilterBankNodeState& state, std::span<const float> controls,
                                     std::span<const float> inputs, float note,
                                     std::span<float> outputs);

// The filter bank nodes of a group of voices, prepared for a block: each
// lane's packed bank (its design and states) is copied into the group's
// side-by-side columns when the lane is placed, stepped there, and copied
// back by the store; the lane's arguments are placed with it. Between the
// place and the store the node's own packed bank is stale.
inline constexpr std::size_t kFilterBankGroupLanes = 8;
struct FilterBankGroup {
  std::array<filter::PackedFilterBank, kFilterBankGroupLanes> packed;
  FilterBankNodeState* state[kFilterBankGroupLanes];
  const float* controls[kFilterBankGroupLanes];
  const float* inputs[kFilterBankGroupLanes];
  const float* note[kFilterBankGroupLanes];
  float* outputs[kFilterBankGroupLanes];
  // Where not null, each output also widened to binary64.
  double* wide_outputs[kFilterBankGroupLanes];
  // Whether the lane's controls, note and tuning and Q inputs stay as they
  // are until it is stored.
  bool fixed_settings[kFilterBankGroupLanes];
  // Set once a fixed lane's step has found its settings applied and its
  // gain's factor cached: from then on its step takes `settled_factor`
  // without testing either (the same bits every test would give).
  bool settled[kFilterBankGroupLanes];
  float settled_factor[kFilterBankGroupLanes];
  // Whether the lane's band outputs (all but the first) are kept in the
  // group during the block: nothing reads them until the lane is stored,
  // so each step keeps only its weighted responses and gain factor, and the
  // store makes the outputs from the last step's, as that step would have
  // stored them. Set after the place; `bands_pending` marks a lane that has
  // stepped since.
  bool defer_bands[kFilterBankGroupLanes];
  bool bands_pending[kFilterBankGroupLanes];
  float band_factor[kFilterBankGroupLanes];
  alignas(32) float band_products[kFilterBankGroupLanes][filter::kFilterBankLanes];
};
void filter_bank_lanes_place(FilterBankGroup& group, std::size_t index, FilterBankNodeState& state,
                             std::span<const float> controls, std::span<const float> inputs,
                             const float* note, std::span<float> outputs,
                             std::span<double> wide_outputs = {}, bool fixed_settings = false);
// `filter_bank_node_step_sanitized` for the `count` distinct lanes listed in
// `order`, each lane's outputs and state bit for bit the single step's.
void filter_bank_lanes_step(FilterBankGroup& group, const std::uint8_t* order, std::size_t count);
void filter_bank_lanes_store(const FilterBankGroup& group, std::size_t index);

// The filter bank nodes of a group of binary32 voices, each stepping its
// node's own packed bank (nothing is copied aside, nothing stored back);
// the lanes' arguments placed once for the steps that follow.
inline constexpr std::size_t kFilterBankLanesCapacity = 16;
struct FilterBankLanes {
  FilterBankNodeState* state[kFilterBankLanesCapacity];
  const float* controls[kFilterBankLanesCapacity];
  const float* inputs[kFilterBankLanesCapacity];
  const float* note[kFilterBankLanesCapacity];
  float* outputs[kFilterBankLanesCapacity];
  // Null: the step's widened stores are not made.
  double* wide_outputs[kFilterBankLanesCapacity];
  // Set by `filter_bank_lanes_fix`; otherwise every step tests its settings.
  bool fixed_settings[kFilterBankLanesCapacity];
  bool settled[kFilterBankLanesCapacity];
  float settled_factor[kFilterBankLanesCapacity];
};
void filter_bank_lanes_place(FilterBankLanes& group, std::size_t index, FilterBankNodeState& state,
                             std::span<const float> controls, std::span<const float> inputs,
                             const float* note, std::span<float> outputs);
// Lane `index`'s controls, note and tuning and Q inputs stay as they are
// until it is placed again.
void filter_bank_lanes_fix(FilterBankLanes& group, std::size_t index);
// `filter_bank_node_step_sanitized` for lanes 0 .. `count` - 1, each lane's
// outputs and state bit for bit the single step's.
void filter_bank_lanes_step(FilterBankLanes& group, std::size_t count);

// Voice reset: the signal histories return to zero; coefficients, settings and
// caches stay valid.
void filter_node_reset(FilterNodeState& state) noexcept;
void state_variable_filter_reset(StateVariableFilterState& state) noexcept;
void precise_state_variable_filter_reset(PreciseStateVariableFilterState& state) noexcept;
void ladder_filter_reset(LadderFilterState& state) noexcept;
void precise_ladder_filter_reset(PreciseLadderFilterState& state) noexcept;
void filter_bank_node_reset(FilterBankNodeState& state) noexcept;

}  // namespace veltrane::synth
