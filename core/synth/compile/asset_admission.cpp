/*
 * Turns a source claim into the prepared wavetables, mixtures, spectra and samples of a program,
 * along one of two paths chosen in claim_source_assets. A missing claim arrives with a storage
 * lease for its whole plan; each asset to be built takes its own share, and the lease must be
 * empty at the end. A resolved claim has no lease and is prepared from the patch, taking over
 * assets of the previous program where sharing is allowed. On both paths mixtures stand at the
 * same positions as their wavetables, and failures come back as patch document errors.
 */
#include "core/synth/compile/asset_admission.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/storage/storage_error.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "core/synth/sources/wavetable_reconstruction.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::SynthesisReservation;

PatchDocumentError storage_error(StorageLayoutError error) {
  return PatchDocumentError{PatchDocumentError::Storage{storage::SynthesisStorageError(error)}};
}

PatchDocumentError mixture_error(WavetableMixtureError error) {
  return PatchDocumentError::invalid_patch(
      fmt::format("wavetable mixture preparation: {}", error_text(error)));
}

// Bytes and allocations must both fit: a share of 100 bytes in 2 allocations does not fit a lease
// of 150 bytes in 1.
bool fits(const storage::StorageSize& share, const SynthesisReservation& lease) noexcept {
  return share.bytes <= lease.bytes() && share.allocations <= lease.allocations();
}

// Shared handles as they are; each shape built by `build` under its share
// carved from `lease`.
template <class Handle, class Shape, class Build>
tl::expected<std::vector<Handle>, PatchDocumentError> prepare_items(
    std::span<const std::variant<Handle, Shape>> claims, SynthesisReservation& lease, Build build) {
  // One handle is produced per claim in claim order, so positions in the result match positions in
  // the plan.
  std::vector<Handle> handles;
  handles.reserve(claims.size());
  for (const auto& claim : claims) {
    // A shared handle is copied without touching the lease, so it must not be counted in the
    // plan's size.
    if (const Handle* shared = std::get_if<Handle>(&claim)) {
      handles.push_back(*shared);
      continue;
    }
    const Shape& shape = std::get<Shape>(claim);
    if (!fits(shape.size, lease)) {
      return tl::unexpected(storage_error(StorageLayoutError::InvalidShape));
    }
    // The split takes the share out of the caller's lease, which shrinks with each built item: 300
    // bytes less shares of 100 and 200 leave nothing. The build then owns its share.
    auto share = storage::split_synthesis_reservation(lease, shape.size);
    if (!share) return tl::unexpected(storage_error(share.error()));
    auto built = build(shape, std::move(*share));
    if (!built) return tl::unexpected(std::move(built.error()));
    handles.push_back(std::move(*built));
  }
  return handles;
}

// A preparation error holds either a text, reported as an invalid sampled source, or a layout
// error, reported as a storage error.
PatchDocumentError sample_error(const SamplePreparationError& error) {
  if (const auto* text = std::get_if<std::string>(&error.kind)) {
    return PatchDocumentError{PatchDocumentError::InvalidSampledSource{*text}};
  }
  return storage_error(std::get<StorageLayoutError>(error.kind));
}

template <class Handle>
const Handle* find_handle_by_id(std::span<const Handle> handles, std::uint32_t id) noexcept {
  // Binary search, so the handles must be non-null and in ascending order of id. The pointer
  // returned leads into the caller's span and lasts only as long as that storage.
  const auto at = std::lower_bound(
      handles.begin(), handles.end(), id,
      [](const Handle& handle, std::uint32_t wanted) { return handle->id < wanted; });
  return at != handles.end() && (*at)->id == id ? &*at : nullptr;
}

// True only for a wavetable node that reads this very bank under the Moment20 law; another node
// kind, bank or law does not count.
bool read_as_moment20(const NodeSpec& node, WavetableId id) noexcept {
  const auto* wavetable = std::get_if<NodeKind::Wavetable>(&node.kind.payload);
  return wavetable != nullptr && wavetable->bank == id &&
         node.phase_source_law == PhaseSourceLaw::Moment20;
}

}  // namespace

