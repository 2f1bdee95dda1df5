/*
 * Checks how check_release_record judges a reply body, with no network involved, and which
 * addresses and installer names the feed code builds. ReplyParts holds pieces of JSON text with
 * valid defaults, reply() joins them into a body, and with() pairs that body with the outcome it
 * should give. The table test passes its cases one after another to check_release_record and looks
 * at which alternative of FeedOutcome comes back. Two further tests pin the fields of an accepted
 * offer and the exact text of the request address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/update/release/release_feed.hpp"

// The cases name only the parts of a reply they change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace veltrane::update {
namespace {

// Sixty-four lower-case hex digits, the only digest form the table accepts. Bad digests are
// measured against it: substr(1) leaves 63 digits, and the upper-case variant keeps the length but
// has A to F among its first 16 digits.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Only the two base addresses are set and the other members keep their defaults. Expected URLs in
// the cases are spelled out against these hosts, so changing one here breaks them.
UpdateEndpoints test_endpoints() {
  UpdateEndpoints endpoints;
  endpoints.service = "https://service.test";
  endpoints.downloads = "https://files.test";
  return endpoints;
}

// Each member is raw JSON text, quotes included, not a plain value. That lets a case send the
// wrong type: available = "\"true\"" puts a string where the boolean belongs.
struct ReplyParts {
  std::string product = "\"veltrane\"";
  std::string current = "\"0.1.7\"";
  std::string latest = "\"0.2.0\"";
  std::string channel = "\"stable\"";
  std::string available = "true";
  std::string download;  // empty: the valid record below
  // Goes in just before the closing brace, so a non-empty value has to start with a comma.
  std::string extra;
};

// An empty file or url is derived from the version, so download_json("0.1.6") gives a record that
// agrees with itself: veltrane-0.1.6-linux-x64.AppImage and the matching address. The size is
// inserted without quotes, which is how -1 and 1.5 reach the parser as numbers.
std::string download_json(const std::string& version = "0.2.0", const std::string& size = "4096",
                          const std::string& sha = kDigest, const std::string& url = "",
                          const std::string& file = "", const std::string& platform = "linux-x64",
                          const std::string& kind = "appimage",
                          const std::string& arch = "x86_64") {
  const std::string name = file.empty() ? "veltrane-" + version + "-linux-x64.AppImage" : file;
  const std::string address = url.empty() ? "https://files.test/downloads/veltrane/" + name : url;
  return "{\"version\":\"" + version + "\",\"fileName\":\"" + name + "\",\"size\":" + size +
         ",\"sha256\":\"" + sha + "\",\"url\":\"" + address + "\",\"platform\":\"" + platform +
         "\",\"arch\":\"" + arch + "\",\"kind\":\"" + kind + "\"}";
}

// The download has three forms besides a given record: "absent" leaves the key out, "null" writes
// a JSON null, and an empty string inserts the valid default record. Nothing is escaped, so the
// parts must already be valid JSON unless the case wants them broken.
std::string reply(const ReplyParts& parts) {
  std::string text = "{\"product\":" + parts.product + ",\"currentVersion\":" + parts.current +
                     ",\"latestVersion\":" + parts.latest + ",\"channel\":" + parts.channel +
                     ",\"updateAvailable\":" + parts.available;
  if (parts.download != "absent") {
    text += ",\"download\":" + (parts.download.empty() ? download_json() : parts.download);
  }
  return text + parts.extra + "}";
}

// One value for each alternative of FeedOutcome the test looks for. Inconsistent also demands the
// exact text kInconsistentRelease, not just some failure.
enum class Expect { UpToDate, Offered, Inconsistent };

// The members after expect have defaults, so most cases give three values and the few that differ
// are adjusted by assignment below.
struct Case {
  const char* name;
  std::string body;
  Expect expect;
  ReleasePlatform platform = ReleasePlatform::LinuxX64;
  // What the caller says it runs, apart from the currentVersion inside the body. The "0.1.07" case
  // changes only the body, so the two disagree and the reply is refused.
  std::string current_version = "0.1.7";
  std::string product = "veltrane";
};

// Leaves platform, current_version and product at their defaults. A case that needs others must
// set them on the returned value before it is added to the list.
Case with(const char* name, ReplyParts parts, Expect expect) {
  return Case{name, reply(parts), expect};
}

// Most cases change a single thing from the valid reply, so a wrong outcome points at one rule.
// The size limit is tested on both sides: 4294967296 is offered, 4294967297 is refused.
TEST(CheckReleaseRecord, JudgesEveryReplyByTheFeedRules) {
  const std::string windows_name = "veltrane-0.2.0-windows-x64-setup.exe";
  // The second address form accepted for Linux. The version and the digest are both folders in its
  // path, so the address is tied to the record's own values.
  const std::string repair =
      "https://files.test/repairs/veltrane/0.2.0/" + kDigest + "/veltrane-0.2.0-linux-x64.AppImage";
  std::vector<Case> cases{
      with("offered", {}, Expect::Offered),
      with("same version, nothing offered",
           {.latest = "\"0.1.7\"", .available = "false", .download = "null"}, Expect::UpToDate),
      with("same version, update claimed",
           {.latest = "\"0.1.7\"", .available = "true", .download = "null"}, Expect::Inconsistent),
      with("newer, not offered, no download", {.available = "false", .download = "absent"},
           Expect::UpToDate),
      with("newer, offered, download null", {.download = "null"}, Expect::Inconsistent),
      with("not offered but a download", {.available = "false"}, Expect::Inconsistent),
      with("older offered", {.latest = "\"0.1.6\"", .download = download_json("0.1.6")},
           Expect::Inconsistent),
      with("pre-release latest",
           {.latest = "\"1.2.3-beta.1\"", .download = download_json("1.2.3-beta.1")},
           Expect::Inconsistent),
      with("build metadata latest",
           {.latest = "\"1.2.3+build.5\"", .available = "false", .download = "absent"},
           Expect::Inconsistent),
      with("channel in another case", {.channel = "\"Stable\""}, Expect::Inconsistent),
      with("current version written otherwise", {.current = "\"0.1.07\""}, Expect::Inconsistent),
      with("another product", {.product = "\"other\""}, Expect::Inconsistent),
      with("upper-case digest",
           {.download = download_json("0.2.0", "4096",
                                      "0123456789ABCDEF0123456789abcdef"
                                      "0123456789abcdef0123456789abcdef")},
           Expect::Inconsistent),
      with("63-digit digest", {.download = download_json("0.2.0", "4096", kDigest.substr(1))},
           Expect::Inconsistent),
      with("size 0", {.download = download_json("0.2.0", "0")}, Expect::Inconsistent),
      with("size 2^32 + 1", {.download = download_json("0.2.0", "4294967297")},
           Expect::Inconsistent),
      with("size 2^32", {.download = download_json("0.2.0", "4294967296")}, Expect::Offered),
      with("negative size", {.download = download_json("0.2.0", "-1")}, Expect::Inconsistent),
      with("fractional size", {.download = download_json("0.2.0", "1.5")}, Expect::Inconsistent),
      with("url with a trailing slash",
           {.download = download_json("0.2.0", "4096", kDigest,
                                      "https://files.test/downloads/veltrane/"
                                      "veltrane-0.2.0-linux-x64.AppImage/")},
           Expect::Inconsistent),
      with("url on another host",
           {.download = download_json("0.2.0", "4096", kDigest,
                                      "https://elsewhere.test/downloads/veltrane/"
                                      "veltrane-0.2.0-linux-x64.AppImage")},
           Expect::Inconsistent),
      with("repair url on Linux", {.download = download_json("0.2.0", "4096", kDigest, repair)},
           Expect::Offered),
      with("file name of another version",
           {.download =
                download_json("0.2.0", "4096", kDigest, "", "veltrane-0.2.1-linux-x64.AppImage")},
           Expect::Inconsistent),
      with("another platform's row",
           {.download = download_json("0.2.0", "4096", kDigest, "", "", "linux-x64", "nsis")},
           Expect::Inconsistent),
      with("record version differs",
           {.download = "{\"version\":\"0.2.1\",\"fileName\":\"veltrane-0.2.0-linux-x64.AppImage\","
                        "\"size\":1,\"sha256\":\"" +
                        kDigest +
                        "\",\"url\":\"https://files.test/downloads/veltrane/"
                        "veltrane-0.2.0-linux-x64.AppImage\",\"platform\":\"linux-x64\","
                        "\"arch\":\"x86_64\",\"kind\":\"appimage\"}"},
           Expect::Inconsistent),
      with("an extra key is skipped", {.extra = ",\"notes\":[1,{\"a\":null}]"}, Expect::Offered),
      with("product given twice", {.extra = ",\"product\":\"veltrane\""}, Expect::Inconsistent),
      with("updateAvailable as a string", {.available = "\"true\""}, Expect::Inconsistent),
      Case{"malformed JSON", "{\"product\":", Expect::Inconsistent},
      Case{"an array", "[]", Expect::Inconsistent},
      Case{"missing channel",
           "{\"product\":\"veltrane\",\"currentVersion\":\"0.1.7\",\"latestVersion\":\"0.1.7\","
           "\"updateAvailable\":false}",
           Expect::Inconsistent},
  };
  // Windows rows: the repair form is Linux's alone.
  Case windows =
      with("windows installer",
           {.download = download_json("0.2.0", "4096", kDigest,
                                      "https://files.test/downloads/veltrane/" + windows_name,
                                      windows_name, "windows-x64", "nsis")},
           Expect::Offered);
  // Without this the record for windows-x64 would be judged against the Linux default of Case.
  windows.platform = ReleasePlatform::WindowsX64;
  cases.push_back(windows);
  Case windows_repair =
      with("windows repair url",
           {.download = download_json(
                "0.2.0", "4096", kDigest,
                "https://files.test/repairs/veltrane/0.2.0/" + kDigest + "/" + windows_name,
                windows_name, "windows-x64", "nsis")},
           Expect::Inconsistent);
  // The record again matches its platform, so the repair address is the one thing left to refuse.
  windows_repair.platform = ReleasePlatform::WindowsX64;
  cases.push_back(windows_repair);
  Case prerelease_current =
      with("newer than a release candidate", {.current = "\"0.2.0-rc.1\""}, Expect::Offered);
  // Must equal the currentVersion in the body. With both at 0.2.0-rc.1 the offer of 0.2.0 counts
  // as newer, because a pre-release ranks below its release.
  prerelease_current.current_version = "0.2.0-rc.1";
  cases.push_back(prerelease_current);
  Case bad_product =
      with("malformed product identifier", {.product = "\"Veltrane\""}, Expect::Inconsistent);
  // Body and caller agree on "Veltrane", so the refusal comes from the identifier itself and not
  // from a mismatch between the two.
  bad_product.product = "Veltrane";
  cases.push_back(bad_product);

  for (const Case& c : cases) {
    const FeedOutcome outcome =
        check_release_record(test_endpoints(), c.product, c.current_version, c.platform, c.body);
    switch (c.expect) {
      case Expect::UpToDate:
        EXPECT_TRUE(std::holds_alternative<UpToDate>(outcome)) << c.name;
        break;
      case Expect::Offered:
        EXPECT_TRUE(std::holds_alternative<Offered>(outcome)) << c.name;
        break;
      case Expect::Inconsistent:
        // ASSERT rather than EXPECT, because std::get on another alternative would throw. It also
        // ends the test, so the cases after a failing one are not run.
        ASSERT_TRUE(std::holds_alternative<FeedFailure>(outcome)) << c.name;
        EXPECT_EQ(std::get<FeedFailure>(outcome).text, kInconsistentRelease) << c.name;
        break;
    }
  }
}

// The table only looks at the kind of outcome. This test reads the fields, to show that the values
// in the body arrive unchanged and in the right members.
TEST(CheckReleaseRecord, AnOfferCarriesTheRecordAsSent) {
  const FeedOutcome outcome = check_release_record(test_endpoints(), "veltrane", "0.1.7",
                                                   ReleasePlatform::LinuxX64, reply({}));
  ASSERT_TRUE(std::holds_alternative<Offered>(outcome));
  // A reference into outcome, which has to outlive it. The ASSERT before it keeps std::get from
  // throwing.
  const Download& download = std::get<Offered>(outcome).download;
  EXPECT_EQ(download.version, "0.2.0");
  EXPECT_EQ(download.file_name, "veltrane-0.2.0-linux-x64.AppImage");
  EXPECT_EQ(download.size, 4096u);
  EXPECT_EQ(download.sha256, kDigest);
  EXPECT_EQ(download.url,
            "https://files.test/downloads/veltrane/veltrane-0.2.0-linux-x64.AppImage");
  EXPECT_EQ(download.platform, "linux-x64");
  EXPECT_EQ(download.arch, "x86_64");
  EXPECT_EQ(download.kind, "appimage");
}

// Compares whole addresses, so the order of the parameters and their escaping are part of what is
// fixed here.
TEST(ReleaseFeedAddress, AsksForTheProductOnThePlatform) {
  EXPECT_EQ(release_feed_address(test_endpoints(), "veltrane", "0.1.7", ReleasePlatform::LinuxX64),
            "https://service.test/api/products/veltrane/updates/latest?currentVersion=0.1.7&"
            "platform=linux-x64&arch=x86_64&channel=stable");
  // In the version value "+" becomes %2B and the space becomes "+". An unescaped plus would be
  // read as a space by a server that decodes the query as a form.
  EXPECT_EQ(release_feed_address(test_endpoints(), "veltrane", "1.0.0-rc.1+b 2",
                                 ReleasePlatform::MacosUniversal),
            "https://service.test/api/products/veltrane/updates/latest?currentVersion=1.0.0-rc.1%"
            "2Bb+2&platform=macos-universal&arch=universal&channel=stable");
  EXPECT_EQ(installer_file_name("veltrane", *parse_semver("0.2.0"), ReleasePlatform::WindowsX64),
            "veltrane-0.2.0-windows-x64-setup.exe");
}

}  // namespace
}  // namespace veltrane::update

#pragma GCC diagnostic pop
