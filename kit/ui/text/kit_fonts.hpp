// The kit's faces: the built-in Inter variable font at three weights, copies
// of the toolkit's own faces behind the button and emphasis families, and
// the CJK font last in every family. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace veltrane::ui {
class Context;
}

namespace veltrane::kit {

inline constexpr std::string_view kKitRegularFace = "vevud-inter-regular";
inline constexpr std::string_view kKitEmphasisFace = "vevud-inter-emphasis";
inline constexpr std::string_view kKitButtonFace = "vevud-inter-button";
inline constexpr std::string_view kKitFallbackPrefix = "vevud-ui-fallback-";
inline constexpr std::string_view kKitCjkFace = "vevud-cjk";
inline constexpr std::string_view kKitButtonFamily = "vevud-button";
inline constexpr std::string_view kKitEmphasisFamily = "vevud-emphasis";

// The Inter variable font built into the program (axis "wght" 100 to 900).
std::span<const std::uint8_t> kit_ui_font_data();

// Registers the kit's faces into the context's families and switches the
// button and heading text styles of both modes to the kit's families.
// Registering again replaces the faces of the same names.
void install_kit_fonts(ui::Context& context);

}  // namespace veltrane::kit
