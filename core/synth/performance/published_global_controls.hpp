// The global-control state as a fixed row of 64-bit words, so that the audio
// thread can publish it through atomic words and another thread can read it
// back without sharing the record itself. Encoding allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/synth/performance/global_controls.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kPublishedGlobalControlWords = 14;

struct PublishedGlobalControls {
  std::array<std::uint64_t, kPublishedGlobalControlWords> words{};
  friend bool operator==(const PublishedGlobalControls&, const PublishedGlobalControls&) = default;
};

PublishedGlobalControls published_global_controls_encode(const GlobalControlState& state) noexcept;
// Nothing when a choice or flag lies outside its range or the decoded state
// is not a valid one.
std::optional<GlobalControlState> published_global_controls_decode(
    const PublishedGlobalControls& published) noexcept;
// Decodes and writes the controls into the patch's voice, play-mode, glide
// and tuning settings; false (and the patch untouched) when decoding fails.
bool published_global_controls_store(const PublishedGlobalControls& published, Patch& patch);

}  // namespace veltrane::synth
