/*
 * Tests the update dialog twice over: drawn from a given status on its own, and driven by clicks
 * through real check, download and install jobs. The first part covers the widgets for each
 * status, the texts, the number formats and the daily schedule. UpdateFlowTest then joins a
 * headless context, an updater holder and the test server, with the settings file and downloads
 * under the fixture's folder. Jobs report through the holder, so a test clicks, runs frames until
 * the wanted status or file appears, and only then checks the dialog, the disk and the requests.
 */
#include "kit/update/ui/update_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/update/download/installer_download.hpp"
#include "kit/update/handoff/installer_handoff.hpp"
#include "kit/update/jobs/update_jobs.hpp"
#include "platform/fs/folder.hpp"
#include "tests/update/update_fixture.hpp"

namespace veltrane::update::testing {
namespace {

using test::json_string;

// Finds a widget by the name it was recorded under. Frames must have run first, since the names
// come from drawing.
bool has_name(const ui::Context& context, std::string_view name) {
  const auto& names = context.named_widgets();
  return std::any_of(names.begin(), names.end(),
                     [&](const ui::NamedWidgetRecord& r) { return r.name == name; });
}

// Display data only, with an invented digest and a host the tests do not contact. Flows that
// really download use the fixture's release() instead.
Download offered() {
  Download d;
  d.version = "0.2.0";
  d.file_name = "veltrane-0.2.0-linux-x64.AppImage";
  d.size = 45600000;
  d.sha256 = std::string(64, 'a');
  d.url = "https://files.test/downloads/veltrane/veltrane-0.2.0-linux-x64.AppImage";
  d.platform = "linux-x64";
  d.arch = "x86_64";
  d.kind = "appimage";
  return d;
}

// Goes through the statuses in a table, checking update_status_look by itself and then the widgets
// that the drawn dialog contains. A new status needs a row here to be covered.
TEST(UpdateDialog, EachStatusShowsItsHeaderCalloutAndButtons) {
  struct Case {
    const char* name;
    UpdateStatus status;
    // Icon and severity are kept as plain numbers and compared after a cast, so renumbering either
    // shows up here.
    int icon;
    int severity;
    const char* callout;  // "" for none
    const char* widget;   // the status section's named widget, "" for none
    const char* action;   // the footer's action button, "" for none
  };
  const std::vector<Case> cases{
      {"idle", StatusIdle{}, 209, 1, "", "", "update-check"},
      {"checking", StatusChecking{}, 209, 1, "", "uk-checking-bar", ""},
      {"up to date", StatusUpToDate{}, 139, 2, "", "", "update-check"},
      {"available", StatusAvailable{offered()}, 61, 1, "", "", "update-download"},
      {"downloading", StatusDownloading{12300000, 45600000}, 61, 1, "", "uk-download-bar",
       "update-cancel"},
      {"downloaded", StatusDownloaded{offered(), "/x/i", std::nullopt}, 61, 1, "",
       "update-show-installer", "update-install"},
      {"downloaded with an error", StatusDownloaded{offered(), "/x/i", "it failed"}, 61, 1,
       "uk-ready-err", "update-show-installer", "update-install"},
      {"preparing", StatusPreparing{}, 61, 1, "", "uk-installing-bar", ""},
      {"install ready", StatusInstallReady{}, 139, 2, "uk-done-callout", "", ""},
      {"failed", StatusFailed{"no"}, 134, 4, "uk-error-callout", "", "update-check"},
      {"incomplete", StatusIncomplete{}, 134, 3, "uk-incomplete-callout", "", "update-check"},
  };
  // The full lists of action buttons and callouts. Each drawn dialog is checked against them, so a
  // button that should be missing is noticed as well as one that should be there.
  const std::vector<std::string> actions{"update-check", "update-download", "update-install",
                                         "update-cancel"};
  const std::vector<std::string> callouts{"uk-ready-err", "uk-done-callout", "uk-error-callout",
                                          "uk-incomplete-callout"};
  for (const Case& c : cases) {
    const StatusLook look = update_status_look(c.status);
    EXPECT_EQ(static_cast<int>(look.icon), c.icon) << c.name;
    EXPECT_EQ(look.severity, c.severity) << c.name;
    EXPECT_EQ(look.callout.value_or(""), std::string_view(c.callout)) << c.name;
    // The callback holds references to the current case. The headless context lives inside the
    // loop body, so it is gone before the case changes.
    ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& context) {
      draw_update_dialog(context, ui::Id::make(kUpdateDialogId), "0.1.7", true, c.status,
                         update_dialog_texts(context));
    });
    ui::acceptance_settle_frames(headless);
    const ui::Context& context = *headless.context;
    for (const std::string& action : actions) {
      // Equality of two booleans: it fails when the expected button is missing and also when
      // another one is drawn. An empty action means that none of the four may appear.
      EXPECT_EQ(has_name(context, action), action == c.action) << c.name << ": " << action;
    }
    for (const std::string& callout : callouts) {
      EXPECT_EQ(has_name(context, callout), callout == c.callout) << c.name << ": " << callout;
    }
    // Only presence is checked for this one, and the statuses without such a widget skip the
    // check.
    if (*c.widget != '\0') {
      EXPECT_TRUE(has_name(context, c.widget)) << c.name;
    }
    // Closing and the automatic switch must stay within reach in every status, including while a
    // job is running.
    EXPECT_TRUE(has_name(context, "update-close")) << c.name;
    EXPECT_TRUE(has_name(context, "update-automatic")) << c.name;
  }
}

