// An instrument source for engine tests: logs every call with the frame the
// source had reached, renders a constant or an impulse, reports a chosen
// latency, work model and capabilities, and can offer a staged view that
// faults at a chosen frame. The state lives apart from the source so a test
// keeps reading it after the engine took the source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/synth/compile/graph_work.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/instruments/source/staged_block_render.hpp"

namespace veltrane::test {

struct FakeSourceCall {
  enum class Kind : std::uint8_t {
    NoteOn,
    NoteOff,
    Identified,
    Sustain,
    AllNotesOff,
    AllSoundOff,
    Settings,
    Clock,
    Render,
    RenderWorkers,
    StagedBegin,
  };
  Kind kind = Kind::NoteOn;
  std::uint8_t key = 0;
  float velocity = 0.0f;
  // Frames the source had rendered when called.
  std::uint64_t frame = 0;
  // Render: frames asked for; StagedBegin: frames begun.
  std::uint64_t frames = 0;
  friend bool operator==(const FakeSourceCall&, const FakeSourceCall&) = default;
};

struct FakeSourceConfig {
  enum class Output : std::uint8_t { Constant, Impulse };
  Output output = Output::Constant;
  // The constant, or the impulse's height (at the first frame after each
  // note-on).
  float value = 1.0f;
  // Sounding even without held keys.
  bool always_active = false;
  float latency = 0.0f;
  std::optional<synth::GraphWork> work_model;
  bool independent_notes = false;
  bool global_expression = false;
  bool retrigger_reuses_voice = true;
  bool staged = false;
  // The staged step of this source frame reports a fault.
  std::optional<std::uint64_t> staged_fault_frame;
  // Work each staged step reports in counter 0.
  std::uint64_t staged_step_work = 1;
};

struct FakeSourceState {
  FakeSourceConfig config;
  // Reserved ahead so that logging on the render thread never allocates;
  // calls beyond the capacity are counted, not logged.
  std::vector<FakeSourceCall> log;
  std::uint64_t dropped = 0;
  std::uint64_t rendered = 0;
  std::array<bool, 128> held{};
  std::uint64_t held_count = 0;
  bool pending_impulse = false;
  synth::MusicalClockState last_clock;

  void record(FakeSourceCall call);
  std::size_t count(FakeSourceCall::Kind kind) const;
  // The logged calls of one kind, in order.
  std::vector<FakeSourceCall> calls(FakeSourceCall::Kind kind) const;
};

struct FakeSource {
  std::unique_ptr<synth::InstrumentSource> source;
  std::shared_ptr<FakeSourceState> state;
};

FakeSource make_fake_source(FakeSourceConfig config = {}, std::size_t log_capacity = 4096);

}  // namespace veltrane::test
