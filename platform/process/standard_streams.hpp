// The program's standard output and error as byte streams: what the program
// writes there arrives unchanged (Windows' C runtime otherwise turns each
// line feed into a carriage return and a line feed).
#pragma once

namespace veltrane::process {

// Call before anything is written to either stream.
void use_binary_standard_streams() noexcept;

}  // namespace veltrane::process
