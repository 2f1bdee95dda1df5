/*
 * Builds two argument checks as callables that return nullopt to accept a text and the refusal
 * otherwise.
 */
#include "app/acceptance/areas/record_checks.hpp"

#include <optional>
#include <string>

#include "engine/fixtures/fixture_sounds.hpp"

namespace veltrane::app {

acceptance::ArgumentCheck fixture_sound_check() {
  return [](std::string_view text) -> std::optional<std::string> {
    auto patch = engine::resolve_fixture_sound(text);
    if (patch) return std::nullopt;
    return std::move(patch.error());
  };
}

acceptance::ArgumentCheck quality_check(std::string_view refusal) {
  // The refusal is copied into the closure, since the check can outlive the view passed in.
  return [refusal = std::string(refusal)](std::string_view text) -> std::optional<std::string> {
    if (text == "X1" || text == "X2" || text == "X4") return std::nullopt;
    return refusal;
  };
}

}  // namespace veltrane::app
