#include "core/synth/nodes/function/double_double.hpp"

namespace veltrane::synth::dd {

DoubleDouble expm1(DoubleDouble x) noexcept {
  constexpr DoubleDouble kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
  const double m = std::nearbyint(x.hi / kLn2.hi);
  const DoubleDouble r = m == 0.0 ? x : subtract(x, multiply(kLn2, m));
  const DoubleDouble y = scale(r, 0x1p-10);
  // |y| <= 2^-11: eleven terms of the series leave an error below 2^-130.
  DoubleDouble sum = y;
  DoubleDouble term = y;
  for (int j = 2; j <= 12; ++j) {
    term = divide(multiply(term, y), DoubleDouble{static_cast<double>(j), 0.0});
    sum = add(sum, term);
  }
  for (int doubling = 0; doubling < 10; ++doubling) {
    sum = multiply(sum, add(sum, DoubleDouble{2.0, 0.0}));
  }
  if (m == 0.0) return sum;
  const double power = std::ldexp(1.0, static_cast<int>(m));
  // 2^m - 1 is exact for the small m that |x| <= 16 allows.
  return add(scale(sum, power), DoubleDouble{power - 1.0, 0.0});
}

}  // namespace veltrane::synth::dd
