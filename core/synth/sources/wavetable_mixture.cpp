/*
 * Prepares an immutable mixture template from reconstructed wavetable tables and binds it to a
 * sample rate. Rounding bounds are gathered from the certificates first; assembly then adds Taylor
 * models, enclosures and moment trees and reduces them to a few worst-case bounds. The unreserved
 * and reserved paths share that assembly and differ in whether leases are checked and kept.
 * Binding comes last and turns harmonic limits into frequency bands, after which single table
 * entries can be looked up. The template shares ownership of the storage, and a binding shares
 * ownership of the template.
 */
#include "core/synth/sources/wavetable_mixture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/sources/binary64_limits.hpp"
#include "core/synth/sources/wavetable_mixture_support.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using Error = WavetableMixtureError;

using binary64::kSmallestSubnormal;
using binary64::kUnitRoundoff;

// Gate for every bound and band edge handed out; NaN and infinities fail the finite test.
bool nonnegative_finite(double x) noexcept { return std::isfinite(x) && x >= 0.0; }

std::span<const interval::HarmonicCoefficient> harmonics_of(const PeriodicTableEntry& entry) {
  return entry.harmonics();
}

std::vector<std::uint64_t> frame_counts(const WavetableReconstructionStorage& storage) {
  std::vector<std::uint64_t> counts;
  counts.reserve(storage.levels.size());
  for (const ReconstructionLevel& level : storage.levels) counts.push_back(level.entries.size());
  return counts;
}

// The sizing rows of a built storage, as its shape gave them.
std::vector<ReconstructionLevelShape> level_shapes(const WavetableReconstructionStorage& storage) {
  std::vector<ReconstructionLevelShape> shapes;
  for (const ReconstructionLevel& level : storage.levels) {
    // The first entry's table length stands for the whole level, and a level without entries is
    // sized with length 0.
    const std::uint64_t m = level.entries.empty() ? 0 : level.entries.front().table_length;
    shapes.push_back(ReconstructionLevelShape{
        level.entries.size(), m, kReconstructionEntryBytesPerSample * m, level.harmonic_limit});
  }
  return shapes;
}

bool lease_matches(const storage::SynthesisReservation* lease, storage::StorageSize size) {
  // A null lease means unreserved work and matches any size. A real lease must be equal, not
  // merely large enough.
  return lease == nullptr || lease->size() == size;
}

}  // namespace

double mixture_coefficient_distance(std::span<const interval::HarmonicCoefficient> a,
                                    std::span<const interval::HarmonicCoefficient> b) {
  return harmonic_difference_bound(a, b);
}

std::optional<MixtureHarmonicPreparation> prepare_mixture_harmonics(
    std::shared_ptr<const WavetableReconstructionStorage> storage) {
  // Storage with no levels passes here and is refused later by assemble_wavetable_mixture.
  if (!storage) return std::nullopt;
  // The two largest magnitudes and the largest evaluation + argument
  // rounding of any certificate.
  double first = 0.0;
  // Both values run over all levels and frames, so their sum covers any two records that may be
  // blended. Magnitudes 3, 1, 2 end as 3 and 2; a tie such as 3, 3 keeps both.
  double second = 0.0;
  Enclosure certified{0.0, 0.0};
  for (const ReconstructionLevel& level : storage->levels) {
    for (const PeriodicTableEntry& entry : level.entries) {
      // One entry without a certificate or with a non-finite magnitude rejects the whole storage,
      // since no bound could then cover it.
      if (!entry.certificate || !std::isfinite(entry.magnitude)) return std::nullopt;
      if (entry.magnitude > first) {
        second = first;
        first = entry.magnitude;
      } else if (entry.magnitude > second) {
        second = entry.magnitude;
      }
      const Enclosure rounding = interval::interval_add_outward(
          interval::point_enclosure(entry.certificate->evaluation_bound),
          interval::point_enclosure(entry.certificate->argument_bound));
      // Only the upper end matters, because the sum was rounded outward and serves as an upper
      // bound.
      certified.upper = std::max(certified.upper, rounding.upper);
    }
  }
  // A blend of two records adds at most one relative step of their sum.
  const Enclosure blend = interval::interval_add_outward(
      interval::interval_mul_outward(
          interval::interval_add_outward(interval::point_enclosure(first),
                                         interval::point_enclosure(second)),
          Enclosure{kUnitRoundoff, kUnitRoundoff}),
      Enclosure{kSmallestSubnormal, kSmallestSubnormal});
  // The worst certificate rounding and the blend rounding are added outward, so the sum cannot
  // round below the true value. The blend's smallest-subnormal term covers results so small that a
  // relative error no longer describes the rounding.
  const double rounding =
      interval::interval_add_outward(Enclosure{certified.upper, certified.upper}, blend).upper;
  if (!std::isfinite(rounding)) return std::nullopt;
  return MixtureHarmonicPreparation{std::move(storage), rounding};
}

