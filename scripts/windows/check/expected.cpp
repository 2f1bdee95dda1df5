/*
 * Takes tl::expected through its value, its error and a chained call.
 */
#include <string>
#include <tl/expected.hpp>

#include "check.hpp"

tl::expected<int, std::string> half(int n) {
  if (n % 2) return tl::unexpected(std::string("odd"));
  return n / 2;
}

int main() {
  CHECK(half(4).value() == 2);
  CHECK(half(3).error() == "odd");
  // 8 halves to 4, which is halved again to 2.
  CHECK(half(8).and_then(half).value() == 2);
  std::printf("tl-expected\n");
}
