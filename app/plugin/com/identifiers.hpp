// The plug-in's own identifiers: the two class identifiers and the private
// editor interface. Each is sixteen ASCII-derived bytes read as four words;
// the words, and so the text forms hosts save, are the same on every platform.
#pragma once

#include "platform/vst3/types.hpp"

namespace veltrane::plugin {

// "OstrimVeltVST3" 00 01: {4F737472-696D-5665-6C74-565354330001}.
inline constexpr vst3::Tuid kProcessorClassId =
    vst3::tuid_from_words(0x4F737472, 0x696D5665, 0x6C745653, 0x54330001);
// "OstrimVeltCTR3" 00 01: {4F737472-696D-5665-6C74-435452330001}.
inline constexpr vst3::Tuid kControllerClassId =
    vst3::tuid_from_words(0x4F737472, 0x696D5665, 0x6C744354, 0x52330001);
// "OstrimVTEDIT" 00 00 00 01.
inline constexpr vst3::Tuid kPrivateEditorIid =
    vst3::tuid_from_words(0x4F737472, 0x696D5654, 0x45444954, 0x00000001);

}  // namespace veltrane::plugin
