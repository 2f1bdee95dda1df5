// The coordinator's render diagnostics poll on a scripted bridge and clock:
// sent only while a view is attached and the slot is idle, at most every
// half second; an answer that passes its checks replaces the kept snapshot,
// anything else marks it unavailable and keeps it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "app/plugin/editor/coordinator.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;
using Outcome = bridge::EditorOutcome;

// Runs coordinator_pump against a scripted bridge, with the time passed in by the test. The bridge
// hands out tickets from one running number, and the tests file answers under those numbers for a
// later pass to pick up. The fixture first opens a session from a snapshot answer; after that,
// pass makes one pump per given millisecond and prepares the answer to a status poll for the pass
// that follows. Diagnostics answers have a map of their own, so a test decides when a poll is
// answered and with what.
struct DiagnosticsServices final : CoordinatorServices {
  std::uint64_t connection_generation() override { return 1; }
  editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire&,
                                                      bridge::RetainedStorage) override {
    // All request kinds draw from the same counter, so number is the ticket of the latest request
    // and no two requests share a key in the answer maps.
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<std::optional<Outcome>> take_response(
      const bridge::RequestTicket& ticket) override {
    auto found = answers.find(ticket.number);
    // No entry means the answer has not arrived yet, which is not an error.
    if (found == answers.end()) return std::optional<Outcome>();
    return std::optional<Outcome>(found->second);
  }
  editor::SessionResult<void> retransmit(const bridge::RequestTicket&) override {
    // Takes no new number: the request keeps its ticket, and an answer filed under it still fits.
    ++retransmits;
    return {};
  }
  editor::SessionResult<bridge::RequestTicket> send_observation_request() override {
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
      const bridge::RequestTicket&) override {
    // Observations are answered at the first asking, so they do not hold the slot for long.
    return std::optional<ObservationAnswer>(ObservationAnswer{});
  }
  void abandon(const bridge::RequestTicket&) override {}
  bool cancel(const bridge::RequestTicket&) override { return true; }
  void refresh_host_parameters() override {}
  editor::ResourceHandle resources() override { return budget; }
  bool render_diagnostics_wanted() override { return attached; }
  editor::SessionResult<bridge::RequestTicket> send_render_diagnostics_request() override {
    // Written before the increment, yet equal to the ticket returned: with number at 4, both are
    // 5.
    diagnostics_sent.push_back(number + 1);
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<std::optional<RenderDiagnosticsAnswer>> take_render_diagnostics(
      const bridge::RequestTicket& ticket) override {
    auto found = diagnostics.find(ticket.number);
    if (found == diagnostics.end()) return std::optional<RenderDiagnosticsAnswer>();
    // Three states are told apart: no entry is still waiting, an empty entry is refused as
    // unreadable, and a filled one is the answer.
    if (!found->second) {
      return editor::refuse(
          editor::EditorSessionError::fixed(bridge::kInvalidRenderDiagnosticText));
    }
    return std::optional<RenderDiagnosticsAnswer>(*found->second);
  }

  std::uint64_t number = 0;
  bool attached = false;
  std::map<std::uint64_t, Outcome> answers;
  // None: the answer does not read as a diagnostics answer.
  std::map<std::uint64_t, std::optional<RenderDiagnosticsAnswer>> diagnostics;
  std::vector<std::uint64_t> diagnostics_sent;
  int retransmits = 0;
  editor::ResourceHandle budget;
};

class DiagnosticsPollTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first, because core() is used on the next line.
    EditorHostFixture::SetUp();
    services.budget = core().budget;
    // Matches the generation the scripted services report, so the coordinator sees no
    // reconnection.
    coordinator.connection_generation = 1;
    // The first pass sends the snapshot request; its ticket is services.number, under which the
    // answer is filed, and the second pass opens the session from it.
    ASSERT_TRUE(coordinator_pump(coordinator, services, t0));
    services.answers[services.number] = Outcome{Outcome::Snapshot{snapshot()}};
    ASSERT_TRUE(coordinator_pump(coordinator, services, t0 + 1ms));
    ASSERT_TRUE(coordinator.session.has_value());
  }
  // One pass at `ms`, answering a status poll at once and acknowledging
  // answers the way a frame does.
  void pass(int ms) {
    auto pumped = coordinator_pump(coordinator, services, t0 + std::chrono::milliseconds(ms));
    ASSERT_TRUE(pumped) << session_text(pumped.error());
    const PendingRequest& slot = coordinator.pending_request;
    // Filed after the pump, so the next pass reads it. A status poll left unanswered would occupy
    // the slot and hold up the diagnostics poll.
    if (slot.sent_at && slot.kind == RequestKind::kStatus) {
      services.answers[slot.ticket.number] = Outcome{Outcome::Status{status()}};
    }
    coordinator.status_answered = false;
    coordinator.observation_answered = false;
  }
  std::uint64_t fingerprint() const { return coordinator_fingerprint(coordinator, {}); }

  DiagnosticsServices services;
  EditorCoordinator coordinator;
  Instant t0 = Instant{} + 100s;
};

bridge::RenderDiagnosticSnapshot diagnostics_with(std::uint64_t ordinal, bool active) {
  bridge::RenderDiagnosticSnapshot snapshot;
  snapshot.health.ordinal = ordinal;
  snapshot.health.active = active;
  return snapshot;
}

