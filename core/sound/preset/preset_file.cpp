/*
 * Reads a sound file within a byte limit and turns its bytes into a sealed document. The bounded
 * read reports a plain refusal, which is translated into a PresetFileError before any decoding
 * starts. The header probe then picks the road: bytes without a version are decoded, compiled and
 * sealed here as a bare patch, and the rest go to load_sound_preset. Nothing is kept between
 * calls.
 */
#include "core/sound/preset/preset_file.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "core/sound/preset/preset_header.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "platform/fs/read_file.hpp"

namespace veltrane::sound {
namespace {

// The first buffer holds the judged size and the byte that shows growth;
// a file that grew is read on in steps of this size up to limit + 1.
constexpr std::uint64_t kGrowthReadStep = 1048576;

BoundedReadRefusal refusal_of(const platform::FileError& error) {
  if (error.not_regular_file) return {BoundedReadRefusal::Reason::NotRegularFile, {}};
  return {BoundedReadRefusal::Reason::System, error.text};
}

// A reason without a returning case of its own ends in the Io error below the switch, with
// whatever text the refusal carries.
PresetFileError preset_error_of(BoundedReadRefusal refusal) {
  switch (refusal.reason) {
    case BoundedReadRefusal::Reason::NotRegularFile:
      return {PresetFileError::Io{std::string(kChooseRegularSoundFileText)}};
    case BoundedReadRefusal::Reason::TooLarge:
      return {PresetFileError::TooLarge{}};
    case BoundedReadRefusal::Reason::System:
      break;
  }
  return {PresetFileError::Io{std::move(refusal.text)}};
}

tl::unexpected<PresetFileError> design_failure(SoundDesignError error) {
  return tl::unexpected(PresetFileError{PresetFileError::SoundDesign{std::move(error)}});
}

tl::unexpected<PresetFileError> authoring_failure(AuthoringError error) {
  return tl::unexpected(PresetFileError{PresetFileError::Authoring{std::move(error)}});
}

// A failure at any of the three stages comes out as the Authoring variant. The decoder's error is
// first wrapped in an AuthoringError so that it fits.
tl::expected<LoadedSound, PresetFileError> load_bare_patch(std::string_view bytes,
                                                           const PresetBudget& budget) {
  auto patch = synth::decode_patch_json(bytes);
  if (!patch) return authoring_failure({AuthoringError::Patch{std::move(patch.error())}});
  auto program = compile_sound_patch(*patch, budget);
  if (!program) return authoring_failure(std::move(program.error()));
  auto document = seal_with_passthrough_effects(std::move(*program));
  if (!document) return authoring_failure(std::move(document.error()));
  return LoadedSound{std::move(*document), std::nullopt};
}

}  // namespace

tl::expected<std::string, BoundedReadRefusal> read_bounded_regular_file(
    const std::filesystem::path& path, std::uint64_t limit) {
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Follow);
  if (!file) return tl::unexpected(refusal_of(file.error()));
  return read_bounded_opened_file(*file, limit);
}

tl::expected<std::string, BoundedReadRefusal> read_bounded_opened_file(
    const platform::ReadOnlyFile& file, std::uint64_t limit) {
  // A file already too large is refused here, before a buffer of its size is allocated.
  if (file.size() > limit)
    return tl::unexpected(BoundedReadRefusal{BoundedReadRefusal::Reason::TooLarge, {}});

  // One byte past the limit is enough to prove a file too large, so no more is ever read. `limit`
  // must be below the largest 64-bit value, or the sum would wrap to 0.
  const std::uint64_t most = limit + 1;
  // The extra byte lets an unchanged file end in one pass: 1000 bytes read into room for 1001 make
  // a short read.
  std::string bytes(static_cast<std::size_t>(file.size() + 1), '\0');
  std::uint64_t total = 0;
  for (;;) {
    // The pointer is taken anew on each pass because the resize below may move the buffer.
    auto* start = reinterpret_cast<std::byte*>(bytes.data()) + total;
    const std::span<std::byte> room(start, bytes.size() - static_cast<std::size_t>(total));
    auto got = file.read_at(total, room);
    if (!got) return tl::unexpected(refusal_of(got.error()));
    total += *got;
    // A short read is the end of the file.
    if (*got < room.size() || total >= most) break;
    // Reached only when the buffer was filled, so the file has grown. If 1000 bytes became 5000,
    // the first pass reads 1001, the buffer grows to 1049577, and the second pass reads the
    // remaining 3999 and stops.
    bytes.resize(static_cast<std::size_t>(std::min(most, total + kGrowthReadStep)));
  }
  // The second judgement catches a file that passed the size test and then grew beyond the limit.
  if (total > limit)
    return tl::unexpected(BoundedReadRefusal{BoundedReadRefusal::Reason::TooLarge, {}});
  // Cuts off the zero bytes that no read filled.
  bytes.resize(static_cast<std::size_t>(total));
  return bytes;
}

tl::expected<std::string, PresetFileError> read_regular_file_within_limit(
    const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = read_bounded_regular_file(path, limit);
  if (!bytes) return tl::unexpected(preset_error_of(std::move(bytes.error())));
  return std::move(*bytes);
}

tl::expected<LoadedSound, PresetFileError> read_preset_file(const std::filesystem::path& path,
                                                            const PresetBudget& budget) {
  auto bytes = read_regular_file_within_limit(path, kSoundFileLimitBytes);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return read_preset_bytes(*bytes, budget);
}

tl::expected<LoadedSound, PresetFileError> read_preset_bytes(std::string_view bytes,
                                                             const PresetBudget& budget) {
  // The probe judges the whole text first, so a file that is no JSON at all
  // fails with the reader's text before either decoder runs.
  auto header = read_preset_header(bytes);
  if (!header)
    return tl::unexpected(PresetFileError{PresetFileError::Json{std::move(header.error())}});
  // Only the presence of a version decides here, not its number. A null version counts as absent.
  if (!header->version) return load_bare_patch(bytes, budget);
  auto preset = load_sound_preset(bytes, budget);
  if (!preset) return design_failure(std::move(preset.error()));
  // The document is copied before the preset is moved from, because the result holds it both on
  // its own and inside the preset.
  SealedSoundDocument document = preset->sound;
  return LoadedSound{std::move(document), std::move(*preset)};
}

}  // namespace veltrane::sound