// A megabyte is 1,000,000 bytes here. 45649999 bytes are 45.649999 and show as 45.6, and a single
// byte shows as 0.0. Progress formats its two numbers independently, so a total of zero causes no
// division.
TEST(UpdateDialog, SizesAndProgressInMegabytes) {
  EXPECT_EQ(format_update_size(45600000), "45.6 MB");
  EXPECT_EQ(format_update_size(45649999), "45.6 MB");
  EXPECT_EQ(format_update_size(1), "0.0 MB");
  EXPECT_EQ(format_update_progress(12300000, 45600000), "12.3 / 45.6 MB");
  EXPECT_EQ(format_update_progress(0, 0), "0.0 / 0.0 MB");
}

TEST(UpdateDialog, TextsFollowTheActiveLanguage) {
  // Indexed by the numeric value of kit::Language, so the order must follow that enum, and there
  // must be an entry for each id below kLanguageCount.
  const char* titles[] = {"Software Update",
                          "软件更新",
                          "軟體更新",
                          "ソフトウェア更新",
                          "소프트웨어 업데이트",
                          "Softwareupdate",
                          "Mises à jour",
                          "Actualizaciones",
                          "Atualizações",
                          "Обновление программы"};
  for (std::size_t id = 0; id < kit::kLanguageCount; ++id) {
    EXPECT_EQ(update_dialog_texts_for(static_cast<kit::Language>(id)).title, titles[id]) << id;
  }
  EXPECT_EQ(update_dialog_texts_for(std::nullopt).title, "Software Update");
  // A value past the last of the ten titles above, as an unknown language would be. It must fall
  // back to English like an unset one, not index out of range.
  EXPECT_EQ(update_dialog_texts_for(static_cast<kit::Language>(10)).title, "Software Update");
  const UpdateDialogTexts english = update_dialog_texts_for(kit::Language::English);
  EXPECT_EQ(english.checking, "Checking…");
  EXPECT_EQ(english.install_ready,
            "Update ready. Save your work, quit the app normally, then reopen it.");
  EXPECT_EQ(english.not_completed, "Update did not complete");
  EXPECT_EQ(english.cancel_button, "Cancel");
  // The download's time limit is shown in the user's language.
  EXPECT_EQ(english.download_too_slow, kDownloadTooSlow);
  const UpdateDialogTexts chinese = update_dialog_texts_for(kit::Language::SimplifiedChinese);
  EXPECT_EQ(chinese.cancel_button, "取消");
  EXPECT_EQ(chinese.download_too_slow, "下载耗时超出其大小允许的时间，已停止。");
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([](ui::Context&) {});
  kit::set_kit_language(*headless.context, kit::Language::German);
  // Goes through the context this time, to show that the language set there is the one used.
  EXPECT_EQ(update_dialog_texts(*headless.context).install_button, "Update installieren");
}

// The wait is 86400 seconds minus the time since the last check and stops at zero: 86399 seconds
// ago leaves 1. A last check in the future, after the clock was set back, gives 0. A plain
// unsigned subtraction would wrap there.
TEST(UpdateDialog, TheScheduleWaitsADayFromTheLastCheck) {
  const std::uint64_t now = 1'800'000'000;
  EXPECT_EQ(automatic_check_wait(now - 86400, now), 0u);
  EXPECT_EQ(automatic_check_wait(now - 86401, now), 0u);
  EXPECT_EQ(automatic_check_wait(now - 86399, now), 1u);
  EXPECT_EQ(automatic_check_wait(now + 100, now), 0u);
  EXPECT_EQ(automatic_check_wait(now, now), 86400u);
}

