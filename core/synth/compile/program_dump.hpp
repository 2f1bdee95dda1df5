// A canonical byte form of a compiled program: every value it holds, little
// endian, numbers by bit pattern, no addresses and no reference counts. The
// patch copy is written as a set (each list's records in byte order), so two
// documents that differ only in the order of their nodes, cables,
// modulations, macros or routes dump the same. For tests and shape checks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/synth/compile/program.hpp"

namespace veltrane::synth {

std::vector<std::uint8_t> canonical_program_dump(const Program& program);

}  // namespace veltrane::synth
