/*
 * Checks that thread names are cut to at most fifteen bytes without splitting a character, that a
 * started thread sees its own cut name, and that an internal error raised in such a thread ends
 * the process with its text.
 */
#include "platform/thread/named_thread.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::thread {
namespace {

TEST(NamedThread, TruncatesToFifteenBytesOnCharacterBoundary) {
  struct Case {
    std::string name;
    std::string kept;
  };
  const Case cases[] = {
      {"", ""},
      {"velt-library", "velt-library"},
      {"exactly-15-char", "exactly-15-char"},
      {"velt-variation-replay", "velt-variation-"},
      {"dader-ivar output worker", "dader-ivar outp"},
      // "é" is two bytes at 14..15: it is dropped whole rather than split.
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncated_thread_name(c.name), c.kept) << c.name;
    EXPECT_LE(truncated_thread_name(c.name).size(), kMaxThreadNameBytes);
  }
}

TEST(NamedThread, StartedThreadCarriesItsName) {
  std::string seen;
  std::thread t = start_named_thread("velt-source-import", [&] { seen = current_thread_name(); });
  // The join orders the thread's write to seen before the read below.
  t.join();
  EXPECT_EQ(seen, "velt-source-imp");
}

TEST(NamedThreadDeathTest, InternalErrorInThreadAbortsWithText) {
  // The block runs in a child process; the join keeps it there until the thread aborts.
  EXPECT_DEATH(
      {
        std::thread t = start_named_thread(
            "velt-design", [] { veltrane::base::internal_error("view lock poisoned"); });
        t.join();
      },
      "view lock poisoned");
}

}  // namespace
}  // namespace veltrane::thread
