/*
 * Computes pi and compares it with 40 known decimals.
 */
#include <mpfr.h>

#include <cstring>

#include "check.hpp"

int main() {
  mpfr_t pi;
  // 200 bits hold about 60 decimal digits, so the 40 printed are exact.
  mpfr_init2(pi, 200);
  mpfr_const_pi(pi, MPFR_RNDN);
  char text[64];
  mpfr_snprintf(text, sizeof text, "%.40Rf", pi);
  CHECK(std::strcmp(text, "3.1415926535897932384626433832795028841972") == 0);
  mpfr_clear(pi);
  std::printf("MPFR %s\n", mpfr_get_version());
}
