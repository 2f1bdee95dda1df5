/*
 * Checks 30 factorial, too large for 64 bits, and exact arithmetic on a third.
 */
#include <gmpxx.h>

#include "check.hpp"

int main() {
  mpz_class factorial = 1;
  for (int i = 2; i <= 30; ++i) factorial *= i;
  CHECK(factorial.get_str() == "265252859812191058636308480000000");
  const mpq_class third(1, 3);
  CHECK(third * 3 == 1);
  std::printf("GMP %s\n", gmp_version);
}
