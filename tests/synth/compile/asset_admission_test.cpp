/*
 * Follows a patch's wavetables, spectra and samples from plan to prepared payload while watching
 * the storage budget. plan_patch_assets works out the size needed, a reservation of that size is
 * taken from the budget, and claim_source_assets divides it among the payloads, which hold their
 * shares until they are destroyed. The tests therefore read budget->retained() while results are
 * alive and again after they are gone. They also cover the route without a budget, the sharing of
 * payloads with a replaced program, shown by equal pointers, and the mixtures built for Moment20
 * readers.
 */
#include "core/synth/compile/asset_admission.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageSize;
using veltrane::test::ThrowsInternalError;

// The error text when a claim asks for more than its lease still holds.
constexpr const char* kInvalidShapeText =
    "synthesis storage does not match a valid construction shape";

// Fills pcm interleaved: the value for a frame and channel sits at frame * channels + channel. A
// stereo sample of 100 frames therefore gets 200 values, and left and right differ because the
// sine runs on across both.
SampleSpec sample(SampleId id, std::uint8_t channels, std::size_t frames) {
  SampleSpec spec{id, 44100, 440.0f, channels, {}, {}, {}};
  for (std::size_t i = 0; i < frames * channels; ++i) {
    spec.pcm.push_back(0.5f * static_cast<float>(std::sin(0.1 * static_cast<double>(i))));
  }
  return spec;
}

// A wavetable, a spectrum, a stereo and a mono sample.
Patch patch_with_assets() {
  Patch patch = test::minimal_patch();
  std::vector<float> frame(512);
  // One full sine cycle over 512 points; index 512 would repeat index 0 and is left out. The
  // length is a power of two between 256 and 4096, as wavetable frames must be.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) / 512.0));
  }
  patch.wavetables.push_back(WavetableSpec{4, {frame, frame}});
  patch.spectra.push_back(SpectrumSpec{
      2, {{{1.0f, 0.5f, 0.0f}, {2.0f, 0.25f, 0.5f}}, {{1.0f, 0.4f, 0.1f}, {3.0f, 0.2f, 0.0f}}}});
  // Sample 8 goes in before sample 3, so the tests can see that prepared samples come out in id
  // order and not in patch order.
  patch.samples.push_back(sample(8, 2, 100));
  patch.samples.push_back(sample(3, 1, 37));
  return patch;
}

// Only bank and law matter to these tests: the law decides whether the bank needs a mixture. The
// bank id is not checked here, so a node can name a bank that the patch lacks.
NodeSpec wavetable_node(NodeId id, WavetableId bank, PhaseSourceLaw law) {
  NodeSpec node;
  node.id = id;
  node.kind = NodeKind{NodeKind::Wavetable{bank}};
  node.phase_source_law = law;
  return node;
}

std::shared_ptr<storage::SynthesisBudget> new_budget() {
  return storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
}

// Hands the reservation to the caller. Its size stays counted in budget->retained() until the
// reservation, or the payloads that took shares of it, are destroyed.
storage::SynthesisReservation reserve(const std::shared_ptr<storage::SynthesisBudget>& budget,
                                      StorageSize size) {
  auto reservation = storage::try_reserve_synthesis_resources(budget, size);
  EXPECT_TRUE(reservation);
  return std::move(*reservation);
}

std::string text_of(const PatchDocumentError& error) { return fmt_patch_document_error(error); }

// Plans and claims as a compile does: with a budget the lease is exactly the
// claim's planned storage.
tl::expected<PreparedProgramSources, PatchDocumentError> admit(
    const Patch& patch, const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  // The plan and the claim must be given the same previous program, because what can be shared
  // with it is left out of the planned storage.
  auto claim = plan_patch_assets(patch, previous, budget);
  if (!claim) return tl::unexpected(claim.error());
  std::optional<storage::SynthesisReservation> lease;
  // Without a budget the lease stays empty, which is what a claim planned without one requires;
  // see LeasesThatDoNotMatchThePlan.
  if (budget != nullptr) lease = reserve(budget, claim->storage());
  return claim_source_assets(*claim, previous, std::move(lease));
}

// Compares budget pointers, so a reservation from another budget of equal limits does not count,
// and neither does a missing one.
bool from(const std::optional<storage::SynthesisReservation>& reservation,
          const std::shared_ptr<storage::SynthesisBudget>& budget) {
  return reservation.has_value() && reservation->budget() == budget;
}

