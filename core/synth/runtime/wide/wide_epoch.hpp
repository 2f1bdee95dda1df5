// One sub-sample of a voice that carries binary64 signals: the wide twin of
// the binary32 sub-step, every node through the wide node dispatch. Four
// forms: with or without the carrier's ring, each ordinary or checked (the
// checked one runs adapted nodes through the checked node step and may end
// in a node fault). Audio thread; allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/lfo/lfo.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/node_storage_row.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {

struct WideEpochResult {
  struct Rendered {
    float left = 0.0f;
    float right = 0.0f;
  };
  struct Faulted {
    NodeId node = 0;
    NodeFault cause;
  };
  std::variant<Rendered, Faulted> outcome;
};

// The main pass of an untimed wide voice, resolved before a block from the
// program and the voice's arrays: for each node of the execution order its
// record, its native binary64 kernel or admitted binary32 one, its control
// and output slots and its own run of input values. An unconnected input
// that reads a constant holds it from the resolution on; the others are
// gathered each sub-sample by the pass's input operations (cable terms with
// their scale and offset in binary64, the note's frequency or gate, or an
// earlier input of the node), with the arithmetic of the wide input rules.
// Every voice of a program resolves the same offsets; the pass lives on the
// rendering stack for one block. Left uninitialised: resolving writes what
// the pass reads.
inline constexpr std::size_t kWidePassStepCapacity = kMaxStorageRows;
inline constexpr std::size_t kWidePassInputCapacity = 512;
inline constexpr std::size_t kWidePassTermCapacity = 512;

struct WidePassTerm {
  double scale;
  double offset;
  std::uint32_t slot;
};

// `UnitCable` is one cable of scale 1 and offset +0: its sum, in either form,
// is the slot's value plus +0 (-0 becomes +0; a value that is not finite
// stays so and the sanitising gives 0), as `wide_pass_unit_cable` computes.
enum class WidePassSource : std::uint8_t { Cables, Frequency, Gate, Earlier, UnitCable };

// Writes one input value each sub-sample.
struct WidePassGather {
  std::uint32_t value;
  // The terms of `Cables`, the earlier input's value an `Earlier` copies, or
  // the slot a `UnitCable` reads.
  std::uint32_t first;
  std::uint32_t count;
  WidePassSource source;
  // Also writes the value's binary32 copy, for an adapted node.
  bool narrow;
};

// How a group of wide voices steps a node: lane by lane through the
// step's kernel, or every lane in one call of the kind's grouped kernel.
enum class WideLaneForm : std::uint8_t { EachLane, FilterBank, Oscillator, Lfo };

struct WidePassStep {
  NodeRuntimeRecord* record;
  WideLaneForm lanes;
  // Null for a node that runs its binary32 kernel through the adapter spans.
  WideNativeKernel native;
  AdmittedKernelF32 adapted;
  // The native kernel's arguments, or the adapted kernel's with its wide
  // inputs and outputs beside them; each sub-sample sets only whether the
  // controls were refreshed.
  WideKernelArgs wide;
  KernelArgs narrow;
  std::uint32_t first_gather;
  std::uint32_t gather_count;
};

struct WidePass {
  std::size_t step_count;
  // Steps through the form built for the FMA instructions (same bits).
  bool fma;
  // The frame the steps' arguments point to, in both precisions.
  WideFrameInputs frame;
  VoiceFrameInputs narrow_frame;
  std::array<WidePassStep, kWidePassStepCapacity> steps;
  std::array<double, kWidePassInputCapacity> values;
  // The binary32 copies of the adapted nodes' values, at the same indices.
  std::array<float, kWidePassInputCapacity> narrow_values;
  std::array<WidePassGather, kWidePassInputCapacity> gathers;
  std::array<WidePassTerm, kWidePassTermCapacity> terms;
};

// Resolves the pass of an untimed wide voice; false (the voice steps node by
// node) when the program exceeds the capacities or a node's adapted kernel
// is not one the binary32 dispatch admits unchecked.
bool resolve_wide_pass(ModularVoice& voice, WidePass& pass);

// `wide_epoch` through a pass resolved from this voice: the same outputs,
// slots and states, bit for bit.
WideEpochResult wide_epoch_resolved(ModularVoice& voice, WidePass& pass);

// --- Voices side by side ---------------------------------------------------

// The most wide voices one group steps together: the binary64 lanes of the
// widest register.
inline constexpr std::size_t kMaxWideLanes = 8;

// Wide voices per group at a vector level: the binary64 lanes of its
// registers (2, 4, 8), 1 (every voice alone) in the scalar path.
std::size_t wide_lane_width(cpu::VectorLevel level) noexcept;

// Wide voices one group steps at a level: two registers of lanes (8) where
// the group takes its AVX2 and FMA forms, so that each step's fixed costs
// are shared by twice the lanes (measured faster than groups of 4); else
// `wide_lane_width`.
std::size_t wide_group_width(cpu::VectorLevel level) noexcept;

