// Projects for the control replay tests: the replay scene's notes with the
// filter cutoff of track 0 set once, at a frame of the caller's choice.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/synth/control_replay/control_revision.hpp"
#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane::synth::control_replay_test {

using namespace replay_test;
using Commands = std::vector<std::pair<std::uint64_t, EngineCommand>>;

// The key pairs a node id with a parameter, so it finds a control only where the track's patch has
// a cutoff on node 4.
inline const ParameterKey kCutoff{4, ParameterId::fixed(ParameterKind::Cutoff)};

inline engine_command::Params set_parameter(std::uint8_t track, ParameterKey key, float value) {
  return {track, InstrumentParams{ModularParamChange{ParameterChange{key, value}}}};
}

// The sort must be stable: commands on one frame keep the order they were pushed in, so a later
// push acts later.
inline void sort_by_frame(Commands& commands) {
  std::stable_sort(commands.begin(), commands.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Ten commands in all. With the default frame the cutoff lands at index 2, behind both notes at 0,
// and the note at 700 at index 3. Moving the cutoff shifts these indices, and with them the
// command_index that saved replacements need.
inline Commands playing(float cutoff, std::uint64_t cutoff_frame = 500) {
  Commands commands{{0, note_on(0, 60)},     {0, note_on(1, 64)},     {700, note_on(0, 64)},
                    {1500, note_on(0, 67)},  {3000, note_on(1, 69)},  {5000, note_off(0, 60)},
                    {6500, note_off(1, 64)}, {7000, note_off(0, 64)}, {8200, note_off(0, 67)}};
  commands.push_back({cutoff_frame, set_parameter(0, kCutoff, cutoff)});
  sort_by_frame(commands);
  return commands;
}

// Expects commands already sorted by frame, with each entry's command_index counted in that order.
inline std::shared_ptr<const PerformanceProject> shared_project(
    const ReplayScene& s, Commands commands, std::vector<SavedGraphReplacement> entries = {}) {
  return std::make_shared<const PerformanceProject>(
      s.project(make_take(std::move(commands), 9600), std::move(entries)));
}

// Sets only the block size; the other limits keep their defaults.
inline ControlRevisionRequest budgets(std::uint64_t block_frames) {
  ControlRevisionRequest request;
  request.block_frames = block_frames;
  return request;
}

}  // namespace veltrane::synth::control_replay_test
