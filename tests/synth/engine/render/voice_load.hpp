// A full voice load as a player makes it: 64 notes held on 64 distinct keys
// of one track, so the voice pool sounds 64 voices (a second note on a
// sounding key would go to that key's voice instead). Shared by the
// voice-load test and the engine's voice benchmark, so the benchmark's
// figure is checked against the same load the test proves.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::synth::voice_load {

constexpr std::size_t kVoices = 64;
constexpr std::uint8_t kFirstKey = 36;

// Saw into a ladder lowpass under the voice's ADSR: the voice csound plays
// as the reference. The saw's level of 0.1 is the level the reference feeds
// its ladder; the voice gain of 1 leaves the output at the reference's level.
constexpr const char* kLadderVoicePatch = R"({
  "schema_version": 3,
  "name": "Bench voice",
  "nodes": [
    {"id": 1, "kind": {"type": "oscillator", "waveform": {"saw": null}}, "parameters": {"level": 0.1}},
    {"id": 2, "kind": ["ladder_filter", "lowpass"], "parameters": {"cutoff": 2000, "resonance": 0.3}},
    {"id": 9, "kind": {"type": "output"}}
  ],
  "cables": [[[1, 0], [2, 0], 1, 0], [[2, 0], [9, 0], 1, 0]],
  "output": 9,
  "voice": [[10, 200, 0.7, 300], 1, 1],
  "quality": "x1"
})";

inline std::uint8_t key_of(std::size_t voice) {
  return static_cast<std::uint8_t>(kFirstKey + voice);
}

// The frequency of `key` in equal temperament at A4 = 440 Hz, as the
// reference's score writes it.
inline double key_hz(std::uint8_t key) {
  return 440.0 * std::exp2((static_cast<double>(key) - 69.0) / 12.0);
}

inline std::optional<SharedProgram> ladder_voice_program() {
  auto program = load_patch_json_and_compile(kLadderVoicePatch);
  if (!program) return std::nullopt;
  return std::move(*program);
}

inline std::optional<SharedProgram> base_patch_program() {
  auto program = compile_patch(build_preset_modular_warm_poly());
  if (!program) return std::nullopt;
  return std::move(*program);
}

// One playing track of `program` with room for kVoices voices.
inline std::optional<SynthEngine> engine_of(
    SharedProgram program, const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr) {
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(program)}, kVoices};
  spec.tracks.push_back(std::move(track));
  auto engine = build_engine(std::move(spec), {}, 48000.0f, budget);
  if (!engine) return std::nullopt;
  return std::move(*engine);
}

// Note-ons for the kVoices keys at the block's first frame.
inline std::vector<TimedCommand> note_ons(float velocity = 1.0f) {
  std::vector<TimedCommand> notes;
  for (std::size_t n = 0; n < kVoices; ++n) {
    notes.push_back({engine_command::Note{0, {NoteCommand::NoteOn{key_of(n), 0.0f, velocity}}}, 0});
  }
  return notes;
}

// The voices the engine reported sounding after its last block.
inline std::uint32_t active_voices(const SynthEngine& engine) {
  return engine.telemetry->active_voices.load(std::memory_order_relaxed);
}

}  // namespace veltrane::synth::voice_load
