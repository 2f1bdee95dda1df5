// The read-only node resources that all voices of one program share: planned
// for a compiled program, reserved as one exactly sized shared backing (or
// built without one), carved in a fixed order, and handed to the hosted
// program by reference. Control side only; nothing here runs on the audio
// thread.
//
// This build's pieces are the phase-reconstruction tables and the generator
// return plan (when any node reads a reconstructed phase law), the resource
// header, the mixture geometry of each wavetable a moment20 node reads (its
// template bound at 32 times the node rate), the comb resonators' delay
// layouts (which take no piece), the granular nodes' window tables and, when
// a node reads the moment20 law, the moment prefilter's tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/shared_backing.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/comb_layout.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/resources/generator_return.hpp"
#include "core/synth/phase/moment_prefilter.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_tables.hpp"
#include "core/synth/sources/grain_window.hpp"
#include "core/synth/sources/mixture_rate_binding.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxResourceNodes = 128;
inline constexpr std::size_t kMaxResourceWavetables = 16;

inline constexpr std::string_view kConsumedResourceLayoutSplitText =
    "consumed resource layout split";
inline constexpr std::string_view kResourceNodeCountText =
    "assertion `left == right` failed: planned node resource count";
inline constexpr std::string_view kResourceWavetableCountText =
    "assertion `left == right` failed: planned wavetable resource count";
inline constexpr std::string_view kResourceRemainderText =
    "assertion `left == right` failed: node resources consume their backing";
inline constexpr std::string_view kGrainWindowOwnerSplitText = "checked grain-window owner split";
// Values of grain windows one program may hold in all.
inline constexpr std::uint64_t kGrainWindowGrant = 65536;
inline constexpr std::string_view kPreparedResourceCountText =
    "assertion `left == right` failed: prepared node resources match the hosted program";

enum class NodeResourcePlanError : std::uint8_t {
  // More than 128 nodes or more than 16 wavetables.
  TooMany = 0,
  // A byte or allocation total beyond 64 bits.
  Overflow = 1,
};

// A granular node's window in a plan: none, the window of an earlier node,
// or its own table of `values` values (at most the `requested` length).
struct GrainWindowPlanEntry {
  enum class Kind : std::uint8_t { None, Shared, Own };
  Kind kind = Kind::None;
  std::size_t shared_with = 0;
  std::uint64_t values = 0;
  GranularWindowDescription description;
  // The values plus the window record.
  std::uint64_t bytes = 0;
  std::uint64_t allocations = 0;
};
using GrainWindowPlanTable = std::array<GrainWindowPlanEntry, kMaxResourceNodes>;

// A wavetable's mixture bound at the lookup rate, or the code of why it
// could not be bound. Inside a backing the binding holds the piece of its
// band records, and the shared record its own.
struct MixtureGeometry {
  std::optional<MixtureRateBinding> binding;
  std::optional<WavetablePreparationFailure> failure;
};

// Per wavetable, the shared geometry of its mixture (empty without one).
using MixtureGeometryTable =
    std::array<storage::SharedBacking<MixtureGeometry>, kMaxResourceWavetables>;

struct NodeResourcePlan {
  GrainWindowPlanTable grain_windows{};
  // Per wavetable with a mixture: the byte size s of its geometry at 32 times
  // the node rate (0 when the rate cannot be bound).
  std::array<std::optional<std::uint64_t>, kMaxResourceWavetables> wavetable_entries{};
  const Program* program = nullptr;
  std::uint64_t total_bytes = 0;
  std::uint64_t total_allocations = 0;
  std::uint64_t window_bytes = 0;
  // The output rate times the program's oversampling factor.
  float node_rate = 48000.0f;
  std::size_t node_count = 0;
  std::size_t wavetable_count = 0;
  // Some node reads a phase law other than the point law: the program takes
  // the phase-reconstruction tables and the generator return plan.
  bool reconstruction = false;
  // Some node reads the moment20 law: the program takes the moment tables.
  bool moments = false;