tl::expected<std::shared_ptr<const WavetableMixtureTemplate>, WavetableMixtureError>
assemble_wavetable_mixture(MixtureHarmonicPreparation harmonics,
                           const WavetableMixtureSizing& sizing,
                           const storage::SynthesisReservation* taylor_lease,
                           const storage::SynthesisReservation* template_lease) {
  if (!harmonics.storage) return tl::unexpected(Error::HarmonicPreparation);
  // The leases are only compared by size here; they are neither kept nor changed, so the caller
  // still owns them afterwards.
  if (!lease_matches(template_lease, sizing.template_size) ||
      !lease_matches(taylor_lease, sizing.taylor_workspace)) {
    return tl::unexpected(Error::TaylorPreparation);
  }
  // This reference stays usable because `harmonics` holds the storage until it is moved into the
  // mixture at the end.
  const WavetableReconstructionStorage& storage = *harmonics.storage;
  const std::size_t level_count = storage.levels.size();
  // The loops below index the plan by storage level, so the two counts must agree.
  if (level_count == 0 || sizing.moment_tree_plan.size() != level_count) {
    return tl::unexpected(Error::TaylorPreparation);
  }

  auto mixture = std::make_shared<WavetableMixtureTemplate>();
  mixture->template_size = sizing.template_size;
  mixture->taylor_workspace = sizing.taylor_workspace;
  // One table, sized for the largest harmonic limit, is shared by the models of every level and
  // must exist before the first model is made.
  mixture->taylor_table = interval::prepare_harmonic_taylor_table(
      sizing.largest_harmonic_limit, sizing.taylor_workspace.bytes, std::nullopt);
  if (!mixture->taylor_table) return tl::unexpected(Error::TaylorPreparation);
  mixture->taylor.resize(level_count);
  for (std::size_t k = 0; k < level_count; ++k) {
    const ReconstructionLevel& level = storage.levels[k];
    // A plan computed from other storage would pass the level count alone, so frames and harmonic
    // limit are compared level by level.
    if (level.entries.size() != sizing.moment_tree_plan[k].frames ||
        level.harmonic_limit != sizing.moment_tree_plan[k].harmonic_limit) {
      return tl::unexpected(Error::TaylorPreparation);
    }
    mixture->taylor[k].reserve(level.entries.size());
    for (const PeriodicTableEntry& entry : level.entries) {
      // Checked again because `harmonics` arrives as an argument; the certificate is dereferenced
      // without a test in the bounds loop below.
      if (!entry.certificate || !std::isfinite(entry.magnitude)) {
        return tl::unexpected(Error::TaylorPreparation);
      }
      const auto coefficients = harmonics_of(entry);
      interval::PeriodicTaylorModel model =
          interval::taylor_preparation(coefficients, mixture->taylor_table, coefficients.size(), 0);
      if (model.state == interval::TaylorModelState::Absent) {
        return tl::unexpected(Error::TaylorPreparation);
      }
      mixture->taylor[k].push_back(std::move(model));
    }
  }

  auto enclosures = build_reconstruction_enclosure_table(harmonics.storage, frame_counts(storage));
  if (!enclosures) return tl::unexpected(Error::ReaderPreparation);
  mixture->enclosures = std::move(*enclosures);

  // The outer vector gets its full size up front, so its elements stay in place while `banks` is
  // filled from them.
  std::vector<std::vector<interval::PeriodicTableView>> views(level_count);
  std::vector<interval::MomentTreeBank> banks;
  banks.reserve(level_count);
  for (std::size_t k = 0; k < level_count; ++k) {
    for (const PeriodicTableEntry& entry : storage.levels[k].entries) {
      views[k].push_back(entry_view(entry));
    }
    banks.push_back(interval::MomentTreeBank{storage.levels[k].harmonic_limit, views[k]});
  }
  auto trees = interval::moment_tree_build(sizing.moment_tree_plan, banks);
  if (!trees) return tl::unexpected(Error::ReaderPreparation);
  // Trees are stored by level index, so there must be one group for each level.
  if (trees->size() != level_count) return tl::unexpected(Error::TaylorPreparation);
  for (std::vector<interval::MomentTree>& level_trees : *trees) {
    mixture->moment_trees.push_back(std::move(level_trees));
  }

  for (const auto& level : mixture->taylor) {
    for (const interval::PeriodicTaylorModel& model : level) {
      // The template keeps a single amplitude and a single slope bound, each the largest over all
      // levels and frames.
      mixture->amplitude_bound = std::max(mixture->amplitude_bound, model.derivative_bounds[0]);
      mixture->slope_bound = std::max(mixture->slope_bound, model.derivative_bounds[1]);
    }
  }
  for (std::size_t k = 0; k < level_count; ++k) {
    const auto& entries = storage.levels[k].entries;
    // Only neighbouring frames are compared, as a position blend mixes no others: three frames
    // give the pairs 0-1 and 1-2. Writing `i + 1 < size` also skips levels with one frame or none.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      mixture->frame_step_bound = std::max(
          mixture->frame_step_bound,
          mixture_coefficient_distance(harmonics_of(entries[i]), harmonics_of(entries[i + 1])));
    }
    // The last level has no successor and records 0. That keeps one step for each level, which
    // bind_mixture_rate relies on when it indexes by level.
    double step = 0.0;
    if (k + 1 < level_count) {
      const auto& next = storage.levels[k + 1].entries;
      // Equal frame indices are paired across the two levels; the smaller count keeps both lookups
      // in range.
      for (std::size_t i = 0; i < std::min(entries.size(), next.size()); ++i) {
        step = std::max(
            step, mixture_coefficient_distance(harmonics_of(entries[i]), harmonics_of(next[i])));
      }
    }
    mixture->level_step_bounds.push_back(step);
    for (const PeriodicTableEntry& entry : entries) {
      const interval::HarmonicCertificateBounds& c = *entry.certificate;
      // The error of an entry is its sample residual times the Lebesgue factor, plus interpolation
      // defect and truncation bound. Each step rounds outward, so `d.upper` stays an upper bound
      // of the sum.
      Enclosure d = interval::interval_mul_outward(interval::point_enclosure(c.sample_residual),
                                                   kMixtureLebesgueFactor);
      d = interval::interval_add_outward(d, interval::point_enclosure(c.interpolation_defect));
      d = interval::interval_add_outward(d, interval::point_enclosure(c.truncation_bound));
      mixture->certificate_bound = std::max(mixture->certificate_bound, d.upper);
    }
  }
  mixture->rounding_bound = harmonics.rounding_bound;

  // Checked once after all maxima are formed: a single infinite or negative bound refuses the
  // template.
  bool finite = true;
  for (const double bound :
       {mixture->amplitude_bound, mixture->slope_bound, mixture->frame_step_bound,
        mixture->rounding_bound, mixture->certificate_bound}) {
    finite = finite && nonnegative_finite(bound);
  }
  for (const double step : mixture->level_step_bounds) finite = finite && nonnegative_finite(step);
  if (!finite) return tl::unexpected(Error::NonfiniteBounds);
  // Moved last, since the storage pointer and the rounding bound are both read from `harmonics`
  // above.
  mixture->harmonics = std::move(harmonics);
  return std::shared_ptr<const WavetableMixtureTemplate>(std::move(mixture));
}

