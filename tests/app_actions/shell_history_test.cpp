// Undo and redo through the shell's keyboard shortcuts, on a harness engine
// whose published documents the test takes after every frame as the
// engine's log of received sounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state/app_actions.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "engine/session/session_state.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::command;
using shell_test::key;
namespace keys = input::keys;

struct Received {
  std::uint64_t revision = 0;
  std::string name;
  friend bool operator==(const Received&, const Received&) = default;
};

struct HistoryShell {
  std::unique_ptr<shell_test::HarnessApp> h = shell_test::make_harness_app();
  std::vector<Received> log;
  std::uint64_t first_identity = 0;

  HistoryShell() {
    // The program's own dispatch, not the recording layer.
    install_app_action_layer(h->state(), nullptr);
    // Audio opening: the engine admits every document it is offered.
    engine::PlaybackSessionState session = engine::default_playback_session_state();
    session.audio_running = true;
    session.transition_pending = true;
    engine::store_harness_session_state(h->harness, session);
    h->harness.shared->audio_requested.store(true);
    first_identity = h->harness.shared->request_identity.load();
  }

  void frame(std::vector<ui::InputEvent> events = {}) {
    h->frame(std::move(events));
    if (auto published = engine::harness_take_published_document(h->harness)) {
      log.push_back(
          Received{published->revision, sound::program_patch(*published->patch.get()).name});
    }
  }

  Received current() {
    return Received{h->state().sound->revision, actions_test::sound_name(h->state())};
  }

  // Request identities taken since the start: one per publication, so a
  // document published twice within a frame shows here though the slot
  // kept only the last.
  std::uint64_t publications() const {
    return h->harness.shared->request_identity.load() - first_identity;
  }
};

TEST(ShellHistory, CtrlZAndCtrlShiftZMoveTheSoundAndTheEngineGetsEachDocumentOnce) {
  HistoryShell s;
  AppState& state = s.h->state();
  s.frame();
  ASSERT_TRUE(s.log.empty());
  const Received before = s.current();
  const std::string factory = sound::build_factory_patch(3).name;
  ASSERT_NE(before.name, factory);

  apply_app_action(state, factory_sound_action(3), s.h->context());
  s.frame();
  const Received loaded = s.current();
  EXPECT_EQ(loaded.name, factory);
  EXPECT_GT(loaded.revision, before.revision);

  s.frame({key(keys::kZ, true, command()), key(keys::kZ, false, command())});
  s.frame();
  const Received undone = s.current();
  EXPECT_EQ(state.status_message, "Undo applied");
  EXPECT_EQ(undone.name, before.name);
  EXPECT_GT(undone.revision, loaded.revision);
  EXPECT_EQ(state.sound->history->entries.size(), 0u);
  EXPECT_EQ(state.sound->history->redo.size(), 1u);

  s.frame({key(keys::kZ, true, command(true)), key(keys::kZ, false, command(true))});
  s.frame();
  const Received redone = s.current();
  EXPECT_EQ(state.status_message, "Redo applied");
  EXPECT_EQ(redone.name, factory);
  EXPECT_GT(redone.revision, undone.revision);
  EXPECT_EQ(state.sound->history->entries.size(), 1u);
  EXPECT_EQ(state.sound->history->redo.size(), 0u);

  EXPECT_EQ(s.log, (std::vector<Received>{loaded, undone, redone}));
  EXPECT_EQ(s.publications(), 3u);
}

}  // namespace
}  // namespace veltrane::app
