// The identity map of a replay binding: per identity domain, authored
// identity to bound identity, each map ordered by the authored identity.
#pragma once

#include <cstdint>
#include <map>

namespace veltrane::sound {

using IdentityMap = std::map<std::uint32_t, std::uint32_t>;

struct Correspondence {
  IdentityMap nodes;
  IdentityMap effects;
  IdentityMap macros;
  IdentityMap samples;
  IdentityMap wavetables;
  IdentityMap spectra;
  friend bool operator==(const Correspondence&, const Correspondence&) = default;
};

}  // namespace veltrane::sound
