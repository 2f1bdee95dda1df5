// The running instance of one compiled effect graph: one stereo bus owns one.
// Built on a control thread, then used by the audio thread only: frames,
// live parameter changes, reset, the silence query and state hand-over
// allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/dsp/one_pole_smoother.hpp"
#include "core/fx/graph/effect_graph_compile.hpp"

namespace veltrane::fx {

using StereoFrame = std::array<float, 2>;

struct EffectParameterState {
  dsp::OnePoleSmoother smoother;
  // The node's value at build; a replacement glides towards it.
  double authored_value = 0;
  double smoothing_ms = 0;
  // Adapted to the graph's rate.
  EffectParameterDescriptor descriptor;
};

// A delay of whole stereo frames on one input connection.
struct CompensationRing {
  // Empty when the length is 0.
  std::vector<StereoFrame> buffer;
  std::uint64_t length = 0;
  std::uint64_t position = 0;
  // Frames in the buffer with a channel not exactly 0.
  std::uint64_t non_zero = 0;
  std::uint32_t source = 0;  // the source node's id
};

struct EffectRuntimeInput {
  std::uint32_t source = 0;  // node position
  double gain = 0;
};

// One node of the running graph with its unit; complete in
// effect_runtime_node.hpp, which only the code that reaches a node's unit needs.
struct EffectRuntimeNode;

// Its special members live with the node type, so the includers of this
// header never parse the units.
struct EffectGraphRuntime {
  EffectGraphRuntime() noexcept;
  EffectGraphRuntime(EffectGraphRuntime&&) noexcept;
  EffectGraphRuntime& operator=(EffectGraphRuntime&&) noexcept;
  ~EffectGraphRuntime();

  std::vector<std::uint32_t> order;
  std::vector<EffectRuntimeNode> nodes;
  // The last frame's output of every node.
  std::vector<StereoFrame> outputs;
  // Each node's output over the block being run, `kEffectBlockFrames` a node.
  std::vector<StereoFrame> block_outputs;
  std::uint32_t output_index = 0;
  std::uint64_t output_latency = 0;
  double tempo = 120;
  float sample_rate = 0;
  std::uint32_t schema_version = 0;
};

// The most frames one pass of the block path runs node by node; a longer
// span runs as several passes.
inline constexpr std::size_t kEffectBlockFrames = 256;

// The most parameter values a unit is built from (the pattern delay's 38).
inline constexpr std::size_t kMaxUnitParameters = 64;

// What `build_effect_graph_runtime` allocates for the graph, records and
// histories alike.
storage::StorageSize effect_runtime_storage(const CompiledEffectGraph& compiled) noexcept;
// Compiles for a runtime: the footprint counts the runtime's records. With
// `require_units`, a node whose kind has no unit is refused here rather than
// at the build.
EffectResult<CompiledEffectGraph> compile_effect_graph_for_runtime(const EffectDocument& document,
                                                                   float sample_rate,
                                                                   bool require_units = true);
// Refuses a graph holding a node whose kind has no unit.
EffectResult<EffectGraphRuntime> build_effect_graph_runtime(CompiledEffectGraph compiled);
// Whether every node of the document names a kind of the unit table (every
// kind has its unit, so only an identifier outside the table is refused).
EffectResult<void> check_effect_kinds_available(const EffectDocument& document);

StereoFrame effect_graph_process_frame(EffectGraphRuntime& runtime, float left,
                                       float right) noexcept;
// Runs the graph over a span of frames in place, node by node over each
// block: the same output, bit for bit, as one frame at a time. The two
// channels have the same length.
void effect_graph_process_block(EffectGraphRuntime& runtime, std::span<float> left,
                                std::span<float> right) noexcept;
// Ignores a tempo that is not a finite number above 0.
void effect_runtime_set_tempo(EffectGraphRuntime& runtime, double tempo) noexcept;
// Clears lines, unit state and node outputs; smoothers keep their values.
void effect_runtime_reset(EffectGraphRuntime& runtime) noexcept;
bool effect_runtime_is_quiescent(const EffectGraphRuntime& runtime) noexcept;

// The value a live change would take as target; nothing for an unknown
// node or key or a non-finite value.
std::optional<double> effect_runtime_coerce_parameter(const EffectGraphRuntime& runtime,
                                                      std::uint32_t node, EffectParameterId key,
                                                      double value) noexcept;
// Sets the coerced value as target; false (and nothing changed) on refusal.
bool effect_runtime_set_parameter(EffectGraphRuntime& runtime, std::uint32_t node,
                                  EffectParameterId key, double value) noexcept;
// Same version, nodes, kinds with settings, inputs and gains (bit for bit)
// and output; parameter values are not compared.
bool effect_runtime_matches_document(const EffectGraphRuntime& runtime,
                                     const EffectDocument& document) noexcept;

bool effect_layout_equal(const EffectProcessorLayout& a, const EffectProcessorLayout& b) noexcept;
bool effect_runtimes_transfer_compatible(const EffectGraphRuntime& replacement,
                                         const EffectGraphRuntime& running) noexcept;
// Exchanges the state of every shared node (units, lines, smoothers) so the
// replacement continues where the running graph was; false moves nothing.
bool effect_runtime_transfer_state(EffectGraphRuntime& replacement,
                                   EffectGraphRuntime& running) noexcept;

}  // namespace veltrane::fx
