// Reading a sound file: a portable preset or, for compatibility, a bare
// patch document without effects or metadata, from a regular file of at
// most 128 MiB. The editor of the program and the plug-in's import read
// with it alike. A read refuses anything but a regular file (a FIFO is
// refused, never waited on) and anything larger than the limit, even a file
// that grows while it is read. Stateless; control threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sound/preset/preset_file_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::storage {
class SynthesisBudget;
}
namespace veltrane::platform {
class ReadOnlyFile;
}

namespace veltrane::sound {

using PresetBudget = std::shared_ptr<storage::SynthesisBudget>;

inline constexpr std::uint64_t kSoundFileLimitBytes = 134217728;
inline constexpr std::string_view kChooseRegularSoundFileText = "Choose a regular sound file";

struct LoadedSound {
  SealedSoundDocument document;
  // Present only when the file was a portable preset.
  std::optional<SoundPreset> preset;
};

// Why a bounded read gave nothing; `text` is the system's text of a failed
// step and empty otherwise.
struct BoundedReadRefusal {
  enum class Reason : std::uint8_t { NotRegularFile, TooLarge, System };
  Reason reason = Reason::System;
  std::string text;
};

// The bytes of the regular file at `path` (links followed), judged by the
// size of the opened file and by reading one byte more than `limit`.
tl::expected<std::string, BoundedReadRefusal> read_bounded_regular_file(
    const std::filesystem::path& path, std::uint64_t limit);
// The same judgement of a regular file opened already.
tl::expected<std::string, BoundedReadRefusal> read_bounded_opened_file(
    const platform::ReadOnlyFile& file, std::uint64_t limit);
// As above with the sound file's texts: "Choose a regular sound file" as an
// `Io` error, `TooLarge` beyond the limit, the system's text otherwise.
tl::expected<std::string, PresetFileError> read_regular_file_within_limit(
    const std::filesystem::path& path, std::uint64_t limit);

// A text with a `version` is a portable preset, one without a bare patch
// given the passthrough effects. Compiled against `budget` when one is
// given.
tl::expected<LoadedSound, PresetFileError> read_preset_file(const std::filesystem::path& path,
                                                            const PresetBudget& budget);
// The same reading of a file's bytes already in memory.
tl::expected<LoadedSound, PresetFileError> read_preset_bytes(std::string_view bytes,
                                                             const PresetBudget& budget);

}  // namespace veltrane::sound
