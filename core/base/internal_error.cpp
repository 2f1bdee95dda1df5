/*
 * Copies error text into the exception's inline buffer, throws it, and prints it before aborting
 * at a boundary.
 */
#include "core/base/internal_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veltrane::base {

InternalError::InternalError(std::string_view text) noexcept
    : length_(text.size() < kTextCapacity ? text.size() : kTextCapacity - 1) {
  // An empty view may hold a null pointer, which memcpy must not receive.
  if (length_ > 0) std::memcpy(text_, text.data(), length_);
  text_[length_] = '\0';
}

void internal_error(std::string_view text) { throw InternalError(text); }

void abort_with(const std::exception& error) noexcept {
  std::fprintf(stderr, "%s\n", error.what());
  std::fflush(stderr);
  std::abort();
}

}  // namespace veltrane::base