TEST_F(DiagnosticsPollTest, PolledAtMostEveryHalfSecondWhileAViewIsAttached) {
  // 1199 passes span more than two half seconds, long enough for a poll to show if the missing
  // view did not hold it back.
  for (int ms = 2; ms <= 1200; ++ms) pass(ms);
  EXPECT_TRUE(services.diagnostics_sent.empty());
  services.attached = true;
  std::vector<int> polls;
  for (int ms = 1201; ms <= 3000; ++ms) {
    const std::size_t before = services.diagnostics_sent.size();
    pass(ms);
    if (services.diagnostics_sent.size() != before) {
      EXPECT_EQ(coordinator.pending_request.kind, RequestKind::kRenderDiagnostics);
      // Pins the numeric value of the kind, which a reordering of the enumerators would change.
      EXPECT_EQ(static_cast<int>(RequestKind::kRenderDiagnostics), 7);
      polls.push_back(ms);
      // The latest number is the poll just sent; answering it frees the slot for the next one.
      services.diagnostics[services.number] =
          RenderDiagnosticsAnswer{bridge::RenderDiagnosticSnapshot{}};
    }
  }
  ASSERT_GE(polls.size(), 3u);
  for (std::size_t i = 1; i < polls.size(); ++i) EXPECT_GE(polls[i] - polls[i - 1], 500);
  // Bounds the average gap at 520 ms, leaving some slack for passes in which another request holds
  // the slot. Four polls, for example, may span at most 3 * 520 = 1560 ms.
  EXPECT_LE(polls.back() - polls.front(), static_cast<int>(polls.size() - 1) * 520);
}

TEST_F(DiagnosticsPollTest, AnswersReplaceTheSnapshotAndFailuresKeepIt) {
  struct Step {
    const char* name;
    std::optional<RenderDiagnosticsAnswer> answer;
    bool unavailable;
    std::optional<std::uint64_t> kept_ordinal;
  };
  // No other step uses ordinal 4, so a kept ordinal of 3 proves that this snapshot was not taken
  // over.
  bridge::RenderDiagnosticSnapshot broken = diagnostics_with(4, true);
  broken.retained = 9;
  // The order matters, as each step starts from what the one before left: the refusal can keep
  // ordinal 3 only because the first step stored it.
  const Step steps[] = {
      {"a stopped render", RenderDiagnosticsAnswer{diagnostics_with(3, true)}, false, 3},
      {"a refusal", RenderDiagnosticsAnswer{}, true, 3},
      {"a clean answer", RenderDiagnosticsAnswer{diagnostics_with(3, false)}, false, 3},
      {"an unreadable payload", std::nullopt, true, 3},
      {"a snapshot breaking its rules", RenderDiagnosticsAnswer{broken}, true, 3},
      {"a later failure", RenderDiagnosticsAnswer{diagnostics_with(5, true)}, false, 5},
  };
  services.attached = true;
  int ms = 2;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::uint64_t before = fingerprint();
    const bool was_unavailable = coordinator.render_diagnostics_unavailable;
    const std::size_t sent = services.diagnostics_sent.size();
    // Passes until a new poll goes out; the guard turns a poll that never comes into a failure
    // after 2000 passes instead of an endless loop.
    for (int guard = 0; services.diagnostics_sent.size() == sent && guard < 2000; ++guard) {
      pass(ms++);
    }
    ASSERT_NE(services.diagnostics_sent.size(), sent);
    // An empty optional is stored as an entry too, so the unreadable case differs from an answer
    // still awaited.
    services.diagnostics[services.number] = step.answer;
    pass(ms++);
    // The same pass may already have sent another request, so the slot need not be empty, only
    // free of the diagnostics poll.
    EXPECT_FALSE(coordinator.pending_request.sent_at &&
                 coordinator.pending_request.kind == RequestKind::kRenderDiagnostics);
    EXPECT_EQ(coordinator.render_diagnostics_unavailable, step.unavailable);
    ASSERT_TRUE(coordinator.render_diagnostics.has_value());
    EXPECT_EQ(coordinator.render_diagnostics->health.ordinal, step.kept_ordinal);
    // The view draws a new frame when the flag or the snapshot's counts change.
    if (step.unavailable != was_unavailable) {
      EXPECT_NE(fingerprint(), before);
    }
  }
}

TEST_F(DiagnosticsPollTest, AnUnansweredPollIsSentAgainAfterHalfASecond) {
  services.attached = true;
  int ms = 2;
  for (int guard = 0; services.diagnostics_sent.empty() && guard < 2000; ++guard) pass(ms++);
  ASSERT_FALSE(services.diagnostics_sent.empty());
  // ms was already advanced after the sending pass: if that pass ran at 502, ms is now 503.
  const int sent_at = ms - 1;
  const int before = services.retransmits;
  while (ms < sent_at + 499) pass(ms++);
  // The loop's last pass was at sent_at + 498, still inside the half second.
  EXPECT_EQ(services.retransmits, before);
  pass(sent_at + 500);
  EXPECT_EQ(services.retransmits, before + 1);
  // The slot still holds the poll, so it was repeated and not given up for another request.
  EXPECT_EQ(coordinator.pending_request.kind, RequestKind::kRenderDiagnostics);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