// The updater of a headless context with its files in `folder_` and its
// requests going to the test server.
class UpdateFlowTest : public UpdateServerTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because both paths below are built from its folder_.
    UpdateServerTest::SetUp();
    settings_ = folder_ / "config" / "updates.json";
    downloads_ = folder_ / "cache";
  }

  // The default hands over to the real installer hand-off. Tests that must not start anything, or
  // want to see whether it was called, pass their own function.
  UpdaterSetup setup(HandOff hand_off = &hand_off_to_installer) {
    return UpdaterSetup{settings_, downloads_, endpoints(), std::move(hand_off)};
  }
  // A stall rule long enough that only a cancel or the whole-time limit
  // ends a waiting download within a test.
  UpdaterSetup patient_setup(std::chrono::milliseconds allowance = std::chrono::minutes(10)) {
    // Works on a copy of the fixture's endpoints, so only the two limits set here differ.
    UpdateEndpoints patient = endpoints();
    patient.limits.stall = std::chrono::minutes(10);
    patient.limits.download_allowance = allowance;
    return UpdaterSetup{settings_, downloads_, patient, &hand_off_to_installer};
  }
  // An offered release, the dialog open, automatic checks off.
  std::shared_ptr<UpdaterHolder> offering(UpdaterSetup with) {
    // Written before the updater is created, since creation reads the saved preferences. With
    // automatic checks off, no scheduled check can change the status under the test.
    write_settings(Prefs{false, 0, std::nullopt});
    auto holder = create_updater("veltrane", "0.1.7", std::move(with));
    // Sets the status directly, which skips the feed check and spares the test a feed route.
    holder->with_state([&](UpdaterState& state) {
      state.open = true;
      state.status = StatusAvailable{release()};
    });
    return holder;
  }
  // Frames until the download folder holds a temporary file, or none.
  bool frames_until_temporary(ui::HeadlessUi* headless, bool present) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // With a null headless no frames run and the folder is only watched. That is needed once the
      // context has been destroyed.
      if (headless != nullptr) ui::acceptance_run_frame(*headless, {}, {});
      const auto found = names(downloads_);
      // Temporary files are told by the start of their name, so download.lock and the saved
      // installer do not count.
      const bool any = std::any_of(found.begin(), found.end(),
                                   [](const std::string& n) { return n.starts_with(".tmp"); });
      if (any == present) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Gives up after 60 seconds without a failure of its own, so the caller has to assert the
    // result.
    return false;
  }
  // Download clicked; true once its temporary file exists.
  bool download_started(ui::HeadlessUi& headless) {
    // The button has to be drawn by some frames before there is a place to click.
    ui::acceptance_settle_frames(headless);
    return ui::acceptance_click_widget_center(headless, "update-download").has_value() &&
           frames_until_temporary(&headless, true);
  }
  // The installer route, its body held back until `gate` exists.
  void gated_installer(const std::filesystem::path& gate) {
    // The temporary file appears while the body is held back, which gives a test a fixed point in
    // the middle of a transfer to act on.
    server().set_routes("{" + json_string(std::string(kInstallerPath)) +
                        ":{\"body_file\":" + json_string(body_file(installer_bytes())) +
                        ",\"gate\":" + json_string(gate.string()) + "}}");
  }

  void write_settings(const Prefs& prefs) {
    // The folder may not exist yet, and an ofstream would then fail to open without saying so. The
    // content comes from the program's own encoder, so it follows the format that is read back.
    std::filesystem::create_directories(settings_.parent_path());
    std::ofstream(settings_, std::ios::binary) << encode_update_settings(prefs);
  }

  // Draws the dialog each frame through the program's frame step.
  ui::HeadlessUi headless_with(std::shared_ptr<UpdaterHolder> holder) {
    ui::HeadlessUi headless = ui::acceptance_headless_context_new(
        [](ui::Context& context) { show_update_dialog(context, "veltrane", "0.1.7"); });
    // The holder came in by value, so the caller keeps its own shared pointer and can look at the
    // state while the context uses it, or after the context is gone.
    install_updater(*headless.context, std::move(holder));
    return headless;
  }

  // Frames until the status is `index`; the bound only catches a job that never ends.
  static bool frames_until(ui::HeadlessUi& headless, UpdaterHolder& holder, std::size_t index) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      ui::acceptance_run_frame(headless, {}, {});
      // The index is the position in the UpdateStatus variant. The tests use 2 for up to date, 3
      // for available, 5 for downloaded, 7 for install ready and 8 for failed, so reordering the
      // variant means changing those calls.
      if (holder.snapshot().status.index() == index) {
        // The job can change the status after the frame has been drawn. A few more frames make the
        // widgets match before the test looks for them.
        ui::acceptance_settle_frames(headless);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::filesystem::path settings_;
  std::filesystem::path downloads_;
};

