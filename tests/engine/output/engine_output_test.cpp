// Starting the output of a running engine: the engine side comes back with
// the handle, every refusal before the stream is a text, and nothing is
// left running after one.
#include "engine/output/engine_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/fx/graph/effects_setup.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/audio_support/fake_audio_host.hpp"

namespace veltrane::engine::output {
namespace {

using veltrane::test::FakeAudioHost;
using veltrane::test::FakeDeviceScript;

// Builds a fake host with one device. A script without a name gets "Fake Card", and the `NoDevice`
// case expects that name in its list of available devices.
std::shared_ptr<FakeAudioHost> output_host_with(FakeDeviceScript script) {
  auto host = std::make_shared<FakeAudioHost>();
  if (!script.name) script.name = "Fake Card";
  host->devices.push_back(std::move(script));
  return host;
}

// An engine with a single track that plays the warm poly preset. The notes in these tests are
// addressed to track 0.
synth::EngineSpec base_patch_spec() {
  synth::EngineSpec spec;
  synth::TrackSpec track;
  track.instrument.instrument = synth::InstrumentSpec{
      synth::ModularInstrumentSpec{*synth::compile_patch(synth::build_preset_modular_warm_poly())},
      0};
  spec.tracks.push_back(std::move(track));
  return spec;
}

// The common starting point of these tests. The open scope is why a scope appears in the control
// side, and why a device rate outside 8..=384 kHz is refused.
EngineOutputConfiguration live_configuration() {
  EngineOutputConfiguration configuration;
  configuration.stream.buffer_frames = 256;
  configuration.open_scope = true;
  return configuration;
}

// Gives "started" on success, so a refusal case that starts by mistake fails with a readable
// difference instead of reading an error that is not there.
std::string error_text(const tl::expected<EngineOutput, AudioOutputError>& result) {
  return result ? std::string("started") : fmt_audio_output_error(result.error());
}

TEST(EngineOutput, ReturnsTheEngineSideWithTheRunningStream) {
  FakeDeviceScript script;
  script.default_config.sample_rate = 44100;
  auto host = output_host_with(script);
  auto output = start_engine_output(host, live_configuration(), base_patch_spec(), nullptr, false);
  ASSERT_TRUE(output) << error_text(output);
  // No rate is asked for in the configuration, so the engine must follow the device's default,
  // 44100. The buffer size goes the other way: 256 comes from the configuration.
  EXPECT_EQ(output->handoff.sample_rate, 44100u);
  EXPECT_EQ(output->handle.info().buffer_frames, 256u);
  EXPECT_TRUE(output->handoff.control.scope);
  EXPECT_TRUE(output->handoff.control.telemetry);
  EXPECT_FALSE(engine_output_failure_text(*output));

  // The device's callback plays the engine: a key shows up as sound.
  auto streams = host->streams();
  ASSERT_EQ(streams.size(), 1u);
  // Refers into `output`, so it may only be used while that result is alive.
  synth::ScheduleProducer& commands = output->handoff.control.schedule;
  ASSERT_TRUE(commands.submit(
      {synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}}, 0}));
  // Two channels of 256 frames, matching the buffer size asked for.
  std::vector<float> buffer(2 * 256);
  float loudest = 0.0f;
  // The test calls the stream's data callback itself. Twenty calls make 5120 frames, about 116 ms
  // at 44.1 kHz, and the peak is kept over the whole run, so the note need not be loud in its
  // first buffer.
  for (int callback = 0; callback < 20; ++callback) {
    streams[0]->data(audio::DeviceBuffer{audio::SampleFormat::F32, buffer.data(), buffer.size()},
                     audio::CallbackInfo{});
    for (float x : buffer) loudest = std::max(loudest, std::fabs(x));
  }
  EXPECT_GT(loudest, 0.01f);

  // Stopping takes the handle by move. The list fetched earlier still refers to the stream, so its
  // drop flag can be read afterwards.
  stop_output(std::move(output->handle));
  EXPECT_TRUE(streams[0]->dropped.load());
}

// Effects for the master bus: input node 0 feeds gain node 1, which is the output. The level stays
// at 1, so only the pan changes the sound; 1 leaves the right channel alone and -1 the left.
fx::EffectsSetup panned_master(double pan) {
  using P = fx::EffectParameterId;
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  doc.nodes.push_back(
      {1, fx::effect_kind(fx::EffectKindId::Gain), {{P::Level, 1.0}, {P::Pan, pan}}, {{0, 1.0}}});
  doc.output = 1;
  fx::EffectsSetup setup;
  setup.buses.push_back({fx::EffectBus::master(), std::move(doc)});
  return setup;
}

