// The updater's face and per-frame controller: the update dialog (a kit
// modal showing the status, the automatic-check switch and the one action
// the status offers), the About menu's "Software Update" row, and the
// frame step that creates the updater, runs the daily schedule and applies
// what the user asked for. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/update/jobs/updater_state.hpp"
#include "kit/update/ui/update_texts.hpp"

namespace veltrane::update {

inline constexpr std::string_view kUpdateDialogId = "ostrim.website.update";
inline constexpr std::string_view kUpdaterMemoryId = "Website updates";

struct ActionSetAutomatic {
  bool value = false;
};
struct ActionCheckNow {};
struct ActionDownload {
  Download download;
};
struct ActionInstall {
  Download download;
  std::filesystem::path installer;
};
struct ActionRevealInstaller {
  std::filesystem::path installer;
};
struct ActionCancelDownload {};
using UpdateAction = std::variant<ActionSetAutomatic, ActionCheckNow, ActionDownload, ActionInstall,
                                  ActionRevealInstaller, ActionCancelDownload>;

// How long the program's end waits for a cancelled download to remove its
// temporary file.
inline constexpr std::chrono::milliseconds kDownloadEndWait{500};

struct UpdateDialogOutcome {
  std::vector<UpdateAction> actions;  // in the order the widgets produced them
  bool closed = false;
};

// The header and callout of a status.
struct StatusLook {
  kit::KitIcon icon = kit::KitIcon::None;
  std::uint8_t severity = 1;  // the kit's scale, 1 to 4
  std::optional<std::string_view> callout;
};
StatusLook update_status_look(const UpdateStatus& status);

// "45.6 MB"; "12.3 / 45.6 MB".
std::string format_update_size(std::uint64_t bytes);
std::string format_update_progress(std::uint64_t received, std::uint64_t total);

// Seconds until the next automatic check is due: 0 when the clock went
// back or more than a day has passed.
std::uint64_t automatic_check_wait(std::uint64_t last_check, std::uint64_t now);

UpdateDialogOutcome draw_update_dialog(ui::Context& context, ui::Id id,
                                       std::string_view current_version, bool automatic,
                                       const UpdateStatus& status, const UpdateDialogTexts& texts);

// Once per frame, last in the frame. The updater is created on the first
// call (with the program's setup unless one was installed before).
void show_update_dialog(ui::Context& context, std::string_view product,
                        std::string_view current_version);
// Inside the About menu, above its about row.
void show_update_menu_entry(ui::Ui& ui);

// The context's updater, if it was created.
std::shared_ptr<UpdaterHolder> find_updater(const ui::Context& context);
// Registers `holder` as the context's updater (tests give their own setup).
void install_updater(ui::Context& context, std::shared_ptr<UpdaterHolder> holder);

}  // namespace veltrane::update
