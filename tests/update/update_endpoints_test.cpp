/*
 * Checks how the updater's endpoints are taken from an optional update-source.json in a folder,
 * and how a malformed one surfaces in the updater. The fixture gives each test a fresh folder
 * holding only roots.pem; a test then writes a source, or leaves it out, and calls
 * read_update_endpoints on the folder. That yields either endpoints or an error text. The last
 * test hands such an error to create_updater and expects the same text in the status after each
 * job.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kit/update/jobs/update_jobs.hpp"
#include "kit/update/release/endpoints.hpp"
#include "tests/support/update_server.hpp"

namespace veltrane::update {
namespace {

class UpdateEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-update-source-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so leftovers under the same name go first; the first test
    // relies on update-source.json being absent.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "roots.pem") << "-----BEGIN CERTIFICATE-----\nAA==\n"
                                            "-----END CERTIFICATE-----\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write_source(const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so a reader called
    // next sees the whole text.
    std::ofstream(folder_ / "update-source.json", std::ios::binary) << text;
  }

  std::filesystem::path folder_;
};

TEST_F(UpdateEndpointsTest, WithoutASourceTheBuiltInEndpointsApply) {
  auto endpoints = read_update_endpoints(folder_);
  ASSERT_TRUE(endpoints.has_value()) << endpoints.error();
  EXPECT_TRUE(is_https_base_address(endpoints->service));
  EXPECT_TRUE(is_https_base_address(endpoints->downloads));
  // Placeholder hosts until the maker fills them in: none a resolver answers.
  EXPECT_TRUE(endpoints->service.ends_with(".invalid"));
  EXPECT_TRUE(endpoints->downloads.ends_with(".invalid"));
  EXPECT_NE(endpoints->roots.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_EQ(endpoints->limits.connect, std::chrono::milliseconds(10000));
  EXPECT_EQ(endpoints->limits.feed, std::chrono::milliseconds(20000));
  EXPECT_EQ(endpoints->limits.stall, std::chrono::milliseconds(45000));
}

TEST_F(UpdateEndpointsTest, ASourceIsReadOrRefusedWithItsReadersText) {
  write_source(
      R"({"service":"https://a.test","downloads":"https://b.test:8443","roots":"roots.pem"})");
  auto read = read_update_endpoints(folder_);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->service, "https://a.test");
  EXPECT_EQ(read->downloads, "https://b.test:8443");
  EXPECT_EQ(read->roots.substr(0, 27), "-----BEGIN CERTIFICATE-----");

  struct Case {
    std::string source;
    std::string text;  // a prefix of the refusal
  };
  // Apart from the unclosed first source, each is well-formed JSON with one fault. The last names
  // update-source.json itself as roots: the file exists, so it gets past the absent.pem error, but
  // it holds JSON and no certificate block.
  for (
      const Case& c : std::vector<Case>{
          {R"({"service":"https://a.test","downloads":"https://b.test")",
           "EOF while parsing an object"},
          {R"({"service":"https://a.test","downloads":"https://b.test"})", "missing field `roots`"},
          {R"({"service":"http://a.test","downloads":"https://b.test","roots":"roots.pem"})",
           "not an https base address without a trailing slash: http://a.test"},
          {R"({"service":"https://a.test/","downloads":"https://b.test","roots":"roots.pem"})",
           "not an https base address without a trailing slash: https://a.test/"},
          {R"({"service":"https://a.test","downloads":"https://b.test","roots":"absent.pem"})",
           "No such file or directory"},
          {R"({"service":"https://a.test","downloads":"https://b.test","roots":"update-source.json"})",
           "no PEM certificate in "},
      }) {
    write_source(c.source);
    auto refused = read_update_endpoints(folder_);
    ASSERT_FALSE(refused.has_value()) << c.source;
    EXPECT_TRUE(refused.error().starts_with(c.text)) << c.source << ": " << refused.error();
  }
}

TEST_F(UpdateEndpointsTest, AMalformedSourceShowsFailedAndAsksNothing) {
  write_source("{");
  UpdaterSetup setup{
      folder_ / "updates.json", folder_ / "cache", read_update_endpoints(folder_), {}};
  // Copied out before setup is moved into create_updater, since the text is compared after each
  // step below.
  const std::string text = setup.endpoints.error();
  auto holder = create_updater("veltrane", "0.1.7", std::move(setup));
  EXPECT_EQ(std::get<StatusFailed>(holder->snapshot().status).text, text);
  // A manual check settles the claim and fails with the same text, asking nothing.
  run_update_check_job(holder, false);
  EXPECT_EQ(std::get<StatusFailed>(holder->snapshot().status).text, text);
  run_installer_download_job(holder, Download{});
  EXPECT_EQ(std::get<StatusFailed>(holder->snapshot().status).text, text);
  // The test never creates this folder itself, so its absence shows that the download job stopped
  // before storing anything.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "cache"));
}

}  // namespace
}  // namespace veltrane::update
