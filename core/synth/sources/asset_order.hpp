// Assets of one kind in identity order: banks, programs and lookups number a
// patch's wavetables, spectra and samples by ascending id, whatever order the
// document lists them in.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace veltrane::synth {

// The assets sorted by ascending `id` (equal ids keep their order), pointing
// into `assets`.
template <class Spec>
std::vector<const Spec*> sorted_by_identity(std::span<const Spec> assets) {
  std::vector<const Spec*> ordered;
  ordered.reserve(assets.size());
  for (const Spec& asset : assets) ordered.push_back(&asset);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Spec* a, const Spec* b) { return a->id < b->id; });
  return ordered;
}

// The assets in ascending identity order, or none when two share an id.
template <class Spec>
std::optional<std::vector<const Spec*>> ordered_unique_identities(std::span<const Spec> assets) {
  std::vector<const Spec*> ordered = sorted_by_identity(assets);
  const auto duplicate = std::adjacent_find(
      ordered.begin(), ordered.end(), [](const Spec* a, const Spec* b) { return a->id == b->id; });
  if (duplicate != ordered.end()) return std::nullopt;
  return ordered;
}

}  // namespace veltrane::synth
