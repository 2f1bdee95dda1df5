/*
 * Works out how many bytes and allocations a program's shared node resources take, then builds
 * them from a reservation of exactly that size. plan_node_resources adds up the records;
 * reserve_node_resources goes through the same records, cuts a piece for each from what remains of
 * the reservation, and checks that nothing is left. Whatever one pass counts, the other must
 * therefore cut in the same size. prepare_node_resources then makes a second set of handles to the
 * finished resources for a hosted program of matching shape, and the lookups at the end read that
 * set by node or wavetable index.
 */
#include "core/synth/nodes/runtime/resources/node_resources.hpp"

#include <algorithm>
#include <variant>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"

namespace veltrane::synth {

namespace {

using storage::StorageSize;
using storage::SynthesisReservation;

double oversampling_factor(const Program& program) noexcept {
  return static_cast<double>(render_quality_factor(program.quality));
}

// Fills the slot at each comb node's own index and leaves the others empty; prepare_node_resources
// later counts the filled slots.
CombLayoutTable comb_layouts_at(const Program& program, double node_rate) {
  CombLayoutTable table{};
  const auto nodes = program.nodes();
  for (std::size_t i = 0; i < nodes.size() && i < kMaxResourceNodes; ++i) {
    const auto* comb = std::get_if<NodeKind::CombResonator>(&nodes[i].kind.payload);
    if (comb == nullptr) continue;
    auto layout = comb_resonator_delay_capacity(node_rate, comb->minimum_frequency_hz);
    if (!layout) base::internal_error(kConsumedResourceLayoutSplitText);
    table[i] = *layout;
  }
  return table;
}

// The window description of granular node `node` from its first 27
// parameter values as binary32.
std::optional<GranularWindowDescription> granular_node_window(const ExecutableNode& node,
                                                              double node_rate) {
  const auto* granular = std::get_if<NodeKind::Granular>(&node.kind.payload);
  if (granular == nullptr) return std::nullopt;
  std::array<float, kGranularControlCount> controls{};
  std::size_t count = 0;
  std::visit(
      [&](const auto& values) {
        count = std::min<std::size_t>(values.size(), controls.size());
        // Values past the 27th are dropped; with fewer, the span below covers only the count read,
        // so the zeros left in controls do not pass as parameters.
        for (std::size_t i = 0; i < count; ++i) controls[i] = static_cast<float>(values[i]);
      },
      node.parameter_values);
  const auto layout = grain_storage_layout(granular->grains);
  if (!layout) return std::nullopt;
  return granular_window_plan(std::span<const float>(controls.data(), count), node_rate,
                              granular->grains);
}

// Plans every granular node's window; adds their bytes to `total`.
bool plan_grain_windows(NodeResourcePlan& plan, const Program& program, StorageSize& total) {
  // One allowance of values serves the whole program in node order. With 1000 left and two
  // different windows of 800, the first gets 800, the second 200 and later ones none.
  std::uint64_t grant = kGrainWindowGrant;
  const auto nodes = program.nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    GrainWindowPlanEntry& entry = plan.grain_windows[i];
    const auto description = granular_node_window(nodes[i], static_cast<double>(plan.node_rate));
    if (!description) continue;
    entry.description = *description;
    bool shared = false;
    for (std::size_t j = 0; j < i; ++j) {
      const GrainWindowPlanEntry& earlier = plan.grain_windows[j];
      // Equal descriptions are built once. If nodes 1, 4 and 6 match, 4 and 6 both store 1, the
      // owner, which has the lower index and so is built before them.
      if (earlier.kind != GrainWindowPlanEntry::Kind::None && earlier.description == *description) {
        entry.kind = GrainWindowPlanEntry::Kind::Shared;
        entry.shared_with =
            earlier.kind == GrainWindowPlanEntry::Kind::Shared ? earlier.shared_with : j;
        shared = true;
        break;
      }
    }
    if (shared) continue;
    entry.kind = GrainWindowPlanEntry::Kind::Own;
    entry.values = std::min(description->length, grant);
    grant -= entry.values;
    // An owner left without values costs nothing and keeps the kind Own; nodes that share with it
    // get no window either.
    if (entry.values == 0) continue;
    // For 512 values this is 4096 bytes plus the record, in two allocations: the value array and
    // the record.
    entry.bytes = 8 * entry.values + prepared_grain_window_record_bytes();
    entry.allocations = 2;
    auto next = storage::checked_add(total, StorageSize{entry.bytes, entry.allocations});
    if (!next) return false;
    total = *next;
    plan.window_bytes += 8 * entry.values;
  }
  return true;
}

// Builds the windows a plan owns, each from its own piece of the backing,
// and shares the others by reference.
GrainWindowTable reserve_grain_windows(const NodeResourcePlan& plan,
                                       SynthesisReservation* remainder) {
  GrainWindowTable table{};
  for (std::size_t i = 0; i < plan.node_count; ++i) {
    base::check_index(i, kMaxResourceNodes);
    const GrainWindowPlanEntry& entry = plan.grain_windows[i];
    if (entry.kind == GrainWindowPlanEntry::Kind::Shared) {
      // The owner's slot has already been handled, since shared_with is below i. It is null when
      // the owner got no values.
      table[i] = table[entry.shared_with];
      continue;
    }
    if (entry.kind != GrainWindowPlanEntry::Kind::Own || entry.values == 0) continue;
    SynthesisReservation piece =
        split_consumed_resource_layout(remainder, entry.bytes, entry.allocations);
    if (piece.bytes() < 8 * entry.values || piece.allocations() < 1) {
      base::internal_error(kGrainWindowOwnerSplitText);
    }
    // The value array's share leaves piece here; what remains, the record's bytes and one
    // allocation, goes to the window as its second reservation.
    auto values = storage::split_synthesis_reservation(piece, StorageSize{8 * entry.values, 1});
    if (!values) base::internal_error(kGrainWindowOwnerSplitText);
    const GranularWindowDescription& d = entry.description;
    table[i] = build_reserved_prepared_grain_window(
        d.length, d.width, d.peak, d.shape, entry.values, std::move(*values), std::move(piece));
  }
  return table;
}

// The template of wavetable `index`'s mixture, or null.
std::shared_ptr<const WavetableMixtureTemplate> mixture_template(const Program& program,
                                                                 std::size_t index) {
  const auto& mixtures = program.sources.mixtures;
  // Null covers both an index past the list and a wavetable without a mixture; the plan skips the
  // wavetable either way.
  if (index >= mixtures.size() || mixtures[index] == nullptr) return nullptr;
  return mixtures[index]->mixture;
}

WavetablePreparationFailure preparation_failure(WavetableMixtureError error) noexcept {
  switch (error) {
    case WavetableMixtureError::InvalidRate:
      return WavetablePreparationFailure::InvalidRate;
    case WavetableMixtureError::UnsupportedArithmetic:
      return WavetablePreparationFailure::UnsupportedArithmetic;
    case WavetableMixtureError::HarmonicPreparation:
      return WavetablePreparationFailure::HarmonicPreparation;
    case WavetableMixtureError::TaylorPreparation:
      return WavetablePreparationFailure::TaylorPreparation;
    case WavetableMixtureError::ReaderPreparation:
      return WavetablePreparationFailure::ReaderPreparation;
    case WavetableMixtureError::NonfiniteBounds:
      return WavetablePreparationFailure::NonfiniteBounds;
  }
  return WavetablePreparationFailure::UnsupportedArithmetic;
}

// Each wavetable with a mixture: its geometry's bands (s bytes, one
// allocation when s > 0) and the geometry record (one allocation).
bool plan_mixture_geometries(NodeResourcePlan& plan, const Program& program, StorageSize& total) {
  const double lookup_rate = mixture_lookup_rate(plan.node_rate);
  for (std::size_t i = 0; i < plan.wavetable_count; ++i) {
    auto mixture = mixture_template(program, i);
    if (mixture == nullptr) continue;
    const auto shape = mixture_rate_binding_shape(std::move(mixture), lookup_rate);
    // A shape that fails counts no bands but still pays for a record, which will hold the reason
    // for the failure.
    const std::uint64_t s = shape ? shape->size.bytes : 0;
    auto sum = storage::checked_add(total, storage::shared_backing_record_size<MixtureGeometry>());
    if (sum) sum = storage::checked_add(*sum, StorageSize{s, s > 0 ? 1u : 0u});
    if (!sum) return false;
    total = *sum;
    // An entry of 0 differs from an empty one: 0 says that the wavetable has a mixture and needs a
    // record, empty says that it has none. Bands of 4096 bytes store 4096 and cost two allocations
    // with the record.
    plan.wavetable_entries[i] = s;
  }
  return true;
}

MixtureGeometryTable reserve_mixture_geometries(const NodeResourcePlan& plan,
                                                SynthesisReservation* remainder) {
  MixtureGeometryTable table{};
  if (plan.program == nullptr) return table;
  const double lookup_rate = mixture_lookup_rate(plan.node_rate);
  for (std::size_t i = 0; i < plan.wavetable_count; ++i) {
    if (!plan.wavetable_entries[i]) continue;
    const std::uint64_t s = *plan.wavetable_entries[i];
    MixtureGeometry geometry;
    auto shape = mixture_rate_binding_shape(mixture_template(*plan.program, i), lookup_rate);
    if (!shape) {
      // Failures are kept in the record instead of stopping the build, so a reader can tell a
      // mixture that could not be prepared from a wavetable without one, whose slot stays null.
      geometry.failure = preparation_failure(shape.error());
    } else {
      // Without a backing the lease stays empty, while the record's piece below becomes an
      // unbudgeted reservation.
      std::optional<SynthesisReservation> lease;
      if (remainder != nullptr) lease = split_consumed_resource_layout(remainder, s, 1);
      auto binding = bind_mixture_rate(*shape, std::move(lease));
      if (binding) {
        geometry.binding = std::move(*binding);
      } else {
        geometry.failure = preparation_failure(binding.error());
      }
    }
    const StorageSize record = storage::shared_backing_record_size<MixtureGeometry>();
    table[i] = storage::shared_backing_consume_layout(
        std::move(geometry),
        split_consumed_resource_layout(remainder, record.bytes, record.allocations));
  }
  return table;
}

}  // namespace

