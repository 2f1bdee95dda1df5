/*
 * Checks that a mock sees a call from another thread and that a matcher compares elements in
 * order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

struct Sink {
  virtual ~Sink() = default;
  virtual void take(int value) = 0;
};

struct MockSink : Sink {
  MOCK_METHOD(void, take, (int value), (override));
};

TEST(Prefix, MockSeesCallsFromAnotherThread) {
  MockSink sink;
  EXPECT_CALL(sink, take(testing::Gt(2))).Times(1);
  // Joining finishes the call before the mock verifies its count on destruction.
  std::thread([&] { sink.take(3); }).join();
}

TEST(Prefix, MatchersCompare) { EXPECT_THAT(std::vector<int>({1, 2}), testing::ElementsAre(1, 2)); }
