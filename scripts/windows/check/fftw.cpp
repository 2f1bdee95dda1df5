#include <fftw3.h>

#include <cmath>

#include "check.hpp"

// A unit impulse transforms to all ones, in double and in single precision.
int main() {
  double in[16] = {1};
  fftw_complex out[9];
  fftw_plan plan = fftw_plan_dft_r2c_1d(16, in, out, FFTW_ESTIMATE);
  fftw_execute(plan);
  for (auto& bin : out) CHECK(std::fabs(bin[0] - 1) < 1e-12 && std::fabs(bin[1]) < 1e-12);
  fftw_destroy_plan(plan);
  float inf[16] = {1};
  fftwf_complex outf[9];
  fftwf_plan planf = fftwf_plan_dft_r2c_1d(16, inf, outf, FFTW_ESTIMATE);
  fftwf_execute(planf);
  for (auto& bin : outf) CHECK(std::fabs(bin[0] - 1) < 1e-6f && std::fabs(bin[1]) < 1e-6f);
  fftwf_destroy_plan(planf);
  std::printf("%s\n", fftw_version);
}