ProgramAssetCounts program_asset_counts(const Program& program) noexcept {
  return ProgramAssetCounts{program.node_count(), program.sources.wavetables.size()};
}

tl::expected<NodeResourcePlan, NodeResourcePlanError> plan_node_resources(const Program& program,
                                                                          float output_rate) {
  const ProgramAssetCounts counts = program_asset_counts(program);
  // The helpers below index the plan's tables by node and wavetable number without a test of their
  // own, so the limits come first. A count equal to the limit is allowed.
  if (counts.nodes > kMaxResourceNodes || counts.wavetables > kMaxResourceWavetables) {
    return tl::unexpected(NodeResourcePlanError::TooMany);
  }
  NodeResourcePlan plan;
  // The plan keeps a plain pointer, so the program must stay alive and unchanged until
  // reserve_node_resources has read it.
  plan.program = &program;
  plan.node_count = counts.nodes;
  plan.wavetable_count = counts.wavetables;
  // Multiplied in binary64 and rounded once to binary32. At 48000 with a factor of 4 the node rate
  // is 192000; both passes read this stored value, so that their sizes agree.
  plan.node_rate =
      static_cast<float>(static_cast<double>(output_rate) * oversampling_factor(program));
  auto total = storage::checked_add(StorageSize{},
                                    storage::shared_backing_record_size<NodeResourceHeader>());
  if (!total) return tl::unexpected(NodeResourcePlanError::Overflow);
  for (const ExecutableNode& node : program.nodes()) {
    // Moment20 also differs from LegacyPoint, so a program with moments needs the reconstruction
    // tables as well.
    if (node.phase_source_law != PhaseSourceLaw::LegacyPoint) plan.reconstruction = true;
    if (node.phase_source_law == PhaseSourceLaw::Moment20) plan.moments = true;
  }
  if (plan.reconstruction) {
    total = storage::checked_add(*total,
                                 storage::shared_backing_record_size<PhaseReconstructionTables>());
    if (total) {
      total =
          storage::checked_add(*total, storage::shared_backing_record_size<GeneratorReturnPlan>());
    }
    if (!total) return tl::unexpected(NodeResourcePlanError::Overflow);
  }
  if (plan.moments) {
    total = storage::checked_add(*total,
                                 storage::shared_backing_record_size<PreparedMomentPrefilter>());
    if (!total) return tl::unexpected(NodeResourcePlanError::Overflow);
  }
  if (!plan_mixture_geometries(plan, program, *total)) {
    return tl::unexpected(NodeResourcePlanError::Overflow);
  }
  if (!plan_grain_windows(plan, program, *total)) {
    return tl::unexpected(NodeResourcePlanError::Overflow);
  }
  plan.total_bytes = total->bytes;
  plan.total_allocations = total->allocations;
  return plan;
}

