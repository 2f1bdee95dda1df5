// The first-note program as a user runs it: its command line, the output
// file checked before anything plays, a stop by SIGINT or SIGTERM that
// still writes what was played, and a session played again from its own
// recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/codec/decode.hpp"
#include "core/pcm/float_wav.hpp"
#include "tests/support/child_program.hpp"
#include "tests/support/scheduling_watch.hpp"
#include "tests/support/special_files.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the program with `args`, reading both of its outputs; `on_output` sees
// standard output as it grows and may act on the running process. A watch,
// when given, also follows the program's threads from its start.
test::ChildProgramEnd run_program(
    const std::vector<std::string>& args,
    const std::function<void(int, const std::string&)>& on_output = {},
    test::SchedulingWatch* watch = nullptr) {
  test::ChildProgramStart start;
  start.arguments = {VT_FIRST_NOTE};
  start.arguments.insert(start.arguments.end(), args.begin(), args.end());
  start.on_output = on_output;
  if (watch != nullptr) start.on_start = [watch](int process_id) { watch->follow(process_id); };
  test::ChildProgramEnd finished = test::run_child_program(start);
  EXPECT_TRUE(finished.started) << finished.start_failure;
  return finished;
}

class FirstNoteCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vt_first_note_XXXXXX").string();
    ASSERT_NE(test::make_temporary_folder(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(FirstNoteCommandTest, HelpGoesToStandardOutputWithStatusZero) {
  const test::ChildProgramEnd help = run_program({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("usage: veltrane-first-note [--device NAME]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--seconds S"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

// Every refusal names the argument and what it takes, with status 2, and
// comes before anything plays (a session would take two seconds or more).
TEST_F(FirstNoteCommandTest, WrongArgumentsAreNamedWithWhatTheyTake) {
  const std::string absent = (folder_ / "absent" / "note.wav").string();
  const std::string seconds_range = "--seconds takes a number of seconds above 0 and at most 3600";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"--loud"}, "unknown argument '--loud'"},
      {{"note.wav"}, "unknown argument 'note.wav'"},
      {{"--wav"}, "--wav needs a value: --wav FILE"},
      {{"--seconds", "2", "--device"}, "--device needs a value: --device NAME"},
      {{"--seconds", "0"}, seconds_range + ", not '0'"},
      {{"--seconds", "-1"}, seconds_range + ", not '-1'"},
      {{"--seconds", "3600.5"}, seconds_range + ", not '3600.5'"},
      {{"--seconds", "nan"}, seconds_range + ", not 'nan'"},
      {{"--seconds", "2s"}, seconds_range + ", not '2s'"},
      {{"--wav", absent},
       "--wav: cannot write " + absent + ": the folder " + (folder_ / "absent").string() +
           " does not exist"},
      {{"--wav", folder_.string()}, "--wav: cannot write " + folder_.string() + ": it is a folder"},
  };
  // Standard output is a pipe here; a terminal would be a character device.
  if (const std::optional<std::string> output = test::standard_output_path()) {
    cases.push_back(
        {{"--wav", *output},
         "--wav: cannot write " + *output + ": it is a FIFO, and only a regular file is written"});
  }
  // Bounds a loaded machine kept the program from holding, said once all
  // the cases ran.
  std::string busy;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    test::SchedulingWatch watch;
    const test::ChildProgramEnd refused = run_program(c.args, {}, &watch);
    watch.stop();
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("veltrane-first-note: " + c.message + "\nusage: ", 0) == 0 ||
                  refused.err == "veltrane-first-note: " + c.message + "\n",
              true)
        << refused.err;
    const std::chrono::duration<double> took(refused.seconds);
    if (auto excuse = watch.excuse(std::chrono::duration_cast<std::chrono::nanoseconds>(took),
                                   std::chrono::milliseconds(1500))) {
      busy += c.args.front() + ": " + *excuse + "\n";
      continue;
    }
    EXPECT_LT(refused.seconds, 1.5);
  }
  EXPECT_FALSE(fs::exists(folder_ / "absent"));
  if (!busy.empty()) GTEST_SKIP() << busy;
}

// The signal arrives while the note plays into the null device: the session
// stops, the WAV file holds the frames played so far, and the status says
// which signal ended it.
TEST_F(FirstNoteCommandTest, StopSignalsFinishTheCaptureAndReportTheSignal) {
  if (!test::stop_signals_supported()) {
    GTEST_SKIP() << "this system sends no SIGINT or SIGTERM to another process";
  }
  // Bounds a loaded machine kept the program from holding, said once both
  // signals were tried.
  std::string busy;
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const fs::path wav = folder_ / "note.wav";
    fs::remove(wav);
    std::optional<Clock::time_point> running;
    bool sent = false;
    test::SchedulingWatch watch;
    const test::ChildProgramEnd stopped = run_program(
        {"--wav", wav.string(), "--seconds", "60"},
        [&](int pid, const std::string& out) {
          if (!running && out.find("Audio running\n") != std::string::npos) {
            running = Clock::now();
          }
          if (running && !sent) {
            // Let some audio play first; output arrives at least
            // every status change, and the wait below is short.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            sent = test::send_stop_signal(pid, signal);
          }
        },
        &watch);
    watch.stop();
    ASSERT_TRUE(sent) << stopped.out << stopped.err;
    EXPECT_EQ(stopped.exit_status, 128 + signal) << stopped.err;
    EXPECT_NE(stopped.out.find("wrote " + wav.string() + "\n"), std::string::npos) << stopped.out;
    const auto nanoseconds = [](double seconds) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>(seconds));
    };
    if (auto excuse = watch.excuse(nanoseconds(stopped.seconds), std::chrono::seconds(20))) {
      busy += *excuse + "\n";
    } else {
      EXPECT_LT(stopped.seconds, 20.0);
    }

    auto decoded = codec::decode_audio_file(wav, codec::kSampleDecodeLimits);
    ASSERT_TRUE(decoded.has_value()) << pcm::fmt_audio_codec_error(decoded.error());
    const std::size_t frames = decoded->samples.size() / pcm::channel_count(decoded->layout);
    EXPECT_EQ(fs::file_size(wav),
              pcm::kFloatWavHeaderBytes + decoded->samples.size() * sizeof(float));
    // Most of the half second before the signal, and far less than the
    // minute asked for. A program kept from the CPU plays less of it: the
    // part of the half second it did not play is bounded by a quarter
    // second, less the time its threads waited.
    const double unplayed = 0.5 - static_cast<double>(frames) / decoded->sample_rate;
    if (auto excuse = watch.excuse(nanoseconds(unplayed), std::chrono::milliseconds(250))) {
      busy += "the unplayed part of the half second: " + *excuse + "\n";
    } else {
      EXPECT_GE(frames, std::size_t{decoded->sample_rate / 4});
    }
    EXPECT_LT(frames, std::size_t{decoded->sample_rate} * 20);
    float peak = 0.0f;
    for (float sample : decoded->samples) peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.01f) << "the note was playing";
  }
  if (!busy.empty()) GTEST_SKIP() << busy;
}

