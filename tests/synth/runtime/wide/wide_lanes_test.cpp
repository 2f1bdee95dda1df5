// Wide voices side by side: the factory's first sound (binary64 signals,
// four times oversampled) rendered by groups of lanes against the same
// voices rendered alone, with notes started, released, stopped and taken
// over and controls moved at different frames, at every vector level the
// processor has. The
// mixed buffers, each voice's signal slots and whether it sounds are
// compared bit for bit after every segment; the grouped side runs inside the
// real-time scope (no allocation, no lock).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/utility/utility.hpp"
#include "core/synth/patch/routing.hpp"
#include "core/synth/performance/performance_signals.hpp"
#include "core/synth/runtime/wide/wide_cable_sum.hpp"
#include "core/synth/runtime/wide/wide_epoch.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

enum class WideLaneEventKind { Start, Release, Stop, Retune, Balance, MoveBank, Express };

struct WideLaneEvent {
  std::size_t frame;
  std::size_t voice;
  WideLaneEventKind kind;
  std::uint8_t key;
};

constexpr std::size_t kWideLaneFrames = 2600;

// Voice j starts at its own frame, most release at their own frames (a few
// inside the block the group renders, none on a shared frame), one stops
// with the quick fade, and voice 0 is taken over by a new note while its
// first one still sounds.
std::vector<WideLaneEvent> wide_lane_events(std::size_t voices) {
  std::vector<WideLaneEvent> events;
  for (std::size_t j = 0; j < voices; ++j) {
    const std::size_t start = (j * 53) % 311;
    const auto key = static_cast<std::uint8_t>(40 + (j * 7) % 40);
    events.push_back({start, j, WideLaneEventKind::Start, key});
    if (j % 4 == 3) {
      events.push_back({start + 700 + j * 11, j, WideLaneEventKind::Stop, 0});
    } else if (j % 3 != 1) {
      events.push_back({start + 400 + j * 29, j, WideLaneEventKind::Release, 0});
    }
  }
  // Every node's first control moves toward a new target while the voices
  // sound, in some voices only, so the lanes' controls differ.
  for (std::size_t j = 0; j < voices; j += 2) {
    events.push_back({900 + j * 37, j, WideLaneEventKind::Retune, 0});
  }
  // Others' controls differ from the start and have settled by the later
  // blocks, where the group's controls cannot move.
  for (std::size_t j = 1; j < voices; j += 2) {
    events.push_back({0, j, WideLaneEventKind::Retune, 0});
  }
  // The output's balance differs between lanes, moving in some.
  for (std::size_t j = 0; j < voices; ++j) {
    events.push_back({j % 3 == 0 ? 0 : 600 + j * 13, j, WideLaneEventKind::Balance,
                      static_cast<std::uint8_t>(j % 5)});
  }
  events.push_back({1500, 0, WideLaneEventKind::Start, 91});
  events.push_back({1900, 0, WideLaneEventKind::Release, 0});
  std::stable_sort(
      events.begin(), events.end(),
      [](const WideLaneEvent& a, const WideLaneEvent& b) { return a.frame < b.frame; });
  return events;
}

