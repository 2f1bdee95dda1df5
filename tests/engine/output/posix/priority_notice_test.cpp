// The Linux form's line about a refused real-time request.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "platform/audio/thread_priority.hpp"

namespace veltrane::engine::output {
namespace {

// The first take empties what earlier tests in this process may have left. EPERM supplies the
// words between the parentheses, and the last take finds nothing because reading the notice also
// removes it.
TEST(AudioPriority, RefusalLeavesOneLineForTheControlSide) {
  audio::take_priority_refusal_notice();
  audio::record_priority_refusal(EPERM);
  EXPECT_EQ(audio::take_priority_refusal_notice(),
            "audio runs at normal priority: real-time scheduling was refused (Operation not "
            "permitted); grant it with an rtprio limit (for example '@audio - rtprio 95' in "
            "/etc/security/limits.conf, then log in again) or CAP_SYS_NICE");
  EXPECT_EQ(audio::take_priority_refusal_notice(), std::nullopt);
}

}  // namespace
}  // namespace veltrane::engine::output