TEST(EngineOutput, AnEffectReplacementSwapsTheChannelsAtACallbackBoundary) {
  auto host = output_host_with(FakeDeviceScript{});
  EngineOutputConfiguration configuration = live_configuration();
  configuration.output.effects = panned_master(1);
  // Asks for the channel through which effects can be replaced while the stream runs. The test
  // checks below that it exists before using it.
  configuration.output.effect_handoff = true;
  auto output = start_engine_output(host, configuration, base_patch_spec(), nullptr, false);
  ASSERT_TRUE(output) << error_text(output);
  ASSERT_TRUE(output->handoff.control.effect_handoff.has_value());
  synth::EffectHandoffHandle& channel = *output->handoff.control.effect_handoff;
  auto streams = host->streams();
  ASSERT_EQ(streams.size(), 1u);
  ASSERT_TRUE(output->handoff.control.schedule.submit(
      {synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{57, 0.0f, 0.9f}}}, 0}));
  std::vector<float> buffer(2 * 256);
  // Renders the next 256 frames over the same buffer, so after a series of calls only the last
  // block can be looked at.
  const auto callback = [&] {
    streams[0]->data(audio::DeviceBuffer{audio::SampleFormat::F32, buffer.data(), buffer.size()},
                     audio::CallbackInfo{});
  };
  float right = 0.0f;
  for (int i = 0; i < 10; ++i) {
    callback();
    for (std::size_t f = 0; f < 256; ++f) {
      // At full right pan the left channel must be exactly zero, not just quiet. This makes any
      // later sound on the left a sign of the replacement.
      ASSERT_EQ(buffer[2 * f], 0.0f) << i << " " << f;
      right = std::max(right, std::fabs(buffer[2 * f + 1]));
    }
  }
  EXPECT_GT(right, 0.01f);

  // Published between callbacks, the replacement takes the next one whole:
  // its glide starts from the running pan.
  auto replacement = synth::prepare_effect_handoff_replacement(channel, 9, panned_master(-1));
  // Preparing and publishing happen outside the callback. The number 9 is the request id that must
  // come back with the collected replacement.
  ASSERT_TRUE(replacement.has_value());
  ASSERT_TRUE(synth::effect_handoff_publish(channel, std::move(*replacement)).accepted);
  callback();
  // A single callback is enough to install the replacement, and the count of installed generations
  // moves to 1.
  EXPECT_EQ(channel.stream->generation.load(), 1u);
  float left = 0.0f;
  for (std::size_t f = 0; f < 256; ++f) left = std::max(left, std::fabs(buffer[2 * f]));
  // The glide has only begun, so the left channel has to be above zero here but need not be loud.
  EXPECT_GT(left, 0.0f);
  // Another 10240 frames let the glide finish. The right channel of the last block is then held to
  // a small tolerance instead of exact zero.
  for (int i = 0; i < 40; ++i) callback();
  for (std::size_t f = 0; f < 256; ++f) EXPECT_LT(std::fabs(buffer[2 * f + 1]), 1e-6f) << f;
  std::size_t returned = 0;
  // The finished replacement travels back to the control side, which takes ownership, so it is
  // destroyed here and not inside the callback. It must arrive exactly once and marked as
  // installed.
  synth::effect_handoff_collect(channel, [&](std::unique_ptr<synth::EffectReplacement> r) {
    EXPECT_EQ(r->request, 9u);
    EXPECT_EQ(r->status, synth::EffectReplacementStatus::Installed);
    ++returned;
  });
  EXPECT_EQ(returned, 1u);
  stop_output(std::move(output->handle));
}

// One way to make the start fail. `setup` alters the configuration or the device script, and
// `text` is the complete message expected.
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
  // The setup has to run before the host is built, because the host receives its own copy of the
  // script.
  c.setup(configuration, script);
  auto host = output_host_with(script);
  auto output = start_engine_output(host, configuration, base_patch_spec(), nullptr, false);
  EXPECT_EQ(error_text(output), c.text);
  if (c.before_streams) {
    EXPECT_TRUE(host->streams().empty());
  }
  // Streams that were built before the refusal may still be listed, but none of them may have been
  // started. With no streams the loop checks nothing, which is why the early refusals also require
  // an empty list.
  for (const auto& stream : host->streams()) EXPECT_FALSE(stream->started.load());
}

// Each case breaks one thing. 4097 is one frame over the block limit, and 4000 Hz lies under the
// scope's 8 kHz. When the fixed buffer fails, the default buffer is tried, so only the failure of
// both is reported, with the two causes in one text. That case is the one where streams may
// already exist.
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
