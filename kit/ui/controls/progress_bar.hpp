// The kit's progress bar: a pill track whose fill glides to the caller's
// value, an optional header line, and a busy sweep for tasks without an
// amount. Only animation values live in GUI memory. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::kit {

struct KitProgressBar {
  std::optional<std::string> label;
  std::optional<std::string> value_text;  // replaces the percentage
  std::uint64_t id_salt = 0;
  float value = 0.0f;  // painted clamped to 0..1
  float height = 6.0f;
  KitStatus status = KitStatus::Accent;
  bool busy = false;
  bool show_percent = false;
};

Response kit_progress_bar_show(ui::Ui& ui, const KitProgressBar& bar);

// value · 100 rounded, saturated to the unsigned 32-bit range; NaN and
// negative values give 0.
std::uint32_t kit_percent_of(float value);
// "45%", or "45 %" with a no-break space in German, French, Spanish and
// Russian.
std::string format_percent(Language language, std::uint32_t percent);

}  // namespace veltrane::kit
