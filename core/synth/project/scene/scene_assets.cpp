// Scene notes, MPE zone layouts and the sample-asset table with its digest.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/synth/project/scene/scene.hpp"

namespace veltrane::synth {

using binary::CodecError;
using binary::CodecResult;
using binary::CodecStatus;
using binary::DocumentBuffer;
using binary::DocumentCursor;

// Packs a note into 25 bytes: start frame at 0, length at 8, key at 16, pitch at 17 and velocity
// at 21. read_scene_note_record uses the same offsets, so both must change together.
CodecStatus write_scene_note_record(const SceneNote& note, DocumentBuffer& out) {
  std::array<std::uint8_t, 25> bytes{};
  // The argument's type sets how many bytes are written, so a field of another width would overlap
  // or leave a gap before the next offset.
  const auto put = [&bytes](std::size_t at, auto value) {
    for (std::size_t i = 0; i < sizeof(value); ++i) {
      bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put(0, note.start_frame);
  put(8, note.length);
  bytes[16] = note.key;
  // The float's bits are stored unchanged, so a note that is read and written again gives
  // identical bytes.
  put(17, std::bit_cast<std::uint32_t>(note.pitch_cents));
  put(21, std::bit_cast<std::uint32_t>(note.velocity));
  return out.append(bytes);
}

// Takes the whole 25-byte run before decoding, so a short input fails without a half-filled note.
// Ranges are not checked here: a key byte of 200 comes back as 200.
CodecResult<SceneNote> read_scene_note_record(DocumentCursor& in) noexcept {
  auto run = in.take(25);
  if (!run) return tl::unexpected(run.error());
  const std::uint8_t* b = run->data();
  const auto get = [b](std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{b[at + i]} << (8 * i);
    return value;
  };
  SceneNote note;
  note.start_frame = get(0, 8);
  note.length = get(8, 8);
  note.key = b[16];
  note.pitch_cents = std::bit_cast<float>(static_cast<std::uint32_t>(get(17, 4)));
  note.velocity = std::bit_cast<float>(static_cast<std::uint32_t>(get(21, 4)));
  return note;
}

// Clamps the fields, orders notes by start and finds the latest end. Non-finite velocity or pitch
// becomes 0, because clamping cannot repair a NaN.
OrderedSceneNotes sanitize_and_order_scene_notes(std::vector<SceneNote> notes) {
  OrderedSceneNotes out;
  for (SceneNote& note : notes) {
    note.key = std::min<std::uint8_t>(note.key, 127);
    note.velocity = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0f, 1.0f) : 0.0f;
    note.pitch_cents =
        std::isfinite(note.pitch_cents) ? std::clamp(note.pitch_cents, -1200.0f, 1200.0f) : 0.0f;
    // Must come before the end is computed, so that a zero-length note still ends one frame after
    // its start.
    if (note.length == 0) note.length = 1;
    // The end saturates instead of wrapping: a start of max - 2 with length 5 gives max, not 2.
    const std::uint64_t end =
        note.start_frame > std::numeric_limits<std::uint64_t>::max() - note.length
            ? std::numeric_limits<std::uint64_t>::max()
            : note.start_frame + note.length;
    out.end_frame = std::max(out.end_frame, end);
  }
  // The sort is stable, so notes that share a start frame keep the order they were given in.
  std::stable_sort(notes.begin(), notes.end(), [](const SceneNote& a, const SceneNote& b) {
    return a.start_frame < b.start_frame;
  });
  notes.shrink_to_fit();
  out.notes = std::move(notes);
  return out;
}

bool mpe_zone_layout_is_valid(MpeZoneLayout layout) noexcept {
  if (layout.lower_members > 15 || layout.upper_members > 15) return false;
  // Two zones share 14 members, while a single zone may have 15: 7 + 7 and 15 + 0 pass, 8 + 7 does
  // not.
  if (layout.lower_members != 0 && layout.upper_members != 0) {
    return layout.lower_members + layout.upper_members <= 14;
  }
  return true;
}

CodecResult<MpeZoneLayout> read_mpe_zone_layout(DocumentCursor& in) noexcept {
  auto run = in.take(2);
  if (!run) return tl::unexpected(run.error());
  const MpeZoneLayout layout{(*run)[0], (*run)[1]};
  if (!mpe_zone_layout_is_valid(layout)) return tl::unexpected(CodecError::Invalid);
  return layout;
}

namespace {

constexpr std::string_view kAssetDigestDomain = "ostrim-planar-pcm-v1";

// Samples as little-endian f32 bit patterns, which is their memory form on
// every machine this builds for.
static_assert(std::endian::native == std::endian::little);

// The span points into the vector and copies nothing, so it must be used before the plane changes
// or is destroyed.
std::span<const std::uint8_t> plane_bytes(const std::vector<float>& plane) {
  return {reinterpret_cast<const std::uint8_t*>(plane.data()), plane.size() * sizeof(float)};
}

}  // namespace

// Hashes the domain string, the header, then the left and right planes. Changing any of these
// changes the digests, and the reader would refuse stored scenes with AssetMismatch.
digest::Sha256Digest scene_asset_digest(const StereoSamplePcm& sample) {
  digest::Sha256 hash;
  hash.update(kAssetDigestDomain);
  // Byte 0 stays zero, the rate fills bytes 1 to 4 and the frame count bytes 5 to 12. A rate of
  // 48000 is stored as 80 BB 00 00.
  std::array<std::uint8_t, 13> header{};
  const std::uint64_t frames = sample.left.size();
  for (int i = 0; i < 4; ++i)
    header[1 + i] = static_cast<std::uint8_t>(sample.sample_rate >> (8 * i));
  for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<std::uint8_t>(frames >> (8 * i));
  hash.update(header);
  hash.update(plane_bytes(sample.left));
  hash.update(plane_bytes(sample.right));
  return hash.finish();
}

// Looks up the address first, which avoids hashing, then the digest, so equal audio at two
// addresses gets one index.
SceneResult<std::uint32_t> intern_scene_asset(SceneAssetTable& table, const SceneSample& sample) {
  if (const auto found = table.by_identity.find(sample.get()); found != table.by_identity.end()) {
    return found->second;
  }
  const digest::Sha256Digest digest = scene_asset_digest(*sample);
  std::uint32_t index = 0;
  if (const auto found = table.by_digest.find(digest); found != table.by_digest.end()) {
    index = found->second;
  } else {
    if (table.assets.size() >= kSceneMostAssets) {
      return tl::unexpected(SceneError::of(SceneError::Kind::TooLarge));
    }
    index = static_cast<std::uint32_t>(table.assets.size());
    table.assets.push_back(sample);
    table.digests.push_back(digest);
    table.by_digest.emplace(digest, index);
  }
  // For duplicate audio the table stores just this raw address and not the sample, so the caller
  // must keep the sample alive while the table is in use.
  table.by_identity.emplace(sample.get(), index);
  return index;
}

// Finds a sample by address alone, so it must have been interned before; an equal copy at another
// address fails.
SceneResult<std::uint32_t> scene_asset_index_of(const SceneAssetTable& table,
                                                const StereoSamplePcm& sample) {
  const auto found = table.by_identity.find(&sample);
  if (found == table.by_identity.end()) {
    return tl::unexpected(SceneError::of(SceneError::Kind::InvalidFile));
  }
  return found->second;
}

SceneResult<SceneSample> scene_asset_at(const SceneAssetTable& table, std::uint32_t index) {
  if (index >= table.assets.size()) {
    return tl::unexpected(SceneError::of(SceneError::Kind::InvalidFile));
  }
  return table.assets[index];
}

}  // namespace veltrane::synth
