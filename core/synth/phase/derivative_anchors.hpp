// Taylor completion of one panel's mixture components: each component's
// preparation over the panel, its degree-24 expansion about one anchor phase
// per interval run (kept in a four-slot cache and shifted onto each panel's
// phase), and the completion that sums the components' eight moments and
// accepts them against the panel's tolerances, with a plain path that
// expands about the panel's own phase when the anchor path cannot serve.
// Fixed-size records on the audio thread; nothing allocates.
#pragma once

#include <cstdint>

namespace veltrane::synth {

// x mod divisor in [0, |divisor|); a zero divisor or the one overflowing
// case is an internal error.
std::int64_t signed_euclidean_remainder(std::int64_t x, std::int64_t divisor);

}  // namespace veltrane::synth
