/*
 * Writes project files in memory, reads them back and compares the bytes, the parsed structure or
 * the kind of fault. ProjectFileFixture holds the parts of an acceptable version 2 file, and a
 * test changes a part or a byte to provoke a fault. `built` changes parts before writing, so
 * lengths and digest agree with them. `patched` changes written bytes and must then renew the
 * trailing digest, because the reader reports a stale digest as InvalidFile before it judges the
 * version.
 */
#include "core/synth/project/document/project_file.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/synth/project/take/take_file.hpp"

namespace veltrane::synth {
namespace {

using Bytes = std::vector<std::uint8_t>;
using FaultKind = ProjectFileFault::Kind;

// Three commands at frames 0, 10 and 20 of a take ending at 100.
RecordedTake project_take(std::uint32_t status, std::uint64_t start = 0) {
  std::vector<RecordedCommand> commands;
  for (std::uint64_t i = 0; i < 3; ++i) {
    commands.push_back({engine_command::MasterGain{0.5f}, start + 10 * i, i});
  }
  return validate_recorded_take({start, 100, 3, 3, 48000, status, true}, std::move(commands))
      .value();
}

const Bytes kSceneBytes = {'s', 'c', 'e', 'n', 'e'};
const std::string kEmptySetup = R"({"buses":[]})";

ProjectDefinitionRecord source_definition(std::vector<std::uint8_t> tracks, const Bytes& payload) {
  return {SnapshotKind::SourceTracks, 0, payload, std::move(tracks)};
}

struct ProjectFileFixture {
  std::uint32_t version = 2;
  RecordedTake take = project_take(kTakeStatusReplaced);
  Bytes source_payload = {'a', 'b'};
  Bytes effects_payload = Bytes(kEmptySetup.begin(), kEmptySetup.end());
  // Members are initialised in the order they are declared, so source_payload has to stay above
  // this one, which reads it.
  std::vector<ProjectDefinitionRecord> definitions = {source_definition({1, 4}, source_payload)};
  // An entry is a frame, the number of commands that come before it, and a definition index. With
  // commands at 0, 10 and 20, {10, 1, 0} lies between commands 0 and 1, and {20, 3, 0} follows all
  // three.
  std::vector<ProjectEntryRecord> entries = {{10, 1, 0}, {20, 3, 0}};

  Bytes write() const {
    // The take is encoded at each call, so a test may replace `take` beforehand. Several tests
    // count on the writer to let through structures that the reader must refuse.
    const Bytes take_file = encode_performance_file(take).value();
    return write_project_file({version, kSceneBytes, take_file, definitions, entries}).value();
  }
};

// Rewrites the trailing digest so the change reaches the structure.
void redigest(Bytes& bytes) {
  const auto digest = digest::sha256(std::span(bytes.data(), bytes.size() - 32));
  std::copy(digest.begin(), digest.end(), bytes.end() - 32);
}

void put_u64_at(Bytes& bytes, std::size_t at, std::uint64_t value) {
  // Low byte first, as the file stores its lengths: 5 becomes 5, 0, 0, 0, 0, 0, 0, 0. The caller
  // keeps at + 8 within the buffer.
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::optional<FaultKind> read_fault(const Bytes& bytes) {
  const auto read = read_project_structure(bytes);
  if (read) return std::nullopt;
  return read.error().kind;
}

TEST(ProjectFile, VersionOneHoldsSceneTakeAndDigestOnly) {
  ProjectFileFixture f;
  f.version = 1;
  f.take = project_take(0);
  f.definitions.clear();
  f.entries.clear();
  const Bytes bytes = f.write();
  const Bytes take_file = encode_performance_file(f.take).value();
  // The expected bytes are put together by hand rather than by the writer, so a layout change made
  // in both writer and reader still shows up. The version follows the first eight bytes as four
  // bytes, low byte first.
  Bytes expected = {0x4B, 0x5A, 0x50, 0x52, 0x4F, 0x4A, 0x0D, 0x0A, 1, 0, 0, 0};
  const auto scene_digest = digest::sha256(kSceneBytes);
  expected.insert(expected.end(), scene_digest.begin(), scene_digest.end());
  expected.insert(expected.end(), {5, 0, 0, 0, 0, 0, 0, 0});
  expected.insert(expected.end(), kSceneBytes.begin(), kSceneBytes.end());
  // One byte is enough for the length only while the encoded take stays under 256 bytes; a longer
  // one needs the next byte filled in too.
  expected.insert(expected.end(),
                  {static_cast<std::uint8_t>(take_file.size()), 0, 0, 0, 0, 0, 0, 0});
  expected.insert(expected.end(), take_file.begin(), take_file.end());
  ASSERT_EQ(bytes.size(), expected.size() + 32);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));

