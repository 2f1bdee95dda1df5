// Internal errors: a broken invariant that the program's own planning
// guarantees. They unwind the stack (so held storage is released) and are
// caught at every boundary; nothing else in the code base throws.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace veltrane::base {

class InternalError : public std::exception {
 public:
  explicit InternalError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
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
// prints its text and aborts the program.
template <class Body>
decltype(auto) run_at_boundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    abort_with(error);
  }
}

}  // namespace veltrane::base
