// The plug-in bundle export on temporary trees: the folder it picks, an
// export that is up to date only while every shipped byte is, the repair of
// a destination left between its two moves, a failure at each step leaving
// the old or the new contents (never neither), links in the shipped tree or
// as the destination, bad names and manifests, and a second process holding
// the lock. HOME is a temporary folder.
#include "app/program_state/bundle_export/bundle_export.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program_state/app_actions.hpp"
#include "app/program_state/app_state.hpp"
#include "app/state/app_action.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "platform/fs/folder.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/support/flock_holder.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

// The fixture ships this manifest. Its product must equal the product an export asks for, and a
// manifest without platform and version counts as an incomplete bundle.
constexpr const char* kManifest =
    R"({"schema":"ostrim.vst3-bundle.v1","product":"veltrane","platform":"linux","version":"1"})";

// Makes missing parent folders and replaces the bytes of a file already there. The stream is a
// temporary, so the file is flushed and closed before the next statement runs.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string rather than an error, so a comparison with non-empty
// bytes fails on its own.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file under `root` by its relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  // The recursive iterator throws on a missing folder, so an absent root answers with an empty
  // map.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders get no entry of their own: two trees that differ only in an empty folder compare
    // equal.
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read(entry);
  }
  return files;
}

// The inode number tells a file left alone from one copied anew with the same bytes. lstat looks
// at a link itself, and 0 stands for a path that cannot be read.
ino_t inode(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Lays out a program folder with a complete three-file bundle and an empty home beside it, both
// under one root. The hooks point the export at that program folder, so a test changes what is
// shipped by writing under shipped_.
class BundleExportTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders.
    // Removing the root first clears what an earlier run with the same id left behind.
    root_ =
        fs::temp_directory_path() / ("vt-bundle-export-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    program_ = root_ / "program";
    shipped_ = program_ / "plugins" / "Veltrane.vst3" / "Contents";
    write(shipped_ / "x86_64-linux" / "Veltrane.so", "module-1");
    write(shipped_ / "Resources" / "build.json", kManifest);
    write(shipped_ / "Resources" / "notes" / "read-me.txt", "notes");
    home_ = root_ / "home";
    fs::create_directories(home_);
    const char* home = std::getenv("HOME");
    // The value is copied before setenv, which may invalidate the pointer from getenv. An unset
    // HOME stays nullopt, so TearDown can unset it again instead of leaving it empty.
    if (home != nullptr) saved_home_ = home;
    ::setenv("HOME", home_.c_str(), 1);
    hooks_.program_folder = [this] { return std::optional<fs::path>(program_); };
  }
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    fs::remove_all(root_);
  }

  // Reads hooks_ at each call, so a hook replaced between two installs takes effect on the second.
  tl::expected<fs::path, std::string> install(const fs::path& chosen) {
    return install_vst3_bundle("veltrane", "Veltrane", chosen, hooks_);
  }

  fs::path root_;
  fs::path program_;
  fs::path shipped_;
  fs::path home_;
  std::optional<std::string> saved_home_;
  BundleExportHooks hooks_;
};

TEST_F(BundleExportTest, AFolderNamedAsTheBundleInAnyCaseIsTheBundle) {
  // This name differs from Veltrane.vst3 in case only, so the export must fill the folder itself
  // and not nest a second bundle in it.
  const fs::path chosen = home_ / "plugins" / "veltrane.VST3";
  auto exported = install(chosen);
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(*exported, chosen);
  EXPECT_EQ(tree(chosen / "Contents"), tree(shipped_));
  EXPECT_FALSE(fs::exists(chosen / "Veltrane.vst3"));

  // A folder named .vst3 does not carry the bundle's name, so the bundle is made inside it.
  auto nested = install(home_ / ".vst3");
  ASSERT_TRUE(nested.has_value()) << nested.error();
  EXPECT_EQ(*nested, home_ / ".vst3" / "Veltrane.vst3");
  // Outside an export the bundle holds its contents and the lock file only.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(*nested)) {
    names.push_back(entry.path().filename());
  }
  // Directory iteration has no fixed order. Sorted, the dot of .install.lock comes before the C of
  // Contents.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".install.lock", "Contents"}));
}

