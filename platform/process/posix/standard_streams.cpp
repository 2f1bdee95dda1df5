#include "platform/process/standard_streams.hpp"

namespace veltrane::process {

// The streams are byte streams already.
void use_binary_standard_streams() noexcept {}

}  // namespace veltrane::process
