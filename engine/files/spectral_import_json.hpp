// The spectral import file: a JSON array of frames, each an array of partial
// objects with exactly the number members `ratio`, `level` and `phase`, read
// as 32-bit floats, and nothing but white space after it. The reader checks
// only the form; the spectral bank rules judge the frames when they are
// applied to a sound.
#pragma once

#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::engine {

using SpectralImportFrames = std::vector<std::vector<synth::SpectralPartial>>;

// An unknown, duplicate or missing member is refused as every record reader
// refuses it, with the JSON reader's texts and positions.
json::Result<SpectralImportFrames> read_spectral_import_json(std::string_view text);

}  // namespace veltrane::engine