// Walks the whole path by clicks: check, download, then an install that fails because there is no
// launcher. Each step starts from the status the one before it reached.
TEST_F(UpdateFlowTest, CheckDownloadAndAMissingLauncher) {
  const Download record = release();
  server().set_routes(
      "{" + json_string(std::string(kFeedPath)) + ":{\"body\":" +
      json_string("{\"product\":\"veltrane\",\"currentVersion\":\"0.1.7\",\"latestVersion\":"
                  "\"0.2.0\",\"channel\":\"stable\",\"updateAvailable\":true,\"download\":{"
                  "\"version\":\"0.2.0\",\"fileName\":\"" +
                  record.file_name + "\",\"size\":" + std::to_string(record.size) +
                  ",\"sha256\":\"" + record.sha256 + "\",\"url\":\"" + record.url +
                  "\",\"platform\":\"linux-x64\",\"arch\":\"x86_64\",\"kind\":\"appimage\"}}") +
      "}," + json_string(std::string(kInstallerPath)) +
      ":{\"body_file\":" + json_string(body_file(installer_bytes())) + "}}");
  // Keeps the first frames from checking by themselves, so the request that follows can only come
  // from the click.
  write_settings(Prefs{false, 0, std::nullopt});
  auto holder = create_updater("veltrane", "0.1.7", setup());
  holder->with_state([](UpdaterState& state) { state.open = true; });
  ui::HeadlessUi headless = headless_with(holder);
  ui::acceptance_settle_frames(headless);
  // Automatic checks are off: nothing was asked.
  EXPECT_TRUE(server().take_requests().empty());
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "update-check").has_value());
  ASSERT_TRUE(frames_until(headless, *holder, 3));
  // Compares the whole record, so each field has to survive the trip through the feed's JSON.
  EXPECT_EQ(std::get<StatusAvailable>(holder->snapshot().status).download, record);
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "update-download").has_value());
  ASSERT_TRUE(frames_until(headless, *holder, 5));
  const auto downloaded = std::get<StatusDownloaded>(holder->snapshot().status);
  // The status must name the path under the final file name, where the bytes can be read at once.
  EXPECT_EQ(downloaded.installer, downloads_ / record.file_name);
  EXPECT_EQ(read(downloaded.installer), installer_bytes());
  // The test program has no launcher beside it: the hand-off fails, pending
  // goes again and "Install update" is offered with the text.
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "update-install").has_value());
  // The same index as before the click. The error text checked below tells this StatusDownloaded,
  // set again after the refused hand-off, from the first one.
  ASSERT_TRUE(frames_until(headless, *holder, 5));
  const auto refused = std::get<StatusDownloaded>(holder->snapshot().status);
  EXPECT_EQ(refused.error, std::string(kLauncherUnavailable));
  EXPECT_TRUE(has_name(*headless.context, "uk-ready-err"));
  EXPECT_TRUE(has_name(*headless.context, "update-install"));
  // The pending version has to be gone from the file and from the memory copy. If it stayed in the
  // file, the next start would report an incomplete update that never began.
  EXPECT_FALSE(read_update_settings(settings_)->pending.has_value());
  EXPECT_FALSE(holder->snapshot().prefs.pending.has_value());
}

