// The framing of both state streams (processor and controller): an unsigned
// 32-bit little-endian length, then that many bytes of document, moved
// through the host's IBStream in calls that may each move only part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vst3/plugin_base.hpp"

namespace veltrane::plugin {

// 0x4200000 bytes: the longest document either stream carries.
inline constexpr std::uint32_t kMaxStateStreamBytes = 0x4200000;

// kInvalidArgument for a null stream or an overlong document; kResultFalse
// when the host refuses, writes nothing or claims more than asked (what was
// already written stays); kResultOk.
vst3::tresult state_stream_write(vst3::IBStream* stream, std::span<const std::uint8_t> bytes);

// The document, or nothing for a null stream, a failed or short read, or a
// length over the limit. A length of 0 gives an empty document.
std::optional<std::vector<std::uint8_t>> state_stream_read(vst3::IBStream* stream);

}  // namespace veltrane::plugin
