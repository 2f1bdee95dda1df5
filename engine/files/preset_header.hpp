// The header probe of a preset file; the sound library's reader owns it.
#pragma once

#include "core/sound/preset/preset_header.hpp"

namespace veltrane::engine {

using sound::PresetHeader;
using sound::read_preset_header;

}  // namespace veltrane::engine