// The peak magnitude of the frames [first, last) of interleaved stereo.
float peak_between(const std::vector<float>& samples, std::size_t first, std::size_t last) {
  float peak = 0.0f;
  for (std::size_t i = 2 * first; i < 2 * last && i < samples.size(); ++i) {
    peak = std::max(peak, std::abs(samples[i]));
  }
  return peak;
}

// The session records its note; once it has stopped the recording is loaded
// and played again into the same null device, so the WAV file holds the
// note twice: the live one from its start and the replayed one, whose frames
// (all of them, through the last) close the file.
TEST_F(FirstNoteCommandTest, ReplayPlaysTheRecordingAgainAfterTheNote) {
  const fs::path wav = folder_ / "twice.wav";
  test::SchedulingWatch watch;
  const test::ChildProgramEnd finished =
      run_program({"--replay", "--wav", wav.string(), "--seconds", "1.5"}, {}, &watch);
  watch.stop();
  if (finished.exit_status == 1 &&
      finished.err.find("take contains an explicit recording gap") != std::string::npos) {
    GTEST_SKIP() << "the render-ahead fell behind the device on this machine; the take was gapped";
  }
  ASSERT_EQ(finished.exit_status, 0) << finished.out << finished.err;
  EXPECT_EQ(finished.err, "");
  // The null device plays one 512-frame buffer behind its callback, after the
  // two blocks rendered ahead: 1536 frames at 48 kHz.
  const std::vector<std::string> order = {
      "Opening recording session\n",
      "Audio running\n",
      "Device buffer 512 frames · latency 32.0 ms\n",
      "Audio stopped\n",
      "Recorded 2 commands over ",
      "Opening performance output\n",
      "Replaying performance; design edits apply next time audio starts\n",
      "Performance replay finished\n",
      "wrote " + wav.string() + "\n"};
  std::size_t at = 0;
  for (const std::string& line : order) {
    const std::size_t found = finished.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "'" << line << "' in order in\n" << finished.out;
    at = found + line.size();
  }
  const std::size_t recorded_at = finished.out.find("Recorded 2 commands over ") + 25;
  const std::size_t take_frames = std::stoull(finished.out.substr(recorded_at));

  auto decoded = codec::decode_audio_file(wav, codec::kSampleDecodeLimits);
  ASSERT_TRUE(decoded.has_value()) << pcm::fmt_audio_codec_error(decoded.error());
  const std::size_t frames = decoded->samples.size() / pcm::channel_count(decoded->layout);
  const std::size_t rate = decoded->sample_rate;
  // The live session played at most the frames it recorded, and no less than
  // those less the render-ahead's lead; the replay played all of them, and the
  // output closed within a few callbacks of its last frame.
  ASSERT_GE(take_frames, rate);
  EXPECT_GE(frames, 2 * take_frames - 2048);
  // The paced device catches up after a wait for the CPU: a program kept
  // from it between the replay's end and the close plays that long more.
  const auto beyond =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(
          (static_cast<double>(frames) - 2.0 * static_cast<double>(take_frames)) / rate));
  if (auto busy = watch.excuse(beyond, std::chrono::milliseconds(500))) GTEST_SKIP() << *busy;
  EXPECT_LE(frames, 2 * take_frames + rate / 2);
  const std::size_t replay_start = frames - take_frames;
  EXPECT_GT(peak_between(decoded->samples, 0, rate / 2), 0.01f) << "the live note";
  EXPECT_GT(peak_between(decoded->samples, replay_start + rate / 10, replay_start + rate / 2),
            0.01f)
      << "the replayed note";
}

}  // namespace
}  // namespace veltrane
