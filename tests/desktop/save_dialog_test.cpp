// The save and open dialogs' arguments and answers, and the dialog program
// run for real: a stand-in that records the argument vector it was given.
#include "platform/desktop/save_dialog.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/poll_until.hpp"

namespace veltrane::desktop {
namespace {

namespace fs = std::filesystem;

// The request has one filter with three extensions and a suggested file name; the two empty
// strings leave the title and start folder unset.
SaveDialogRequest sound_request() {
  return {{{"Ostrim sound", {"kzpreset", "kzpatch", "json"}}}, "sound.kzpreset", "", ""};
}

// An answer has three states: an error, no path, or a path. The error must be tested first,
// because looking inside an answer that holds an error is not allowed. Turning the states into
// text lets one comparison cover them.
std::string answer_text(const SaveDialogAnswer& answer) {
  if (!answer) return "error: " + answer.error();
  if (!*answer) return "cancelled";
  return "path: " + (*answer)->string();
}

TEST(SaveDialog, ZenityGetsOneArgumentPerSettingAndNoShell) {
  // Spaces and the bar stay inside a single element without quotes, since no shell splits the
  // list. The extensions become patterns joined by spaces after the filter's name.
  EXPECT_EQ(zenity_save_arguments(sound_request()),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                      "--filename=sound.kzpreset",
                                      "--file-filter=Ostrim sound | *.kzpreset *.kzpatch *.json"}));
  // Empty settings leave their arguments out altogether instead of passing something like an empty
  // `--filename=`.
  EXPECT_EQ(zenity_save_arguments({}),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite"}));
}

TEST(SaveDialog, TitleAndStartFolderAreArgumentsOfTheirOwn) {
  SaveDialogRequest save = sound_request();
  save.title = "Export preset";
  // The folder and the suggested name are joined with a slash into one `--filename` value, and the
  // space in the folder needs no escaping.
  save.start_folder = "/home/user/My sounds";
  EXPECT_EQ(zenity_save_arguments(save),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                      "--title=Export preset",
                                      "--filename=/home/user/My sounds/sound.kzpreset",
                                      "--file-filter=Ostrim sound | *.kzpreset *.kzpatch *.json"}));
  OpenDialogRequest open;
  open.filters = {{"Ostrim preset", {"kzpreset"}}};
  open.start_folder = "/presets/";
  EXPECT_EQ(zenity_open_arguments(open),
            (std::vector<std::string>{"--file-selection", "--filename=/presets/",
                                      "--file-filter=Ostrim preset | *.kzpreset"}));
  // A dialog that belongs to a window stays above it.
  open.parent_window = 0x2a00003;
  // The window id is passed in decimal: 0x2a00003 is 42 × 1048576 + 3 = 44040195. With no parent
  // set, as in the check above, both `--modal` and `--attach` are left out.
  EXPECT_EQ(zenity_open_arguments(open),
            (std::vector<std::string>{"--file-selection", "--modal", "--attach=44040195",
                                      "--filename=/presets/",
                                      "--file-filter=Ostrim preset | *.kzpreset"}));
  FolderDialogRequest folder;
  folder.title = "Choose sound library folder";
  EXPECT_EQ(zenity_folder_arguments(folder),
            (std::vector<std::string>{"--file-selection", "--directory",
                                      "--title=Choose sound library folder"}));
  // A start folder without a final slash gains one, so "/music" is passed as "/music/";
  // "/presets/" above already had its slash and got no second.
  folder.start_folder = "/music";
  EXPECT_EQ(zenity_folder_arguments(folder).back(), "--filename=/music/");
}

