/*
 * Checks that each per-user folder follows its environment variable when that holds an absolute
 * path, and otherwise falls back to a default under HOME. The environment is shared by the whole
 * process, so changes go through a scope guard that puts the earlier value back.
 */
#include "platform/paths/xdg_paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace veltrane::paths {
namespace {

// Sets (or unsets) an environment variable for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not owned: the name must outlive the guard, as the string literals here do.
  const char* name_;
  // Empty means the variable was unset, which differs from set to an empty string.
  std::optional<std::string> old_;
};

TEST(XdgPaths, VariablesWinWhenAbsoluteElseTheDefaultsUnderHome) {
  ScopedVariable home("HOME", "/home/tester");
  struct Case {
    const char* variable;
    std::filesystem::path (*folder)();
    const char* fallback;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", config_home, "/home/tester/.config"},
      {"XDG_DATA_HOME", data_home, "/home/tester/.local/share"},
      {"XDG_STATE_HOME", state_home, "/home/tester/.local/state"},
      {"XDG_CACHE_HOME", cache_home, "/home/tester/.cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    {
      ScopedVariable set(c.variable, "/elsewhere/x");
      EXPECT_EQ(c.folder(), "/elsewhere/x");
    }
    {
      // A relative value would depend on the working folder: ignored.
      ScopedVariable relative(c.variable, "relative/x");
      EXPECT_EQ(c.folder(), c.fallback);
    }
    {
      ScopedVariable unset(c.variable, nullptr);
      EXPECT_EQ(c.folder(), c.fallback);
    }
  }
}

TEST(XdgPaths, WithoutHomeThePasswordEntryServes) {
  // The result depends on the account running the test, so only its being absolute is checked.
  ScopedVariable home("HOME", nullptr);
  EXPECT_TRUE(home_folder().is_absolute());
}

}  // namespace
}  // namespace veltrane::paths
