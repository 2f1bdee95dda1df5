/*
 * Tests the automation document, a byte format that wraps an encoded project and its lanes between
 * a header and a closing SHA-256 digest. Most refusal cases encode a small project, change chosen
 * bytes, call reseal() so the digest matches again, and check which error the reader reports.
 * Without resealing, such an edit would stop at the digest and never reach the check it is meant
 * for. The lane builders differ in precision and target, which is what decides the version number
 * written.
 */
#include "core/synth/automation/automation_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/digest/sha256.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace automation_test;
using Kind = AutomationError::Kind;
using Curve = AutomationCurve;
using Bytes = std::vector<std::uint8_t>;

// The take sets the cutoff at frame 5, inside the span of cutoff_lane(), and the master gain at
// 50, which that lane does not drive, so opening a document with that lane silences just one of
// these two commands.
PerformanceProject file_project() {
  return project_of(scene_of({warm_source(), fm_source()}),
                    take_of({{5, modular(0, ParameterChange{cutoff_key(), 1000.0f})},
                             {50, engine_command::MasterGain{0.5f}}},
                            1000));
}

AutomationLane cutoff_lane() {
  return lane_of(
      0, 0, AutomationTarget::parameter(cutoff_key()),
      {p32(0, 100.0f, Curve::Linear), p32(10, 200.0f, Curve::Exponential), p32(20, 400.0f)});
}
AutomationLane indexed_lane() {
  return lane_of(
      0, 0, AutomationTarget::parameter({1, ParameterId::member(ParameterKind::PartialLevel, 3)}),
      {p32(30, 0.5f)});
}
AutomationLane wide_lane() {
  return lane_of(0, 0, AutomationTarget::parameter(decay_key()), {p64(0, 300.0), p64(40, 310.0)});
}
AutomationLane macro_lane() {
  return lane_of(0, 0, AutomationTarget::macro(0), {p32(0, 0.0f, Curve::Linear), p32(100, 1.0f)});
}
AutomationLane global_lane() {
  return lane_of(0, 0, AutomationTarget::global(GlobalControlId::ReferenceHz), {p64(5, 442.0)});
}

// The version is four little-endian bytes after the 8-byte magic, so bytes must hold at least 12.
std::uint32_t version_of(const Bytes& bytes) {
  return static_cast<std::uint32_t>(bytes[8]) | static_cast<std::uint32_t>(bytes[9]) << 8 |
         static_cast<std::uint32_t>(bytes[10]) << 16 | static_cast<std::uint32_t>(bytes[11]) << 24;
}

// The last 32 bytes are the digest of all that precedes them, so bytes must hold at least 32.
void reseal(Bytes& bytes) {
  const auto digest = digest::sha256(std::span(bytes).first(bytes.size() - 32));
  std::copy(digest.begin(), digest.end(), bytes.end() - 32);
}

// If the read succeeds, EXPECT_FALSE has already failed the test; InvalidFile is returned then
// only because there is no error to ask for.
Kind read_error(const Bytes& bytes) {
  const auto read = read_automation_document(bytes);
  EXPECT_FALSE(read);
  return read ? Kind::InvalidFile : read.error().kind;
}

// Where the lane count lies: after the header and the embedded project.
std::size_t lane_count_offset(const Bytes& bytes) {
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | bytes[16 + static_cast<std::size_t>(i)];
  return 24 + static_cast<std::size_t>(length);
}

struct VersionCase {
  const char* name;
  std::vector<AutomationLane> lanes;
  std::uint32_t version;
};

// The lane with the highest need sets the version: binary64 asks for 2, a macro for 3, a global
// for 4, wherever that lane stands in the list.
std::vector<VersionCase> version_cases() {
  return {
      {"binary32 parameters", {cutoff_lane(), indexed_lane()}, 1},
      {"one binary64 lane", {cutoff_lane(), wide_lane()}, 2},
      {"a macro lane", {cutoff_lane(), macro_lane()}, 3},
      {"a global lane", {global_lane(), cutoff_lane(), wide_lane(), macro_lane()}, 4},
  };
}

