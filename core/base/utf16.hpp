// UTF-8, the text of every string inside the program, to and from UTF-16,
// the text of the Windows calls. Invalid input never throws: each malformed
// UTF-8 sequence or unpaired surrogate reads as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::base {

std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace veltrane::base
