// Voices rendered side by side: every lane of a group renders bit for bit
// what its voice renders alone, with voices starting, releasing and falling
// silent at different frames, at every vector level the processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"
#include "core/synth/presets/voicing_presets.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/runtime/wide/wide_epoch.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/render/voice_load.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

// When each voice starts, when its expression and gain start moving (in a
// program that moves them), and how it ends: released, or stopped (a quick
// fade that silences it inside a block). Some released voices start again
// while their release still sounds (0: never).
struct LanesNote {
  std::size_t start;
  std::size_t moves;
  std::size_t end;
  bool stops;
  std::size_t restart;
};

LanesNote lanes_note(std::size_t voice) {
  const std::size_t start = (voice * 29) % 300;
  const std::size_t end = start + 120 + (voice * 61) % 700;
  const bool stops = voice % 3 == 2;
  return LanesNote{start, start + 30 + (voice * 13) % 80, end, stops,
                   !stops && voice % 4 == 1 ? end + 40 + voice % 7 : 0};
}

constexpr std::size_t kLanesFrames = 1600;
constexpr std::size_t kLanesBlock = 256;

std::uint32_t lanes_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The next frame at which a note starts or ends after `frame`, within the
// block.
std::size_t lanes_next_event(std::size_t frame, std::size_t voices, bool moving) {
  std::size_t next = (frame / kLanesBlock + 1) * kLanesBlock;
  for (std::size_t i = 0; i < voices; ++i) {
    const LanesNote note = lanes_note(i);
    if (note.start > frame) next = std::min(next, note.start);
    if (moving && note.moves > frame) next = std::min(next, note.moves);
    if (note.end > frame) next = std::min(next, note.end);
    if (note.restart > frame) next = std::min(next, note.restart);
  }
  return std::min(next, kLanesFrames);
}

// With `moving_bank`, at its `moves` frame each voice but every third moves
// its filter bank's Q, output gain and first band centre toward targets of
// its own, over many samples of the next blocks.
void lanes_move_banks(std::vector<ModularVoice>& voices, std::size_t frame) {
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (lanes_note(i).moves != frame || i % 3 == 2) continue;
    ModularVoice& voice = voices[i];
    for (std::size_t n = 0; n < voice.nodes.size(); ++n) {
      const NodeRuntimeRecord& record = voice.nodes[n];
      if (!record.state.holds_state() || record.state.kind() != ProcessorKind::FilterBank) {
        continue;
      }
      const float shift = 0.1f * static_cast<float>(i % 4 + 1);
      const std::span<const float> controls = record.controls.values.span();
      set_node_control(voice, n, 1, ParameterValue::binary32(controls[1] + shift));
      set_node_control(voice, n, 5, ParameterValue::binary32(controls[5] - shift));
      set_node_control(voice, n, 22, ParameterValue::binary32(controls[22] * (1.0f + shift)));
    }
  }
}

// With `moving`, every fourth voice starts with a note expression, and at
// its `moves` frame each voice's channel expression (pitch bend and the
// other signals) and its gain and velocity amount take new targets of their
// own, so the smoothers of the lanes of one group move apart.
void lanes_events(std::vector<ModularVoice>& voices, std::size_t frame, bool moving) {
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const LanesNote note = lanes_note(i);
    const float velocity = 0.5f + 0.5f * static_cast<float>(i % 5) / 4;
    if (note.start == frame) {
      if (moving && i % 4 == 1) {
        start_voice_note(voices[i], voice_load::key_of(i), 0.0f, velocity,
                         ExpressionValues{0.25f * static_cast<float>(i % 3), 0.4f, 0.1f, 0.7f});
      } else {
        voices[i].start_key(voice_load::key_of(i), 0.0f, velocity);
      }
    }
    if (moving && note.moves == frame) {
      const float f = static_cast<float>(i % 7);
      modular_voice_set_expression(
          voices[i].performance,
          ExpressionValues{0.3f * f - 1.0f, 0.1f * f, 0.9f - 0.1f * f, 0.5f});
      VoiceConfig config = voices[i].voice_config;
      config.gain = 0.2f + 0.1f * f;
      config.velocity_amount = 0.15f * static_cast<float>(i % 5);
      set_voice_config(voices[i], config);
    }
    if (note.end == frame) {
      if (note.stops) {
        voices[i].stop();
      } else {
        voices[i].release();
      }
    }
    if (note.restart == frame && note.restart != 0) {
      voices[i].start_key(voice_load::key_of(i), 0.0f, 0.9f);
    }
  }
}

