/*
 * Builds a compiled effect graph into running nodes, plays audio through them and moves their
 * state into a replacement graph. Audio takes one of two paths, frame by frame or block by block,
 * which keep the same sums in the same order and share the smoothers, delay rings and units held
 * in the nodes. Both walk `order`, which has to place a node after its sources, since a node reads
 * what they wrote in the same pass. Node outputs are clamped and finite before another node reads
 * them, and several shortcuts below rest on that.
 */
#include "core/fx/runtime/effect_graph_runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/fx/graph/effect_kind_row.hpp"
#include "core/fx/runtime/bindings/all_kinds.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {

// Defaulted here, where the node header is included, because moving or destroying the node list
// needs the complete node type.
EffectGraphRuntime::EffectGraphRuntime() noexcept = default;
EffectGraphRuntime::EffectGraphRuntime(EffectGraphRuntime&&) noexcept = default;
EffectGraphRuntime& EffectGraphRuntime::operator=(EffectGraphRuntime&&) noexcept = default;
EffectGraphRuntime::~EffectGraphRuntime() = default;

namespace {

using block_kernels::clamp_sample;

// Negative zero counts as zero, so a frame of {0, -0} is silent; one channel away from zero is
// enough to count.
bool non_zero(const StereoFrame& frame) noexcept { return frame[0] != 0 || frame[1] != 0; }

// Steps every smoother once; a unit that reads its values gets them in slot
// order (a kind never has more than the unit limit).
void step_parameters(EffectRuntimeNode& node, const EffectKindOperations& ops) noexcept {
  // Without an update function no values are handed over, yet the smoothers must still advance
  // once a frame to reach their targets.
  if (ops.update == nullptr) {
    for (EffectParameterState& state : node.parameters) {
      dsp::one_pole_smoother_step(state.smoother);
    }
    return;
  }
  // Left uninitialised on purpose: the span handed on covers just the first `count` entries, which
  // the loop fills.
  std::array<double, kMaxUnitParameters> values;
  const std::size_t count = std::min(node.parameters.size(), values.size());
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = dsp::one_pole_smoother_step(node.parameters[i].smoother);
  }
  ops.update(node.unit, std::span<const double>(values.data(), count));
  // Tells a later block that the unit already has its values, so that a settled node can skip the
  // update.
  node.values_delivered = true;
}

// Sums the inputs in binary64 and in list order. mix_block has to add in the same order, because
// another order could round differently and the two paths would part.
StereoFrame mix_inputs(EffectGraphRuntime& runtime, EffectRuntimeNode& node) noexcept {
  double left = 0;
  double right = 0;
  for (std::size_t i = 0; i < node.inputs.size(); ++i) {
    const EffectRuntimeInput& input = node.inputs[i];
    // The source's frame of this same pass, which holds only because the source came earlier in
    // `order`.
    StereoFrame frame = runtime.outputs[input.source];
    if (i < node.lines.size() && !node.lines[i].buffer.empty()) {
      CompensationRing& ring = node.lines[i];
      // The slot is read before it is overwritten, which makes the delay exactly `length` frames.
      // With length 3, a frame stored at position 0 comes back out three frames later, when the
      // position has wrapped to 0 again.
      StereoFrame& slot = ring.buffer[ring.position];
      const StereoFrame delayed = slot;
      slot = frame;
      ring.position = ring.position + 1 == ring.length ? 0 : ring.position + 1;
      // Keeps the count of non-zero frames in the ring exact as one frame enters and one leaves,
      // so the quiescence test need not scan the buffer.
      ring.non_zero = ring.non_zero + (non_zero(frame) ? 1 : 0) - (non_zero(delayed) ? 1 : 0);
      frame = delayed;
    }
    left += frame[0] * input.gain;
    right += frame[1] * input.gain;
  }
  // The clamp waits for the full sum, so a partial sum may pass the limit: 900000 + 900000 -
  // 900000 gives 900000, where clamping at every step would give 100000.
  return {clamp_sample(left), clamp_sample(right)};
}

