// Periodic Taylor models: for f(x) = sum over n of 2 Re(c_n e^(2 pi i n x))
// and any interval [a, b] of x, enclosures a_0 .. a_24 of f^(k)(x) / k! valid
// for every x in [a, b]. A bank shares one table of 2 pi n and the recurrence
// ratios; each frame's model keeps its harmonics and global derivative
// bounds. Preparation allocates; batch evaluation of up to four models shares
// one phasor recurrence and allocates nothing (audio thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/interval/bernstein_fourier.hpp"
#include "core/interval/enclosure.hpp"
#include "core/interval/harmonic_coefficient.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::interval {

// Entry 0 encloses omega_n = 2 pi n; entry q (1 .. 23) omega_n^2 / (q (q + 1)).
using HarmonicTaylorRow = std::array<Enclosure, 24>;
static_assert(sizeof(HarmonicTaylorRow) == 384);

struct HarmonicTaylorTable {
  // Row n - 1 for harmonic n, held in the table's own allocation.
  std::span<const HarmonicTaylorRow> rows;
  Enclosure two_pi{};
  // Accounts for the rows; given back with the last reference to the table.
  storage::SynthesisReservation reservation;
};

// Builds the table for H harmonics, its record and rows in one allocation.
// The reservation, when budgeted, must hold exactly `planned_bytes` (H x 384)
// in exactly one allocation (none for zero bytes); otherwise it is given back
// at once and the table is absent (null).
std::shared_ptr<const HarmonicTaylorTable> prepare_harmonic_taylor_table(
    std::uint64_t harmonic_count, std::uint64_t planned_bytes,
    std::optional<storage::SynthesisReservation> reservation);

// Fills one row for harmonic n.
HarmonicTaylorRow harmonic_taylor_row(std::uint64_t n, const Enclosure& two_pi) noexcept;

enum class TaylorModelState : std::uint8_t {
  General = 0,
  // Every coefficient is exactly zero, so f is identically zero.
  Zero = 1,
  // Preparation refused; never evaluated.
  Absent = 2,
};

struct PeriodicTaylorModel {
  std::vector<HarmonicCoefficient> harmonics;
  std::shared_ptr<const HarmonicTaylorTable> table;
  // |f^(k)(x)| / k! <= B_k for every x; finite and >= 0.
  std::array<double, 25> derivative_bounds{};
  Enclosure two_pi{};
  TaylorModelState state = TaylorModelState::Absent;
};
// What one model record occupies, for the wavetable storage plan.
inline constexpr std::uint64_t kPeriodicTaylorModelRecordBytes = sizeof(PeriodicTaylorModel);

// The model of one frame. Refused (state Absent) for an empty list, a table
// with fewer rows than harmonics, a declared count other than the list's
// length, a coefficient that is not finite, or a bound that overflows.
// `unused` is accepted and not read.
PeriodicTaylorModel taylor_preparation(std::span<const HarmonicCoefficient> harmonics,
                                       std::shared_ptr<const HarmonicTaylorTable> table,
                                       std::uint64_t declared_count, std::uint64_t unused);

// One row of a batch result.
struct TaylorCoefficientEnclosures {
  // 1 present, 0 absent.
  std::uint64_t present = 0;
  std::array<Enclosure, 25> a{};
};

// A point (x, y) in [-1, 1]^2 and a radius in [0, 4]: a disk known to contain
// a unit phasor.
struct PhasorDisk {
  double x;
  double y;
  double radius;
};

// Rows for N = 1 .. 4 models over [a, b], row k for model k. Every model must
// be present (General or Zero) and no longer than the table the batch uses
// (internal errors otherwise).
template <std::size_t N>
std::array<TaylorCoefficientEnclosures, N> taylor_batch_evaluate(
    const std::array<const PeriodicTaylorModel*, N>& models, double a, double b);

extern template std::array<TaylorCoefficientEnclosures, 1> taylor_batch_evaluate<1>(
    const std::array<const PeriodicTaylorModel*, 1>&, double, double);
extern template std::array<TaylorCoefficientEnclosures, 2> taylor_batch_evaluate<2>(
    const std::array<const PeriodicTaylorModel*, 2>&, double, double);
extern template std::array<TaylorCoefficientEnclosures, 3> taylor_batch_evaluate<3>(
    const std::array<const PeriodicTaylorModel*, 3>&, double, double);
extern template std::array<TaylorCoefficientEnclosures, 4> taylor_batch_evaluate<4>(
    const std::array<const PeriodicTaylorModel*, 4>&, double, double);

// The batch's helpers.
std::optional<PhasorDisk> base_phasor(const Enclosure& two_pi, double a, double b);
PhasorDisk phasor_disk_from_enclosures(const Enclosure& cosine, const Enclosure& sine) noexcept;
PhasorDisk phasor_disk_product(const PhasorDisk& p1, const PhasorDisk& p2) noexcept;
// Cosine and sine enclosures; the radius must be finite and >= 0.
struct PhasorEnclosures {
  Enclosure cosine;
  Enclosure sine;
};
PhasorEnclosures phasor_disk_enclosures(const PhasorDisk& disk);
// Re and Im of (re + i im)(C + i S).
ComplexEnclosure complex_times_phasor(double re, double im, const Enclosure& cosine,
                                      const Enclosure& sine) noexcept;
// [-upper, -lower], exact when finite and ordered, outward otherwise.
Enclosure interval_neg_outward(const Enclosure& x) noexcept;

}  // namespace veltrane::interval
