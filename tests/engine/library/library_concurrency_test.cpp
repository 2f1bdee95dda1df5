#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/library_jobs.hpp"
#include "tests/engine/library/library_fixture.hpp"

namespace veltrane::library {
namespace {

using test::LibraryTest;

TEST_F(LibraryTest, TwoThreadsOfOneProcessExcludeEachOther) {
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    auto lock = lock_existing_preset_library(library_, false);
    ASSERT_TRUE(lock.has_value()) << lock.error();
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_EQ(lock_existing_preset_library(library_, false).error(), kLibraryBusy);
  EXPECT_EQ(scan_library_locked(library_).error(), kLibraryBusy);
  release.set_value();
  holder.join();
  EXPECT_TRUE(lock_existing_preset_library(library_, false).has_value());
}

// What the killed child reported, kept as the parent's model of the library.
struct ModelPreset {
  std::string title;
  bool in_trash = false;
};

// The child's work: save a preset, retitle it, move it to the trash, and
// again; each finished job is reported on `report` before the next starts.
[[noreturn]] void run_jobs_until_killed(const std::filesystem::path& folder, int report) {
  const auto say = [&](const std::string& line) {
    (void)!::write(report, line.data(), line.size());
  };
  for (int i = 0; i < 1000; ++i) {
    const std::string title = "Saved " + std::to_string(i);
    auto saved = run_library_job(LibraryJobRequest{
        SaveSound{test::tiny_sound(), sound::Metadata{title, "", {}, false}}, folder, nullptr, 1});
    auto* change = std::get_if<LibraryChanged>(&saved.outcome);
    if (change == nullptr) ::_exit(2);
    const PresetIdentity identity = *change->identity;
    say("S " + identity.name + " " + title + "\n");

    digest::Sha256Digest digest{};
    for (const LibraryEntry& entry : change->scan.entries) {
      if (entry.identity == identity) digest = entry.digest;
    }
    const std::string edited_title = "Edited " + std::to_string(i);
    auto edited = run_library_job(LibraryJobRequest{
        EditPresetMetadata{identity, digest, sound::Metadata{edited_title, "", {}, false}}, folder,
        nullptr, 2});
    change = std::get_if<LibraryChanged>(&edited.outcome);
    if (change == nullptr) ::_exit(3);
    say("E " + identity.name + " " + edited_title + "\n");

    for (const LibraryEntry& entry : change->scan.entries) {
      if (entry.identity == identity) digest = entry.digest;
    }
    auto moved =
        run_library_job(LibraryJobRequest{MovePreset{identity, digest}, folder, nullptr, 3});
    change = std::get_if<LibraryChanged>(&moved.outcome);
    if (change == nullptr) ::_exit(4);
    say("M " + identity.name + " " + change->identity->name + "\n");
  }
  ::_exit(0);
}

std::string drain(int descriptor) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Reads up to the end of the first line (or of the pipe).
std::string first_line(int descriptor) {
  std::string text;
  char byte = 0;
  while (::read(descriptor, &byte, 1) == 1) {
    text.push_back(byte);
    if (byte == '\n') break;
  }
  return text;
}

// A process killed at any moment of a save, a metadata edit or a move loses
// no finished job and leaves no partial preset; the lock is free again.
TEST_F(LibraryTest, AKilledWriterLosesNothingItFinished) {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> delay_us(0, 120000);
  std::size_t finished_jobs = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto folder = root_ / ("round-" + std::to_string(round));
    std::filesystem::create_directories(folder);
    const std::string existing = test::tiny_preset_bytes("Existing");
    test::write_file(folder / "existing.kzpreset", existing);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      run_jobs_until_killed(folder, report[1]);
    }
    ::close(report[1]);
    // Every other round lets the child finish its first job before the
    // delay, so some kills land after finished work however slowly a loaded
    // machine runs the child.
    std::string reported;
    if (round % 2 == 1) reported = first_line(report[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool killed = WIFSIGNALED(status);
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    reported += drain(report[0]);
    ::close(report[0]);

    // The model: name and folder of every preset the child finished.
    std::map<std::string, ModelPreset> model{{"existing.kzpreset", {"Existing", false}}};
    std::istringstream lines(reported);
    std::string kind;
    std::string name;
    std::string rest;
    std::string last_saved;
    while (lines >> kind >> name && std::getline(lines, rest)) {
      rest.erase(0, 1);
      ++finished_jobs;
      if (kind == "S") {
        model[name] = {rest, false};
        last_saved = name;
      } else if (kind == "E") {
        model[name].title = rest;
      } else {
        ModelPreset moved = model[name];
        model.erase(name);
        moved.in_trash = true;
        model[rest] = moved;
      }
    }

    // Every preset file on disk decodes.
    std::map<std::string, ModelPreset> found;
    for (const bool in_trash : {false, true}) {
      const auto dir = in_trash ? folder / ".trash" : folder;
      if (!std::filesystem::exists(dir)) continue;
      for (const auto& item : std::filesystem::directory_iterator(dir)) {
        const std::string file = item.path().filename().string();
        if (!file.ends_with(".kzpreset")) continue;
        auto summary = sound::read_sound_preset_summary(test::read_file(item.path()));
        ASSERT_TRUE(summary.has_value()) << file;
        found[file] = {summary->metadata.title, in_trash};
      }
    }
    // Every finished job is there; the job in flight may have left its new
    // state: a new file, a new title, or a moved preset in the trash (with
    // or without the library copy still beside it).
    const auto moved_in_flight = [&](const ModelPreset& expected) {
      for (const auto& [file, preset] : found) {
        if (!model.contains(file) && preset.in_trash && preset.title == expected.title) {
          return true;
        }
      }
      return false;
    };
    for (const auto& [file, expected] : model) {
      auto it = found.find(file);
      if (it == found.end()) {
        EXPECT_TRUE(file == last_saved && !expected.in_trash && moved_in_flight(expected))
            << file << " is missing after:\n"
            << reported;
        continue;
      }
      EXPECT_EQ(it->second.in_trash, expected.in_trash) << file;
      const bool in_flight_edit = file == last_saved && it->second.title.starts_with("Edited ") &&
                                  expected.title.starts_with("Saved ");
      EXPECT_TRUE(it->second.title == expected.title || in_flight_edit) << file;
    }
    EXPECT_LE(found.size(), model.size() + 1);

    EXPECT_TRUE(lock_existing_preset_library(folder, false).has_value());
    auto scan = scan_library_locked(folder);
    ASSERT_TRUE(scan.has_value()) << scan.error();
    EXPECT_TRUE(scan->problems.empty());
    EXPECT_EQ(scan->entries.size(), found.size());
    std::filesystem::remove_all(folder);
  }
  // The rounds must have killed the child after some work, not before any.
  EXPECT_GT(finished_jobs, 0u);
}

}  // namespace
}  // namespace veltrane::library
