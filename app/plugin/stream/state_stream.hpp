// The framing of both state streams: an unsigned 32-bit little-endian length,
// then that many bytes. Hosts' streams may move fewer bytes than asked per
// call, so both directions loop until the whole part has moved.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vst3/plugin_base.hpp"

namespace veltrane::plugin {

// 0x4200000: the longest document either stream carries.
inline constexpr std::size_t kMaxStateStreamBytes = 69206016;

// kInvalidArgument for a null stream or an over-long document; kResultFalse
// when the stream refuses, moves nothing or claims more than asked (what was
// written stays written); kResultOk.
vst3::tresult state_stream_write(vst3::IBStream* stream, std::string_view document);

// The document, or nothing for a null stream, a length over the limit, or a
// stream that fails, stops short or claims more than asked.
std::optional<std::string> state_stream_read(vst3::IBStream* stream);

}  // namespace veltrane::plugin
