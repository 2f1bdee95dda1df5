/*
 * Maps a preferences status number to a fixed sentence; the texts are literals, so the returned
 * view stays valid for the whole run.
 */
#include "app/state/app_records.hpp"

namespace veltrane::app {

std::string_view preferences_status_text(std::uint8_t status) noexcept {
  switch (status) {
    case kPreferencesUnreadable:
      return "Saved settings could not be read. The original settings are kept.";
    case kPreferencesUnsupportedVersion:
      return "Saved settings use another version. The original settings are kept.";
    case kPreferencesInvalidAppearance:
      return "Saved settings use an unsupported appearance. The original settings are kept.";
    case kPreferencesInvalidLanguage:
      return "Saved settings use an unsupported language. The original settings are kept.";
    case kPreferencesChangedElsewhere:
      return "Saved settings changed. Review them before replacing them.";
    // The status is a plain byte, so a new constant without a case here compiles and yields an
    // empty text.
    default:
      return {};
  }
}

}  // namespace veltrane::app
