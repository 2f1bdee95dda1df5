/*
 * Runs the fixture store against real files in a temporary folder, then its pure helpers in
 * memory. Folders and artifacts are created once and never overwritten, and reads accept only
 * regular files of limited size that lie inside the folder. The in-memory part covers float bytes,
 * digest comparison, record text with sorted keys and the archive and envelope readers. File
 * errors come in several forms, an OS error, a message or a JSON error, so the tests check that
 * the expected form is present before they read it.
 */
#include "app/acceptance/fixture_files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/acceptance/fixture_record.hpp"
#include "core/json/value.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::acceptance {
namespace {

namespace fs = std::filesystem;

// SHA-256 of the two bytes "{}" and of nothing, from the standard's own
// examples and a separate tool.
constexpr std::string_view kEmptyObjectDigest =
    "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";
constexpr std::string_view kNothingDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Gives each test a folder of its own and removes it with its contents afterwards, so tests can
// use the same artifact names.
class FixtureFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vt-fixture-XXXXXX").string();
    ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
    // The call above gets the template's writable buffer, and the folder's real name is read back
    // from it.
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads the raw bytes without the code under test. A file that can't be opened gives an empty
  // string, the same as an empty file.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root_;
};

// Only the last level of the path is created: an existing folder is refused with EEXIST, and a
// missing parent gives ENOENT and stays missing.
TEST_F(FixtureFilesTest, FolderIsOneNewLevel) {
  ASSERT_TRUE(create_fixture_folder(root_ / "run"));
  EXPECT_TRUE(fs::is_directory(root_ / "run"));
  struct Case {
    fs::path folder;
    int code;
  };
  const Case cases[] = {{root_ / "run", EEXIST}, {root_ / "missing" / "run", ENOENT}};
  for (const Case& c : cases) {
    auto made = create_fixture_folder(c.folder);
    ASSERT_FALSE(made) << c.folder;
    ASSERT_NE(made.error().os_error(), nullptr);
    EXPECT_EQ(made.error().os_error()->code, c.code);
  }
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  // The debug form carries the number, the kind, the system's message and the full path; 17 is
  // EEXIST on Linux.
  EXPECT_EQ(create_fixture_folder(root_ / "run").error().debug_form(),
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\", path: \"" +
                (root_ / "run").string() + "\" }");
}

