// Decoding 30 s stereo files (WAV s16, FLAC, MP3) made at start-up by the
// ffmpeg tool, against a bare libavformat/libavcodec loop over the same file:
// the ratio is the cost of the snapshot source, the checks and the
// conversion. Also reports the peak sample capacity against `max_samples`.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "bench/support/program_run.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "bench/support/temporary_folder.hpp"
#include "core/codec/decode.hpp"
#include "core/pcm/float_wav.hpp"

namespace {

namespace fs = std::filesystem;
using veltrane::codec::DecodeLimits;

constexpr std::uint32_t kRate = 44100;
// The ull suffix makes the product 64-bit: 30 * 44100 = 1,323,000 frames, or 2,646,000 samples
// once both channels are interleaved.
constexpr std::uint64_t kFrames = 30ull * kRate;
// Room for 30 s of stereo, so the figures show how close storage comes.
constexpr DecodeLimits kLimits{16777216, 2, 60, 4194304, 4194304, 8000, 384000};

// One index serves three uses: file_of turns it into the extension, make_files picks the encoder
// options with it, and the benchmarks receive it as their range argument.
const char* const kKinds[] = {"wav", "flac", "mp3"};

// A new folder of this run's own (empty when none could be made).
fs::path folder() {
  // The initialiser of a function-local static runs once, so later calls return the same folder,
  // and a failed attempt stays an empty path instead of being tried again.
  static const fs::path path =
      veltrane::bench::make_temporary_folder("vt-codec-bench-").value_or(fs::path());
  return path;
}

fs::path file_of(int kind) { return folder() / (std::string("bench.") + kKinds[kind]); }

// Runs a tool with an argument vector (no shell, so the paths are never parsed).
bool run_tool(const std::vector<std::string>& command) {
  veltrane::bench::ProgramStart start;
  start.arguments = command;
  start.search_path = true;
  const auto run = veltrane::bench::run_program(start);
  // Both a result and a zero exit status are needed, so a tool that started but reported an error
  // counts as a failure too.
  return run && run->exit_status == 0;
}

bool make_files() {
  // Checked first because an empty folder would make the paths below relative, and the files would
  // land in the current directory.
  if (folder().empty()) return false;
  veltrane::pcm::PcmBuffer source{veltrane::pcm::Stereo{}, {}, kRate};
  source.samples.reserve(2 * kFrames);
  for (std::uint64_t f = 0; f < kFrames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    // The amplitudes add up to 0.6 at most, so the conversion to s16 has headroom and does not
    // clip.
    const double value = 0.4 * std::sin(2.0 * std::numbers::pi * 441.0 * t) +
                         0.2 * std::sin(2.0 * std::numbers::pi * 3001.0 * t);
    source.samples.push_back(static_cast<float>(value));
    // The right channel is the left one negated, pushed straight after it because the samples are
    // interleaved.
    source.samples.push_back(static_cast<float>(-value));
  }
  const fs::path wav = folder() / "source.wav";
  if (!veltrane::pcm::write_float_wav(wav, source)) return false;
  // The rows follow the order of kKinds, since the loop below uses one index for both.
  const std::vector<std::vector<std::string>> arguments = {{"-c:a", "pcm_s16le"},
                                                           {"-c:a", "flac", "-sample_fmt", "s16"},
                                                           {"-c:a", "libmp3lame", "-b:a", "192k"}};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-y",        "-loglevel",
                                        "error",  "-i",       wav.string()};
    // ffmpeg applies options standing between the input and an output name to that output, so the
    // codec options go in before the file name.
    command.insert(command.end(), arguments[kind].begin(), arguments[kind].end());
    command.push_back(file_of(kind).string());
    if (!run_tool(command)) return false;
  }
  return true;
}

// Packets in, frames out, nothing kept: the least any decoder must do.
std::int64_t bare_decode(const fs::path& path) {
  AVFormatContext* format = nullptr;
  // The string must outlive the call below, which reads its bytes through a plain char pointer.
  const std::u8string name = path.u8string();
  // On failure avformat_open_input frees the context itself, so this return has nothing to close.
  if (avformat_open_input(&format, reinterpret_cast<const char*>(name.c_str()), nullptr, nullptr) <
      0) {
    return -1;
  }
  // The first audio stream, as the decoder under test picks for these files
  // (no stream-information pass, which would decode ahead).
  int stream = -1;
  for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      stream = static_cast<int>(i);
  }
  if (stream < 0) {
    avformat_close_input(&format);
    return -1;
  }
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::int64_t frames = 0;
  // Receiving stops at the first nonzero result, which covers both a decoder that wants more input
  // and one that has reached its end.
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      frames += frame->nb_samples;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    // Emptying the decoder after each packet leaves it ready to accept the next one.
    drain();
  }
  // A null packet starts the flush: frames the decoder still holds back come out in the last drain
  // and would otherwise be missing from the count.
  avcodec_send_packet(decoder, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return frames;
}

void report(benchmark::State& state, const fs::path& path, std::int64_t frames) {
  // The bytes are those of the encoded file, so this rate compares within one kind only: 30 s of
  // audio is about 5.3 MB as s16 WAV but about 0.72 MB as 192 kbit/s MP3.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                  benchmark::Counter::kIsRate);
}

void BM_Decode(benchmark::State& state) {
  const fs::path path = file_of(static_cast<int>(state.range(0)));
  std::int64_t frames = 0;
  double capacity = 0;
  for (auto _ : state) {
    // The result lives inside the loop body, so releasing its samples is part of the measured
    // time.
    auto decoded = veltrane::codec::decode_audio_file(path, kLimits);
    if (!decoded) {
      state.SkipWithError(veltrane::pcm::fmt_audio_codec_error(decoded.error()).c_str());
      // Leaving here also skips the capacity ratios, whose divisor is still 0 when the first
      // decode fails.
      return;
    }
    frames = static_cast<std::int64_t>(decoded->samples.size() / 2);
    capacity = static_cast<double>(decoded->samples.capacity());
    benchmark::DoNotOptimize(decoded->samples.data());
  }
  report(state, path, frames);
  state.counters["capacity/max_samples"] = capacity / static_cast<double>(kLimits.max_samples);
  // A value of 1 means no spare room; 2,646,000 samples in storage for 3,969,000 would give 1.5.
  state.counters["capacity/samples"] = capacity / static_cast<double>(2 * frames);
}

void BM_Bare(benchmark::State& state) {
  const fs::path path = file_of(static_cast<int>(state.range(0)));
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames = bare_decode(path);
    benchmark::DoNotOptimize(frames);
  }
  report(state, path, frames);
}

// The range adds /0, /1 and /2 to the benchmark names, and main builds the same names to look up
// the ratios.
BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The files must exist before the benchmarks run, and making them after the argument check means
  // a mistyped option costs no encoding.
  if (!make_files()) {
    std::fprintf(stderr, "codec bench: could not make the files (is ffmpeg installed?)\n");
    if (!folder().empty()) fs::remove_all(folder());
    return 1;
  }
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int kind = 0; kind < 3; ++kind) {
    std::printf("%s: ", kKinds[kind]);
    reporter.print_ratio("BM_Decode/" + std::to_string(kind), "BM_Bare/" + std::to_string(kind),
                         12);
  }
  // Removal waits until the benchmarks are done, because report still reads the file sizes after
  // the timing loops.
  fs::remove_all(folder());
  return 0;
}
