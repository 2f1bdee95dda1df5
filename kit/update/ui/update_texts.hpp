// The update dialog's 15 texts in each interface language, from the table
// in update_texts.tsv, and the choice of the active language's column.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::update {

// One language's row of the table, in the dialog's text order.
struct UpdateTextRows {
  static constexpr std::size_t kRows = 15;
  std::array<std::string_view, kRows> rows;
};

struct UpdateDialogTexts {
  std::string_view title;
  std::string_view automatic_label;
  std::string_view check_button;
  std::string_view checking;
  std::string_view up_to_date;
  std::string_view new_version;
  std::string_view download_button;
  std::string_view downloading;
  std::string_view show_installer_button;
  std::string_view install_button;
  std::string_view preparing;
  std::string_view install_ready;
  std::string_view not_completed;
  std::string_view cancel_button;
  std::string_view download_too_slow;
};

// English for none and for any language outside the ten.
UpdateDialogTexts update_dialog_texts_for(std::optional<kit::Language> language);
UpdateDialogTexts update_dialog_texts(const ui::Context& context);

}  // namespace veltrane::update
