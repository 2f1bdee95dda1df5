/*
 * Evaluates control-channel polynomials and their derivatives as intervals, using Horner's scheme
 * over cached binomial products. Each product is read through product(), which maps (n, k) to a
 * table cell and computes it on the first read; taylor_coefficient() sums one order from those
 * cells, while the packed path sweeps all orders row by row. The in-cell readers turn a cell
 * number and a position inside it into a centred time, evaluate there, and give up on any
 * non-finite bound. Tables are written through pointers held by const views, so even a reader of a
 * const source changes them.
 */
#include "core/synth/phase/channels.hpp"

#include <cmath>
#include <span>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/synth/phase/enclosure_kernels.hpp"

namespace veltrane::synth {
namespace channels_detail {

using interval::Enclosure;
using interval::interval_add_zero_aware;
using interval::interval_mul_outward;
using interval::interval_mul_zero_aware;
using interval::is_exact_zero;

constexpr Enclosure kZero{0.0, 0.0};
constexpr Enclosure kOne{1.0, 1.0};

// The rows of the triangle lie end to end, row n holding k = 0..n, so n(n + 1)/2 cells come before
// it: (3, 2) is cell 6 + 2 = 8. This needs k <= n, since a larger k would land in a later row.
std::uint64_t cell_index(const DerivativeProductTable&, std::uint64_t n, std::uint64_t k) {
  return n * (n + 1) / 2 + k;
}
std::uint64_t cell_index(const ValueProductTable&, std::uint64_t n, std::uint64_t) { return n; }
// A constant term has no first derivative, so n = 1 takes cell 0. At n = 0 the unsigned
// subtraction would wrap; the summation at order 1 never goes below n = 1.
std::uint64_t cell_index(const SlopeProductTable&, std::uint64_t n, std::uint64_t) { return n - 1; }

// Cell (n, k) of the view's table, filled on first read.
template <class Table>
Enclosure product(const ChannelViewOver<Table>& view, std::uint64_t n, std::uint64_t k) {
  const std::uint64_t index = cell_index(*view.table, n, k);
  base::check_index(index, Table::kCells);
  // A cell does not record which polynomial filled it. Table and polynomial must therefore stay
  // paired: a filled table attached to other coefficients would return the old products.
  ProductCell& cell = view.table->cells[index];
  if (cell.filled) return cell.value;
  return fill_product_cell(cell, *view.polynomial, n, k);
}

template <class Table>
Enclosure taylor_coefficient(const ChannelViewOver<Table>& view, std::uint64_t k,
                             const Enclosure& t) {
  const std::uint64_t d = view.order;
  if (d < k) return kZero;
  Enclosure acc = product(view, d, k);
  // The test sees n before the decrement, so the body runs for n = d - 1 down to k and the
  // unsigned counter also ends correctly at k = 0. With P for product, d = 3 and k = 1 start from
  // P(3, 1), then form acc t + P(2, 1) and acc t + P(1, 1). When d equals k no step runs and the
  // cell's value is returned as it is.
  for (std::uint64_t n = d; n-- > k;) {
    acc = interval_add_zero_aware(interval_mul_zero_aware(acc, t), product(view, n, k));
  }
  return acc;
}

// Multiplying by [1, 1] leaves the value alone but applies one more outward rounding. An exact
// zero skips it and so stays exactly [0, 0].
Enclosure widened(const Enclosure& value) noexcept {
  return is_exact_zero(value) ? value : interval_mul_outward(value, kOne);
}

template <std::size_t N>
bool all_finite(const std::array<Enclosure, N>& values) noexcept {
  for (const Enclosure& x : values) {
    if (!bounds_are_finite(x)) return false;
  }
  return true;
}

// A NaN fails the comparison and positive infinity fails the finiteness test.
bool valid_step(double step) noexcept { return step > 0.0 && std::isfinite(step); }

Enclosure step_scale(double step) noexcept {
  return interval::interval_div_outward(interval::point_enclosure(step), {32.0, 32.0});
}

const ChannelView& channel(const ValidatedMixtureSource& source, ControlChannel c) noexcept {
  return source.channels[index_of(c)];
}

// Both channels are scaled by the same running enclosure of h^k, starting from exactly 1, so entry
// 0 is paired with h^0 and entry 2 with h h.
std::array<CoefficientArray, 2> scaled_pair(const CoefficientArray& t0, const CoefficientArray& t1,
                                            const Enclosure& h) noexcept {
  std::array<CoefficientArray, 2> out;
  Enclosure power = kOne;
  for (std::size_t k = 0; k < kChannelCoefficients; ++k) {
    out[0][k] = interval_mul_zero_aware(t0[k], power);
    out[1][k] = interval_mul_zero_aware(t1[k], power);
    power = interval_mul_zero_aware(power, h);
  }
  return out;
}

}  // namespace channels_detail

using namespace channels_detail;

Enclosure fill_product_cell(ProductCell& cell, const ChannelPolynomial& polynomial, std::uint64_t n,
                            std::uint64_t k) {
  base::check_index(n, kChannelCoefficients);
  const Enclosure value = binomial_scaled_enclosure(polynomial.coefficients[n], n, k);
  base::ensure(!cell.filled, "control product cell is filled once");
  cell.value = value;
  cell.filled = true;
  return value;
}

Enclosure channel_control_products(const ChannelView& view, std::uint64_t k, const Enclosure& t) {
  return taylor_coefficient(view, k, t);
}

Enclosure channel_value_from_products(const ValueChannelView& view, std::uint64_t k,
                                      const Enclosure& t) {
  // The value table's index ignores k, so another order would share its cells and mix up products.
  // The check has to come before any cell is read or filled.
  base::ensure(k == 0, "value products are read at order 0");
  return taylor_coefficient(view, k, t);
}

Enclosure channel_slope_from_products(const SlopeChannelView& view, std::uint64_t k,
                                      const Enclosure& t) {
  // The slope table ignores k in the same way, and order 0 would also reach down to n = 0, where
  // its index wraps.
  base::ensure(k == 1, "slope products are read at order 1");
  return taylor_coefficient(view, k, t);
}

Enclosure channel_value_at(const ChannelView& view, const Enclosure& t) {
  // A constant channel bypasses both the table and the widening, so its cells stay as they were.
  if (view.order == 0) return view.polynomial->coefficients[0];
  return widened(taylor_coefficient(view, 0, t));
}

CoefficientArray channel_taylor_coefficients(const ChannelView& view, const Enclosure& t,
                                             bool packed) {
  CoefficientArray acc{};
  const std::uint64_t d = view.order;
  if (!packed || d == 0) {
    for (std::uint64_t k = 0; k < kChannelCoefficients; ++k)
      acc[k] = taylor_coefficient(view, k, t);
    return acc;
  }
  // Row d has products only for k <= d. The lanes above it keep their initial value, and the cap
  // keeps the writes inside the array.
  const std::uint64_t lanes = d + 1 < kChannelCoefficients ? d + 1 : kChannelCoefficients;
  for (std::uint64_t k = 0; k < lanes; ++k) acc[k] = product(view, d, k);
  const std::uint8_t level = interval::packed_kernel_level();
  CoefficientArray row{};
  // Row n updates lanes 0..n, so lane k gets its last update at n = k, just where the scalar loop
  // stops. For d = 2 the lanes start as row 2, row 1 then updates lanes 0 and 1, and row 0 updates
  // lane 0. Entries of row beyond n are left over from the row before; the span length n + 1 keeps
  // them out.
  for (std::uint64_t n = d; n-- > 0;) {
    for (std::uint64_t k = 0; k <= n; ++k) row[k] = product(view, n, k);
    interval::packed_horner_step(level, t, std::span<const Enclosure>(row.data(), n + 1),
                                 std::span<Enclosure>(acc.data(), n + 1));
  }
  return acc;
}

CoefficientArray channel_local_expansion(const ChannelView& view, const Enclosure& t,
                                         const Enclosure& h, bool packed) {
  CoefficientArray out{};
  Enclosure power = kOne;
  if (packed && view.order >= 1) {
    const CoefficientArray taylor = channel_taylor_coefficients(view, t, true);
    for (std::size_t k = 0; k < kChannelCoefficients; ++k) {
      out[k] = interval_mul_zero_aware(taylor[k], power);
      power = interval_mul_zero_aware(power, h);
    }
    return out;
  }
  // Packed reads of an order-0 channel also arrive here. Only e_0 is set, straight from the
  // coefficient, without filling a cell.
  if (view.order == 0) {
    out[0] = view.polynomial->coefficients[0];
    return out;
  }
  for (std::uint64_t k = 0; k < kChannelCoefficients; ++k) {
    out[k] = interval_mul_zero_aware(taylor_coefficient(view, k, t), power);
    power = interval_mul_zero_aware(power, h);
  }
  return out;
}

std::optional<Enclosure> cell_centred_time(std::uint64_t k, double lo, double hi) noexcept {
  if (k > 31 || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  if (!(0.0 <= lo && lo <= hi && hi <= 1.0)) return std::nullopt;
  const auto cell = static_cast<double>(k);
  // Computes (k + [lo, hi]) / 32 - 1/2. For k = 8, lo = 0 and hi = 0.5 this gives [8, 8.5], then
  // [0.25, 0.265625], then [-0.25, -0.234375], apart from the outward rounding.
  Enclosure s = interval::interval_add_outward({cell, cell}, {lo, hi});
  s = interval::interval_div_outward(s, {32.0, 32.0});
  // Outward rounding can push an end just past the sample, as at k = 0, lo = 0 or k = 31, hi = 1.
  // The exact position lies in [0, 1], so clamping drops no possible value.
  s = {std::min(std::max(s.lower, 0.0), 1.0), std::min(std::max(s.upper, 0.0), 1.0)};
  return interval::interval_sub_outward(s, {0.5, 0.5});
}

std::optional<Enclosure> channel1_value_in_cell(const ValidatedMixtureSource& source,
                                                std::uint64_t k, double lo, double hi) {
  const std::optional<Enclosure> t = cell_centred_time(k, lo, hi);
  if (!t) return std::nullopt;
  // Unlike channel_value_at(), this takes an order-0 channel through its product cell and widens
  // it too, so the two can return different enclosures of the same constant.
  const Enclosure v = widened(taylor_coefficient(channel(source, ControlChannel::Level), 0, *t));
  if (!bounds_are_finite(v)) return std::nullopt;
  return v;
}

std::optional<std::array<Enclosure, 2>> channels23_values_in_cell(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi) {
  const std::optional<Enclosure> t = cell_centred_time(k, lo, hi);
  if (!t) return std::nullopt;
  const std::array<Enclosure, 2> v{channel_value_at(channel(source, ControlChannel::Frequency), *t),
                                   channel_value_at(channel(source, ControlChannel::Position), *t)};
  if (!all_finite(v)) return std::nullopt;
  return v;
}

std::optional<std::array<Enclosure, 2>> channels01_values_in_cell(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step) {
  if (!valid_step(step)) return std::nullopt;
  const std::optional<Enclosure> t = cell_centred_time(k, lo, hi);
  if (!t) return std::nullopt;
  const std::array<Enclosure, 2> v{
      widened(taylor_coefficient(channel(source, ControlChannel::TotalPhase), 0, *t)),
      widened(taylor_coefficient(channel(source, ControlChannel::Level), 0, *t))};
  if (!all_finite(v)) return std::nullopt;
  return v;
}

std::optional<std::array<CoefficientArray, 2>> channels01_expansions_scalar(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step) {
  return channels01_expansions(source, k, lo, hi, step, false);
}

std::optional<std::array<CoefficientArray, 2>> channels01_expansions(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step,
    bool packed) {
  if (!valid_step(step)) return std::nullopt;
  const std::optional<Enclosure> t = cell_centred_time(k, lo, hi);
  if (!t) return std::nullopt;
  // The scalar sweep reads every order of an order-0 channel through its
  // product cell too.
  const std::array<CoefficientArray, 2> out = scaled_pair(
      channel_taylor_coefficients(channel(source, ControlChannel::TotalPhase), *t, packed),
      channel_taylor_coefficients(channel(source, ControlChannel::Level), *t, packed),
      step_scale(step));
  // One non-finite bound in either channel discards both, so a caller never gets half a pair.
  if (!all_finite(out[0]) || !all_finite(out[1])) return std::nullopt;
  return out;
}

std::optional<std::array<CoefficientArray, kControlChannels>> channel_expansions_in_cell(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step,
    bool packed) {
  const std::optional<std::array<CoefficientArray, 2>> first =
      channels01_expansions(source, k, lo, hi, step, packed);
  if (!first) return std::nullopt;
  // The time is computed again because the call above does not return it. That call has already
  // checked the step, so the scale below can be formed directly.
  const std::optional<Enclosure> t = cell_centred_time(k, lo, hi);
  if (!t) return std::nullopt;
  const Enclosure h = step_scale(step);
  std::array<CoefficientArray, kControlChannels> out;
  out[0] = (*first)[0];
  out[1] = (*first)[1];
  out[2] = channel_local_expansion(channel(source, ControlChannel::Frequency), *t, h, packed);
  out[3] = channel_local_expansion(channel(source, ControlChannel::Position), *t, h, packed);
  if (!all_finite(out[2]) || !all_finite(out[3])) return std::nullopt;
  return out;
}

bool same_channel_views(const ChannelViews& a, const ChannelViews& b) noexcept {
  for (std::size_t i = 0; i < kControlChannels; ++i) {
    // With storage in channels 0 and 1 of `b` only, channels 2 and 3 of `a` are not looked at. The
    // order matters: a gap in `b` also hides the channels after it.
    if (b[i].polynomial == nullptr) return true;
    if (a[i].polynomial != b[i].polynomial || a[i].table != b[i].table) return false;
  }
  return true;
}

std::array<Enclosure, kControlChannels> channel_base_enclosures(
    const std::array<double, kControlChannels>& bases, const Enclosure& t,
    const std::array<SlopeChannelView, kControlChannels>& views) {
  constexpr double kU = kUnitRoundoff;
  std::array<Enclosure, kControlChannels> out;
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    const auto id = static_cast<ControlChannel>(c);
    // Loop index c is a channel while bases are stored by lane, so channel 1 reads bases[2] and
    // channel 2 reads bases[1].
    const Enclosure base = interval::point_enclosure(bases[index_of(lane_of(id))]);
    // An order-0 channel has no slope term: the sum returns [0, 0] before touching the table.
    const Enclosure slope = magnitude_interval(channel_slope_from_products(views[c], 1, t));
    if (id == ControlChannel::TotalPhase || id == ControlChannel::Level) {
      // The allowance is the unit roundoff times the slope's magnitude. These two channels round
      // it outward after plain products; the others use an outward interval product and keep an
      // exactly zero slope at zero. The branches can differ in the last bits, so they are not
      // interchangeable.
      const Enclosure allowance = interval::enclosure_outward(kU * slope.lower, kU * slope.upper);
      out[c] = interval::interval_add_outward(base, allowance);
    } else {
      const Enclosure allowance =
          is_exact_zero(slope) ? kZero : interval_mul_outward(slope, {kU, kU});
      out[c] = interval_add_zero_aware(base, allowance);
    }
  }
  return out;
}

}  // namespace veltrane::synth
