/*
 * Encloses the value and scaled derivatives, up to order 24, of a harmonic series over a phase
 * interval. Preparation runs first: one shared table holds the frequency ratios for each harmonic,
 * and each model copies its coefficients, shares that table and stores a bound per order.
 * Evaluation then encloses the first harmonic's phasor in a disk, multiplies it up harmonic by
 * harmonic, and adds each model's terms by a two-step recurrence. The finished sums are cut to the
 * stored bounds. Rounding goes outward throughout so that the exact values stay inside.
 */
#include "core/interval/taylor_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/interval/trig.hpp"

namespace veltrane::interval {
namespace {

using base::next_down;
using base::next_up;

constexpr Enclosure kZero{0.0, 0.0};
constexpr std::uint64_t kRowBytes = sizeof(HarmonicTaylorRow);
// With centre coordinates in [-1, 1], a point of the unit circle is at most 1 + sqrt(2), about
// 2.41, from the centre. A cap of 4 therefore excludes no phasor and replaces an infinite radius.
constexpr double kLargestRadius = 4.0;

// The rows are built by placement new and no destructor is run for them; releasing the block is
// enough only under this condition.
static_assert(std::is_trivially_destructible_v<HarmonicTaylorRow>);

// Allocates a shared table's record with room for its rows after it, so that
// the table is one allocation; `rows` receives where the rows go.
template <class T>
struct TrailingRowsAllocator {
  using value_type = T;

  TrailingRowsAllocator(std::uint64_t bytes, void** where) noexcept
      : trailing_bytes(bytes), rows(where) {}
  // allocate_shared rebinds the allocator to its own control block type, so the conversion must
  // carry both the extra size and the output slot.
  template <class U>
  TrailingRowsAllocator(const TrailingRowsAllocator<U>& other) noexcept  // NOLINT
      : trailing_bytes(other.trailing_bytes), rows(other.rows) {}

  T* allocate(std::size_t count) {
    constexpr std::size_t kAlign = alignof(HarmonicTaylorRow);
    // Rounds the record size up to the row alignment: 100 bytes at alignment 8 become 107 / 8 * 8
    // = 104.
    const std::size_t head = (count * sizeof(T) + kAlign - 1) / kAlign * kAlign;
    // Plain operator new promises only the default alignment, which the record must not exceed.
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    void* block = ::operator new(head + trailing_bytes);
    *rows = static_cast<std::byte*>(block) + head;
    return static_cast<T*>(block);
  }
  // One release frees the record and its rows. The output slot must not be touched here, since it
  // is a local of the preparing function and is gone by then.
  void deallocate(T* block, std::size_t) noexcept { ::operator delete(static_cast<void*>(block)); }

  template <class U>
  bool operator==(const TrailingRowsAllocator<U>& other) const noexcept {
    return rows == other.rows;
  }

