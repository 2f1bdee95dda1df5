// Element-wise kernels over the fixed-size enclosure arrays of the mixture
// integration (eight Bernstein moments or prefilter coefficients, 20 channel
// coefficients), the exact binomial products of the channel tables, the
// channel polynomial builder and one scalar rounding-error bound. Each
// element is independent; nothing allocates.
#pragma once

#include <array>
#include <cstdint>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

using Enclosures8 = std::array<interval::Enclosure, 8>;
using Doubles8 = std::array<double, 8>;

// [0, 0] when x.upper or w.upper is 0, else x w with both ends clamped into
// [0, 1/8].
Enclosures8 clamped_mass_weights(const Enclosures8& x, const interval::Enclosure& w) noexcept;
Doubles8 enclosure_midpoints(const Enclosures8& x) noexcept;
Doubles8 enclosure_radii(const Enclosures8& x) noexcept;
CoefficientArray scale_enclosures20(const CoefficientArray& x,
                                    const interval::Enclosure& factor) noexcept;
Enclosures8 offset_enclosures(const Enclosures8& x, const interval::Enclosure& c) noexcept;
// Lower end of 8 x times a, rounded down (-inf when undefined).
Doubles8 lower_bound_times_eight(const Enclosures8& x, double a) noexcept;
// Upper end of x times a, rounded up (+inf when undefined).
Doubles8 upper_bound_times_scalar(const Enclosures8& x, double a) noexcept;
Doubles8 upper_ends_times_point(const Enclosures8& x, double v) noexcept;
Enclosures8 scale_by_enclosure(const Enclosures8& x, const interval::Enclosure& w) noexcept;
// NaN becomes the whole line.
Enclosures8 point_enclosures8(const Doubles8& values) noexcept;
std::array<Enclosures8, 8> point_enclosures8x8(const std::array<Doubles8, 8>& rows) noexcept;
// Upper end of sums[i] + radii[i]; i <= 7, else an index failure.
double radius_sum_upper(const Doubles8& sums, const Doubles8& radii, std::uint64_t i);
Doubles8 scale_numerators_by_5040(const std::array<std::int64_t, 8>& numerators) noexcept;
std::array<double, 24> widen_f32x24(const std::array<float, 24>& values) noexcept;

// Each channel's coefficients with zeroed derivative slots and its order.
std::array<ChannelPolynomial, kControlChannels> build_channel_polynomials(
    const std::array<CoefficientArray, kControlChannels>& coefficients) noexcept;

// x C(n, k), C exact; [0, 0] when x is exactly zero or k > n, otherwise
// rounded outward (so a nonzero x widens even when C is 1). n and k at most
// 19, else an index failure.
interval::Enclosure binomial_scaled_enclosure(const interval::Enclosure& x, std::uint64_t n,
                                              std::uint64_t k);

struct RoundingErrorBound {
  bool ok = false;
  double bound = 0.0;
};

// Bounds [c, d] (g + h) + |[e, f]| (h + l [a, b]) plus the unit roundoff
// times (|[e, f]| + [c, d]) (g + h) plus the smallest subnormal; ok when the
// bound is finite and not negative.
RoundingErrorBound rounding_error_bound(const interval::Enclosure& ab,
                                        const interval::Enclosure& cd,
                                        const interval::Enclosure& ef, double g, double h,
                                        double l) noexcept;

// The magnitude interval: x when x >= 0, -x when x <= 0, else [0, max|x|];
// NaN ends stay NaN.
interval::Enclosure magnitude_interval(const interval::Enclosure& x) noexcept;

}  // namespace veltrane::synth
