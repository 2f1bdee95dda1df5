// The affine reader: the closed form of a sample whose phase moves as a
// straight ramp under constant level, position and frequency. Every dense
// interval's signal is a weighted sum of at most four periodic tables read
// along a straight line of table positions; the reader walks the cells the
// line crosses, takes each piece's moments from the cell's data (and long
// aligned runs from the frame's moment tree at once), widens each
// interval's moments by its read allowance and admits them only within the
// accuracy target. Fixed-size records; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/interval/affine_moments.hpp"
#include "core/interval/enclosure.hpp"
#include "core/interval/moment_tree.hpp"
#include "core/synth/phase/enclosure_kernels.hpp"
#include "core/synth/phase/integration_controls.hpp"
#include "core/synth/phase/mixture_classification.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"
#include "core/synth/sources/phase_windows.hpp"

namespace veltrane::synth {

struct PeriodicTableEntry;

// One classified frame as the reader sees it.
struct ReaderComponent {
  const PeriodicTableEntry* entry = nullptr;
  // Absent when the binding keeps no tree for the frame.
  const interval::MomentTree* tree = nullptr;
  interval::Enclosure weight{};
};

struct ReaderComponents {
  std::array<ReaderComponent, kMaximumMixtureComponents> items{};
  std::size_t count = 0;
  // The rule tables of the cell pieces' moments.
  const interval::AffineMomentTables* tables = nullptr;
};

// The eight values when every one is finite.
std::optional<Doubles8> finite_moment_values(const Doubles8& values) noexcept;

// A[m] += weight x moments[m]; true when all eight sums are finite.
bool accumulate_weighted_moments(Enclosures8& accumulator, const interval::Enclosure& weight,
                                 const Enclosures8& moments) noexcept;

// The moments widened by [-f, f] with their midpoints and radii, when f is
// finite and not negative and every radius is finite and at most `target`.
std::optional<IntervalMoments> admit_reader_interval(const Enclosures8& moments, double f,
                                                     double target) noexcept;

// Declined is absent; a counter overflow is the error.
using ReaderMomentsOutcome = std::optional<tl::expected<Enclosures8, PhaseMixtureIntegrationError>>;

// The moments of interval i, by moment-tree blocks where `use_blocks`
// allows and cell pieces elsewhere.
ReaderMomentsOutcome accumulate_reader_moments(const ReaderComponents& components,
                                               const PhaseStepWindow& phase, std::uint64_t i,
                                               std::uint8_t avx2_kernels, PhaseMixtureWork& work,
                                               bool use_blocks);

// Every interval of [start, end) into the scratch's results (the others all
// zero) with the candidate panel total; absent when declined. The scratch
// also lends its moment rule tables.
std::optional<MixtureIntegrationOutcome> read_affine_cells(
    const MixtureIntegrationContext& context, const AffinePhaseCarrier& carrier,
    const MixtureClassification& classification, std::uint64_t start, std::uint64_t end, double d,
    MixtureIntegrationScratch& scratch);

}  // namespace veltrane::synth