void apply_wide_lane_event(ModularVoice& voice, const WideLaneEvent& event) {
  switch (event.kind) {
    case WideLaneEventKind::Start:
      start_voice_note(voice, event.key, 0.0f, 0.85f);
      break;
    case WideLaneEventKind::Release:
      release_voice(voice);
      break;
    case WideLaneEventKind::Stop:
      fade_voice(voice);
      break;
    case WideLaneEventKind::Retune:
      for (std::size_t i = 0; i < voice.nodes.size(); ++i) {
        const NodeRuntimeRecord& record = voice.nodes[i];
        if (!record.state.holds_state() || record.controls.values.size() == 0) continue;
        const float value = record.controls.values[0];
        if (value != 0.0f) set_node_control(voice, i, 0, ParameterValue::binary32(value * 0.9f));
      }
      break;
    case WideLaneEventKind::Balance:
      for (std::size_t i = 0; i < voice.nodes.size(); ++i) {
        const ProcessorState& state = voice.nodes[i].state;
        if (!state.holds_state() || state.kind() != ProcessorKind::Utility ||
            ProcessorStateAccess::get<ProcessorKind::Utility>(state).kind !=
                UtilitySubKind::Output) {
          continue;
        }
        const float balance = 0.2f * static_cast<float>(event.key) - 0.4f;
        set_node_control(voice, i, 1, ParameterValue::binary32(balance));
      }
      break;
    case WideLaneEventKind::Express: {
      // The channel's pitch bend and other signals take new targets, which
      // their smoothers reach over the next blocks.
      const float f = static_cast<float>(event.key);
      modular_voice_set_expression(
          voice.performance, ExpressionValues{0.3f * f - 1.0f, 0.1f * f, 0.9f - 0.1f * f, 0.5f});
      break;
    }
    case WideLaneEventKind::MoveBank:
      // The filter bank's Q, output gain and first band centre move toward
      // new targets, over many sub-samples of the next blocks.
      for (std::size_t i = 0; i < voice.nodes.size(); ++i) {
        const NodeRuntimeRecord& record = voice.nodes[i];
        if (!record.state.holds_state() || record.state.kind() != ProcessorKind::FilterBank) {
          continue;
        }
        const float shift = 0.1f * static_cast<float>(event.key + 1);
        set_node_control(voice, i, 1, ParameterValue::binary32(record.controls.values[1] + shift));
        set_node_control(voice, i, 5, ParameterValue::binary32(record.controls.values[5] - shift));
        set_node_control(voice, i, 22,
                         ParameterValue::binary32(record.controls.values[22] * (1.0f + shift)));
      }
      break;
  }
}

// Every voice starts near the beginning and holds; the filter banks of some
// move their settings at their own frames, inside a block and at its start,
// while the others' stay: a lane whose settings move may not keep them.
std::vector<WideLaneEvent> moving_bank_events(std::size_t voices) {
  std::vector<WideLaneEvent> events;
  for (std::size_t j = 0; j < voices; ++j) {
    events.push_back(
        {(j * 17) % 61, j, WideLaneEventKind::Start, static_cast<std::uint8_t>(45 + (j * 5) % 30)});
    if (j % 3 != 2) {
      events.push_back({j % 2 == 0 ? 384 : 300 + j * 23, j, WideLaneEventKind::MoveBank,
                        static_cast<std::uint8_t>(j % 4)});
    }
  }
  events.push_back({1280, 1, WideLaneEventKind::MoveBank, 2});
  std::stable_sort(
      events.begin(), events.end(),
      [](const WideLaneEvent& a, const WideLaneEvent& b) { return a.frame < b.frame; });
  return events;
}

// Every voice starts near the beginning and is soon released, each at its
// own frame, so that each falls silent inside a block the group renders
// while the others sound on.
std::vector<WideLaneEvent> falling_silent_events(std::size_t voices) {
  std::vector<WideLaneEvent> events;
  for (std::size_t j = 0; j < voices; ++j) {
    events.push_back(
        {(j * 13) % 97, j, WideLaneEventKind::Start, static_cast<std::uint8_t>(50 + (j * 3) % 20)});
    events.push_back({150 + j * 37, j, WideLaneEventKind::Release, 0});
  }
  std::stable_sort(
      events.begin(), events.end(),
      [](const WideLaneEvent& a, const WideLaneEvent& b) { return a.frame < b.frame; });
  return events;
}

// Every voice starts near the beginning and holds; the expression of some
// moves at their own frames, inside a block and at its start, while the
// others' stays settled: a lane whose signals or pitch move may not keep
// its frame.
std::vector<WideLaneEvent> moving_expression_events(std::size_t voices) {
  std::vector<WideLaneEvent> events;
  for (std::size_t j = 0; j < voices; ++j) {
    events.push_back(
        {(j * 13) % 47, j, WideLaneEventKind::Start, static_cast<std::uint8_t>(50 + (j * 3) % 20)});
    if (j % 3 != 1) {
      events.push_back({j % 2 == 0 ? 512 : 350 + j * 19, j, WideLaneEventKind::Express,
                        static_cast<std::uint8_t>(j % 7)});
    }
  }
  events.push_back({1400, 2, WideLaneEventKind::Express, 3});
  std::stable_sort(
      events.begin(), events.end(),
      [](const WideLaneEvent& a, const WideLaneEvent& b) { return a.frame < b.frame; });
  return events;
}

