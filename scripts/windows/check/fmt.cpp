/*
 * Formats a padded, rounded number beside a string and compares the text.
 */
#include <fmt/format.h>

#include "check.hpp"

int main() {
  CHECK(fmt::format("{:>6.2f}|{}", 3.14159, "x") == "  3.14|x");
  fmt::print("fmt {}\n", FMT_VERSION);
}
