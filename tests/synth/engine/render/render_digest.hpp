// Short offline renders of one program as a track's instrument, two notes
// that overlap, digested as the SHA-256 of the float output; rendering is
// checked to allocate nothing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth::test {

struct RenderedDigest {
  std::string digest;
  float peak = 0.0f;
};

// The patch plays `sequence` on four voices for `blocks` blocks of 256
// frames at 48 kHz; every block must render without allocating.
inline RenderedDigest render_digest(const Patch& patch, PlaybackSequence sequence,
                                    std::size_t blocks) {
  auto program = compile_patch(patch);
  if (!program) {
    ADD_FAILURE() << fmt_patch_document_error(program.error());
    return {};
  }
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(*program)}, 4};
  track.sequence = std::move(sequence);
  spec.tracks.push_back(std::move(track));
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  if (!engine) {
    ADD_FAILURE() << engine.error().message;
    return {};
  }
  constexpr std::size_t kBlock = 256;
  std::vector<float> left(kBlock), right(kBlock);
  digest::Sha256 hash;
  float peak = 0.0f;
  const std::vector<TimedCommand> commands;
  for (std::size_t block = 0; block < blocks; ++block) {
    {
      veltrane::test::AllocationCounter render_counter;
      veltrane::test::RealTimeScope real_time;
      storage::AudioThreadScope audio_thread;
      const BlockResult result = render_block(*engine, left, right, commands);
      EXPECT_TRUE(result.has_value() && result->status == BlockOutcome::Status::Completed);
      EXPECT_TRUE(render_counter.untouched()) << "block " << block;
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), kBlock * 4));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), kBlock * 4));
  }
  return {digest::to_hex(hash.finish()), peak};
}

// Two overlapping notes (keys 45 and 57) over 80 blocks.
inline RenderedDigest render_digest(const Patch& patch) {
  return render_digest(
      patch, PlaybackSequence{{{0, 9000, 0.0f, 0.8f, 45}, {6000, 9000, 0.0f, 0.6f, 57}}, 48000},
      80);
}

}  // namespace veltrane::synth::test
