// Key to sound on the null device, a private PulseAudio server and JACK on
// its dummy driver (at 128-frame periods and at 512): 50 presses of key 60
// through the engine service, each timed from the press to its first
// sounding frame as the device plays it. Each run reports the median and
// the worst in milliseconds and as a ratio to the 512-frame block, with the
// buffer the device settled on and the output latency the session reports;
// after the runs a table gives one row per device: the period it settled
// on, the render-ahead the program set, the median and the worst, and how
// the median divides into the frames the program held the key back (the
// render-ahead lead and the block being rendered) and what the device alone
// adds (its queue and period). A server that cannot start here is skipped
// with its reason, and a run in which a press did not sound prints no row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/worker/native_session.hpp"
#include "platform/audio/null_device.hpp"
#include "platform/audio/rtaudio_host.hpp"
#include "tests/audio_support/key_to_sound.hpp"
#include "tests/audio_support/sound_servers.hpp"

namespace {

using namespace veltrane;

const bool kEnvironmentClaimed = (test::claim_sound_server_environment(), true);

constexpr std::size_t kPresses = 50;
constexpr double kBlockMs = 512.0 * 1000.0 / test::kServerRate;

// One device's figures, or why it has none.
struct TableRow {
  std::string device;
  std::string skipped;
  std::uint32_t period = 0;
  std::uint32_t rate = 0;
  double median_ms = 0.0;
  double worst_ms = 0.0;
  double program_median_ms = 0.0;
  double device_median_ms = 0.0;
  double latency_ms = 0.0;
};

std::vector<TableRow>& table() {
  static std::vector<TableRow> rows;
  return rows;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void skip(benchmark::State& state, const std::string& device, const std::string& reason) {
  state.SkipWithError(reason.c_str());
  TableRow row;
  row.device = device;
  row.skipped = reason;
  table().push_back(std::move(row));
}

void report(benchmark::State& state, const std::string& device,
            const std::shared_ptr<audio::AudioHost>& host) {
  auto watch = std::make_shared<test::OnsetWatch>();
  test::KeyPressOptions options;
  options.presses = kPresses;
  options.held = std::chrono::milliseconds(150);
  // Long enough for the release to die away before the next press.
  options.rest = std::chrono::milliseconds(400);
  tl::expected<test::KeyPresses, std::string> played = tl::unexpected(std::string("not run"));
  for (auto _ : state) played = test::press_keys(test::watched_host(host, watch), watch, options);
  if (!played) {
    skip(state, device, played.error());
    return;
  }
  // Every press must have been heard, or the figures describe fewer.
  if (played->key_to_sound.size() != kPresses ||
      played->key_to_sound_frames.size() != played->key_to_sound.size()) {
    skip(state, device,
         "only " + std::to_string(played->key_to_sound.size()) + " of " + std::to_string(kPresses) +
             " presses sounded");
    return;
  }
  const double rate = played->running.sample_rate;
  std::vector<double> ms;
  std::vector<double> program_ms;
  std::vector<double> device_ms;
  for (std::size_t i = 0; i < played->key_to_sound.size(); ++i) {
    const double total = played->key_to_sound[i] * 1000.0;
    const double held = static_cast<double>(played->key_to_sound_frames[i]) * 1000.0 / rate;
    ms.push_back(total);
    program_ms.push_back(held);
    device_ms.push_back(total - held);
  }
  TableRow row;
  row.device = device;
  row.period = played->running.device_buffer_frames;
  row.rate = played->running.sample_rate;
  row.median_ms = median_of(ms);
  row.worst_ms = *std::max_element(ms.begin(), ms.end());
  row.program_median_ms = median_of(program_ms);
  row.device_median_ms = median_of(device_ms);
  row.latency_ms = played->running.output_latency_frames * 1000.0 / rate;
  state.counters["median_ms"] = row.median_ms;
  state.counters["worst_ms"] = row.worst_ms;
  state.counters["median_blocks"] = row.median_ms / kBlockMs;
  state.counters["worst_blocks"] = row.worst_ms / kBlockMs;
  state.counters["buffer_frames"] = row.period;
  state.counters["latency_ms"] = row.latency_ms;
  table().push_back(std::move(row));
}

void BM_key_to_sound_null(benchmark::State& state) {
  report(state, "null output", std::make_shared<audio::NullAudioHost>());
}

void BM_key_to_sound_pulse(benchmark::State& state) {
  const std::string device = "PulseAudio null sink";
  auto server = test::PulseServer::start();
  if (!server) return skip(state, device, server.error());
  auto host = audio::rtaudio_host("pulse");
  if (!host) return skip(state, device, "this RtAudio has no PulseAudio backend");
  report(state, device, host);
}

// The argument is the dummy driver's period in frames.
void BM_key_to_sound_jack(benchmark::State& state) {
  const auto period = static_cast<std::uint32_t>(state.range(0));
  const std::string device = "JACK dummy, " + std::to_string(period) + "-frame periods";
  auto server = test::JackServer::start(period);
  if (!server) return skip(state, device, server.error());
  auto host = audio::rtaudio_host("jack");
  if (!host) return skip(state, device, "this RtAudio has no JACK backend");
  report(state, device, host);
}

BENCHMARK(BM_key_to_sound_null)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_key_to_sound_pulse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_key_to_sound_jack)->Arg(128)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

void print_table() {
  if (table().empty()) return;
  const std::uint64_t lead = engine::kNativeBlockFrames * engine::kNativeAheadBlocks;
  std::printf(
      "\nkey to sound, %zu presses each; the program asks for %u-frame device buffers and "
      "renders %llu blocks of %llu frames (%llu frames) ahead\n",
      kPresses, static_cast<unsigned>(engine::kNativeBufferFrames),
      static_cast<unsigned long long>(engine::kNativeAheadBlocks),
      static_cast<unsigned long long>(engine::kNativeBlockFrames),
      static_cast<unsigned long long>(lead));
  std::printf("%-32s %7s %14s %10s %10s %12s %11s %11s\n", "device", "period", "render-ahead",
              "median ms", "worst ms", "program ms", "device ms", "latency ms");
  char ahead[32];
  std::snprintf(ahead, sizeof ahead, "%llu x %llu",
                static_cast<unsigned long long>(engine::kNativeAheadBlocks),
                static_cast<unsigned long long>(engine::kNativeBlockFrames));
  for (const TableRow& row : table()) {
    if (!row.skipped.empty()) {
      std::printf("%-32s skipped: %s\n", row.device.c_str(), row.skipped.c_str());
      continue;
    }
    std::printf("%-32s %7u %14s %10.1f %10.1f %12.1f %11.1f %11.1f\n", row.device.c_str(),
                static_cast<unsigned>(row.period), ahead, row.median_ms, row.worst_ms,
                row.program_median_ms, row.device_median_ms, row.latency_ms);
  }
  std::printf(
      "program ms: the median of the frames from the last one the device had been given at the "
      "press to the first sounding one (the render-ahead lead and the block in rendering); device "
      "ms: the median of what each press waited beyond those frames (the device's queue and "
      "period); latency ms: what the session reports the device queues plus the render-ahead "
      "lead\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  return 0;
}