SynthesisReservation split_consumed_resource_layout(SynthesisReservation* remainder,
                                                    std::uint64_t bytes,
                                                    std::uint64_t allocations) {
  // No remainder means no budget: the caller gets an unbudgeted reservation of the size it asked
  // for.
  if (remainder == nullptr)
    return SynthesisReservation::unbudgeted(StorageSize{bytes, allocations});
  // Each cut shrinks the remainder, and running short means that the build asked for more than the
  // plan counted.
  if (remainder->bytes() < bytes || remainder->allocations() < allocations) {
    base::internal_error(kConsumedResourceLayoutSplitText);
  }
  auto piece = storage::split_synthesis_reservation(*remainder, StorageSize{bytes, allocations});
  if (!piece) base::internal_error(kConsumedResourceLayoutSplitText);
  return std::move(*piece);
}

NodeResources reserve_node_resources(const NodeResourcePlan& plan, ProgramAssetCounts counts,
                                     std::optional<SynthesisReservation> backing) {
  // The backing must equal the planned total; a larger one is refused too, since the end of this
  // function expects nothing left over.
  if (backing && !(backing->size() == plan.total())) {
    base::internal_error(storage::kSharedBackingLayoutText);
  }
  base::ensure(counts.nodes == plan.node_count, kResourceNodeCountText);
  base::ensure(counts.nodes <= kMaxResourceNodes, kResourceNodeCountText);
  base::ensure(counts.wavetables == plan.wavetable_count, kResourceWavetableCountText);
  // Points into the by-value parameter, so each cut is taken from the one reservation that is
  // tested at the end.
  SynthesisReservation* remainder = backing ? &*backing : nullptr;

  NodeResources resources;
  if (plan.reconstruction) {
    const StorageSize tables = storage::shared_backing_record_size<PhaseReconstructionTables>();
    resources.phase_tables = share_phase_reconstruction_tables(
        split_consumed_resource_layout(remainder, tables.bytes, tables.allocations));
    const StorageSize generator = storage::shared_backing_record_size<GeneratorReturnPlan>();
    resources.generator_return = storage::shared_backing_consume_layout(
        plan_generator_return(),
        split_consumed_resource_layout(remainder, generator.bytes, generator.allocations));
  }
  if (plan.moments) {
    const StorageSize moments = storage::shared_backing_record_size<PreparedMomentPrefilter>();
    resources.moment_tables = share_moment_prefilter(
        split_consumed_resource_layout(remainder, moments.bytes, moments.allocations));
  }
  resources.node_count = plan.node_count;
  resources.wavetable_count = plan.wavetable_count;
  resources.window_bytes = plan.window_bytes;
  resources.node_rate = plan.node_rate;
  resources.mixture_geometries = reserve_mixture_geometries(plan, remainder);
  // A plan without a program gives neither comb layouts nor mixture geometries. Comb layouts take
  // no piece of the remainder, and the plan counts nothing for them.
  if (plan.program != nullptr) {
    resources.comb_layouts = comb_layouts_at(*plan.program, static_cast<double>(plan.node_rate));
  }
  resources.grain_windows = reserve_grain_windows(plan, remainder);

  const StorageSize header_size = storage::shared_backing_record_size<NodeResourceHeader>();
  NodeResourceHeader header{plan.node_count, plan.wavetable_count, plan.window_bytes,
                            plan.node_rate};
  resources.header = storage::shared_backing_consume_layout(
      header,
      split_consumed_resource_layout(remainder, header_size.bytes, header_size.allocations));

  // Holds the build to exactly what the plan added: a record counted but not built leaves a rest
  // here, while one built but not counted leaves a cut short.
  if (remainder != nullptr) {
    base::ensure(remainder->bytes() == 0 && remainder->allocations() == 0, kResourceRemainderText);
  }
  return resources;
}

