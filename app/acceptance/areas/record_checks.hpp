// The argument checks of the create runs, as a replay applies them to the
// arguments its "create.json" recorded.
#pragma once

#include <string_view>

#include "app/acceptance/recorded_fields.hpp"

namespace veltrane::app {

// A fixture or factory name the engine's fixture resolver knows; its
// refusal is the resolver's ("unknown factory or fixture: " and the name).
acceptance::ArgumentCheck fixture_sound_check();

// Exactly "X1", "X2" or "X4"; anything else is refused with `refusal`, the
// area's own text.
acceptance::ArgumentCheck quality_check(std::string_view refusal);

}  // namespace veltrane::app
