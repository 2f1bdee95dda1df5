// Live edits of the playing sound through the running engine service on the
// paced null device: admitted, published, taken by the worker and sent on
// the cheapest road, with the status line following.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/service_start.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/engine/session/live_sound_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

// Returns whether the condition held before the limit, so a caller that depends on it wraps the
// call in an ASSERT or EXPECT.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit) {
  return veltrane::test::poll_within(condition, limit);
}

// Compiles the patch and seals it with the effects, both errors being thrown with their formatted
// text so that a broken test patch is reported by its reason. The program is charged to the shared
// test budget, the same one the service is started with; a document sealed against another pool
// would not suit the admission in `edit`.
sound::SealedSoundDocument sealed(const synth::Patch& patch,
                                  fx::EffectDocument effects = fx::effect_document_passthrough()) {
  auto program = synth::compile_patch(patch, nullptr, test::test_budget());
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  auto document = sound::seal_sound_document(std::move(*program), std::move(effects));
  if (!document) throw std::runtime_error(sound::fmt_authoring_error(document.error()));
  return std::move(*document);
}

// The share of a stretch's energy above the first difference: a brighter
// filter raises it.
double brightness(const std::vector<float>& left, std::size_t from, std::size_t count) {
  double energy = 0.0;
  double edges = 0.0;
  // Starts one past `from` because each step also reads the sample before it. The caller must keep
  // `from + count` within the vector. A signal alternating between 1 and -1 has differences of 2,
  // so each step adds 1 to the energy and 4 to the edges, giving 4; a constant signal gives 0.
  for (std::size_t i = from + 1; i < from + count; ++i) {
    energy += static_cast<double>(left[i]) * left[i];
    const double d = static_cast<double>(left[i]) - left[i - 1];
    edges += d * d;
  }
  // Silence has no energy to divide by and counts as brightness 0.
  return energy > 0.0 ? edges / energy : 0.0;
}

// A running service on the null device with every status line it showed.
class LiveEdits : public ::testing::Test {
 protected:
  void start(const sound::SealedSoundDocument& first) {
    audio::NullDeviceOptions device;
    // Room for a minute: a loaded machine stretches the run, and frames past
    // the capture would not be kept.
    device.capture_frames = 48000 * 60;
    // The fixture keeps its own reference to the host, so the capture can still be read after
    // `stop` has destroyed the service.
    host_ = std::make_shared<audio::NullAudioHost>(device);
    service_.emplace(start_engine_service(test::test_budget(), {host_, {}}));
    client_.emplace(*service_);
    // Installed before the session starts, so that the status lines of the opening are recorded
    // too.
    client_->set_wake_callback([this] {
      // The snapshot is taken before the lock, so `statuses_lock_` is not held during a call into
      // the client.
      const std::string text = client_->snapshot_session_state().status_text;
      const std::lock_guard<std::mutex> guard(statuses_lock_);
      // Only a change of text is appended. A line that returns later gets a second entry, which
      // `showed_after` relies on.
      if (statuses_.empty() || statuses_.back() != text) statuses_.push_back(text);
    });
    // The session opens with revision 1 and without recording; the edits in the tests publish
    // revision 2, so `revision_reached(2)` cannot be met by the start itself.
    ASSERT_TRUE(client_->start_playback_session(first, 1, false));
    ASSERT_TRUE(wait_until([&] { return client_->snapshot_session_state().audio_running; },
                           std::chrono::seconds(30)));
  }

  // Waits until audio has stopped and no transition is pending before the service is destroyed.
  // Tests read the capture after this call, when its length no longer grows under them.
  void stop(const sound::SealedSoundDocument& last) {
    client_->finish_audio_session(last, 99);
    EXPECT_TRUE(wait_until(
        [&] {
          const PlaybackSessionState state = client_->snapshot_session_state();
          return !state.audio_running && !state.transition_pending;
        },
        std::chrono::seconds(30)));
    service_.reset();
  }

  // Admits and publishes `next` as the interface does.
  void edit(const sound::SealedSoundDocument& previous, const sound::SealedSoundDocument& next,
            std::uint64_t revision) {
    // Admission comes first, and a refusal leaves the function through the ASSERT, so a refused
    // document is not published. The final `true` keeps audio requested; `false` would publish a
    // finish request.
    auto admitted = client_->admit_live_sound_edit(previous, next);
    ASSERT_TRUE(admitted.has_value()) << admitted.error();
    client_->publish_session_state(next, revision, true);
  }

