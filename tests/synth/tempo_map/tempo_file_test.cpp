// The tempo JSON, the document envelope and the tempo file: canonical bytes,
// round trips byte for byte, and malformed input refused with the right
// kind before anything is parsed.
#include "core/synth/tempo_map/tempo_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/tempo_map/tempo_json.hpp"
#include "tests/synth/tempo_map/tempo_test_support.hpp"

namespace veltrane::synth {
namespace {

using Bytes = std::vector<std::uint8_t>;
using rhythm::TempoCurve;

// The exact text the encoder must give: no spaces, fixed key order and a fraction even on whole
// numbers (0.0, 120.0). Tests compare it byte for byte and edit copies of it to make noncanonical
// variants.
constexpr std::string_view kExample =
    R"({"schema_version":1,"points":[{"beat":0.0,"bpm":120.0,"curve":"linear"},)"
    R"({"beat":16.0,"bpm":90.0,"curve":"step"}],"sampling":{"quantum_frames":256}})";

// Borrows the text without copying, so the string behind the view must outlive the span. Callers
// pass named strings or finish with the span inside one full expression.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using tempo_test::outcome;

// Failures are compared by their full text through outcome(), so a reworded message breaks these
// tests even when the kind of error is unchanged.
const std::string kInvalid = "invalid or noncanonical musical clock document/project";
const std::string kLimit = "musical clock authoring exceeds its bounded limit";
const std::string kVersion = "unsupported musical clock document or project version";

// The value form of kExample. The two must change together, since ExampleIsCanonical checks them
// against each other in both directions.
TempoAutomation example_map() {
  return tempo_test::tempo_map({{0.0, 120.0, TempoCurve::Linear}, {16.0, 90.0, TempoCurve::Step}},
                               256);
}

// Rewrites the trailing digest after an edit.
void reseal(Bytes& bytes) {
  // The digest covers everything before the last 32 bytes, so resealing lets an edited file get
  // past the digest check and reach the check under test. The buffer must hold at least 32 bytes,
  // or the size subtraction wraps.
  const auto sum = digest::sha256(std::span<const std::uint8_t>(bytes.data(), bytes.size() - 32));
  std::memcpy(bytes.data() + bytes.size() - 32, sum.data(), 32);
}

// Writes the low byte first and does not grow the buffer: at + width must lie inside it, and width
// may be at most 8 because the shift has to stay below 64 bits. Length 6 at offset 12 with width 8
// gives 6 followed by seven zeros.
void put_le(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Wraps any first and second part without judging their content, so tests can build a file whose
// envelope is sound and whose payload is not. It takes value() directly and so suits only parts
// within the size limits.
Bytes tempo_envelope(std::string_view first, const Bytes& second) {
  return write_document_envelope(kTempoFileMagic, kTempoFileVersion, as_bytes(first), second,
                                 kMaxTempoFileBytes)
      .value();
}

// One second at the default 48000 Hz. It has a single musical time, at frame 4000, without beat or
// tempo, so further musical times in a baked performance must come from the map.
PerformanceProject small_project() {
  return tempo_test::project({{10, EngineCommand{engine_command::MasterGain{0.5f}}},
                              {4000, MusicalTime{std::nullopt, std::nullopt, true}}},
                             48000);
}

TEST(TempoJson, ExampleIsCanonical) {
  EXPECT_EQ(encode_tempo_json(example_map()).value(), kExample);
  EXPECT_EQ(decode_tempo_json(as_bytes(kExample)).value(), example_map());
  TempoAutomation small = tempo_test::tempo_map({{0.0, 0.5, TempoCurve::Exponential}}, 1);
  EXPECT_EQ(encode_tempo_json(small).value(),
            R"({"schema_version":1,"points":[{"beat":0.0,"bpm":0.5,"curve":"exponential"}],)"
            R"("sampling":{"quantum_frames":1}})");
  // The encoder validates as well: a quantum of zero is an error, while the quantum of one just
  // above is the smallest that passes.
  small.sampling.quantum_frames = 0;
  EXPECT_EQ(outcome(encode_tempo_json(small)),
            "tempo sampling quantum must be one or more host frames");
}

TEST(TempoJson, MalformedTexts) {
  // The texts that give kInvalid fail on shape: a missing or extra key, an unknown curve, a
  // repeated key even with an equal value, trailing text, or a quantum of 4294967296, one more
  // than 32 bits hold. The version 2 text also has an empty point list yet must give kVersion, so
  // the version is judged before the points.
  const std::pair<std::string, std::string> cases[] = {
      {"null", kInvalid},
      {"", kInvalid},
      {R"({"schema_version":1,"points":[{"beat":0.0,"bpm":120.0,"curve":"linear"}]})", kInvalid},
      {R"({"schema_version":1,"points":[{"beat":0.0,"bpm":120.0,"curve":"ramp"}],)"
       R"("sampling":{"quantum_frames":256}})",
       kInvalid},
      {R"({"schema_version":1,"points":[],"sampling":{"quantum_frames":256},"extra":1})", kInvalid},
      {R"({"schema_version":1,"points":[{"beat":0.0,"bpm":120.0,"bpm":120.0,"curve":"step"}],)"
       R"("sampling":{"quantum_frames":256}})",
       kInvalid},
      {R"({"schema_version":1,"points":[],"sampling":{"quantum_frames":256}}x)", kInvalid},
      {R"({"schema_version":1,"points":[{"beat":0.0,"bpm":120.0,"curve":"step"}],)"
       R"("sampling":{"quantum_frames":4294967296}})",
       kInvalid},
      // Well formed, then validated.
      {R"({"schema_version":2,"points":[],"sampling":{"quantum_frames":256}})", kVersion},
      {R"({"schema_version":1,"points":[],"sampling":{"quantum_frames":256}})",
       "tempo points must start at beat zero, be ordered, bounded and representable"},
      // Another spelling reads: the tempo file judges the spelling.
      {R"({ "sampling":{"quantum_frames":256},"points":[{"curve":"step","bpm":120,"beat":0}],)"
       R"("schema_version":1})",
       "ok"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(outcome(decode_tempo_json(as_bytes(text))), expected) << text;
  }
  // Spaces alone would be kInvalid if they were parsed. Getting kLimit shows that the size is
  // checked first.
  const std::string huge(kMaxTempoJsonBytes + 1, ' ');
  EXPECT_EQ(outcome(decode_tempo_json(as_bytes(huge))), kLimit);
}

TEST(TempoJson, TooManyPointsForOneMegabyte) {
  // 4096 points fit; the text stays under 1 MiB, so the limit is the map's.
  std::vector<rhythm::TempoPoint> points;
  // Beats run from 0 to 4095 and tempos from 120 to 4215, so no two points are alike and the text
  // is about as long as simple values make it.
  for (int i = 0; i < 4096; ++i) points.push_back({double(i), 120.0 + i, TempoCurve::Linear});
  const auto text = encode_tempo_json(tempo_test::tempo_map(points)).value();
  EXPECT_LT(text.size(), kMaxTempoJsonBytes);
  EXPECT_EQ(decode_tempo_json(as_bytes(text)).value().points.size(), 4096u);
  // Point 4097 continues the order correctly and has an ordinary tempo, so only the count can be
  // what is refused.
  points.push_back({4096.0, 120.0, TempoCurve::Step});
  EXPECT_EQ(outcome(encode_tempo_json(tempo_test::tempo_map(points))),
            "tempo points must start at beat zero, be ordered, bounded and representable");
}

TEST(DocumentEnvelope, LayoutAndBounds) {
  const DocumentMagic magic{'T', 'E', 'S', 'T', 'M', 'A', 'G', 'C'};
  const Bytes first{1, 2, 3};
  const Bytes second{4, 5};
  // The size adds up as 8 magic, 4 version, 8 first length, 3 first part, 8 second length, 2
  // second part and 32 digest, which is 65. The first part therefore starts at 20 and the second
  // length at 20 + 3 = 23.
  const Bytes bytes = write_document_envelope(magic, 7, first, second, 1000).value();
  ASSERT_EQ(bytes.size(), 65u);
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), (Bytes{7, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 20), (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 23, bytes.begin() + 31), (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
  const auto parts = open_document_envelope(bytes, magic, 7, 1000).value();
  EXPECT_EQ(Bytes(parts.first.begin(), parts.first.end()), first);
  EXPECT_EQ(Bytes(parts.second.begin(), parts.second.end()), second);

  // A ceiling of 64 is one byte below the real size. Writer and reader must both apply it.
  EXPECT_EQ(outcome(write_document_envelope(magic, 7, first, second, 64)), kLimit);
  EXPECT_EQ(outcome(open_document_envelope(bytes, magic, 7, 64)), kLimit);
  EXPECT_EQ(outcome(open_document_envelope(bytes, magic, 8, 1000)), kVersion);

  // Lengths that do not add up to the size, including ones that would wrap.
  const std::pair<std::uint64_t, std::uint64_t> lengths[] = {
      {6, 2}, {5, 1}, {3, 3}, {3, 1}, {3, ~std::uint64_t{0}}, {3, ~std::uint64_t{0} - 59}};
  // In a 65-byte file the digest starts at 33. A first length of 6 puts the second length at 26 to
  // 33, running into the digest; 5 leaves it just room but no byte for a second part of 1. With a
  // first length of 3, a second of 3 or 1 is one too many or too few. The two huge values would
  // wrap a plain 64-bit sum to a small number.
  for (const auto& [l1, l2] : lengths) {
    Bytes edited = bytes;
    put_le(edited, 12, l1, 8);
    // With a first length of 6 there is no whole second length field before the digest, so nothing
    // is written for it.
    if (l1 <= 5) put_le(edited, 20 + l1, l2, 8);
    reseal(edited);
    EXPECT_EQ(outcome(open_document_envelope(edited, magic, 7, 1000)), kInvalid) << l1 << " " << l2;
  }
  // This length does not fit the 65-byte file either, so kLimit rather than kInvalid shows that
  // the bound on the first part is tested before the fit.
  Bytes long_first = bytes;
  put_le(long_first, 12, kMaxEnvelopeFirstPart + 1, 8);
  reseal(long_first);
  EXPECT_EQ(outcome(open_document_envelope(long_first, magic, 7, 1000)), kLimit);
}

TEST(DocumentEnvelope, SmallestSizes) {
  const Bytes empty = write_document_envelope(kTempoFileMagic, 1, {}, {}, 1000).value();
  // With both parts empty only the fixed fields remain: 8 + 4 + 8 + 8 + 32 = 60. A shorter input,
  // such as the 59 bytes below, cannot be an envelope.
  ASSERT_EQ(empty.size(), 60u);
  const auto parts = open_document_envelope(empty, kTempoFileMagic, 1, 1000).value();
  EXPECT_TRUE(parts.first.empty());
  EXPECT_TRUE(parts.second.empty());
  EXPECT_EQ(outcome(open_document_envelope(std::span(empty).first(59), kTempoFileMagic, 1, 1000)),
            kInvalid);
  // As a tempo file the empty first part is neither "null" nor a map.
  EXPECT_EQ(outcome(read_tempo_file(empty, tempo_test::project_automation_reader())), kInvalid);
}

TEST(TempoFile, RoundTripsByteForByte) {
  const auto automation = tempo_test::project_automation(small_project());
  // Both shapes of document must survive: one whose first part is a map and one without a map,
  // which must come back with no tempo rather than an empty one.
  for (const bool with_map : {true, false}) {
    const auto document = with_map ? tempo_document_new(automation, example_map()).value()
                                   : tempo_document_without_tempo(automation);
    const Bytes bytes = write_tempo_file(document).value();
    // Writing twice must give equal bytes; the comparison after reading would mean little if the
    // writer's output could vary.
    EXPECT_EQ(write_tempo_file(document).value(), bytes);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
              (Bytes{'K', 'Z', 'T', 'E', 'M', 'P', 'O', '\n'}));
    const auto read = read_tempo_file(bytes, tempo_test::project_automation_reader());
    ASSERT_TRUE(read) << outcome(read);
    EXPECT_EQ(read->tempo.has_value(), with_map);
    if (with_map) {
      EXPECT_EQ(*read->tempo, example_map());
    }
    // Compares the rewritten file rather than the two documents, which also catches a field that
    // was read but would be written differently.
    EXPECT_EQ(write_tempo_file(*read).value(), bytes);
    // The automated performance is compared only by its number of musical times. Equal counts show
    // that the read document holds as many as the one that was saved.
    EXPECT_EQ(tempo_test::musical_times(*read->performance).size(),
              tempo_test::musical_times(*document.performance).size());
  }
}

TEST(TempoFile, DocumentPerformance) {
  const PerformanceProject project = small_project();
  const auto automation = tempo_test::project_automation(project);
  const TempoDocument plain = tempo_document_without_tempo(automation);
  EXPECT_FALSE(plain.tempo);
  EXPECT_EQ(plain.performance->take, project.take);
  // The bake places the map's commands and rewrites the recorded one.
  const TempoDocument baked = tempo_document_new(automation, example_map()).value();
  const auto times = tempo_test::musical_times(*baked.performance);
  // The take recorded only one musical time, so more than two proves that the map added its own.
  // The assertion also guards front() below. The first must carry the map's opening point, beat 0
  // at 120 bpm.
  ASSERT_GT(times.size(), 2u);
  EXPECT_EQ(times.front().time, (MusicalTime{0.0, 120.0, true}));
  const PerformanceProject out = tempo_document_into_performance(baked);
  EXPECT_EQ(out.take, baked.performance->take);
  // A map the bake refuses gives its error and no document.
  TempoAutomation bad = example_map();
  bad.sampling.quantum_frames = 0;
  EXPECT_EQ(outcome(tempo_document_new(automation, bad)),
            "tempo sampling quantum must be one or more host frames");
}

TEST(TempoFile, MalformedFiles) {
  const Bytes automation_file = encode_performance_project(small_project()).value();
  const std::string canonical(kExample);
  std::string whole_number = canonical;
  // Only the first "120.0" is replaced, which is the tempo of the first point. "120" is still
  // readable JSON with the same value, so its refusal below comes from the spelling alone.
  whole_number.replace(whole_number.find("120.0"), 5, "120");
  std::string spaced = canonical;
  // Puts a space right after the opening brace, again keeping the value and changing only the
  // bytes.
  spaced.insert(1, " ");
  const std::pair<std::string, std::string> first_parts[] = {
      {canonical, "ok"},   {"null", "ok"},
      {"null ", kInvalid}, {" null", kInvalid},
      {"NULL", kInvalid},  {whole_number, kInvalid},
      {spaced, kInvalid},  {canonical + " ", kInvalid},
  };
  // The automation part stays intact throughout, so the first part decides each result. Exactly
  // the four bytes "null" mean no map; a space on either side or capitals make the file invalid.
  for (const auto& [first, expected] : first_parts) {
    const Bytes file = tempo_envelope(first, automation_file);
    EXPECT_EQ(outcome(read_tempo_file(file, tempo_test::project_automation_reader())), expected)
        << first;
  }
  // A damaged automation file is the automation reader's error.
  Bytes broken = automation_file;
  // The envelope is built around the shortened bytes and gets a matching digest of its own, so the
  // damage is first noticed by the automation reader.
  broken.resize(broken.size() / 2);
  const auto refused =
      read_tempo_file(tempo_envelope("null", broken), tempo_test::project_automation_reader());
  ASSERT_FALSE(refused);
  // Checks the kind of error and not its text, because the text comes from whichever reader was
  // passed in.
  EXPECT_TRUE(refused.error().is<MusicalTimeError::Automation>());
}

TEST(TempoFile, DamagedBytes) {
  const auto document =
      tempo_document_new(tempo_test::project_automation(small_project()), example_map()).value();
  const Bytes bytes = write_tempo_file(document).value();
  const auto reader = tempo_test::project_automation_reader();
  // Below 60 bytes there is no whole envelope. From there on the last 32 bytes of the cut file are
  // no longer the digest of what precedes them.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    const auto read = read_tempo_file(std::span(bytes).first(size), reader);
    ASSERT_EQ(outcome(read), kInvalid) << "truncated to " << size;
  }
  // Each byte is hit in turn without resealing, including the version at 8 and the lengths. The
  // answer must stay kInvalid, not kVersion or kLimit, so the digest has to be checked before
  // those fields are believed.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    Bytes flipped = bytes;
    flipped[at] ^= 0x01;
    ASSERT_EQ(outcome(read_tempo_file(flipped, reader)), kInvalid) << "flipped at " << at;
  }
  // Byte 8 is the low byte of the version. Once resealed the file is intact again, so the version
  // itself is reported, unlike in the flips above.
  Bytes version_two = bytes;
  version_two[8] = 2;
  reseal(version_two);
  EXPECT_EQ(outcome(read_tempo_file(version_two, reader)), kVersion);
  Bytes other_magic = bytes;
  other_magic[0] = 'k';
  reseal(other_magic);
  EXPECT_EQ(outcome(read_tempo_file(other_magic, reader)), kInvalid);
}

TEST(TempoFile, SizeLimits) {
  const Bytes automation_file = encode_performance_project(small_project()).value();
  // A first part over 1 MiB: refused by the writer, and by the reader.
  const std::string long_first(kMaxEnvelopeFirstPart + 1, ' ');
  EXPECT_EQ(outcome(write_document_envelope(kTempoFileMagic, 1, as_bytes(long_first),
                                            automation_file, kMaxTempoFileBytes)),
            kLimit);
  // The writer will not make an oversized first part, so the file is put together by hand from a
  // valid one.
  Bytes file = tempo_envelope("null", automation_file);
  // Keeps the 12 bytes of magic and version, makes room for the length and the spaces, then
  // appends the rest from offset 24, just past the four bytes of "null". That tail ends with the
  // old digest, which reseal() overwrites.
  Bytes grown(file.begin(), file.begin() + 12);
  grown.resize(20 + long_first.size());
  put_le(grown, 12, long_first.size(), 8);
  std::memset(grown.data() + 20, ' ', long_first.size());
  grown.insert(grown.end(), file.begin() + 24, file.end());
  reseal(grown);
  EXPECT_EQ(outcome(read_tempo_file(grown, tempo_test::project_automation_reader())), kLimit);

  // One byte over the file's ceiling is refused on its size alone; the
  // bytes are never touched, so they are left unwritten.
  const std::size_t over = kMaxTempoFileBytes + 1;
  // Plain new[] leaves the bytes uninitialised, where make_unique would fill them with zeros. A
  // reader that looked at the magic or hashed the content before checking the size would read
  // indeterminate values.
  const std::unique_ptr<std::uint8_t[]> untouched(new std::uint8_t[over]);
  EXPECT_EQ(outcome(read_tempo_file(std::span<const std::uint8_t>(untouched.get(), over),
                                    tempo_test::project_automation_reader())),
            kLimit);
}

}  // namespace
}  // namespace veltrane::synth
