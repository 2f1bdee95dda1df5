// The debug text of a control target, the same derived form its parameter
// key's debug text follows: the variant name and its one field in braces,
// for example "Macro { id: 2 }". Lists use it as a row's stable id and
// searches match it, so a module's node id finds the module's parameters.
#pragma once

#include <string>

#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

// Appends the text to `sink`.
void write_target_debug_text(const Target& target, std::string& sink);
std::string target_debug_text(const Target& target);

}  // namespace veltrane::synth_host