// A linear search by document id, not by index; the first match wins and an unknown id gives null.
// The pointer is good only while the node list stays in place.
const EffectRuntimeNode* find_node(const EffectGraphRuntime& runtime, std::uint32_t id) noexcept {
  for (const EffectRuntimeNode& node : runtime.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

const EffectParameterState* find_state(const EffectRuntimeNode& node,
                                       EffectParameterId key) noexcept {
  for (const EffectParameterState& state : node.parameters) {
    if (state.descriptor.key == key) return &state;
  }
  return nullptr;
}

// Comparing representations tells -0 from +0 and lets a NaN equal itself, neither of which `==`
// does.
std::uint64_t bits(double x) noexcept { return std::bit_cast<std::uint64_t>(x); }

bool same_delay_layout(const std::optional<DelayLayout>& a,
                       const std::optional<DelayLayout>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  // Past the line above both are present or both absent, so testing one is enough.
  if (!a) return true;
  return a->lines == b->lines && a->total_bytes == b->total_bytes &&
         a->allocations == b->allocations && a->sample_rate == b->sample_rate;
}

bool same_plate_layout(const std::optional<PlateReverbLayout>& a,
                       const std::optional<PlateReverbLayout>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->predelay == b->predelay && a->input == b->input &&
         a->modulated_tap == b->modulated_tap && a->excursion == b->excursion &&
         a->modulated == b->modulated && a->tank == b->tank && a->output == b->output &&
         a->lfo_increment == b->lfo_increment && a->storage == b->storage &&
         a->sample_rate == b->sample_rate;
}

// The running node that hands its state to `node`: the first with the same
// id and an equal kind.
EffectRuntimeNode* counterpart(EffectGraphRuntime& running,
                               const EffectRuntimeNode& node) noexcept {
  for (EffectRuntimeNode& candidate : running.nodes) {
    if (candidate.id == node.id && effect_kind_settings_equal(candidate.kind, node.kind)) {
      return &candidate;
    }
  }
  // No counterpart is not an error: the node is new to the graph and starts from its own fresh
  // state.
  return nullptr;
}

// Uses the operations of `a` for both nodes, so the two must be of one kind; callers get the pair
// from counterpart(), which ensures it.
bool node_pair_compatible(const EffectRuntimeNode& a, const EffectRuntimeNode& b) noexcept {
  const EffectKindOperations& ops = effect_kind_operations(a.kind.id());
  // The units are checked against their own layouts first, since equal layouts prove nothing if a
  // unit does not hold what its layout describes.
  if (!ops.matches_layout(a.unit, a.layout) || !ops.matches_layout(b.unit, b.layout)) return false;
  if (!effect_layout_equal(a.layout, b.layout)) return false;
  if (a.parameters.size() != b.parameters.size()) return false;
  for (std::size_t i = 0; i < a.parameters.size(); ++i) {
    // Compared slot by slot: the same descriptors in another order do not match, because units
    // take their values by position.
    if (!(a.parameters[i].descriptor == b.parameters[i].descriptor)) return false;
  }
  return true;
}

}  // namespace

// Kind ids index tables of kEffectKindCount entries, so an id at or above that count must be
// turned away before a lookup. The first such node ends the check and names its kind in the error.
EffectResult<void> check_effect_kinds_available(const EffectDocument& document) {
  for (const EffectNodeSpec& node : document.nodes) {
    if (static_cast<std::size_t>(node.kind.id()) >= kEffectKindCount) {
      return tl::unexpected(EffectGraphError::invalid(fmt::format(
          "effect kind `{}` is not available in this build", effect_kind_name(node.kind.id()))));
    }
  }
  return {};
}

namespace {

// Gives 0 when the compensation list is shorter than the node list, so a non-zero answer also
// proves that the list may be indexed at `n`.
std::uint64_t compensated_inputs(const CompiledEffectGraph& compiled, std::size_t n) noexcept {
  if (n >= compiled.latency.compensation.size()) return 0;
  return compiled.latency.compensation[n].size();
}

// An empty list allocates nothing, so zero bytes must not count as an allocation either.
void add_block(storage::StorageSize& size, std::uint64_t bytes) noexcept {
  if (bytes == 0) return;
  size.bytes += bytes;
  size.allocations += 1;
}

}  // namespace

// Mirrors the allocations of build_effect_graph_runtime one by one: a list added, dropped or
// resized there needs the same change here, or the footprint stops matching.
storage::StorageSize effect_runtime_storage(const CompiledEffectGraph& compiled) noexcept {
  storage::StorageSize size;
  const std::size_t count = compiled.document.nodes.size();
  // The runtime object itself is counted as one block besides the lists it owns.
  add_block(size, sizeof(EffectGraphRuntime));
  add_block(size, compiled.graph.order.size() * sizeof(std::uint32_t));
  add_block(size, count * sizeof(EffectRuntimeNode));
  add_block(size, count * sizeof(StereoFrame));
  add_block(size, count * kEffectBlockFrames * sizeof(StereoFrame));
  for (std::size_t n = 0; n < count; ++n) {
    add_block(size, compiled.nodes[n].parameters.size() * sizeof(EffectParameterState));
    add_block(size, compiled.graph.inputs[n].size() * sizeof(EffectRuntimeInput));
    if (compensated_inputs(compiled, n) != 0) {
      add_block(size, compensated_inputs(compiled, n) * sizeof(CompensationRing));
      // Inputs with no delay are in this list too, with delay 0, and add no buffer. For delays of
      // 0 and 64 the node counts one block of two rings and one buffer of 64 frames.
      for (const std::uint64_t delay : compiled.latency.compensation[n]) {
        add_block(size, delay * sizeof(StereoFrame));
      }
    }
    // What a unit allocates is known only to its binding, which works it out from the layout
    // without building the unit.
    const storage::StorageSize unit = effect_kind_operations(compiled.document.nodes[n].kind.id())
                                          .storage(compiled.nodes[n].layout);
    size.bytes += unit.bytes;
    size.allocations += unit.allocations;
  }
  return size;
}

EffectResult<CompiledEffectGraph> compile_effect_graph_for_runtime(const EffectDocument& document,
                                                                   float sample_rate,
                                                                   bool require_units) {
  // Checked before compiling, so an unavailable kind is reported ahead of any error the compiler
  // would find.
  if (require_units) {
    if (auto available = check_effect_kinds_available(document); !available) {
      return tl::unexpected(std::move(available.error()));
    }
  }
  auto compiled = compile_effect_graph(document, sample_rate);
  if (!compiled) return compiled;
  // Replaces the compiler's own footprint with the count for the runtime's records; the flag set
  // next tells readers which of the two they hold.
  compiled->footprint = effect_runtime_storage(*compiled);
  compiled->footprint_counts_runtime_records = true;
  return compiled;
}

// Takes the compiled graph by value because it moves the layouts out of it. Allocates, so it
// belongs off the audio thread.
EffectResult<EffectGraphRuntime> build_effect_graph_runtime(CompiledEffectGraph compiled) {
  // Repeated here because a graph can be compiled with `require_units` false and still reach this
  // point.
  if (auto available = check_effect_kinds_available(compiled.document); !available) {
    return tl::unexpected(std::move(available.error()));
  }
  // Units choose their vector forms from the processor's level on the audio
  // thread; it is probed once per process, here rather than there.
  (void)cpu::active_vector_level();
  EffectGraphRuntime runtime;
  runtime.sample_rate = compiled.sample_rate;
  runtime.schema_version = compiled.document.schema_version;
  runtime.output_index = compiled.graph.output;
  runtime.output_latency = compiled.latency.output_latency;
  // Every list is sized exactly, so that what the build allocates is the
  // compiled footprint.
  runtime.order.assign(compiled.graph.order.begin(), compiled.graph.order.end());
  const std::size_t count = compiled.document.nodes.size();
  runtime.outputs.assign(count, StereoFrame{0, 0});
  // One stretch of kEffectBlockFrames frames per node, addressed by node_block;
  // effect_graph_process_block does nothing if this list is too small.
  runtime.block_outputs.assign(count * kEffectBlockFrames, StereoFrame{0, 0});
  runtime.nodes.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    const EffectNodeSpec& spec = compiled.document.nodes[n];
    CompiledEffectNode& compiled_node = compiled.nodes[n];
    EffectRuntimeNode& node = runtime.nodes.emplace_back();
    node.kind = spec.kind;
    node.id = spec.id;
    node.layout = std::move(compiled_node.layout);
    node.parameters.reserve(compiled_node.parameters.size());
    std::array<double, kMaxUnitParameters> values{};
    for (const ResolvedEffectParameter& p : compiled_node.parameters) {
      if (node.parameters.size() < values.size()) values[node.parameters.size()] = p.value;
      // The value is stored twice: the smoother moves and can be retargeted, while
      // `authored_value` keeps what the document said, for effect_runtime_transfer_state to aim
      // at.
      node.parameters.push_back(
          {dsp::one_pole_smoother_new(p.value, p.smoothing_ms, compiled.sample_rate), p.value,
           p.smoothing_ms, p.descriptor});
    }
    node.inputs.reserve(compiled.graph.inputs[n].size());
    for (const ResolvedEffectConnection& c : compiled.graph.inputs[n]) {
      node.inputs.push_back({c.source, c.gain});
    }
    if (compensated_inputs(compiled, n) != 0) {
      const std::vector<std::uint64_t>& delays = compiled.latency.compensation[n];
      node.lines.reserve(delays.size());
      for (std::size_t i = 0; i < delays.size(); ++i) {
        CompensationRing& ring = node.lines.emplace_back();
        ring.length = delays[i];
        // A delay of 0 leaves the buffer empty, which the mixing code reads as an undelayed input.
        // The ring is kept anyway, so that lines and inputs share their indices.
        ring.buffer.assign(delays[i], StereoFrame{0, 0});
        // Stored as the document id, not the index, because a replacement graph may hold the same
        // source at another position.
        ring.source = compiled.document.nodes[node.inputs[i].source].id;
      }
    }
    const std::size_t used = std::min(node.parameters.size(), values.size());
    // The unit starts from what its smoothers hold now, the same numbers the first steps set out
    // from.
    for (std::size_t i = 0; i < used; ++i) values[i] = node.parameters[i].smoother.current;
    // Built last, as the factory is handed the node and may read its kind, layout, parameters and
    // inputs.
    node.unit =
        effect_kind_operations(spec.kind.id())
            .build(node, compiled.sample_rate, std::span<const double>(values.data(), used));
  }
  return runtime;
}

