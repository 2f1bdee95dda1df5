// The editor's observation selection on the owner: tickets, tap checks
// against the document, stop, and a selection that survives a new session.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::render;
using runtime_test::RuntimeFixture;
using runtime_test::StereoBlock;
using test::FakeBlockInput;
using test::note_on;
using veltrane::test::RealTimeScope;

// Compared in full with invalid_text(), so it has to match the owner's wording exactly. The
// stale-session case expects a different text, which keeps a refused revision apart from a refused
// ticket.
constexpr std::string_view kTicketText = "stale or conflicting observation selection ticket";

// Builds a request in which one entry is filled and the others keep their defaults. `tap` is the
// index into targets, and refusals name that index: observe_output(0, 2, 77) asks for output 0 of
// node 77 at index 2 and is expected to come back as UnknownTap{2}.
synth::ProbeRequest observe_output(std::uint8_t port, std::size_t tap = 0, synth::NodeId node = 1) {
  synth::ProbeRequest probe;
  probe.targets[tap].target = synth::ProbeTarget::NodeOutput{node, port};
  return probe;
}

// Gives nullopt for an error of another kind, such as a plain text refusal, so a comparison with
// an expected code fails instead of reading the wrong alternative.
std::optional<synth::ObservationError> observation_code(const HostError& error) {
  if (const auto* code = std::get_if<HostError::Observation>(&error.kind)) return code->error;
  return std::nullopt;
}

// Renders one block. The input and the output buffer are built before the real-time scope opens,
// so only the render call itself runs under it. The ASSERT leaves this helper alone; the calling
// test carries on after a failed render.
void observation_render(RuntimeFixture& f, std::size_t frames, bool note = false) {
  FakeBlockInput input;
  if (note) input.events = {note_on(0, 60)};
  StereoBlock out(frames);
  RealTimeScope real_time;
  ASSERT_TRUE(render(f.renderer(), out, input));
}

// The ticket and the request count move separately: the ticket orders selections, the count tells
// how many were sent. The accepted calls here use tickets 2, 2, 5 and 6 and leave the count at 1,
// 1, 1 and 2.
TEST(ObservationOps, TicketsAndRevisions) {
  RuntimeFixture f;
  const SessionRevision latest = f.owner().session_revision();
  const auto first = observation_select(f.owner(), latest, 2, observe_output(0));
  ASSERT_TRUE(first) << host_error_text(first.error());
  EXPECT_EQ(first->ticket, 2u);
  EXPECT_EQ(first->requests, 1u);
  EXPECT_EQ(first->stream, latest);
  EXPECT_EQ(first->rate, 48000u);

  // Reusing ticket 2 is accepted only because the selection is equal too; the first two refused
  // rows below use the same ticket with a different selection.
  const auto repeat = observation_select(f.owner(), latest, 2, observe_output(0));
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->requests, 1u) << "an equal repeat sends nothing";

  struct Case {
    const char* what;
    SessionRevision expected;
    std::uint64_t ticket;
    std::optional<synth::ProbeRequest> selection;
    std::string_view text;
  };
  // Each row departs from the accepted call (ticket 2, output 0 at tap 0). The last one uses
  // ticket 3, which would be high enough, so the session number is the only ground for refusing
  // it.
  const Case refused[] = {
      {"same ticket, other selection", latest, 2, observe_output(0, 1), kTicketText},
      {"same ticket, no selection", latest, 2, std::nullopt, kTicketText},
      {"older ticket", latest, 1, observe_output(0), kTicketText},
      {"ticket 0", latest, 0, observe_output(0), kTicketText},
      {"stale session",
       {latest.owner, latest.number + 1},
       3,
       observe_output(0),
       "stale or foreign session revision"},
  };
  // A refusal must leave ticket 2 and count 1 in place, which also keeps the rows independent of
  // one another.
  for (const Case& c : refused) {
    const auto result = observation_select(f.owner(), c.expected, c.ticket, c.selection);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().invalid_text(), c.text) << c.what;
    EXPECT_EQ(f.owner().observation_ticket(), 2u) << c.what;
    EXPECT_EQ(f.owner().observation().request_counter(), 1u) << c.what;
  }

  // A higher ticket with the same selection takes the ticket, sends nothing.
  const auto same = observation_select(f.owner(), latest, 5, observe_output(0));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->ticket, 5u);
  EXPECT_EQ(same->requests, 1u);
  // Clearing under a new ticket is a request of its own.
  const auto cleared = observation_select(f.owner(), latest, 6, std::nullopt);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->selection.has_value());
  EXPECT_EQ(cleared->requests, 2u);
}

