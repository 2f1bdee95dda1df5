// The error of reading and writing preset files; the sound library's reader
// owns it.
#pragma once

#include "core/sound/preset/preset_file_error.hpp"

namespace veltrane::engine {

using sound::fmt_preset_file_error;
using sound::kSoundFileTooLargeText;
using sound::PresetFileError;

}  // namespace veltrane::engine
