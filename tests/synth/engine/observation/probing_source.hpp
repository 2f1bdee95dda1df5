// Engines whose track sources answer probes with a running count, so a test
// sees which capture asked the source and how often.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"

namespace veltrane::synth::observation_test {

// Builds a SynthEngine with one track per plan and counts the probes its sources serve.
// make_probing_engine gives the same ProbeLog to each ProbingSource it creates and returns that
// log beside the engine, so a test builds the engine, probes it with a request such as watch_one()
// and reads the total from the log. The count runs across tracks, so an answer's value is also its
// place in the order of serving.
struct ProbeLog {
  std::uint64_t probes = 0;
};

// Answers every probe with values[0] = the number of probes served so far.
class ProbingSource final : public InstrumentSource {
 public:
  explicit ProbingSource(std::shared_ptr<ProbeLog> log) : log_(std::move(log)) {}

  tl::expected<ProbeAnswer<double>, ProbeRefusal> probe_signals_precise(
      const ProbeRequest&) override {
    ProbeAnswer<double> answer;
    // Counts before it answers: on a fresh log the first probe gets 1.0 and the second 2.0, even
    // if another track's source served the first.
    answer.values[0] = static_cast<double>(++log_->probes);
    return answer;
  }

  void note_on(std::uint8_t, float, float) override {}
  void note_off(std::uint8_t) override {}
  void all_notes_off() override {}
  void all_sound_off() override {}
  void apply_settings(const InstrumentSettings&) override {}
  void render(std::span<float>, std::span<float>) override {}
  void render_with_workers(std::span<float>, std::span<float>) override {}
  bool is_idle() const override { return true; }
  std::uint64_t active_voices() const override { return 0; }
  bool is_key_sounding(std::uint8_t) const override { return false; }
  void reset_voices() override {}

 private:
  std::shared_ptr<ProbeLog> log_;
};

// Keeps only the defaults: every probe is refused as unsupported.
class SilentSource final : public InstrumentSource {
 public:
  void note_on(std::uint8_t, float, float) override {}
  void note_off(std::uint8_t) override {}
  void all_notes_off() override {}
  void all_sound_off() override {}
  void apply_settings(const InstrumentSettings&) override {}
  void render(std::span<float>, std::span<float>) override {}
  void render_with_workers(std::span<float>, std::span<float>) override {}
  bool is_idle() const override { return true; }
  std::uint64_t active_voices() const override { return 0; }
  bool is_key_sounding(std::uint8_t) const override { return false; }
  void reset_voices() override {}
};

struct TrackPlan {
  bool probing = true;
  std::uint64_t generation = 0;
};

struct ProbingEngine {
  SynthEngine engine;
  // Owned jointly with the probing sources, so the count can still be read after a source is gone.
  std::shared_ptr<ProbeLog> log = std::make_shared<ProbeLog>();
};

inline ProbingEngine make_probing_engine(const std::vector<TrackPlan>& plans,
                                         float sample_rate = 48000.0f) {
  ProbingEngine made;
  made.engine.sample_rate = sample_rate;
  for (const TrackPlan& plan : plans) {
    EngineTrack& track = made.engine.tracks.emplace_back();
    track.generation = plan.generation;
    if (plan.probing) {
      track.source = std::make_unique<ProbingSource>(made.log);
    } else {
      // Leaves the log untouched: with plans of probing true, false, true, one probe to each track
      // ends at a count of 2.
      track.source = std::make_unique<SilentSource>();
    }
  }
  return made;
}

// Watches the first output of node 1.
inline ProbeRequest watch_one() {
  ProbeRequest probe;
  // Fills the first target slot alone, which matches ProbingSource writing just values[0].
  probe.targets[0].target = ProbeTarget::NodeOutput{1, 0};
  return probe;
}

}  // namespace veltrane::synth::observation_test
