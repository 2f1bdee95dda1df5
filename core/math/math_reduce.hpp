// Reduction of a large argument by pi/2, shared by every lane type: the
// vector forms hand their rare large lanes to it one at a time, so each
// lane gets the scalar form's bits.
#pragma once

namespace veltrane::math::detail {

// x = (4 m + q) pi/2 + r for finite |x| >= 2^20, some integer m, q in
// {0, 1, 2, 3} and |r| <= pi/4 (as hi + lo, within 2^-100 relative).
struct LargeReduction {
  double quadrant;
  double hi;
  double lo;
};
LargeReduction reduce_large_half_pi(double x);

}  // namespace veltrane::math::detail