PreparedSpectrum admit_spectral_payload(const SpectrumConstructionShape& payload,
                                        SynthesisReservation lease) {
  // The reservation must equal the payload's size exactly; a larger one is not accepted either.
  base::ensure(lease.size() == payload.size, kSpectralReservationText);
  return construct_reserved_spectrum(payload, std::move(lease));
}

tl::expected<std::vector<std::shared_ptr<const WavetableBank>>, PatchDocumentError>
prepare_claimed_assets(std::span<const WavetablePlan> claims, SynthesisReservation& lease) {
  // This build has no failure of its own; the expected return type is there because prepare_items
  // tests each result for an error.
  return prepare_items(
      claims, lease,
      [](const WavetableConstructionShape& shape, SynthesisReservation share)
          -> tl::expected<std::shared_ptr<const WavetableBank>, PatchDocumentError> {
        return std::make_shared<const WavetableBank>(
            reserve_wavetable_payload(shape, std::move(share)));
      });
}

tl::expected<std::vector<std::shared_ptr<const PreparedSpectrum>>, PatchDocumentError>
prepare_claimed_assets(std::span<const SpectrumPlan> claims, SynthesisReservation& lease) {
  return prepare_items(
      claims, lease,
      [](const SpectrumConstructionShape& shape, SynthesisReservation share)
          -> tl::expected<std::shared_ptr<const PreparedSpectrum>, PatchDocumentError> {
        return std::make_shared<const PreparedSpectrum>(
            admit_spectral_payload(shape, std::move(share)));
      });
}

tl::expected<std::vector<PreparedSampleAsset>, PatchDocumentError> prepare_claimed_assets(
    std::span<const SamplePlan> claims, SynthesisReservation& lease) {
  return prepare_items(
      claims, lease,
      [](const SampleStoragePlan& plan,
         SynthesisReservation share) -> tl::expected<PreparedSampleAsset, PatchDocumentError> {
        auto sample = prepare_sample_in_reservation(plan, std::move(share));
        // Sample preparation can fail even with its storage reserved, and sample_error keeps the
        // two kinds of failure apart.
        if (!sample) return tl::unexpected(sample_error(sample.error()));
        return std::move(*sample);
      });
}

tl::expected<std::vector<std::shared_ptr<const PreparedWavetableMixture>>, PatchDocumentError>
prepare_claimed_mixtures(std::span<const MixturePlan> claims, SynthesisReservation& lease) {
  std::vector<std::shared_ptr<const PreparedWavetableMixture>> mixtures;
  mixtures.reserve(claims.size());
  // A mixture claim has a third state beside shared and to be built, hence a loop of its own
  // instead of prepare_items.
  for (const MixturePlan& claim : claims) {
    if (std::holds_alternative<MixtureNotNeeded>(claim)) {
      // The empty pointer keeps later mixtures in step with their wavetables: with the second of
      // three not needed, the result is mixture, null, mixture.
      mixtures.emplace_back();
      continue;
    }
    if (const auto* shared = std::get_if<std::shared_ptr<const PreparedWavetableMixture>>(&claim)) {
      mixtures.push_back(*shared);
      continue;
    }
    const WavetableMixtureShape& shape = std::get<WavetableMixtureShape>(claim);
    if (!fits(shape.size, lease)) {
      return tl::unexpected(storage_error(StorageLayoutError::InvalidShape));
    }
    auto share = storage::split_synthesis_reservation(lease, shape.size);
    if (!share) return tl::unexpected(storage_error(share.error()));
    auto built = construct_reserved_wavetable_mixture(shape, std::move(*share));
    if (!built) return tl::unexpected(mixture_error(built.error()));
    mixtures.push_back(std::make_shared<const PreparedWavetableMixture>(std::move(*built)));
  }
  return mixtures;
}