TEST(AssetAdmission, PatchWithEveryKindAdmitsWithAndWithoutBudget) {
  const Patch patch = patch_with_assets();
  const auto budget = new_budget();
  // This plan is only a yardstick. The budget later holds exactly one claim's storage although two
  // plans were made against it, so planning alone reserves nothing.
  const auto claim = plan_patch_assets(patch, nullptr, budget);
  ASSERT_TRUE(claim);
  {
    // Both results live in this inner block so that they are destroyed before the budget is read
    // for the last time.
    const auto unreserved = admit(patch, nullptr, nullptr);
    ASSERT_TRUE(unreserved) << text_of(unreserved.error());
    const auto reserved = admit(patch, nullptr, budget);
    ASSERT_TRUE(reserved) << text_of(reserved.error());
    // The unreserved result is alive at this point as well and adds nothing to the budget.
    EXPECT_EQ(budget->retained(), claim->storage());

    for (const PreparedProgramSources* sources : {&*unreserved, &*reserved}) {
      ASSERT_EQ(sources->wavetables.size(), 1u);
      ASSERT_EQ(sources->spectra.size(), 1u);
      ASSERT_EQ(sources->samples.size(), 2u);
      // There is one entry per wavetable, and it is null because no node reads the bank with the
      // Moment20 law.
      EXPECT_EQ(sources->mixtures,
                (std::vector<std::shared_ptr<const PreparedWavetableMixture>>{nullptr}));
      EXPECT_EQ(sources->samples[0].id, 3u);
      EXPECT_EQ(sources->samples[1].id, 8u);
      EXPECT_TRUE(sources->reuse);
    }
    // The same payloads either way; only who pays for them differs.
    EXPECT_EQ(reserved->wavetables[0]->levels.size(), unreserved->wavetables[0]->levels.size());
    EXPECT_EQ(reserved->wavetables[0]->levels.back().frames,
              unreserved->wavetables[0]->levels.back().frames);
    EXPECT_EQ(reserved->spectra[0]->frames.size(), unreserved->spectra[0]->frames.size());
    EXPECT_EQ(reserved->samples[1].sample->levels.back().left,
              unreserved->samples[1].sample->levels.back().left);
    EXPECT_EQ(reserved->samples[1].sample->source->right,
              unreserved->samples[1].sample->source->right);

    EXPECT_TRUE(from(reserved->wavetables[0]->reservation, budget));
    EXPECT_TRUE(from(reserved->spectra[0]->reservation, budget));
    // A sample takes two shares, one for the prepared sample and one for its source data, and each
    // has to come from this budget.
    EXPECT_TRUE(from(reserved->samples[1].sample->reservation, budget));
    EXPECT_TRUE(from(reserved->samples[1].sample->source->reservation, budget));
    EXPECT_FALSE(unreserved->wavetables[0]->reservation.has_value());
    EXPECT_FALSE(unreserved->samples[0].sample->source->reservation.has_value());
  }
  // The last holder gone, the budget is as it was.
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(AssetAdmission, LeasesThatDoNotMatchThePlan) {
  const Patch patch = patch_with_assets();
  const auto budget = new_budget();
  const auto claim = plan_patch_assets(patch, nullptr, budget);
  ASSERT_TRUE(claim);
  const StorageSize planned = claim->storage();
  // With a budget and nothing to share, the claim has the missing-source form, which carries the
  // plan that the rows below alter.
  const auto& missing = std::get<MissingSourceClaim>(claim->form);

  // Lease and plan are set separately. In the first two rows they disagree and the claim is
  // refused for that. In the last row both grow by one byte, so they agree, but the items use up
  // only the true size and one byte is left over at the end.
  const struct {
    const char* name;
    StorageSize lease;
    StorageSize plan;
    const char* text;
  } fatal[] = {
      {"one allocation short",
       {planned.bytes, planned.allocations - 1},
       planned,
       "complete missing-source reservation"},
      {"one byte over",
       {planned.bytes + 1, planned.allocations},
       planned,
       "complete missing-source reservation"},
      {"a remainder after every item",
       {planned.bytes + 1, planned.allocations},
       {planned.bytes + 1, planned.allocations},
       "complete asset plan consumed"},
  };
  for (const auto& c : fatal) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so one row's changed size does not reach the next.
    MissingSourceClaim changed = missing;
    changed.plan.size = c.plan;
    SourceClaim forged{&patch, changed};
    // The reservation is made inside the lambda and moved into the call, so the exception destroys
    // it; that is why the budget is back to zero on the next line.
    EXPECT_THAT([&] { (void)claim_source_assets(forged, nullptr, reserve(budget, c.lease)); },
                ThrowsInternalError(c.text));
    EXPECT_EQ(budget->retained(), StorageSize{});
  }

  // A claim with missing sources must bring a lease; leaving it out is an internal error and does
  // not fall back to the unreserved route.
  EXPECT_THAT([&] { (void)claim_source_assets(*claim, nullptr, std::nullopt); },
              ThrowsInternalError("explicit source preparation consumes its reservation"));
  // Planned without a budget, the claim must come without a lease. Even an unbudgeted one of size
  // zero is refused, since its presence is what is checked.
  const auto resolved = plan_patch_assets(patch);
  ASSERT_TRUE(resolved);
  EXPECT_THAT(
      [&] {
        (void)claim_source_assets(*resolved, nullptr,
                                  storage::SynthesisReservation::unbudgeted(StorageSize{}));
      },
      ThrowsInternalError("assertion failed: lease.is_none()"));
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(AssetAdmission, ClaimsCarveExactlyTheirShare) {
  Patch patch = patch_with_assets();
  const auto budget = new_budget();
  const auto claim = plan_patch_assets(patch, nullptr, budget);
  ASSERT_TRUE(claim);
  // The plans are in id order too: index 0 is sample 3 and index 1 is sample 8.
  const auto& samples = std::get<MissingSourceClaim>(claim->form).plan.samples;
  ASSERT_EQ(samples.size(), 2u);
  // Bytes and allocations are added separately, because a lease has to cover both.
  const StorageSize both{std::get<SampleStoragePlan>(samples[0]).size.bytes +
                             std::get<SampleStoragePlan>(samples[1]).size.bytes,
                         std::get<SampleStoragePlan>(samples[0]).size.allocations +
                             std::get<SampleStoragePlan>(samples[1]).size.allocations};
  {
    auto lease = reserve(budget, both);
    const auto built = prepare_claimed_assets(std::span<const SamplePlan>(samples), lease);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->size(), 2u);
    // The call takes the shares out of the caller's lease, which is now empty. The budget still
    // holds the full size, because the two payloads own it.
    EXPECT_EQ(lease.size(), StorageSize{});
    EXPECT_EQ(budget->retained(), both);
  }
  EXPECT_EQ(budget->retained(), StorageSize{});

  // The second claim is one byte larger than what is left: the first is
  // built, then released with the failure.
  for (const StorageSize short_lease : {StorageSize{both.bytes - 1, both.allocations},
                                        StorageSize{both.bytes, both.allocations - 1}}) {
    auto lease = reserve(budget, short_lease);
    const auto built = prepare_claimed_assets(std::span<const SamplePlan>(samples), lease);
    ASSERT_FALSE(built);
    EXPECT_EQ(text_of(built.error()), kInvalidShapeText);
    // Only what is left of the lease is still held.
    EXPECT_EQ(budget->retained(), lease.size());
    // The first claim did take its share. With sizes a and b and a lease of a + b - 1 bytes, b - 1
    // bytes remain after the first, too few for the second. The lease does not get a back; that
    // goes to the budget when the first payload is destroyed.
    EXPECT_NE(lease.size(), short_lease);
  }
  EXPECT_EQ(budget->retained(), StorageSize{});

  // A spectral payload takes exactly its planned lease.
  const auto& spectrum = std::get<SpectrumConstructionShape>(
      std::get<MissingSourceClaim>(claim->form).plan.spectra[0]);
  // More than enough is refused as well: the size must match to the byte, or the payload would
  // hold storage that it does not use.
  EXPECT_THAT(
      [&] {
        (void)admit_spectral_payload(
            spectrum, reserve(budget, {spectrum.size.bytes + 1, spectrum.size.allocations}));
      },
      ThrowsInternalError("complete spectral payload reservation"));
  const PreparedSpectrum admitted =
      admit_spectral_payload(spectrum, reserve(budget, spectrum.size));
  EXPECT_EQ(admitted.id, 2u);
  EXPECT_EQ(admitted.frames.size(), 2u);
  EXPECT_TRUE(from(admitted.reservation, budget));
  // Exactly one spectrum is counted, so the refused attempt above gave its reservation back.
  EXPECT_EQ(budget->retained(), spectrum.size);
}

