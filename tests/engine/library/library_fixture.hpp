// A temporary library folder and tiny presets written by the preset encoder,
// shared by the library tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "engine/library/library_scan.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::library::test {

// Built on the first call and shared by all later ones, so the reference stays valid while tests
// run. If building throws, the static stays uninitialised and the next call tries again.
inline const sound::SealedSoundDocument& tiny_sound() {
  static const sound::SealedSoundDocument document = [] {
    synth::Patch patch = synth::test::minimal_patch();
    patch.name = "Library fixture";
    auto program = synth::compile_patch(patch);
    if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
    auto sealed =
        sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
    if (!sealed) throw std::runtime_error(sound::fmt_authoring_error(sealed.error()));
    return std::move(*sealed);
  }();
  return document;
}

inline sound::SoundPreset tiny_preset(const std::string& title,
                                      std::vector<std::string> tags = {}) {
  auto preset = sound::new_sound_preset(sound::Metadata{title, "Fixture", std::move(tags), false},
                                        tiny_sound());
  if (!preset) throw std::runtime_error(sound::fmt_sound_design_error(preset.error()));
  return std::move(*preset);
}

// The title is the only input that varies, so presets with different titles can stand for
// different versions of one file.
inline std::string tiny_preset_bytes(const std::string& title) {
  const sound::SoundPreset preset = tiny_preset(title);
  auto bytes = sound::encode_sound_preset(preset, preset.sound);
  if (!bytes) throw std::runtime_error(sound::fmt_sound_design_error(bytes.error()));
  return std::move(*bytes);
}

// Binary mode keeps the bytes exact for digests. A file that cannot be opened reads as an empty
// string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the content of an existing file. The parent folder must already exist.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline digest::Sha256Digest digest_of(std::string_view bytes) { return digest::sha256(bytes); }

// Sorted names of a folder's items.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The length is 7 for `preset-`, 6 random characters and 9 for `.kzpreset`, which makes 22. So
// `preset-aB3xY9.kzpreset` passes and `a.kzpreset` does not.
inline bool is_new_preset_name(const std::string& name) {
  if (name.size() != 22 || !name.starts_with("preset-") || !name.ends_with(".kzpreset")) {
    return false;
  }
  // Positions 7 to 12 are the six characters in the middle. Explicit ranges accept ASCII letters
  // and digits whatever the locale.
  return std::all_of(name.begin() + 7, name.begin() + 13, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// A fresh folder per test, removed afterwards; `library` is inside it.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ =
        std::filesystem::temp_directory_path() / ("vt-library-" + std::to_string(::getpid()) + "-" +
                                                  info->test_suite_name() + "-" + info->name());
    // Clears what a run that ended before TearDown may have left under the same name.
    std::filesystem::remove_all(root_);
    // Sets `library_` and creates it along with `root_`. Files that tests place directly in
    // `root_` stay out of the library's listing.
    std::filesystem::create_directories(library_ = root_ / "library");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Gives the path only; a test that lists or fills the trash before any job has made it must
  // create it.
  std::filesystem::path trash() const { return library_ / ".trash"; }

  // Writes a tiny preset titled `title` and returns its bytes.
  std::string put(const std::filesystem::path& path, const std::string& title) {
    // Writing to a path already in use replaces that preset. Callers digest the returned bytes to
    // get the value a job compares.
    std::string bytes = tiny_preset_bytes(title);
    write_file(path, bytes);
    return bytes;
  }

  // Takes the library lock itself, so it throws the busy text if the lock is held elsewhere.
  LibraryScan must_scan() {
    auto scan = scan_library_locked(library_);
    if (!scan) throw std::runtime_error(scan.error());
    return std::move(*scan);
  }

  std::filesystem::path root_;
  std::filesystem::path library_;
};

}  // namespace veltrane::library::test