tl::expected<std::shared_ptr<const WavetableMixtureTemplate>, WavetableMixtureError>
build_wavetable_mixture(MixtureHarmonicPreparation harmonics) {
  if (!harmonics.storage) return tl::unexpected(Error::HarmonicPreparation);
  // Sizes are derived from the finished storage, and null leases skip the reservation checks.
  const std::vector<ReconstructionLevelShape> levels = level_shapes(*harmonics.storage);
  auto sizing = mixture_template_sizing(levels);
  if (!sizing) return tl::unexpected(sizing.error());
  return assemble_wavetable_mixture(std::move(harmonics), *sizing, nullptr, nullptr);
}

tl::expected<std::shared_ptr<const WavetableMixtureTemplate>, WavetableMixtureError>
prepare_wavetable_mixture(std::shared_ptr<const WavetableReconstructionStorage> storage) {
  auto harmonics = prepare_mixture_harmonics(std::move(storage));
  if (!harmonics) return tl::unexpected(Error::HarmonicPreparation);
  return build_wavetable_mixture(std::move(*harmonics));
}

tl::expected<PreparedWavetableMixture, WavetableMixtureError> construct_reserved_wavetable_mixture(
    const WavetableMixtureShape& shape, storage::SynthesisReservation reservation) {
  // The total must match before anything is split off. Storage and Taylor shares are taken first,
  // and what remains is the template's share: of 100 bytes, shares of 60 and 15 would have to
  // leave 25.
  if (reservation.size() != shape.size) return tl::unexpected(Error::TaylorPreparation);
  auto storage_share = storage::split_synthesis_reservation(reservation, shape.storage.size);
  if (!storage_share) return tl::unexpected(Error::TaylorPreparation);
  auto taylor_share =
      storage::split_synthesis_reservation(reservation, shape.sizing.taylor_workspace);
  if (!taylor_share) return tl::unexpected(Error::TaylorPreparation);

  base::ensure(storage_share->size() == shape.storage.size, kReconstructionLeaseText);
  // Built without a lease of its own, because the result holds the storage share next to the
  // storage.
  auto storage = build_reconstruction_storage(shape.storage, std::nullopt);
  // The pointer is copied, not moved, because `prepared.storage` needs it as well.
  auto harmonics = prepare_mixture_harmonics(storage);
  if (!harmonics) return tl::unexpected(Error::HarmonicPreparation);
  auto mixture =
      assemble_wavetable_mixture(std::move(*harmonics), shape.sizing, &*taylor_share, &reservation);
  if (!mixture) return tl::unexpected(mixture.error());

  PreparedWavetableMixture prepared;
  prepared.storage = std::move(storage);
  prepared.mixture = std::move(*mixture);
  // The shares change hands only after assembly has succeeded; on an earlier return they end with
  // this function.
  prepared.storage_reservation = std::move(*storage_share);
  prepared.taylor_reservation = std::move(*taylor_share);
  prepared.template_reservation = std::move(reservation);
  prepared.id = shape.storage.spec != nullptr ? shape.storage.spec->id : 0;
  return prepared;
}

