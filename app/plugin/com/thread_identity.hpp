// Which thread is calling: a host binds its UI thread to the objects that may
// only be used there, and each call checks it against the caller's identity.
#pragma once

#include <cstdint>

namespace veltrane::plugin {

// A non-zero identity of the calling thread, the same for its whole life.
std::uint64_t current_thread_identity() noexcept;

}  // namespace veltrane::plugin
