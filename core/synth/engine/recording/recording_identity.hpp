// Identities of recordings: one process-wide counter from which replacement
// recordings and replacement commit streams both draw, so that no two of
// them, of either kind, ever share an identity.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace veltrane::synth {

// The counter's value, advanced by one; nothing once it holds the largest
// u64 (it never wraps). Safe from any thread.
std::optional<std::uint64_t> take_recording_identity(std::atomic<std::uint64_t>& counter) noexcept;

// From the process-wide counter, which starts at 1.
std::optional<std::uint64_t> take_process_recording_identity() noexcept;

}  // namespace veltrane::synth