TEST(AssetAdmission, BuilderFailuresPassThroughAndReleaseWhatWasBuilt) {
  Patch patch = patch_with_assets();
  const auto budget = new_budget();
  // The claim points to the patch instead of copying it, so the patch must outlive the claim, and
  // a later edit is seen when the payloads are built.
  const auto claim = plan_patch_assets(patch, nullptr, budget);
  ASSERT_TRUE(claim);
  // The asset changes after planning: the sample builder refuses it once the
  // wavetable and spectrum are built.
  patch.samples[0].root_frequency = 0.5f;
  // The edit leaves the sample's length alone, so plan and lease still match and the failure comes
  // from the builder. The error names sample 8, which is at index 0 in the patch but not in the
  // prepared order.
  const auto admitted = claim_source_assets(*claim, nullptr, reserve(budget, claim->storage()));
  ASSERT_FALSE(admitted);
  // The builder's own text arrives unchanged, not replaced by a storage error.
  EXPECT_EQ(text_of(admitted.error()),
            "invalid sampled source: invalid sample 8 source rate/root frequency");
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(AssetAdmission, UnchangedAssetsKeepTheReplacedProgramsPayloads) {
  const Patch first = patch_with_assets();
  Patch second = first;
  second.samples[0].pcm[17] = 0.75f;  // sample 8, frame 8, right
  for (const bool budgeted : {true, false}) {
    SCOPED_TRACE(budgeted);
    // Each pass gets its own budget or none, so both routes must share payloads in the same way.
    const auto budget = budgeted ? new_budget() : nullptr;
    auto replaced = admit(first, nullptr, budget);
    ASSERT_TRUE(replaced);
    // Pairs the prepared payloads with the specs they were built from. Sharing is decided by
    // comparing the new specs with these, so both have to describe the same program.
    const PreviousProgramSources previous{&*replaced,
                                          {first.wavetables, first.spectra, first.samples}};

    if (budgeted) {
      const auto claim = plan_patch_assets(second, &previous, budget);
      ASSERT_TRUE(claim);
      // Index 1 is sample 8, the changed one. It is the only asset that needs storage, so its size
      // is the size of the whole claim.
      const auto* plan = std::get_if<SampleStoragePlan>(
          &std::get<MissingSourceClaim>(claim->form).plan.samples[1]);
      ASSERT_NE(plan, nullptr);
      EXPECT_EQ(claim->storage(), plan->size);
    }
    const auto next = admit(second, &previous, budget);
    ASSERT_TRUE(next) << text_of(next.error());
    // Equal pointers show that the payload itself is shared, not rebuilt with equal contents.
    EXPECT_EQ(next->wavetables[0], replaced->wavetables[0]);
    EXPECT_EQ(next->spectra[0], replaced->spectra[0]);
    EXPECT_EQ(next->samples[0].sample, replaced->samples[0].sample);
    EXPECT_NE(next->samples[1].sample, replaced->samples[1].sample);
    EXPECT_EQ(next->samples[1].sample->source->right[8], 0.75f);  // frame 8, right

    // An identical patch shares everything.
    const auto same = admit(first, &previous, budget);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->samples[1].sample, replaced->samples[1].sample);

    // A replaced program that forbids sharing shares nothing.
    replaced->reuse = false;
    // previous points to the replaced program, so the flag just cleared takes effect without
    // building previous again. The patch is identical to the replaced one, which leaves the flag
    // as the only reason not to share.
    const auto alone = admit(first, &previous, budget);
    ASSERT_TRUE(alone);
    EXPECT_NE(alone->wavetables[0], replaced->wavetables[0]);
    EXPECT_NE(alone->samples[0].sample, replaced->samples[0].sample);
  }
}