// The voice pool's order: the sounding voices, in groups of at most its
// capacity, a single voice alone.
void render_as_the_pool(std::vector<ModularVoice>& voices, std::span<float> left,
                        std::span<float> right) {
  std::vector<ModularVoice*> sounding;
  for (ModularVoice& voice : voices) {
    if (voice.is_sounding()) sounding.push_back(&voice);
  }
  veltrane::test::RealTimeScope scope;
  for (std::size_t at = 0; at < sounding.size(); at += 16) {
    const std::span<ModularVoice* const> group(sounding.data() + at,
                                               std::min<std::size_t>(16, sounding.size() - at));
    if (group.size() == 1) {
      group[0]->render(left, right, left.size());
    } else {
      ModularVoice::render_lanes(group, left, right, left.size());
    }
  }
}

void render_alone(std::vector<ModularVoice>& voices, std::span<float> left,
                  std::span<float> right) {
  for (ModularVoice& voice : voices) {
    if (voice.is_sounding()) voice.render(left, right, left.size());
  }
}

// Whether every filter bank of `a` holds the bits of `b`'s: its packed
// design and states and its last settings (a group keeps them aside for the
// block and must hand them back, also before a voice that stops is reset).
bool same_filter_banks(const ModularVoice& a, const ModularVoice& b) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const ProcessorState& x = a.nodes[i].state;
    const ProcessorState& y = b.nodes[i].state;
    if (!x.holds_state() || x.kind() != ProcessorKind::FilterBank) continue;
    if (!y.holds_state() || y.kind() != ProcessorKind::FilterBank) return false;
    const FilterBankNodeState& p = ProcessorStateAccess::get<ProcessorKind::FilterBank>(x);
    const FilterBankNodeState& q = ProcessorStateAccess::get<ProcessorKind::FilterBank>(y);
    if (std::memcmp(&p.packed, &q.packed, sizeof p.packed) != 0 ||
        std::memcmp(&p.bank.settings, &q.bank.settings, sizeof p.bank.settings) != 0) {
      return false;
    }
  }
  return true;
}

std::vector<cpu::VectorLevel> wide_lane_levels() {
  std::vector<cpu::VectorLevel> levels;
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    levels.push_back(static_cast<cpu::VectorLevel>(level));
  }
  return levels;
}

// How the first sound is changed for a test: as the factory delivers it, or
// with one of its filter bank's band outputs also cabled into the output's
// right input (a band output that a gather reads every sub-sample).
enum class FirstSoundEdit { None, BandToOutput };

