// vt-automation-reference DIR RATE: writes the automation area's independent
// reference folder.
#include <cstdio>
#include <string>

#include "tests/support/automation_reference/automation_reference.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vt-automation-reference DIR RATE\n", stderr);
    return 2;
  }
  const std::string rate_text = argv[2];
  // Digits only, and at most nine of them, so std::stoul can neither throw nor pass 999999999,
  // which fits 32 bits. An empty argument, a sign or a space ends here.
  if (rate_text.empty() || rate_text.find_first_not_of("0123456789") != std::string::npos ||
      rate_text.size() > 9) {
    std::fprintf(stderr, "vt-automation-reference: not a rate: %s\n", argv[2]);
    return 2;
  }
  auto written = veltrane::test::write_automation_reference(
      argv[1], static_cast<std::uint32_t>(std::stoul(rate_text)));
  if (!written) {
    std::fprintf(stderr, "vt-automation-reference: %s\n", written.error().c_str());
    // Status 1 marks a reference that failed, status 2 a wrong call.
    return 1;
  }
  return 0;
}
