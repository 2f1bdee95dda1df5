// `fmt::format("{}", error)` for JSON errors: their full text. Apart from
// error.hpp so that most users of errors do not compile {fmt}.
#pragma once

#include <fmt/core.h>

#include <string_view>

#include "core/json/error.hpp"

template <>
struct fmt::formatter<veltrane::json::Error> : fmt::formatter<std::string_view> {
  auto format(const veltrane::json::Error& error, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(error.text(), context);
  }
};