// The sounding voices in runs of `width`, each run one group.
void lanes_render(std::vector<ModularVoice>& voices, std::size_t width, std::span<float> left,
                  std::span<float> right) {
  std::vector<ModularVoice*> sounding;
  for (ModularVoice& voice : voices) {
    if (voice.is_sounding()) sounding.push_back(&voice);
  }
  veltrane::test::RealTimeScope real_time;
  for (std::size_t first = 0; first < sounding.size(); first += width) {
    const std::size_t count = std::min(width, sounding.size() - first);
    mix_voice_lanes(std::span<ModularVoice* const>(sounding.data() + first, count), left, right);
  }
}

// Each voice alone, added in voice order.
void lanes_render_alone(std::vector<ModularVoice>& voices, std::span<float> left,
                        std::span<float> right) {
  for (ModularVoice& voice : voices) {
    if (voice.is_sounding()) mix_voice_block(voice, left, right);
  }
}

struct LanesProgram {
  const char* name;
  Patch patch;
  // Whether the lane test moves the voices' expression and gain.
  bool moving = false;
  // Whether it moves the voices' filter bank settings.
  bool moving_bank = false;
};

// The benchmark voice and the base patch, as the voice benchmark plays them.
std::vector<LanesProgram> lanes_programs() {
  std::vector<LanesProgram> programs;
  if (auto ladder = decode_patch_json(voice_load::kLadderVoicePatch)) {
    programs.push_back({"ladder voice", std::move(*ladder)});
  }
  programs.push_back({"base patch", build_preset_modular_warm_poly()});
  // The base patch's kinds in their other forms: pulse and triangle
  // oscillators and a highpass filter.
  Patch forms = build_preset_modular_warm_poly();
  forms.nodes[0].kind = NodeKind{NodeKind::Oscillator{Waveform::Pulse}};
  forms.nodes[1].kind = NodeKind{NodeKind::Oscillator{Waveform::Triangle}};
  forms.nodes[3].kind = NodeKind{NodeKind::Filter{FilterMode::Highpass}};
  programs.push_back({"base patch forms", std::move(forms)});
  // The filter's envelope settles within a few milliseconds, so lanes that
  // retune and lanes that hold their cutoff share samples; an oscillator
  // moves the resonance alone.
  Patch settling = build_preset_modular_warm_poly();
  presets::set_values(settling.nodes[4], {{presets::key(ParameterKind::Attack), 1.0f},
                                          {presets::key(ParameterKind::Decay), 3.0f}});
  settling.cables.push_back(presets::preset_cable(2, 0, 4, 2, 0.2f));
  programs.push_back({"settling filter envelope", std::move(settling)});
  // Saw 1 drives the filter envelope's gate, so in every lane the gate rises
  // and falls inside blocks, from any stage.
  Patch gated = build_preset_modular_warm_poly();
  gated.cables.push_back(presets::preset_cable(1, 0, 5, 0, 2.0f));
  programs.push_back({"gated filter envelope", std::move(gated)});
  // Performance, trigger delay, vca and math nodes beside the base patch's.
  programs.push_back({"clocked control bank", build_preset_clocked_control_bank()});
  // The base patch with each lane's pitch bend, expression, gain and
  // velocity amount moving on its own, and lanes reading a note expression.
  programs.push_back({"moving expression", build_preset_modular_warm_poly(), true});
  // All four mixer inputs sounding at unequal gains, and the output's
  // balance off centre, so each channel takes its own square root.
  Patch mixing = build_preset_modular_warm_poly();
  presets::set_values(mixing.nodes[2], {{presets::key(ParameterKind::Gain1), 0.7f},
                                        {presets::key(ParameterKind::Gain2), -0.3f},
                                        {presets::key(ParameterKind::Gain3), 0.45f},
                                        {presets::key(ParameterKind::Gain4), 0.2f}});
  presets::set_values(mixing.nodes[5], {{presets::key(ParameterKind::Gain), 0.8f},
                                        {presets::key(ParameterKind::Pan), 0.3f}});
  mixing.cables.push_back(presets::preset_cable(1, 0, 3, 2));
  mixing.cables.push_back(presets::preset_cable(5, 0, 3, 3));
  programs.push_back({"four-input mix", std::move(mixing)});
  // The base patch four times oversampled: each lane makes its frame every
  // sub-sample, its key-tracking filter read from the columns.
  Patch oversampled = build_preset_modular_warm_poly();
  oversampled.quality = RenderQuality::X4;
  programs.push_back({"base patch oversampled", std::move(oversampled)});
  // The program's first sound in binary32 signals: its filter bank's lanes
  // step side by side, an LFO moving one band's level.
  programs.push_back({"first sound", build_preset_modular_spectral_voice()});
  // Its LFO also moves the bank's tuning, so its settings move every sample.
  Patch retuned = build_preset_modular_spectral_voice();
  retuned.cables.push_back(presets::preset_cable(5, 0, 4, 1, 2.0f));
  programs.push_back({"first sound, bank tuning moved", std::move(retuned)});
  // Its banks' settings move toward new targets from inside a block in
  // some lanes, while the other lanes' stay as they are.
  programs.push_back(
      {"first sound, bank settings moving", build_preset_modular_spectral_voice(), false, true});
  return programs;
}