tl::expected<PreparedProgramSources, PatchDocumentError> admit_asset_plan(
    const MissingSourceClaim& claim, SynthesisReservation lease) {
  const SourcePlan& plan = claim.plan;
  // The lease must match the plan's total from the start; together with the check for an empty
  // lease at the end, this ties the total to the sum of the shares taken.
  base::ensure(lease.size() == plan.size, kCompleteMissingSourceReservationText);
  PreparedProgramSources sources;

  auto wavetables = prepare_claimed_assets(std::span<const WavetablePlan>(plan.wavetables), lease);
  if (!wavetables) return tl::unexpected(std::move(wavetables.error()));
  sources.wavetables = std::move(*wavetables);

  auto mixtures = prepare_claimed_mixtures(plan.mixtures, lease);
  if (!mixtures) return tl::unexpected(std::move(mixtures.error()));
  sources.mixtures = std::move(*mixtures);

  auto spectra = prepare_claimed_assets(std::span<const SpectrumPlan>(plan.spectra), lease);
  if (!spectra) return tl::unexpected(std::move(spectra.error()));
  sources.spectra = std::move(*spectra);

  auto samples = prepare_claimed_assets(std::span<const SamplePlan>(plan.samples), lease);
  if (!samples) return tl::unexpected(std::move(samples.error()));
  sources.samples = std::move(*samples);

  // Shares have now been taken for all four kinds of source. Anything left would mean that the
  // plan's total and its individual shapes disagree.
  base::ensure(lease.size() == storage::StorageSize{}, kCompleteAssetPlanText);
  storage::release_synthesis_reservation(std::move(lease));
  return sources;
}

tl::expected<PreparedSampleAsset, PatchDocumentError> reuse_or_prepare_sample(
    const SampleSpec& spec, const PreviousProgramSources* replaced) {
  if (replaced != nullptr && replaced->prepared != nullptr) {
    const auto& specs = replaced->specs.samples;
    const auto equal = std::find_if(specs.begin(), specs.end(), [&](const SampleSpec& previous) {
      return sample_spec_identical(previous, spec);
    });
    // The asset is looked up by the id of the matching earlier spec. If no prepared asset carries
    // that id, control falls through and the sample is prepared anew.
    if (equal != specs.end()) {
      for (const PreparedSampleAsset& asset : replaced->prepared->samples) {
        if (asset.id == equal->id) return asset;
      }
    }
  }
  auto prepared = prepare_sample_from_spec(spec);
  if (!prepared) {
    return tl::unexpected(
        PatchDocumentError{PatchDocumentError::InvalidSampledSource{std::move(prepared.error())}});
  }
  return std::move(*prepared);
}

