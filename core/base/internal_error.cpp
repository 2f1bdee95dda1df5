#include "core/base/internal_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace veltrane::base {

void internal_error(std::string_view text) { throw InternalError(std::string(text)); }

void abort_with(const std::exception& error) noexcept {
  std::fprintf(stderr, "%s\n", error.what());
  std::fflush(stderr);
  std::abort();
}

}  // namespace veltrane::base