// Runs the whole graph for one frame. It reads and writes `outputs` and leaves `block_outputs`
// alone.
StereoFrame effect_graph_process_frame(EffectGraphRuntime& runtime, float left,
                                       float right) noexcept {
  // Input that is not finite becomes 0 here, before it can enter a ring or a unit and stay there.
  const StereoFrame input = {clamp_sample(left), clamp_sample(right)};
  for (const std::uint32_t index : runtime.order) {
    EffectRuntimeNode& node = runtime.nodes[index];
    const EffectKindId kind = node.kind.id();
    // An input node takes the caller's frame and ignores any connections of its own.
    const StereoFrame in = kind == EffectKindId::Input ? input : mix_inputs(runtime, node);
    const EffectKindOperations& ops = effect_kind_operations(kind);
    // Stepped before the frame is computed, so the frame already uses the new values;
    // run_node_block keeps the same order.
    step_parameters(node, ops);
    const StereoFrame out = ops.frame(node, in, runtime.tempo);
    runtime.outputs[index] = {clamp_sample(out[0]), clamp_sample(out[1])};
  }
  return runtime.outputs[runtime.output_index];
}

namespace {

// Whether the next step leaves the smoother exactly where it is: from then on
// every step returns the same bits.
bool smoother_settled(const dsp::OnePoleSmoother& smoother) noexcept {
  // Steps a copy, so asking the question does not advance the real smoother.
  dsp::OnePoleSmoother next = smoother;
  dsp::one_pole_smoother_step(next);
  return bits(next.current) == bits(smoother.current);
}

// True for a node without parameters, which has nothing left to move.
bool parameters_settled(const EffectRuntimeNode& node) noexcept {
  for (const EffectParameterState& state : node.parameters) {
    if (!smoother_settled(state.smoother)) return false;
  }
  return true;
}

StereoFrame* node_block(EffectGraphRuntime& runtime, std::size_t index) noexcept {
  return runtime.block_outputs.data() + index * kEffectBlockFrames;
}

// The node's mixed input over the block into `in`: per frame the same sums,
// in input order, as the frame path.
void mix_block(EffectGraphRuntime& runtime, EffectRuntimeNode& node, StereoFrame* in,
               std::size_t frames) noexcept {
  // One input with no ring, or with a ring of no length, needs no sum buffer and can be mixed
  // straight into `in`.
  if (node.inputs.size() == 1 && (node.lines.empty() || node.lines[0].buffer.empty())) {
    const StereoFrame* source = node_block(runtime, node.inputs[0].source);
    const double gain = node.inputs[0].gain;
    if (gain == 1.0) {
      // Every node output is clamped and finite: its sum is the sample.
      block_kernels::unit_weighted(source, in, frames);
    } else if (std::fabs(gain) <= 1.0) {
      // Every node output is already clamped, so a gain of at most 1 keeps
      // the sum finite and inside the limit: only the rounding remains.
      block_kernels::weighted<false>(source, in, gain, frames);
    } else {
      // A gain of 2 can turn 1000000 into 2000000, so this form clamps. A NaN gain lands here too,
      // as it fails both tests above, and its sums become 0.
      block_kernels::weighted<true>(source, in, gain, frames);
    }
    return;
  }
  // Both channels of a frame side by side, as in the blocks.
  std::array<double, 2 * kEffectBlockFrames> sums;
  // Clears just the part this block uses. With no inputs the zeros go through and the node hears
  // silence.
  std::fill_n(sums.begin(), 2 * frames, 0.0);
  for (std::size_t i = 0; i < node.inputs.size(); ++i) {
    const EffectRuntimeInput& input = node.inputs[i];
    const StereoFrame* source = node_block(runtime, input.source);
    const double gain = input.gain;
    if (i < node.lines.size() && !node.lines[i].buffer.empty()) {
      CompensationRing& ring = node.lines[i];
      StereoFrame* buffer = ring.buffer.data();
      // Position and count are worked on as local copies, and must be written back after the loop
      // or the next block would start at a stale slot.
      std::uint64_t position = ring.position;
      std::uint64_t held = ring.non_zero;
      for (std::size_t f = 0; f < frames; ++f) {
        const StereoFrame frame = source[f];
        // Reading and writing one slot per frame also serves a ring shorter than the block: with
        // length 2, frame 2 reads back the frame 0 that this same loop stored.
        const StereoFrame delayed = buffer[position];
        buffer[position] = frame;
        position = position + 1 == ring.length ? 0 : position + 1;
        held = held + (non_zero(frame) ? 1 : 0) - (non_zero(delayed) ? 1 : 0);
        sums[2 * f] += delayed[0] * gain;
        sums[2 * f + 1] += delayed[1] * gain;
      }
      ring.position = position;
      ring.non_zero = held;
    } else {
      block_kernels::accumulate(source, sums.data(), gain, frames);
    }
  }
  block_kernels::clamp_sums(sums.data(), in, frames);
}

// One node over the block, its kind's frame function inlined into the loop.
// Its input is already in `block` and is replaced by its output frame by
// frame. Parameters step only while some smoother still moves; settled, a
// unit that has its values is not handed them again.
template <EffectKindId kKind>
void run_node_block(EffectRuntimeNode& node, StereoFrame* block, std::size_t frames,
                    double tempo) noexcept {
  using Binding = EffectBinding<kKind>;
  // Frames before `f` are done one at a time with stepping parameters; those from `f` on run in
  // the settled pass.
  std::size_t f = 0;
  bool settled = parameters_settled(node);
  // A settled node still runs one frame here if its unit lacks its values, as after a reset or a
  // state transfer; that frame delivers them and the rest can go in one pass.
  while (f < frames && !(settled && (!Binding::kHasUnit || node.values_delivered))) {
    std::array<double, kMaxUnitParameters> values;
    const std::size_t count = std::min(node.parameters.size(), values.size());
    bool moved = false;
    // Runs over all parameters, though only the first `count` are handed on, so that no smoother
    // is left behind.
    for (std::size_t i = 0; i < node.parameters.size(); ++i) {
      dsp::OnePoleSmoother& smoother = node.parameters[i].smoother;
      const double before = smoother.current;
      const double now = dsp::one_pole_smoother_step(smoother);
      // The step is taken on the line above, apart from this test, so the short circuit of `||`
      // cannot skip it once something has moved.
      moved = moved || bits(before) != bits(now);
      if (i < count) values[i] = now;
    }
    if constexpr (Binding::kHasUnit) {
      Binding::update(node.unit, std::span<const double>(values.data(), count));
      node.values_delivered = true;
    }
    const StereoFrame out = Binding::frame(node, block[f], tempo);
    block[f] = {clamp_sample(out[0]), clamp_sample(out[1])};
    ++f;
    // A step that moved nothing is a fixed point, so are all after it.
    settled = !moved;
  }
  // Every frame was clamped as it was written, so nothing is left for the pass below.
  if (f == frames) return;
  StereoFrame* rest = block + f;
  const std::size_t count = frames - f;
  // A binding opts in just by defining settled_block. StereoWidth and TransientShaper do;
  // TruePeakLimiter does not and takes the loop. Either way the output is clamped afterwards.
  if constexpr (requires { Binding::settled_block(node, rest, count, tempo); }) {
    Binding::settled_block(node, rest, count, tempo);
  } else {
    for (std::size_t i = 0; i < count; ++i) rest[i] = Binding::frame(node, rest[i], tempo);
  }
  block_kernels::clamp(rest, count);
}

using NodeBlockFunction = void (*)(EffectRuntimeNode&, StereoFrame*, std::size_t, double) noexcept;

// Entry k runs the kind whose id is k, so ids must run from 0 without gaps and each kind below the
// count needs an EffectBinding.
template <std::size_t... kIndex>
constexpr std::array<NodeBlockFunction, kEffectKindCount> node_block_table(
    std::index_sequence<kIndex...>) {
  return {&run_node_block<static_cast<EffectKindId>(kIndex)>...};
}

constexpr std::array<NodeBlockFunction, kEffectKindCount> kNodeBlockFunctions =
    node_block_table(std::make_index_sequence<kEffectKindCount>{});

// Last of three steps that turn run-time choices into template arguments, so that the kernel's
// vector loop carries no branches. This one settles the output clamp.
template <block_kernels::WeightedInput kInput, bool kFirst, bool kSecond>
void scale_node_with(const StereoFrame* source, StereoFrame* block, double gain,
                     const std::array<double, 2>& first, const std::array<double, 2>& second,
                     bool clamp, std::size_t frames) noexcept {
  if (clamp) {
    block_kernels::weighted_scale<kInput, kFirst, kSecond, true>(source, block, gain, first, second,
                                                                 frames);
  } else {
    block_kernels::weighted_scale<kInput, kFirst, kSecond, false>(source, block, gain, first,
                                                                  second, frames);
  }
}

template <block_kernels::WeightedInput kInput>
void scale_node_from(const StereoFrame* source, StereoFrame* block, double gain,
                     const std::array<double, 2>& first, const std::array<double, 2>& second,
                     bool clamp, std::size_t frames) noexcept {
  // Only an exact 1 on both channels counts, since a product may be skipped without changing a bit
  // only then.
  const auto unit = [](const std::array<double, 2>& factor) {
    return factor[0] == 1.0 && factor[1] == 1.0;
  };
  if (unit(first) && unit(second)) {
    scale_node_with<kInput, false, false>(source, block, gain, first, second, clamp, frames);
  } else if (unit(second)) {
    scale_node_with<kInput, true, false>(source, block, gain, first, second, clamp, frames);
  } else if (unit(first)) {
    scale_node_with<kInput, false, true>(source, block, gain, first, second, clamp, frames);
  } else {
    scale_node_with<kInput, true, true>(source, block, gain, first, second, clamp, frames);
  }
}

// A settled gain or mixer node fed by one undelayed input runs its mix, its
// product and the clamp in one pass; false for any other node.
bool scale_node_block(EffectGraphRuntime& runtime, EffectRuntimeNode& node, StereoFrame* block,
                      std::size_t frames) noexcept {
  using block_kernels::WeightedInput;
  const EffectKindId kind = node.kind.id();
  if (kind != EffectKindId::Gain && kind != EffectKindId::Mixer) return false;
  // Several inputs or a delayed one need the general mix. Like the other refusals, this returns
  // before anything is written, so the caller can still run the general path.
  if (node.inputs.size() != 1 || !(node.lines.empty() || node.lines[0].buffer.empty())) {
    return false;
  }
  // The smoothers are not stepped on this path, which is right only because a settled step would
  // return the same bits.
  if (!parameters_settled(node)) return false;
  const StereoFrame* source = node_block(runtime, node.inputs[0].source);
  const double gain = node.inputs[0].gain;
  // Relies on slot 0 holding the level for both kinds and, for the gain kind, slot 1 the balance;
  // reordering those parameters would break this silently.
  const double level = node.parameters[0].smoother.current;
  const std::array<double, 2> first = {level, level};
  std::array<double, 2> second = {1.0, 1.0};
  if (kind == EffectKindId::Gain) {
    const double pan = node.parameters[1].smoother.current;
    // Balance only lowers the side turned away from: 0.25 gives {0.75, 1}, -0.5 gives {1, 0.5} and
    // 0 leaves both at 1.
    second = {1 - std::max(pan, 0.0), 1 + std::min(pan, 0.0)};
  }
  // With no factor above 1 the product stays inside the limit.
  bool clamp = false;
  for (const double factor : {first[0], second[0], second[1]}) {
    // Written as a negated `<=` so that a NaN factor also asks for the clamp; `> 1.0` would let it
    // through.
    clamp = clamp || !(std::fabs(factor) <= 1.0);
  }
  // The same three ranges of gain as in mix_block, so the node's input is rounded and clamped
  // alike on both routes.
  if (gain == 1.0) {
    scale_node_from<WeightedInput::Unit>(source, block, gain, first, second, clamp, frames);
  } else if (std::fabs(gain) <= 1.0) {
    scale_node_from<WeightedInput::Bounded>(source, block, gain, first, second, clamp, frames);
  } else {
    scale_node_from<WeightedInput::Clamped>(source, block, gain, first, second, clamp, frames);
  }
  return true;
}

// Needs 1 to kEffectBlockFrames frames: more would run into the next node's stretch, and none
// would make `block[frames - 1]` read before its start.
void process_pass(EffectGraphRuntime& runtime, float* left, float* right,
                  std::size_t frames) noexcept {
  for (const std::uint32_t index : runtime.order) {
    EffectRuntimeNode& node = runtime.nodes[index];
    const EffectKindId kind = node.kind.id();
    StereoFrame* block = node_block(runtime, index);
    if (kind == EffectKindId::Input && node.parameters.empty()) {
      // The entry passes its clamped input on, and clamping it again
      // changes nothing.
      block_kernels::entry(left, right, block, frames);
    } else if (kind == EffectKindId::Input) {
      // This input node has parameters of its own, so its frames go through its kind's function
      // after the entry clamp.
      block_kernels::entry(left, right, block, frames);
      kNodeBlockFunctions[static_cast<std::size_t>(kind)](node, block, frames, runtime.tempo);
    } else if (!scale_node_block(runtime, node, block, frames)) {
      mix_block(runtime, node, block, frames);
      kNodeBlockFunctions[static_cast<std::size_t>(kind)](node, block, frames, runtime.tempo);
    }
    // Leaves `outputs` as the frame path would after the block's last frame.
    runtime.outputs[index] = block[frames - 1];
  }
  // The spans are both input and output, so they are overwritten only after every node has run and
  // the input nodes have read them.
  block_kernels::split(node_block(runtime, runtime.output_index), left, right, frames);
}

}  // namespace