  bool showed(const std::string& text) {
    const std::lock_guard<std::mutex> guard(statuses_lock_);
    return std::find(statuses_.begin(), statuses_.end(), text) != statuses_.end();
  }

  // `then` was shown after `first`.
  bool showed_after(const std::string& first, const std::string& then) {
    const std::lock_guard<std::mutex> guard(statuses_lock_);
    const auto at = std::find(statuses_.begin(), statuses_.end(), first);
    // The second search starts at the first match, so an earlier showing of `then` does not count.
    // With "Audio running", "Installing graph for new notes" the answer is false until "Audio
    // running" is appended again.
    return at != statuses_.end() && std::find(at, statuses_.end(), then) != statuses_.end();
  }

  bool revision_reached(std::uint64_t revision) {
    return wait_until(
        [&] { return client_->snapshot_session_state().document_revision == revision; },
        std::chrono::seconds(30));
  }

  void note(std::uint8_t pitch, bool on) {
    const synth::NoteCommand command =
        on ? synth::NoteCommand{synth::NoteCommand::NoteOn{pitch, 0.0f, 0.9f}}
           : synth::NoteCommand{synth::NoteCommand::NoteOff{pitch}};
    ASSERT_TRUE(client_->push_live_input_event(synth::engine_command::Note{0, command}));
  }

  std::uint64_t frames() const { return host_->capture()->frames(); }
  void wait_frames(std::uint64_t count) {
    // Waits by captured frames, not by wall time, so a slow machine still yields the stretch of
    // sound a test needs. At 48000 frames a second, 24000 is half a second of audio.
    const std::uint64_t until = frames() + count;
    wait_until([&] { return frames() >= until; }, std::chrono::seconds(30));
  }
  std::vector<float> left_channel() const {
    const audio::CapturedAudio captured = host_->capture()->captured();
    std::vector<float> left(captured.samples.size() / 2);
    // Samples are interleaved in pairs, left first. Taking every second one makes an index into
    // the result a frame number, directly comparable with values read from `frames()`.
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = captured.samples[2 * i];
    return left;
  }
  std::uint64_t missed() const {
    // The count is a running total and reads as 0 while there is no buffer report, so tests
    // compare two readings taken around the stretch they judge.
    const PlaybackSessionState now = client_->snapshot_session_state();
    return now.buffer ? now.buffer->counters[2] : 0u;
  }

  std::shared_ptr<audio::NullAudioHost> host_;
  std::optional<EngineServiceHandles> service_;
  std::optional<EngineClient> client_;
  std::mutex statuses_lock_;
  std::vector<std::string> statuses_;
};

TEST_F(LiveEdits, APublishedCutoffChangeBrightensTheHeldNote) {
  const sound::SealedSoundDocument dark = sealed(test::cutoff_patch(300.0f));
  const sound::SealedSoundDocument bright = sealed(test::cutoff_patch(6000.0f));
  start(dark);
  note(45, true);
  wait_frames(48000 / 2);
  // Marks the edit in the capture. At least 24000 frames have been awaited by now, so stepping
  // back 9600 from here stays inside the recording.
  const std::uint64_t published_at = frames();
  const std::uint64_t missed_before = missed();
  edit(dark, bright, 2);
  ASSERT_TRUE(revision_reached(2));
  wait_frames(48000 / 2);
  const std::uint64_t missed_frames = missed() - missed_before;
  EXPECT_EQ(client_->snapshot_session_state().status_text, "Audio running");
  stop(bright);
  // Missed frames disturb the waveform and with it the brightness, so such a run is skipped, not
  // judged. The check follows `stop`, which lets the service close in order first.
  if (missed_frames > 0) GTEST_SKIP() << "the renderer fell behind the device";
  const std::vector<float> left = left_channel();
  ASSERT_GT(left.size(), published_at + 48000 / 2);
  // A value change needs no preparation: the same held note, brighter.
  const double before = brightness(left, published_at - 9600, 9600);
  // The last 0.2 seconds, compared with the 0.2 seconds just before publication. The note is not
  // released in between, so the filter is what differs.
  const double after = brightness(left, left.size() - 9600, 9600);
  EXPECT_GT(after, 2.0 * before) << before << " " << after;
  // A cutoff change must not take the road of a new graph, which would leave the held note as it
  // was.
  EXPECT_FALSE(showed("Installing graph for new notes"));
}

