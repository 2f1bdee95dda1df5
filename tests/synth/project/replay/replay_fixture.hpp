// Performance projects for the replay tests: a scene with the base patch on
// track 0 and an FM source on track 1, takes made by hand, and saved
// replacements of every kind stored through a replacement recording, then
// composed into a project.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"
#include "core/synth/project/replay/buffered_replay.hpp"
#include "core/synth/project/replay/graph_replay.hpp"
#include "tests/synth/project/scene/scene_test_support.hpp"

namespace veltrane::synth::replay_test {

inline constexpr std::uint32_t kRate = 48000;

inline fx::EffectsSetup master_gain_setup(double level) {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":)" +
      std::to_string(level) + R"(},"inputs":[{"source":0,"gain":1.0}]}],"output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

inline FmConfig audible_fm(float feedback) {
  FmConfig fm;
  for (FmOpConfig& op : fm.ops) {
    op.ratio = 1.0f;
    op.level = 0.6f;
    op.env = AdsrConfig{5.0f, 120.0f, 0.6f, 150.0f};
  }
  fm.feedback = feedback;
  fm.gain = 0.5f;
  return fm;
}

inline engine_command::Note note_on(std::uint8_t track, std::uint8_t key) {
  return engine_command::Note{track, {NoteCommand::NoteOn{key, 0.0f, 0.8f}}};
}
inline engine_command::Note note_off(std::uint8_t track, std::uint8_t key) {
  return engine_command::Note{track, {NoteCommand::NoteOff{key}}};
}

// Commands in order with their frames, numbered 0, 1, 2, ...
inline RecordedTake make_take(std::vector<std::pair<std::uint64_t, EngineCommand>> commands,
                              std::uint64_t end_frame, std::uint64_t start_frame = 0) {
  std::vector<RecordedCommand> recorded;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    recorded.push_back({commands[i].second, commands[i].first, i});
  }
  const std::uint64_t count = recorded.size();
  return validate_recorded_take({start_frame, end_frame, count, count, kRate, 0, true},
                                std::move(recorded))
      .value();
}

struct ReplayScene {
  std::shared_ptr<const ColdScene> scene;
  SharedProgram base_program;
  SharedReplacementRecording recording;
  // Track 1 becomes a new FM source.
  SharedSnapshot sources;
  // The master bus gets a gain at 0.5.
  SharedSnapshot effects;
  // Track 0's program again, rebound onto the running one.
  SharedSnapshot patch;
  // The same with the master gain's level moved to 0.25.
  SharedSnapshot patch_with_effects;

  explicit ReplayScene(std::uint64_t tail_capacity = 4) {
    SceneTimeline timeline;
    ModularSceneSource base = scene_test::compiled_source(scene_test::warm(27));
    base_program = base.program.clone();
    timeline.sources.push_back(make_scene_source(std::move(base), 8, 1.0f, std::nullopt));
    timeline.sources.push_back(make_scene_source(audible_fm(0.0f), 4, 1.0f, std::nullopt));
    SceneEngineSettings settings;
    settings.replacement = ReplacementSetup{tail_capacity, 0.0f};
    scene =
        std::make_shared<const ColdScene>(encode_scene_document(kRate, timeline, settings).value());

    recording = open_replacement_recording(kRate, 64, 64ull << 20).value();
    const float rate = static_cast<float>(kRate);
    const FmConfig brighter = audible_fm(0.4f);
    const SourceRef ref{std::nullopt, InstrumentSpec{brighter, 4}, 1};
    sources = record_instrument_replacement(*recording, rate, std::span(&ref, 1)).value();
    effects = record_effects_replacement(*recording, rate, master_gain_setup(0.5)).value();
    TrackPatch same;
    same.installed_source = InstalledModularSource{base_program.clone(), false};
    same.program = base_program.clone();
    same.track = 0;
    same.voices = 8;
    patch = record_mapping_replacement(*recording, rate, std::span(&same, 1)).value();
    const SharedSnapshot wrapped_patch =
        record_mapping_replacement(*recording, rate, std::span(&same, 1)).value();
    EffectControlUpdate update;
    update.node = 1;
    update.value = 0.25;
    patch_with_effects =
        record_control_revision(*recording, wrapped_patch,
                                std::make_shared<const EffectControlRevision>(
                                    EffectControlRevision{master_gain_setup(0.5), {update}}))
            .value();
  }