PreparedNodeResources prepare_node_resources(const NodeResources& resources,
                                             const Program& hosted) {
  const ProgramAssetCounts counts = program_asset_counts(hosted);
  std::size_t hosted_combs = 0;
  std::size_t own_combs = 0;
  // Runs over all slots, not only the hosted nodes, so that a layout past the node count is
  // counted as well; the test of i keeps the read of nodes() in range.
  for (std::size_t i = 0; i < kMaxResourceNodes; ++i) {
    if (resources.comb_layouts[i]) ++own_combs;
    if (i < counts.nodes &&
        std::holds_alternative<NodeKind::CombResonator>(hosted.nodes()[i].kind.payload)) {
      ++hosted_combs;
    }
  }
  // Compares the number of combs, not their layouts; check_comb_layout compares the layout itself
  // when a comb's state is built.
  base::ensure(counts.nodes == resources.node_count &&
                   counts.wavetables == resources.wavetable_count && hosted_combs == own_combs,
               kPreparedResourceCountText);
  PreparedNodeResources prepared;
  prepared.phase_tables = resources.phase_tables.clone();
  prepared.moment_tables = resources.moment_tables.clone();
  prepared.generator_return = resources.generator_return.clone();
  for (std::size_t i = 0; i < kMaxResourceWavetables; ++i) {
    prepared.mixture_geometries[i] = resources.mixture_geometries[i].clone();
  }
  prepared.comb_layouts = resources.comb_layouts;
  // The table holds shared pointers, so after the copy both sets refer to the same windows.
  prepared.grain_windows = resources.grain_windows;
  prepared.header = resources.header.clone();
  prepared.node_count = resources.node_count;
  prepared.wavetable_count = resources.wavetable_count;
  prepared.window_bytes = resources.window_bytes;
  prepared.node_rate = resources.node_rate;
  return prepared;
}

std::shared_ptr<const PreparedGrainWindow> prepared_grain_window(
    const PreparedNodeResources& resources, std::size_t index) noexcept {
  if (index >= kMaxResourceNodes) return nullptr;
  return resources.grain_windows[index];
}

const MixtureGeometry* prepared_mixture_geometry(const PreparedNodeResources& resources,
                                                 std::size_t index) noexcept {
  if (index >= kMaxResourceWavetables || !resources.mixture_geometries[index]) return nullptr;
  // The pointer refers to the record that resources holds, so it must not be used after resources
  // lets go of it.
  return &*resources.mixture_geometries[index];
}

double mixture_lookup_rate(float node_rate) noexcept {
  // A node rate of 192000 gives 6144000. Plan and build both take the rate from here, so their
  // shapes match.
  return static_cast<double>(node_rate) * 32.0;
}

const CombLayout* prepared_comb_layout(const PreparedNodeResources& resources,
                                       std::size_t index) noexcept {
  // Null also stands for a node that is not a comb; check_comb_layout takes it as a mismatch.
  if (index >= kMaxResourceNodes || !resources.comb_layouts[index]) return nullptr;
  return &*resources.comb_layouts[index];
}

}  // namespace veltrane::synth
