/*
 * Builds the refusal sentence; the closing full stop is added here, so design 7 with "no track"
 * reads "Design 7 refused: no track. Previous audio design remains active."
 */
#include "engine/service/refusal_texts.hpp"

namespace veltrane::engine {

std::string design_refused_text(std::uint64_t design, std::string_view refusal) {
  std::string text = "Design ";
  text += std::to_string(design);
  text += " refused: ";
  text += refusal;
  text += ". Previous audio design remains active.";
  return text;
}

}  // namespace veltrane::engine
