// Internal errors: a broken invariant that the program's own planning
// guarantees. They unwind the stack (so held storage is released) and are
// caught at every boundary; nothing else in the code base throws.
#pragma once

#include <cstddef>
#include <exception>
#include <string_view>

namespace veltrane::base {

// Carries its text in a fixed inline buffer, so raising one allocates nothing
// beyond the exception object the C++ runtime makes for every throw; the
// audio thread may raise it. Texts longer than the buffer are cut (every text
// in the system, numbers included, fits).
class InternalError : public std::exception {
 public:
  // Bytes of text an internal error keeps, its terminating zero included.
  static constexpr std::size_t kTextCapacity = 256;

  explicit InternalError(std::string_view text) noexcept;
  const char* what() const noexcept override { return text_; }
  std::string_view text() const noexcept { return {text_, length_}; }

 private:
  std::size_t length_;
  char text_[kTextCapacity];
};

// Raises the internal error with its fixed text.
[[noreturn]] void internal_error(std::string_view text);

// Raises the internal error unless `condition` holds.
inline void ensure(bool condition, std::string_view text) {
  if (!condition) internal_error(text);
}

// Prints an internal error's text to standard error and aborts. `main` and
// every thread entry end here when an internal error reaches them.
[[noreturn]] void abort_with(const std::exception& error) noexcept;

// Runs `body` as a boundary: an internal error (or any escaped exception)
// prints its text and aborts the program. The audio callback's boundary,
// which renders silence instead, is `render_at_audio_boundary`
// (core/storage/audio_boundary.hpp).
template <class Body>
decltype(auto) run_at_boundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    abort_with(error);
  }
}

}  // namespace veltrane::base