// Works in place. If the spans differ in length, the tail of the longer one is left as it was.
void effect_graph_process_block(EffectGraphRuntime& runtime, std::span<float> left,
                                std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  // An empty graph, or one without full block storage, leaves the audio unchanged.
  if (runtime.nodes.empty() ||
      runtime.block_outputs.size() < runtime.nodes.size() * kEffectBlockFrames) {
    return;
  }
  for (std::size_t at = 0; at < frames; at += kEffectBlockFrames) {
    // The last pass takes what remains. If a block were 64 frames, 150 frames would run as 64, 64
    // and 22, with rings and units carrying on between passes.
    const std::size_t n = std::min(kEffectBlockFrames, frames - at);
    process_pass(runtime, left.data() + at, right.data() + at, n);
  }
}

void effect_runtime_set_tempo(EffectGraphRuntime& runtime, double tempo) noexcept {
  // A tempo that is zero, negative or not finite is ignored and the previous one stays.
  if (std::isfinite(tempo) && tempo > 0) runtime.tempo = tempo;
}

// Clears the sound held in rings, units and last outputs, but not the parameters: smoothers keep
// their value and target, and the tempo stays. `block_outputs` needs no clearing, as a pass writes
// a node's stretch before reading it.
void effect_runtime_reset(EffectGraphRuntime& runtime) noexcept {
  for (EffectRuntimeNode& node : runtime.nodes) {
    for (CompensationRing& ring : node.lines) {
      std::fill(ring.buffer.begin(), ring.buffer.end(), StereoFrame{0, 0});
      ring.position = 0;
      ring.non_zero = 0;
    }
    effect_kind_operations(node.kind.id()).reset(node.unit);
    // Makes the next block hand the unit its values again, even if its smoothers have settled.
    node.values_delivered = false;
  }
  std::fill(runtime.outputs.begin(), runtime.outputs.end(), StereoFrame{0, 0});
}

