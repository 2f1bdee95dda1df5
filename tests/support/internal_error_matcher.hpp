// Checks that a call raises an internal error with its fixed text:
//   EXPECT_THAT([&] { release_twice(); },
//               ThrowsInternalError("each synthesis reservation is released exactly once"));
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "core/base/internal_error.hpp"

namespace veltrane::test {

inline auto ThrowsInternalError(std::string text) {
  return ::testing::Throws<veltrane::base::InternalError>(
      ::testing::Property("text", &veltrane::base::InternalError::text, ::testing::Eq(text)));
}

}  // namespace veltrane::test