TEST_F(BundleExportTest, AnUpToDateExportRewritesNothingAndAChangedByteIsCopied) {
  const fs::path bundle = home_ / ".vst3" / "Veltrane.vst3";
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  // Equal bytes could not show whether the second export copied the module again; an unchanged
  // inode does.
  const ino_t first = inode(bundle / "Contents" / "x86_64-linux" / "Veltrane.so");
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  EXPECT_EQ(inode(bundle / "Contents" / "x86_64-linux" / "Veltrane.so"), first)
      << "nothing rewritten";

  // A rebuilt module with the same manifest is installed.
  write(shipped_ / "x86_64-linux" / "Veltrane.so", "module-2");
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  EXPECT_EQ(read(bundle / "Contents" / "x86_64-linux" / "Veltrane.so"), "module-2");
  // So is a file the destination lacks, and one it has beyond the shipped.
  write(bundle / "Contents" / "stray.txt", "stray");
  // Left in place, stray.txt would give the destination four files against the three shipped.
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  EXPECT_EQ(tree(bundle / "Contents"), tree(shipped_));
}

TEST_F(BundleExportTest, ContentsLeftAsideAreRestoredOrReplacedNeverLost) {
  const fs::path bundle = home_ / ".vst3" / "Veltrane.vst3";
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  // Puts the bundle in the state between the two moves: no Contents, and the old contents waiting
  // under the side name.
  fs::rename(bundle / "Contents", bundle / ".previous-contents");
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  EXPECT_EQ(tree(bundle / "Contents"), tree(shipped_));
  EXPECT_FALSE(fs::exists(bundle / ".previous-contents"));
}

TEST_F(BundleExportTest, AFailureAtEachStepLeavesTheOldOrTheNewContents) {
  // Swapped is the dividing step: a failure before it must leave the old module, a failure from it
  // on the new one.
  const struct {
    BundleExportStep step;
    bool new_contents;
  } cases[] = {{BundleExportStep::Locked, false},
               {BundleExportStep::Staged, false},
               {BundleExportStep::MovedAside, false},
               {BundleExportStep::Swapped, true},
               {BundleExportStep::PreviousRemoved, true}};
  const fs::path bundle = home_ / ".vst3" / "Veltrane.vst3";
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    write(shipped_ / "x86_64-linux" / "Veltrane.so", "old");
    hooks_.after_step = nullptr;
    // Brings the bundle back to "old" for each case, since the case before ended with "new"
    // exported.
    ASSERT_TRUE(install(home_ / ".vst3").has_value());
    write(shipped_ / "x86_64-linux" / "Veltrane.so", "new");
    // Text returned from the hook fails the export at that step and appears after the prefix of
    // the error; nullopt lets it go on to the next step.
    hooks_.after_step = [&](BundleExportStep step) -> std::optional<std::string> {
      if (step == c.step) return std::string("disk gone");
      return std::nullopt;
    };
    auto failed = install(home_ / ".vst3");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "VST3 export failed: disk gone");
    // In the MovedAside case the old contents have already left their place, so this holds only if
    // the failed export puts them back.
    ASSERT_TRUE(fs::exists(bundle / "Contents"));
    EXPECT_EQ(read(bundle / "Contents" / "x86_64-linux" / "Veltrane.so"),
              c.new_contents ? "new" : "old");
    for (const auto& entry : fs::directory_iterator(bundle)) {
      EXPECT_NE(entry.path().filename().string().rfind(".store-", 0), 0u) << "staging removed";
    }
    // The next export repairs whatever was left.
    hooks_.after_step = nullptr;
    // After the Swapped and PreviousRemoved cases the bundle already matches the shipped tree, and
    // the side folder must be gone all the same.
    ASSERT_TRUE(install(home_ / ".vst3").has_value());
    EXPECT_EQ(tree(bundle / "Contents"), tree(shipped_));
    EXPECT_FALSE(fs::exists(bundle / ".previous-contents"));
  }
}

