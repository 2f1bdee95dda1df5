// The scene reader against malformed and non-canonical input: it refuses
// with the right error, never crashes, and whatever it accepts writes back
// to exactly the input.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cstring>
#include <limits>

#include "core/synth/project/scene/scene.hpp"
#include "tests/synth/project/scene/scene_test_support.hpp"

namespace veltrane::synth {
namespace {

using Kind = SceneError::Kind;

// The writer itself produced these bytes, so a refusal can be put down to the edit a test makes
// afterwards.
std::vector<std::uint8_t> malformed_base(const scene_test::SceneCase& c) {
  return *encode_scene_document(48000, c.timeline, c.settings).value().document;
}

// The table is rebuilt on each call, so moving the match out of it harms no later lookup. An
// unknown name throws, which stops a renamed case from passing as an empty scene.
scene_test::SceneCase malformed_case(const std::string& name) {
  for (auto& c : scene_test::scene_cases()) {
    if (c.name == name) return std::move(c);
  }
  throw std::runtime_error("no scene case " + name);
}

// A new context for each read keeps the verdict on one input from depending on the inputs before
// it.
SceneResult<ColdScene> malformed_read(std::span<const std::uint8_t> bytes) {
  SceneDecodeContext context;
  return decode_scene_document(bytes, context);
}

// Overwrites sizeof(T) bytes in host byte order without growing the vector, so at + sizeof(T) must
// lie within it. T must have the width of the stored field. memcpy copes with unaligned offsets
// such as 34.
template <class T>
void put_at(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

template <class T>
T get_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// Builds the full 24-byte header and cuts it afterwards, so a short size drops trailing fields and
// leaves the rest intact: size 12 keeps the magic and the first format word, size 23 loses the
// last byte of the rate.
std::vector<std::uint8_t> header_bytes(std::uint32_t format, std::uint32_t repeat,
                                       std::uint32_t schema, std::uint32_t rate, std::size_t size) {
  std::vector<std::uint8_t> bytes(kSceneMagic.begin(), kSceneMagic.end());
  bytes.resize(24);
  put_at(bytes, 8, format);
  put_at(bytes, 12, repeat);
  put_at(bytes, 16, schema);
  put_at(bytes, 20, rate);
  bytes.resize(size);
  return bytes;
}

TEST(SceneMalformed, HeaderIsCheckedFieldByFieldInOrder) {
  // Some cases hold two faults to show which check comes first. Format 4 in 12 bytes is
  // UnsupportedVersion, while format 1 in the same 12 bytes is InvalidFile, so the first format
  // word is judged before the remaining length.
  std::vector<std::uint8_t> wrong_magic = header_bytes(1, 1, 23, 48000, 24);
  wrong_magic[6] = '\n';
  const struct {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Kind kind;
  } cases[] = {
      {"empty", {}, Kind::InvalidFile},
      {"seven bytes", header_bytes(1, 1, 23, 48000, 7), Kind::InvalidFile},
      {"wrong magic", wrong_magic, Kind::InvalidFile},
      {"magic only", header_bytes(1, 1, 23, 48000, 8), Kind::InvalidFile},
      {"format 4 in 12 bytes", header_bytes(4, 4, 23, 48000, 12), Kind::UnsupportedVersion},
      {"format 0", header_bytes(0, 0, 23, 48000, 24), Kind::UnsupportedVersion},
      {"format 1 in 12 bytes", header_bytes(1, 1, 23, 48000, 12), Kind::InvalidFile},
      {"formats differ", header_bytes(1, 2, 23, 48000, 24), Kind::UnsupportedVersion},
      {"23 bytes, format 1, schema 20", header_bytes(1, 1, 20, 48000, 23), Kind::InvalidFile},
      {"schema 9", header_bytes(2, 2, 9, 48000, 24), Kind::UnsupportedVersion},
      {"schema 42", header_bytes(2, 2, 42, 48000, 24), Kind::UnsupportedVersion},
      {"rate 7999", header_bytes(1, 1, 23, 7999, 24), Kind::InvalidSampleRate},
      {"rate 384001", header_bytes(2, 2, 41, 384001, 24), Kind::InvalidSampleRate},
      // The header passes; the body is missing.
      {"header of 2, 2, 41, 384000", header_bytes(2, 2, 41, 384000, 24), Kind::InvalidFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = malformed_read(c.bytes);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.kind);
  }
}

// A document above the limit is refused before any of it is read: its
// pages are mapped without access, so a read would fault.
TEST(SceneMalformed, OversizedInputIsRefusedUnread) {
  const std::size_t size = binary::kDocumentLimit + 1;
  void* pages =
      ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  auto read = malformed_read({static_cast<const std::uint8_t*>(pages), size});
  ::munmap(pages, size);
  // The assertions wait until the pages are unmapped, because a failed ASSERT returns from the
  // test at once and would leave the mapping behind.
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, Kind::TooLarge);
}

TEST(SceneMalformed, EveryTruncationIsRefusedAndEveryFlipIsRefusedOrCanonical) {
  for (const char* name : {"fm_gain", "samplers_sharing_one_asset", "piano_layers",
                           "work_budget_schema_27", "musical_start_without_effects_and_loop"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = malformed_base(malformed_case(name));
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      ASSERT_FALSE(malformed_read(std::span(bytes).first(size)).has_value()) << size;
    }
    // A single zero after the last field is refused too: a document has to end exactly where its
    // content does.
    std::vector<std::uint8_t> extended = bytes;
    extended.push_back(0);
    EXPECT_EQ(malformed_read(extended).error().kind, Kind::InvalidFile);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::vector<std::uint8_t> flipped = bytes;
      // Inverting all eight bits makes sure the byte differs. A flip may still give a valid scene,
      // but then the resulting document must equal the edited input, which rules out a reader that
      // silently repairs or ignores a byte.
      flipped[at] ^= 0xFF;
      auto read = malformed_read(flipped);
      if (read) {
        ASSERT_EQ(*read->document, flipped) << at;
      }
    }
  }
}

// Offsets into the FM scene: the effects JSON's length, the source count,
// the first source and its note count.
struct FmLayout {
  // 34 is the 24-byte header, the u32 asset and route counts at 24 and 28, and one byte each at 32
  // and 33. It holds while the scene has no assets, routes or work budget, whose content would
  // push the JSON back.
  std::size_t effects_length = 34;
  std::size_t source_count = 0;
  std::size_t note_count = 0;
};

FmLayout fm_layout(const std::vector<std::uint8_t>& bytes) {
  FmLayout layout;
  const std::uint32_t json = get_at<std::uint32_t>(bytes, layout.effects_length);
  // With J bytes of JSON the source count lies at 51 + J: 34, the 4-byte length, J, and 13 bytes
  // of further fields.
  layout.source_count = layout.effects_length + 4 + json + 4 + 1 + 8;
  // The note count follows 155 bytes later, at 206 + J. The 137 is the size of the FM settings,
  // which begin with the algorithm byte, so a change to their stored size must be carried over
  // here.
  layout.note_count = layout.source_count + 4 + 1 + 8 + 137 + 4 + 1;
  return layout;
}

TEST(SceneMalformed, CountsAndLengthsAboveTheirLimitsOrTheRemainingBytes) {
  const std::vector<std::uint8_t> fm = malformed_base(scene_test::fm_gain_scene());
  const FmLayout layout = fm_layout(fm);
  const std::vector<std::uint8_t> sampled =
      malformed_base(malformed_case("samplers_sharing_one_asset"));
  // The first asset starts at 28 with a 32-byte digest and a 4-byte rate, which puts its frame
  // count at 64. Checking for 300 frames catches a shifted layout before the edits hit the wrong
  // field.
  const std::size_t frames_at = 24 + 4 + 32 + 4;
  ASSERT_EQ(get_at<std::uint64_t>(sampled, frames_at), 300u);
  // Takes the vector by value, so the base document stays unchanged between cases. The type of the
  // value sets how many bytes are written, which is why the cases spell out the integer types.
  const auto with = [](std::vector<std::uint8_t> bytes, std::size_t at, auto value) {
    put_at(bytes, at, value);
    return bytes;
  };
  // Limits are tested apart from missing bytes: 65536 assets are TooLarge, but 65535 pass the
  // limit and fail as InvalidFile because the data ends. A stereo frame takes two floats, so 2^61
  // frames would need 2^64 bytes, which wraps to 0 in 64 bits, while 2^61 - 1 frames need 2^64 -
  // 8. With 301 frames the fields behind the asset supply the extra 8 bytes, so the result is a
  // mismatch and not a short file.
  const struct {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Kind kind;
  } cases[] = {
      {"65536 assets", with(fm, 24, std::uint32_t{65536}), Kind::TooLarge},
      {"65535 assets without their bytes", with(fm, 24, std::uint32_t{65535}), Kind::InvalidFile},
      {"u32 asset count 2^32 - 1", with(fm, 24, ~std::uint32_t{0}), Kind::TooLarge},
      {"frames 2^64 - 1", with(sampled, frames_at, ~std::uint64_t{0}), Kind::TooLarge},
      {"frames 2^64 - 40", with(sampled, frames_at, ~std::uint64_t{0} - 39), Kind::TooLarge},
      {"frames 2^61", with(sampled, frames_at, std::uint64_t{1} << 61), Kind::TooLarge},
      {"frames 2^61 - 1", with(sampled, frames_at, kSceneMostAssetFrames), Kind::InvalidFile},
      {"frames 0", with(sampled, frames_at, std::uint64_t{0}), Kind::InvalidFile},
      {"frames one more", with(sampled, frames_at, std::uint64_t{301}), Kind::AssetMismatch},
      {"asset rate 0", with(sampled, frames_at - 4, std::uint32_t{0}), Kind::InvalidFile},
      {"digest differs", with(sampled, 28, static_cast<std::uint8_t>(sampled[28] ^ 1)),
       Kind::AssetMismatch},
      {"17 routes", with(fm, 28, std::uint32_t{17}), Kind::InvalidFile},
      {"one route without its bytes", with(fm, 28, std::uint32_t{1}), Kind::InvalidFile},
      {"work budget tag 2", with(fm, 32, std::uint8_t{2}), Kind::InvalidFile},
      {"effects JSON above its limit", with(fm, 34, std::uint32_t{8388609}), Kind::TooLarge},
      {"effects JSON above the rest", with(fm, 34, std::uint32_t{8388608}), Kind::InvalidFile},
      {"effects JSON length 2^32 - 1", with(fm, 34, ~std::uint32_t{0}), Kind::TooLarge},
      {"257 sources", with(fm, layout.source_count, std::uint32_t{257}), Kind::InvalidFile},
      {"2 sources in the bytes of 1", with(fm, layout.source_count, std::uint32_t{2}),
       Kind::InvalidFile},
      {"kind byte 9", with(fm, layout.source_count + 4, std::uint8_t{9}), Kind::InvalidFile},
      {"FM algorithm 6", with(fm, layout.source_count + 13, std::uint8_t{6}), Kind::InvalidFile},
      {"notes tag 2", with(fm, layout.note_count - 1, std::uint8_t{2}), Kind::InvalidFile},
      {"1000001 notes", with(fm, layout.note_count, std::uint32_t{1000001}), Kind::TooLarge},
      {"3 notes in the bytes of 2", with(fm, layout.note_count, std::uint32_t{3}),
       Kind::InvalidFile},
      {"note count 2^32 - 1", with(fm, layout.note_count, ~std::uint32_t{0}), Kind::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = malformed_read(c.bytes);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.kind) << scene_error_message(read.error());
  }
}

// Files that parse but are not in the one form the writer gives.
TEST(SceneMalformed, NonCanonicalFormsAreRefused) {
  const std::vector<std::uint8_t> fm = malformed_base(scene_test::fm_gain_scene());
  const FmLayout layout = fm_layout(fm);
  const std::size_t first_note = layout.note_count + 4;
  std::vector<std::vector<std::uint8_t>> refused;
  {
    std::vector<std::uint8_t> loud = fm;
    // A note takes 25 bytes with its last float at offset 21, so this raises the second note's 1.0
    // to 1.5.
    put_at(loud, first_note + 25 + 21, 1.5f);
    refused.push_back(loud);
  }
  {
    std::vector<std::uint8_t> descending = fm;
    // Exchanges the two notes, which start at 0 and 2400, so that the later one comes first.
    std::swap_ranges(descending.begin() + first_note, descending.begin() + first_note + 25,
                     descending.begin() + first_note + 25);
    refused.push_back(descending);
  }
  {
    // Format 2 whose effects setup holds no bus: the writer gives format 1.
    const std::string none = R"({"buses":[]})";
    std::vector<std::uint8_t> empty(fm.begin(), fm.begin() + 34);
    const std::uint32_t length = static_cast<std::uint32_t>(none.size());
    empty.insert(empty.end(), reinterpret_cast<const std::uint8_t*>(&length),
                 reinterpret_cast<const std::uint8_t*>(&length) + 4);
    empty.insert(empty.end(), none.begin(), none.end());
    // Resumes behind the old text, at 38 plus its length. The new length and text agree with each
    // other, so the refusal comes from the empty bus list and not from a broken length.
    empty.insert(empty.end(), fm.begin() + 38 + get_at<std::uint32_t>(fm, 34), fm.end());
    refused.push_back(empty);
  }
  {
    // Guitar string with 2 voices.
    SceneTimeline t;
    t.sources.push_back(make_scene_source(GuitarStringConfig{}, 1, 1.0f, {}));
    std::vector<std::uint8_t> two = *encode_scene_document(48000, t, {}).value().document;
    // Adds up to 52, just behind the source's kind byte, whose value 8 confirms the offset. The
    // scene was written with 1 voice.
    const std::size_t voices = 24 + 4 + 4 + 1 + 1 + 4 + 1 + 8 + 4 + 1;
    ASSERT_EQ(two[voices - 1], 8);
    put_at(two, voices, std::uint64_t{2});
    refused.push_back(two);
  }
  {
    // Two distinct samples: the entries swapped, with the indices following.
    SceneTimeline t;
    t.sources.push_back(make_scene_source(
        SamplerInstrumentSpec{SamplerConfig{}, scene_test::planar_sample(16, 8000, 0.5f)}, 0, 1,
        {}));
    t.sources.push_back(make_scene_source(
        SamplerInstrumentSpec{SamplerConfig{}, scene_test::planar_sample(16, 8000, 0.25f)}, 0, 1,
        {}));
    std::vector<std::uint8_t> swapped = *encode_scene_document(48000, t, {}).value().document;
    // An entry is 44 bytes of digest, rate and frame count plus 16 frames of 8 bytes, 172 in all.
    // Both entries have this size, so they can be exchanged in place at 28 and 200.
    const std::size_t entry = 44 + 8 * 16;
    std::swap_ranges(swapped.begin() + 28, swapped.begin() + 28 + entry,
                     swapped.begin() + 28 + entry);
    const std::size_t first_index = 28 + 2 * entry + 4 + 1 + 1 + 4 + 1 + 8 + 4 + 1 + 8 + 34;
    const std::size_t second_index = first_index + 4 + 4 + 1 + 1 + 8 + 34;
    ASSERT_EQ(get_at<std::uint32_t>(swapped, first_index), 0u);
    ASSERT_EQ(get_at<std::uint32_t>(swapped, second_index), 1u);
    // With both indices rewritten each sampler still finds its own sample, so the order of the
    // entries is what gets refused.
    put_at(swapped, first_index, std::uint32_t{1});
    put_at(swapped, second_index, std::uint32_t{0});
    refused.push_back(swapped);
  }
  for (std::size_t i = 0; i < refused.size(); ++i) {
    auto read = malformed_read(refused[i]);
    ASSERT_FALSE(read.has_value()) << i;
    EXPECT_EQ(read.error().kind, Kind::InvalidFile) << i;
  }
}

TEST(SceneMalformed, StreamedPianoLayersAreUnsupported) {
  std::vector<std::uint8_t> piano = malformed_base(malformed_case("modal_piano"));
  // The tag lies at 88 and is 0 for a piano without layers. The edits below tell a recognised but
  // unsupported tag, 2, from an unknown one, 3.
  const std::size_t tag = 24 + 4 + 4 + 1 + 1 + 4 + 1 + 8 + 4 + 1 + 8 + 28;
  ASSERT_EQ(piano[tag], 0);
  piano[tag] = 2;
  EXPECT_EQ(malformed_read(piano).error().kind, Kind::UnsupportedSource);
  piano[tag] = 3;
  EXPECT_EQ(malformed_read(piano).error().kind, Kind::InvalidFile);
  piano[tag] = 1;  // a layer count of 0 follows
  EXPECT_EQ(malformed_read(piano).error().kind, Kind::InvalidFile);
}

TEST(SceneMalformed, AMillionNotesInAllAreTheLimitOnBothSides) {
  SceneTimeline t;
  // Two lists of 500000 reach exactly 1000000 together, so the limit applies to the sum over the
  // sources and not to one list. The identical notes also show that equal starts are accepted.
  std::vector<SceneNote> notes(500000, SceneNote{0, 1, 60, 0.0f, 0.5f});
  t.sources.push_back(make_scene_source(PluckConfig{}, 0, 1, notes));
  t.sources.push_back(make_scene_source(PluckConfig{}, 0, 1, notes));
  auto scene = encode_scene_document(48000, t, {});
  ASSERT_TRUE(scene.has_value());
  auto read = malformed_read(*scene->document);
  ASSERT_TRUE(read.has_value()) << scene_error_message(read.error());
  // Start 1 follows the zeros and keeps the list in order, which leaves the total of 1000001 as
  // the reason for the refusal.
  t.sources[1].notes->push_back(SceneNote{1, 1, 60, 0.0f, 0.5f});
  auto over = encode_scene_document(48000, t, {});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, Kind::TooLarge);
}

}  // namespace
}  // namespace veltrane::synth