TEST(SaveDialog, TheAnswerIsOnePathLineTakenAsTyped) {
  // The status decides before the output is looked at: 1 cancels even when a path was printed, and
  // 5 or 255 is an error. With status 0 exactly one final newline is dropped, so "two\n\n" keeps
  // one newline, and spaces at either end stay part of the path.
  const struct {
    int status;
    std::string output;
    std::string expected;
  } cases[] = {
      {0, "/home/me/My sound.kzpreset\n", "path: /home/me/My sound.kzpreset"},
      {0, "/home/me/no extension", "path: /home/me/no extension"},
      {0, "/home/me/two\n\n", "path: /home/me/two\n"},
      {0, " /lead space.json \n", "path:  /lead space.json "},
      {0, "", "cancelled"},
      {0, "\n", "cancelled"},
      {1, "", "cancelled"},
      {1, "/home/me/x.kzpatch\n", "cancelled"},
      {5, "", "error: zenity ended with status 5"},
      {255, "/x\n", "error: zenity ended with status 255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_text(zenity_save_answer(c.status, c.output)), c.expected)
        << c.status << " " << c.output;
  }
}

// Gives each test a folder of its own for the script it runs and the file that script writes, and
// removes the folder afterwards.
class SaveDialogProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep test programs that run at the same time out of each
    // other's folder.
    folder_ = fs::temp_directory_path() /
              ("vt-save-dialog-" + std::to_string(::getpid()) + "-" + info->name());
    // Process ids are reused, so a folder left by an interrupted run is cleared first; old
    // recorded arguments would otherwise be read as new ones.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A stand-in dialog: writes each argument on a line of `arguments`, then
  // runs `tail` (prints the answer, exits, or stops itself).
  fs::path stand_in(const std::string& tail) {
    // The script has one fixed path, so a second call replaces the first script, including for a
    // path returned earlier.
    const fs::path program = folder_ / "dialog";
    std::ofstream out(program);
    // The quoted "$@" keeps an argument with spaces on one line. Lines are appended, so a caller
    // that runs a script twice must remove the file in between to see just the second run.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << arguments().string()
        << "'; done\n"
        << tail << "\n";
    // Closing flushes the script and gives up the write handle. On Linux, starting a file that is
    // still open for writing can fail with "Text file busy".
    out.close();
    // A new file has no execute permission, and the script could not be started without it.
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }
  fs::path arguments() const { return folder_ / "arguments"; }
  // If the script never ran there is no file, the stream fails to open and the result is an empty
  // string.
  std::string recorded_arguments() const {
    std::ifstream in(arguments());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

TEST_F(SaveDialogProgramTest, TheProgramReceivesTheArgumentVectorAndAnswersOnItsOutput) {
  const struct {
    std::string tail;
    std::string expected;
  } cases[] = {
      {"printf '/chosen/my sound.kzpatch\\n'", "path: /chosen/my sound.kzpatch"},
      {"exit 1", "cancelled"},
      {"printf ''", "cancelled"},
      {"exit 3", "error: zenity ended with status 3"},
      {"kill -TERM $$", "error: zenity was ended by signal 15"},
      // Standard input is empty, so a dialog never waits on the terminal.
      {"read line; printf '%s' \"$line\"; exit 0", "cancelled"},
  };
  for (const auto& c : cases) {
    // The script appends, so the previous case's lines have to go before the next run.
    fs::remove(arguments());
    const fs::path program = stand_in(c.tail);
    EXPECT_EQ(answer_text(run_zenity_save_dialog(sound_request(), program.string())), c.expected)
        << c.tail;
    // The arguments are written before the tail runs, so this holds for the cases that fail or end
    // by signal as well.
    EXPECT_EQ(recorded_arguments(),
              "--file-selection\n--save\n--confirm-overwrite\n--filename=sound.kzpreset\n"
              "--file-filter=Ostrim sound | *.kzpreset *.kzpatch *.json\n")
        << c.tail;
  }
}

TEST_F(SaveDialogProgramTest, AProgramThatCannotStartFailsWithTheReason) {
  const std::string missing = (folder_ / "no-such-dialog").string();
  // The words in brackets are the system's messages for a path that does not exist and, below, for
  // a file that may not be executed. Both must come back as start errors and not as an exit
  // status.
  EXPECT_EQ(answer_text(run_zenity_save_dialog(sound_request(), missing)),
            "error: " + missing + " could not be started (No such file or directory)");
  const fs::path not_runnable = folder_ / "plain-file";
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // permissions change.
  std::ofstream(not_runnable) << "not a program\n";
  // With no execute bit set for anyone, even a root user is refused.
  fs::permissions(not_runnable, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(answer_text(run_zenity_save_dialog(sound_request(), not_runnable.string())),
            "error: " + not_runnable.string() + " could not be started (Permission denied)");
}

TEST_F(SaveDialogProgramTest, TheOpenDialogSelectsOneFileAndAnswersWithItsPathOnly) {
  const OpenDialogRequest request{{{"Ostrim sound", {"kzpreset", "kzpatch", "json"}}}, "", ""};
  EXPECT_EQ(zenity_open_arguments(request),
            (std::vector<std::string>{"--file-selection",
                                      "--file-filter=Ostrim sound | *.kzpreset *.kzpatch *.json"}));
  // A path with shell characters is taken as the path it names.
  const fs::path program = stand_in("printf '/chosen/$(touch x); rm -rf ~.kzpatch\\n'");
  // Single quotes inside the script keep the `$(...)` literal when it is printed. The text could
  // change only if the code that reads the answer passed it through a shell.
  EXPECT_EQ(answer_text(run_zenity_open_dialog(request, program.string())),
            "path: /chosen/$(touch x); rm -rf ~.kzpatch");
  EXPECT_EQ(recorded_arguments(),
            "--file-selection\n--file-filter=Ostrim sound | *.kzpreset *.kzpatch *.json\n");
  // The second run reuses the script's path and would append to the first run's arguments.
  fs::remove(arguments());
  EXPECT_EQ(answer_text(run_zenity_open_dialog(request, stand_in("exit 1").string())), "cancelled");
}

TEST_F(SaveDialogProgramTest, AGivenUpOpenDialogEndsItsProcessAndCancels) {
  const OpenDialogRequest request{{{"Ostrim sound", {"kzpreset"}}}, "", ""};
  // The flag is atomic because the helper thread sets it while the dialog call on this thread is
  // watching it.
  std::atomic<bool> cancel{false};
  // With the flag still false, the cancellable call answers just as the plain one does.
  EXPECT_EQ(answer_text(run_zenity_open_dialog_until(
                request, cancel, stand_in("printf '/chosen/a.kzpreset\\n'").string())),
            "path: /chosen/a.kzpreset");
  // A dialog that would wait for a minute: given up while it runs.
  const fs::path pid_file = folder_ / "pid";
  // The id is written to a temporary name and then moved, so the final file is complete as soon as
  // it exists. `exec` turns the shell into `sleep` under the same id, so the recorded id is the
  // process that must end.
  const fs::path program =
      stand_in("echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() + ".tmp' '" +
               pid_file.string() + "'; exec sleep 60");
  // The flag is raised after the id file appears, so the cancellation meets a running dialog and
  // not one that has yet to start.
  std::thread giver([&] {
    test::poll_until([&] { return fs::exists(pid_file); });
    cancel = true;
  });
  const OpenDialogAnswer answer = run_zenity_open_dialog_until(request, cancel, program.string());
  // The thread uses local variables by reference and has to finish before they go out of scope.
  giver.join();
  EXPECT_EQ(answer_text(answer), "cancelled");
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  // This guards the next check: `kill` with id 0 addresses the caller's own process group and
  // would succeed.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and just tests whether the process exists. An ended child that has not
  // been waited for still exists, so this also shows that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the dialog's process is gone";
}

}  // namespace
}  // namespace veltrane::desktop
