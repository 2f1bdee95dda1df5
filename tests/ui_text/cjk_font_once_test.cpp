/*
 * Sends two threads into the first `get()` of one CjkFontOnce and checks that the font is loaded
 * once and that both receive the same object.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kit/ui/text/cjk_font.hpp"
#include "tests/support/thread_gates.hpp"
#include "tests/ui_text/cjk_font_fixture.hpp"

namespace veltrane::kit {
namespace {

TEST(CjkFontOnceThreads, TwoFirstCallersLoadOnce) {
  const auto font = testing::read_fixture_font("fixture-variable.ttf");
  const auto compressed = testing::brotli_compress(font);
  CjkFontOnce once([&] {
    CjkFontSearch search;
    search.built_in = compressed;
    return search;
  });
  // The barrier lets both threads go together, so that their first calls can overlap.
  veltrane::test::Barrier start(2);
  const FontBytes* seen[2] = {nullptr, nullptr};
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      start.arrive_and_wait();
      seen[t] = &once.get();
    });
  }
  // Each thread writes its own slot, and joining before the reads makes them visible without a
  // lock.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(once.loads(), 1);
  EXPECT_EQ(seen[0], seen[1]);
  ASSERT_TRUE(*seen[0]);
  EXPECT_EQ(**seen[0], font);
  EXPECT_EQ(&once.get(), seen[0]);
  EXPECT_EQ(once.loads(), 1);
}

}  // namespace
}  // namespace veltrane::kit
