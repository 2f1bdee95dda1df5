// The prepared sources of a program (wavetable banks, spectral sets, sample
// pyramids) and the two ways of getting them: building everything at once
// without accounting, or planning which pieces a previous program can share
// and how much storage the rest will take, so that the compiler can reserve
// it in one step. Reuse is decided by bit-exact comparison of the assets.
// Control side only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/sound_assets.hpp"
#include "core/synth/sources/prepared_mixture.hpp"
#include "core/synth/sources/sample_asset.hpp"
#include "core/synth/sources/spectrum.hpp"
#include "core/synth/sources/wavetable_bank.hpp"
#include "core/synth/sources/wavetable_mixture_shape.hpp"

namespace veltrane::synth {

// Bit-exact identity of two assets: equal ids and equal contents, numbers
// compared as bit patterns (so -0.0 and +0.0 differ, and a NaN can equal
// itself).
bool wavetable_spec_identical(const WavetableSpec& previous, const WavetableSpec& next) noexcept;
bool spectrum_spec_identical(const SpectrumSpec& previous, const SpectrumSpec& next) noexcept;
bool sample_spec_identical(const SampleSpec& previous, const SampleSpec& next) noexcept;

// The source assets of one patch.
struct ProgramSourceSpecs {
  std::span<const WavetableSpec> wavetables;
  std::span<const SpectrumSpec> spectra;
  std::span<const SampleSpec> samples;
};

// Every prepared source of a program, each list in ascending identity order.
struct PreparedProgramSources {
  std::vector<std::shared_ptr<const WavetableBank>> wavetables;
  std::vector<std::shared_ptr<const PreparedSpectrum>> spectra;
  std::vector<PreparedSampleAsset> samples;
  // One per wavetable, same order: the wavetable's moment20 mixture, null
  // when no node reads it with that law.
  std::vector<std::shared_ptr<const PreparedWavetableMixture>> mixtures;
  // Whether a later program may share these pieces.
  bool reuse = true;
};

// The program being replaced: what it prepared and the assets it prepared
// them from. Both must outlive the call they are passed to.
struct PreviousProgramSources {
  const PreparedProgramSources* prepared = nullptr;
  ProgramSourceSpecs specs;
};

// Why sources could not be prepared or planned: the first failing check of
// the wavetables, then the spectra, then the samples, or a storage total
// that overflowed.
struct WavetableSourceError {
  std::string message;
  friend bool operator==(const WavetableSourceError&, const WavetableSourceError&) = default;
};
struct SpectrumSourceError {
  // A patch-level text ("at most 16 spectral banks", ...) or the frame fault
  // of one asset.
  std::variant<std::string, SpectrumFrameError> fault;
};
struct SampleSourceError {
  std::string message;
  friend bool operator==(const SampleSourceError&, const SampleSourceError&) = default;
};
struct MixtureSourceError {
  WavetableMixtureShapeRefusal refusal;
};
using ProgramSourceError =
    std::variant<WavetableSourceError, SpectrumSourceError, SampleSourceError, MixtureSourceError,
                 storage::StorageLayoutError>;

// The error's message.
std::string error_text(const ProgramSourceError& error);

// Checks the source lists as preparation and planning do, building nothing.
tl::expected<void, ProgramSourceError> check_program_sources(const ProgramSourceSpecs& specs);

// Builds every source of `specs` (sharing the previous program's identical
// pieces when it allows reuse), without storage accounting.
tl::expected<PreparedProgramSources, ProgramSourceError> prepare_program_sources(
    const ProgramSourceSpecs& specs, const PreviousProgramSources* previous);

// A wavetable no moment20 node reads needs no mixture.
struct MixtureNotNeeded {
  friend bool operator==(MixtureNotNeeded, MixtureNotNeeded) = default;
};

using WavetablePlan =
    std::variant<std::shared_ptr<const WavetableBank>, WavetableConstructionShape>;
// A mixture shared with the previous program, or the shape of one to build.
using MixturePlan = std::variant<MixtureNotNeeded, std::shared_ptr<const PreparedWavetableMixture>,
                                 WavetableMixtureShape>;
using SpectrumPlan =
    std::variant<std::shared_ptr<const PreparedSpectrum>, SpectrumConstructionShape>;
using SamplePlan = std::variant<PreparedSampleAsset, SampleStoragePlan>;

// Per asset, in ascending identity order: a piece shared with the previous
// program, or the shape of the piece still to build.
struct SourcePlan {
  std::vector<WavetablePlan> wavetables;
  // One per wavetable, same order.
  std::vector<MixturePlan> mixtures;
  std::vector<SpectrumPlan> spectra;
  std::vector<SamplePlan> samples;
  // What building the shaped pieces will take; shared pieces add nothing.
  storage::StorageSize size;
  // Whether the previous program's pieces could be shared.
  bool reuse = false;
};

// Plan equality: shared pieces compare by identity, shapes by their assets
// and totals.
bool source_plans_equal(const SourcePlan& a, const SourcePlan& b) noexcept;

// Decides per asset between sharing the previous program's piece (only one
// whose reservation was taken from `budget`) and building it, and sums the
// storage the building will need. `nodes` tells which wavetables a moment20
// node reads. The assets must outlive the plan.
tl::expected<SourcePlan, ProgramSourceError> plan_program_sources(
    const ProgramSourceSpecs& specs, std::span<const NodeSpec> nodes,
    const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

}  // namespace veltrane::synth
