// Any bytes as a snapshot payload of a patch or effect-carrying replacement.
// The first byte picks the track count (1 to 64). Splitting never crashes,
// and what splits is written back to exactly the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/synth/project/snapshot/snapshot_payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  if (size < 1) return 0;
  const std::size_t tracks = data[0] % synth::kMaxSnapshotTracks + 1;
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  if (const auto patch = synth::read_patch_tracks_frame(payload, tracks)) {
    binary::DocumentBuffer out;
    if (!synth::write_patch_tracks_payload(patch->scene, patch->tracks, out) ||
        !std::equal(out.bytes().begin(), out.bytes().end(), payload.begin(), payload.end())) {
      std::abort();
    }
  }
  if (const auto frame = synth::check_tracks_with_effects_payload(payload, tracks)) {
    binary::DocumentBuffer out;
    if (!synth::write_tracks_with_effects_payload(frame->inner_kind, frame->inner_payload,
                                                  frame->setup_json, frame->controls, out) ||
        !std::equal(out.bytes().begin(), out.bytes().end(), payload.begin(), payload.end())) {
      std::abort();
    }
  }
  return 0;
}
