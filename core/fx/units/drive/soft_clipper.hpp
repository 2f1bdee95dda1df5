// The soft clipper: a memoryless curve per channel in one of four modes,
// with the driven value limited to +-3 so every mode flattens there.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/fx/graph/effect_document.hpp"

namespace veltrane::fx {

struct SoftClipperChannel {
  float drive_gain = 1;
  float output_gain = 1;
  SoftClipperMode mode = SoftClipperMode::Cubic;
};

struct SoftClipperUnit {
  std::array<SoftClipperChannel, 2> channels{};
  // The (drive_db, level) pair applied last, for change detection.
  float drive_db = 0;
  float level = 1;
};

float soft_clipper_process(const SoftClipperChannel& channel, float x) noexcept;
// `frames` interleaved stereo frames in place, each sample as
// `soft_clipper_process` gives it (the tanh mode takes the engine's tanh over
// the block in the processor's vector form, with the same bits).
void soft_clipper_process_block(const SoftClipperUnit& unit, float* interleaved,
                                std::size_t frames) noexcept;
SoftClipperUnit soft_clipper_new(SoftClipperMode mode, double drive_db, double level) noexcept;
// Recomputes both channels only when the pair differs bit for bit.
void soft_clipper_update(SoftClipperUnit& unit, double drive_db, double level) noexcept;

}  // namespace veltrane::fx