TEST_F(UpdateFlowTest, AFailedDownloadKeepsNothingAndStartsNothing) {
  // The first byte is dropped and no length is announced, so the fault only shows when the digest
  // is compared at the end of the transfer.
  server().set_routes("{" + json_string(std::string(kInstallerPath)) +
                      ":{\"body_file\":" + json_string(body_file(installer_bytes().substr(1))) +
                      ",\"content_length\":null}}");
  write_settings(Prefs{false, 0, std::nullopt});
  bool handed_off = false;
  // A hand-off that notes the call and reports success by returning no error. If the failed
  // download led on to an install, the flag would show it.
  auto holder = create_updater("veltrane", "0.1.7", setup([&](const auto&, const auto&) {
                                 handed_off = true;
                                 return std::optional<std::string>();
                               }));
  holder->with_state([&](UpdaterState& state) {
    state.open = true;
    state.status = StatusAvailable{release()};
  });
  ui::HeadlessUi headless = headless_with(holder);
  ui::acceptance_settle_frames(headless);
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "update-download").has_value());
  ASSERT_TRUE(frames_until(headless, *holder, 8));
  EXPECT_EQ(std::get<StatusFailed>(holder->snapshot().status).text, kDigestMismatch);
  EXPECT_TRUE(has_name(*headless.context, "uk-error-callout"));
  EXPECT_TRUE(has_name(*headless.context, "update-check"));
  // Neither the temporary file nor an installer may remain. The lock file stays because it is only
  // unlocked, not deleted.
  EXPECT_EQ(names(downloads_), std::vector<std::string>{"download.lock"});
  EXPECT_FALSE(read_update_settings(settings_)->pending.has_value());
  EXPECT_FALSE(handed_off);
}

// Follows the pending version through three starts: recorded by an install, found unreached by the
// next start and cleared on closing, then found reached by the newer version.
TEST_F(UpdateFlowTest, AnInstallRecordsPendingAndClosingAnIncompleteUpdateClearsIt) {
  write_settings(Prefs{false, 0, std::nullopt});
  std::filesystem::create_directories(downloads_);
  const std::filesystem::path installer = downloads_ / release().file_name;
  // Holds the exact bytes of release(), so the install can start from a downloaded state without
  // any route on the server.
  std::ofstream(installer, std::ios::binary) << installer_bytes();
  auto holder =
      create_updater("veltrane", "0.1.7",
                     setup([](const auto&, const auto&) { return std::optional<std::string>(); }));
  holder->with_state([&](UpdaterState& state) {
    state.open = true;
    state.status = StatusDownloaded{release(), installer, std::nullopt};
  });
  ui::HeadlessUi headless = headless_with(holder);
  ui::acceptance_settle_frames(headless);
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "update-install").has_value());
  ASSERT_TRUE(frames_until(headless, *holder, 7));
  EXPECT_TRUE(has_name(*headless.context, "uk-done-callout"));
  // Read from disk, not from the holder, because the next start has only the file to go by.
  EXPECT_EQ(read_update_settings(settings_)->pending, "0.2.0");

  // The next start finds the pending record of a version not reached.
  auto next = create_updater("veltrane", "0.1.7", setup());
  // The running version is still 0.1.7 while 0.2.0 is pending, so creation itself sets the status
  // and opens the dialog, before any frame has run.
  EXPECT_TRUE(std::holds_alternative<StatusIncomplete>(next->snapshot().status));
  EXPECT_TRUE(next->snapshot().open);
  ui::HeadlessUi again = headless_with(next);
  ui::acceptance_settle_frames(again);
  EXPECT_TRUE(has_name(*again.context, "uk-incomplete-callout"));
  // Closing does more than hide the dialog in this status: it goes back to idle and removes the
  // pending version, so the message does not return on later starts.
  ASSERT_TRUE(ui::acceptance_click_widget_center(again, "update-close").has_value());
  EXPECT_TRUE(std::holds_alternative<StatusIdle>(next->snapshot().status));
  EXPECT_FALSE(next->snapshot().open);
  EXPECT_FALSE(read_update_settings(settings_)->pending.has_value());

  // Reaching the version removes its saved installer.
  write_settings(Prefs{false, 0, "0.2.0"});
  // Closing cleared the record, so it was written again just above. Now the running version equals
  // the pending one, and creation goes to idle and deletes the saved installer, which is no longer
  // needed.
  auto reached = create_updater("veltrane", "0.2.0", setup());
  EXPECT_TRUE(std::holds_alternative<StatusIdle>(reached->snapshot().status));
  EXPECT_FALSE(std::filesystem::exists(installer));
}

