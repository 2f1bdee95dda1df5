/*
 * Turns a playback snapshot into the voices text and passes it, with the status message, to the
 * kit's status bar.
 */
#include "app/program/shell/status_bar.hpp"

#include <array>
#include <string>

#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/i18n/format.hpp"

namespace veltrane::app {

std::string status_voices_text(const engine::PlaybackSessionState& snapshot) {
  // Stopped audio gives an empty text, not a count of zero voices.
  if (!snapshot.audio_running) return {};
  const std::string voices = std::to_string(snapshot.voices);
  const std::string rate = std::to_string(snapshot.sample_rate);
  // These names have to match the placeholders in kVoicesTextKey, or the numbers would not reach
  // the text.
  const std::array<kit::CatalogueValue, 2> values{kit::CatalogueValue{"voices", voices},
                                                  kit::CatalogueValue{"rate", rate}};
  return kit::catalog_format_text(kVoicesTextKey, values);
}

ui::Response status_bar_show(ui::Context& context, std::string_view status_text,
                             std::string_view voices_text) {
  // Ids made from text are never zero, as every kit id must be.
  return kit::kit_status_bar_show(context, ui::Id::make(kStatusBarId), status_text, voices_text);
}

}  // namespace veltrane::app
