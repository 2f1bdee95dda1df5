/*
 * Runs one HTTPS server for a whole test suite and gives each test a clean state on top of it. The
 * suite setup starts the server in a folder named after the process; the per-test setup then makes
 * a separate folder and resets the server's routes. The release and endpoints are built from the
 * running server's base address, so they can be asked for only between suite setup and teardown.
 */
#include "tests/update/update_fixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/digest/sha256.hpp"

namespace veltrane::update::testing {

std::unique_ptr<test::UpdateServer> UpdateServerTest::server_;
std::filesystem::path UpdateServerTest::server_folder_;

void UpdateServerTest::SetUpTestSuite() {
  // A server that is already running is kept, so its address and certificate stay the same.
  if (server_) return;
  server_folder_ =
      std::filesystem::temp_directory_path() / ("vt-update-server-" + std::to_string(::getpid()));
  auto started = test::UpdateServer::start(server_folder_);
  ASSERT_TRUE(started.has_value()) << started.error();
  server_ = std::move(*started);
}

void UpdateServerTest::TearDownTestSuite() {
  // The server goes before its folder, so it never runs with its files deleted.
  server_.reset();
  std::filesystem::remove_all(server_folder_);
}

void UpdateServerTest::SetUp() {
  // A failed start leaves the pointer null, and server() below would dereference it.
  ASSERT_TRUE(server_);
  folder_ = std::filesystem::temp_directory_path() /
            ("vt-update-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  // The server outlives each test, so routes and recorded requests from the previous one must not
  // carry over.
  server().set_routes("{}");
  server().take_requests();
}

void UpdateServerTest::TearDown() { std::filesystem::remove_all(folder_); }

UpdateEndpoints UpdateServerTest::endpoints() {
  UpdateEndpoints endpoints;
  endpoints.service = server_->base();
  endpoints.downloads = server_->base();
  endpoints.roots = server_->certificate_pem();
  endpoints.limits.feed = std::chrono::milliseconds(2000);
  endpoints.limits.stall = std::chrono::milliseconds(1000);
  return endpoints;
}

const std::string& UpdateServerTest::installer_bytes() {
  // Built once from a fixed seed, so size and digest agree on every call. The unsigned state wraps
  // at 32 bits and its top byte is kept: the first step gives 87628868, hence byte 5.
  static const std::string bytes = [] {
    std::string out;
    std::uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
      state = state * 1664525u + 1013904223u;
      out.push_back(static_cast<char>(state >> 24));
    }
    return out;
  }();
  return bytes;
}

Download UpdateServerTest::release() {
  Download download;
  download.version = "0.2.0";
  download.file_name = "veltrane-0.2.0-linux-x64.AppImage";
  download.size = installer_bytes().size();
  download.sha256 = digest::to_hex(digest::sha256(installer_bytes()));
  download.url = server_->base() + std::string(kInstallerPath);
  download.platform = "linux-x64";
  download.arch = "x86_64";
  download.kind = "appimage";
  return download;
}

std::string UpdateServerTest::body_file(const std::string& bytes) {
  // The counter keeps several bodies within one test apart: body-0, body-1 and so on.
  const std::filesystem::path path = folder_ / ("body-" + std::to_string(body_files_++));
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::vector<std::string> UpdateServerTest::names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string UpdateServerTest::read(const std::filesystem::path& path) {
  // A file that can't be opened reads as an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace veltrane::update::testing