// The schedule may act only from idle, so that an automatic check cannot wipe out an offer the
// user has not answered yet.
TEST_F(UpdateFlowTest, TheScheduleRunsFromIdleOnlyAndAFoundReleaseOpensTheDialog) {
  server().set_routes(
      "{" + json_string(std::string(kFeedPath)) + ":{\"body\":" +
      json_string("{\"product\":\"veltrane\",\"currentVersion\":\"0.1.7\",\"latestVersion\":"
                  "\"0.1.7\",\"channel\":\"stable\",\"updateAvailable\":false}") +
      "}}");
  // Available with an old last check: no check.
  write_settings(Prefs{true, 0, std::nullopt});
  auto holder = create_updater("veltrane", "0.1.7", setup());
  // A last check of 0 makes a check long overdue, so this status is the only thing that holds it
  // back.
  holder->with_state([](UpdaterState& state) { state.status = StatusAvailable{offered()}; });
  ui::HeadlessUi headless = headless_with(holder);
  ui::acceptance_settle_frames(headless);
  EXPECT_TRUE(std::holds_alternative<StatusAvailable>(holder->snapshot().status));
  EXPECT_TRUE(server().take_requests().empty());

  // Idle: the first frame checks by itself; up to date keeps the dialog closed.
  auto idle = create_updater("veltrane", "0.1.7", setup());
  ui::HeadlessUi fresh = headless_with(idle);
  // No click here: drawing the frames is enough to start the overdue check.
  ASSERT_TRUE(frames_until(fresh, *idle, 2));
  EXPECT_FALSE(idle->snapshot().open);
  // Takes the request out as well, so the empty list at the end of the test stands for the frames
  // after it.
  EXPECT_EQ(server().take_requests().size(), 1u);
  // The time of the check is saved to the file, which is what makes the following frames, and a
  // later start, wait.
  EXPECT_GT(read_update_settings(settings_)->last_check, 0u);
  // Checked just now: the next frames wait.
  ui::acceptance_settle_frames(fresh);
  EXPECT_TRUE(server().take_requests().empty());
}

// A trickle that never stalls ends at the time its size allows, with the
// dialog's own text, and leaves no temporary file.
TEST_F(UpdateFlowTest, ATricklingDownloadEndsAtItsTimeLimit) {
  // 20000 bytes in 400 pieces 50 ms apart: 20 s, never a second without
  // a byte; allowed: 1 s and a second for every 32768 bytes.
  server().set_routes("{" + json_string(std::string(kInstallerPath)) +
                      ":{\"body_file\":" + json_string(body_file(installer_bytes())) +
                      ",\"pieces\":400,\"pause\":0.05}}");
  // The stall rule in this setup is ten minutes, so the limit on the whole transfer is the one
  // that can end it.
  auto holder = offering(patient_setup(std::chrono::seconds(1)));
  ui::HeadlessUi headless = headless_with(holder);
  ui::acceptance_settle_frames(headless);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "update-download").has_value());
  ASSERT_TRUE(frames_until(headless, *holder, 8));
  // Well above the 2 second limit and below the 20 seconds the full trickle would take, so a slow
  // machine still passes and a missing limit does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(std::get<StatusFailed>(holder->snapshot().status).text, kDownloadTooSlow);
  EXPECT_TRUE(has_name(*headless.context, "uk-error-callout"));
  EXPECT_EQ(names(downloads_), std::vector<std::string>{"download.lock"});
  // Part seconds are rounded up: 20000 / 32768 counts as one second, which with the allowance of
  // one gives two.
  EXPECT_EQ(download_time_limit(patient_setup(std::chrono::seconds(1)).endpoints->limits, 20000),
            std::chrono::seconds(2));
  ClientLimits limits;
  EXPECT_EQ(download_time_limit(limits, 0), std::chrono::seconds(45));
  // 200000 / 32768 is a little over 6.1 and counts as 7, added to the default allowance of 45.
  // With no bytes the allowance stands alone.
  EXPECT_EQ(download_time_limit(limits, 200000), std::chrono::seconds(52));
  limits.download_floor_rate = 0;  // taken as 1 byte a second
  EXPECT_EQ(download_time_limit(limits, 10), std::chrono::seconds(55));
  // So many seconds do not fit in a count of milliseconds. The limit goes to the largest value
  // instead of overflowing, which could give a short or negative time.
  EXPECT_EQ(download_time_limit(limits, ~std::uint64_t{0}), std::chrono::milliseconds::max());
}

