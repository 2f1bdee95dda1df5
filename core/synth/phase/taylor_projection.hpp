// Taylor composition over one panel of a dense interval: the 8 x 24
// projection of a 24-term Taylor expansion in the panel's normalized
// variable u onto the panel's eight degree-7 Bernstein moments, the powers
// of the panel's phase deviation, the phase in table samples of one
// component with its amplitude series, and the truncated products and
// compositions of interval series these are made of. Fixed-size records on
// the audio thread; nothing allocates. Exact zeros are skipped in every
// product so they stay exact.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/interval/periodic_table.hpp"
#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kTaylorTerms = 24;
inline constexpr std::size_t kComposedTerms = 25;

using MonomialMoments = std::array<interval::Enclosure, 31>;
// Kernel r: the coefficients of b_r(m + c u) in u.
using BasisKernels = std::array<std::array<interval::Enclosure, 8>, 8>;
using TaylorValues = std::array<interval::Enclosure, kTaylorTerms>;
using ComposedSeries = std::array<interval::Enclosure, kComposedTerms>;
using PowerRows = std::array<TaylorValues, kTaylorTerms>;

// M[j] = S (B^(j+1) - A^(j+1)) / (j + 1), j = 0 .. 30.
MonomialMoments monomial_moments(const interval::Enclosure& a, const interval::Enclosure& b,
                                 const interval::Enclosure& s) noexcept;

// Coefficient i (at most 8) times the running power, which then takes one
// more factor h.
interval::Enclosure power_scaled_coefficient(std::span<const interval::Enclosure> coefficients,
                                             interval::Enclosure& running_power,
                                             const interval::Enclosure& h, std::size_t i);

// Row r (at most 7) of the projection matrix from the scaled kernels.
TaylorValues basis_moment_row(const BasisKernels& kernels, const MonomialMoments& moments,
                              const interval::Enclosure& initial, std::size_t r);

// initial + sum over i of values[i] matrix[r][i], in order of i.
interval::Enclosure taylor_projection_rows(const TaylorValues& values,
                                           const ProjectionMatrix& matrix,
                                           const interval::Enclosure& initial, std::size_t r);

// The eight projections of 24 Taylor values. The packed form adds each
// nonzero value times a column into all eight sums at once; both give the
// same enclosures.
std::array<interval::Enclosure, 8> project_taylor_values(const TaylorValues& values,
                                                         const ProjectionMatrix& matrix,
                                                         std::uint8_t avx2_kernels);

// The first N = out.size() (24 or 25) terms of a b.
void truncated_series_product(std::span<const interval::Enclosure> a,
                              std::span<const interval::Enclosure> b,
                              std::span<interval::Enclosure> out);

// The step form of the same projection: the packed-kernel flag, the 24
// coefficients and the 8 x 24 rows. A NaN operand makes its rows the whole
// line.
std::array<interval::Enclosure, 8> project_taylor_enclosure(std::uint8_t packed,
                                                            const TaylorValues& coefficients,
                                                            const ProjectionMatrix& rows);

// 24 terms of a (its first 24 used) times b; level 1 accumulates each row
// with the packed kernel, with the same result.
TaylorValues series_product(std::uint8_t avx2_kernels, std::span<const interval::Enclosure> a,
                            std::span<const interval::Enclosure> b);

// sum over i < min(count, 25) of a_i B^i, truncated to 25 terms; B holds its
// first `b_count` terms.
ComposedSeries compose_series(std::span<const interval::Enclosure> a, std::size_t count,
                              std::span<const interval::Enclosure> b, std::size_t b_count);

// The channel an amplitude factor reads; a value past `Frequency` reads the
// frequency channel too. Not the weights' own selector
// (`MixtureWeightSelector`), which names a weight's variable.
enum class AmplitudeChannel : std::uint8_t {
  Level = 0,
  Position = 1,
  Frequency = 2,
};

// An amplitude factor derived from one channel: factor x channel + offset.
struct AmplitudeDescriptor {
  interval::Enclosure factor{};
  interval::Enclosure offset{};
  AmplitudeChannel selector = AmplitudeChannel::Level;
};

// The base polynomial followed by one polynomial per descriptor (at most
// two); absent when a mapping or the packing refuses.
std::optional<PackedPolynomialSet> pack_derived_polynomials(
    const CoefficientArray& base, const CoefficientArray& second, const CoefficientArray& third,
    std::span<const AmplitudeDescriptor> descriptors, std::size_t count);

// The product of the packed polynomials as 25 terms; absent when a term is
// not finite. A count outside 1 .. 3 is an internal error.
std::optional<ComposedSeries> amplitude_series_product(const PackedPolynomialSet& packed);

// Fails only when the basis re-expansion refuses.
tl::expected<ProjectionMatrix, PhaseMixtureFailure> build_projection_matrix(
    const IntervalCell& cell);

struct TaylorProjection {
  const IntervalCell* cell = nullptr;
  // Row n is the phase deviation series to the n-th power; only
  // `row_count` rows are filled.
  PowerRows* rows = nullptr;
  std::size_t row_count = 0;
  // The source's whole-interval matrix; null when the panel has its own.
  const ProjectionMatrix* matrix = nullptr;
  ProjectionMatrix own_matrix{};
};

const ProjectionMatrix& projection_matrix(const TaylorProjection& projection) noexcept;

// [0, c1, ..., c19] of the cell's total phase channel.
CoefficientArray phase_deviation_series(const IntervalCell& cell) noexcept;

// Rows 0 .. 23 into `rows`. The whole interval [+0, 1] reads the source's
// slot, filling it on first use.
tl::expected<TaylorProjection, PhaseMixtureFailure> prepare_taylor_projection(
    const IntervalCell& cell, PowerRows& rows);
// Rows 0 .. 7, with every bound of the rows and the matrix finite.
tl::expected<TaylorProjection, PhaseMixtureFailure> prepare_finite_taylor_projection(
    const IntervalCell& cell, PowerRows& rows);

// The total phase over the cell.
std::optional<interval::Enclosure> cell_phase_value(const IntervalCell& cell);

struct TablePhaseSeries {
  const IntervalCell* cell = nullptr;
  // The table cell the panel's phase stays in.
  const interval::CellPolynomial* entry = nullptr;
  // M c0 - b, clamped into [0, 1].
  interval::Enclosure fraction{};
  interval::Enclosure length{};
  // [0, M c1, ..., M c19].
  CoefficientArray deviation{};
  PackedPolynomialSet amplitude_polynomials{};
  ComposedSeries amplitude{};
};

std::optional<TablePhaseSeries> prepare_table_phase(
    const IntervalCell& cell, const interval::CellPolynomial* entry, std::uint64_t table_length,
    std::int64_t base_cell, std::span<const AmplitudeDescriptor> descriptors, std::size_t count);

}  // namespace veltrane::synth
