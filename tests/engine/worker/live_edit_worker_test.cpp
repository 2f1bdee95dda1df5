// Documents published while a live session plays, carried by the worker to
// the running engine on the paced null device; one that arrives while the
// engine is still taking the previous edit is held and offered again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/synth/presets/preset_edits.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/engine_worker.hpp"
#include "engine/worker/native_session.hpp"
#include "tests/engine/service/service_fixture.hpp"

namespace veltrane::engine {
namespace {

using synth::presets::key;

sound::SealedSoundDocument sealed_patch(const synth::Patch& patch) {
  auto program = synth::compile_patch(patch, nullptr, test::test_budget());
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  return std::move(*sealed);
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
  bool applied = false;
  for (int pass = 0; pass < 5000 && !applied; ++pass) {
    std::this_thread::sleep_for(kWorkerPassSleep);
    worker.run_pass();
    const PlaybackSessionState state = harness.shared->session.copy();
    applied = state.document_revision == 3 && state.status_text == "Audio running";
  }
  EXPECT_TRUE(applied);
  EXPECT_TRUE(worker.has_native_session());
  // Nothing is left over for another publication.
  EXPECT_EQ(harness.shared->prepared_edit.copy(), nullptr);
  worker.finish();
}

}  // namespace
}  // namespace veltrane::engine