// Cancel ends a waiting transfer at once: the release is offered again in
// the same frame, the temporary file goes, and no outcome follows.
TEST_F(UpdateFlowTest, CancelEndsTheTransferAtOnceAndKeepsNothing) {
  const std::filesystem::path gate = folder_ / "gate";
  gated_installer(gate);
  auto holder = offering(patient_setup());
  ui::HeadlessUi headless = headless_with(holder);
  ASSERT_TRUE(download_started(headless));
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "update-cancel").has_value());
  // Looked at straight after the click with no waiting, because the offer must be back before the
  // transfer has wound down.
  EXPECT_EQ(std::get<StatusAvailable>(holder->snapshot().status).download, release());
  EXPECT_TRUE(has_name(*headless.context, "update-download"));
  // Only the cancel can end the transfer in this time: the body waits for
  // the gate and the stall rule is ten minutes.
  ASSERT_TRUE(frames_until_temporary(&headless, false));
  // Gives the download job up to a minute to finish. The status is then read a second time: a late
  // result from the job would have replaced the offer with a failure or a finished download.
  holder->end_downloads(std::chrono::seconds(60));
  EXPECT_EQ(names(downloads_), std::vector<std::string>{"download.lock"});
  EXPECT_EQ(std::get<StatusAvailable>(holder->snapshot().status).download, release());
  EXPECT_FALSE(holder->snapshot().running_download.has_value());
  // Opened at the very end, so that the server is not left holding the body.
  std::ofstream(gate).close();
}

// The program's end cancels a running download before it goes, and the
// next start removes what an earlier run could not (a kill): only the
// download's temporary names, and only while no download holds the folder.
TEST_F(UpdateFlowTest, TheEndAndTheNextStartLeaveNoTemporaryFile) {
  const std::filesystem::path gate = folder_ / "gate";
  gated_installer(gate);
  auto holder = offering(patient_setup());
  {
    // The holder is declared outside this block and outlives the context. What ends the download
    // is therefore the end of the context, not the loss of the last holder.
    ui::HeadlessUi headless = headless_with(holder);
    ASSERT_TRUE(download_started(headless));
  }
  // The context is gone, and with it the download and its file (the body
  // waits for the gate and the stall rule is ten minutes).
  ASSERT_TRUE(frames_until_temporary(nullptr, false));
  EXPECT_EQ(names(downloads_), std::vector<std::string>{"download.lock"});
  std::ofstream(gate).close();

  const std::filesystem::path outside = folder_ / "outside";
  std::ofstream(outside) << "not the updater's";
  // Four letters of prefix and then six letters or digits is the form that gets removed, as here.
  // In the names below, "short" has five characters, "-12345" contains a hyphen, and the last has
  // text in front.
  std::ofstream(downloads_ / ".tmpAb12Cd") << "left by a kill";
  // The name fits, so the link is removed, but the file it points to must survive. The test reads
  // that file at the end.
  std::filesystem::create_symlink(outside, downloads_ / ".tmpLINK01");
  std::ofstream(downloads_ / ".tmpshort") << "another name";
  std::ofstream(downloads_ / ".tmp-12345") << "another name";
  std::ofstream(downloads_ / "keep.tmpAbCdEf") << "another name";
  // The name fits this time too, but it is a folder and not a file, so it stays.
  std::filesystem::create_directory(downloads_ / ".tmpFOLDER");
  // In byte order, as the comparison with names() needs: the hyphen sorts before capital letters,
  // and those before small ones.
  const std::vector<std::string> kept{".tmp-12345", ".tmpFOLDER", ".tmpshort", "download.lock",
                                      "keep.tmpAbCdEf"};
  {
    // Another download holds the folder: nothing is touched.
    auto busy = platform::ExclusiveFileLock::acquire(downloads_ / "download.lock");
    // Without the lock in hand the next check would prove nothing about a busy folder.
    ASSERT_TRUE(busy.has_value());
    create_updater("veltrane", "0.1.7", setup());
    // The five kept names plus the leftover file and the link, seven in all, so nothing has gone
    // yet.
    EXPECT_EQ(names(downloads_).size(), kept.size() + 2);
  }
  // The block above has released the lock. Creation alone does the cleaning, so the returned
  // holder is not needed.
  create_updater("veltrane", "0.1.7", setup());
  EXPECT_EQ(names(downloads_), kept);
  EXPECT_EQ(read(outside), "not the updater's");
}

}  // namespace
}  // namespace veltrane::update::testing
