// The desktop's dialogs that ask where to save a file and which file to
// open: zenity's file selection, started with an argument vector (never
// through a shell), and the seams through which tests and the headless
// harness answer instead.
// GUI thread; the dialog blocks its caller until the user answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::desktop {

struct FileTypeFilter {
  std::string name;
  // Without the dot, in the order the dialog lists them.
  std::vector<std::string> extensions;
};

struct SaveDialogRequest {
  std::vector<FileTypeFilter> filters;
  std::string proposed_name;
  // Empty: zenity's own title and starting folder.
  std::string title;
  std::string start_folder;
};

// The chosen path, or none when the user cancelled; the error says why no
// dialog could be shown.
using SaveDialogAnswer = tl::expected<std::optional<std::filesystem::path>, std::string>;
using SaveFileDialog = std::function<SaveDialogAnswer(const SaveDialogRequest&)>;

inline constexpr std::string_view kZenityProgram = "zenity";

// The arguments after the program name: a save selection that asks before
// replacing a file, proposing the request's name, one filter per entry.
std::vector<std::string> zenity_save_arguments(const SaveDialogRequest& request);

// What zenity's answer means: exit status 0 with a path chooses that path
// (its one trailing newline removed, otherwise as typed); status 1 or an
// empty answer is a cancel; any other status is a failure.
SaveDialogAnswer zenity_save_answer(int exit_status, std::string_view output);

// Runs `program` (looked up on PATH) with `zenity_save_arguments` and waits
// for its answer. A program that cannot start or ends by a signal fails.
SaveDialogAnswer run_zenity_save_dialog(const SaveDialogRequest& request,
                                        std::string_view program = kZenityProgram);

// Which existing file to open: the filters in the order the dialog lists
// them. The answer is a path only; the caller reads and checks the file.
struct OpenDialogRequest {
  std::vector<FileTypeFilter> filters;
  std::string title;
  std::string start_folder;
  // The X11 window the dialog belongs to, kept above it and modal for it
  // (0: none).
  std::uint64_t parent_window = 0;
};
using OpenDialogAnswer = SaveDialogAnswer;
using OpenFileDialog = std::function<OpenDialogAnswer(const OpenDialogRequest&)>;

// The arguments after the program name: a selection of one existing file,
// one filter per entry.
std::vector<std::string> zenity_open_arguments(const OpenDialogRequest& request);

// Runs `program` with `zenity_open_arguments`; its answer reads as the
// save dialog's does.
OpenDialogAnswer run_zenity_open_dialog(const OpenDialogRequest& request,
                                        std::string_view program = kZenityProgram);

// The same, ending early once `cancel` is set: the dialog's process is
// ended and the answer is a cancel. The flag is looked at while the dialog
// runs, at least every 50 ms.
OpenDialogAnswer run_zenity_open_dialog_until(const OpenDialogRequest& request,
                                              const std::atomic<bool>& cancel,
                                              std::string_view program = kZenityProgram);

// Which existing folder to use.
struct FolderDialogRequest {
  std::string title;
  std::string start_folder;
};
using FolderDialogAnswer = SaveDialogAnswer;
using FolderDialog = std::function<FolderDialogAnswer(const FolderDialogRequest&)>;

// The arguments after the program name: a selection of one folder.
std::vector<std::string> zenity_folder_arguments(const FolderDialogRequest& request);

// Runs `program` with `zenity_folder_arguments`; its answer reads as the
// save dialog's does.
FolderDialogAnswer run_zenity_folder_dialog(const FolderDialogRequest& request,
                                            std::string_view program = kZenityProgram);

}  // namespace veltrane::desktop
