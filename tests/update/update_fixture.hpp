// What the updater's network tests share: one loopback HTTPS server per
// test program, endpoints aimed at it with short limits, a release and its
// installer bytes, and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/update/release/release_feed.hpp"
#include "tests/support/update_server.hpp"

namespace veltrane::update::testing {

inline constexpr std::string_view kFeedPath = "/api/products/veltrane/updates/latest";
inline constexpr std::string_view kInstallerPath =
    "/downloads/veltrane/veltrane-0.2.0-linux-x64.AppImage";

class UpdateServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static test::UpdateServer& server() { return *server_; }
  // Aimed at the server, trusting its certificate alone, with limits short
  // enough for a test: 2 s for the feed, 1 s of stall for a download.
  static UpdateEndpoints endpoints();
  // The installer bytes the release below describes.
  static const std::string& installer_bytes();
  static Download release();
  // Writes the installer bytes (or `bytes`) to a file the server can send.
  std::string body_file(const std::string& bytes);
  // The names in `folder`, sorted.
  static std::vector<std::string> names(const std::filesystem::path& folder);
  static std::string read(const std::filesystem::path& path);

  std::filesystem::path folder_;

 private:
  static std::unique_ptr<test::UpdateServer> server_;
  static std::filesystem::path server_folder_;
  int body_files_ = 0;
};

}  // namespace veltrane::update::testing
