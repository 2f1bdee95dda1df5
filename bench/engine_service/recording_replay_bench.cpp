// Recording and replay in the engine service: one worker pass of the
// recording collection draining a full command ring (16384 commands) and a
// full replacement stream (16384 records), against appending the same
// records to a reserved vector; and the preview replayer rendering a
// four-second performance, against the offline render of the same project
// and against real time; and a ten-second performance replayed by the engine
// service on the paced null device: the frames its device ran dry and what
// the device callback, the render-ahead ring's consumer, costs per chunk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"
#include "core/synth/project/replay/graph_replay.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/preview/render_project.hpp"
#include "engine/recording/recording_collection.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/worker/service_start.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::engine {
namespace {

// Used both as the capacity of the two rings and as the number of records written into each, so
// one fill() leaves no free slot and one pass has 2 * 16384 = 32768 records to take.
constexpr std::uint64_t kDrainRecords = synth::kMaxRecorderCapacity;

// A recorder with a replacement stream whose writer the benchmark drives.
struct DrainRig {
  // Members initialise in declaration order, and the moves depend on it: the stream is attached
  // through made.first before the writer takes that over, and the collection comes last because it
  // consumes made.second and the stream. value() throws when a step failed, so no half-built rig
  // exists.
  DrainRig()
      : replacements(synth::open_replacement_recording(48000, 64, 1u << 20).value()),
        made(synth::command_recorder_new(48000, 0, kDrainRecords).value()),
        stream(synth::attach_replacement_stream(made.first, replacements, kDrainRecords).value()),
        writer(std::move(made.first)),
        collection(open_recording_collection({nullptr, replacements}, std::move(made.second),
                                             std::move(stream))) {}

  // Fills both rings to the brim.
  void fill() {
    // Expects both rings to be empty, since each has room for exactly one fill. The results of the
    // record calls are not looked at here; the size check after the benchmark loop covers that.
    const synth::EngineCommand note =
        synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}};
    for (std::uint64_t i = 0; i < kDrainRecords; ++i) {
      writer->record_command_at(frame, note);
      writer->record_replacement(frame, {true, replacements->identity(), i});
    }
    // The records of one fill share a frame, and the next fill uses the following one, so frames
    // do not go backwards from pass to pass.
    ++frame;
  }

  // Keep this order when adding members: each initialiser reads members declared above it.
  synth::SharedReplacementRecording replacements;
  // Only a stepping stone: after construction both halves are moved from, and the writer and
  // collection hold the real objects.
  std::pair<synth::RecorderWriter, synth::CommandRecorder> made;
  std::optional<synth::ReplacementStream> stream;
  std::optional<synth::RecorderWriter> writer;
  RecordingCollection collection;
  std::uint64_t frame = 0;
};

void BM_RecordingCollectionPass(benchmark::State& state) {
  DrainRig rig;
  for (auto _ : state) {
    // Emptying and refilling run with the clock stopped, so the figure holds the collecting side
    // alone and not the writer's work.
    state.PauseTiming();
    // Emptied with their storage kept: a long session appends into grown
    // vectors, which is what the reserved reference measures too.
    rig.collection.commands.clear();
    rig.collection.structural_records.clear();
    rig.fill();
    state.ResumeTiming();
    // A single call has to empty both rings. Anything left behind would take up room the next fill
    // needs.
    collect_recording_rings(rig.collection);
    benchmark::DoNotOptimize(rig.collection.commands.data());
  }
  // The vectors were cleared before the last pass, so the sizes count that pass alone: 16384 each,
  // whatever the number of iterations.
  if (rig.collection.commands.size() != kDrainRecords ||
      rig.collection.structural_records.size() != kDrainRecords || rig.collection.failure) {
    state.SkipWithError("the pass did not collect every record");
  }
  // The factor 2 counts a command and a replacement record as one item each. The reference
  // benchmark counts the same way, so items per second compare directly.
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(kDrainRecords));
}
BENCHMARK(BM_RecordingCollectionPass)->Unit(benchmark::kMicrosecond);

