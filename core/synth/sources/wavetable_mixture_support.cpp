/*
 * Plans the storage of a set of frames, prepares the Taylor models of those frames under a budget,
 * and computes mixture weights and error bounds. The planners only count bytes and allocations,
 * and sum_frame_set_storage folds their results into one size. prepare_frame_set checks its frames
 * against a frame table plan, then reserves the harmonic table, which that plan sizes but leaves
 * out of its total. The other functions are stateless interval arithmetic that rounds outward, so
 * that a result encloses the exact value.
 */
#include "core/synth/sources/wavetable_mixture_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "core/synth/sources/binary64_limits.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;

using binary64::kInfinity;
using binary64::kSmallestSubnormal;
using binary64::kUnitRoundoff;

// |e|: unchanged when non-negative, negated when non-positive, else
// [0, largest magnitude].
Enclosure magnitude(const Enclosure& e) noexcept {
  // The middle case is an interval that straddles zero: [-3, 2] becomes [0, 3].
  if (e.lower >= 0.0) return e;
  if (e.upper <= 0.0) return Enclosure{-e.upper, -e.lower};
  return Enclosure{0.0, std::max(-e.lower, e.upper)};
}

// Returning the other operand untouched spares it the widening of an outward addition, so a sum
// with one nonzero term stays as tight as that term.
Enclosure add_skipping_zero(const Enclosure& x, const Enclosure& y) noexcept {
  if (interval::is_exact_zero(x)) return y;
  if (interval::is_exact_zero(y)) return x;
  return interval::interval_add_outward(x, y);
}

// On overflow the total has already been overwritten with the wrapped value, so a caller must
// abandon it when this returns false.
bool checked_add(std::uint64_t& total, std::uint64_t addend) noexcept {
  return !__builtin_add_overflow(total, addend, &total);
}

bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& product) noexcept {
  return !__builtin_mul_overflow(a, b, &product);
}

}  // namespace

// Charges 16 bytes per pair in one shared list, then for each pair 40 bytes per tree and the node
// arrays, in c + 1 allocations. The pair (1023, 4) gives 32768 cells, 8191 nodes and 4 x 1048448 +
// 160 = 4193952 bytes in 5 allocations, the same as a level of that size in
// mixture_template_sizing.
tl::expected<MomentTablesPlan, FrameSetPlanError> plan_moment_tables(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs) {
  const auto invalid = tl::unexpected(FrameSetPlanError::InvalidFrameSet);
  const auto overflow = tl::unexpected(FrameSetPlanError::SizeOverflow);
  if (pairs.empty()) return invalid;
  MomentTablesPlan plan;
  plan.count = pairs.size();
  if (!checked_mul(plan.count, 16, plan.list_bytes)) return overflow;
  plan.size = {plan.list_bytes, 1};
  for (const auto& [w, c] : pairs) {
    if (c == 0) return invalid;
    // Keeps the unchecked products below within range: 32 (w + 1) stays under 2^64 and 40 c under
    // 2^63. It runs before the table rule, so a huge w is reported as SizeOverflow and not as
    // InvalidFrameSet.
    if (w >= 576460752303423487ull || c >= 230584300921369396ull) return overflow;
    const std::uint64_t cells = 32 * (w + 1);
    // Allows w up to 2047, and only where w + 1 is a power of two. Unlike mixture_template_sizing,
    // this accepts w = 0, with 32 cells and 7 nodes.
    if (32 * w > 65504 || !std::has_single_bit(cells)) return invalid;
    const std::uint64_t nodes = 8 * (w + 1) - 1;
    if (plan.size.allocations == std::numeric_limits<std::uint64_t>::max()) return overflow;
    if (!checked_add(plan.size.bytes, 40 * c)) return overflow;
    std::uint64_t tree_bytes = 0;
    if (!checked_mul(c, 128 * nodes, tree_bytes) || !checked_add(plan.size.bytes, tree_bytes) ||
        !checked_add(plan.size.allocations, c + 1)) {
      return overflow;
    }
    // The initializer is positional, so it depends on the field order of MomentTablePlan. The cell
    // count goes in twice, as table_length does for cells_per_frame and frame_length in the
    // template's rows.
    plan.tables.push_back(MomentTablePlan{c, 40 * c, w, cells, nodes, 128 * nodes, cells});
  }
  return plan;
}