// True when no ring holds a non-zero frame and every unit reports silence. Sound still inside a
// compensation ring counts, even if all the units are already silent.
bool effect_runtime_is_quiescent(const EffectGraphRuntime& runtime) noexcept {
  for (const EffectRuntimeNode& node : runtime.nodes) {
    for (const CompensationRing& ring : node.lines) {
      if (!ring.buffer.empty() && ring.non_zero != 0) return false;
    }
  }
  for (const EffectRuntimeNode& node : runtime.nodes) {
    if (!effect_kind_operations(node.kind.id()).silent(node.unit)) return false;
  }
  return true;
}

// Answers what a set would aim for, without changing anything. Gives no value for an unknown node,
// an unknown parameter, a value the descriptor refuses or a target that is not finite.
std::optional<double> effect_runtime_coerce_parameter(const EffectGraphRuntime& runtime,
                                                      std::uint32_t node, EffectParameterId key,
                                                      double value) noexcept {
  const EffectRuntimeNode* found = find_node(runtime, node);
  if (found == nullptr) return std::nullopt;
  const EffectParameterState* state = find_state(*found, key);
  if (state == nullptr) return std::nullopt;
  const std::optional<double> target = effect_parameter_target(state->descriptor, value);
  if (!target || !std::isfinite(*target)) return std::nullopt;
  return target;
}