std::vector<cpu::VectorLevel> lanes_levels() {
  std::vector<cpu::VectorLevel> levels;
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    levels.push_back(static_cast<cpu::VectorLevel>(level));
  }
  return levels;
}

TEST(VoiceLanesTest, EveryLaneRendersItsVoiceAloneAtEveryLevel) {
  const std::vector<LanesProgram> programs = lanes_programs();
  ASSERT_EQ(programs.size(), 12u);
  for (const LanesProgram& entry : programs) {
    test::VoiceFixture fixture(entry.patch);
    for (const cpu::VectorLevel level : lanes_levels()) {
      const cpu::ScopedVectorLevelLimit limit(level);
      for (const std::size_t width : {voice_lane_width(level), kMaxVoiceLanes}) {
        for (const std::size_t count : {1, 3, 4, 5, 8, 17, 64}) {
          const std::string name = std::string(entry.name) + " at " +
                                   cpu::vector_level_name(level) + ", groups of " +
                                   std::to_string(width) + ", " + std::to_string(count) + " voices";
          SCOPED_TRACE(name);
          std::vector<ModularVoice> grouped;
          std::vector<ModularVoice> alone;
          for (std::size_t i = 0; i < count; ++i) {
            grouped.push_back(fixture.voice(i));
            alone.push_back(fixture.voice(i));
          }
          ASSERT_TRUE(voices_share_lanes(grouped[0], grouped[count - 1]));
          std::vector<float> left(kLanesFrames), right(kLanesFrames);
          std::vector<float> left_alone(kLanesFrames), right_alone(kLanesFrames);
          std::size_t frame = 0;
          while (frame < kLanesFrames) {
            lanes_events(grouped, frame, entry.moving);
            lanes_events(alone, frame, entry.moving);
            if (entry.moving_bank) {
              lanes_move_banks(grouped, frame);
              lanes_move_banks(alone, frame);
            }
            const std::size_t next =
                lanes_next_event(frame, count, entry.moving || entry.moving_bank);
            const std::size_t length = next - frame;
            lanes_render(grouped, width, std::span(left).subspan(frame, length),
                         std::span(right).subspan(frame, length));
            lanes_render_alone(alone, std::span(left_alone).subspan(frame, length),
                               std::span(right_alone).subspan(frame, length));
            for (std::size_t i = 0; i < count; ++i) {
              ASSERT_EQ(grouped[i].is_sounding(), alone[i].is_sounding())
                  << "voice " << i << " at frame " << next;
              for (std::size_t s = 0; s < alone[i].slots.size(); ++s) {
                ASSERT_EQ(lanes_bits(grouped[i].slots[s]), lanes_bits(alone[i].slots[s]))
                    << "voice " << i << " slot " << s << " at frame " << next;
              }
            }
            frame = next;
          }
          bool heard = false;
          for (std::size_t f = 0; f < kLanesFrames; ++f) {
            ASSERT_EQ(lanes_bits(left[f]), lanes_bits(left_alone[f])) << "left frame " << f;
            ASSERT_EQ(lanes_bits(right[f]), lanes_bits(right_alone[f])) << "right frame " << f;
            heard = heard || left[f] != 0.0f;
          }
          EXPECT_TRUE(heard);
        }
      }
    }
  }
}