tl::expected<FrameTablePlan, FrameSetPlanError> plan_frame_table(
    std::span<const FrameTableEntry> frames) {
  if (frames.empty()) return tl::unexpected(FrameSetPlanError::InvalidFrameSet);
  FrameTablePlan plan;
  plan.frame_count = frames.size();
  if (!checked_mul(plan.frame_count, 24, plan.frame_table_bytes)) {
    return tl::unexpected(FrameSetPlanError::SizeOverflow);
  }
  for (const FrameTableEntry& frame : frames) {
    plan.largest_harmonic_count = std::max(plan.largest_harmonic_count, frame.harmonic_count);
  }
  // Only the largest count is tested: a frame without harmonics passes as long as another frame
  // has one. The upper limit also keeps the product below from overflowing.
  if (plan.largest_harmonic_count < 1 || plan.largest_harmonic_count > 2047) {
    return tl::unexpected(FrameSetPlanError::InvalidFrameSet);
  }
  // Not part of plan.size. prepare_frame_set reserves these bytes on its own; a largest count of
  // 1023 gives 392832.
  plan.harmonic_table_bytes = plan.largest_harmonic_count * 384;
  plan.frames.assign(frames.begin(), frames.end());
  plan.size = {plan.frame_table_bytes, 1};
  return plan;
}

tl::expected<FrameSetStorage, FrameSetPlanError> sum_frame_set_storage(
    FrameTablePlan frame_table, storage::StorageSize partials,
    std::span<const std::pair<std::uint64_t, std::uint64_t>> moment_pairs,
    std::uint64_t moment_count) {
  const auto overflow = tl::unexpected(FrameSetPlanError::SizeOverflow);
  FrameSetStorage result;
  if (moment_count > moment_pairs.size()) {
    return tl::unexpected(FrameSetPlanError::InvalidFrameSet);
  }
  // An empty pair list is an error to plan_moment_tables, so a set without moments must skip the
  // call. The count was checked against the list above because first() must not reach past its
  // end.
  if (moment_count > 0) {
    auto moments = plan_moment_tables(moment_pairs.first(moment_count));
    if (!moments) return tl::unexpected(moments.error());
    result.moments = std::move(*moments);
  }
  result.moment_count = moment_count;
  if (!checked_mul(moment_count, 8, result.moment_bytes)) return overflow;
  storage::StorageSize total = frame_table.size;
  for (const storage::StorageSize part :
       {partials, result.moments.size,
        storage::StorageSize{result.moment_bytes, moment_count > 0 ? 1u : 0u}}) {
    if (!checked_add(total.bytes, part.bytes) ||
        !checked_add(total.allocations, part.allocations)) {
      return overflow;
    }
  }
  result.frame_table = std::move(frame_table);
  result.partials = partials;
  result.size = total;
  return result;
}

std::optional<PreparedFrameSet> prepare_frame_set(
    const FrameTablePlan& plan, std::vector<FrameSetFrame> frames,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  if (plan.frame_count != frames.size() || plan.frames.size() != frames.size()) {
    return std::nullopt;
  }
  // Frames must come in the order in which they were planned; the same frames in another order are
  // refused.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (plan.frames[i].identity != frames[i].identity ||
        plan.frames[i].harmonic_count != frames[i].harmonic_count) {
      return std::nullopt;
    }
  }
  const storage::StorageSize harmonic_storage{plan.harmonic_table_bytes,
                                              plan.harmonic_table_bytes > 0 ? 1u : 0u};
  auto reservation = storage::try_reserve_synthesis_resources(budget, harmonic_storage);
  if (!reservation) return std::nullopt;
  // The table takes the reservation; dropping the table on any refusal below
  // gives it back.
  PreparedFrameSet prepared;
  prepared.harmonic_table = interval::prepare_harmonic_taylor_table(
      plan.largest_harmonic_count, plan.harmonic_table_bytes, std::move(*reservation));
  if (!prepared.harmonic_table) return std::nullopt;
  prepared.preparations.reserve(frames.size());
  for (const FrameSetFrame& frame : frames) {
    std::vector<interval::PeriodicTaylorModel> models;
    models.reserve(frame.harmonic_entries.size());
    for (const auto& entry : frame.harmonic_entries) {
      interval::PeriodicTaylorModel model =
          interval::taylor_preparation(entry, prepared.harmonic_table, entry.size(), 0);
      // One absent model refuses the whole set, so a caller does not receive a partly prepared
      // one.
      if (model.state == interval::TaylorModelState::Absent) return std::nullopt;
      models.push_back(std::move(model));
    }
    prepared.preparations.push_back(std::move(models));
  }
  // Moved last, because the loop above still reads the harmonic entries.
  prepared.frames = std::move(frames);
  return prepared;
}

FrameMixture frame_mixture_at(std::uint64_t a, std::uint64_t b, std::uint8_t kind, double t) {
  FrameMixture mixture;
  if (a == b || t == 0.0 || t == 1.0) {
    mixture.first = MixtureMember{t == 1.0 && a != b ? b : a, 0.0, 0.0, {1.0, 1.0}, kind};
    mixture.second.kind = kSingleMemberKind;
    return mixture;
  }
  const Enclosure position = interval::point_enclosure(t);
  // The negative zeros are what negating the second member's zeros gives, matching how
  // complement_weighted_interval negates its bounds.
  mixture.first = MixtureMember{
      a, -0.0, -0.0, interval::interval_sub_outward(Enclosure{1.0, 1.0}, position), kind};
  mixture.second = MixtureMember{b, 0.0, 0.0, position, kind};
  // A NaN position says nothing about the blend, so both weights widen to the whole line.
  if (std::isnan(t)) mixture.first.weight = mixture.second.weight = interval::kWholeLine;
  return mixture;
}

