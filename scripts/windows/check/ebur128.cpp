#include <ebur128.h>

#include <cmath>
#include <vector>

#include "check.hpp"

int main() {
  ebur128_state* state = ebur128_init(1, 48000, EBUR128_MODE_I);
  CHECK(state != nullptr);
  std::vector<double> tone(48000 * 3);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5 * std::sin(2 * 3.141592653589793 * 1000.0 * double(i) / 48000.0);
  CHECK(ebur128_add_frames_double(state, tone.data(), tone.size()) == EBUR128_SUCCESS);
  double loudness = 0;
  CHECK(ebur128_loudness_global(state, &loudness) == EBUR128_SUCCESS);
  // A full-scale 1 kHz sine on one channel reads -3.01 LUFS; half of it, 6 dB less.
  CHECK(loudness > -9.3 && loudness < -8.8);
  ebur128_destroy(&state);
  std::printf("libebur128: %.2f LUFS\n", loudness);
}
