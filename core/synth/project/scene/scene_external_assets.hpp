// The files a cold scene's assets are read from: a reference names a file by
// its path with the length and SHA-256 it had when the scene was saved, and
// the checks read the files again before an engine is built.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/digest/sha256.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace veltrane::synth {

struct ExternalAssetReference {
  std::filesystem::path path;
  std::uint64_t length = 0;
  digest::Sha256Digest digest{};
};

struct SceneAssetFileDigest {
  digest::Sha256Digest digest{};
  std::uint64_t length = 0;
};
// Io (with the system's text) or TooLarge.
SceneResult<SceneAssetFileDigest> scene_read_asset_file(const std::filesystem::path& path);
// AssetMismatch when a file's length or digest differs from its reference.
SceneResult<void> check_scene_external_assets(const ColdScene& scene);

}  // namespace veltrane::synth