// Renders the first sound's voices through `events` in groups and alone at
// every level, for each count of voices, comparing after every segment.
// A `release_ms` above 0 replaces the sound's voice envelope release.
void expect_lanes_render_as_voices_alone(std::vector<WideLaneEvent> (*make_events)(std::size_t),
                                         std::initializer_list<std::size_t> counts,
                                         float release_ms = 0.0f,
                                         FirstSoundEdit edit = FirstSoundEdit::None) {
  Patch patch = sound::build_factory_sound_document(4, std::nullopt);
  if (release_ms > 0.0f) patch.voice.envelope.release_ms = release_ms;
  if (edit == FirstSoundEdit::BandToOutput) {
    // The bank is node 4 and the output node 6; band 6 is output 6. The
    // cable takes the sound's own mapping precision.
    Cable band{{4, 6}, {6, 1}, MappingValue::binary64(0.5), MappingValue::binary64(0.0)};
    patch.cables.push_back(band);
  }
  const test::VoiceFixture f(patch);
  for (const cpu::VectorLevel level : wide_lane_levels()) {
    for (const std::size_t count : counts) {
      SCOPED_TRACE(std::string(cpu::vector_level_name(level)) + ", " + std::to_string(count) +
                   " voices");
      cpu::ScopedVectorLevelLimit limit(level);
      std::vector<ModularVoice> grouped;
      std::vector<ModularVoice> alone;
      for (std::size_t j = 0; j < count; ++j) {
        grouped.push_back(f.voice(j));
        alone.push_back(f.voice(j));
      }
      ASSERT_NE(grouped[0].wide, nullptr);
      const std::vector<WideLaneEvent> events = make_events(count);
      std::set<std::size_t> cuts{kWideLaneFrames};
      for (const WideLaneEvent& event : events) cuts.insert(event.frame);
      // Blocks of at most 128 frames between the events.
      for (std::size_t frame = 0; frame < kWideLaneFrames; frame += 128) cuts.insert(frame);
      std::size_t next_event = 0;
      std::size_t frame = 0;
      bool grouped_once = false;
      for (const std::size_t cut : cuts) {
        while (next_event < events.size() && events[next_event].frame == frame) {
          apply_wide_lane_event(grouped[events[next_event].voice], events[next_event]);
          apply_wide_lane_event(alone[events[next_event].voice], events[next_event]);
          ++next_event;
        }
        if (cut == frame) continue;
        const std::size_t frames = cut - frame;
        if (level != cpu::VectorLevel::Scalar && count > 1 && !grouped_once) {
          std::vector<ModularVoice*> sounding;
          for (ModularVoice& voice : grouped) {
            if (voice.is_sounding()) sounding.push_back(&voice);
          }
          if (sounding.size() > 1) {
            // The group does form: the test would otherwise compare voices
            // alone with voices alone.
            EXPECT_TRUE(wide_voices_share_lanes(*sounding[0], *sounding[1]));
            auto pass = std::make_unique<WidePass>();
            auto lanes = std::make_unique<WideLanes>();
            EXPECT_TRUE(resolve_wide_lanes(std::span<ModularVoice* const>(sounding.data(), 2),
                                           *pass, *lanes));
            grouped_once = true;
          }
        }
        std::vector<float> group_left(frames, 0.25f), group_right(frames, -0.5f);
        std::vector<float> alone_left(frames, 0.25f), alone_right(frames, -0.5f);
        render_as_the_pool(grouped, group_left, group_right);
        render_alone(alone, alone_left, alone_right);
        const std::string where = "frames " + std::to_string(frame) + ".." + std::to_string(cut);
        for (std::size_t i = 0; i < frames; ++i) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(group_left[i]),
                    std::bit_cast<std::uint32_t>(alone_left[i]))
              << where << " left frame " << i;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(group_right[i]),
                    std::bit_cast<std::uint32_t>(alone_right[i]))
              << where << " right frame " << i;
        }
        for (std::size_t j = 0; j < count; ++j) {
          ASSERT_EQ(grouped[j].is_sounding(), alone[j].is_sounding()) << where << " voice " << j;
          for (std::size_t s = 0; s < grouped[j].wide->slots.size(); ++s) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[j].wide->slots[s]),
                      std::bit_cast<std::uint64_t>(alone[j].wide->slots[s]))
                << where << " voice " << j << " slot " << s;
          }
          ASSERT_TRUE(same_filter_banks(grouped[j], alone[j])) << where << " voice " << j;
        }
        frame = cut;
      }
      EXPECT_EQ(level == cpu::VectorLevel::Scalar || count == 1, !grouped_once);
    }
  }
}

TEST(WideLanes, EachLaneRendersAsItsVoiceAlone) {
  expect_lanes_render_as_voices_alone(wide_lane_events, {1u, 3u, 4u, 5u, 8u, 17u});
}

// A bank whose settings move within a block is updated on every sub-sample
// as the voice alone updates it; one whose settings stay keeps them.
// A lane whose pitch bend and other signals move makes its frame on every
// sub-sample as the voice alone does; one whose signals have settled keeps
// it.
TEST(WideLanes, AMovingExpressionRendersAsItsVoiceAlone) {
  expect_lanes_render_as_voices_alone(moving_expression_events, {4u, 6u});
}

