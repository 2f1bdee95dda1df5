// Starting the output of a running engine: the engine side comes back with
// the handle, every refusal before the stream is a text, and nothing is
// left running after one.
#include "engine/output/engine_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/audio_support/fake_audio_host.hpp"

namespace veltrane::engine::output {
namespace {

using veltrane::test::FakeAudioHost;
using veltrane::test::FakeDeviceScript;

std::shared_ptr<FakeAudioHost> output_host_with(FakeDeviceScript script) {
  auto host = std::make_shared<FakeAudioHost>();
  if (!script.name) script.name = "Fake Card";
  host->devices.push_back(std::move(script));
  return host;
}

synth::EngineSpec base_patch_spec() {
  synth::EngineSpec spec;
  synth::TrackSpec track;
  track.instrument.instrument = synth::InstrumentSpec{
      synth::ModularInstrumentSpec{*synth::compile_patch(synth::build_preset_modular_warm_poly())},
      0};
  spec.tracks.push_back(std::move(track));
  return spec;
}

EngineOutputConfiguration live_configuration() {
  EngineOutputConfiguration configuration;
  configuration.stream.buffer_frames = 256;
  configuration.open_scope = true;
  return configuration;
}

std::string error_text(const tl::expected<EngineOutput, AudioOutputError>& result) {
  return result ? std::string("started") : fmt_audio_output_error(result.error());
}

TEST(EngineOutput, ReturnsTheEngineSideWithTheRunningStream) {
  FakeDeviceScript script;
  script.default_config.sample_rate = 44100;
  auto host = output_host_with(script);
  auto output = start_engine_output(host, live_configuration(), base_patch_spec(), nullptr, false);
  ASSERT_TRUE(output) << error_text(output);
  EXPECT_EQ(output->handoff.sample_rate, 44100u);
  EXPECT_EQ(output->handle.info().buffer_frames, 256u);
  EXPECT_TRUE(output->handoff.control.scope);
  EXPECT_TRUE(output->handoff.control.telemetry);
  EXPECT_FALSE(engine_output_failure_text(*output));

  // The device's callback plays the engine: a key shows up as sound.
  auto streams = host->streams();
  ASSERT_EQ(streams.size(), 1u);
  synth::ScheduleProducer& commands = output->handoff.control.schedule;
  ASSERT_TRUE(commands.submit(
      {synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}}, 0}));
  std::vector<float> buffer(2 * 256);
  float loudest = 0.0f;
  for (int callback = 0; callback < 20; ++callback) {
    streams[0]->data(audio::DeviceBuffer{audio::SampleFormat::F32, buffer.data(), buffer.size()},
                     audio::CallbackInfo{});
    for (float x : buffer) loudest = std::max(loudest, std::fabs(x));
  }
  EXPECT_GT(loudest, 0.01f);

  stop_output(std::move(output->handle));
  EXPECT_TRUE(streams[0]->dropped.load());
}

struct RefusalCase {
  std::string name;
  std::function<void(EngineOutputConfiguration&, FakeDeviceScript&)> setup;
  std::string text;
  // Whether the refusal comes before any stream is built.
  bool before_streams;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class EngineOutputRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EngineOutputRefusal, IsItsText) {
  const RefusalCase& c = GetParam();
  EngineOutputConfiguration configuration = live_configuration();
  FakeDeviceScript script;
  c.setup(configuration, script);
  auto host = output_host_with(script);
  auto output = start_engine_output(host, configuration, base_patch_spec(), nullptr, false);
  EXPECT_EQ(error_text(output), c.text);
  if (c.before_streams) {
    EXPECT_TRUE(host->streams().empty());
  }
  for (const auto& stream : host->streams()) EXPECT_FALSE(stream->started.load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineOutputRefusal,
    ::testing::Values(
        RefusalCase{"RenderAheadRange",
                    [](EngineOutputConfiguration& c, FakeDeviceScript&) {
                      c.output.render_ahead = synth::OutputConfiguration::RenderAhead{4097, 2, {}};
                    },
                    "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks", true},
        RefusalCase{"ScopeRate",
                    [](EngineOutputConfiguration&, FakeDeviceScript& s) {
                      s.default_config.sample_rate = 4000;
                    },
                    "output scope requires an 8..=384 kHz sample rate", true},
        RefusalCase{"BothBuildsFail",
                    [](EngineOutputConfiguration&, FakeDeviceScript& s) {
                      s.fixed_build_error = "no fixed";
                      s.default_build_error = "no default";
                    },
                    "audio stream error: output stream failed with fixed buffer (audio stream "
                    "error: no fixed); default buffer also failed: audio stream error: no default",
                    false},
        RefusalCase{"NoDevice",
                    [](EngineOutputConfiguration& c, FakeDeviceScript&) {
                      c.stream.device_name = "Elsewhere";
                    },
                    "audio device error: output device not found: Elsewhere; available output "
                    "devices: Fake Card",
                    true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace veltrane::engine::output