// Whether wide voices render faster in groups than alone at `level`: where
// the group's kernels and input gathers take their AVX2 and FMA forms.
bool wide_lanes_grouped_at(cpu::VectorLevel level) noexcept;
// The same at the active level.
bool wide_lanes_grouped_faster() noexcept;

// Whether `voice` may step in a group with `first`: both untimed wide voices
// without glide, of the same program, resources, rates and array sizes.
bool wide_voices_share_lanes(const ModularVoice& first, const ModularVoice& voice) noexcept;

// A group of wide voices stepping one pass resolved from the first: each
// lane's frame, its own input values (the pass's constants copied in) and
// whether it still renders in this block. Left uninitialised: resolving
// writes what the group reads.
// The most steps a group's pass may have: each lane's kernel arguments are
// tabled once per block, and the table stays on the rendering stack.
inline constexpr std::size_t kMaxWideLaneSteps = 32;

// One step of the pass as one lane runs it: the step's arguments moved onto
// the lane's record, slots, values and frame.
struct WideLaneStep {
  NodeRuntimeRecord* record;
  WideKernelArgs wide;
  KernelArgs narrow;
  // The node has no modulation and no control moving toward its target:
  // nothing on the audio thread sets a target within the block, so its
  // controls stay as they are and are not refreshed.
  bool quiet;
};

// Each lane's row of input values is longer than the pass's so that the same
// value of two lanes never lies a multiple of 4 KiB apart: a lane's load
// would otherwise wait on the stores of the lane before it.
inline constexpr std::size_t kWideLaneValueRow = kWidePassInputCapacity + 8;
inline constexpr std::size_t kWideLaneNarrowRow = kWidePassInputCapacity + 16;

inline constexpr std::size_t kWideColumnSlots = 128;
inline constexpr std::size_t kWideColumnValues = 128;
enum class WideLaneUtility : std::uint8_t { None, Mixer, Output };
inline constexpr std::size_t kWideLaneOscillatorSteps = 4;
inline constexpr std::uint8_t kWideLaneNoOscillators = 0xff;
// Left unconstructed until the resolution places each lane's arguments.
union WideLaneOscillators {
  WideLaneOscillators() noexcept {}
  std::array<OscillatorWideLane, kMaxWideLanes> lanes;
};
struct alignas(64) WideLaneColumn {
  std::array<double, kMaxWideLanes> lanes;
};

