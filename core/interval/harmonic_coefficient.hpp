// One complex harmonic coefficient c_n = re + i im of a periodic frame, as the
// certificates find them and the Taylor models read them.
#pragma once

namespace veltrane::interval {

struct HarmonicCoefficient {
  double re = 0.0;
  double im = 0.0;
};

}  // namespace veltrane::interval
