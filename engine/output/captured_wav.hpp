// The null device's captured audio as PCM, and written as a float WAV file:
// the device layer hands over plain frames and knows no file format.
#pragma once

#include <filesystem>
#include <tl/expected.hpp>

#include "core/pcm/float_wav.hpp"
#include "core/pcm/pcm_buffer.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::engine::output {

pcm::PcmBuffer captured_pcm(const audio::CapturedAudio& captured);

tl::expected<void, pcm::AudioCodecError> write_captured_wav(const std::filesystem::path& path,
                                                            const audio::CapturedAudio& captured);

}  // namespace veltrane::engine::output
