// The warm poly sound in a fresh session, and request builders, for the
// variation tests.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound::variation_test {

using K = synth::ParameterKind;

// Unwraps a result or throws, which fails the running test. Unlike ASSERT macros this works in
// helpers that return a value; the error itself is not reported.
template <class T, class E>
T must(tl::expected<T, E> value) {
  if (!value) throw std::runtime_error("unexpected failure");
  return std::move(*value);
}

// Builds a new session on each call, so commits in one test cannot reach another.
inline SoundEditSession warm_poly_session() {
  return must(admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0));
}

inline synth::ParameterKey key_of(std::uint32_t node, K kind) {
  return synth::ParameterKey{node, synth::ParameterId::fixed(kind)};
}

inline VariationTarget target_of(std::uint32_t node, K kind, float minimum, float maximum) {
  return VariationTarget{key_of(node, kind), minimum, maximum};
}

// The version keeps its default. At the default amount 0.5 each target's baseline must lie inside
// its bounds, or validation refuses the request.
inline VariationRequest request_of(std::vector<VariationTarget> targets, float amount = 0.5f,
                                   std::uint8_t candidates = 4, std::uint64_t seed = 7) {
  VariationRequest request;
  request.seed = seed;
  request.amount = amount;
  request.candidates = candidates;
  request.sample_rate = 48000;
  request.targets = std::move(targets);
  return request;
}

}  // namespace veltrane::sound::variation_test