void BM_AppendToReservedVectors(benchmark::State& state) {
  // The same NoteOn that fill() records, so both benchmarks append commands of the same kind.
  // Frame and sequence stay 0 because nothing here reads them.
  const std::vector<synth::RecordedCommand> commands(
      kDrainRecords,
      {synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}}, 0, 0});
  const std::vector<synth::ReplacementRecord> records(kDrainRecords);
  std::vector<synth::RecordedCommand> command_copy;
  std::vector<synth::ReplacementRecord> record_copy;
  for (auto _ : state) {
    state.PauseTiming();
    command_copy.clear();
    record_copy.clear();
    // Allocates in the first iteration only. clear() keeps the capacity, so later calls do nothing
    // and the timed inserts never reallocate.
    command_copy.reserve(kDrainRecords);
    record_copy.reserve(kDrainRecords);
    state.ResumeTiming();
    // Copies in the batch size of the collection, so the number of insert calls is comparable too:
    // a batch of 256, say, would make 64 inserts. The batch must divide kDrainRecords, or the last
    // range would run past the end of the source; the same holds for the graph batch below.
    for (std::size_t at = 0; at < kDrainRecords; at += kRecordingCommandBatch) {
      command_copy.insert(
          command_copy.end(), commands.begin() + static_cast<std::ptrdiff_t>(at),
          commands.begin() + static_cast<std::ptrdiff_t>(at + kRecordingCommandBatch));
    }
    for (std::size_t at = 0; at < kDrainRecords; at += kRecordingGraphBatch) {
      record_copy.insert(record_copy.end(), records.begin() + static_cast<std::ptrdiff_t>(at),
                         records.begin() + static_cast<std::ptrdiff_t>(at + kRecordingGraphBatch));
    }
    benchmark::DoNotOptimize(command_copy.data());
    benchmark::DoNotOptimize(record_copy.data());
  }
  if (command_copy.size() != kDrainRecords || record_copy.size() != kDrainRecords) {
    state.SkipWithError("the copy did not take every record");
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(kDrainRecords));
}
BENCHMARK(BM_AppendToReservedVectors)->Unit(benchmark::kMicrosecond);

// One rate for the projects, the take and the null device, so seconds turn into frames with this
// number throughout: 4 s are 192000 frames, or 384000 interleaved stereo samples.
constexpr std::uint32_t kPreviewBenchRate = 48000;

// Built on the first call and kept, so both four-second benchmarks render the very same object and
// neither times its construction.
const synth::PerformanceProject& four_second_project() {
  static const synth::PerformanceProject project = [] {
    auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
    auto sealed =
        sound::seal_sound_document(std::move(program.value()), fx::effect_document_passthrough());
    // value() on the temporary gives an rvalue, so the project is moved out of it. The lambda
    // returns by value, and nothing refers to the temporary after it is gone.
    return compile_document_to_render_project(sealed.value(), kPreviewBenchRate).value().project;
  }();
  return project;
}

void BM_PreviewReplayFourSeconds(benchmark::State& state) {
  const synth::PerformanceProject& project = four_second_project();
  std::size_t samples = 0;
  for (auto _ : state) {
    auto pcm = replay_preview_pcm(project);
    if (!pcm) {
      state.SkipWithError(pcm.error().text.c_str());
      return;
    }
    samples = pcm->samples.size();
    benchmark::DoNotOptimize(pcm->samples.data());
  }
  // Checks the last iteration: 2 channels * 4 s * 48000 = 384000 samples. A shorter or longer
  // preview would make the ratio to the offline render meaningless.
  if (samples != 2ull * 4 * kPreviewBenchRate) state.SkipWithError("the preview was not 4 s");
}
BENCHMARK(BM_PreviewReplayFourSeconds)->Unit(benchmark::kMillisecond);