// A successful write returns the SHA-256 of the bytes as lower-case hex. A name already taken is
// an error, even when it is taken by a link.
TEST_F(FixtureFilesTest, ArtifactsAreNewFilesWithTheirDigest) {
  auto digest = write_json_artifact(root_, "create.json", json::Value::object({}));
  ASSERT_TRUE(digest) << digest.error().debug_form();
  EXPECT_EQ(*digest, kEmptyObjectDigest);
  EXPECT_EQ(contents(root_ / "create.json"), "{}");

  // A second write fails and keeps the first bytes, whatever it would write.
  json::Member member{json::Value::string("a"), json::Value::unsigned_integer(1)};
  auto again = write_json_artifact(root_, "create.json", json::Value::object({&member, 1}));
  ASSERT_FALSE(again);
  ASSERT_NE(again.error().os_error(), nullptr);
  EXPECT_EQ(again.error().os_error()->code, EEXIST);
  EXPECT_EQ(contents(root_ / "create.json"), "{}");

  // No bytes at all still make a valid artifact, with the digest of empty input.
  EXPECT_EQ(write_new_artifact_file(root_, "empty.f32le", ""), kNothingDigest);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // A dangling link is not followed into a new file.
  fs::create_symlink(root_ / "elsewhere", root_ / "link.json");
  EXPECT_FALSE(write_new_artifact_file(root_, "link.json", "x"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

// A disk that fills part way through an artifact (the file-size limit
// fails the write as a full disk does) leaves no part of it: the name is
// free again, the artifacts written before stay whole, and nothing else is
// left in the folder.
TEST_F(FixtureFilesTest, AnArtifactCutShortByAFullDiskLeavesNothingOfIt) {
  ASSERT_TRUE(write_new_artifact_file(root_, "baseline.kzpatch", "{}"));
  const std::string preview(480000, '\x3f');
  // The limit is lowered in a child process, since an unprivileged process can't raise its hard
  // limit again; the parent stays able to write the whole file below.
  const test::ChildOutcome outcome = test::run_in_child([&]() -> std::string {
    // Writing past the limit raises SIGXFSZ, which by default would end the child. Ignored, it
    // lets the write fail with EFBIG, the "File too large" looked for below.
    std::signal(SIGXFSZ, SIG_IGN);
    // 122880 bytes is about a quarter of the 480000 to be written, so the failure comes after part
    // of the file could already be on disk.
    const rlimit limit{122880, 122880};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    auto written = write_new_artifact_file(root_, "preview.f32le", preview);
    // The outcome travels to the parent as text; an unexpected success reports "written", which
    // fails the search for the error message.
    if (written) return "written";
    const std::string* text = written.error().text();
    return text != nullptr ? *text : written.error().debug_form();
  });
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_NE(outcome.report.find("File too large"), std::string::npos) << outcome.report;
  // symlink_status looks at the name itself without following it, so a dangling link left there
  // would be noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "preview.f32le")));
  EXPECT_EQ(contents(root_ / "baseline.kzpatch"), "{}");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"baseline.kzpatch"});
  // The same artifact written afterwards is whole.
  EXPECT_EQ(write_new_artifact_file(root_, "preview.f32le", preview), sha256_hex(preview));
  // Compared as a plain condition, so a mismatch doesn't print both 480000-byte strings.
  EXPECT_TRUE(contents(root_ / "preview.f32le") == preview);
}

TEST_F(FixtureFilesTest, ReadsAreBoundedRegularFiles) {
  // The explicit length keeps the leading zero byte, where a plain C string would end.
  ASSERT_TRUE(write_new_artifact_file(root_, "data.f32le", std::string("\0\x01", 2)));
  EXPECT_EQ(read_artifact(root_, "data.f32le"), std::string("\0\x01", 2));

  fs::create_directory(root_ / "folder.json");
  // A plain open of a pipe for reading waits for a writer, and none comes here, so a reader that
  // did that would hang instead of failing.
  ASSERT_EQ(::mkfifo((root_ / "pipe.json").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string message_start;
  };
  const Case cases[] = {
      {"folder.json", "folder.json is not a regular file"},
      {"pipe.json", "pipe.json is not a regular file"},
      {"missing.json", "cannot read missing.json: "},
  };
  // Only the start of each message is fixed, which leaves the system's own reason for the missing
  // file open.
  for (const Case& c : cases) {
    auto read = read_artifact(root_, c.name);
    ASSERT_FALSE(read) << c.name;
    ASSERT_NE(read.error().text(), nullptr) << c.name;
    EXPECT_TRUE(read.error().text()->starts_with(c.message_start)) << *read.error().text();
  }
  // One byte past the limit, in a sparse file.
  { std::ofstream big(root_ / "big.f32le", std::ios::binary); }
  // Resizing sets the length without writing the data. The limit is 257 * 1048576 = 269484032
  // bytes, the number the message names.
  fs::resize_file(root_ / "big.f32le", kArtifactReadLimitBytes + 1);
  auto big = read_artifact(root_, "big.f32le");
  ASSERT_FALSE(big);
  EXPECT_EQ(*big.error().text(), "big.f32le is larger than 269484032 bytes");
}

// Nothing outside the folder is read: no step of the name may be a link
// (to a file or folder outside, or even inside), "..", "." or absolute.
TEST_F(FixtureFilesTest, ReadsStayInsideTheFolder) {
  // The folder given to the reader lies one level below the temporary root, so "../outside" leads
  // to a file that really exists and the refusal can't come from a missing target.
  const fs::path folder = root_ / "fixture";
  const fs::path outside = root_ / "outside";
  fs::create_directories(folder / "sounds");
  fs::create_directories(outside);
  std::ofstream(outside / "secret.json") << "{}";
  std::ofstream(folder / "sounds" / "entry.kzpreset") << "inside";
  std::ofstream(folder / "own.json") << "{}";
  fs::create_symlink(outside / "secret.json", folder / "absolute.json");
  fs::create_symlink("../outside/secret.json", folder / "relative.json");
  fs::create_symlink("own.json", folder / "inner.json");
  fs::create_symlink("missing.json", folder / "dangling.json");
  fs::create_symlink(outside, folder / "linked");
  fs::create_symlink("sounds", folder / "inner-folder");
  // A plain subfolder is accepted, so the refusals below aren't caused by the slash in a name.
  EXPECT_EQ(read_artifact(folder, "sounds/entry.kzpreset"), "inside");

  constexpr std::string_view kInside = "; artifacts are read only from inside the folder";
  struct Case {
    std::string name;
    std::string reason;
  };
  // The reason shows which rule applied: a link as the last step, a link earlier on the way, a
  // step that is "..", "." or empty after a trailing slash, or a name that is absolute or empty.
  // Steps are judged as written, so "sounds/../own.json" is refused although it would end at a
  // file inside.
  const Case cases[] = {
      {"absolute.json", "the file is a symbolic link"},
      {"relative.json", "the file is a symbolic link"},
      {"inner.json", "the file is a symbolic link"},
      {"dangling.json", "the file is a symbolic link"},
      {"linked/secret.json", "the path passes a symbolic link"},
      {"inner-folder/entry.kzpreset", "the path passes a symbolic link"},
      {"../outside/secret.json", "the path leaves the folder"},
      {"sounds/../own.json", "the path leaves the folder"},
      {"./own.json", "the path leaves the folder"},
      {"sounds/", "the path leaves the folder"},
      {(outside / "secret.json").string(), "the path is not relative to the folder"},
      {"", "the path is not relative to the folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_artifact(folder, c.name);
    ASSERT_FALSE(read);
    ASSERT_NE(read.error().text(), nullptr) << read.error().debug_form();
    // The whole message is compared and starts with the name as given; for the empty name it
    // therefore starts with the space before "is refused".
    EXPECT_EQ(*read.error().text(), c.name + " is refused: " + c.reason + std::string(kInside));
  }
  // The JSON reader takes the record's own folder as named.
  auto linked = read_json_artifact(folder / "relative.json");
  ASSERT_FALSE(linked);
  EXPECT_EQ(*linked.error().text(),
            "relative.json is refused: the file is a symbolic link" + std::string(kInside));
}

// A file must hold exactly one JSON value, with white space allowed after it. A second value,
// trailing text or an empty file is an error that carries the JSON error value.
TEST_F(FixtureFilesTest, JsonArtifactReaderTable) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"{\"a\": [1, 2]}\n  ", true}, {"[]", true}, {"{} {}", false}, {"{}x", false},
      {"{\"a\": }", false},          {"", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Artifacts can't be overwritten, so each case needs a new name.
    const std::string name = "case" + std::to_string(index++) + ".json";
    ASSERT_TRUE(write_new_artifact_file(root_, name, c.text));
    auto value = read_json_artifact(root_ / name);
    EXPECT_EQ(value.has_value(), c.ok) << c.text;
    if (!value) {
      EXPECT_NE(value.error().error_value(), nullptr) << c.text;
    }
  }
}

// Samples are stored bit for bit, lowest byte first: 1.0f is 0x3F800000 and becomes 00 00 80 3F,
// while -0.0f keeps its sign bit in the last byte.
TEST(FixturePcmTest, LittleEndianBitsAndFrames) {
  const float samples[] = {1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
  EXPECT_EQ(f32le_bytes(samples), std::string("\x00\x00\x80\x3f"
                                              "\x00\x00\x00\x80"
                                              "\x00\x00\xc0\x7f"
                                              "\x00\x00\x00\x00",
                                              16));
  // A frame is two interleaved samples, so four samples make two frames.
  EXPECT_EQ(frames_of(samples), 2u);
  EXPECT_EQ(f32le_bytes({}), "");
}

// A match needs an object whose named field is a string equal to the digest of the bytes. A
// number, a missing field or a value that isn't an object gives false, not an error.
TEST(FixtureDigestTest, OnlyTheExactLowerCaseTextMatches) {
  const std::string bytes = "abc";
  const std::string digest = sha256_hex(bytes);
  std::string upper = digest;
  // The cast to unsigned char keeps the argument in the range toupper is defined for; digits stay
  // the same and only a to f change.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto record_with = [](json::Value value) {
    return RecordBuilder().set("pcm_sha256", std::move(value)).build();
  };
  EXPECT_TRUE(
      artifact_digest_matches(record_with(json::Value::string(digest)), "pcm_sha256", bytes));
  EXPECT_FALSE(
      artifact_digest_matches(record_with(json::Value::string(digest)), "pcm_sha256", "abd"));
  EXPECT_FALSE(
      artifact_digest_matches(record_with(json::Value::string(upper)), "pcm_sha256", bytes));
  EXPECT_FALSE(
      artifact_digest_matches(record_with(json::Value::unsigned_integer(7)), "pcm_sha256", bytes));
  EXPECT_FALSE(
      artifact_digest_matches(record_with(json::Value::string(digest)), "reference_sha256", bytes));
  json::Value list[] = {json::Value::string(digest)};
  EXPECT_FALSE(artifact_digest_matches(json::Value::array(list), "pcm_sha256", bytes));
}

// Keys are sorted by byte value whatever the order of the calls, so "Z" (0x5A) comes before
// "device_microseconds" (0x64). Setting "frames" twice keeps one member with the later value,
// 9168. NaN, which JSON can't express, becomes null, and -0.0 keeps its sign.
TEST(FixtureRecordTest, KeysInByteOrderAndNumberForms) {
  json::Value empty_list = json::Value::array({});
  const json::Value record = RecordBuilder()
                                 .boolean("physical_device", false)
                                 .unsigned_integer("frames", 18446744073709551615ull)
                                 .binary64("zero", -0.0)
                                 .binary64("nan", std::nan(""))
                                 .binary64("tenth", 0.1)
                                 .signed_integer("device_microseconds", -1000001)
                                 .text("note", "\xC2\xB7")
                                 .set("empty", json::Value::object({}))
                                 .set("list", std::move(empty_list))
                                 .boolean("exact_pcm", true)
                                 .text("Z", "upper case sorts first")
                                 .unsigned_integer("frames", 9168)
                                 .build();
  EXPECT_EQ(record_text(record, RecordLayout::Compact),
            "{\"Z\":\"upper case sorts first\",\"device_microseconds\":-1000001,\"empty\":{},"
            "\"exact_pcm\":true,\"frames\":9168,\"list\":[],\"nan\":null,\"note\":\"\xC2\xB7\","
            "\"physical_device\":false,\"tenth\":0.1,\"zero\":-0.0}");
  // The large "frames" value was replaced above, so the full unsigned 64-bit range is checked
  // here, in the indented layout.
  const json::Value wide = RecordBuilder().unsigned_integer("b", 18446744073709551615ull).build();
  EXPECT_EQ(record_text(wide, RecordLayout::Pretty), "{\n  \"b\": 18446744073709551615\n}");

  // Objects from elsewhere are laid out in key order too, at every depth.
  json::Member inner[] = {{json::Value::string("y"), json::Value::null()},
                          {json::Value::string("x"), json::Value::boolean(true)}};
  json::Member outer[] = {{json::Value::string("b"), json::Value::object(inner)},
                          {json::Value::string("a"), json::Value::array({})}};
  EXPECT_EQ(record_text(json::Value::object(outer), RecordLayout::Pretty),
            "{\n  \"a\": [],\n  \"b\": {\n    \"x\": true,\n    \"y\": null\n  }\n}");
}

// Both readers hand back a field's source text, not a parsed value, so the spacing and the
// trailing zero in {"k" : 1.50} survive. Each takes an object by field name or an array by
// position.
TEST(FixtureRecordTest, BindingArchiveAndEnvelopeReaders) {
  struct Case {
    std::string text;
    std::string replay;  // empty: an error starting with `error`
    std::string error;
  };
  // An archive needs exactly one `replay`. Other fields are skipped, but a repeated one, text
  // after the value or an array of any length but one is refused. The text returned leaves out the
  // blanks around the value: [ "r" ] gives "r" with its quotes.
  const Case archives[] = {
      {"{\"replay\": {\"a\": [1, 2]}, \"other\": 3}", "{\"a\": [1, 2]}", ""},
      {" [ \"r\" ] \n", "\"r\"", ""},
      {"{\"replay\": 1, \"replay\": 2}", "", "duplicate field `replay`"},
      {"{\"other\": 1}", "", "missing field `replay`"},
      {"{\"replay\": 1} x", "", "trailing characters"},
      {"[]", "", "invalid length 0"},
      {"[1, 2]", "", "invalid length 2"},
      {"\"replay\"", "", "invalid type"},
  };
  for (const Case& c : archives) {
    auto archive = read_binding_archive(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(archive) << c.text << ": " << archive.error().text();
      EXPECT_EQ(archive->replay, c.replay);
    } else {
      ASSERT_FALSE(archive) << c.text;
      EXPECT_TRUE(archive.error().text().starts_with(c.error)) << archive.error().text();
    }
  }

  // A field given as null is present with the text "null"; only an absent field is left unset, as
  // the empty object shows.
  auto both = read_envelope("{\"recipe\": {\"k\" : 1.50}, \"creation\": null}");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->creation, "null");
  EXPECT_EQ(both->recipe, "{\"k\" : 1.50}");
  auto none = read_envelope("{}");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->creation);
  EXPECT_FALSE(none->recipe);
  // By position, `creation` comes first and `recipe` second. A shorter array leaves the rest
  // unset, while three elements are too many.
  auto first_only = read_envelope("[[1]]");
  ASSERT_TRUE(first_only);
  EXPECT_EQ(first_only->creation, "[1]");
  EXPECT_FALSE(first_only->recipe);
  EXPECT_FALSE(read_envelope("{\"recipe\": 1, \"recipe\": 1}"));
  EXPECT_FALSE(read_envelope("[1, 2, 3]"));
}

}  // namespace
}  // namespace veltrane::acceptance