// The revision is current and the tickets start at 1, so the taps themselves are the only reason
// left to refuse. The error must carry the index of the offending tap, not just the fact of a
// refusal.
TEST(ObservationOps, TapsMustNameTheDocument) {
  RuntimeFixture f;
  const SessionRevision latest = f.owner().session_revision();
  // Tap 0 is valid and tap 3 is not. Expecting UnknownTap{3} proves that checking goes on past the
  // first good tap.
  synth::ProbeRequest parameter_of_missing_node;
  parameter_of_missing_node.targets[0].target = synth::ProbeTarget::NodeOutput{1, 0};
  parameter_of_missing_node.targets[3].target =
      synth::ProbeTarget::Parameter{synth::ParameterKey{99, {}}};
  struct Case {
    const char* what;
    synth::ProbeRequest selection;
    synth::ProbeRefusal refusal;
  };
  const Case cases[] = {
      {"port past the node's outputs", observe_output(1), {synth::ProbeRefusal::UnknownTap{0}}},
      {"unknown node at tap 2", observe_output(0, 2, 77), {synth::ProbeRefusal::UnknownTap{2}}},
      {"parameter of a missing node",
       parameter_of_missing_node,
       {synth::ProbeRefusal::UnknownTap{3}}},
      {"no tap present", synth::ProbeRequest{}, {synth::ProbeRefusal::EmptySelection{}}},
  };
  // Tickets 1 to 4 are offered, yet the owner's ticket stays 0: a refused selection does not use
  // up its ticket.
  std::uint64_t ticket = 1;
  for (const Case& c : cases) {
    const auto result = observation_select(f.owner(), latest, ticket++, c.selection);
    ASSERT_FALSE(result) << c.what;
    const auto code = observation_code(result.error());
    ASSERT_TRUE(code) << c.what << ": " << host_error_text(result.error());
    EXPECT_EQ(*code, (synth::ObservationError{synth::ObservationError::Probe{c.refusal}}))
        << c.what;
    EXPECT_EQ(f.owner().observation_ticket(), 0u) << c.what;
    EXPECT_EQ(f.owner().observation().request_counter(), 0u) << c.what;
  }
}

// The caller selects once. After the replacement the owner has to pass the same selection on by
// itself, and `applied` shows when rendering has taken it up.
TEST(ObservationOps, ReplacementResendsTheSelection) {
  RuntimeFixture f;
  ASSERT_TRUE(observation_select(f.owner(), f.owner().session_revision(), 1, observe_output(0)));
  observation_render(f, 256, true);
  std::array<synth::ObservationPacket, 20> packets{};
  const ObservationReport before = observation_state_read(f.owner(), packets);
  EXPECT_EQ(before.applied, 1u);
  EXPECT_GE(before.count, 1u);

  const auto replaced = f.replace();
  ASSERT_TRUE(replaced) << host_error_text(replaced.error());
  // Read before the new session renders anything: the report already names the new stream, but
  // holds no packets, so none from the old session are passed off as new ones. The request count
  // starts again with a replacement, so the 1 is the resent selection.
  ObservationReport report = observation_state_read(f.owner(), packets);
  EXPECT_EQ(report.stream, *replaced);
  EXPECT_EQ(report.latest, *replaced);
  EXPECT_EQ(report.requests, 1u) << "sent to the new capture without a new request";
  EXPECT_EQ(report.ticket, 1u);
  EXPECT_EQ(report.count, 0u);

  // This block is what lets the resent selection be applied and a first packet appear. No note is
  // needed for that.
  observation_render(f, 256);
  report = observation_state_read(f.owner(), packets);
  EXPECT_EQ(report.applied, 1u);
  ASSERT_GE(report.count, 1u);
  EXPECT_EQ(packets[0].selection.probe.targets, observe_output(0).targets);
  EXPECT_LE(report.count, kObservationReportPackets);
}