tl::expected<MixtureRateBindingShape, WavetableMixtureError> mixture_rate_binding_shape(
    std::shared_ptr<const WavetableMixtureTemplate> mixture, double sample_rate) {
  if (!std::isfinite(sample_rate) || !(sample_rate > 0.0)) {
    return tl::unexpected(Error::InvalidRate);
  }
  // A null mixture is sized as zero levels here and refused later by bind_mixture_rate.
  const std::uint64_t levels = mixture ? mixture->harmonics.storage->levels.size() : 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(levels, kBandRecordBytes, &bytes)) {
    base::internal_error(kAddressableMipGeometryText);
  }
  // One allocation is charged, for the band list that bind_mixture_rate reserves in one go.
  return MixtureRateBindingShape{std::move(mixture), sample_rate, {bytes, 1}};
}

tl::expected<MixtureRateBinding, WavetableMixtureError> bind_mixture_rate(
    const MixtureRateBindingShape& shape, std::optional<storage::SynthesisReservation> lease) {
  base::ensure(!lease || lease->size() == shape.size, kRateBindingLeaseText);
  MixtureRateBinding binding;
  binding.sample_rate = shape.sample_rate;
  binding.limit = 0.45 * shape.sample_rate;
  // A positive rate can still fail here: the smallest subnormal times 0.45 rounds to 0. The null
  // test must come before the dereference below.
  if (!std::isfinite(binding.limit) || !(binding.limit > 0.0) || !shape.mixture) {
    return tl::unexpected(Error::NonfiniteBounds);
  }
  const auto& levels = shape.mixture->harmonics.storage->levels;
  binding.bands.reserve(levels.size());
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const double b = levels[k].harmonic_limit;
    // Each band starts where the richer level's band ends. At 48000 the limit is 21600, so
    // harmonic limits 127 and 63 give bands of about 85 to 170 and 170 to 343.
    const double upper = binding.limit / b;
    const double lower = k == 0 ? upper / 2.0 : binding.limit / levels[k - 1].harmonic_limit;
    MixtureBandRecord band{levels[k].harmonic_limit, lower, upper - lower,
                           shape.mixture->level_step_bounds.at(k)};
    // A harmonic limit of 0 gives infinite edges, and a limit higher than the previous level's
    // gives a negative width; both are refused.
    if (!nonnegative_finite(band.lower_edge) || !nonnegative_finite(band.width) ||
        !nonnegative_finite(band.level_step_bound)) {
      return tl::unexpected(Error::NonfiniteBounds);
    }
    binding.bands.push_back(band);
  }
  binding.mixture = shape.mixture;
  binding.lease = std::move(lease);
  return binding;
}

const PeriodicTableEntry* mixture_entry_view(const MixtureRateBinding& binding, std::size_t level,
                                             std::size_t frame) noexcept {
  // A binding without a valid rate or mixture has no entries to show, and an index out of range
  // gives null instead of an error. The pointer is borrowed from the storage and lasts only as
  // long as that storage is held.
  if (!std::isfinite(binding.sample_rate) || !(binding.sample_rate > 0.0) || !binding.mixture) {
    return nullptr;
  }
  const auto& levels = binding.mixture->harmonics.storage->levels;
  if (level >= levels.size() || frame >= levels[level].entries.size()) return nullptr;
  return &levels[level].entries[frame];
}

}  // namespace veltrane::synth
