// The outside check: Ardour's own scanner reads the factory and its
// instrument class from the bundle, creates the processor and caches what
// it found.
#include <gtest/gtest.h>

#include "tests/support/sanitizers.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"

namespace veltrane::test::vst3_host {
namespace {

// Runs Ardour's scanner once on the built bundle, then checks that run's result: the printed text
// first, then the error stream, then the single cache file. Under a sanitizer GTEST_SKIP returns
// before the scanner is started.
TEST(ArdourScanner, ReadsTheFactoryAndTheInstrumentClass) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  auto run = run_ardour_scanner(VT_VST3_BUNDLE);
  ASSERT_TRUE(run.has_value()) << run.error();
  // The streams are joined so that a missing line's failure message shows both; the check for an
  // empty error stream below still forces the text onto standard output.
  const std::string output = run->standard_output + run->standard_error;
  for (const char* line : {"FactoryInfo: 'Ostrim Software'", "Class count: 2",
                           "Class: 0 'Veltrane' 'Audio Module Class'"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\nin:\n" << output;
  }
  EXPECT_NE(output.find("Found Plugin: Veltrane"), std::string::npos) << output;
  EXPECT_EQ(run->standard_error, "");
  // Fatal, because the next line indexes the first cache file.
  ASSERT_EQ(run->cache_files.size(), 1u);
  const std::string& cache = run->cache_files[0].second;
  for (const char* attribute :
       {"uid=\"4F737472696D56656C74565354330001\"", "name=\"Veltrane\"",
        "vendor=\"Ostrim Software\"", "category=\"Instrument|Synth\"", "version=\"0.1.7\"",
        "sdk-version=\"VST 3.8.1\"", "n_outputs=\"2\"", "n_midi_inputs=\"1\""}) {
    EXPECT_NE(cache.find(attribute), std::string::npos) << attribute << "\nin:\n" << cache;
  }
}

}  // namespace
}  // namespace veltrane::test::vst3_host
