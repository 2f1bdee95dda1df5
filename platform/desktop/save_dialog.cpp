/*
 * Turns save, open and folder requests into zenity command lines and reads what zenity answers.
 * The run functions build their argument vector first and hand it with the program name to
 * run_zenity, whose answer they return as it is. Title, start path and filters add nothing to the
 * command line when the request leaves them empty. zenity_save_answer works on a plain exit status
 * and output text, so it needs no running dialog, and no state is kept between calls.
 */
#include "platform/desktop/save_dialog.hpp"

#include "platform/desktop/dialog_program.hpp"

namespace veltrane::desktop {

namespace {

// A filter becomes one argument holding its name, a bar and its patterns: "Images" with png and
// jpg gives "--file-filter=Images | *.png *.jpg".
void add_filters(std::vector<std::string>& arguments, const std::vector<FileTypeFilter>& filters) {
  for (const FileTypeFilter& filter : filters) {
    std::string text = "--file-filter=" + filter.name + " |";
    for (const std::string& extension : filter.extensions) text += " *." + extension;
    arguments.push_back(std::move(text));
  }
}

// zenity starts in the folder of --filename; a trailing separator names the
// folder alone.
std::string start_path(std::string_view folder, std::string_view name) {
  // "/home/docs" and "a.txt" give "/home/docs/a.txt"; with an empty name the result is
  // "/home/docs/".
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

void add_title(std::vector<std::string>& arguments, const std::string& title) {
  if (!title.empty()) arguments.push_back("--title=" + title);
}

}  // namespace

std::vector<std::string> zenity_save_arguments(const SaveDialogRequest& request) {
  std::vector<std::string> arguments{"--file-selection", "--save", "--confirm-overwrite"};
  add_title(arguments, request.title);
  // A start folder carries the proposed name with it, a name alone leaves the folder to zenity,
  // and with neither there is no --filename at all.
  if (!request.start_folder.empty()) {
    arguments.push_back("--filename=" + start_path(request.start_folder, request.proposed_name));
  } else if (!request.proposed_name.empty()) {
    arguments.push_back("--filename=" + request.proposed_name);
  }
  add_filters(arguments, request.filters);
  return arguments;
}

std::vector<std::string> zenity_open_arguments(const OpenDialogRequest& request) {
  std::vector<std::string> arguments{"--file-selection"};
  add_title(arguments, request.title);
  if (request.parent_window != 0) {
    arguments.push_back("--modal");
    // The window id is written in decimal: 0x2800007 becomes "--attach=41943047".
    arguments.push_back("--attach=" + std::to_string(request.parent_window));
  }
  if (!request.start_folder.empty()) {
    arguments.push_back("--filename=" + start_path(request.start_folder, ""));
  }
  add_filters(arguments, request.filters);
  return arguments;
}

std::vector<std::string> zenity_folder_arguments(const FolderDialogRequest& request) {
  std::vector<std::string> arguments{"--file-selection", "--directory"};
  add_title(arguments, request.title);
  if (!request.start_folder.empty()) {
    arguments.push_back("--filename=" + start_path(request.start_folder, ""));
  }
  return arguments;
}

SaveDialogAnswer zenity_save_answer(int exit_status, std::string_view output) {
  // Tested before the general non-zero check, which would otherwise report a cancel as an error.
  if (exit_status == kDialogProgramCancelled) return std::optional<std::filesystem::path>{};
  if (exit_status != 0)
    return tl::unexpected("zenity ended with status " + std::to_string(exit_status));
  // The newline ends zenity's output and is not part of the path: "/tmp/a\n" gives "/tmp/a", and a
  // lone "\n" becomes empty and counts as a cancel.
  if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  if (output.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::filesystem::path(std::string(output))};
}

SaveDialogAnswer run_zenity_save_dialog(const SaveDialogRequest& request,
                                        std::string_view program) {
  return run_zenity(program, zenity_save_arguments(request));
}

OpenDialogAnswer run_zenity_open_dialog_until(const OpenDialogRequest& request,
                                              const std::atomic<bool>& cancel,
                                              std::string_view program) {
  // The flag is handed on by address, so that a change made while the dialog runs can be seen.
  return run_zenity(program, zenity_open_arguments(request), &cancel);
}

OpenDialogAnswer run_zenity_open_dialog(const OpenDialogRequest& request,
                                        std::string_view program) {
  return run_zenity(program, zenity_open_arguments(request));
}

FolderDialogAnswer run_zenity_folder_dialog(const FolderDialogRequest& request,
                                            std::string_view program) {
  return run_zenity(program, zenity_folder_arguments(request));
}

}  // namespace veltrane::desktop