// The reference renders block by block into reused buffers and interleaves the result, so it ends
// with the same sample layout and count that the preview is checked for.
void BM_OfflineRenderFourSeconds(benchmark::State& state) {
  const synth::PerformanceProject& project = four_second_project();
  std::vector<float> left(1024);
  std::vector<float> right(1024);
  std::vector<float> samples;
  samples.reserve(2ull * 4 * kPreviewBenchRate);
  for (auto _ : state) {
    samples.clear();
    // The command capacity is worked out for blocks of 1024 frames and must follow the block
    // length used in the loop below. max() keeps it at 1 or more when the take has no commands.
    auto replay = synth::start_graph_replay(
        project, std::max<std::uint64_t>(1, synth::take_commands_per_block(*project.take, 1024)));
    if (!replay) {
      state.SkipWithError("the graph replay did not start");
      return;
    }
    while (!synth::graph_replay_is_finished(*replay)) {
      // The last block is cut to what remains: 192000 frames are 187 blocks of 1024 and one of
      // 512. The spans are shortened to match, so no stale tail of the buffers is copied.
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(1024, synth::graph_replay_remaining_frames(*replay)));
      if (!synth::render_graph_replay_block_offline(*replay, std::span(left).first(n),
                                                    std::span(right).first(n))) {
        state.SkipWithError("the offline render failed");
        return;
      }
      for (std::size_t i = 0; i < n; ++i) {
        samples.push_back(left[i]);
        samples.push_back(right[i]);
      }
    }
    benchmark::DoNotOptimize(samples.data());
  }
  if (samples.size() != 2ull * 4 * kPreviewBenchRate) state.SkipWithError("not 4 s");
}
BENCHMARK(BM_OfflineRenderFourSeconds)->Unit(benchmark::kMillisecond);

constexpr std::uint64_t kReplaySeconds = 10;
// 480000 frames, the length of the take and the figure the played frames are checked against.
constexpr std::uint64_t kReplayFrames = kReplaySeconds * kPreviewBenchRate;

// The base patch's scene playing a chord that changes every half second for
// ten seconds.
std::shared_ptr<const synth::PerformanceProject> ten_second_performance() {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  auto sealed =
      sound::seal_sound_document(std::move(program.value()), fx::effect_document_passthrough());
  // Only the cold scene of this project is used further down; its own take is replaced by the one
  // built here.
  auto phrase = compile_document_to_render_project(sealed.value(), kPreviewBenchRate).value();
  using synth::NoteCommand;
  std::vector<synth::RecordedCommand> commands;
  std::uint64_t sequence = 0;
  // Steps 24000 frames and admits a chord only if its whole half second fits: 20 chords, the last
  // at frame 456000.
  for (std::uint64_t frame = 0; frame + kPreviewBenchRate / 2 <= kReplayFrames;
       frame += kPreviewBenchRate / 2) {
    // The sequence grows by 4 a chord, so integer division gives the roots 48, 48, 49, 50, 50, 51
    // and so on. The remainder keeps the root within 48 to 59.
    const auto root = static_cast<std::uint8_t>(48 + (sequence / 6) % 12);
    for (const std::uint8_t key : {root, static_cast<std::uint8_t>(root + 7)}) {
      commands.push_back({synth::engine_command::Note{0, {NoteCommand::NoteOn{key, 0.0f, 0.7f}}},
                          frame, sequence++});
    }
    for (const std::uint8_t key : {root, static_cast<std::uint8_t>(root + 7)}) {
      // Released 12000 frames after the strike and before the next chord at 24000, so the commands
      // are appended in frame order as well as in sequence order.
      commands.push_back({synth::engine_command::Note{0, {NoteCommand::NoteOff{key}}},
                          frame + kPreviewBenchRate / 4, sequence++});
    }
  }
  // Read before the vector is moved into the call below: 20 chords * 4 commands = 80.
  const std::uint64_t count = commands.size();
  auto take = synth::validate_recorded_take(
      {0, kReplayFrames, count, count, kPreviewBenchRate, 0, true}, std::move(commands));
  auto project = synth::compose_performance_project(phrase.project.cold_scene,
                                                    std::move(take.value()), std::nullopt, {});
  return std::make_shared<const synth::PerformanceProject>(std::move(project.value()));
}

