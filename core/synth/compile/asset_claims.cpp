/*
 * Resolves a patch's asset identities and plans where each payload comes from. The three find
 * functions share one ranking by id, and plan_patch_assets lists its references by that same
 * ranking, so an index found for a node also locates its asset within its kind. The planner has
 * two forms: with a budget it wraps the plan made by plan_program_sources, without one it checks
 * the lists and records references only. Source failures from both forms pass through
 * source_patch_error. Comb histories are bounded separately, from the node list alone.
 */
#include "core/synth/compile/asset_claims.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/storage/storage_error.hpp"
#include "core/synth/sources/asset_order.hpp"

namespace veltrane::synth {
namespace {

// Index of the asset with `id` among `assets` counted in identity order.
template <class Spec>
std::optional<std::size_t> bank_index_of(const std::vector<Spec>& assets,
                                         std::uint32_t id) noexcept {
  // One unsorted pass both finds the asset and ranks it. With ids 30, 10, 20 in document order,
  // looking up 20 meets one smaller id and gives index 1, while looking up 15 gives none even
  // though its rank would be 1. The rank equals the position in sorted order only while ids are
  // unique within the kind.
  bool present = false;
  std::size_t smaller = 0;
  for (const Spec& asset : assets) {
    if (asset.id == id) present = true;
    if (asset.id < id) ++smaller;
  }
  if (!present) return std::nullopt;
  return smaller;
}

// Must sort the same way bank_index_of ranks, since a reference's position within its kind is read
// as its bank index.
template <class Spec>
void append_in_identity_order(const std::vector<Spec>& assets, AssetKind kind,
                              std::vector<AssetReference>& references) {
  for (const Spec* asset : sorted_by_identity(std::span<const Spec>(assets))) {
    references.push_back({kind, asset->id});
  }
}

PatchDocumentError spectral_frame_error(const SpectrumFrameError& error) {
  using Frame = PatchDocumentError::InvalidSpectralFrame;
  return std::visit(
      base::Overloaded{
          [](const SpectrumFrameError::Shape& shape) {
            return PatchDocumentError{Frame{std::string(shape.message)}};
          },
          [](const SpectrumFrameError::Field& field) {
            // Everything that is neither "ratio" nor "level" is reported as a phase fault, so a
            // new partial field needs its own case here.
            const SpectralPartialField which = field.field == "ratio" ? SpectralPartialField::Ratio
                                               : field.field == "level"
                                                   ? SpectralPartialField::Level
                                                   : SpectralPartialField::Phase;
            return PatchDocumentError{Frame{Frame::Partial{which, field.frame, field.partial}}};
          }},
      error.kind);
}

PatchDocumentError comb_node_error(NodeId id, CombConstructionError error) {
  return PatchDocumentError::invalid_patch(
      fmt::format("comb node {}: {}", id, comb_construction_message(error)));
}

}  // namespace

std::optional<std::size_t> find_sample_bank(const Patch& patch, SampleId id) noexcept {
  return bank_index_of(patch.samples, id);
}

std::optional<std::size_t> find_wavetable_bank(const Patch& patch, WavetableId id) noexcept {
  return bank_index_of(patch.wavetables, id);
}

std::optional<SpectrumBank> find_spectrum_bank(const Patch& patch, SpectrumId id) noexcept {
  const auto index = bank_index_of(patch.spectra, id);
  if (!index) return std::nullopt;
  // The search cannot miss, because a bank index was found for the same id just above, so the
  // iterator is dereferenced without a check.
  const auto spectrum = std::find_if(patch.spectra.begin(), patch.spectra.end(),
                                     [id](const SpectrumSpec& spec) { return spec.id == id; });
  const std::size_t partials = spectrum->frames.empty() ? 0 : spectrum->frames.front().size();
  return SpectrumBank{*index, partials};
}

// Sums the histories in document order at the highest rate, so the outcome does not depend on the
// rate the program later runs at. A comb with a 20 Hz minimum needs 1536000 / 20 + 4 = 76804
// frames, or 39323648 bytes for 64 voices. Three of them fit in the budget with 117970944 bytes; a
// fourth brings the sum to 157294592 and is refused.
tl::expected<void, PatchDocumentError> check_comb_history_budget(const Patch& patch) {
  // Capacity bounds in frames beyond which a 64-voice history can no longer
  // be addressed, or its per-voice size no longer fits the sum below.
  constexpr std::uint64_t kAddressableFrames = (std::uint64_t{1} << 61) - 4;
  // At this bound (2^55 - 5 + 4) * 8 * 64 is 2^64 - 512, the largest product that still fits; one
  // frame more would wrap to zero.
  constexpr std::uint64_t kSizableFrames = (std::uint64_t{1} << 55) - 5;
  std::uint64_t total = 0;
  for (const NodeSpec& node : patch.nodes) {
    const auto* comb = std::get_if<NodeKind::CombResonator>(&node.kind.payload);
    if (comb == nullptr) continue;
    const auto layout =
        comb_resonator_delay_capacity(kCombMaximumSampleRate, comb->minimum_frequency_hz);
    if (!layout) return tl::unexpected(comb_node_error(node.id, layout.error()));
    // Takes off the four extra frames the layout added, because both bounds are expressed without
    // them; the product below adds them back.
    const std::uint64_t frames = layout->capacity - 4;
    if (frames >= kAddressableFrames) {
      return tl::unexpected(
          comb_node_error(node.id, CombConstructionError::HistoryCapacityOverflow));
    }
    if (frames > kSizableFrames) {
      return tl::unexpected(PatchDocumentError::invalid_patch("comb history size overflow"));
    }
    const std::uint64_t node_bytes = (frames + 4) * sizeof(double) * kCombHistoryVoiceCapacity;
    // Tested by subtraction before adding, since a wrapped sum would look small and pass the
    // budget check.
    if (node_bytes > UINT64_MAX - total) {
      return tl::unexpected(PatchDocumentError::invalid_patch("comb history aggregate overflow"));
    }
    total += node_bytes;
    // Checked after each node, so the size in the message is the sum up to the node that crossed
    // the limit.
    if (total > kCombHistoryBudgetBytes) {
      return tl::unexpected(PatchDocumentError::invalid_patch(fmt::format(
          "comb histories require {} bytes at maximum internal rate and voice capacity; limit "
          "is {} bytes",
          total, kCombHistoryBudgetBytes)));
    }
  }
  return {};
}

std::optional<CombLayout> prepare_comb_layout(const NodeKind& kind, float internal_rate) {
  const auto* comb = std::get_if<NodeKind::CombResonator>(&kind.payload);
  if (comb == nullptr) return std::nullopt;
  // The float rate widens to double exactly, so the layout is computed for the very rate that was
  // passed.
  const auto layout = comb_resonator_delay_capacity(internal_rate, comb->minimum_frequency_hz);
  if (!layout) base::internal_error("prepared comb construction and bounded internal sample rate");
  return *layout;
}

storage::StorageSize SourceClaim::storage() const noexcept {
  const auto* missing = std::get_if<MissingSourceClaim>(&form);
  return missing == nullptr ? storage::StorageSize{} : missing->plan.size;
}

// Patches are compared by address, so claims planned from two equal copies of a patch differ. The
// form index is compared first, which keeps the std::get calls from throwing inside a noexcept
// function.
bool operator==(const SourceClaim& a, const SourceClaim& b) noexcept {
  if (a.patch != b.patch || a.form.index() != b.form.index()) return false;
  if (const auto* resolved = std::get_if<ResolvedSourceClaim>(&a.form)) {
    return *resolved == std::get<ResolvedSourceClaim>(b.form);
  }
  return source_plans_equal(std::get<MissingSourceClaim>(a.form).plan,
                            std::get<MissingSourceClaim>(b.form).plan);
}

PatchDocumentError source_patch_error(const ProgramSourceError& error) {
  using E = PatchDocumentError;
  return std::visit(
      base::Overloaded{
          [](const WavetableSourceError& e) { return E::invalid_patch(e.message); },
          [](const SpectrumSourceError& e) {
            return std::visit(
                base::Overloaded{
                    [](const std::string& text) { return E::invalid_patch(text); },
                    [](const SpectrumFrameError& frame) { return spectral_frame_error(frame); }},
                e.fault);
          },
          [](const SampleSourceError& e) { return E{E::InvalidSampledSource{e.message}}; },
          [](const MixtureSourceError& e) {
            // A mixture can fail for its storage layout or for its content. The first stays a
            // storage error like the plain layout case below; the second becomes an invalid patch
            // with a prefix naming the step.
            return std::visit(
                base::Overloaded{[](storage::StorageLayoutError layout) {
                                   return E{E::Storage{storage::SynthesisStorageError(layout)}};
                                 },
                                 [](WavetableMixtureError mixture) {
                                   return E::invalid_patch(fmt::format(
                                       "wavetable mixture preparation: {}", error_text(mixture)));
                                 }},
                e.refusal);
          },
          [](storage::StorageLayoutError layout) {
            return E{E::Storage{storage::SynthesisStorageError(layout)}};
          }},
      error);
}

tl::expected<SourceClaim, PatchDocumentError> plan_patch_assets(
    const Patch& patch, const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  const ProgramSourceSpecs specs{patch.wavetables, patch.spectra, patch.samples};
  SourceClaim claim;
  claim.patch = &patch;
  // The budget alone selects the form. A patch whose payloads can all be shared still gets a
  // missing claim here, and its consumer must therefore still supply a lease.
  if (budget != nullptr) {
    auto plan = plan_program_sources(specs, patch.nodes, previous, budget);
    if (!plan) return tl::unexpected(source_patch_error(plan.error()));
    claim.form = MissingSourceClaim{std::move(*plan)};
    return claim;
  }

  // This branch makes no plan, so the asset lists have to be checked explicitly before references
  // to them are recorded.
  if (auto checked = check_program_sources(specs); !checked) {
    return tl::unexpected(source_patch_error(checked.error()));
  }
  ResolvedSourceClaim resolved;
  resolved.references.reserve(patch.wavetables.size() + patch.spectra.size() +
                              patch.samples.size());
  append_in_identity_order(patch.wavetables, AssetKind::Wavetable, resolved.references);
  append_in_identity_order(patch.spectra, AssetKind::Spectrum, resolved.references);
  append_in_identity_order(patch.samples, AssetKind::Sample, resolved.references);
  // Sharing is turned off only by a previous prepared set that forbids reuse. With no previous
  // program or no prepared set the flag stays true, although there is then nothing to take.
  resolved.share_from_pool =
      previous == nullptr || previous->prepared == nullptr || previous->prepared->reuse;
  claim.form = std::move(resolved);
  return claim;
}

}  // namespace veltrane::synth
