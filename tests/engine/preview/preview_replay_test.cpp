/*
 * Checks that replay_preview_pcm renders a recorded project to the same interleaved stereo bits as
 * a plain offline replay in blocks of up to 1024 frames. The tests start from a compiled and
 * sealed preset phrase, and the shorter or longer projects reuse that phrase's cold scene with a
 * new take. Between them they cover the four-second limit, lengths that differ by a single frame,
 * and a take with no frames. The setup helpers throw with the formatted error, so a broken fixture
 * fails the test with its reason.
 */
#include "engine/preview/preview_replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/replay/graph_replay.hpp"
#include "engine/preview/render_project.hpp"

namespace veltrane::engine {
namespace {

constexpr std::uint32_t kPreviewReplayRate = 44100;

// Throws instead of asserting because the fatal gtest assertions only work in functions that
// return void.
RenderProject preview_replay_phrase() {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  if (!sealed) throw std::runtime_error(sound::fmt_authoring_error(sealed.error()));
  auto render = compile_document_to_render_project(*sealed, kPreviewReplayRate);
  if (!render) throw std::runtime_error(fmt_preview_render_error(render.error()));
  return std::move(*render);
}

// The phrase's scene with a take of one note at frame 0 lasting `frames`.
synth::PerformanceProject one_note_project(const RenderProject& phrase, std::uint64_t frames) {
  std::vector<synth::RecordedCommand> commands;
  commands.push_back(
      {synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}}, 0, 0});
  const synth::TakeMetadata meta{0, frames, 1, 1, kPreviewReplayRate, 0, true};
  auto take = synth::validate_recorded_take(meta, std::move(commands));
  if (!take) throw std::runtime_error(std::string(synth::fmt_recording_error(take.error())));
  // Only the scene comes from the phrase; the take is new, so the length under test does not
  // depend on the phrase's own commands.
  auto project = synth::compose_performance_project(phrase.project.cold_scene, std::move(*take),
                                                    std::nullopt, {});
  if (!project) throw std::runtime_error(synth::fmt_performance_project_error(project.error()));
  return std::move(*project);
}

// The project rendered block by block through the offline path, the way a
// file export plays it.
std::vector<float> offline_render(const synth::PerformanceProject& project) {
  // The budget is worked out for 1024 frames, the largest block rendered below. The max keeps it
  // at one or more when the take has no commands to count.
  auto replay = synth::start_graph_replay(
      project, std::max<std::uint64_t>(1, synth::take_commands_per_block(*project.take, 1024)));
  if (!replay) throw std::runtime_error(synth::fmt_performance_project_error(replay.error()));
  std::vector<float> samples;
  std::vector<float> left(1024);
  std::vector<float> right(1024);
  while (!synth::graph_replay_is_finished(*replay)) {
    // The last block shrinks to what is left: 5000 frames render as four blocks of 1024 and one of
    // 904.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(1024, synth::graph_replay_remaining_frames(*replay)));
    if (!synth::render_graph_replay_block_offline(*replay, std::span(left).first(n),
                                                  std::span(right).first(n))) {
      throw std::runtime_error("offline render failed");
    }
    // Only the first n frames are copied, since a short last block leaves older samples in the
    // rest of both buffers.
    for (std::size_t i = 0; i < n; ++i) {
      samples.push_back(left[i]);
      samples.push_back(right[i]);
    }
  }
  return samples;
}

// Stricter than comparing floats: 0.0 and -0.0 count as different, and a NaN equals the same NaN.
// The size check comes first so that memcmp stays inside both spans.
bool same_bits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(PreviewReplayTest, FourSecondsRenderBitForBitAndOneFrameMoreIsRefused) {
  const RenderProject phrase = preview_replay_phrase();
  // 4 * 44100 gives 176400 frames, so the buffer checked below holds 352800 samples.
  const std::uint64_t limit = 4 * kPreviewReplayRate;
  ASSERT_EQ(phrase.project.take->metadata().end_frame, limit);

  auto pcm = replay_preview_pcm(phrase.project);
  ASSERT_TRUE(pcm) << pcm.error().text;
  EXPECT_EQ(pcm->sample_rate, kPreviewReplayRate);
  ASSERT_EQ(pcm->samples.size(), 2 * limit);
  // Two silent renders would also match bit for bit, so the comparisons below mean little without
  // this check.
  EXPECT_TRUE(
      std::any_of(pcm->samples.begin(), pcm->samples.end(), [](float s) { return s != 0.0f; }));
  // The same bits as the export's render of the project and as the phrase
  // the project was recorded from.
  EXPECT_TRUE(same_bits(pcm->samples, offline_render(phrase.project)));
  EXPECT_TRUE(same_bits(pcm->samples, phrase.pcm.samples));

  // The same one-note take is tried at 176401 and at 176400 frames. Only the length differs, which
  // ties the refusal to the limit and not to the take.
  const auto longer = replay_preview_pcm(one_note_project(phrase, limit + 1));
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().text, "preview replay exceeds its four-second limit");
  EXPECT_TRUE(replay_preview_pcm(one_note_project(phrase, limit)));
}

TEST(PreviewReplayTest, EveryLengthGivesTwoSamplesPerFrame) {
  const RenderProject phrase = preview_replay_phrase();
  // Shorter than the first block, exactly the first blocks, across the
  // single-frame block and past one whole cycle.
  for (const std::uint64_t frames : {1u, 12u, 13u, 524u, 525u, 1549u, 1550u, 5000u}) {
    // Neighbouring lengths such as 12 and 13, 524 and 525, or 1549 and 1550 differ by one frame,
    // so the trace shows on which side of a block edge a failure lies.
    SCOPED_TRACE(frames);
    const synth::PerformanceProject project = one_note_project(phrase, frames);
    auto pcm = replay_preview_pcm(project);
    ASSERT_TRUE(pcm) << pcm.error().text;
    EXPECT_EQ(pcm->samples.size(), 2 * frames);
    EXPECT_TRUE(same_bits(pcm->samples, offline_render(project)));
  }
}

TEST(PreviewReplayTest, AnEmptyTakeRendersNothing) {
  const RenderProject phrase = preview_replay_phrase();
  // Compared with the one-note take, the end frame and the two ones are zero, matching the empty
  // command list passed to the validation.
  const synth::TakeMetadata meta{0, 0, 0, 0, kPreviewReplayRate, 0, true};
  auto take = synth::validate_recorded_take(meta, {});
  ASSERT_TRUE(take);
  auto project = synth::compose_performance_project(phrase.project.cold_scene, std::move(*take),
                                                    std::nullopt, {});
  ASSERT_TRUE(project) << synth::fmt_performance_project_error(project.error());
  auto pcm = replay_preview_pcm(*project);
  ASSERT_TRUE(pcm) << pcm.error().text;
  // An empty take is a success with no samples, not an error.
  EXPECT_TRUE(pcm->samples.empty());
}

}  // namespace
}  // namespace veltrane::engine