TEST_F(BundleExportTest, RefusalsTouchNothing) {
  const fs::path bundle = home_ / ".vst3" / "Veltrane.vst3";
  // A bad name is refused with a message of its own, without the "VST3 export failed: " prefix of
  // the later refusals.
  EXPECT_EQ(install_vst3_bundle("veltrane", "Velt rane", home_ / ".vst3", hooks_).error(),
            "Invalid packaged instrument name.");
  EXPECT_EQ(install_vst3_bundle("veltrane", "", home_ / ".vst3", hooks_).error(),
            "Invalid packaged instrument name.");
  // The name is valid here, but the manifest names the product veltrane, not other.
  EXPECT_EQ(install_vst3_bundle("other", "Veltrane", home_ / ".vst3", hooks_).error(),
            "VST3 export failed: The packaged VST3 bundle is incomplete.");

  const std::string manifest = read(shipped_ / "Resources" / "build.json");
  write(shipped_ / "Resources" / "build.json",
        R"({"schema":"ostrim.vst3-bundle.v1","product":"veltrane"})");
  EXPECT_EQ(install(home_ / ".vst3").error(),
            "VST3 export failed: The packaged VST3 bundle is incomplete.");
  // Each cause is put right before the next is tried, so every refusal has one reason only.
  write(shipped_ / "Resources" / "build.json", manifest);
  fs::remove(shipped_ / "x86_64-linux" / "Veltrane.so");
  EXPECT_EQ(install(home_ / ".vst3").error(),
            "VST3 export failed: The packaged VST3 bundle is incomplete.");
  write(shipped_ / "x86_64-linux" / "Veltrane.so", "module");

  // A link anywhere in the shipped tree fails before the destination is made.
  fs::create_symlink("/etc/passwd", shipped_ / "Resources" / "notes" / "linked");
  EXPECT_EQ(install(home_ / ".vst3").error(),
            "VST3 export failed: Unexpected non-regular VST3 bundle entry.");
  // Also covers the refusals above: none of them has created the chosen folder.
  EXPECT_FALSE(fs::exists(home_ / ".vst3"));
  fs::remove(shipped_ / "Resources" / "notes" / "linked");

  // A linked destination is a redirected one.
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", home_ / "linked");
  EXPECT_EQ(install(home_ / "linked").error(),
            "VST3 export failed: The VST3 installation path is redirected.");
  // Nothing was written through the link into the folder it leads to.
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));

  hooks_.program_folder = [] { return std::optional<fs::path>{}; };
  EXPECT_EQ(install(home_ / ".vst3").error(), "Could not locate the installed program folder.");
  EXPECT_FALSE(fs::exists(bundle));
}

// Installed, the program is in bin/ and its bundle in lib/vst3 beside it;
// the bundle where the program was built, when there, comes first.
TEST_F(BundleExportTest, TheInstalledBundleIsExportedWhenNoneIsBesideTheProgram) {
  const fs::path installed = root_ / "lib" / "vst3" / "Veltrane.vst3";
  // rename does not create parent folders, so lib/vst3 has to exist before the bundle is moved
  // there.
  fs::create_directories(installed.parent_path());
  fs::rename(program_ / "plugins" / "Veltrane.vst3", installed);
  // A further library beside the module shows that the whole tree is exported, not a fixed list of
  // files.
  write(installed / "Contents" / "x86_64-linux" / "libshipped.so.1", "shipped");
  auto exported = install(home_ / ".vst3");
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(tree(*exported / "Contents"), tree(installed / "Contents"));

  // write makes the bundle beside the program again, now with two files against four in the
  // installed one. Equal trees below therefore prove both which source was chosen and that the
  // surplus files went.
  write(shipped_ / "x86_64-linux" / "Veltrane.so", "module-built");
  write(shipped_ / "Resources" / "build.json", kManifest);
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  EXPECT_EQ(tree(*exported / "Contents"), tree(shipped_));

  // Neither there: the export fails and leaves the last export as it was.
  fs::remove_all(program_ / "plugins");
  fs::remove_all(installed);
  auto missing = install(home_ / ".vst3");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().rfind("VST3 export failed: ", 0), 0u) << missing.error();
  // The bytes of the last successful export are still there, so a missing source is noticed before
  // the destination is changed.
  EXPECT_EQ(read(*exported / "Contents" / "x86_64-linux" / "Veltrane.so"), "module-built");
}

