// Internal errors whose text carries values, formatted into a buffer on the
// stack so that raising one allocates nothing: the audio thread may raise
// them too. Texts are cut at the internal error's capacity.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::base {

template <class... Args>
[[noreturn]] void internal_error_format(fmt::format_string<Args...> format, Args&&... args) {
  char text[InternalError::kTextCapacity];
  const auto written = fmt::format_to_n(text, sizeof text, format, std::forward<Args>(args)...);
  const std::size_t length = written.size < sizeof text ? written.size : sizeof text;
  internal_error(std::string_view(text, length));
}

}  // namespace veltrane::base