struct WideLanes {
  std::size_t count;
  const NodeRuntimeRecord* first_records;
  const double* first_slots;
  std::array<ModularVoice*, kMaxWideLanes> voices;
  std::array<double*, kMaxWideLanes> slots;
  std::array<std::span<const double>, kMaxWideLanes> slot_spans;
  std::array<std::array<WideLaneStep, kMaxWideLanes>, kMaxWideLaneSteps> steps;
  std::array<bool, kMaxWideLanes> active;
  // Whether lane j's frame stays as it is for the rest of the block: its
  // performance signals settled, no pitch smoothing and no glide when it
  // was made, so every later sub-sample would make the same bits.
  std::array<bool, kMaxWideLanes> frame_fixed;
  std::array<WideFrameInputs, kMaxWideLanes> frames;
  std::array<VoiceFrameInputs, kMaxWideLanes> narrow_frames;
  std::array<std::array<double, kWideLaneValueRow>, kMaxWideLanes> values;
  std::array<std::array<float, kWideLaneNarrowRow>, kMaxWideLanes> narrow_values;
  // The first filter bank step's banks, side by side for the block (any
  // other bank steps lane by lane); `banks_held` marks the lanes whose bank
  // is in the group and not yet stored back.
  std::size_t bank_step;
  std::array<bool, kMaxWideLanes> banks_held;
  FilterBankGroup banks;
  // The first oscillator steps' binary64 saws, side by side for the block:
  // step s's are `saw_columns[saw_column_of_step[s]]` when that is below
  // `saw_column_count`.
  std::array<std::uint8_t, kMaxWideLaneSteps> saw_column_of_step;
  std::size_t saw_column_count;
  std::array<OscillatorWideColumns, 4> saw_columns;
  // Whether the program has unit delays: their held values and stores go
  // through each lane's voice; without them a lane's sub-sample ends by its
  // output pair alone, read from where it was found for the block.
  bool delays;
  bool compensated;
  std::array<const double*, kMaxWideLanes> output_pairs;
  // The slots the gathers read, each with its lanes side by side, so that a
  // cable term loads one register of lanes. The lanes' own slots stay where
  // every value is kept: after each step the slots it wrote that a gather
  // reads are copied into their columns (its native outputs sanitised there
  // across lanes and stored back). Used when the program has no unit delays
  // and at most kWideColumnSlots slots; otherwise the gathers read each
  // lane's slots.
  bool columns_active;
  std::array<std::uint32_t, kMaxWideLaneSteps> first_output;
  std::array<bool, kWideColumnSlots> column_read;
  // The slots that only the gathers read (no node's modulation reads any
  // slot, and they are not the output pair), written by steps that keep
  // their lanes in registers: their columns are then the only copy during
  // the block, and each lane's slots get them back once, as it leaves.
  std::size_t slot_count;
  std::array<bool, kWideColumnSlots> slot_in_column;
  // Whether the output pair (slots `pair_slot` and the next) is among them:
  // each sub-sample's output pair is then read from its columns.
  bool pair_in_column;
  std::size_t pair_slot;
  std::array<WideLaneColumn, kWideColumnSlots> columns;
  // Mixer and output nodes step every lane in registers: their input values
  // are gathered into value columns (not the lanes' rows), and their outputs
  // are sanitised across the lanes and stored into the lanes' slots.
  std::array<WideLaneUtility, kMaxWideLaneSteps> utility;
  // Where every lane's node is quiet, the controls as the grouped step reads
  // them, laid out once for the block: a mixer's four gains; an output's
  // gain and the square roots of 1 - balance and 1 + balance.
  std::array<bool, kMaxWideLaneSteps> utility_fixed;
  std::array<std::array<WideLaneColumn, 4>, kMaxWideLaneSteps> utility_controls;
  std::array<std::uint32_t, kMaxWideLaneSteps> first_input;
  std::array<WideLaneColumn, kWideColumnValues> value_columns;
  // The first oscillator steps' kernel arguments for every lane, laid out
  // once for the block; used while every lane steps.
  std::array<std::uint8_t, kMaxWideLaneSteps> oscillator_table;
  std::array<WideLaneOscillators, kWideLaneOscillatorSteps> oscillators;
  // Where every lane's oscillator of step s is quiet and its saw held in the
  // columns, `oscillator_fixed[s]`: its controls are laid out in the saw
  // columns for the block, its inputs gathered into value columns (its
  // constant inputs copied in), and the saws step from those columns.
  std::array<bool, kMaxWideLaneSteps> oscillator_fixed;
  // Where every output of such a step is kept in its column alone
  // (`slot_in_column`), `oscillator_direct[s]`: the saws store their values
  // straight into the column, sanitised there, and the lanes' own output
  // slots are left for the store at the block's end.
  std::array<bool, kMaxWideLaneSteps> oscillator_direct;
  // The first LFO step's phases side by side for the block, where every
  // lane's LFO of that step is a quiet sine on the binary32 phase law and
  // the columns are used (`lfo_step` is the pass's step count otherwise):
  // taken from the lanes that step at the step's first sub-sample, after
  // its rate is written as each sub-sample would write it, stepped there
  // and stored back as each lane leaves the group.
  std::size_t lfo_step;
  bool lfo_loaded;
  std::array<bool, kMaxWideLanes> lfo_held;
  std::array<LfoLegacyPhase*, kMaxWideLanes> lfo_phases;
  std::array<float, kMaxWideLanes> lfo_hz;
  alignas(32) std::array<float, kMaxWideLanes> lfo_phase;
  alignas(32) std::array<float, kMaxWideLanes> lfo_increment;
  alignas(32) std::array<float, kMaxWideLanes> lfo_depth;
  alignas(32) std::array<float, kMaxWideLanes> lfo_offset;
};

// Resolves `pass` from the first voice and the group over all of them,
// every lane active; false (each voice renders alone) when the voices do not
// share lanes, are more than kMaxWideLanes, or a voice's own pass would not
// step as the first's. Resolved for one block: a control target set on a
// lane's voice afterwards is seen from the next resolution on.
bool resolve_wide_lanes(std::span<ModularVoice* const> voices, WidePass& pass, WideLanes& lanes);

// One sub-sample of every active lane: one step of the pass for the whole
// group, each lane exactly what `wide_epoch_resolved` would do for its voice
// alone. `out` receives each active lane's output pair at its index.
void wide_epoch_lanes(WideLanes& lanes, const WidePass& pass,
                      std::span<WideEpochResult::Rendered> out);

// Stores lane `j`'s state that the group holds back into its voice; the lane
// steps no more in this group. Before anything else reads or resets the
// voice's nodes.
void wide_lanes_release(WideLanes& lanes, std::size_t j);
// Lane `j`'s slots that the group keeps in its columns, stored back into
// its voice; before the lane stops stepping with the group.
void wide_lanes_store_slots(WideLanes& lanes, std::size_t j);
// `wide_lanes_release` for every lane: at the end of the group's block.
void wide_lanes_finish(WideLanes& lanes);

WideEpochResult wide_epoch(ModularVoice& voice, CheckedSourceContext* context);
WideEpochResult wide_epoch_checked(ModularVoice& voice, CheckedSourceContext* context);
WideEpochResult wide_epoch_with_transport(ModularVoice& voice, CheckedSourceContext* context);
WideEpochResult wide_epoch_with_transport_checked(ModularVoice& voice,
                                                  CheckedSourceContext* context);

}  // namespace veltrane::synth
