// What a patch's assets ask of memory before anything is reserved: asset
// identities resolved to bank indices, the bound on comb delay histories, the
// comb layout a program's storage is built with, and the patch's source claim.
// Control side only (error messages and claims allocate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/synth/compile/comb_layout.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/sources/program_sources.hpp"

namespace veltrane::synth {

// Banks are numbered in identity order whatever the document order: a bank's
// index is the number of assets of its kind with a smaller identity.
std::optional<std::size_t> find_sample_bank(const Patch& patch, SampleId id) noexcept;
std::optional<std::size_t> find_wavetable_bank(const Patch& patch, WavetableId id) noexcept;

struct SpectrumBank {
  std::size_t index = 0;
  // Partials of the spectrum's first frame (0 for a spectrum without frames,
  // which no spectral node can then match).
  std::size_t partial_count = 0;
  friend bool operator==(const SpectrumBank&, const SpectrumBank&) = default;
};
std::optional<SpectrumBank> find_spectrum_bank(const Patch& patch, SpectrumId id) noexcept;

// Comb histories for 64 voices at the largest internal rate may take at most
// this many bytes over the whole patch.
inline constexpr std::uint64_t kCombHistoryBudgetBytes = 134217728;
inline constexpr std::uint64_t kCombHistoryVoiceCapacity = 64;

// Refuses a patch whose comb resonators could not all hold their histories.
tl::expected<void, PatchDocumentError> check_comb_history_budget(const Patch& patch);

// The layout of a comb_resonator node at `internal_rate`; none for other
// kinds. Callers have checked the patch and bounded the rate, so a refused
// layout is an internal error.
std::optional<CombLayout> prepare_comb_layout(const NodeKind& kind, float internal_rate);

enum class AssetKind : std::uint8_t { Wavetable, Spectrum, Sample };

// One asset the compiled patch needs, by kind and identity.
struct AssetReference {
  AssetKind kind = AssetKind::Wavetable;
  std::uint32_t id = 0;
  friend bool operator==(const AssetReference&, const AssetReference&) = default;
};

// Every asset already exists as a prepared payload; the references are
// resolved against the caller's pool when the program's assets are claimed,
// and nothing is reserved for them.
struct ResolvedSourceClaim {
  // Wavetables, then spectra, then samples, each in identity order (so
  // position within a kind is the bank index).
  std::vector<AssetReference> references;
  // Whether claiming may take payloads from the caller's shared pool.
  bool share_from_pool = true;
  friend bool operator==(const ResolvedSourceClaim&, const ResolvedSourceClaim&) = default;
};

// Per asset, the previous program's payload to share or the shape of the
// payload still to prepare, with the storage the preparation will take.
struct MissingSourceClaim {
  SourcePlan plan;
};

// The patch's asset plan.
struct SourceClaim {
  // The patch the claim was planned from; it must outlive the claim.
  const Patch* patch = nullptr;
  std::variant<ResolvedSourceClaim, MissingSourceClaim> form;

  // What preparing the missing payloads will take (nothing for a resolved
  // claim); reserved together with the program.
  storage::StorageSize storage() const noexcept;

  friend bool operator==(const SourceClaim& a, const SourceClaim& b) noexcept;
};

// Plans the claim of every asset of `patch` after checking the asset lists
// (wavetables, then spectra, then samples). With a budget the claim plans
// the payloads to prepare, sharing the identical payloads of `previous` that
// were reserved from that budget; without one every asset is resolved
// against prepared payloads and nothing is reserved.
tl::expected<SourceClaim, PatchDocumentError> plan_patch_assets(
    const Patch& patch, const PreviousProgramSources* previous = nullptr,
    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr);

// The patch error that reports a source failure.
PatchDocumentError source_patch_error(const ProgramSourceError& error);

}  // namespace veltrane::synth
