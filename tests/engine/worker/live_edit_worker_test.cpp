// Documents published while a live session plays, carried by the worker to
// the running engine on the paced null device; one that arrives while the
// engine is still taking the previous edit is held and offered again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/synth/presets/preset_edits.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/engine_worker.hpp"
#include "engine/worker/native_session.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/engine/session/live_sound_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

using synth::presets::key;

sound::SealedSoundDocument sealed_patch(const synth::Patch& patch) {
  auto program = synth::compile_patch(patch, nullptr, test::test_budget());
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  return std::move(*sealed);
}

// Runs worker passes, at least one, until `done`, for as long as a loaded
// machine may keep the engine's threads waiting; whether it came.
template <class Done>
bool run_passes_until(EngineWorker& worker, Done done) {
  return veltrane::test::poll_within(
      [&] {
        std::this_thread::sleep_for(kWorkerPassSleep);
        worker.run_pass();
        return done();
      },
      std::chrono::seconds(30));
}

TEST(LiveEditWorker, ADocumentHandedBackIsRetriedUntilTheEngineTakesIt) {
  EngineHarnessSession harness =
      open_engine_service_for_harness(test::test_budget(), test::null_output());
  EngineClient client(harness.handles);
  EngineWorker worker(harness.shared, std::move(harness.receivers));
  const sound::SealedSoundDocument base = test::base_sound();
  ASSERT_TRUE(client.start_playback_session(base, 1, false));
  worker.run_pass();
  ASSERT_TRUE(worker.has_native_session()) << harness.shared->session.copy().status_text;

  // A new program for the next notes, then a value change right behind it.
  synth::Patch added = synth::build_preset_modular_warm_poly();
  added.nodes.push_back(
      synth::presets::preset_node(7, synth::NodeKind{synth::NodeKind::Lfo{synth::LfoShape::Sine}},
                                  {{key(synth::ParameterKind::Rate), 3.0f}}));
  added.modulations.push_back(
      synth::presets::preset_modulation(7, 0, 4, key(synth::ParameterKind::Cutoff), 900.0f));
  const sound::SealedSoundDocument fresh = sealed_patch(added);
  synth::Patch brighter_patch = added;
  synth::presets::set_values(synth::presets::node_with_id(brighter_patch, 4),
                             {{key(synth::ParameterKind::Cutoff), 4000.0f}});
  const sound::SealedSoundDocument brighter = sealed_patch(brighter_patch);

  ASSERT_TRUE(client.admit_live_sound_edit(base, fresh).has_value());
  client.publish_session_state(fresh, 2, true);
  worker.run_pass();
  ASSERT_TRUE(client.admit_live_sound_edit(fresh, brighter).has_value());
  client.publish_session_state(brighter, 3, true);
  worker.run_pass();
  const PlaybackSessionState installing = harness.shared->session.copy();
  if (installing.document_revision == 1) {
    // The engine had not yet taken the program: the value change waits.
    EXPECT_EQ(installing.status_text, "Installing graph for new notes");
  }
  EXPECT_TRUE(run_passes_until(worker, [&] {
    const PlaybackSessionState state = harness.shared->session.copy();
    return state.document_revision == 3 && state.status_text == "Audio running";
  }));
  EXPECT_TRUE(worker.has_native_session());
  // Nothing is left over for another publication.
  EXPECT_EQ(harness.shared->prepared_edit.copy(), nullptr);
  worker.finish();
}

// The share of a stretch's energy in its first difference: a brighter
// filter raises it.
double stretch_brightness(const std::vector<float>& left, std::uint64_t from, std::uint64_t count) {
  double energy = 0.0;
  double edges = 0.0;
  for (std::uint64_t i = from + 1; i < from + count; ++i) {
    energy += static_cast<double>(left[i]) * left[i];
    const double d = static_cast<double>(left[i]) - left[i - 1];
    edges += d * d;
  }
  return energy > 0.0 ? edges / energy : 0.0;
}

