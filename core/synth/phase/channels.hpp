// Reading the control channels of one output sample: each a polynomial of
// order at most 19 in the centred sample time t (the sample from -1/2 to
// +1/2, cut into 32 cells), read through lazily filled tables of the
// binomial products C(n, k) c_n. Values, Taylor coefficients about any
// point and local expansions over a cell, in outward-rounded intervals.
// Tables belong to one read on one thread; nothing allocates. Readers report
// failure as absence; an order above 19 or a table read at the wrong order
// is an internal error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

// Fills the empty cell with c_n C(n, k) and returns it; n above 19 is an
// index failure, a cell found filled afterwards an internal error.
interval::Enclosure fill_product_cell(ProductCell& cell, const ChannelPolynomial& polynomial,
                                      std::uint64_t n, std::uint64_t k);

// T_k(t) = sum over n = k..d of C(n, k) c_n t^(n - k); [0, 0] when k > d.
interval::Enclosure channel_control_products(const ChannelView& view, std::uint64_t k,
                                             const interval::Enclosure& t);
// The same over a value table; k must be 0.
interval::Enclosure channel_value_from_products(const ValueChannelView& view, std::uint64_t k,
                                                const interval::Enclosure& t);
// The same over a slope table; k must be 1 (the first derivative).
interval::Enclosure channel_slope_from_products(const SlopeChannelView& view, std::uint64_t k,
                                                const interval::Enclosure& t);

// Order 0: c_0 as stored; otherwise T_0(t), a nonzero value widened once.
interval::Enclosure channel_value_at(const ChannelView& view, const interval::Enclosure& t);

// T_0(t) .. T_19(t), zero above the order. The packed form sweeps all
// orders at once and gives the same enclosures.
CoefficientArray channel_taylor_coefficients(const ChannelView& view, const interval::Enclosure& t,
                                             bool packed);
// e_k = T_k(t) h^k: the coefficients of p(t + h u) in u.
CoefficientArray channel_local_expansion(const ChannelView& view, const interval::Enclosure& t,
                                         const interval::Enclosure& h, bool packed);

// The centred time of the position [lo, hi] inside cell k: absent unless
// k <= 31 and 0 <= lo <= hi <= 1.
std::optional<interval::Enclosure> cell_centred_time(std::uint64_t k, double lo,
                                                     double hi) noexcept;

std::optional<interval::Enclosure> channel1_value_in_cell(const ValidatedMixtureSource& source,
                                                          std::uint64_t k, double lo, double hi);
std::optional<std::array<interval::Enclosure, 2>> channels23_values_in_cell(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi);
// `step` must be positive and finite; it plays no further part.
std::optional<std::array<interval::Enclosure, 2>> channels01_values_in_cell(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step);

// Local expansions with scale h = step / 32, channel 0 first.
std::optional<std::array<CoefficientArray, 2>> channels01_expansions_scalar(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step);
std::optional<std::array<CoefficientArray, 2>> channels01_expansions(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step,
    bool packed);
// All four channels, in channel order.
std::optional<std::array<CoefficientArray, kControlChannels>> channel_expansions_in_cell(
    const ValidatedMixtureSource& source, std::uint64_t k, double lo, double hi, double step,
    bool packed);

// Whether `a` reads the same coefficient storage and tables as `b` (by
// identity); a channel of `b` without storage ends the comparison.
bool same_channel_views(const ChannelViews& a, const ChannelViews& b) noexcept;

// Each channel's base value widened by the rounding allowance of its slope
// over t. `bases` come in lane order (channels 0, 2, 1, 3); `views` and the
// result are in channel order. Fills the slope tables.
std::array<interval::Enclosure, kControlChannels> channel_base_enclosures(
    const std::array<double, kControlChannels>& bases, const interval::Enclosure& t,
    const std::array<SlopeChannelView, kControlChannels>& views);

}  // namespace veltrane::synth