// The program's first sound as the factory delivers it (binary64 signals,
// four times oversampled): wide voices in groups of the level's binary64
// lanes, of the widest register's and of the pool's capacity (split into
// groups of the level's width), each lane bit for bit its voice alone,
// binary64 signal slots included.
TEST(VoiceLanesTest, WideFirstSoundLanesRenderAsVoicesAlone) {
  test::VoiceFixture fixture(sound::build_factory_sound_document(4, std::nullopt));
  for (const cpu::VectorLevel level : lanes_levels()) {
    const cpu::ScopedVectorLevelLimit limit(level);
    for (const std::size_t width : {wide_lane_width(level), kMaxWideLanes, kMaxVoiceLanes}) {
      for (const std::size_t count : {1, 3, 4, 5, 8, 17}) {
        SCOPED_TRACE(std::string("wide first sound at ") + cpu::vector_level_name(level) +
                     ", groups of " + std::to_string(width) + ", " + std::to_string(count) +
                     " voices");
        std::vector<ModularVoice> grouped;
        std::vector<ModularVoice> alone;
        for (std::size_t i = 0; i < count; ++i) {
          grouped.push_back(fixture.voice(i));
          alone.push_back(fixture.voice(i));
        }
        ASSERT_NE(grouped[0].wide, nullptr);
        ASSERT_TRUE(wide_voices_share_lanes(grouped[0], grouped[count - 1]));
        if (count > 1 && level != cpu::VectorLevel::Scalar) {
          // The group does form: otherwise voices alone would be compared
          // with voices alone.
          auto pass = std::make_unique<WidePass>();
          auto lanes = std::make_unique<WideLanes>();
          std::vector<ModularVoice*> pair{&grouped[0], &grouped[1]};
          EXPECT_TRUE(resolve_wide_lanes(pair, *pass, *lanes));
        }
        std::vector<float> left(kLanesFrames), right(kLanesFrames);
        std::vector<float> left_alone(kLanesFrames), right_alone(kLanesFrames);
        std::size_t frame = 0;
        while (frame < kLanesFrames) {
          lanes_events(grouped, frame, false);
          lanes_events(alone, frame, false);
          const std::size_t next = lanes_next_event(frame, count, false);
          const std::size_t length = next - frame;
          lanes_render(grouped, width, std::span(left).subspan(frame, length),
                       std::span(right).subspan(frame, length));
          lanes_render_alone(alone, std::span(left_alone).subspan(frame, length),
                             std::span(right_alone).subspan(frame, length));
          for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(grouped[i].is_sounding(), alone[i].is_sounding())
                << "voice " << i << " at frame " << next;
            for (std::size_t s = 0; s < alone[i].wide->slots.size(); ++s) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[i].wide->slots[s]),
                        std::bit_cast<std::uint64_t>(alone[i].wide->slots[s]))
                  << "voice " << i << " slot " << s << " at frame " << next;
            }
          }
          frame = next;
        }
        bool heard = false;
        for (std::size_t f = 0; f < kLanesFrames; ++f) {
          ASSERT_EQ(lanes_bits(left[f]), lanes_bits(left_alone[f])) << "left frame " << f;
          ASSERT_EQ(lanes_bits(right[f]), lanes_bits(right_alone[f])) << "right frame " << f;
          heard = heard || left[f] != 0.0f;
        }
        EXPECT_TRUE(heard);
      }
    }
  }
}

// Voices of another program, or of a shape that steps alone, do not join
// a group; a mixed list still renders each voice as it would alone.
TEST(VoiceLanesTest, VoicesOfAnotherShapeRenderAlone) {
  const auto ladder = decode_patch_json(voice_load::kLadderVoicePatch);
  ASSERT_TRUE(ladder.has_value());
  test::VoiceFixture ladder_fixture(*ladder);
  test::VoiceFixture mono_fixture(test::mono_performance_patch());
  test::VoiceFixture other_fixture(*ladder);
  ModularVoice a = ladder_fixture.voice(0);
  ModularVoice mono = mono_fixture.voice(1);
  ModularVoice other = other_fixture.voice(2);
  EXPECT_TRUE(voices_share_lanes(a, a));
  EXPECT_FALSE(voices_share_lanes(mono, mono));
  EXPECT_FALSE(voices_share_lanes(a, other));

  ModularVoice a_alone = ladder_fixture.voice(0);
  ModularVoice mono_alone = mono_fixture.voice(1);
  ModularVoice other_alone = other_fixture.voice(2);
  std::vector<ModularVoice*> mixed{&a, &mono, &other};
  std::vector<ModularVoice*> reference{&a_alone, &mono_alone, &other_alone};
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    mixed[i]->start_key(static_cast<std::uint8_t>(48 + i), 0.0f, 0.8f);
    reference[i]->start_key(static_cast<std::uint8_t>(48 + i), 0.0f, 0.8f);
  }
  std::vector<float> left(512), right(512), left_alone(512), right_alone(512);
  mix_voice_lanes(mixed, left, right);
  for (ModularVoice* voice : reference) mix_voice_block(*voice, left_alone, right_alone);
  for (std::size_t f = 0; f < left.size(); ++f) {
    ASSERT_EQ(lanes_bits(left[f]), lanes_bits(left_alone[f])) << "frame " << f;
    ASSERT_EQ(lanes_bits(right[f]), lanes_bits(right_alone[f])) << "frame " << f;
  }
}

