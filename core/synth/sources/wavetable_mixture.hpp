// The moment20 mixture template of a wavetable asset: everything a mixture
// read of at most two frames and two levels needs that depends on the asset
// alone (per (level, frame) harmonic certificates and Taylor preparations, the
// enclosure table, moment trees, and the bounds of how far frames and levels
// differ), and its binding to a lookup rate, which fixes each level's
// frequency band. Built on the control side; immutable and shared afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/interval/harmonic_coefficient.hpp"
#include "core/interval/moment_tree.hpp"
#include "core/interval/taylor_model.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/sources/mixture_rate_binding.hpp"
#include "core/synth/sources/prepared_mixture.hpp"
#include "core/synth/sources/wavetable_mixture_shape.hpp"
#include "core/synth/sources/wavetable_reconstruction.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kRateBindingLeaseText = "rate binding geometry lease mismatch";
inline constexpr std::string_view kAddressableMipGeometryText =
    "validated template has addressable mip geometry";
// 493 / 315 enclosed: the window's Lebesgue factor.
inline constexpr interval::Enclosure kMixtureLebesgueFactor{1.5650793650793648, 1.5650793650793653};
inline constexpr std::uint64_t kBandRecordBytes = 32;

// The certificates of every (level, frame), read from the storage entries,
// and the rounding bound E of evaluating them.
struct MixtureHarmonicPreparation {
  std::shared_ptr<const WavetableReconstructionStorage> storage;
  double rounding_bound = 0.0;
};

// Absent when an entry has no certificate or E is not finite.
std::optional<MixtureHarmonicPreparation> prepare_mixture_harmonics(
    std::shared_ptr<const WavetableReconstructionStorage> storage);

// The record holds its per-level lists of moment trees and level-step bounds
// in place: it is the level-step bounds' one allocation.
struct WavetableMixtureTemplate {
  MixtureHarmonicPreparation harmonics;
  std::shared_ptr<const interval::HarmonicTaylorTable> taylor_table;
  // One mixture component per (level, frame), with its 25 derivative bounds.
  std::vector<std::vector<interval::PeriodicTaylorModel>> taylor;
  ReconstructionEnclosureTable enclosures;
  // Per level, one tree per frame.
  LevelList<std::vector<interval::MomentTree>> moment_trees;
  // C(k): how far a frame at level k lies from itself at level k + 1.
  LevelList<double> level_step_bounds;
  // Largest B0 (values) and B1 (slope per cycle) over all components.
  double amplitude_bound = 0.0;  // w
  double slope_bound = 0.0;      // v
  // Largest distance between adjacent frames of one level.
  double frame_step_bound = 0.0;  // u
  double rounding_bound = 0.0;    // E
  // Largest 493/315 sample_residual + interpolation_defect + truncation_bound.
  double certificate_bound = 0.0;  // D
  // What the template and its Taylor workspace were charged.
  storage::StorageSize template_size;
  storage::StorageSize taylor_workspace;
};

// An upper bound of the sup-norm distance between the waveforms of two
// harmonic lists (0 for equal lists).
double mixture_coefficient_distance(std::span<const interval::HarmonicCoefficient> a,
                                    std::span<const interval::HarmonicCoefficient> b);

// Builds the template from its harmonic preparation; the leases, when given,
// must be exactly the sizing's template total and Taylor workspace
// (`TaylorPreparation` otherwise). Only their sizes are checked: the caller
// keeps them.
tl::expected<std::shared_ptr<const WavetableMixtureTemplate>, WavetableMixtureError>
assemble_wavetable_mixture(MixtureHarmonicPreparation harmonics,
                           const WavetableMixtureSizing& sizing,
                           const storage::SynthesisReservation* taylor_lease,
                           const storage::SynthesisReservation* template_lease);

// Sizes from the storage and assembles without leases.
tl::expected<std::shared_ptr<const WavetableMixtureTemplate>, WavetableMixtureError>
build_wavetable_mixture(MixtureHarmonicPreparation harmonics);

// `HarmonicPreparation` when the harmonics cannot be prepared; then as
// build_wavetable_mixture.
tl::expected<std::shared_ptr<const WavetableMixtureTemplate>, WavetableMixtureError>
prepare_wavetable_mixture(std::shared_ptr<const WavetableReconstructionStorage> storage);

// Builds storage and template under a reservation of exactly the shape's
// totals (`TaylorPreparation` for any other reservation); the record keeps
// the storage's, the template's and the Taylor workspace's shares.
tl::expected<PreparedWavetableMixture, WavetableMixtureError> construct_reserved_wavetable_mixture(
    const WavetableMixtureShape& shape, storage::SynthesisReservation reservation);

struct MixtureRateBindingShape {
  std::shared_ptr<const WavetableMixtureTemplate> mixture;
  double sample_rate = 0.0;
  storage::StorageSize size;
};

// `InvalidRate` unless the rate is finite and above zero; 32 bytes a level in
// one allocation.
tl::expected<MixtureRateBindingShape, WavetableMixtureError> mixture_rate_binding_shape(
    std::shared_ptr<const WavetableMixtureTemplate> mixture, double sample_rate);

// A lease must carry exactly the shape's charge (an internal error otherwise).
tl::expected<MixtureRateBinding, WavetableMixtureError> bind_mixture_rate(
    const MixtureRateBindingShape& shape, std::optional<storage::SynthesisReservation> lease);

// The storage entry of (level, frame), or null when the binding's rate is not
// positive and finite or an index is out of range.
const PeriodicTableEntry* mixture_entry_view(const MixtureRateBinding& binding, std::size_t level,
                                             std::size_t frame) noexcept;

}  // namespace veltrane::synth