  PerformanceProject project(RecordedTake take,
                             std::vector<SavedGraphReplacement> entries = {}) const {
    auto composed =
        compose_performance_project(scene, std::move(take), std::nullopt, {std::nullopt, entries});
    EXPECT_TRUE(composed.has_value())
        << (composed ? "" : fmt_performance_project_error(composed.error()));
    return composed ? std::move(*composed) : PerformanceProject{};
  }
};

// Watches the first output of node 0 of track 0's program.
inline ObservationSelection watch_track_0() {
  ObservationSelection selection;
  selection.track = 0;
  selection.probe.targets[0].target = ProbeTarget::NodeOutput{0, 0};
  return selection;
}

// Four notes on the base patch, two on FM, a master gain change and releases
// over 9600 frames.
inline RecordedTake performance_take() {
  return make_take({{0, note_on(0, 60)},
                    {0, note_on(1, 64)},
                    {700, note_on(0, 64)},
                    {1500, note_on(0, 67)},
                    {2000, engine_command::MasterGain{0.7f}},
                    {3000, note_on(1, 69)},
                    {3000, note_on(0, 72)},
                    {5000, note_off(0, 60)},
                    {6500, note_off(1, 64)},
                    {7000, note_off(0, 64)},
                    {8200, note_off(0, 67)}},
                   9600);
}

// Every kind of saved replacement, two of them at one frame and split by
// command index around the commands at that frame.
inline std::vector<SavedGraphReplacement> every_kind(const ReplayScene& s) {
  return {{s.sources, 3000, 6},
          {s.effects, 3000, 6},
          {s.patch, 4000, 7},
          {s.patch_with_effects, 7000, 9}};
}

struct Render {
  std::vector<float> left;
  std::vector<float> right;
  std::optional<RecordingError> error;
};

// Renders in blocks of `block` frames (the last one shorter) until the
// replay finishes; stops at the first block error.
template <class RenderBlock>
Render render_all(GraphReplay& replay, std::uint64_t block, RenderBlock&& render_block) {
  Render out;
  std::vector<float> left(block);
  std::vector<float> right(block);
  while (!graph_replay_is_finished(replay)) {
    const std::size_t n = std::min(block, graph_replay_remaining_frames(replay));
    auto rendered =
        render_block(replay, std::span<float>(left.data(), n), std::span<float>(right.data(), n));
    if (!rendered) {
      out.error = rendered.error();
      break;
    }
    out.left.insert(out.left.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    out.right.insert(out.right.end(), right.begin(),
                     right.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

inline Render render_offline(GraphReplay& replay, std::uint64_t block) {
  return render_all(replay, block, render_graph_replay_block_offline);
}

inline GraphReplay start_or_fail(PerformanceProject project, std::uint64_t capacity = 64) {
  auto replay = start_graph_replay(std::move(project), capacity);
  EXPECT_TRUE(replay.has_value()) << (replay ? "" : fmt_performance_project_error(replay.error()));
  return std::move(replay.value());
}

// Equal bit for bit: the first differing frame is named.
inline ::testing::AssertionResult same_bits(const Render& a, const Render& b) {
  if (a.left.size() != b.left.size() || a.right.size() != b.right.size()) {
    return ::testing::AssertionFailure() << "lengths " << a.left.size() << " and " << b.left.size();
  }
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a.left[i]) != std::bit_cast<std::uint32_t>(b.left[i]) ||
        std::bit_cast<std::uint32_t>(a.right[i]) != std::bit_cast<std::uint32_t>(b.right[i])) {
      return ::testing::AssertionFailure()
             << "frame " << i << ": " << a.left[i] << "/" << a.right[i] << " against " << b.left[i]
             << "/" << b.right[i];
    }
  }
  return ::testing::AssertionSuccess();
}

inline bool audible(const Render& r) {
  return std::any_of(r.left.begin(), r.left.end(), [](float v) { return v != 0.0f; });
}

// Reads `total` frames from a buffered output in chunks of `chunk`, each once
// the worker has produced it, as a device that never underruns would.
// Stops with `RenderFault` when the replay fails or a minute passes.
inline Render read_buffered(BufferedReplayOutput& output, std::uint64_t total,
                            std::uint64_t chunk) {
  Render out;
  std::vector<float> left(chunk);
  std::vector<float> right(chunk);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::uint64_t read = 0;
  while (read < total) {
    const std::size_t n = std::min(chunk, total - read);
    while (output.consumer.status().produced_frames < read + n) {
      if (output.status->failure.load(std::memory_order_relaxed) != 0 ||
          std::chrono::steady_clock::now() > deadline) {
        out.error = RecordingError::RenderFault;
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    output.consumer.render(std::span<float>(left.data(), n), std::span<float>(right.data(), n));
    out.left.insert(out.left.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    out.right.insert(out.right.end(), right.begin(),
                     right.begin() + static_cast<std::ptrdiff_t>(n));
    read += n;
  }
  return out;
}

}  // namespace veltrane::synth::replay_test