// What the device callbacks of a stream did: chunks, frames and the time
// spent in them.
struct CallbackCost {
  // Atomic because the benchmark thread and the thread that runs the callback share them. Relaxed
  // order is enough, as each is a figure of its own and guards no other data.
  std::atomic<std::uint64_t> chunks{0};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> nanoseconds{0};
  std::atomic<std::uint64_t> longest{0};
};

// The null device with each data callback timed.
class TimedDevice : public audio::OutputDevice {
 public:
  // Wraps another device and passes its name and configurations through unchanged, so the engine
  // sees what it would see without the timing. Only build_output_stream() adds anything.
  TimedDevice(std::shared_ptr<audio::OutputDevice> inner, std::shared_ptr<CallbackCost> cost)
      : inner_(std::move(inner)), cost_(std::move(cost)) {}
  tl::expected<std::string, audio::AudioLayerError> name() const override { return inner_->name(); }
  tl::expected<audio::StreamConfig, audio::AudioLayerError> default_output_config() const override {
    return inner_->default_output_config();
  }
  tl::expected<std::vector<audio::SupportedConfigRange>, audio::AudioLayerError>
  supported_output_configs() const override {
    return inner_->supported_output_configs();
  }
  tl::expected<std::unique_ptr<audio::OutputStream>, audio::AudioLayerError> build_output_stream(
      const audio::StreamRequest& request, audio::DataCallback data,
      audio::ErrorCallback error) override {
    // At least 1, because the callback divides by it. The lambda holds its own copy and shares the
    // cost, so it needs nothing from this object once the stream is built.
    const std::uint16_t channels = std::max<std::uint16_t>(1, request.channels);
    return inner_->build_output_stream(
        request,
        [data = std::move(data), cost = cost_, channels](const audio::DeviceBuffer& buffer,
                                                         const audio::CallbackInfo& info) {
          const auto began = std::chrono::steady_clock::now();
          data(buffer, info);
          const auto spent =
              static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - began)
                                             .count());
          // The second clock reading is already taken, so this bookkeeping does not count towards
          // the callback's time.
          cost->chunks.fetch_add(1, std::memory_order_relaxed);
          // Frames, not samples: 1024 samples in two channels count as 512.
          cost->frames.fetch_add(buffer.samples / channels, std::memory_order_relaxed);
          cost->nanoseconds.fetch_add(spent, std::memory_order_relaxed);
          // Raises the maximum without a lock. A failed exchange reloads the stored value: with
          // 900 stored and 1200 spent it tries to write 1200, but if 1500 has arrived meanwhile
          // the loop ends and 1500 stays.
          std::uint64_t longest = cost->longest.load(std::memory_order_relaxed);
          while (spent > longest &&
                 !cost->longest.compare_exchange_weak(longest, spent, std::memory_order_relaxed)) {
          }
        },
        std::move(error));
  }

 private:
  std::shared_ptr<audio::OutputDevice> inner_;
  std::shared_ptr<CallbackCost> cost_;
};

class TimedHost : public audio::AudioHost {
 public:
  explicit TimedHost(std::shared_ptr<CallbackCost> cost)
      : device_(std::make_shared<TimedDevice>(null_.default_output_device(), std::move(cost))) {}
  std::shared_ptr<audio::OutputDevice> default_output_device() override { return device_; }
  tl::expected<std::vector<std::shared_ptr<audio::OutputDevice>>, audio::AudioLayerError>
  output_devices() override {
    // Lists the same object that is the default, so whichever way the device is chosen its
    // callbacks are timed.
    return std::vector<std::shared_ptr<audio::OutputDevice>>{device_};
  }

 private:
  // Must stay declared above device_, whose initialiser asks this host for its default device.
  audio::NullAudioHost null_{[] {
    audio::NullDeviceOptions options;
    options.sample_rate = kPreviewBenchRate;
    return options;
  }()};
  std::shared_ptr<audio::OutputDevice> device_;
};

