// A replacement shaped like the engine's prepared group: per-track entries
// with an outcome each and an outcome of its own, one value of which marks a
// replacement without an engine-level part.
#pragma once

#include <cstdint>
#include <vector>

namespace veltrane::synth::test {

enum class Outcome : std::uint8_t { Pending, Superseded, NoEnginePart };

struct TestReplacement {
  std::vector<Outcome> entries;
  Outcome own = Outcome::Pending;
  std::uint32_t serial = 0;

  void mark_superseded() {
    for (Outcome& entry : entries) entry = Outcome::Superseded;
    if (own != Outcome::NoEnginePart) own = Outcome::Superseded;
  }
};

}  // namespace veltrane::synth::test
