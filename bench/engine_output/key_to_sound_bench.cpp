// Key to sound on the null device, a private PulseAudio server and JACK on
// its dummy driver: 50 presses of key 60 through the engine service, each
// timed from the press to its first sounding frame as the device plays it.
// Reports the median and the worst in milliseconds and as a ratio to the
// 512-frame block, with the buffer the device settled on and the output
// latency the session reports. A server that cannot start here is skipped
// with its reason.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/null_device.hpp"
#include "platform/audio/rtaudio_host.hpp"
#include "tests/audio_support/key_to_sound.hpp"
#include "tests/audio_support/sound_servers.hpp"

namespace {

using namespace veltrane;

const bool kEnvironmentClaimed = (test::claim_sound_server_environment(), true);

constexpr std::size_t kPresses = 50;
constexpr double kBlockMs = 512.0 * 1000.0 / test::kServerRate;

void report(benchmark::State& state, const std::shared_ptr<audio::AudioHost>& host) {
  auto watch = std::make_shared<test::OnsetWatch>();
  test::KeyPressOptions options;
  options.presses = kPresses;
  options.held = std::chrono::milliseconds(150);
  // Long enough for the release to die away before the next press.
  options.rest = std::chrono::milliseconds(400);
  tl::expected<test::KeyPresses, std::string> played = tl::unexpected(std::string("not run"));
  for (auto _ : state) played = test::press_keys(test::watched_host(host, watch), watch, options);
  if (!played) {
    state.SkipWithError(played.error().c_str());
    return;
  }
  // Every press must have been heard, or the figures describe fewer.
  if (played->key_to_sound.size() != kPresses) {
    state.SkipWithError(("only " + std::to_string(played->key_to_sound.size()) + " of " +
                         std::to_string(kPresses) + " presses sounded")
                            .c_str());
    return;
  }
  std::vector<double> ms = played->key_to_sound;
  for (double& value : ms) value *= 1000.0;
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double worst = ms.back();
  const double rate = played->running.sample_rate;
  state.counters["median_ms"] = median;
  state.counters["worst_ms"] = worst;
  state.counters["median_blocks"] = median / kBlockMs;
  state.counters["worst_blocks"] = worst / kBlockMs;
  state.counters["buffer_frames"] = played->running.device_buffer_frames;
  state.counters["latency_ms"] = played->running.output_latency_frames * 1000.0 / rate;
}

void BM_key_to_sound_null(benchmark::State& state) {
  report(state, std::make_shared<audio::NullAudioHost>());
}

void BM_key_to_sound_pulse(benchmark::State& state) {
  auto server = test::PulseServer::start();
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  auto host = audio::rtaudio_host("pulse");
  if (!host) {
    state.SkipWithError("this RtAudio has no PulseAudio backend");
    return;
  }
  report(state, host);
}

void BM_key_to_sound_jack(benchmark::State& state) {
  auto server = test::JackServer::start(512);
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  auto host = audio::rtaudio_host("jack");
  if (!host) {
    state.SkipWithError("this RtAudio has no JACK backend");
    return;
  }
  report(state, host);
}

BENCHMARK(BM_key_to_sound_null)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_key_to_sound_pulse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_key_to_sound_jack)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