// How far the brightness of a held note swings across 50 ms stretches.
double brightness_swing(const std::vector<float>& left, std::size_t from, std::size_t count) {
  double low = 1e9;
  double high = 0.0;
  // Only whole stretches are measured: 24000 frames give ten of 2400. The ratio of the brightest
  // to the dullest is 1 for a steady tone.
  for (std::size_t at = from; at + 2400 <= from + count; at += 2400) {
    const double b = brightness(left, at, 2400);
    low = std::min(low, b);
    high = std::max(high, b);
  }
  // One silent stretch makes `low` zero, and the result is then 0 instead of an infinite swing.
  return low > 0.0 ? high / low : 0.0;
}

TEST_F(LiveEdits, AnAddedNodeInstallsAGraphForNewNotes) {
  const sound::SealedSoundDocument warm = sealed(synth::build_preset_modular_warm_poly());
  const sound::SealedSoundDocument wobbling = sealed(test::added_node_patch());
  start(warm);
  // A note of the running graph first: its cutoff holds still.
  note(57, true);
  wait_frames(48000);
  // Read just before the release, so the 24000 frames that end here belong to the held note.
  const std::uint64_t old_note_end = frames();
  note(57, false);
  wait_frames(48000 / 2);
  const std::uint64_t missed_before = missed();
  edit(warm, wobbling, 2);
  ASSERT_TRUE(revision_reached(2));
  // The status line goes from the installation back to running.
  EXPECT_TRUE(
      wait_until([&] { return showed_after("Installing graph for new notes", "Audio running"); },
                 std::chrono::seconds(30)));
  EXPECT_EQ(client_->snapshot_session_state().status_text, "Audio running");
  // The next note plays the new graph: its cutoff moves with the LFO.
  const std::uint64_t new_note_start = frames();
  note(57, true);
  wait_frames(48000);
  const std::uint64_t missed_frames = missed() - missed_before;
  stop(wobbling);
  if (missed_frames > 0) GTEST_SKIP() << "the renderer fell behind the device";
  const std::vector<float> left = left_channel();
  ASSERT_GT(left.size(), new_note_start + 48000);
  const double steady = brightness_swing(left, old_note_end - 24000, 24000);
  // Both windows begin half a second into a note held for one second, which keeps the attack out
  // of the comparison.
  const double moving = brightness_swing(left, new_note_start + 24000, 24000);
  EXPECT_GT(moving, 1.5 * steady) << steady << " " << moving;
}

TEST_F(LiveEdits, AMasterEffectTopologyChangeUpdatesTheOutputEffects) {
  const sound::SealedSoundDocument dry = sealed(synth::build_preset_modular_warm_poly());
  // Both documents use the same preset patch, so the effect chain is the only difference between
  // them.
  fx::EffectDocument panned = test::gain_chain(1, 0.0);
  panned.nodes[1].parameters[fx::EffectParameterId::Pan] = 1.0;
  const sound::SealedSoundDocument right_only =
      sealed(synth::build_preset_modular_warm_poly(), panned);
  start(dry);
  note(57, true);
  wait_frames(48000 / 4);
  const std::uint64_t missed_before = missed();
  edit(dry, right_only, 2);
  ASSERT_TRUE(revision_reached(2));
  // Checked without polling: the line must already have been shown by the time revision 2 is
  // visible.
  EXPECT_TRUE(showed("Updating output effects"));
  const std::uint64_t changed_by = frames();
  wait_frames(48000 / 2);
  const std::uint64_t missed_frames = missed() - missed_before;
  stop(right_only);
  if (missed_frames > 0) GTEST_SKIP() << "the renderer fell behind the device";
  const std::vector<float> left = left_channel();
  ASSERT_GT(left.size(), changed_by + 24000);
  // Heard: the left channel falls silent once the panned gain is in.
  double left_after = 0.0;
  // Takes the peak of the last 0.2 seconds. The note is never released by the test, so silence
  // here comes from the pan and not from the end of the note.
  for (std::size_t i = left.size() - 9600; i < left.size(); ++i) {
    left_after = std::max(left_after, std::fabs(static_cast<double>(left[i])));
  }
  EXPECT_LT(left_after, 1e-6);
}

}  // namespace
}  // namespace veltrane::engine
