// A fresh folder per test for the file helpers, and the sounds and files
// their tests read and write.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch.hpp"
#include "tests/engine/files/files_folder.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::engine::files_test {

namespace fs = std::filesystem;

// Node 0 is the input and node 1, the output, is a gain fed by node 0 at an edge gain of 0.5. Both
// parameter objects are empty.
inline constexpr const char* kGainEffectsText =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
    R"({"id":1,"kind":"gain","parameters":{},"inputs":[{"source":0,"gain":0.5}]}],"output":1})";

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  // Truncation drops the old content, so a shorter text leaves no tail of a longer one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A write on a stream that did not open fails as well, so this one check covers both steps.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A path that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of `size` bytes that holds no data blocks.
inline void make_sparse_file(const fs::path& path, std::uint64_t size) {
  // resize_file needs an existing file, so an empty one is made first.
  write_bytes(path, "");
  fs::resize_file(path, size);
}

// Directory order is unspecified; the set gives a fixed order to compare against. Subfolders are
// listed by name but not entered.
inline std::set<std::string> folder_entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline synth::Patch named_patch(std::string name) {
  synth::Patch patch = synth::test::minimal_patch();
  patch.name = std::move(name);
  return patch;
}

inline sound::SealedSoundDocument sealed_sound(const synth::Patch& patch, bool with_gain) {
  // Compile and seal failures are thrown with their formatted text, so a broken patch stops the
  // test with its reason.
  auto program = synth::compile_patch(patch);
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  // The passthrough document stays in place unless the caller asks for the gain.
  fx::EffectDocument effects = fx::effect_document_passthrough();
  if (with_gain) effects = *fx::read_effect_document_json(kGainEffectsText);
  auto document = sound::seal_sound_document(std::move(*program), std::move(effects));
  if (!document) throw std::runtime_error(sound::fmt_authoring_error(document.error()));
  return std::move(*document);
}

}  // namespace veltrane::engine::files_test
