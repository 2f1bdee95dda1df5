// The plug-in's own identifiers: ASCII bytes in memory on Linux, the same
// registry text on every platform, and the Windows bytes of that text.
#include "app/plugin/com/identifiers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace veltrane::plugin {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Copies the id's 16 bytes into a comparable array. The cast keeps the bit pattern and avoids a
// narrowing conversion, so a byte such as 0xFF stays 255 whichever signedness the id's byte type
// has.
Bytes bytes_of(const vst3::Tuid& id) {
  Bytes bytes{};
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(id.bytes[i]);
  return bytes;
}

// "{4F737472-696D-5665-6C74-565354330001}" -> the four words.
std::array<vst3::uint32, 4> words_of_registry_text(std::string text) {
  // Braces and dashes drop out here, which leaves 32 hex digits. The cuts below rely on that
  // count: with fewer than 24 digits the last substr would start past the end and throw.
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  std::array<vst3::uint32, 4> words{};
  for (int i = 0; i < 4; ++i) {
    // Eight digits make one word, so the dashes don't mark the word borders: the processor's text
    // gives 0x4F737472, 0x696D5665, 0x6C745653 and 0x54330001.
    words[i] = static_cast<vst3::uint32>(std::stoul(digits.substr(8 * i, 8), nullptr, 16));
  }
  return words;
}

TEST(Identifiers, LinuxAndWindowsBytes) {
  struct Case {
    const char* name;
    const vst3::Tuid& id;
    const char* registry;
    Bytes linux_bytes;
    Bytes windows_bytes;
  };
  const Case cases[] = {
      {"processor",
       kProcessorClassId,
       "{4F737472-696D-5665-6C74-565354330001}",
       {'O', 's', 't', 'r', 'i', 'm', 'V', 'e', 'l', 't', 'V', 'S', 'T', '3', 0x00, 0x01},
       {0x72, 0x74, 0x73, 0x4F, 0x6D, 0x69, 0x65, 0x56, 0x6C, 0x74, 0x56, 0x53, 0x54, 0x33, 0x00,
        0x01}},
      {"controller",
       kControllerClassId,
       "{4F737472-696D-5665-6C74-435452330001}",
       {'O', 's', 't', 'r', 'i', 'm', 'V', 'e', 'l', 't', 'C', 'T', 'R', '3', 0x00, 0x01},
       {0x72, 0x74, 0x73, 0x4F, 0x6D, 0x69, 0x65, 0x56, 0x6C, 0x74, 0x43, 0x54, 0x52, 0x33, 0x00,
        0x01}},
      {"private editor",
       kPrivateEditorIid,
       "{4F737472-696D-5654-4544-495400000001}",
       {'O', 's', 't', 'r', 'i', 'm', 'V', 'T', 'E', 'D', 'I', 'T', 0x00, 0x00, 0x00, 0x01},
       {0x72, 0x74, 0x73, 0x4F, 0x6D, 0x69, 0x54, 0x56, 0x45, 0x44, 0x49, 0x54, 0x00, 0x00, 0x00,
        0x01}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of(c.id), c.linux_bytes) << c.name;
    const auto w = words_of_registry_text(c.registry);
    // Rebuilding the id from its registry text with the default layout ties the text to the bytes
    // checked just above, so neither can change alone.
    EXPECT_EQ(bytes_of(c.id), bytes_of(vst3::tuid_from_words(w[0], w[1], w[2], w[3]))) << c.name;
    // The Windows layout reverses the first word and each half of the second, and leaves the last
    // eight bytes in order: 4F 73 74 72 becomes 72 74 73 4F, and 69 6D 56 65 becomes 6D 69 65 56.
    EXPECT_EQ(
        bytes_of(vst3::tuid_from_words(w[0], w[1], w[2], w[3], vst3::TuidLayout::kWindowsGuid)),
        c.windows_bytes)
        << c.name;
  }
}

}  // namespace
}  // namespace veltrane::plugin