tl::expected<std::shared_ptr<const PreparedWavetableMixture>, PatchDocumentError>
reuse_or_prepare_mixture(WavetableId id, const Patch& patch, const PreparedProgramSources* replaced,
                         std::span<const std::shared_ptr<const WavetableBank>> new_wavetables) {
  const bool needed =
      std::any_of(patch.nodes.begin(), patch.nodes.end(),
                  [id](const NodeSpec& node) { return read_as_moment20(node, id); });
  // A null mixture is a valid result, meaning that no node reads this bank under the Moment20 law.
  if (!needed) return nullptr;
  const auto spec =
      std::find_if(patch.wavetables.begin(), patch.wavetables.end(),
                   [id](const WavetableSpec& wavetable) { return wavetable.id == id; });
  base::ensure(spec != patch.wavetables.end(), kCompiledWavetableIdentityText);

  if (replaced != nullptr && replaced->reuse) {
    const std::span<const std::shared_ptr<const WavetableBank>> old_wavetables(
        replaced->wavetables);
    const auto* previous = find_handle_by_id(old_wavetables, id);
    const auto* current = find_handle_by_id(new_wavetables, id);
    // An equal id is not enough: both programs must hold the same bank object, since a bank
    // rebuilt under the old id may have other contents.
    if (previous != nullptr && current != nullptr && *previous == *current) {
      // The old mixtures run parallel to the old wavetables, so the bank's index finds its
      // mixture: among ids 2, 5, 9, id 5 is at index 1. The entry is null if the earlier patch did
      // not need it, and the mixture is then built below.
      const auto position = static_cast<std::size_t>(previous - old_wavetables.data());
      if (position < replaced->mixtures.size() && replaced->mixtures[position] != nullptr) {
        return replaced->mixtures[position];
      }
    }
  }
  auto storage = prepare_wavetable_reconstruction(*spec);
  if (!storage) {
    return tl::unexpected(
        PatchDocumentError::invalid_patch(fmt::format("invalid wavetable: {}", storage.error())));
  }
  // The mixture is computed from the reconstruction while that is still in place; the
  // reconstruction is moved into the result only afterwards.
  auto mixture = prepare_wavetable_mixture(*storage);
  if (!mixture) return tl::unexpected(mixture_error(mixture.error()));
  auto prepared = std::make_shared<PreparedWavetableMixture>();
  prepared->storage = std::move(*storage);
  prepared->mixture = std::move(*mixture);
  prepared->id = id;
  return std::shared_ptr<const PreparedWavetableMixture>(std::move(prepared));
}

tl::expected<PreparedProgramSources, PatchDocumentError> collect_claimed_sources(
    const Patch& patch, const ResolvedSourceClaim& claim, const PreviousProgramSources* previous) {
  // Sharing needs the claim's consent, a previous program with prepared sources, and the reuse
  // flag on those sources. If one is lacking, the pool is null and everything is prepared afresh.
  const bool shared = claim.share_from_pool && previous != nullptr &&
                      previous->prepared != nullptr && previous->prepared->reuse;
  const PreviousProgramSources* pool = shared ? previous : nullptr;
  const ProgramSourceSpecs specs{patch.wavetables, patch.spectra, patch.samples};
  auto sources = prepare_program_sources(specs, pool);
  if (!sources) return tl::unexpected(source_patch_error(sources.error()));

  // The mixtures are rebuilt from scratch, one entry per bank in bank order, which keeps the index
  // lookup in reuse_or_prepare_mixture valid when this program later serves as the previous one.
  sources->mixtures.clear();
  sources->mixtures.reserve(sources->wavetables.size());
  for (const auto& bank : sources->wavetables) {
    auto mixture = reuse_or_prepare_mixture(bank->id, patch, shared ? pool->prepared : nullptr,
                                            sources->wavetables);
    if (!mixture) return tl::unexpected(std::move(mixture.error()));
    sources->mixtures.push_back(std::move(*mixture));
  }
  // The flag follows the claim, not whether a pool was found, so a first program with nothing to
  // share from can still offer its assets to the next.
  sources->reuse = claim.share_from_pool;
  return std::move(*sources);
}

tl::expected<PreparedProgramSources, PatchDocumentError> claim_source_assets(
    const SourceClaim& claim, const PreviousProgramSources* pool,
    std::optional<SynthesisReservation> lease) {
  // The claim's form and the lease must agree: a resolved claim comes without a lease, a missing
  // one with it. The pool is used only for a resolved claim, as a missing claim's plan already
  // holds its shared handles.
  if (const auto* resolved = std::get_if<ResolvedSourceClaim>(&claim.form)) {
    base::ensure(!lease.has_value(), kResolvedClaimLeaseText);
    base::ensure(claim.patch != nullptr, "a source claim names its patch");
    return collect_claimed_sources(*claim.patch, *resolved, pool);
  }
  base::ensure(lease.has_value(), kMissingClaimLeaseText);
  return admit_asset_plan(std::get<MissingSourceClaim>(claim.form), std::move(*lease));
}

}  // namespace veltrane::synth