bool effect_runtime_set_parameter(EffectGraphRuntime& runtime, std::uint32_t node,
                                  EffectParameterId key, double value) noexcept {
  const std::optional<double> target = effect_runtime_coerce_parameter(runtime, node, key, value);
  if (!target) return false;
  // Both lookups succeed because the coercion above just made them, and the cast is sound because
  // `runtime` itself is not const.
  auto* state = const_cast<EffectParameterState*>(find_state(*find_node(runtime, node), key));
  // Only the target changes, so the value glides there over the following steps instead of
  // jumping.
  state->smoother.target = *target;
  return true;
}

// Compares the shape of the graph: ids, kinds, connections and gains, position by position.
// Parameter values are not compared, so true does not mean that those agree.
bool effect_runtime_matches_document(const EffectGraphRuntime& runtime,
                                     const EffectDocument& document) noexcept {
  if (runtime.schema_version != document.schema_version) return false;
  if (runtime.nodes.size() != document.nodes.size()) return false;
  if (runtime.nodes[runtime.output_index].id != document.output) return false;
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    const EffectNodeSpec& spec = document.nodes[i];
    const EffectRuntimeNode& node = runtime.nodes[i];
    if (node.id != spec.id || !effect_kind_settings_equal(node.kind, spec.kind)) return false;
    if (node.inputs.size() != spec.inputs.size()) return false;
    for (std::size_t c = 0; c < spec.inputs.size(); ++c) {
      // Connections hold indices here and ids in the document, so the index is turned back into an
      // id before comparing.
      if (runtime.nodes[node.inputs[c].source].id != spec.inputs[c].source) return false;
      if (bits(node.inputs[c].gain) != bits(spec.inputs[c].gain)) return false;
    }
  }
  return true;
}

