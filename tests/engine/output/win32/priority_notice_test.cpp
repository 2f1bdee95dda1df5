// The Windows form's line about a refused multimedia class scheduler request.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/audio/thread_priority.hpp"

namespace veltrane::engine::output {
namespace {

// ERROR_INVALID_TASK_NAME, what the scheduler answers for an unknown task.
constexpr int kInvalidTaskName = 1550;

TEST(AudioPriority, RefusalLeavesOneLineForTheControlSide) {
  audio::take_priority_refusal_notice();
  audio::record_priority_refusal(kInvalidTaskName);
  const std::optional<std::string> notice = audio::take_priority_refusal_notice();
  ASSERT_TRUE(notice);
  const std::string head =
      "audio runs at normal priority: the multimedia class scheduler refused the Audio task (";
  EXPECT_EQ(notice->rfind(head, 0), 0u) << *notice;
  // The system's own sentence for the code sits between the parentheses.
  EXPECT_GT(notice->find(')', head.size()), head.size()) << *notice;
  EXPECT_NE(notice->find("; check that the Multimedia Class Scheduler service (MMCSS) runs"),
            std::string::npos)
      << *notice;
  EXPECT_EQ(audio::take_priority_refusal_notice(), std::nullopt);
}

}  // namespace
}  // namespace veltrane::engine::output