// Packets name the session that rendered their block and the renderer's
// reset epoch; a renderer without an epoch offers no sample.
TEST(ObservationOps, PacketsCarryTheSessionAndResetEpoch) {
  RuntimeFixture f;
  const SessionRevision latest = f.owner().session_revision();
  ASSERT_TRUE(observation_select(f.owner(), latest, 1, observe_output(0)));
  std::array<synth::ObservationPacket, 16> packets{};
  // Renders a block and hands back the last packet the report counts. The zero check must come
  // first, because the index is count - 1.
  const auto one_packet = [&](bool note) -> std::optional<synth::ObservationPacket> {
    // Longer than the capture's 10 ms interval: one packet per block.
    observation_render(f, 1024, note);
    const ObservationReport report = observation_state_read(f.owner(), packets);
    if (report.count == 0) return std::nullopt;
    return packets[report.count - 1];
  };

  const auto first = one_packet(true);
  ASSERT_TRUE(first);
  // The tag is owner, session number and reset epoch; a renderer that has not been reset yet has
  // epoch 0.
  EXPECT_EQ(first->tag, (synth::ObservationTag{latest.owner, latest.number, 0}));
  const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&first->body);
  ASSERT_NE(answer, nullptr) << synth::observation_error_text(
      std::get<synth::ObservationError>(first->body));
  EXPECT_EQ(answer->note, 60);
  EXPECT_EQ(answer->activation, 1u);

  // Two resets with no block between them must give epoch 2, so the epoch counts resets and not
  // the blocks that follow them.
  renderer_reset(f.renderer());
  renderer_reset(f.renderer());
  const auto after_reset = one_packet(true);
  ASSERT_TRUE(after_reset);
  EXPECT_EQ(after_reset->tag, (synth::ObservationTag{latest.owner, latest.number, 2}));

  // A packet still arrives without an epoch. Its tag holds all ones in the epoch's place and its
  // body holds SourceUnavailable, so a reader has to look at the body before using the answer.
  renderer_reset_epoch_set_for_testing(f.renderer(), std::nullopt);
  const auto without_epoch = one_packet(true);
  ASSERT_TRUE(without_epoch);
  EXPECT_EQ(without_epoch->tag.reset_epoch, ~std::uint64_t{0});
  const auto* failure = std::get_if<synth::ObservationError>(&without_epoch->body);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(*failure, synth::ObservationError{synth::ObservationError::SourceUnavailable{}});

  // A new session's packets carry its own number.
  renderer_reset_epoch_set_for_testing(f.renderer(), 5);
  // Epoch 5 is set before the replacement and expected after it: a new session changes the number
  // in the tag but does not restart the epoch.
  const auto replaced = f.replace();
  ASSERT_TRUE(replaced) << host_error_text(replaced.error());
  const auto next = one_packet(true);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->tag, (synth::ObservationTag{replaced->owner, replaced->number, 5}));
  EXPECT_EQ(replaced->number, latest.number + 1);
}

TEST(ObservationOps, StopClearsAndTheRendererGoneIsUnavailable) {
  RuntimeFixture f;
  const SessionRevision latest = f.owner().session_revision();
  // The high ticket matters further down: ticket 1 would be older than 9, so accepting it shows
  // that the stop put the owner's ticket back to 0.
  ASSERT_TRUE(observation_select(f.owner(), latest, 9, observe_output(0)));
  ASSERT_TRUE(observation_stop(f.owner()));
  EXPECT_EQ(f.owner().observation_ticket(), 0u);
  EXPECT_FALSE(f.owner().observation_selection().has_value());
  EXPECT_EQ(f.owner().observation().request_counter(), 2u) << "stop is a request of its own";
  ASSERT_TRUE(observation_select(f.owner(), latest, 1, observe_output(0)))
      << "after a stop any ticket above 0 is accepted";

  // A replacement after a stop sends nothing to the new capture.
  ASSERT_TRUE(observation_stop(f.owner()));
  // Select, stop, select and stop made requests on the old capture, and none of them carry over.
  // Had a selection survived the stop, the count would be 1, as in ReplacementResendsTheSelection.
  ASSERT_TRUE(f.replace());
  EXPECT_EQ(f.owner().observation().request_counter(), 0u);

  { RuntimeRenderer gone = std::move(f.runtime->renderer); }
  // The renderer was moved into a local that is destroyed at its closing brace, so the owner now
  // outlives it. The revision is read afresh because the replacement made `latest` stale, and a
  // stale revision would be refused for another reason.
  const auto select =
      observation_select(f.owner(), f.owner().session_revision(), 2, observe_output(0));
  ASSERT_FALSE(select);
  const synth::ObservationError unavailable{synth::ObservationError::Disconnected{}};
  EXPECT_EQ(observation_code(select.error()), unavailable);
  const auto stop = observation_stop(f.owner());
  ASSERT_FALSE(stop);
  EXPECT_EQ(observation_code(stop.error()), unavailable);
  std::array<synth::ObservationPacket, 16> packets{};
  // Reading has no error to return here; it reports the lost renderer through a flag, unlike
  // select and stop.
  EXPECT_TRUE(observation_state_read(f.owner(), packets).unavailable);
}

}  // namespace
}  // namespace veltrane::synth_host
