// Internal errors whose text carries numbers, formatted on the stack so that
// raising one allocates nothing (handles are cloned on the audio thread).
// Private to the storage sources.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::storage::detail {

template <class... Args>
[[noreturn]] void raise_formatted(fmt::format_string<Args...> format, Args&&... args) {
  char text[base::InternalError::kTextCapacity];
  const auto written = fmt::format_to_n(text, sizeof text, format, std::forward<Args>(args)...);
  const std::size_t length = written.size < sizeof text ? written.size : sizeof text;
  base::internal_error(std::string_view(text, length));
}

}  // namespace veltrane::storage::detail
