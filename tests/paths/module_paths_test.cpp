#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths/xdg_paths.hpp"

namespace veltrane::paths {
namespace {

bool holds_this_program(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().stem() == "vt_paths_module_tests") return true;
  }
  return false;
}

// The test program is linked statically: the module holding this code is
// the executable, and both name the folder the program lies in.
TEST(ModulePaths, TheProgramsFolderHoldsTheRunningProgram) {
  const auto program = executable_folder();
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->is_absolute()) << *program;
  EXPECT_TRUE(holds_this_program(*program)) << *program;
  const auto module = module_folder(reinterpret_cast<const void*>(&holds_this_program));
  ASSERT_TRUE(module.has_value());
  EXPECT_TRUE(std::filesystem::equivalent(*module, *program)) << *module << " " << *program;
}

TEST(ModulePaths, AnAddressOutsideEveryModuleHasNoFolder) {
  int local = 0;
  EXPECT_EQ(module_folder(&local), std::nullopt);
}

TEST(ModulePaths, PerUserFoldersAreAbsolute) {
  for (const auto& folder :
       {home_folder(), config_home(), data_home(), state_home(), cache_home()}) {
    EXPECT_TRUE(folder.is_absolute()) << folder;
  }
  EXPECT_FALSE(data_folders().empty());
}

}  // namespace
}  // namespace veltrane::paths
