// The hosted editor's status indicator "host-editor-status": the host's
// rate and the editor session's status, a warning while a stop of the
// observation is unconfirmed, and the caller's host actions on a right
// click. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::plugin::view {

// What the indicator shows in the catalogue's language: its line, whether
// it is drawn as a warning, and its hover text.
struct HostStatusTexts {
  std::string line;
  bool warning = false;
  std::string hover;
};

// `rate` none or 0: the rate is unknown.
HostStatusTexts host_status_texts(const kit::Catalogue& catalogue, std::string_view status,
                                  std::optional<std::uint32_t> rate, bool stop_unconfirmed);

// Drawn into the current panel; a right click opens `host_actions` as a
// menu at the pointer.
ui::Response host_status_indicator(ui::Context& context, std::string_view status,
                                   std::optional<std::uint32_t> rate, bool stop_unconfirmed,
                                   const ui::UiBody& host_actions);

}  // namespace veltrane::plugin::view
