// The recorder's writer on one thread against the control side draining on
// another; the take made afterwards must validate. Run under ThreadSanitizer
// by scripts/test --tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/synth/engine/recording/command_recorder.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

TEST(RecorderConcurrency, WriterAgainstDrainer) {
  // The ring holds 256 commands while the writer sends 20000 * 4 = 80000, so it can fill whenever
  // the drainer falls behind.
  auto made = command_recorder_new(48000, 0, 256);
  ASSERT_TRUE(made);
  CommandRecorder recorder = std::move(made->second);
  constexpr std::uint64_t kBlocks = 20000;
  std::atomic<bool> done{false};
  std::thread audio([writer = std::move(made->first), &done]() mutable {
    {
      veltrane::test::RealTimeScope real_time;
      for (std::uint64_t block = 0; block < kBlocks; ++block) {
        const std::uint64_t start = block * 64;
        for (std::uint64_t k = 0; k < 4; ++k) {
          // Offsets 0, 16, 32 and 48 rise within the 64-frame block, so the frame order bit must
          // stay clear.
          writer.record_command(start, k * 16, engine_command::MasterGain{1.0f});
        }
        writer.advance(start, 64);
      }
    }
    { RecorderWriter released = std::move(writer); }
    // Set only after the writer is released, so seeing it also means that no command can follow.
    done.store(true);
  });
  std::vector<RecordedCommand> drained;
  drained.reserve(kBlocks * 4);
  std::vector<RecordedCommand> buffer(256);
  for (;;) {
    // Must be read before the drain. Read afterwards, it could turn true just after an empty drain
    // had missed the last commands, and the snapshot would then find them unread.
    const bool finished = done.load();
    const std::size_t n = recorder.drain(buffer);
    drained.insert(drained.end(), buffer.begin(), buffer.begin() + n);
    if (finished && n == 0) break;
  }
  audio.join();
  EXPECT_EQ(recorder.commands_seen(), kBlocks * 4);
  // A full ring is a fair outcome of the race, so the lost bit is masked out; no other bit may
  // appear.
  EXPECT_EQ(recorder.status() & ~recorder_status::kRecordLost, 0u);
  auto take = recorder.snapshot(std::move(drained));
  ASSERT_TRUE(take) << static_cast<int>(take.error());
  EXPECT_EQ(take->metadata().end_frame, kBlocks * 64);
  EXPECT_EQ(take->commands().size(), recorder.commands_recorded());
}

}  // namespace
}  // namespace veltrane::synth