TEST_F(BundleExportTest, AnotherExportHoldingTheLockIsReportedAtOnce) {
  const fs::path bundle = home_ / ".vst3" / "Veltrane.vst3";
  write(shipped_ / "x86_64-linux" / "Veltrane.so", "old");
  // The first export creates the bundle folder in which the lock file lies.
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  write(shipped_ / "x86_64-linux" / "Veltrane.so", "new");
  test::FlockHolder holder(bundle / ".install.lock");
  ASSERT_TRUE(holder.locked()) << "util-linux's flock did not take the lock";
  EXPECT_EQ(install(home_ / ".vst3").error(),
            "VST3 export failed: another export of Veltrane.vst3 is in progress; try again when "
            "it finishes");
  // The shipped module had changed, so an export that ignored the lock would have left "new" here.
  EXPECT_EQ(read(bundle / "Contents" / "x86_64-linux" / "Veltrane.so"), "old");
  holder.end();
  ASSERT_TRUE(install(home_ / ".vst3").has_value());
  EXPECT_EQ(read(bundle / "Contents" / "x86_64-linux" / "Veltrane.so"), "new");
}

TEST_F(BundleExportTest, TheActionAsksForAFolderAndReportsTheBundle) {
  auto h = actions_test::make_harness_state();
  AppState& state = h->app();
  state.bundle_export_hooks = std::make_shared<BundleExportHooks>(hooks_);
  std::vector<desktop::FolderDialogRequest> asked;
  // The dialog below captures this by reference, so each act() gets the answer set just before it;
  // nullopt is a cancel.
  std::optional<fs::path> answer;
  state.folder_dialog = [&](const desktop::FolderDialogRequest& request) {
    asked.push_back(request);
    return desktop::FolderDialogAnswer{answer};
  };
  ui::Context context;
  const auto act = [&] {
    context.run_frame({}, [&](ui::Context& c) {
      apply_app_action(state, app_action(AppActionKind::ExportPluginBundle), c);
    });
  };
  state.status_message = "before";
  act();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Choose DAW VST3 Folder to Export Veltrane.vst3 (e.g. ~/.vst3)");
  EXPECT_EQ(asked[0].start_folder, "") << "neither ~/.vst3 nor ~/Documents exists";
  EXPECT_EQ(state.status_message, "before") << "a cancel does nothing";

  fs::create_directories(home_ / "Documents");
  EXPECT_EQ(default_documents_folder(), home_ / "Documents");
  act();
  EXPECT_EQ(asked.back().start_folder, (home_ / "Documents").string());
  // Both folders now exist, and the dialog must start in .vst3 rather than in Documents.
  fs::create_directories(home_ / ".vst3");
  answer = home_ / ".vst3";
  act();
  EXPECT_EQ(asked.back().start_folder, (home_ / ".vst3").string());
  // The answer was the parent folder, while the message names the bundle made inside it.
  EXPECT_EQ(state.status_message, "Exported " + (home_ / ".vst3" / "Veltrane.vst3").string() +
                                      " — add its parent folder in your DAW's VST3 scan paths "
                                      "and rescan");
  EXPECT_EQ(tree(home_ / ".vst3" / "Veltrane.vst3" / "Contents"), tree(shipped_));
}

}  // namespace
}  // namespace veltrane::app