// The whole engine playing 40 notes that start and end inside its blocks:
// its voice pool renders them in groups at each vector level and, as the
// reference, every voice alone in the scalar path, and every output byte is
// the same.
std::vector<float> lanes_engine_output(const SharedProgram& program) {
  auto engine = voice_load::engine_of(program.clone());
  if (!engine) {
    ADD_FAILURE() << "the engine does not build";
    return {};
  }
  constexpr std::size_t kNotes = 40;
  std::vector<float> output;
  std::vector<float> left(kLanesBlock), right(kLanesBlock);
  for (std::size_t block = 0; block < kLanesFrames / kLanesBlock * 2; ++block) {
    std::vector<std::pair<std::uint64_t, TimedCommand>> events;
    for (std::size_t i = 0; i < kNotes; ++i) {
      const LanesNote note = lanes_note(i);
      const std::uint8_t key = voice_load::key_of(i);
      if (note.start / kLanesBlock == block) {
        events.push_back({note.start % kLanesBlock,
                          {engine_command::Note{0, {NoteCommand::NoteOn{key, 0.0f, 0.7f}}},
                           note.start % kLanesBlock}});
      }
      if (note.end / kLanesBlock == block) {
        events.push_back(
            {note.end % kLanesBlock,
             {engine_command::Note{0, {NoteCommand::NoteOff{key}}}, note.end % kLanesBlock}});
      }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TimedCommand> commands;
    for (auto& event : events) commands.push_back(std::move(event.second));
    render_block(*engine, left, right, commands);
    output.insert(output.end(), left.begin(), left.end());
    output.insert(output.end(), right.begin(), right.end());
  }
  return output;
}

TEST(VoiceLanesTest, TheEngineRendersGroupedVoicesAsVoicesAlone) {
  for (const LanesProgram& entry : lanes_programs()) {
    SharedProgram program = test::compile_voice_program(entry.patch);
    std::vector<float> alone;
    {
      const cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
      const ScopedVoicesAlone voices_alone;
      ASSERT_EQ(ModularVoice::lane_width(), 1u);
      alone = lanes_engine_output(program);
    }
    for (const cpu::VectorLevel level : lanes_levels()) {
      const cpu::ScopedVectorLevelLimit limit(level);
      ASSERT_GT(ModularVoice::lane_width(), 1u);
      SCOPED_TRACE(std::string(entry.name) + " at " + cpu::vector_level_name(level) +
                   ", groups of " + std::to_string(ModularVoice::lane_width()));
      const std::vector<float> grouped = lanes_engine_output(program);
      ASSERT_EQ(grouped.size(), alone.size());
      bool heard = false;
      for (std::size_t i = 0; i < grouped.size(); ++i) {
        ASSERT_EQ(lanes_bits(grouped[i]), lanes_bits(alone[i])) << "sample " << i;
        heard = heard || grouped[i] != 0.0f;
      }
      EXPECT_TRUE(heard);
    }
  }
}

// The engine playing the wide first sound: its pool groups the wide voices
// at each level as it chooses, and every output byte is the voices' alone.
TEST(VoiceLanesTest, TheEngineRendersGroupedWideVoicesAsVoicesAlone) {
  SharedProgram program =
      test::compile_voice_program(sound::build_factory_sound_document(4, std::nullopt));
  ASSERT_TRUE(program->wide_signals());
  std::vector<float> alone;
  {
    const cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
    const ScopedVoicesAlone voices_alone;
    alone = lanes_engine_output(program);
  }
  for (const cpu::VectorLevel level : lanes_levels()) {
    const cpu::ScopedVectorLevelLimit limit(level);
    SCOPED_TRACE(std::string("wide first sound at ") + cpu::vector_level_name(level));
    const std::vector<float> grouped = lanes_engine_output(program);
    ASSERT_EQ(grouped.size(), alone.size());
    bool heard = false;
    for (std::size_t i = 0; i < grouped.size(); ++i) {
      ASSERT_EQ(lanes_bits(grouped[i]), lanes_bits(alone[i])) << "sample " << i;
      heard = heard || grouped[i] != 0.0f;
    }
    EXPECT_TRUE(heard);
  }
}

}  // namespace
}  // namespace veltrane::synth