  std::uint64_t trailing_bytes;
  void** rows;
};

double magnitude(const Enclosure& e) { return std::max(std::fabs(e.lower), std::fabs(e.upper)); }

bool coefficient_nonzero(const HarmonicCoefficient& c) { return c.re != 0.0 || c.im != 0.0; }

// A point times an enclosure; zero when either is zero.
Enclosure point_times(double p, const Enclosure& e) {
  // Tested before multiplying, because zero times an infinite end would give NaN instead of the
  // exact zero wanted here.
  if (p == 0.0 || is_exact_zero(e)) return kZero;
  if (!std::isfinite(p)) return interval_mul_outward({p, p}, e);
  const double l = p * e.lower;
  const double u = p * e.upper;
  // A negative p swaps the ends: -2 times [1, 3] gives products -2 and -6, ordered to [-6, -2] and
  // then widened by one step each way.
  return {next_down(std::min(l, u)), next_up(std::max(l, u))};
}

// Reads the tables through the model, which preparation tied together.
void ensure_present(const PeriodicTaylorModel* model) {
  base::ensure(model != nullptr && model->state != TaylorModelState::Absent,
               "batch Taylor models are present");
}

TaylorCoefficientEnclosures zero_row() {
  TaylorCoefficientEnclosures row;
  row.present = 1;
  row.a.fill(kZero);
  return row;
}

TaylorCoefficientEnclosures taylor_fallback_row(const PeriodicTaylorModel& model) {
  // A model whose coefficients are all zero is known exactly even when no phasor could be formed;
  // other models get a default row.
  return model.state == TaylorModelState::Zero ? zero_row() : TaylorCoefficientEnclosures{};
}

template <std::size_t N>
TaylorCoefficientEnclosures finish_taylor_row(
    std::size_t k, const std::array<const PeriodicTaylorModel*, N>& models,
    const std::array<std::array<Enclosure, 25>, N>& sums) {
  base::ensure(k < N, "finished Taylor row is within the batch");
  const PeriodicTaylorModel& model = *models[k];
  if (model.state == TaylorModelState::Zero) return zero_row();
  TaylorCoefficientEnclosures row;
  for (const Enclosure& e : sums[k]) {
    // One unbounded order discards the entire row, which is returned before present is set.
    if (!std::isfinite(e.lower) || !std::isfinite(e.upper)) return row;
  }
  row.present = 1;
  for (std::size_t m = 0; m < 25; ++m) {
    const double bound = model.derivative_bounds[m];
    // Written as a negation so that a NaN bound also lands here.
    if (!(bound >= 0.0)) {
      row.a[m] = kWholeLine;
      continue;
    }
    // The true coefficient lies both in the sum and in [-bound, bound], so cutting loses nothing:
    // bound 2 and sum [-3, 1] give [-2, 1].
    row.a[m] = {std::min(bound, std::max(-bound, sums[k][m].lower)),
                std::min(bound, std::max(-bound, sums[k][m].upper))};
  }
  return row;
}

}  // namespace

HarmonicTaylorRow harmonic_taylor_row(std::uint64_t n, const Enclosure& two_pi) noexcept {
  const double nd = static_cast<double>(n);
  // Entry 0 is the angular frequency of harmonic n; entry q is its square over q(q + 1). For n = 1
  // these are about 6.283, then 39.478 / 2 = 19.739 and 39.478 / 6 = 6.580.
  const double p = nd * two_pi.lower;
  const double q = nd * two_pi.upper;
  const Enclosure omega{next_down(std::min(p, q)), next_up(std::max(p, q))};
  const Enclosure squared = interval_mul_outward(omega, omega);
  HarmonicTaylorRow row;
  row[0] = omega;
  for (int q = 1; q <= 23; ++q) {
    const double divisor = static_cast<double>(q * (q + 1));
    row[q] = interval_div_outward(squared, {divisor, divisor});
  }
  return row;
}

std::shared_ptr<const HarmonicTaylorTable> prepare_harmonic_taylor_table(
    std::uint64_t harmonic_count, std::uint64_t planned_bytes,
    std::optional<storage::SynthesisReservation> reservation) {
  // Dividing the limit tests the product without computing it, so the multiplications below cannot
  // wrap.
  const bool overflows = harmonic_count > std::numeric_limits<std::uint64_t>::max() / kRowBytes;
  base::ensure(!overflows, "harmonic Taylor table size fits 64 bits");
  const std::uint64_t allocations = planned_bytes != 0 ? 1 : 0;
  // A table whose rows would not be what the reservation accounts for is
  // refused as well, so plan and allocation always agree.
  const bool matches = planned_bytes == harmonic_count * kRowBytes &&
                       (!reservation || (reservation->bytes() == planned_bytes &&
                                         reservation->allocations() == allocations));
  if (!matches) {
    // On refusal the reservation is handed back before returning null.
    if (reservation) storage::release_synthesis_reservation(std::move(*reservation));
    return nullptr;
  }
  void* rows = nullptr;
  // The allocator writes the address of the row storage into rows during this call, so rows is
  // usable only afterwards.
  auto table = std::allocate_shared<HarmonicTaylorTable>(
      TrailingRowsAllocator<HarmonicTaylorTable>{harmonic_count * kRowBytes, &rows});
  table->two_pi = {next_down(2.0 * pi_enclosure.lower), next_up(2.0 * pi_enclosure.upper)};
  auto* first = static_cast<HarmonicTaylorRow*>(rows);
  // Harmonic n goes to index n - 1, the same index its coefficient has in a model.
  for (std::uint64_t n = 1; n <= harmonic_count; ++n) {
    ::new (static_cast<void*>(first + (n - 1)))
        HarmonicTaylorRow(harmonic_taylor_row(n, table->two_pi));
  }
  // The span points into the table's own allocation, so the rows live exactly as long as the
  // shared record.
  table->rows = std::span<const HarmonicTaylorRow>(first, harmonic_count);
  if (reservation) table->reservation = std::move(*reservation);
  return table;
}

PeriodicTaylorModel taylor_preparation(std::span<const HarmonicCoefficient> harmonics,
                                       std::shared_ptr<const HarmonicTaylorTable> table,
                                       std::uint64_t declared_count, std::uint64_t /*unused*/) {
  PeriodicTaylorModel model;
  const std::size_t count = harmonics.size();
  // Each refusal returns a default model. The state is assigned last, so a caller cannot see a
  // half-prepared model as ready.
  if (count == 0 || !table || table->rows.size() < count || declared_count != count) return model;
  for (const HarmonicCoefficient& c : harmonics) {
    if (!std::isfinite(c.re) || !std::isfinite(c.im)) return model;
  }
  const bool zero = std::none_of(harmonics.begin(), harmonics.end(), coefficient_nonzero);

  std::array<Enclosure, 25> sums;
  sums.fill(kZero);
  for (std::size_t j = 0; j < count; ++j) {
    const HarmonicCoefficient& c = harmonics[j];
    if (!coefficient_nonzero(c)) continue;
    // |re| + |im| bounds the modulus without a square root, and the factor 2 matches the term 2
    // Re(c e^(iwt)). For c = 3 + 4i this gives 14, above the true amplitude 10.
    const Enclosure sum =
        interval_add_outward(point_enclosure(std::fabs(c.re)), point_enclosure(std::fabs(c.im)));
    const Enclosure amp{next_down(2.0 * sum.lower), next_up(2.0 * sum.upper)};
    sums[0] = interval_add_zero_aware(sums[0], amp);
    const Enclosure& omega = table->rows[j][0];
    Enclosure term = amp;
    for (int k = 1; k <= 24; ++k) {
      const double kd = k;
      // Multiplying by omega / k each time makes term equal amp * omega^k / k!, the largest size
      // of this harmonic's order-k Taylor coefficient.
      term = interval_mul_outward(term, interval_div_outward(omega, {kd, kd}));
      sums[k] = interval_add_zero_aware(sums[k], term);
    }
  }
  for (std::size_t k = 0; k < 25; ++k) {
    model.derivative_bounds[k] = sums[k].upper;
    if (!std::isfinite(sums[k].upper)) {
      // Clears the orders already written, so a refused model carries no partial bounds.
      model.derivative_bounds = {};
      return model;
    }
  }
  model.harmonics.assign(harmonics.begin(), harmonics.end());
  // Shared ownership keeps the rows alive for evaluation, which uses a raw pointer. After the move
  // two_pi has to be read through the model, as the parameter is empty.
  model.table = std::move(table);
  model.two_pi = model.table->two_pi;
  model.state = zero ? TaylorModelState::Zero : TaylorModelState::General;
  return model;
}

Enclosure interval_neg_outward(const Enclosure& x) noexcept {
  // Negating finite numbers is exact, so [1, 3] becomes [-3, -1] without widening. Ends that are
  // infinite or out of order are sorted and widened instead.
  if (is_finite_ordered(x)) return {-x.upper, -x.lower};
  if (std::isnan(x.lower) || std::isnan(x.upper)) return kWholeLine;
  const double p = -x.upper, q = -x.lower;
  return {next_down(std::min(p, q)), next_up(std::max(p, q))};
}

ComplexEnclosure complex_times_phasor(double re, double im, const Enclosure& cosine,
                                      const Enclosure& sine) noexcept {
  const Enclosure re_c = point_times(re, cosine);
  const Enclosure im_s = point_times(im, sine);
  const Enclosure re_s = point_times(re, sine);
  const Enclosure im_c = point_times(im, cosine);
  Enclosure real;
  // A part that is exactly zero skips the subtraction, so a purely real or imaginary coefficient
  // avoids one outward rounding.
  if (is_exact_zero(im_s)) {
    real = re_c;
  } else if (is_exact_zero(re_c)) {
    real = interval_neg_outward(im_s);
  } else {
    real = interval_sub_outward(re_c, im_s);
  }
  return {real, interval_add_zero_aware(re_s, im_c)};
}

PhasorDisk phasor_disk_from_enclosures(const Enclosure& cosine, const Enclosure& sine) noexcept {
  // Halving before adding avoids overflow. The midpoint may be rounded, but h and r are measured
  // from the rounded centre and so account for it.
  const double x = 0.5 * cosine.lower + 0.5 * cosine.upper;
  const double y = 0.5 * sine.lower + 0.5 * sine.upper;
  const double h = magnitude(interval_sub_outward(cosine, {x, x}));
  const double r = magnitude(interval_sub_outward(sine, {y, y}));
  // The sum of the two half-widths bounds the diagonal: 0.03 and 0.04 give 0.07, where the
  // distance is 0.05.
  return {x, y, std::min(interval_add_outward({h, h}, {r, r}).upper, kLargestRadius)};
}

PhasorDisk phasor_disk_product(const PhasorDisk& p1, const PhasorDisk& p2) noexcept {
  const ComplexEnclosure exact = complex_times_phasor(p1.x, p1.y, {p2.x, p2.x}, {p2.y, p2.y});
  // The new centre is rounded and clamped, while ex and ey measure its distance from the enclosed
  // exact product, so both shifts end up in the radius.
  const double x = std::clamp(p1.x * p2.x - p1.y * p2.y, -1.0, 1.0);
  const double y = std::clamp(p1.y * p2.x + p1.x * p2.y, -1.0, 1.0);
  const double ex = magnitude(interval_sub_outward(exact.re, {x, x}));
  const double ey = magnitude(interval_sub_outward(exact.im, {y, y}));
  // |u1 u2 - c1 c2| <= z2 + |c2| z1 <= z1 + z2 + z1 z2 for unit u1, u2.
  const Enclosure s = interval_add_outward({p1.radius, p1.radius}, {p2.radius, p2.radius});
  const Enclosure p = interval_mul_outward({p1.radius, p1.radius}, {p2.radius, p2.radius});
  const double e = interval_add_outward({ex, ex}, {ey, ey}).upper;
  // Radii 0.1 and 0.2 give 0.3 + 0.02 = 0.32, plus the centre error e.
  const Enclosure d = interval_add_outward(interval_add_outward(s, p), {e, e});
  return {x, y, std::min(d.upper, kLargestRadius)};
}

PhasorEnclosures phasor_disk_enclosures(const PhasorDisk& disk) {
  // Also refuses a NaN radius, which the cap on radii would let through.
  base::ensure(std::isfinite(disk.radius) && disk.radius >= 0.0,
               "phasor disk radius is finite and not negative");
  const Enclosure spread{-disk.radius, disk.radius};
  const Enclosure c = interval_add_outward({disk.x, disk.x}, spread);
  const Enclosure s = interval_add_outward({disk.y, disk.y}, spread);
  // Cosine and sine stay within [-1, 1], so the box around the disk can be cut there: x = 0.95
  // with radius 0.1 gives [0.85, 1].
  return {{std::clamp(c.lower, -1.0, 1.0), std::clamp(c.upper, -1.0, 1.0)},
          {std::clamp(s.lower, -1.0, 1.0), std::clamp(s.upper, -1.0, 1.0)}};
}

std::optional<PhasorDisk> base_phasor(const Enclosure& two_pi, double a, double b) {
  const double m = 0.5 * a + 0.5 * b;
  if (!std::isfinite(m)) return std::nullopt;
  const double r1 = magnitude(interval_sub_outward({m, m}, {a, a}));
  const double r2 = magnitude(interval_sub_outward({b, b}, {m, m}));
  // The midpoint is rounded, so the two half-widths can differ and the larger one has to cover
  // both sides.
  const double v = std::max(r1, r2);
  const auto pair = interval_sin_cos_turns({m, m});
  if (!pair) return std::nullopt;
  const PhasorDisk centre = phasor_disk_from_enclosures(pair->cosine, pair->sine);
  // |e^(is) - e^(it)| <= |s - t| bounds the excursion over the interval.
  double w = kLargestRadius;
  const double p = two_pi.lower * v;
  const double q = two_pi.upper * v;
  if (std::isfinite(v) && !std::isnan(p) && !std::isnan(q)) {
    // For a = 0.1 and b = 0.2 the half-width 0.05 gives an excursion of about 0.314. If v is not
    // finite, w keeps the cap, which covers the circle.
    w = std::min(next_up(std::max(p, q)), kLargestRadius);
  }
  // By the triangle inequality the error of the centre and the excursion add up.
  const double radius =
      std::min(interval_add_outward({centre.radius, centre.radius}, {w, w}).upper, kLargestRadius);
  return PhasorDisk{centre.x, centre.y, radius};
}

template <std::size_t N>
std::array<TaylorCoefficientEnclosures, N> taylor_batch_evaluate(
    const std::array<const PeriodicTaylorModel*, N>& models, double a, double b) {
  static_assert(N >= 1 && N <= 4);
  for (const PeriodicTaylorModel* model : models) ensure_present(model);
  std::array<TaylorCoefficientEnclosures, N> rows{};
  // Comes before the zero models are considered, so with a non-finite end they too get default
  // rows.
  if (!std::isfinite(a) || !std::isfinite(b)) return rows;
  std::size_t first_general = N;
  for (std::size_t k = 0; k < N; ++k) {
    if (models[k]->state == TaylorModelState::General) {
      first_general = k;
      break;
    }
  }
  if (first_general == N) {
    rows.fill(zero_row());
    return rows;
  }

  // The table of the longest model (the later one on a tie) serves all.
  std::size_t harmonic_count = 0;
  const HarmonicTaylorTable* table = nullptr;
  for (const PeriodicTaylorModel* model : models) {
    if (model->state != TaylorModelState::General) continue;
    // Row j depends on the harmonic number and two_pi, not on a model's coefficients, so the
    // longest model's table also covers the shorter ones.
    if (model->harmonics.size() >= harmonic_count) {
      harmonic_count = model->harmonics.size();
      table = model->table.get();
    }
  }
  base::ensure(table != nullptr && table->rows.size() >= harmonic_count,
               "batch Taylor models fit the batch's table");

  const auto base = base_phasor(models[first_general]->two_pi, a, b);
  if (!base) {
    for (std::size_t k = 0; k < N; ++k) rows[k] = taylor_fallback_row(*models[k]);
    return rows;
  }

  std::array<std::array<Enclosure, 25>, N> sums;
  for (auto& row : sums) row.fill(kZero);
  PhasorDisk current = *base;
  for (std::size_t j = 0; j < harmonic_count; ++j) {
    // After this step current encloses the phasor of harmonic j + 1. It has to advance before the
    // skip below, because the next product builds on it even when no model uses this harmonic.
    if (j >= 1) current = phasor_disk_product(current, *base);
    bool any = false;
    for (const PeriodicTaylorModel* model : models) {
      any = any || (j < model->harmonics.size() && coefficient_nonzero(model->harmonics[j]));
    }
    if (!any) continue;
    const PhasorEnclosures phasor = phasor_disk_enclosures(current);
    const HarmonicTaylorRow& ratios = table->rows[j];
    for (std::size_t k = 0; k < N; ++k) {
      const PeriodicTaylorModel& model = *models[k];
      // Models may differ in length and have gaps, so each one takes part only where it has a
      // nonzero coefficient.
      if (j >= model.harmonics.size() || !coefficient_nonzero(model.harmonics[j])) continue;
      const HarmonicCoefficient& c = model.harmonics[j];
      const ComplexEnclosure value = complex_times_phasor(c.re, c.im, phasor.cosine, phasor.sine);
      std::array<Enclosure, 25>& acc = sums[k];
      // h^(m + 2) / (m + 2)! = -omega^2 / ((m + 1)(m + 2)) h^(m) / m!, from
      // h and h' of this harmonic.
      std::array<Enclosure, 25> t;
      t[0] = interval_scale_outward(value.re, 2.0);
      // Differentiating 2 Re(c e^(iwt)) gives -2w Im(c e^(iwt)), hence the imaginary part, the
      // frequency in entry 0 and the sign.
      t[1] = interval_neg_outward(
          interval_mul_zero_aware(interval_scale_outward(value.im, 2.0), ratios[0]));
      acc[0] = interval_add_zero_aware(acc[0], t[0]);
      acc[1] = interval_add_zero_aware(acc[1], t[1]);
      for (std::size_t m = 2; m < 25; ++m) {
        // Even orders descend from t[0] and odd ones from t[1]. For m = 3 entry 2 holds omega^2 /
        // 6, so t[3] = -t[1] * omega^2 / 6; m = 24 uses the last entry filled, 23.
        t[m] = interval_neg_outward(interval_mul_zero_aware(t[m - 2], ratios[m - 1]));
        acc[m] = interval_add_zero_aware(acc[m], t[m]);
      }
    }
  }
  for (std::size_t k = 0; k < N; ++k) rows[k] = finish_taylor_row<N>(k, models, sums);
  return rows;
}

// The template body is visible only in this source, so other code can link just these sizes.
// Supporting a larger batch takes another instantiation and a wider static_assert.
template std::array<TaylorCoefficientEnclosures, 1> taylor_batch_evaluate<1>(
    const std::array<const PeriodicTaylorModel*, 1>&, double, double);
template std::array<TaylorCoefficientEnclosures, 2> taylor_batch_evaluate<2>(
    const std::array<const PeriodicTaylorModel*, 2>&, double, double);
template std::array<TaylorCoefficientEnclosures, 3> taylor_batch_evaluate<3>(
    const std::array<const PeriodicTaylorModel*, 3>&, double, double);
template std::array<TaylorCoefficientEnclosures, 4> taylor_batch_evaluate<4>(
    const std::array<const PeriodicTaylorModel*, 4>&, double, double);

}  // namespace veltrane::interval
