// The fixed texts of the kit's dialogs, one table per interface language,
// in a fixed row order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::kit {

struct DialogTexts {
  static constexpr std::size_t kRows = 69;
  // Rows the about dialog reads.
  static constexpr std::size_t kClose = 0;
  static constexpr std::size_t kCopied = 6;
  static constexpr std::size_t kOpenFolder = 11;
  static constexpr std::size_t kBuild = 16;
  static constexpr std::size_t kPlatform = 17;
  static constexpr std::size_t kReleaseChannel = 18;
  static constexpr std::size_t kCopyInfo = 19;
  static constexpr std::size_t kNotices = 20;
  static constexpr std::size_t kShortcuts = 21;
  static constexpr std::size_t kWebsite = 22;
  static constexpr std::size_t kPrivacyPolicy = 23;
  static constexpr std::size_t kCopyright = 24;

  std::array<std::string_view, kRows> rows;
  std::string_view operator[](std::size_t row) const { return rows[row]; }
};

const DialogTexts& dialog_texts_for(Language language);

}  // namespace veltrane::kit
