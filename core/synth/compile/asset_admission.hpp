// Turning a patch's source claim into prepared assets: a resolved claim takes
// what it can from the replaced program and prepares the rest unreserved; a
// claim with missing payloads builds each one inside exactly its share of the
// compile's one-step reservation, so that every byte of it is accounted for.
// A failure releases everything built so far with its storage. Control side
// only (builds allocate and take the budget's lock).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/asset_claims.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/sources/prepared_mixture.hpp"
#include "core/synth/sources/program_sources.hpp"

namespace veltrane::synth {

// Internal-error texts: the compiler hands admission exactly what the claim
// planned, and a claim's wavetable nodes name wavetables of its patch.
inline constexpr std::string_view kResolvedClaimLeaseText = "assertion failed: lease.is_none()";
inline constexpr std::string_view kMissingClaimLeaseText =
    "explicit source preparation consumes its reservation";
inline constexpr std::string_view kCompleteMissingSourceReservationText =
    "complete missing-source reservation";
inline constexpr std::string_view kCompleteAssetPlanText = "complete asset plan consumed";
inline constexpr std::string_view kCompiledWavetableIdentityText = "compiled wavetable identity";

// Admits the assets of `claim`. A resolved claim takes no lease and shares
// the identical payloads of `pool` (the replaced program's sources) when the
// claim and the pool allow it; a claim with missing payloads must come with a
// lease of exactly its planned storage, which it consumes.
tl::expected<PreparedProgramSources, PatchDocumentError> claim_source_assets(
    const SourceClaim& claim, const PreviousProgramSources* pool,
    std::optional<storage::SynthesisReservation> lease);

// Builds every missing payload of `claim` inside its share of `lease`, in the
// order wavetables, mixtures, spectra, samples; shared payloads are taken
// unchanged. `lease` must hold exactly the planned total and be used up.
tl::expected<PreparedProgramSources, PatchDocumentError> admit_asset_plan(
    const MissingSourceClaim& claim, storage::SynthesisReservation lease);

// The prepared spectrum of `payload`, keeping `lease`, which must hold
// exactly the payload's planned storage.
PreparedSpectrum admit_spectral_payload(const SpectrumConstructionShape& payload,
                                        storage::SynthesisReservation lease);

// One kind of claimed payloads in claim order: shared handles as they are,
// each shape built under its exact share carved from `lease`. A share larger
// than what is left is the storage error `InvalidShape`; the first failure
// releases what was built.
tl::expected<std::vector<std::shared_ptr<const WavetableBank>>, PatchDocumentError>
prepare_claimed_assets(std::span<const WavetablePlan> claims, storage::SynthesisReservation& lease);
tl::expected<std::vector<std::shared_ptr<const PreparedSpectrum>>, PatchDocumentError>
prepare_claimed_assets(std::span<const SpectrumPlan> claims, storage::SynthesisReservation& lease);
tl::expected<std::vector<PreparedSampleAsset>, PatchDocumentError> prepare_claimed_assets(
    std::span<const SamplePlan> claims, storage::SynthesisReservation& lease);

// The planned mixtures in plan order: none, shared, or built under exactly
// their share carved from `lease` ("wavetable mixture preparation: ..." when
// a build fails).
tl::expected<std::vector<std::shared_ptr<const PreparedWavetableMixture>>, PatchDocumentError>
prepare_claimed_mixtures(std::span<const MixturePlan> claims, storage::SynthesisReservation& lease);

// The replaced program's prepared sample when its first sample identical to
// `spec` has one with that id; else `spec` prepared anew, unreserved.
tl::expected<PreparedSampleAsset, PatchDocumentError> reuse_or_prepare_sample(
    const SampleSpec& spec, const PreviousProgramSources* replaced);

// The moment20 mixture of wavetable `id`: null when no node of `patch` reads
// it with that law; the replaced set's mixture when the new and the replaced
// set hold the very same bank for `id` (`replaced` is passed only when both
// the compile and the replaced set allow sharing); else prepared anew,
// unreserved ("invalid wavetable: ..." or "wavetable mixture preparation:
// ..." when it cannot be).
tl::expected<std::shared_ptr<const PreparedWavetableMixture>, PatchDocumentError>
reuse_or_prepare_mixture(WavetableId id, const Patch& patch, const PreparedProgramSources* replaced,
                         std::span<const std::shared_ptr<const WavetableBank>> new_wavetables);

// The payloads of a resolved claim: shared from `previous` when the claim
// and that program allow it, the rest prepared unreserved.
tl::expected<PreparedProgramSources, PatchDocumentError> collect_claimed_sources(
    const Patch& patch, const ResolvedSourceClaim& claim, const PreviousProgramSources* previous);

}  // namespace veltrane::synth
