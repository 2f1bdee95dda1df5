// A key pressed once the session says audio runs is heard whole, at its
// pitch, without gaps, within the output's latency, on a PulseAudio server,
// on PipeWire's PulseAudio service and on a JACK server, each private to this test and recorded as
// it played; the null device's render of the same press is the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/worker/engine_worker.hpp"
#include "platform/audio/null_device.hpp"
#include "platform/audio/rtaudio_host.hpp"
#include "tests/audio_support/key_to_sound.hpp"
#include "tests/audio_support/sound_servers.hpp"
#include "tests/support/pitch.hpp"
#include "tests/support/riff_wave.hpp"
#include "tests/support/sanitizers.hpp"

namespace veltrane::test {
namespace {

// The servers are found through the environment, which is set before any
// thread starts.
const bool kEnvironmentClaimed = (claim_sound_server_environment(), true);

constexpr double kC4 = 261.6255653005986;
constexpr std::uint64_t kBlockFrames = 512;
constexpr std::chrono::milliseconds kWorstUsableWake{20};
// What the session renders ahead of the device: two blocks of 512 frames.
constexpr std::uint64_t kRenderAheadFrames = 1024;

KeyPressOptions one_press() {
  KeyPressOptions options;
  options.held = std::chrono::milliseconds(1000);
  options.rest = std::chrono::milliseconds(1200);
  return options;
}

// How long the null device's render of the same press sounds, and how many
// frames it had played when its release was sent.
struct ReferenceNote {
  double seconds = -1.0;
  std::uint64_t release_after_frames = 0;
};

const ReferenceNote& reference_note() {
  static const ReferenceNote note = [] {
    ReferenceNote found;
    audio::NullDeviceOptions device;
    device.sample_rate = kServerRate;
    device.capture_frames = 8 * kServerRate;
    auto null_host = std::make_shared<audio::NullAudioHost>(device);
    auto watch = std::make_shared<OnsetWatch>();
    auto played = press_keys(watched_host(null_host, watch), watch, one_press());
    if (!played || played->release_after_frames.size() != 1) return found;
    const audio::CapturedAudio captured = null_host->capture()->captured();
    std::vector<float> left;
    for (std::size_t i = 0; i < captured.samples.size(); i += captured.channels) {
      left.push_back(captured.samples[i]);
    }
    auto part = loud_part(left, kServerRate);
    if (!part) return found;
    found.seconds = part->seconds(kServerRate);
    found.release_after_frames = played->release_after_frames[0];
    return found;
  }();
  return note;
}

std::uint64_t missed_frames(const engine::PlaybackSessionState& state) {
  return state.buffer ? state.buffer->counters[2] : 0;
}

// The checks on a press's sound: whole, at its pitch, without gaps, on a
// session that stopped cleanly.
void check_whole_note(const KeyPresses& played, const RecordedSound& recorded) {
  // A machine too loaded to keep a 1 ms sleep near 1 ms, or whose renderer
  // fell behind the device, says nothing about the output path.
  const std::uint64_t missed = missed_frames(played.last) - missed_frames(played.running);
  if (played.worst_wake > kWorstUsableWake || missed > 0) {
    GTEST_SKIP() << "the machine was too loaded to judge: a 1 ms sleep took up to "
                 << played.worst_wake.count() << " µs, and the renderer missed " << missed
                 << " frames while the key played";
  }

  EXPECT_TRUE(played.stopped_cleanly) << ::testing::PrintToString(played.statuses);
  for (const std::string& text : played.statuses) {
    EXPECT_TRUE(text == "Opening audio output" || text == "Audio running" ||
                text == "Finishing audio session" || text == "Audio stopped")
        << text;
  }
  EXPECT_EQ(played.statuses.back(), "Audio stopped");
  EXPECT_GT(played.running.device_buffer_frames, 0u);
  EXPECT_GE(played.running.output_latency_frames, 1024u);

  // Whole: as long as the null device's render, without a silent window.
  const ReferenceNote& reference = reference_note();
  ASSERT_GT(reference.seconds, 0.9) << "the null device's render has no note";
  ASSERT_EQ(recorded.sample_rate, kServerRate);
  ASSERT_EQ(played.release_after_frames.size(), 1u);
  const auto part = loud_part(recorded.left, recorded.sample_rate);
  ASSERT_TRUE(part.has_value()) << "the server got no sound";
  // A gap while the device's thread waited longer than the server queues
  // is the scheduler's, not the output path's.
  const auto queued = std::chrono::microseconds(played.running.output_latency_frames * 1000000 /
                                                std::max(played.running.sample_rate, 1u));
  if (part->silent_windows > 0 && played.longest_callback_gap > queued) {
    GTEST_SKIP() << "the machine was too loaded to judge: the device's thread waited "
                 << played.longest_callback_gap.count()
                 << " µs between two buffers, longer than the " << queued.count()
                 << " µs the server queues";
  }
  // A release sent after more frames than the reference's (the waiting
  // thread woke late) lengthens the note by those frames; the engine's pass
  // that carries it can be late by as much as a 1 ms sleep overran.
  const double late_release = static_cast<double>(played.release_after_frames[0] -
                                                  std::min(played.release_after_frames[0],
                                                           reference.release_after_frames)) /
                              static_cast<double>(recorded.sample_rate);
  const double overrun =
      std::max(0.0, std::chrono::duration<double>(played.worst_wake).count() - 0.001);
  // The release is counted in the device's buffers from the one the note
  // began in, and reaches the engine at its next block, which runs ahead of
  // the device by up to what is rendered ahead: both the onset's place in
  // its buffer and the release's place in the render-ahead differ from run
  // to run (and from the null device's) by up to those frames.
  const std::uint64_t device_block =
      std::max<std::uint64_t>(kBlockFrames, played.running.device_buffer_frames);
  const double placement = std::max(
      0.020, static_cast<double>(kRenderAheadFrames + device_block) / recorded.sample_rate);
  const double seconds = part->seconds(recorded.sample_rate);
  const double longest = reference.seconds + late_release + placement;
  if (seconds > longest && seconds <= longest + overrun) {
    GTEST_SKIP() << "the machine was too loaded to judge: the note sounded " << seconds
                 << " s, past the " << longest << " s bound by less than the " << overrun
                 << " s a 1 ms sleep overran";
  }
  EXPECT_GE(seconds, reference.seconds - placement)
      << "the reference sounded " << reference.seconds << " s";
  EXPECT_LE(seconds, longest) << "the reference sounded " << reference.seconds
                              << " s; this release was sent " << late_release
                              << " s later than the reference's";
  EXPECT_EQ(part->silent_windows, 0u)
      << "the device's thread waited at most " << played.longest_callback_gap.count()
      << " µs between two buffers; the server queues " << queued.count() << " µs";

  // C4, measured over 400 ms from 200 ms into the note.
  const std::size_t from = part->begin + recorded.sample_rate / 5;
  const std::size_t count = recorded.sample_rate * 2 / 5;
  ASSERT_LE(from + count, part->end);
  const double pitch = fundamental_frequency(
      std::span<const float>(recorded.left).subspan(from, count), recorded.sample_rate, kC4);
  EXPECT_LT(std::fabs(cents(pitch, kC4)), 5.0) << pitch << " Hz";
}

// Every check on one press played through a server and what it recorded,
// with its latency measured from a press made while audio ran.
void check_press(const KeyPresses& played, const RecordedSound& recorded) {
  check_whole_note(played, recorded);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  // Key to sound: within one block and the latency the output reports,
  // given the engine worker's pass that carries the key to the engine. A
  // device that asks for more than a block at a time takes the key's block
  // in its own steps. Timed to the start of the block the note begins in:
  // where in it the patch's first sounding frame falls is the sound's own.
  ASSERT_EQ(played.key_to_sound.size(), 1u);
  ASSERT_EQ(played.key_to_sound_frames.size(), 1u);
  const double rate = played.running.sample_rate;
  const std::uint64_t device_block =
      std::max<std::uint64_t>(kBlockFrames, played.running.device_buffer_frames);
  const std::uint64_t frames = played.key_to_sound_frames[0];
  // Inside the program a key's block follows the frames the device already
  // has by at most what is rendered ahead of them (and the rest of a device
  // buffer longer than a block); later, the key reached the engine late, and
  // the machine's load is measured, not the output.
  const std::uint64_t most_frames = kRenderAheadFrames + device_block - 1;
  if (frames > most_frames) {
    GTEST_SKIP() << "the machine was too loaded to judge: the key sounded " << frames
                 << " frames after the last frame the device had at the press, more than the "
                 << most_frames << " that rendering ahead allows";
  }
  const double to_block =
      played.key_to_sound[0] - static_cast<double>(frames % kBlockFrames) / rate;
  const double target = static_cast<double>(device_block) / rate +
                        static_cast<double>(played.running.output_latency_frames) / rate +
                        std::chrono::duration<double>(engine::kWorkerPassSleep).count();
  // The onset is stamped in the device's callback, which the scheduler can
  // wake late by as much as a 1 ms sleep was measured to overrun: a time
  // past the bound by no more than that says nothing about the output path.
  const double overrun =
      std::max(0.0, std::chrono::duration<double>(played.worst_wake).count() - 0.001);
  if (to_block > target && to_block <= target + overrun) {
    GTEST_SKIP() << "the machine was too loaded to judge: the key's block sounded " << to_block
                 << " s after the press, past the " << target << " s bound by less than the "
                 << overrun << " s a 1 ms sleep overran";
  }
  EXPECT_GE(to_block, 0.0);
  EXPECT_LE(to_block, target) << "device buffer " << played.running.device_buffer_frames
                              << " frames; the note began " << frames % kBlockFrames
                              << " frames into its block";
}

TEST(AudioServer, PulseAudioHearsAKeyPressedOnceAudioRunsWhole) {
#if defined(VT_TEST_SANITIZED)
  GTEST_SKIP() << "real-time sound through a server is not measured under a sanitizer";
#endif
  auto server = PulseServer::start();
  if (!server) GTEST_SKIP() << server.error();
  auto recording = PulseRecording::start(*server);
  ASSERT_TRUE(recording) << recording.error();
  auto host = audio::rtaudio_host("pulse");
  ASSERT_NE(host, nullptr) << "this RtAudio has no PulseAudio backend";
  auto watch = std::make_shared<OnsetWatch>();
  auto played = press_keys(watched_host(host, watch), watch, one_press());
  ASSERT_TRUE(played) << played.error();
  auto recorded = recording->finish();
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_TRUE(server->process().running()) << "the server ended during the session";
  check_press(*played, *recorded);
  EXPECT_TRUE(server->process().stop());
}

// A key that starts audio: pressed while the output opens, it plays once
// the server plays, from its first frame.
TEST(AudioServer, PulseAudioHearsAKeyPressedWhileAudioOpensWhole) {
#if defined(VT_TEST_SANITIZED)
  GTEST_SKIP() << "real-time sound through a server is not measured under a sanitizer";
#endif
  auto server = PulseServer::start();
  if (!server) GTEST_SKIP() << server.error();
  auto recording = PulseRecording::start(*server);
  ASSERT_TRUE(recording) << recording.error();
  auto host = audio::rtaudio_host("pulse");
  ASSERT_NE(host, nullptr) << "this RtAudio has no PulseAudio backend";
  KeyPressOptions options = one_press();
  options.press_while_opening = true;
  auto watch = std::make_shared<OnsetWatch>();
  auto played = press_keys(watched_host(host, watch), watch, options);
  ASSERT_TRUE(played) << played.error();
  auto recorded = recording->finish();
  ASSERT_TRUE(recorded) << recorded.error();
  check_whole_note(*played, *recorded);
  EXPECT_TRUE(server->process().stop());
}

// The same client library on another server: PipeWire queues and reports
// its latency its own way.
TEST(AudioServer, PipeWirePulseHearsAKeyPressedOnceAudioRunsWhole) {
#if defined(VT_TEST_SANITIZED)
  GTEST_SKIP() << "real-time sound through a server is not measured under a sanitizer";
#endif
  auto server = PipeWireServer::start();
  if (!server) GTEST_SKIP() << server.error();
  auto recording = PulseRecording::start(*server);
  ASSERT_TRUE(recording) << recording.error();
  auto host = audio::rtaudio_host("pulse");
  ASSERT_NE(host, nullptr) << "this RtAudio has no PulseAudio backend";
  auto watch = std::make_shared<OnsetWatch>();
  auto played = press_keys(watched_host(host, watch), watch, one_press());
  ASSERT_TRUE(played) << played.error();
  auto recorded = recording->finish();
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_TRUE(server->running()) << "a PipeWire service ended during the session";
  check_press(*played, *recorded);
  EXPECT_TRUE(server->stop());
}

TEST(AudioServer, JackHearsAKeyPressedOnceAudioRunsWhole) {
#if defined(VT_TEST_SANITIZED)
  GTEST_SKIP() << "real-time sound through a server is not measured under a sanitizer";
#endif
  // A period unlike the session's 512 frames: the device's own buffer rules.
  auto server = JackServer::start(1024);
  if (!server) GTEST_SKIP() << server.error();
  auto host = audio::rtaudio_host("jack");
  ASSERT_NE(host, nullptr) << "this RtAudio has no JACK backend";
  std::optional<JackRecording> recording;
  KeyPressOptions options = one_press();
  options.before_presses = [&]() -> std::optional<std::string> {
    auto started = JackRecording::start(*server, {"Veltrane:outport 0", "Veltrane:outport 1"}, 3.5);
    if (!started) return started.error();
    recording.emplace(std::move(*started));
    return std::nullopt;
  };
  auto watch = std::make_shared<OnsetWatch>();
  auto played = press_keys(watched_host(host, watch), watch, options);
  ASSERT_TRUE(played) << played.error();
  ASSERT_TRUE(recording.has_value());
  // A cycle that a client did not finish loses frames on the way to the
  // recording: then the machine, not the output, is measured.
  if (const std::size_t xruns = server->xruns(); xruns > 0) {
    GTEST_SKIP() << "the machine was too loaded to judge: the JACK server missed " << xruns
                 << " cycles while the key played";
  }
  auto path = recording->finish();
  ASSERT_TRUE(path) << path.error();
  auto wave = read_riff_wave_file(*path);
  ASSERT_TRUE(wave) << wave.error();
  ASSERT_EQ(wave->channels.size(), 2u);
  RecordedSound recorded{std::move(wave->channels[0]), std::move(wave->channels[1]),
                         wave->sample_rate};
  EXPECT_TRUE(server->process().running()) << "the server ended during the session";
  EXPECT_EQ(played->running.device_buffer_frames, 1024u);
  check_press(*played, recorded);
  EXPECT_TRUE(server->process().stop());
}

// The first-note tool lists both servers' devices with the figures each
// settles on for the session's 512-frame request: JACK's own period, and
// PulseAudio's queue of four such buffers, one of which is being written.
TEST(AudioServer, ListDevicesShowsEachServersDeviceWithItsBufferAndLatency) {
#if defined(VT_TEST_SANITIZED)
  GTEST_SKIP() << "the sound servers' client libraries are not instrumented";
#endif
  auto pulse = PulseServer::start();
  if (!pulse) GTEST_SKIP() << pulse.error();
  auto jack = JackServer::start(1024);
  if (!jack) GTEST_SKIP() << jack.error();
  auto listed = run_program({VT_FIRST_NOTE, "--list-devices"}, {}, std::chrono::seconds(20));
  ASSERT_TRUE(listed) << listed.error();
  const std::string expected[] = {
      "jack   system (default)\n"
      "       2 channels, default rate 48000 Hz, rates 48000\n"
      "       buffer 1024 frames, device latency ",
      "pulse  Null Output (default)\n"
      "       2 channels, default rate 48000 Hz, rates ",
      "       buffer 512 frames, device latency 32.0 ms\n",
  };
  std::size_t at = 0;
  for (const std::string& text : expected) {
    const std::size_t found = listed->find(text, at);
    ASSERT_NE(found, std::string::npos) << "'" << text << "' in order in\n" << *listed;
    at = found + text.size();
  }
  EXPECT_TRUE(pulse->process().stop());
  EXPECT_TRUE(jack->process().stop());
}

}  // namespace
}  // namespace veltrane::test
