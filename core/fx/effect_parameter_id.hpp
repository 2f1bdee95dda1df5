// The effect parameter keys live with the rest of the effect graph; this
// path stays for the engine commands that name them.
#pragma once

#include "core/fx/kinds/effect_parameter_id.hpp"
