// The outcome of one edit on a working document: nothing, or the authoring
// error that drops the whole batch.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sound/authoring_error.hpp"

namespace veltrane::sound {

using EditResult = tl::expected<void, AuthoringError>;

// The `Invalid` authoring error with `text`.
inline tl::unexpected<AuthoringError> invalid_edit(std::string_view text) {
  return tl::unexpected(AuthoringError{AuthoringError::Invalid{std::string(text)}});
}

}  // namespace veltrane::sound