TEST(AssetAdmission, SampleReuseTriesOnlyTheFirstEqualSpec) {
  const SampleSpec kept = sample(5, 2, 20);
  SampleSpec twin = kept;
  twin.id = 6;
  const std::vector<SampleSpec> specs{kept, twin};
  // Holds sample 5 alone although specs lists 5 and 6, so a lookup for id 6 finds a spec but no
  // payload.
  PreparedProgramSources prepared;
  prepared.samples.push_back(*prepare_sample_from_spec(kept));
  const PreviousProgramSources replaced{&prepared, {{}, {}, specs}};

  // Takes two steps: find an equal spec among the replaced ones, then fetch the payload with the
  // wanted id. Both succeed for sample 5.
  const auto same = reuse_or_prepare_sample(kept, &replaced);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->sample, prepared.samples[0].sample);
  // The twin's spec is equal, but the replaced program has no sample of its
  // id: it is prepared anew rather than taken from the content-equal one.
  const auto fresh = reuse_or_prepare_sample(twin, &replaced);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->sample, prepared.samples[0].sample);
  EXPECT_EQ(fresh->id, 6u);
  // The id is still 5 but one value differs, so a matching id alone is not enough to share.
  SampleSpec changed = kept;
  changed.pcm[0] = 0.125f;
  const auto rebuilt = reuse_or_prepare_sample(changed, &replaced);
  ASSERT_TRUE(rebuilt);
  EXPECT_NE(rebuilt->sample, prepared.samples[0].sample);
  // With no replaced program the sample goes straight to the builder, whose refusal is returned as
  // a document error.
  SampleSpec bad = kept;
  bad.channels = 3;
  const auto refused = reuse_or_prepare_sample(bad, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(text_of(refused.error()),
            "invalid sampled source: invalid sample 5 mono/stereo frame shape or point budget");
}

