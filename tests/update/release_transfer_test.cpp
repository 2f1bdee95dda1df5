/*
 * Runs the feed query and the installer download against the fixture's local test server, then
 * checks the outcome, the files left in the folder and the requests that arrived. A test first
 * sets the server's routes as JSON, makes the call, and then takes the recorded requests, which
 * also empties the record for the next step. The download tests share one folder layout, with a
 * lock file and the saved installer side by side. Timing matters in two of them: one holds a
 * transfer open behind a gate file, the other measures the spacing of progress reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/update/download/installer_download.hpp"
#include "kit/update/release/release_feed.hpp"
#include "platform/fs/folder.hpp"
#include "tests/update/update_fixture.hpp"

namespace veltrane::update::testing {
namespace {

using test::json_string;

// The reply must already be a JSON object. Only the path is quoted here, and the result replaces
// the routes with this one path.
std::string route(std::string_view path, const std::string& reply) {
  return "{" + json_string(std::string(path)) + ":" + reply + "}";
}

// An empty download leaves the key out, while "null" writes a JSON null. Both forms are used for
// replies that offer nothing.
std::string feed_reply(const std::string& latest, bool available, const std::string& download) {
  return "{\"product\":\"veltrane\",\"currentVersion\":\"0.1.7\",\"latestVersion\":\"" + latest +
         "\",\"channel\":\"stable\",\"updateAvailable\":" + (available ? "true" : "false") +
         (download.empty() ? "" : ",\"download\":" + download) + "}";
}

// Writes a Download back as the feed's JSON, so a test can serve exactly the record it later
// compares with. The fields are not escaped and must hold no quotes or backslashes.
std::string download_record(const Download& d) {
  return "{\"version\":\"" + d.version + "\",\"fileName\":\"" + d.file_name +
         "\",\"size\":" + std::to_string(d.size) + ",\"sha256\":\"" + d.sha256 + "\",\"url\":\"" +
         d.url + "\",\"platform\":\"" + d.platform + "\",\"arch\":\"" + d.arch + "\",\"kind\":\"" +
         d.kind + "\"}";
}

class ReleaseFeedTest : public UpdateServerTest {};

// Covers what only a real transfer can show: the size limit, HTTP errors, redirects and the time
// limit. The cases of the body's content are kept to a few.
TEST_F(ReleaseFeedTest, EachReplyGivesItsOutcome) {
  const std::string newer = feed_reply("0.2.0", true, download_record(release()));
  std::string exact = newer;
  // The spaces go in before the closing brace, so the body stays valid JSON and is exactly
  // kFeedBodyLimit bytes long. One more space after the brace would still be valid, so the size
  // alone decides the cases that go over. The subtraction needs a reply shorter than the limit, or
  // it would wrap.
  exact.insert(exact.size() - 1, std::string(kFeedBodyLimit - exact.size(), ' '));
  ASSERT_EQ(exact.size(), kFeedBodyLimit);
  struct Case {
    const char* name;
    std::string reply;     // the route's JSON
    std::string expected;  // "up to date", "offered" or a failure text (a prefix)
  };
  // The oversized body is sent with and without an announced length, since a limit that only
  // looked at the header would miss the second. A redirect gives the same text as a malformed
  // body, and the 404 and 503 cases give the transfer library's own message.
  const std::vector<Case> cases{
      {"newer", "{\"body\":" + json_string(newer) + "}", "offered"},
      {"older", "{\"body\":" + json_string(feed_reply("0.1.6", false, "")) + "}", "up to date"},
      {"same", "{\"body\":" + json_string(feed_reply("0.1.7", false, "null")) + "}", "up to date"},
      {"malformed", "{\"body\":\"{\\\"product\\\":\"}", std::string(kInconsistentRelease)},
      {"exactly the limit", "{\"body\":" + json_string(exact) + "}", "offered"},
      {"one byte over", "{\"body\":" + json_string(exact + " ") + "}", std::string(kFeedTooLarge)},
      {"over, without a length",
       "{\"body\":" + json_string(exact + " ") + ",\"content_length\":null}",
       std::string(kFeedTooLarge)},
      {"redirect to another host",
       "{\"status\":302,\"headers\":[[\"Location\",\"https://elsewhere.invalid/feed\"]],"
       "\"body\":\"moved\"}",
       std::string(kInconsistentRelease)},
      {"not found", "{\"status\":404,\"body\":\"no\"}", "The requested URL returned error: 404"},
      {"unavailable", "{\"status\":503}", "The requested URL returned error: 503"},
      {"slower than the limit", "{\"delay\":4,\"body\":" + json_string(newer) + "}",
       "Operation timed out after"},
  };
  for (const Case& c : cases) {
    server().set_routes(route(kFeedPath, c.reply));
    const FeedOutcome outcome =
        query_release_feed(endpoints(), "veltrane", "0.1.7", ReleasePlatform::LinuxX64);
    // A variant holds one alternative at a time, so just one of the three tests below sets the
    // text.
    std::string got;
    if (std::holds_alternative<UpToDate>(outcome)) got = "up to date";
    if (std::holds_alternative<Offered>(outcome)) got = "offered";
    if (auto* failure = std::get_if<FeedFailure>(&outcome)) got = failure->text;
    // Only the start is compared, because the timeout message goes on after the expected words.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    // Taking the requests clears them, so the next case counts from zero. Exactly one request
    // shows that no error led to another try at this server.
    const auto requests = server().take_requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0], std::string(kFeedPath) +
                               "?currentVersion=0.1.7&platform=linux-x64&arch=x86_64&"
                               "channel=stable")
        << c.name;
  }
}

// Three connections that cannot succeed: a certificate the roots do not vouch for, a port with no
// listener, and an address without TLS. In each the failure text must say which it was.
TEST_F(ReleaseFeedTest, AServerOutsideTheRootsIsRefused) {
  server().set_routes(
      route(kFeedPath, "{\"body\":" + json_string(feed_reply("0.1.7", false, "")) + "}"));
  UpdateEndpoints untrusted = endpoints();
  // The address still points at the test server, but its certificate is now checked against the
  // built-in roots. The handshake fails before a request is sent, so the server must have recorded
  // none.
  untrusted.roots = built_in_update_endpoints().roots;
  const FeedOutcome outcome =
      query_release_feed(untrusted, "veltrane", "0.1.7", ReleasePlatform::LinuxX64);
  ASSERT_TRUE(std::holds_alternative<FeedFailure>(outcome));
  EXPECT_NE(std::get<FeedFailure>(outcome).text.find("certificate"), std::string::npos)
      << std::get<FeedFailure>(outcome).text;
  EXPECT_TRUE(server().take_requests().empty());

  UpdateEndpoints closed = endpoints();
  closed.service = "https://127.0.0.1:1";
  const FeedOutcome unreachable =
      query_release_feed(closed, "veltrane", "0.1.7", ReleasePlatform::LinuxX64);
  ASSERT_TRUE(std::holds_alternative<FeedFailure>(unreachable));
  EXPECT_TRUE(std::get<FeedFailure>(unreachable).text.starts_with("Failed to connect to 127.0.0.1"))
      << std::get<FeedFailure>(unreachable).text;

  UpdateEndpoints plain = endpoints();
  // The scheme alone must lead to the refusal: the text has to mention http, not a failed
  // connection.
  plain.service = "http://127.0.0.1:1";
  const FeedOutcome refused =
      query_release_feed(plain, "veltrane", "0.1.7", ReleasePlatform::LinuxX64);
  ASSERT_TRUE(std::holds_alternative<FeedFailure>(refused));
  EXPECT_NE(std::get<FeedFailure>(refused).text.find("http"), std::string::npos)
      << std::get<FeedFailure>(refused).text;
}

class InstallerDownloadTest : public UpdateServerTest {
 protected:
  // The download folder; the served bodies stay beside it.
  std::filesystem::path updates() const { return folder_ / "updates"; }
  // The saved file carries the record's file name, so a later call can find it again without
  // asking the server.
  std::filesystem::path saved() const { return updates() / release().file_name; }

  tl::expected<std::filesystem::path, std::string> download(const Download& record,
                                                            const ProgressSink& sink = {}) {
    // A fresh start instant for each call, handed on for the spacing of progress reports. Reusing
    // one across calls would let the first report of the next call come at once.
    MonotonicInstant last = std::chrono::steady_clock::now();
    return download_release_installer(endpoints(), updates(), record, sink, last);
  }
};

// Whatever goes wrong, the folder must look as it did before apart from download.lock, and an
// installer saved earlier must keep its content.
TEST_F(InstallerDownloadTest, EveryFaultyReplyLeavesNothingBehind) {
  const std::string bytes = installer_bytes();
  Download other_digest = release();
  // Swaps one digit for another hex digit, so the digest stays well-formed and differs in value
  // only. The conditional makes sure that it really changes.
  other_digest.sha256[10] = other_digest.sha256[10] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;  // a prefix of the failure text
    Download record = UpdateServerTest::release();
  };
  // Three bodies around the recorded size: equal, one byte longer, and one byte shorter with the
  // first byte dropped.
  const std::string body = "\"body_file\":" + json_string(body_file(bytes));
  const std::string longer = "\"body_file\":" + json_string(body_file(bytes + "x"));
  const std::string shorter = "\"body_file\":" + json_string(body_file(bytes.substr(1)));
  // An announced length that differs from the record is refused as an unexpected response. With no
  // length announced the bytes themselves must show the fault: one too many exceeds the record's
  // size, while one too few only shows when the digest is compared. The stalled body sends 1000
  // bytes and then stops, which is left to the stall rule.
  const std::vector<Case> cases{
      {"another digest", "{" + body + "}", std::string(kDigestMismatch), other_digest},
      {"a length one over",
       "{" + body + ",\"content_length\":" + std::to_string(bytes.size() + 1) + "}",
       std::string(kUnexpectedResponse)},
      {"a length one under",
       "{" + shorter + ",\"content_length\":" + std::to_string(bytes.size() - 1) + "}",
       std::string(kUnexpectedResponse)},
      {"partial content", "{\"status\":206," + body + "}", std::string(kUnexpectedResponse)},
      {"no content", "{\"status\":204,\"content_length\":null}", std::string(kUnexpectedResponse)},
      {"a redirect",
       "{\"status\":302,\"headers\":[[\"Location\",\"https://elsewhere.invalid/x\"]]}",
       std::string(kUnexpectedResponse)},
      {"not found", "{\"status\":404}", std::string(kUnexpectedResponse)},
      {"a byte longer, unannounced", "{" + longer + ",\"content_length\":null}",
       std::string(kLargerThanRecord)},
      {"a byte shorter, unannounced", "{" + shorter + ",\"content_length\":null}",
       std::string(kDigestMismatch)},
      {"a stalled body", "{" + body + ",\"stall_after\":1000}", "Operation too slow"},
  };
  std::filesystem::create_directories(updates());
  // Has the saved name but not the recorded size, so it cannot pass for the finished installer and
  // each case still makes its request.
  std::ofstream(saved(), std::ios::binary) << "the old installer";
  for (const Case& c : cases) {
    server().set_routes(route(kInstallerPath, c.reply));
    auto result = download(c.record);
    // Must stop here on success, since error() may only be read when there is no value.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.expected)) << c.name << ": " << result.error();
    EXPECT_EQ(names(updates()), (std::vector<std::string>{"download.lock", release().file_name}))
        << c.name;
    EXPECT_EQ(read(saved()), "the old installer") << c.name;
    EXPECT_EQ(server().take_requests().size(), 1u) << c.name;
    // The lock went with the failure.
    EXPECT_TRUE(platform::ExclusiveFileLock::acquire(updates() / "download.lock").has_value())
        << c.name;
  }
}

// The second call gets its answer from the file on disk. That depends on the first one having
// replaced the stale file with the right bytes.
TEST_F(InstallerDownloadTest, SavesAVerifiedInstallerThenReusesItWithoutARequest) {
  server().set_routes(
      route(kInstallerPath, "{\"body_file\":" + json_string(body_file(installer_bytes())) + "}"));
  std::filesystem::create_directories(updates());
  std::ofstream(saved(), std::ios::binary) << "a stale file of another size";
  auto first = download(release());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, saved());
  EXPECT_EQ(read(saved()), installer_bytes());
  // One request for the installer path and nothing else. Taking it also clears the record, so the
  // empty list after the second call belongs to that call alone.
  EXPECT_EQ(server().take_requests(), std::vector<std::string>{std::string(kInstallerPath)});
  auto again = download(release());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, saved());
  EXPECT_TRUE(server().take_requests().empty());
  EXPECT_EQ(names(updates()), (std::vector<std::string>{"download.lock", release().file_name}));
}

TEST_F(InstallerDownloadTest, ARefusedRenameLeavesNoTemporaryFile) {
  server().set_routes(
      route(kInstallerPath, "{\"body_file\":" + json_string(body_file(installer_bytes())) + "}"));
  // A folder with content holds the saved installer's name.
  std::filesystem::create_directories(saved() / "inside");
  // The transfer itself succeeds and the failure comes at the last step, because a file cannot be
  // renamed over a folder. The temporary file exists at that point and has to be removed on this
  // path too.
  auto refused = download(release());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("failed to persist temporary file: ")) << refused.error();
  EXPECT_EQ(names(updates()), (std::vector<std::string>{"download.lock", release().file_name}));
  EXPECT_TRUE(std::filesystem::is_directory(saved() / "inside"));
}

// Two downloads into one folder, the first kept open by the gate file. The second must return
// kDownloadBusy at once without reaching the server.
TEST_F(InstallerDownloadTest, ASecondDownloadIsRefusedWhileTheFirstGoesOn) {
  const std::filesystem::path gate = folder_ / "gate";
  server().set_routes(
      route(kInstallerPath, "{\"body_file\":" + json_string(body_file(installer_bytes())) +
                                ",\"gate\":" + json_string(gate.string()) + "}"));
  // Written by the worker thread and read here only after the join, so it needs no lock of its
  // own.
  std::optional<tl::expected<std::filesystem::path, std::string>> first;
  std::thread worker([&] { first = download(release()); });
  // Whatever fails below, the first download is let go and joined.
  struct Release {
    const std::filesystem::path& gate;
    std::thread& worker;
    // The gate has to be opened before the join, or the join would wait for a transfer whose body
    // is held back. The object is declared after the thread, so it runs first when the scope ends.
    // Destroying a thread that was not joined would end the program.
    ~Release() {
      std::ofstream(gate).close();
      worker.join();
    }
  } release_first{gate, worker};
  // The first holds the lock once its request reached the server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> seen;
  while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
    // Polled until the request shows up or the deadline passes. Starting the second download
    // earlier could let it win the lock instead.
    seen = server().take_requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(seen.size(), 1u);
  auto second = download(release());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kDownloadBusy);
  EXPECT_TRUE(server().take_requests().empty());
  std::ofstream(gate).close();
  worker.join();
  // The thread was just joined and Release joins it again at the end of the scope. Joining a
  // finished std::thread object throws, so an empty thread takes its place.
  worker = std::thread([] {});
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(read(saved()), installer_bytes());
}

// Ten pieces with pauses of 50 ms take around half a second, long enough for several reports at a
// spacing of 120 ms and fewer than there are pieces.
TEST_F(InstallerDownloadTest, ProgressIsPublishedAtMostEvery120MillisecondsAndEndsComplete) {
  server().set_routes(
      route(kInstallerPath, "{\"body_file\":" + json_string(body_file(installer_bytes())) +
                                ",\"pieces\":10,\"pause\":0.05}"));
  std::vector<DownloadProgress> published;
  const auto start = std::chrono::steady_clock::now();
  auto result = download(release(), [&](const DownloadProgress& p) { published.push_back(p); });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.has_value()) << result.error();
  // The lines below need at least one entry: back() has no value on an empty vector, and size() -
  // 1 would wrap. For the time bound, five reports mean four full waits, so the call must have
  // lasted at least 480 ms.
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back().received, installer_bytes().size());
  EXPECT_EQ(published.back().total, installer_bytes().size());
  // Every publication but the last waited its 120 ms after the one before
  // (the first after the start): together no longer than the whole call.
  EXPECT_LE(std::chrono::milliseconds(120) * (published.size() - 1), elapsed);
  // Stops before the last entry. Earlier reports must rise strictly and stay below the total,
  // which leaves the complete count to the last one.
  for (std::size_t i = 0; i + 1 < published.size(); ++i) {
    EXPECT_LT(published[i].received, published[i + 1].received);
    EXPECT_LT(published[i].received, published[i].total);
  }
}

// The bad files each differ from the good one in a single respect, to show that size, content and
// kind of file are checked separately.
TEST_F(InstallerDownloadTest, VerifiesOnlyAnIntactRegularFile) {
  const Download record = release();
  const std::filesystem::path good = folder_ / "good";
  std::ofstream(good, std::ios::binary) << installer_bytes();
  std::ofstream(folder_ / "short", std::ios::binary)
      << installer_bytes().substr(0, installer_bytes().size() - 1);
  std::string changed = installer_bytes();
  // Flipping the lowest bit of one byte keeps the size, so only the digest can tell this file from
  // the good one.
  changed[100] = static_cast<char>(changed[100] ^ 1);
  std::ofstream(folder_ / "changed", std::ios::binary) << changed;
  // The target has the right content, so a check that followed the link would accept it. The link
  // itself is what must be refused.
  std::filesystem::create_symlink(good, folder_ / "link");
  std::filesystem::create_directory(folder_ / "folder");
  EXPECT_TRUE(verify_saved_installer(good, record));
  for (const char* name : {"short", "changed", "link", "folder", "absent"}) {
    EXPECT_FALSE(verify_saved_installer(folder_ / name, record)) << name;
  }
}

TEST_F(InstallerDownloadTest, RemovesOnlyTheNamedStaleInstaller) {
  std::ofstream(folder_ / "veltrane-0.2.0-linux-x64.AppImage") << "old";
  std::ofstream(folder_ / "veltrane-0.3.0-linux-x64.AppImage") << "new";
  // Removes the file whose name is built from product, version and platform. The next two calls
  // find nothing, first for want of a file and then for want of the folder, and both must pass
  // quietly, as an exception would fail the test.
  remove_stale_installer(folder_, "veltrane", *parse_semver("0.2.0"), ReleasePlatform::LinuxX64);
  remove_stale_installer(folder_, "veltrane", *parse_semver("0.9.0"), ReleasePlatform::LinuxX64);
  remove_stale_installer(folder_ / "absent", "veltrane", *parse_semver("0.3.0"),
                         ReleasePlatform::LinuxX64);
  EXPECT_EQ(names(folder_), (std::vector<std::string>{"veltrane-0.3.0-linux-x64.AppImage"}));
}

}  // namespace
}  // namespace veltrane::update::testing