// A value change goes out as one tracked batch; the held note brightens
// from the frame its receipt names, not a block earlier or later.
TEST(LiveEditWorker, APublishedCutoffChangeSoundsFromItsReceiptsFrame) {
  audio::NullDeviceOptions device;
  // Room for the device's frames however long a loaded machine stretches the
  // run: the paced device catches up with the clock after a wait.
  device.capture_frames = 48000 * 40;
  const auto host = std::make_shared<audio::NullAudioHost>(device);
  EngineHarnessSession harness =
      open_engine_service_for_harness(test::test_budget(), EngineOutputChoice{host, std::nullopt});
  EngineClient client(harness.handles);
  EngineWorker worker(harness.shared, std::move(harness.receivers));
  const sound::SealedSoundDocument dark = sealed_patch(test::cutoff_patch(300.0f));
  const sound::SealedSoundDocument bright = sealed_patch(test::cutoff_patch(6000.0f));
  ASSERT_TRUE(client.start_playback_session(dark, 1, false));
  worker.run_pass();
  ASSERT_TRUE(worker.has_native_session()) << harness.shared->session.copy().status_text;
  ASSERT_TRUE(client.push_live_input_event(synth::engine_command::Note{
      0, synth::NoteCommand{synth::NoteCommand::NoteOn{45, 0.0f, 0.9f}}}));
  // Half a second of the held note on the device before the edit.
  const std::shared_ptr<const audio::NullCapture> capture = host->capture();
  ASSERT_TRUE(run_passes_until(worker, [&] { return capture->frames() >= 24000; }));

  ASSERT_TRUE(client.admit_live_sound_edit(dark, bright).has_value());
  EXPECT_EQ(harness.shared->prepared_edit.copy(), nullptr);
  client.publish_session_state(bright, 2, true);
  worker.run_pass();
  const ControlGraph& graph = native_session_control_graph(*worker.native_session());
  ASSERT_EQ(graph.receipts.size(), 1u);
  synth::ReceiptStatus receipt = graph.receipts.front().status();
  (void)veltrane::test::poll_within(
      [&] {
        receipt = graph.receipts.front().status();
        return receipt.kind != synth::ReceiptStatus::Kind::Pending;
      },
      std::chrono::seconds(30));
  ASSERT_EQ(receipt.kind, synth::ReceiptStatus::Kind::Applied);
  // The device plays well past the receipt's frame.
  const std::uint64_t heard = receipt.frame + 16384;
  ASSERT_TRUE(run_passes_until(worker, [&] { return capture->frames() > heard; }))
      << capture->frames() << " of " << heard << " frames";
  const PlaybackSessionState state = harness.shared->session.copy();
  EXPECT_EQ(state.document_revision, 2u);
  EXPECT_EQ(state.status_text, "Audio running");
  const std::uint64_t missed = state.buffer ? state.buffer->counters[2] : 0;
  worker.finish();
  if (missed > 0) GTEST_SKIP() << "the renderer fell behind the device";

  const audio::CapturedAudio captured = host->capture()->captured();
  std::vector<float> left(captured.samples.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = captured.samples[2 * i];
  const std::uint64_t frame = receipt.frame;
  ASSERT_GT(frame, 8192u);
  ASSERT_GT(left.size(), frame + 8192);
  // Eight blocks on either side, one block away from the receipt's frame:
  // every one before is dark, every one after bright.
  constexpr std::uint64_t kBlock = kNativeBlockFrames;
  double darkest_after = 1e9;
  double brightest_before = 0.0;
  for (std::uint64_t b = 0; b < 8; ++b) {
    brightest_before =
        std::max(brightest_before, stretch_brightness(left, frame - kBlock * (b + 2), kBlock));
    darkest_after =
        std::min(darkest_after, stretch_brightness(left, frame + kBlock * (b + 1), kBlock));
  }
  EXPECT_GT(darkest_after, 3.0 * brightest_before) << brightest_before << " " << darkest_after;
}

}  // namespace
}  // namespace veltrane::engine
