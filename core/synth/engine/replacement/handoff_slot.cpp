#include "core/synth/engine/replacement/handoff_slot.hpp"