TEST(AutomationFile, WritesTheLowestVersionAndReadsBackByteForByte) {
  const PerformanceProject project = file_project();
  const Bytes embedded = encode_performance_project(project).value();
  for (const VersionCase& c : version_cases()) {
    const auto bytes = encode_automation_document(project, c.lanes, 16);
    ASSERT_TRUE(bytes) << c.name;
    EXPECT_EQ(version_of(*bytes), c.version) << c.name;
    EXPECT_TRUE(std::equal(kAutomationMagic.begin(), kAutomationMagic.end(), bytes->begin()));
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), bytes->begin() + 24)) << c.name;
    const auto read = read_automation_document(*bytes);
    ASSERT_TRUE(read) << c.name << ": " << automation_error_message(read.error());
    EXPECT_EQ(read->quantum, 16u);
    ASSERT_EQ(read->lanes.size(), c.lanes.size());
    for (std::size_t l = 0; l < c.lanes.size(); ++l) {
      EXPECT_TRUE(
          automation_targets_equal(read->lanes[l].address.target, c.lanes[l].address.target));
      ASSERT_EQ(read->lanes[l].points.size(), c.lanes[l].points.size());
      for (std::size_t i = 0; i < c.lanes[l].points.size(); ++i) {
        EXPECT_TRUE(automation_values_identical(read->lanes[l].points[i].value,
                                                c.lanes[l].points[i].value));
        EXPECT_EQ(read->lanes[l].points[i].curve, c.lanes[l].points[i].curve);
      }
    }
    // Encoding what was read must give the same bytes, which also covers fields not compared one
    // by one above, such as the points' frames.
    const auto again = encode_automation_document(read->project, read->lanes, read->quantum);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *bytes) << c.name;
  }
}

TEST(AutomationFile, TheVersionMustBeTheCanonicalOne) {
  const PerformanceProject project = file_project();
  Bytes v1 = encode_automation_document(project, {{cutoff_lane()}}, 16).value();
  // These versions exist but are higher than a lone binary32 lane needs, so the file is invalid; 0
  // and 5 below are unknown to the reader and give another kind.
  for (std::uint8_t wrong : {2, 3, 4}) {
    Bytes changed = v1;
    changed[8] = wrong;
    reseal(changed);
    EXPECT_EQ(read_error(changed), Kind::InvalidFile) << int(wrong);
  }
  for (std::uint8_t unknown : {0, 5}) {
    Bytes changed = v1;
    changed[8] = unknown;
    reseal(changed);
    EXPECT_EQ(read_error(changed), Kind::UnsupportedVersion) << int(unknown);
  }
  // A version 3 file raised to 4 holds no global lane.
  Bytes v3 = encode_automation_document(project, {{cutoff_lane(), macro_lane()}}, 16).value();
  ASSERT_EQ(version_of(v3), 3u);
  v3[8] = 4;
  reseal(v3);
  EXPECT_EQ(read_error(v3), Kind::InvalidFile);
}

TEST(AutomationFile, EveryTruncationAndByteFlipIsRefused) {
  const Bytes bytes =
      encode_automation_document(file_project(), {{global_lane(), cutoff_lane(), macro_lane()}}, 8)
          .value();
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    ASSERT_FALSE(read_automation_document(cut)) << length;
  }
  // A flipped byte anywhere breaks the digest, which is checked before the
  // magic, so even a flipped magic reads as an invalid file.
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    Bytes flipped = bytes;
    flipped[at] ^= 0x5A;
    ASSERT_EQ(read_error(flipped), Kind::InvalidFile) << at;
  }
  Bytes magic = bytes;
  magic[0] = 'X';
  reseal(magic);
  EXPECT_EQ(read_error(magic), Kind::InvalidFile);
}