  // The trailer is the SHA-256 of everything before it, as sha256sum reads it.
  char path[] = "/tmp/vt_project_trailer_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size() - 32), static_cast<ssize_t>(bytes.size() - 32));
  ::close(fd);
  std::FILE* pipe = ::popen((std::string("sha256sum ") + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[65] = {};
  ASSERT_EQ(std::fread(line, 1, 64, pipe), 64u);
  ::pclose(pipe);
  ::unlink(path);
  EXPECT_EQ(std::string(line), digest::to_hex([&] {
              digest::Sha256Digest d;
              std::copy(bytes.end() - 32, bytes.end(), d.begin());
              return d;
            }()));

  const ProjectStructure read = read_project_structure(bytes).value();
  EXPECT_EQ(read.version, 1u);
  EXPECT_EQ(Bytes(read.scene.begin(), read.scene.end()), kSceneBytes);
  EXPECT_TRUE(read.definitions.empty());
  EXPECT_TRUE(read.entries.empty());

  // Version 1 needs a take without replacements.
  f.take = project_take(kTakeStatusReplaced);
  EXPECT_EQ(read_project_structure(f.write()).error(),
            (ProjectFileFault{FaultKind::Recording, RecordingError::IncompleteTake}));
}

TEST(ProjectFile, VersionChoiceTable) {
  using K = SnapshotKind;
  const struct {
    const char* name;
    bool timeline;
    std::vector<K> kinds;
    ProjectControlFeatures controls;
    std::uint32_t version;
  } cases[] = {
      {"no timeline", false, {}, {}, 1},
      {"sources only", true, {K::SourceTracks, K::SourceTracks}, {}, 2},
      {"an effect setup", true, {K::SourceTracks, K::EffectSetup}, {}, 3},
      {"patch tracks beat effect setups", true, {K::EffectSetup, K::PatchTracks}, {}, 4},
      {"tracks with effects", true, {K::PatchTracks, K::TracksWithEffects}, {}, 5},
      {"parameter64", true, {K::PatchTracks}, {true, false}, 6},
      {"macro64", true, {K::PatchTracks}, {true, true}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_project_version(c.timeline, c.kinds, c.controls), c.version);
    for (std::uint32_t v = 2; v <= 7; ++v) {
      // With a timeline and no control features, versions 2 to 5 all pass, so a case choosing 4
      // accepts 5 but not 6. A case choosing 6 accepts 6 alone. Without a timeline the next line
      // still admits 2 to 5 and refuses 6 and 7.
      const bool controls_fit = v == c.version || (c.version < 6 && v < 6) || !c.timeline;
      EXPECT_EQ(project_version_matches_controls(v, c.timeline, c.controls),
                controls_fit && (c.timeline || v < 6))
          << v;
    }
  }
}

TEST(ProjectFile, TimelineEntriesAndDefinitionsRoundTrip) {
  ProjectFileFixture f;
  f.version = 3;
  f.definitions.push_back({SnapshotKind::EffectSetup, 8000, f.effects_payload, {}});
  // Covers edges the reader must accept: an entry before the first command, the same entry twice,
  // and one at the take's last frame that returns to definition 0. Definition 0 is also used
  // before 1, as the reader requires.
  f.entries = {{0, 0, 0}, {10, 1, 1}, {10, 1, 1}, {100, 3, 0}};
  const Bytes bytes = f.write();
  const ProjectStructure read = read_project_structure(bytes).value();
  EXPECT_EQ(read.version, 3u);
  ASSERT_EQ(read.definitions.size(), 2u);
  EXPECT_EQ(read.definitions[0].tracks, (std::vector<std::uint8_t>{1, 4}));
  EXPECT_EQ(read.definitions[1].sample_rate, 8000u);
  EXPECT_EQ(read.entries, f.entries);
  const Bytes again =
      write_project_file({read.version, read.scene, encode_performance_file(*read.take).value(),
                          read.definitions, read.entries})
          .value();
  EXPECT_EQ(again, bytes);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    Bytes changed = bytes;
    // The digest is not renewed here, so a flipped bit anywhere is reported as InvalidFile. That
    // includes the version byte at offset 8: 3 becomes 35, yet the fault is not
    // UnsupportedVersion.
    changed[at] ^= 0x20;
    EXPECT_EQ(read_fault(changed), FaultKind::InvalidFile) << at;
  }
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_TRUE(read_fault(Bytes(bytes.begin(), bytes.begin() + n)).has_value()) << n;
  }
}

Bytes built(const std::function<void(ProjectFileFixture&)>& change) {
  ProjectFileFixture f;
  change(f);
  return f.write();
}

Bytes patched(const std::function<void(Bytes&)>& change) {
  Bytes b = ProjectFileFixture{}.write();
  change(b);
  redigest(b);
  return b;
}

TEST(ProjectFile, RefusesMalformedStructure) {
  using F = FaultKind;
  // Eight leading bytes, four of version and the 32-byte scene digest put this at 44; the take
  // length then starts at 44 + 8 + 5 = 57.
  const std::size_t scene_length_at = 12 + 32;
  const std::size_t take_length_at = scene_length_at + 8 + kSceneBytes.size();
  // The two huge scene lengths probe overflow in different ways. The scene starts at offset 52,
  // and 52 + (2^64 - 40) wraps to 12, which a plain end-of-data comparison would let pass.
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<F> fault;
  } cases[] = {
      {"valid", ProjectFileFixture{}.write(), std::nullopt},
      {"31 bytes", Bytes(31, 0), F::InvalidFile},
      {"wrong magic", patched([](Bytes& b) { b[2] = 'Q'; }), F::InvalidFile},
      {"version 0", patched([](Bytes& b) { b[8] = 0; }), F::UnsupportedVersion},
      {"version 8", patched([](Bytes& b) { b[8] = 8; }), F::UnsupportedVersion},
      {"scene length 2^64 - 1", patched([=](Bytes& b) { put_u64_at(b, scene_length_at, ~0ull); }),
       F::InvalidFile},
      {"scene length 2^64 - 40",
       patched([=](Bytes& b) { put_u64_at(b, scene_length_at, ~0ull - 39); }), F::InvalidFile},
      {"take length 2^64 - 1", patched([=](Bytes& b) { put_u64_at(b, take_length_at, ~0ull); }),
       F::InvalidFile},
      {"byte inserted before the digest", patched([](Bytes& b) { b.insert(b.end() - 32, 0); }),
       F::InvalidFile},
      {"take starts at frame 5", built([](ProjectFileFixture& f) {
         f.take = project_take(kTakeStatusReplaced, 5);
         // The default entry {20, 3, 0} would now precede command 2 at frame 25, so the entries
         // change too and the start frame stays the only fault.
         f.entries = {{10, 1, 0}, {100, 3, 0}};
       }),
       F::BaselineMismatch},
      {"take without the replaced status",
       built([](ProjectFileFixture& f) { f.take = project_take(0); }), F::Recording},
      {"entry after the take's end", built([](ProjectFileFixture& f) {
         f.entries.back() = {101, 3, 0};
       }),
       F::InvalidFile},
      {"entry at the take's end", built([](ProjectFileFixture& f) {
         f.entries.back() = {100, 3, 0};
       }),
       std::nullopt},
      {"entry between commands that do not enclose it", built([](ProjectFileFixture& f) {
         // Index 2 places the entry before command 2, which is at frame 20, so frame 25 is too
         // late.
         f.entries.back() = {25, 2, 0};
       }),
       F::InvalidFile},
      {"entry frame goes back", built([](ProjectFileFixture& f) {
         f.entries = {{20, 2, 0}, {10, 2, 0}};
       }),
       F::InvalidFile},
      {"entry index goes back", built([](ProjectFileFixture& f) {
         f.entries = {{20, 3, 0}, {20, 2, 0}};
       }),
       F::InvalidFile},
      {"definition out of range",
       built([](ProjectFileFixture& f) { f.entries.back().definition = 1; }), F::InvalidFile},
      {"definition 1 used before 0", built([](ProjectFileFixture& f) {
         f.definitions.push_back(source_definition({2}, f.source_payload));
         f.entries = {{10, 1, 1}, {20, 3, 0}};
       }),
       F::InvalidFile},
      {"definition never used", built([](ProjectFileFixture& f) {
         f.definitions.push_back(source_definition({2}, f.source_payload));
       }),
       F::InvalidFile},
      {"no tracks", built([](ProjectFileFixture& f) { f.definitions[0].tracks.clear(); }),
       F::InvalidFile},
      {"65 tracks", built([](ProjectFileFixture& f) { f.definitions[0].tracks.assign(65, 0); }),
       F::InvalidFile},
      {"repeated track", built([](ProjectFileFixture& f) {
         f.definitions[0].tracks = {3, 3};
       }),
       F::InvalidFile},
      {"version 3 without an effect setup", built([](ProjectFileFixture& f) { f.version = 3; }),
       F::InvalidFile},
      {"version 3 with patch tracks", built([](ProjectFileFixture& f) {
         f.version = 3;
         f.definitions[0].kind = SnapshotKind::PatchTracks;
       }),
       F::InvalidFile},
      {"effect setup at 8000 Hz", built([](ProjectFileFixture& f) {
         f.version = 3;
         f.definitions = {{SnapshotKind::EffectSetup, 8000, f.effects_payload, {}}};
       }),
       std::nullopt},
      {"effect setup at 384001 Hz", built([](ProjectFileFixture& f) {
         f.version = 3;
         f.definitions = {{SnapshotKind::EffectSetup, 384001, f.effects_payload, {}}};
       }),
       F::InvalidFile},
      {"effect setup of 8388609 bytes", built([](ProjectFileFixture& f) {
         f.version = 3;
         // One byte over 8 MiB. The padding is spaces after the JSON text, and the record is built
         // after the resize so that it covers the new length.
         f.effects_payload.resize(8388609, ' ');
         f.definitions = {{SnapshotKind::EffectSetup, 48000, f.effects_payload, {}}};
       }),
       F::TooLarge},
      {"patch payload that does not split", built([](ProjectFileFixture& f) {
         f.version = 4;
         // The version suits the kind and the digest is right, so the reader gets as far as the
         // payload, and the two bytes 'a' and 'b' are what it refuses.
         f.definitions[0].kind = SnapshotKind::PatchTracks;
       }),
       F::SceneInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_fault(c.bytes), c.fault);
  }
}

TEST(ProjectFile, RefusesOversizedInputBeforeReadingIt) {
  // An inaccessible mapping: any read of it would fault.
  const std::size_t size = binary::kDocumentLimit + 1;
  void* region = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const auto read =
      read_project_structure(std::span(static_cast<const std::uint8_t*>(region), size));
  ::munmap(region, size);
  // The mapping is released before the first assertion on the result, because a failed ASSERT
  // returns from the test at once.
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, FaultKind::TooLarge);

  // The limit itself is allowed: a file of exactly this size is refused for its contents, not for
  // its size.
  Bytes largest(binary::kDocumentLimit, 0);
  EXPECT_EQ(read_fault(largest), FaultKind::InvalidFile);
}

}  // namespace
}  // namespace veltrane::synth
