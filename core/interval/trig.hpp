// Interval sine and cosine of angles given in turns (one turn is 2 pi).
#pragma once

#include <cstdint>
#include <optional>

#include "core/interval/enclosure.hpp"

namespace veltrane::interval {

// Sine first, then cosine; each within [-1, 1].
struct SinCos {
  Enclosure sine;
  Enclosure cosine;
};

// sin(2 pi x) and cos(2 pi x) enclosed for every x in `turns`; no result for
// a non-finite end.
std::optional<SinCos> interval_sin_cos_turns(const Enclosure& turns);

// sin(2 pi n / q) and cos(2 pi n / q); no result when q == 0.
std::optional<SinCos> interval_sin_cos_ratio(std::int64_t n, std::uint64_t q);

// Taylor series of a reduced angle in radians (|angle| <= pi/4 plus rounding).
// An invalid intermediate is a broken invariant of the caller (internal error).
SinCos interval_sin_cos_series(const Enclosure& radians);

// The pair of the angle plus `quadrant` quarter turns (only quadrant mod 4
// counts). An operand that the rotation negates must be finite and ordered.
SinCos interval_quadrant_rotate(const SinCos& pair, std::int64_t quadrant);

}  // namespace veltrane::interval