  storage::StorageSize total() const noexcept { return {total_bytes, total_allocations}; }
};

// The shared record every program's resources hold.
struct NodeResourceHeader {
  std::uint64_t node_count = 0;
  std::uint64_t wavetable_count = 0;
  std::uint64_t window_bytes = 0;
  float node_rate = 48000.0f;
};

// Per node, the comb delay layout at the node rate (comb resonators only).
using CombLayoutTable = std::array<std::optional<CombLayout>, kMaxResourceNodes>;
// Per node, the shared window table (granular nodes that have one).
using GrainWindowTable = std::array<std::shared_ptr<const PreparedGrainWindow>, kMaxResourceNodes>;

struct NodeResources {
  PhaseTablesRef phase_tables;
  MomentPrefilterRef moment_tables;
  storage::SharedBacking<GeneratorReturnPlan> generator_return;
  MixtureGeometryTable mixture_geometries{};
  GrainWindowTable grain_windows{};
  CombLayoutTable comb_layouts{};
  storage::SharedBacking<NodeResourceHeader> header;
  std::size_t node_count = 0;
  std::size_t wavetable_count = 0;
  std::uint64_t window_bytes = 0;
  float node_rate = 48000.0f;
};

// What a hosted program keeps: the same, each shared piece one more
// reference.
struct PreparedNodeResources {
  PhaseTablesRef phase_tables;
  MomentPrefilterRef moment_tables;
  storage::SharedBacking<GeneratorReturnPlan> generator_return;
  MixtureGeometryTable mixture_geometries{};
  GrainWindowTable grain_windows{};
  CombLayoutTable comb_layouts{};
  storage::SharedBacking<NodeResourceHeader> header;
  std::size_t node_count = 0;
  std::size_t wavetable_count = 0;
  std::uint64_t window_bytes = 0;
  float node_rate = 48000.0f;
};

struct ProgramAssetCounts {
  std::size_t nodes = 0;
  std::size_t wavetables = 0;
};
ProgramAssetCounts program_asset_counts(const Program& program) noexcept;

// Granular windows are described from the values voices start with (the
// program's own parameter values) at the node rate.
tl::expected<NodeResourcePlan, NodeResourcePlanError> plan_node_resources(const Program& program,
                                                                          float output_rate);

// Takes `bytes` and `allocations` off `remainder` as a piece of the same
// backing; without a backing (`remainder` null), an unbudgeted empty piece.
// "consumed resource layout split" when the remainder holds too little.
storage::SynthesisReservation split_consumed_resource_layout(
    storage::SynthesisReservation* remainder, std::uint64_t bytes, std::uint64_t allocations);

// A present backing must hold exactly the plan's totals, and is consumed to
// nothing; the counts must be the plan's. Broken invariants raise their
// internal errors.
NodeResources reserve_node_resources(const NodeResourcePlan& plan, ProgramAssetCounts counts,
                                     std::optional<storage::SynthesisReservation> backing);

// The hosted program's counts must be the resources' ones.
PreparedNodeResources prepare_node_resources(const NodeResources& resources, const Program& hosted);

// The shared window table of granular node `index`, or null.
std::shared_ptr<const PreparedGrainWindow> prepared_grain_window(
    const PreparedNodeResources& resources, std::size_t index) noexcept;

// The mixture geometry of wavetable `index` (identity order), or null.
const MixtureGeometry* prepared_mixture_geometry(const PreparedNodeResources& resources,
                                                 std::size_t index) noexcept;

// The lookup rate of a wavetable's mixture: 32 times the node rate, in
// binary64.
double mixture_lookup_rate(float node_rate) noexcept;

// The prepared comb layout of node `index`, or null.
const CombLayout* prepared_comb_layout(const PreparedNodeResources& resources,
                                       std::size_t index) noexcept;

}  // namespace veltrane::synth
