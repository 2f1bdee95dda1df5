// Threads with names the operating system shows (debuggers, top). Linux
// keeps at most 15 bytes of a name; longer names are cut on a character
// boundary. Failing to set a name never stops the thread from starting.
#pragma once

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::thread {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The name as the operating system will keep it: at most 15 bytes, never
// ending inside a UTF-8 sequence.
std::string truncated_thread_name(std::string_view name);

// Names the calling thread; returns false when the system refused.
bool set_current_thread_name(std::string_view name) noexcept;

// The calling thread's name as the system reports it ("" when unknown).
std::string current_thread_name();

// Starts a thread that names itself and runs `body` as a thread entry: an
// internal error escaping `body` prints its text and aborts the program.
template <class Body>
std::thread start_named_thread(std::string name, Body&& body) {
  return std::thread([name = std::move(name), body = std::forward<Body>(body)]() mutable {
    set_current_thread_name(name);
    veltrane::base::run_at_boundary([&] { body(); });
  });
}

}  // namespace veltrane::thread