// Ten seconds of replay through the engine service in real time: counted as
// done only when the replay finished after its last frame had played.
void BM_ReplayTenSecondsOnPacedNullDevice(benchmark::State& state) {
  const auto performance = ten_second_performance();
  for (auto _ : state) {
    auto cost = std::make_shared<CallbackCost>();
    std::uint64_t underrun = 0;
    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    std::string last;
    {
      // The inner block lets the client and the handles go before the totals are read. The cost is
      // shared and outlives them.
      EngineServiceHandles service =
          start_engine_service(nullptr, {std::make_shared<TimedHost>(cost), {}});
      const EngineClient client(service);
      if (!client.load_performance_into_session(performance)) {
        state.SkipWithError("the performance was not loaded");
        return;
      }
      // 30 s in all: the ten of the performance and twenty to spare, so a stuck replay ends in an
      // error and does not hang the run.
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::seconds(kReplaySeconds + 20);
      while (std::chrono::steady_clock::now() < until) {
        const PlaybackSessionState now = client.snapshot_session_state();
        last = now.status_text;
        // Snapshots without a buffer leave the figures as they were, so the last ones published
        // survive the end of the replay.
        if (now.buffer) {
          produced = now.buffer->counters[0];
          consumed = now.buffer->counters[1];
          underrun = now.buffer->counters[2];
        }
        // Testing replay_active alone could take the moment before the replay starts for its end,
        // so a pending transition keeps the loop going as well.
        if (!now.replay_active && !now.transition_pending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // The loop also ends on the deadline or when a replay stops early, and the status text tells
    // these apart. It must match the service's wording exactly.
    if (last != "Performance replay finished") {
      state.SkipWithError(("the replay did not finish: " + last).c_str());
      return;
    }
    // The last published figures may stop short of the end by a pass.
    if (produced != kReplayFrames || consumed + 4096 < kReplayFrames ||
        cost->frames.load() < kReplayFrames) {
      // The produced frames must be exactly 480000, the consumed ones may be up to 4096 short, and
      // the device must have been handed at least 480000. It may have been handed more.
      state.SkipWithError("the device did not play the whole performance");
      return;
    }
    const double chunks = static_cast<double>(cost->chunks.load());
    state.counters["chunks"] = chunks;
    state.counters["frames_played"] = static_cast<double>(cost->frames.load());
    state.counters["underrun_frames"] = static_cast<double>(underrun);
    // Nanoseconds to microseconds, then per chunk: 4800000 ns over 480 chunks are 10 us. The frame
    // check above rules out zero chunks.
    state.counters["consumer_us_per_chunk"] =
        static_cast<double>(cost->nanoseconds.load()) / 1000.0 / chunks;
    state.counters["consumer_us_longest"] = static_cast<double>(cost->longest.load()) / 1000.0;
  }
}
// One iteration, because the library otherwise repeats until enough CPU time has gathered, and
// this thread mostly sleeps while each run takes ten seconds. The counters too are set for a
// single run.
BENCHMARK(BM_ReplayTenSecondsOnPacedNullDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The names must match the registered benchmarks letter for letter, as the reporter files its
  // times under them.
  reporter.print_ratio("BM_RecordingCollectionPass", "BM_AppendToReservedVectors");
  reporter.print_ratio("BM_PreviewReplayFourSeconds", "BM_OfflineRenderFourSeconds");
  const auto& times = reporter.times();
  // The benchmark may be missing when a filter was given on the command line. A preview of 80 ms
  // would print 0.020.
  if (const auto preview = times.find("BM_PreviewReplayFourSeconds"); preview != times.end()) {
    // Real time is in the reporter's unit for this benchmark: milliseconds.
    std::printf("BM_PreviewReplayFourSeconds / real time (4000 ms) %.3f\n",
                preview->second / 4000.0);
  }
  return 0;
}
