// Threads of one program sharing the update settings file and the updater
// record: the settings lock excludes threads as it excludes processes, and
// the record is only ever seen whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "kit/update/jobs/update_jobs.hpp"
#include "kit/update/settings/update_settings.hpp"

namespace veltrane::update {
namespace {

std::filesystem::path test_folder() {
  return std::filesystem::temp_directory_path() /
         ("vt-update-threads-" + std::to_string(::getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

TEST(UpdateThreads, ThreadsClaimingTogetherMakeOneCheck) {
  const std::filesystem::path folder = test_folder();
  std::filesystem::remove_all(folder);
  const std::filesystem::path path = folder / "updates.json";
  constexpr int kThreads = 6;
  std::atomic<int> due{0};
  std::atomic<int> failed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      auto claim = claim_update_check(path, true, 500000);
      if (!claim) {
        ++failed;
      } else if (claim->due) {
        ++due;
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(due.load(), 1);
  EXPECT_EQ(read_update_settings(path)->last_check, 500000u);
  std::filesystem::remove_all(folder);
}

TEST(UpdateThreads, AJobPublishesWhileTheInterfaceReads) {
  const std::filesystem::path folder = test_folder();
  std::filesystem::remove_all(folder);
  UpdaterSetup setup{
      folder / "updates.json",
      folder / "cache",
      tl::expected<UpdateEndpoints, std::string>(tl::unexpected(std::string("no source"))),
      {}};
  auto holder = create_updater("veltrane", "0.1.7", std::move(setup));
  std::thread job([holder] { run_update_check_job(holder, false); });
  // Every copy is one whole status: the creation's or the job's.
  for (int i = 0; i < 1000; ++i) {
    const UpdaterState copy = holder->snapshot();
    const auto* failed = std::get_if<StatusFailed>(&copy.status);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, "no source");
  }
  job.join();
  EXPECT_GT(holder->snapshot().prefs.last_check, 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace veltrane::update