// A mixture holds three separate reservations, and all of them must come from the given budget.
bool mixture_from(const PreparedWavetableMixture& mixture,
                  const std::shared_ptr<storage::SynthesisBudget>& budget) {
  return from(mixture.storage_reservation, budget) && from(mixture.template_reservation, budget) &&
         from(mixture.taylor_reservation, budget);
}

TEST(AssetAdmission, MixturesAreBuiltForMoment20ReadersOnBothRoutes) {
  Patch patch = patch_with_assets();
  patch.nodes.push_back(wavetable_node(1, 4, PhaseSourceLaw::LegacyPoint));
  // Neither LegacyPoint nor Reconstructed20 calls for a mixture, so the slot for bank 4 exists but
  // stays null.
  patch.nodes.push_back(wavetable_node(2, 4, PhaseSourceLaw::Reconstructed20));
  const auto budget = new_budget();
  // The second pool is an empty pointer, so the loop covers the route with a budget and the one
  // without.
  for (const auto& pool : {budget, std::shared_ptr<storage::SynthesisBudget>()}) {
    const auto admitted = admit(patch, nullptr, pool);
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->mixtures.size(), 1u);
    EXPECT_EQ(admitted->mixtures[0], nullptr);
  }

  // The first Moment20 reader of bank 4. The nodes with other laws stay in the patch; one such
  // reader is enough.
  patch.nodes.push_back(wavetable_node(3, 4, PhaseSourceLaw::Moment20));
  {
    // Planned again because the new node adds a mixture to the storage needed.
    const auto claim = plan_patch_assets(patch, nullptr, budget);
    ASSERT_TRUE(claim);
    const auto reserved = admit(patch, nullptr, budget);
    ASSERT_TRUE(reserved) << text_of(reserved.error());
    ASSERT_EQ(reserved->mixtures.size(), 1u);
    const auto& mixture = *reserved->mixtures[0];
    EXPECT_TRUE(mixture_from(mixture, budget));
    EXPECT_EQ(mixture.id, 4u);
    ASSERT_NE(mixture.mixture, nullptr);
    EXPECT_EQ(mixture.storage->levels.size(), 8u);
    // The planned size covers the mixture as well, so nothing is reserved beyond the plan.
    EXPECT_EQ(budget->retained(), claim->storage());

    const auto unreserved = admit(patch, nullptr, nullptr);
    ASSERT_TRUE(unreserved) << text_of(unreserved.error());
    const auto& plain = *unreserved->mixtures[0];
    // One engaged reservation would be enough to fail this; the route without a budget must leave
    // all three empty.
    EXPECT_FALSE(plain.storage_reservation || plain.template_reservation ||
                 plain.taylor_reservation);
    ASSERT_NE(plain.mixture, nullptr);
    // Both routes build the same template.
    EXPECT_EQ(plain.mixture->amplitude_bound, mixture.mixture->amplitude_bound);
    EXPECT_EQ(plain.mixture->level_step_bounds, mixture.mixture->level_step_bounds);
  }
  EXPECT_EQ(budget->retained(), StorageSize{});

  // A replaced set that holds a mixture of the very same bank shares it.
  auto bank = std::make_shared<WavetableBank>();
  bank->id = 4;
  PreparedProgramSources replaced;
  // Sharing needs more than a mixture with the right id: the replaced set must also hold the same
  // bank object that the new program uses. Bank and mixture have nothing set but their ids, which
  // is enough because a shared mixture is not built again.
  replaced.wavetables.push_back(bank);
  auto mixture = std::make_shared<PreparedWavetableMixture>();
  mixture->id = 4;
  replaced.mixtures.push_back(mixture);
  const std::vector<std::shared_ptr<const WavetableBank>> same{bank};
  const auto shared = reuse_or_prepare_mixture(4, patch, &replaced, same);
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, mixture);

  // Another bank of the same id, a set that forbids sharing, or none: the
  // mixture is prepared anew, unreserved.
  auto other_bank = std::make_shared<WavetableBank>();
  // Same id but another object, so the old mixture no longer belongs to this bank. Only the id is
  // set here; the new mixture is built from the wavetable in the patch.
  other_bank->id = 4;
  const std::vector<std::shared_ptr<const WavetableBank>> other{other_bank};
  const auto rebuilt = reuse_or_prepare_mixture(4, patch, &replaced, other);
  ASSERT_TRUE(rebuilt) << text_of(rebuilt.error());
  EXPECT_NE(*rebuilt, mixture);
  EXPECT_NE((*rebuilt)->mixture, nullptr);
  EXPECT_FALSE((*rebuilt)->storage_reservation.has_value());
  replaced.reuse = false;
  // The bank pointer matches again, so only the cleared reuse flag can prevent sharing.
  const auto forbidden = reuse_or_prepare_mixture(4, patch, &replaced, same);
  ASSERT_TRUE(forbidden);
  EXPECT_NE(*forbidden, mixture);

  // Only moment20 readers need one.
  Patch legacy = patch_with_assets();
  legacy.nodes.push_back(wavetable_node(1, 4, PhaseSourceLaw::LegacyPoint));
  // Needing no mixture counts as success with a null pointer, so callers must test the pointer as
  // well as the result.
  const auto none = reuse_or_prepare_mixture(4, legacy, nullptr, same);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  // The node asks for bank 99, which the patch does not have. That is an internal error, not a
  // document error: wavetable ids are expected to be resolved by this point.
  patch.nodes.push_back(wavetable_node(4, 99, PhaseSourceLaw::Moment20));
  EXPECT_THAT([&] { (void)reuse_or_prepare_mixture(99, patch, nullptr, same); },
              ThrowsInternalError("compiled wavetable identity"));
}