// A lane that falls silent inside a block hands its voice the values the
// group held for it, as the voice alone leaves them.
TEST(WideLanes, ALaneThatFallsSilentRendersAsItsVoiceAlone) {
  expect_lanes_render_as_voices_alone(falling_silent_events, {4u, 6u}, 5.0f);
}

TEST(WideLanes, AFilterBankWhoseSettingsMoveRendersAsItsVoiceAlone) {
  expect_lanes_render_as_voices_alone(moving_bank_events, {4u, 6u});
}

// A group's filter banks keep their band outputs aside for the block only
// where nothing reads them: a band output cabled on is in every lane's slot
// on every sub-sample, as the voice alone leaves it.
TEST(WideLanes, AFilterBankBandOutputThatIsReadRendersAsItsVoiceAlone) {
  expect_lanes_render_as_voices_alone(wide_lane_events, {3u, 8u}, 0.0f,
                                      FirstSoundEdit::BandToOutput);
  expect_lanes_render_as_voices_alone(falling_silent_events, {6u}, 5.0f,
                                      FirstSoundEdit::BandToOutput);
}

// Voices of another shape or program never join a wide group: each renders
// alone, and the group refuses them.
TEST(WideLanes, RefusesVoicesThatCannotShareLanes) {
  const test::VoiceFixture f(sound::build_factory_sound_document(4, std::nullopt));
  const test::VoiceFixture other(sound::build_factory_sound_document(2, std::nullopt));
  ModularVoice a = f.voice(0);
  ModularVoice b = f.voice(1);
  ModularVoice c = other.voice(2);
  EXPECT_TRUE(wide_voices_share_lanes(a, b));
  EXPECT_FALSE(wide_voices_share_lanes(a, c));
  std::array<ModularVoice*, 2> mixed{&a, &c};
  auto pass = std::make_unique<WidePass>();
  auto lanes = std::make_unique<WideLanes>();
  EXPECT_FALSE(resolve_wide_lanes(mixed, *pass, *lanes));
  std::array<ModularVoice*, kMaxWideLanes + 1> many{};
  std::vector<ModularVoice> voices;
  for (std::size_t j = 0; j < many.size(); ++j) voices.push_back(f.voice(j));
  for (std::size_t j = 0; j < many.size(); ++j) many[j] = &voices[j];
  EXPECT_FALSE(resolve_wide_lanes(many, *pass, *lanes));
  EXPECT_TRUE(resolve_wide_lanes(std::span<ModularVoice* const>(many.data(), kMaxWideLanes), *pass,
                                 *lanes));
  EXPECT_EQ(wide_lane_width(cpu::VectorLevel::Scalar), 1u);
  EXPECT_EQ(wide_lane_width(cpu::VectorLevel::Sse41), 2u);
  EXPECT_EQ(wide_lane_width(cpu::VectorLevel::Avx2), 4u);
  EXPECT_EQ(wide_lane_width(cpu::VectorLevel::Avx512f), 8u);
}

// A cable of scale 1 and offset +0 alone in its input is gathered as its
// value plus +0: the sum both forms make of it, sanitised, has those bits for
// every kind of value.
TEST(WideLanes, AUnitCableSumsAsItsValuePlusZero) {
  const double values[] = {0.0,
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           -0x1.fffffffffffffp-1023,
                           0x1p-1074 * 3.0,
                           1.0,
                           -0.75,
                           0x1.0000000000001p0,
                           1.0e6,
                           -1.0e6,
                           0x1.e848000000001p19,
                           -0x1.e848000000001p19,
                           1.0e300,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(),
                           std::bit_cast<double>(std::uint64_t{0x7ff0000000000001})};
  for (const bool compensated : {false, true}) {
    for (const double value : values) {
      WideCableSum sum{compensated};
      sum.term(1.0, value, 0.0);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(sanitize_wide_cable_sum(sum.result())),
                std::bit_cast<std::uint64_t>(sanitize_wide_cable_sum(value + 0.0)))
          << "compensated " << compensated << " value " << value;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