bool effect_layout_equal(const EffectProcessorLayout& a, const EffectProcessorLayout& b) noexcept {
  return a.kind == b.kind && a.sample_rate == b.sample_rate &&
         same_delay_layout(a.delay_lines, b.delay_lines) && a.resonance == b.resonance &&
         same_plate_layout(a.plate, b.plate) && a.history_frames == b.history_frames &&
         a.phaser_stages == b.phaser_stages && a.lookahead == b.lookahead &&
         a.auto_pan == b.auto_pan;
}

bool effect_runtimes_transfer_compatible(const EffectGraphRuntime& replacement,
                                         const EffectGraphRuntime& running) noexcept {
  if (std::bit_cast<std::uint32_t>(replacement.sample_rate) !=
      std::bit_cast<std::uint32_t>(running.sample_rate)) {
    return false;
  }
  // The cast only lets counterpart() be reused; nothing is written through it.
  auto& mutable_running = const_cast<EffectGraphRuntime&>(running);
  for (const EffectRuntimeNode& node : replacement.nodes) {
    const EffectRuntimeNode* other = counterpart(mutable_running, node);
    // Only nodes found in both graphs can refuse the transfer; nodes added or removed do not count
    // against it.
    if (other != nullptr && !node_pair_compatible(node, *other)) return false;
  }
  return true;
}

