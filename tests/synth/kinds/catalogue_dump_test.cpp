// The catalogues pinned by a checked-in dump of every kind, mode and count.
#include "tests/synth/kinds/catalogue_dump.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace veltrane::synth {
namespace {

// On a mismatch the new dump goes to the working folder, so it can be diffed and, if the change is
// wanted, checked in.
TEST(CatalogueDump, MatchesTheCheckedInDump) {
  const std::string expected = read_catalogue_dump_fixture();
  const std::string actual = make_catalogue_dump();
  if (actual == expected) return;
  const auto written = std::filesystem::current_path() / "catalogue_dump.actual.txt";
  std::ofstream(written, std::ios::binary) << actual;
  // Counts line breaks before the first differing byte, from 1. If one text is a prefix of the
  // other, the walk stops at the shorter one's end.
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    if (actual[at] == '\n') ++line;
    ++at;
  }
  ADD_FAILURE() << (expected.empty() ? "no checked-in dump; " : "")
                << "the catalogues differ from the checked-in dump from line " << line
                << "; new dump written to " << written << "; compare with\n  diff -u "
                << catalogue_dump_fixture() << " " << written;
}

}  // namespace
}  // namespace veltrane::synth
