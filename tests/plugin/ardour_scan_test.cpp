// The outside check: Ardour's own scanner reads the factory and its
// instrument class from the bundle.
#include <gtest/gtest.h>

#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VT_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VT_SANITIZED_BUILD 1
#endif
#endif

namespace veltrane::test::vst3_host {
namespace {

TEST(ArdourScanner, ReadsTheFactoryAndTheInstrumentClass) {
#ifdef VT_SANITIZED_BUILD
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  auto run = run_ardour_scanner(VT_VST3_BUNDLE);
  ASSERT_TRUE(run.has_value()) << run.error();
  const std::string output = run->standard_output + run->standard_error;
  for (const char* line : {"FactoryInfo: 'Ostrim Software'", "Class count: 2",
                           "Class: 0 'Veltrane' 'Audio Module Class'"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\nin:\n" << output;
  }
  // The processor is not built yet, so the scanner cannot create it.
  EXPECT_NE(run->standard_error.find("Failed to create VST3 component"), std::string::npos)
      << run->standard_error;
}

}  // namespace
}  // namespace veltrane::test::vst3_host