WeightedInterval complement_weighted_interval(const WeightedInterval& value) {
  WeightedInterval result;
  result.kind = value.kind;
  if (!(std::isfinite(value.upper) && std::isfinite(value.lower) && value.upper >= value.lower)) {
    result.kind = kSingleMemberKind;
    return result;
  }
  result.lower = -value.upper;
  result.upper = -value.lower;
  result.weight = interval::is_exact_zero(value.weight)
                      ? Enclosure{1.0, 1.0}
                      : interval::interval_sub_outward(Enclosure{1.0, 1.0}, value.weight);
  return result;
}

// The relative part covers ordinary rounding, and the smallest subnormal covers results so small
// that a relative bound no longer holds. For zero only the subnormal remains.
Enclosure rounding_allowance(double x) {
  const Enclosure tiny{kSmallestSubnormal, kSmallestSubnormal};
  const Enclosure scaled = interval::point_enclosure(x);
  if (interval::is_exact_zero(scaled)) return tiny;
  return add_skipping_zero(
      interval::interval_mul_outward(scaled, Enclosure{kUnitRoundoff, kUnitRoundoff}), tiny);
}

// Bounds the rounding error of (x - c) / d for x in [a, b], as a share of the range 0 to 1. The
// error of the subtraction, divided by d, is added to k, which accounts for the unit roundoff of
// the quotient.
Enclosure position_error_bound(double a, double b, double c, double d) {
  const Enclosure span = std::isnan(a) || std::isnan(b) ? interval::kWholeLine : Enclosure{a, b};
  const Enclosure e = interval::interval_sub_outward(span, interval::point_enclosure(c));
  // No error is charged when the whole span lies at or below c or at least d above it. With c = 1
  // and d = 2, a span of [5, 6] returns zero. The outward-rounded lower end makes the second test
  // hold for the entire span.
  if (b <= c || e.lower >= d) return Enclosure{0.0, 0.0};
  double m = magnitude(e).upper;
  if (std::isnan(m)) m = kInfinity;
  const Enclosure r = rounding_allowance(m);
  const Enclosure q = interval::interval_div_outward(r, interval::point_enclosure(d));
  const Enclosure k = interval::interval_add_outward(
      Enclosure{std::nextafter(kUnitRoundoff, 0.0), std::nextafter(kUnitRoundoff, 1.0)},
      Enclosure{kSmallestSubnormal, kSmallestSubnormal});
  const Enclosure s = interval::is_exact_zero(q) ? k : interval::interval_add_outward(q, k);
  // NaN needs its own test because clamp would pass it through; it counts as 1, the largest error
  // that can be returned.
  const auto unit = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0); };
  return Enclosure{unit(s.lower), unit(s.upper)};
}

namespace {

// Reads (re, im) of either list form.
std::pair<double, double> parts_of(const std::pair<double, double>& c) noexcept { return c; }
std::pair<double, double> parts_of(const interval::HarmonicCoefficient& c) noexcept {
  return {c.re, c.im};
}

// Adds |re difference| + |im difference| over all harmonics and doubles the sum. That sum is at
// least the complex magnitude, so no square root is needed. The shorter list is padded with zeros:
// (1, 0), (0.5, 0) against (1, 0) leaves one term of 0.5 and a bound of about 1.
template <class Coefficient>
double difference_bound(std::span<const Coefficient> p, std::span<const Coefficient> q) {
  std::optional<Enclosure> sum;
  const auto add_term = [&sum](double x, double u) {
    if (x == u) return;
    const Enclosure term = magnitude(
        interval::interval_sub_outward(interval::point_enclosure(x), interval::point_enclosure(u)));
    sum = sum ? add_skipping_zero(*sum, term) : term;
  };
  const std::size_t count = std::max(p.size(), q.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto [x, y] = i < p.size() ? parts_of(p[i]) : std::pair<double, double>{0.0, 0.0};
    const auto [u, v] = i < q.size() ? parts_of(q[i]) : std::pair<double, double>{0.0, 0.0};
    add_term(x, u);
    add_term(y, v);
  }
  // Lists that agree in every part, or are both empty, give exactly 0 here, without the widening
  // of the multiplication.
  if (!sum || interval::is_exact_zero(*sum)) return 0.0;
  return interval::interval_mul_outward(Enclosure{2.0, 2.0}, *sum).upper;
}

}  // namespace

double frame_difference_bound(std::span<const std::pair<double, double>> p,
                              std::span<const std::pair<double, double>> q) {
  return difference_bound(p, q);
}

double harmonic_difference_bound(std::span<const interval::HarmonicCoefficient> p,
                                 std::span<const interval::HarmonicCoefficient> q) {
  return difference_bound(p, q);
}

}  // namespace veltrane::synth