TEST(AssetAdmission, MixtureFailuresSayWhy) {
  // The unreserved route validates the asset itself.
  Patch patch = test::minimal_patch();
  // 300 lies between 256 and 4096 but is not a power of two, so that part of the rule is what
  // refuses it.
  patch.wavetables.push_back(WavetableSpec{4, {std::vector<float>(300, 0.0f)}});
  patch.nodes.push_back(wavetable_node(1, 4, PhaseSourceLaw::Moment20));
  const auto invalid = reuse_or_prepare_mixture(4, patch, nullptr, {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(text_of(invalid.error()),
            "invalid modular patch: invalid wavetable: wavetable frame size must be a power of two "
            "in 256..=4096");

  // The reserved route: a share that is not the template's exact total.
  const Patch good = patch_with_assets();
  auto shape = wavetable_mixture_shape(good.wavetables[0]);
  ASSERT_TRUE(shape);
  // One byte too many. The lease below is made from the enlarged size, so taking the share
  // succeeds and it is the mixture preparation that rejects the inexact total.
  ++shape->size.bytes;
  // The plan copies the shape, so the size has to be changed before this line.
  const std::vector<MixturePlan> plans{*shape};
  auto lease = storage::SynthesisReservation::unbudgeted(shape->size);
  const auto refused = prepare_claimed_mixtures(plans, lease);
  ASSERT_FALSE(refused);
  EXPECT_EQ(text_of(refused.error()),
            "invalid modular patch: wavetable mixture preparation: TaylorPreparation");
  // A share larger than the lease is the storage error.
  auto short_lease = storage::SynthesisReservation::unbudgeted({shape->size.bytes - 1, 100});
  const auto short_share = prepare_claimed_mixtures(plans, short_lease);
  ASSERT_FALSE(short_share);
  // Matched as a substring, so only the storage text is pinned and not any wording around it.
  EXPECT_THAT(text_of(short_share.error()), ::testing::HasSubstr(kInvalidShapeText));
}

}  // namespace
}  // namespace veltrane::synth