bool effect_runtime_transfer_state(EffectGraphRuntime& replacement,
                                   EffectGraphRuntime& running) noexcept {
  // Every pair is checked before the first swap, so a refusal leaves both graphs untouched.
  if (!effect_runtimes_transfer_compatible(replacement, running)) return false;
  for (EffectRuntimeNode& node : replacement.nodes) {
    EffectRuntimeNode* other = counterpart(running, node);
    if (other == nullptr) continue;
    // A swap, so the running graph keeps a whole unit of the same layout: the replacement's fresh
    // one.
    std::swap(node.unit, other->unit);
    // Both units now sit beside smoothers they were not fed from, so both must be handed their
    // values again.
    node.values_delivered = false;
    other->values_delivered = false;
    // Each old line goes to at most one new line, by source and length.
    std::array<bool, kMaxEffectConnections> taken{};
    for (CompensationRing& line : node.lines) {
      if (line.buffer.empty()) continue;
      for (std::size_t i = 0; i < other->lines.size(); ++i) {
        CompensationRing& old = other->lines[i];
        // `taken` matters when two inputs share source and length: with two lines from node 7,
        // both 32 frames long, the first new line takes the first old one and the second takes the
        // other. A line with no match keeps its silence.
        if (taken[i] || old.buffer.empty() || old.source != line.source ||
            old.length != line.length) {
          continue;
        }
        taken[i] = true;
        // Moves the whole ring, so the frames, the position and the non-zero count stay in step.
        std::swap(line, old);
        break;
      }
    }
    for (EffectParameterState& state : node.parameters) {
      for (EffectParameterState& old : other->parameters) {
        if (old.descriptor.key != state.descriptor.key) continue;
        // The moving value comes over from the running graph, then the target is set to the
        // replacement's own. If the running value is 0.4 on its way to 0.8 and the replacement was
        // authored at 0.5, it carries on from 0.4 towards 0.5 without a jump.
        std::swap(state.smoother, old.smoother);
        if (std::isfinite(state.authored_value)) state.smoother.target = state.authored_value;
        break;
      }
    }
  }
  // The tempo is not part of the compiled graph, so without this the replacement would lose the
  // one set on the running graph.
  replacement.tempo = running.tempo;
  return true;
}

}  // namespace veltrane::fx
