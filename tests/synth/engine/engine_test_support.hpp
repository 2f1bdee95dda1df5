// Engines of fake sources for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/synth/engine/engine/build/build_engine.hpp"
#include "tests/support/engine/fake_instrument_source.hpp"

namespace veltrane::synth::engine_test {

// Entry i of states shares ownership of the state behind track i's source, so a test can still
// inspect or change that source once the engine owns it. The fault tests clear a source's fault
// between two renders this way. The pairing by index holds as long as customise leaves the order
// of the tracks alone.
struct FakeEngine {
  SynthEngine engine;
  std::vector<std::shared_ptr<veltrane::test::FakeSourceState>> states;
};

// One track per config; `customise` may change the engine's description before the build.
template <class Customise>
FakeEngine make_fake_engine(std::vector<veltrane::test::FakeSourceConfig> configs,
                            Customise&& customise, EngineBuildConfig config = {}) {
  FakeEngine fake;
  EngineSpec spec;
  for (auto& each : configs) {
    veltrane::test::FakeSource source = veltrane::test::make_fake_source(each);
    // The state is kept aside here because the source itself moves into the track below and from
    // there into the engine.
    fake.states.push_back(source.state);
    TrackSpec track;
    track.instrument.instrument = std::move(source.source);
    spec.tracks.push_back(std::move(track));
  }
  customise(spec);
  auto engine = build_engine(std::move(spec), config, 48000.0f);
  if (!engine) ADD_FAILURE() << engine.error().message;
  fake.engine = std::move(*engine);
  return fake;
}

inline FakeEngine make_fake_engine(std::vector<veltrane::test::FakeSourceConfig> configs) {
  return make_fake_engine(std::move(configs), [](EngineSpec&) {});
}

// A source with value 0.25 shows up as exactly 0.25f in the scheduled render tests, so they can
// compare samples without a tolerance.
inline veltrane::test::FakeSourceConfig constant_source(float value = 1.0f) {
  veltrane::test::FakeSourceConfig config;
  config.value = value;
  config.always_active = true;
  return config;
}

inline GraphWork uniform_work(std::uint64_t value) {
  GraphWork work;
  work.values.fill(value);
  return work;
}

}  // namespace veltrane::synth::engine_test
