// An editor session opened over the initial sound without a processor: the
// snapshot a processor would give of its first state, for the checks that
// need no answer.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "core/sound/factory/initial_sound.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::editor::test {

// The owner in both the session and the authoring revisions. A snapshot whose two owners differ
// counts as stale.
inline constexpr std::uint64_t kOwner = 7;

class EditorFixture : public ::testing::Test {
 protected:
  // The order matters: the sound is built on the budget and the host state from the sound's patch.
  // A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    budget_ = storage::new_synthesis_budget({536870912, 1000000});
    ASSERT_TRUE(budget_);
    auto sound = sound::build_initial_sound(budget_);
    ASSERT_TRUE(sound);
    auto initial = synth_host::initial_host_state_automatic(sound::program_patch(*sound->patch()));
    ASSERT_TRUE(initial);
    state_ = initial->state;
  }

  // Document and status carry the same session revision, so the snapshot agrees with itself.
  // Nothing is rendered and there is no fence.
  HostSnapshot snapshot(std::uint64_t number = 3, std::uint64_t authoring = 5) const {
    const SessionRevision session{kOwner, number};
    return HostSnapshot{HostDocument{state_, session, AuthoringRevision{kOwner, authoring}},
                        SessionStatus{session, session, std::nullopt}, 48000.0, std::nullopt};
  }

  // Opens on the default snapshot, so a test that later passes snapshot() presents the same host.
  // The byte default is 128 MiB.
  EditorSession open(std::uint64_t entries = 64, std::uint64_t bytes = 134217728) {
    auto opened = editor_session_open(snapshot(), entries, bytes, budget_, std::nullopt);
    EXPECT_TRUE(opened) << (opened ? "" : fmt_editor_session_error(opened.error()));
    return std::move(*opened);
  }

  // Shared with the sessions opened here and with patches that tests compile themselves.
  std::shared_ptr<storage::SynthesisBudget> budget_;
  synth_host::State state_;
};

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline BindingsRequest automatic() {
  return BindingsRequest{BindingsRequest::AutomaticNewTargets{}};
}

inline std::string text_of(const EditorSessionError& error) {
  return fmt_editor_session_error(error);
}

}  // namespace veltrane::editor::test
