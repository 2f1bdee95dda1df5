/*
 * Backs the exact-count templates with their two failure exits and with the text copy, which fills
 * its array first and then runs a strict UTF-8 walk over the copied bytes.
 */
#include "core/storage/exact_array.hpp"

#include "core/base/internal_error_format.hpp"
#include "core/storage/storage_error.hpp"

namespace veltrane::storage {
namespace detail {

void array_capacity_overflow() {
  base::internal_error(error_text(StorageLayoutError::CapacityOverflow));
}

void index_out_of_range(std::size_t position, std::size_t length) {
  base::internal_error_format("exact-count copy index out of range: position {} of {}", position,
                              length);
}

bool is_valid_utf8(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t continuation = 0;
    // The second byte's range rules out overlong forms, surrogates and code
    // points above U+10FFFF.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    // C0 and C1 could only begin overlong two-byte forms, so leads start at C2; F5 and above would
    // pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      return false;
    }
    // The difference counts the lead byte too, so it must exceed the continuation count: a text
    // ending in E2 82 leaves 2, needs more than 2, and fails before any read past the end.
    if (length - i <= continuation) return false;
    if (bytes[i + 1] < second_low || bytes[i + 1] > second_high) return false;
    for (std::size_t k = 2; k <= continuation; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += continuation + 1;
  }
  return true;
}

}  // namespace detail

ExactArray<char> copy_text_exact(std::string_view text) {
  ExactArray<char> copy = fill_exact<char>(text.size(), indexed(text), copy_element);
  // An empty text gives a zero-length view here, which counts as valid.
  base::ensure(detail::is_valid_utf8(text_view(copy)), kTextCopyUtf8Text);
  return copy;
}

}  // namespace veltrane::storage
