// A base-patch engine playing 64 overlapping notes, rendered in blocks of a
// given size with or without background voice workers: the render the
// worker tests compare bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/synth/project/offline/offline_workers.hpp"
#include "tests/synth/engine/render/voice_load.hpp"

namespace veltrane::synth::offline_fixture {

struct StereoRender {
  std::vector<float> left;
  std::vector<float> right;
  std::uint32_t most_voices = 0;
};

// Note n starts at frame 37 n + 5 and the even notes let go 900 frames
// later, so voices begin, overlap and release inside blocks of any size.
inline std::vector<TimedCommand> notes_within(std::uint64_t start, std::uint64_t frames) {
  std::vector<TimedCommand> commands;
  for (std::size_t n = 0; n < voice_load::kVoices; ++n) {
    const std::uint64_t on = 37 * n + 5;
    if (on >= start && on < start + frames) {
      commands.push_back(
          {engine_command::Note{0, {NoteCommand::NoteOn{voice_load::key_of(n), 0.0f, 0.8f}}},
           on - start});
    }
    const std::uint64_t off = on + 900;
    if (n % 2 == 0 && off >= start && off < start + frames) {
      commands.push_back(
          {engine_command::Note{0, {NoteCommand::NoteOff{voice_load::key_of(n)}}}, off - start});
    }
  }
  std::stable_sort(
      commands.begin(), commands.end(),
      [](const TimedCommand& a, const TimedCommand& b) { return a.offset < b.offset; });
  return commands;
}

// `workers` absent: the plain serial render; otherwise a pool of that many
// threads is configured on the engine's slot and attached to its track.
inline std::optional<StereoRender> render_base_patch(std::size_t total, std::size_t block,
                                                     std::optional<std::uint64_t> workers) {
  auto program = voice_load::base_patch_program();
  if (!program) return std::nullopt;
  auto engine = voice_load::engine_of(std::move(*program));
  if (!engine) return std::nullopt;
  SourceRenderKind kind = SourceRenderKind::Plain;
  if (workers) {
    if (!configure_offline_workers(*engine->offline_workers, *workers, true)) return std::nullopt;
    auto attached = attach_offline_worker_pool(*engine->offline_workers, *engine->tracks[0].source);
    if (!attached || !*attached || (*attached)->threads != *workers) return std::nullopt;
    kind = SourceRenderKind::Workers;
  }
  StereoRender out;
  out.left.assign(total, 0.0f);
  out.right.assign(total, 0.0f);
  for (std::size_t start = 0; start < total; start += block) {
    const std::size_t frames = std::min(block, total - start);
    const std::vector<TimedCommand> notes = notes_within(start, frames);
    auto result = render_block(*engine, std::span<float>(out.left).subspan(start, frames),
                               std::span<float>(out.right).subspan(start, frames), notes,
                               RenderOptions{kind});
    if (!result) return std::nullopt;
    out.most_voices = std::max(out.most_voices, voice_load::active_voices(*engine));
  }
  return out;
}

}  // namespace veltrane::synth::offline_fixture
