// Device buffer fills against a plain interleave of the same frames, and the
// float WAV writer against one fwrite of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/pcm/float_wav.hpp"
#include "engine/output/output_callback.hpp"

namespace {

using veltrane::audio::DeviceBuffer;
using veltrane::audio::SampleFormat;
namespace output = veltrane::engine::output;

// The cheapest source there is, so the fill's own cost shows.
class ConstantSource : public veltrane::synth::RenderSource {
 public:
  // ConstantSource yields the same samples at any time, so it has no use for the estimate.
  void set_playback_estimate(std::optional<veltrane::base::HostInstant>) noexcept override {}
  void render(std::span<float> left, std::span<float> right) override {
    for (float& v : left) v = 0.25f;
    for (float& v : right) v = -0.25f;
  }
};

// The handover is built once, before the loop, so its allocation stays out of the measured time;
// an iteration is a single fill_device_buffer call.
void BM_fill(benchmark::State& state, SampleFormat format, std::uint16_t channels) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  auto handover = output::make_output_handover(
      output::PreparedOutput{std::make_unique<ConstantSource>()}, frames, channels, 48000, false);
  // Eight bytes are reserved per sample, aligned for 64-bit values, so F32 at four bytes and I16
  // at two both fit. The length given to DeviceBuffer counts samples, not bytes: 512 frames of six
  // channels make 3072.
  std::vector<std::uint64_t> storage(std::size_t{frames} * channels);
  const DeviceBuffer buffer{format, storage.data(), std::size_t{frames} * channels};
  const veltrane::base::HostInstant estimate{1, 0};
  for (auto _ : state) {
    output::fill_device_buffer(buffer, handover->state, estimate, 48000);
    // Nothing reads the filled buffer, so without this pair the compiler could drop the stores
    // being measured.
    benchmark::DoNotOptimize(storage.data());
    benchmark::ClobberMemory();
  }
  // Items are frames whatever the channel count, so a six-channel frame counts once, just like a
  // stereo one.
  state.SetItemsProcessed(state.iterations() * frames);
}

// The reference: render the same source, then copy left and right into an
// interleaved float buffer with no conversion.
void BM_plain_interleave(benchmark::State& state, std::uint16_t channels) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  ConstantSource source;
  // channels must be at least 2: the loop writes index j * channels + 1 unconditionally, which for
  // one channel would end one past the buffer.
  std::vector<float> left(frames), right(frames), out(frames * channels);
  for (auto _ : state) {
    source.render(left, right);
    for (std::size_t j = 0; j < frames; ++j) {
      out[j * channels] = left[j];
      out[j * channels + 1] = right[j];
      // Channels beyond the first two get silence. In six channels, frame 3 puts left at 18, right
      // at 19 and zeros at 20 to 23; in stereo this loop does not run.
      for (std::size_t c = 2; c < channels; ++c) out[j * channels + c] = 0.0f;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

// The label and the Arg value become part of the benchmark's name, as in BM_fill/stereo_f32/64.
// main looks results up by these strings, so a change here must be repeated there.
BENCHMARK_CAPTURE(BM_fill, stereo_f32, SampleFormat::F32, 2)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_fill, stereo_s16, SampleFormat::I16, 2)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_fill, six_f32, SampleFormat::F32, 6)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_plain_interleave, stereo, 2)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_plain_interleave, six, 6)->Arg(64)->Arg(512);

constexpr std::size_t kWavFrames = 1 << 20;  // 8 MiB of stereo samples

std::filesystem::path bench_path(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

void BM_write_float_wav(benchmark::State& state) {
  const veltrane::pcm::PcmBuffer buffer{veltrane::pcm::Stereo{},
                                        std::vector<float>(kWavFrames * 2, 0.125f), 48000};
  const auto path = bench_path("vt_bench_float.wav");
  for (auto _ : state) {
    if (!veltrane::pcm::write_float_wav(path, buffer)) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
  // Only sample data is counted, 2097152 floats of four bytes, so the rate is on the same footing
  // as BM_single_fwrite's.
  state.SetBytesProcessed(state.iterations() * buffer.samples.size() * 4);
}

void BM_single_fwrite(benchmark::State& state) {
  const std::vector<float> samples(kWavFrames * 2, 0.125f);
  const auto path = bench_path("vt_bench_fwrite.raw");
  for (auto _ : state) {
    // Opening and closing are timed too, because write_float_wav is given a path rather than an
    // open file. Mode "wb" truncates, so later iterations rewrite the same file from its start.
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    // The null test comes first so that fwrite never sees a null file; a short count is treated as
    // a failure as well.
    if (file == nullptr || std::fwrite(samples.data(), 4, samples.size(), file) != samples.size()) {
      state.SkipWithError("fwrite failed");
    }
    if (file != nullptr) std::fclose(file);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * samples.size() * 4);
}

BENCHMARK(BM_write_float_wav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_single_fwrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfill time as a ratio to a plain interleave of the same frames:\n");
  for (const char* frames : {"64", "512"}) {
    const std::string suffix = std::string("/") + frames;
    reporter.print_ratio("BM_fill/stereo_f32" + suffix, "BM_plain_interleave/stereo" + suffix);
    // The 16-bit fill is set against the same float interleave, so this ratio includes the cost of
    // converting samples.
    reporter.print_ratio("BM_fill/stereo_s16" + suffix, "BM_plain_interleave/stereo" + suffix);
    reporter.print_ratio("BM_fill/six_f32" + suffix, "BM_plain_interleave/six" + suffix);
  }
  std::printf("\nwrite_float_wav time as a ratio to one fwrite of the same bytes:\n");
  reporter.print_ratio("BM_write_float_wav", "BM_single_fwrite");
  benchmark::Shutdown();
  return 0;
}
