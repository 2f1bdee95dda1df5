// Windows command lines: a program receives one line, which its C runtime
// splits back into arguments.
#pragma once

#include <string>

namespace veltrane::process {

// Appends `argument` to `line` (after a blank when the line is not empty) as
// the C runtime of the started program splits it back: quoted when it holds
// blanks or quotes or is empty, with the backslashes that precede a quote
// doubled.
void append_argument(std::wstring& line, const std::wstring& argument);

}  // namespace veltrane::process