TEST(AutomationFile, CountsAndLimitsAreCheckedBeforeReading) {
  const PerformanceProject project = file_project();
  const Bytes bytes = encode_automation_document(project, {{cutoff_lane()}}, 16).value();
  const std::size_t count_at = lane_count_offset(bytes);

  // 0x1001 is 4097, stored low byte first, one above the lane limit. The bytes for those lanes are
  // absent, so TooLarge shows that the count is checked before the lanes are read.
  Bytes lanes_4097 = bytes;
  lanes_4097[count_at] = 0x01;
  lanes_4097[count_at + 1] = 0x10;
  reseal(lanes_4097);
  EXPECT_EQ(read_error(lanes_4097), Kind::TooLarge);

  Bytes lanes_2 = bytes;
  lanes_2[count_at] = 2;
  reseal(lanes_2);
  EXPECT_NE(read_error(lanes_2), Kind::UnsupportedVersion);

  // The point count sits after track, generation and the parameter body.
  const std::size_t body = 1 + 8 + 4 + 1 + std::strlen("cutoff") + 1;
  // For this lane body is 1 + 8 + 4 + 1 + 6 + 1 = 21 bytes, and the 4 skips the lane count.
  // Setting the third byte of the little-endian point count adds 1 << 16 to the 3 already there.
  Bytes points_huge = bytes;
  points_huge[count_at + 4 + body + 2] = 0x01;  // 65536 + 3 points
  reseal(points_huge);
  EXPECT_EQ(read_error(points_huge), Kind::TooLarge);

  // A zero byte between the last lane and the digest: leftover data is refused even under a
  // matching digest.
  Bytes spare = bytes;
  spare.insert(spare.end() - 32, 0);
  reseal(spare);
  EXPECT_EQ(read_error(spare), Kind::InvalidFile);

  // Index size - 33 is the last byte before the digest; curves run from 0 to 2, so 3 is the first
  // unknown value.
  Bytes bad_curve = bytes;
  bad_curve[bytes.size() - 33] = 3;  // the last point's curve
  reseal(bad_curve);
  EXPECT_EQ(read_error(bad_curve), Kind::InvalidFile);

  Bytes bad_name = bytes;
  bad_name[count_at + 4 + 1 + 8 + 4 + 1] = 'k';  // "cutoff" -> "kutoff"
  reseal(bad_name);
  EXPECT_EQ(read_error(bad_name), Kind::InvalidFile);

  // This is the top byte of the 64-bit project length, which now reaches far past the end of the
  // file.
  Bytes project_long = bytes;
  project_long[16 + 7] = 0x7F;
  reseal(project_long);
  EXPECT_EQ(read_error(project_long), Kind::InvalidFile);

  // A quantum of 0 is written as given and refused on reading.
  const Bytes zero = encode_automation_document(project, {{cutoff_lane()}}, 0).value();
  EXPECT_EQ(read_error(zero), Kind::InvalidPolicy);
  // Lanes are checked on reading: a macro value above 1.
  const Bytes loud = encode_automation_document(
                         project, {{lane_of(0, 0, AutomationTarget::macro(0), {p32(0, 2.0f)})}}, 1)
                         .value();
  EXPECT_EQ(read_error(loud), Kind::InvalidValue);
  // A broken embedded project is the project reader's error.
  Bytes broken_project = bytes;
  broken_project[24] ^= 1;
  reseal(broken_project);
  EXPECT_EQ(read_error(broken_project), Kind::Project);
}

TEST(AutomationFile, OversizeInputIsRefusedBeforeHashing) {
  // One byte above 256 MiB. The end of this buffer is no matching digest either, so TooLarge
  // rather than InvalidFile shows that the size is checked first.
  Bytes huge(268435457, 0);
  EXPECT_EQ(read_error(huge), Kind::TooLarge);
  EXPECT_EQ(read_error(Bytes(31, 0)), Kind::InvalidFile);
  // Digest only, no header.
  Bytes tiny(39, 0);
  // Seven bytes precede the digest, one short of the magic.
  reseal(tiny);
  EXPECT_EQ(read_error(tiny), Kind::InvalidFile);
}

TEST(AutomationFile, OpensAsAnAutomatedPerformance) {
  const PerformanceProject project = file_project();
  // At quantum 4 each segment counts from its own start: 0, 4, 8, then 10, 14, 18, then the last
  // point at 20, which makes the 7 added below.
  const Bytes bytes = encode_automation_document(project, {{cutoff_lane()}}, 4).value();
  const auto opened = open_automation_performance(bytes);
  ASSERT_TRUE(opened) << automation_error_message(opened.error());
  EXPECT_EQ(opened->quantum, 4u);
  ASSERT_EQ(opened->lanes.size(), 1u);
  // Frames 0..20 in steps of 4 plus the last point; the recorded cutoff at
  // frame 5 is silenced.
  EXPECT_EQ(opened->baked.take->commands().size(), project.take->commands().size() - 1 + 7);
  // Silencing touches the baked take only; the project keeps its recorded commands.
  EXPECT_EQ(opened->project.take->commands().size(), project.take->commands().size());

  // Binding is checked when the document is baked, not when it is read.
  const Bytes unbound =
      encode_automation_document(
          project, {{lane_of(1, 0, AutomationTarget::parameter(cutoff_key()), {p32(0, 100.0f)})}},
          4)
          .value();
  EXPECT_TRUE(read_automation_document(unbound));
  EXPECT_EQ(open_automation_performance(unbound).error().kind, Kind::TargetUnavailable);
}

}  // namespace
}  // namespace veltrane::synth
