// The Watch panes' registry and the Live signals client of the coordinator,
// with a scripted controller and clock: the shared selection, the sub-pump's
// cadence and retransmission, and the checks of its answers.
#include "app/plugin/editor/signals.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/signals_snapshot.hpp"
#include "app/plugin/editor/watch.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;
using Outcome = bridge::EditorOutcome;

// Taps fill from index 0 in the order given and the rest keep their default, so the position in
// the list is the tap index. There is no bounds check: the list must not be longer than the
// probe's tap array.
bridge::ObservationProbe probe_of(std::vector<synth::ProbeTarget> taps) {
  bridge::ObservationProbe probe;
  for (std::size_t i = 0; i < taps.size(); ++i) probe.taps[i] = taps[i];
  return probe;
}

synth::ProbeTarget output(synth::NodeId node, std::uint8_t port) {
  return synth::ProbeTarget{synth::ProbeTarget::NodeOutput{node, port}};
}

// Source and track are fixed at 7 and 0, so two of these requests differ only in pane, probe and
// `replace`. A closing request is written out by hand instead, with no selection and both flags
// false.
WatchRequest open_pane(std::uint64_t pane, const bridge::ObservationProbe& probe,
                       bool replace = false) {
  return WatchRequest{pane, WatchSelection{probe, 7, 0}, true, replace};
}

TEST(WatchClientsTest, PanesShareOneSelection) {
  WatchClients clients;
  const auto a = probe_of({output(1, 0)});
  const auto b = probe_of({output(2, 0)});
  // One request and the state expected right after it: whether the registry reported a change, how
  // many panes are registered, and the probe they share.
  struct Step {
    WatchRequest request;
    bool changed;
    std::size_t panes;
    std::optional<bridge::ObservationProbe> shared;
  };
  // The rows run against one registry, so each builds on the state the row before it left;
  // inserting or reordering rows changes what the later ones should expect. Pane 9 was not
  // registered, so closing it reports no change. Closing pane 1 leaves b in place, because the
  // selection belongs to the registry and not to the pane that set it.
  const std::vector<Step> steps = {
      {open_pane(1, a), true, 1, a},
      {open_pane(1, a), false, 1, a},
      // A joining pane keeps the shared selection, unless it replaces it.
      {open_pane(2, b), true, 2, a},
      {open_pane(2, b, true), true, 2, b},
      {WatchRequest{9, std::nullopt, false, false}, false, 2, b},
      {WatchRequest{1, std::nullopt, false, false}, true, 1, b},
      // Closing the last pane clears the shared selection.
      {WatchRequest{2, std::nullopt, false, false}, true, 0, std::nullopt},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto changed = watch_client_set(clients, steps[i].request);
    ASSERT_TRUE(changed) << i;
    EXPECT_EQ(*changed, steps[i].changed) << i;
    EXPECT_EQ(clients.clients.size(), steps[i].panes) << i;
    EXPECT_EQ(clients.selection.probe, steps[i].shared) << i;
    EXPECT_EQ(clients.active, steps[i].panes != 0) << i;
  }

  // The ninth pane is refused; a registered one still updates.
  for (std::uint64_t pane = 1; pane <= 8; ++pane)
    ASSERT_TRUE(watch_client_set(clients, open_pane(pane, a)));
  // Eight panes are registered here. The refused ninth must leave the revision as it was, while
  // pane 8 may still replace a with b, because an update of a registered pane takes no further
  // place.
  const std::uint64_t revision = clients.revision;
  auto ninth = watch_client_set(clients, open_pane(9, a));
  ASSERT_FALSE(ninth);
  EXPECT_EQ(session_text(ninth.error()), kEightWatchPanesText);
  EXPECT_EQ(clients.revision, revision);
  auto update = watch_client_set(clients, open_pane(8, b, true));
  ASSERT_TRUE(update);
  EXPECT_TRUE(*update);

  // Retaining: only the live panes stay, in order; none live clears.
  const std::vector<std::uint64_t> live = {3, 5};
  // Panes 1 to 8 shrink to 3 and 5. The next call lists 5, 3 and 4: the order of the live list
  // does not reorder the registry and the unregistered 4 is not added, so it reports no change.
  // The first empty list clears the registry and the second finds nothing left to do.
  ASSERT_TRUE(watch_clients_retain(clients, live).value());
  EXPECT_EQ(clients.clients, live);
  EXPECT_FALSE(watch_clients_retain(clients, std::vector<std::uint64_t>{5, 3, 4}).value());
  ASSERT_TRUE(watch_clients_retain(clients, {}).value());
  EXPECT_FALSE(clients.active);
  EXPECT_FALSE(watch_clients_retain(clients, {}).value());

  // An exhausted revision changes nothing.
  clients.revision = ~std::uint64_t{0};
  auto exhausted = watch_client_set(clients, open_pane(1, a));
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(session_text(exhausted.error()), editor::kIdentitiesExhaustedText);
  EXPECT_TRUE(clients.clients.empty());
}

TEST(WatchClientsTest, TapsTheDocumentLostAreDropped) {
  const synth::Patch patch = sound::build_factory_patch(0);
  ASSERT_GE(patch.nodes.size(), 2u);
  const synth::NodeSpec& first = patch.nodes.front();
  const auto outputs = synth::node_output_ports(first.kind).size();
  ASSERT_GT(outputs, 0u);
  const synth::ProbeTarget kept = output(first.id, 0);
  // Ports count from 0, so the number of outputs is itself the first invalid port: with two
  // outputs, 0 and 1 exist and this tap names 2. It covers a node that is still there but lacks
  // the port, whereas `gone` names a node that the patch does not have.
  const synth::ProbeTarget past_outputs = output(first.id, static_cast<std::uint8_t>(outputs));
  const synth::ProbeTarget gone = output(60000, 0);
  struct Case {
    std::vector<synth::ProbeTarget> taps;
    bool changed;
    std::optional<bridge::ObservationProbe> after;
  };
  // The second case also pins down compaction: `kept` starts as tap 1 and ends as tap 0 once the
  // tap before it is dropped. When no tap survives, the shared probe becomes empty as a whole and
  // does not remain as a probe without taps.
  const std::vector<Case> cases = {
      {{kept}, false, probe_of({kept})},
      {{gone, kept}, true, probe_of({kept})},
      {{past_outputs, gone}, true, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    WatchClients clients;
    // The registry accepts taps without looking at a patch, so the lost ones get in here and only
    // the revalidation removes them.
    ASSERT_TRUE(watch_client_set(clients, open_pane(1, probe_of(cases[i].taps))));
    auto changed = watch_selection_revalidate(clients, patch);
    ASSERT_TRUE(changed) << i;
    EXPECT_EQ(*changed, cases[i].changed) << i;
    EXPECT_EQ(clients.selection.probe, cases[i].after) << i;
  }
  // With no node left every tap goes.
  WatchClients clients;
  // This uses a fresh registry and the tap that survived above, so the empty patch alone accounts
  // for its removal.
  ASSERT_TRUE(watch_client_set(clients, open_pane(1, probe_of({kept}))));
  EXPECT_TRUE(watch_selection_revalidate(clients, synth::Patch{}).value());
  EXPECT_FALSE(clients.selection.probe.has_value());
}

TEST(FrameIntentsTest, TheLastValueWinsAndWatchFlagsCombine) {
  using Update = synth_host::PrivateControlUpdate;
  const auto value = [](std::uint32_t macro, float v) {
    return FrameIntent{FrameIntent::Value{Update{Update::Macro{macro, v}}}};
  };
  const auto watch = [](std::uint64_t pane, bool replace) {
    return FrameIntent{FrameIntent::Watch{open_pane(pane, probe_of({output(1, 0)}), replace)}};
  };
  // Merging works in place. Macro 1 goes from 0.25 to 0.75 at index 0, and macro 2 is appended at
  // index 2. Pane 1's later requests fold into index 1, where the `replace` set by one of them
  // outlasts the following request without it. Pane 2 is appended at index 3, which gives four
  // intents.
  std::vector<FrameIntent> frame = {value(1, 0.25f), watch(1, false)};
  const std::vector<FrameIntent> later = {value(1, 0.75f), value(2, 0.5f), watch(1, true),
                                          watch(1, false), watch(2, false)};
  frame_intents_merge(frame, later);
  ASSERT_EQ(frame.size(), 4u);
  // `std::get` throws on the wrong alternative, so reading a value this way also checks that the
  // intent at that index is a macro value.
  const auto macro_value = [](const FrameIntent& intent) {
    return std::get<Update::Macro>(std::get<FrameIntent::Value>(intent.kind).update.kind).value;
  };
  EXPECT_EQ(macro_value(frame[0]), 0.75f);
  EXPECT_TRUE(std::get<FrameIntent::Watch>(frame[1].kind).request.replace);
  EXPECT_EQ(macro_value(frame[2]), 0.5f);
  EXPECT_EQ(std::get<FrameIntent::Watch>(frame[3].kind).request.pane, 2u);

  // Duplicates are dropped against the list and within the added items alike: from 2, 3, 3 only
  // one 3 is appended, and from 1, 4 only the 4. What was already there keeps its place.
  std::vector<int> items = {1, 2};
  const std::vector<int> first = {2, 3, 3};
  const std::vector<int> second = {1, 4};
  frame_items_append_unique<int>(items, first, second);
  EXPECT_EQ(items, (std::vector<int>{1, 2, 3, 4}));
}

TEST(LiveSignalsSnapshotTest, TheWindowReadsTheRingInPlace) {
  bridge::ObservationProbe probe;
  // Taps 0 and 2 are set and tap 1 is left empty, so the checks below can tell whether the
  // snapshot keeps tap positions or closes the gap.
  probe.taps[0].target = synth::ProbeTarget::NodeOutput{7, 1};
  probe.taps[2].target =
      synth::ProbeTarget::Parameter{{7, synth::ParameterId::fixed(synth::ParameterKind::Level)}};
  bridge::ObservedSample sample;
  sample.quality = synth::RenderQuality::X4;
  sample.slot = 3;
  sample.pitch = 64;
  sample.note_id = 99;
  sample.activation = 5;
  sample.releasing = true;
  // Values travel as the bit pattern of a double, even where the precision says binary32: the 0.5
  // here is a double literal and must come back as 0.5. All the fractions used are exact in
  // binary, so the comparisons need no tolerance.
  sample.values[0] =
      bridge::ObservedValue{false,        std::bit_cast<std::uint64_t>(0.5),   std::nullopt,
                            std::nullopt, bridge::ObservedPrecision::binary32, std::nullopt};
  sample.values[2] = bridge::ObservedValue{true,
                                           std::bit_cast<std::uint64_t>(0.25),
                                           std::bit_cast<std::uint64_t>(0.125),
                                           std::bit_cast<std::uint64_t>(0.75),
                                           bridge::ObservedPrecision::binary64,
                                           std::nullopt};
  auto ring = std::make_shared<LiveSignalsRing>();
  // The ring is ordered oldest first. The packet shown is the last one, frame 356, while the
  // history starts at frame 100.
  for (std::uint64_t frame : {100u, 356u}) {
    ring->push_back(bridge::ObservedPacket{{5, 3}, 0, 2, frame, 96000, 0, 11, probe, sample});
  }
  LiveSignalsView view;
  view.status = kSignalsShowing;
  view.ring = ring;
  view.selection = ControllerSelection{kSelectionNewest, probe, {0, 7}, 12};

  const app::LiveSignalsSnapshot shown = live_signals_snapshot(view, nullptr);
  EXPECT_EQ(shown.status, app::kSignalsPacket);
  ASSERT_TRUE(shown.packet.has_value());
  EXPECT_EQ(shown.packet->rate, 96000.0);
  EXPECT_EQ(shown.packet->rate_multiplier, 2);
  EXPECT_EQ(shown.packet->source_frame, 356u);
  EXPECT_EQ(shown.packet->generation, 11u);
  EXPECT_EQ(shown.packet->slot, 3);
  EXPECT_EQ(shown.packet->note, 64);
  EXPECT_EQ(shown.packet->identity, 99u);
  EXPECT_EQ(shown.packet->activation, 5u);
  EXPECT_TRUE(shown.packet->releasing);
  ASSERT_TRUE(shown.packet->taps[0] && shown.packet->taps[2]);
  EXPECT_FALSE(shown.packet->taps[1].has_value());
  EXPECT_EQ(shown.packet->taps[0]->value, 0.5);
  EXPECT_FALSE(shown.packet->taps[0]->binary64);
  EXPECT_TRUE(shown.packet->taps[2]->parameter);
  EXPECT_EQ(shown.packet->taps[2]->base, 0.125);
  EXPECT_EQ(shown.packet->taps[2]->target, 0.75);
  ASSERT_NE(shown.history, nullptr);
  ASSERT_EQ(shown.history->size(), 2u);
  EXPECT_EQ(shown.history->at(0).frame, 100u);
  EXPECT_EQ(shown.history->at(1).samples[2], 0.25);
  // The three owners are the local pointer, the view and the snapshot's history. A snapshot that
  // copied the packets would leave the count at 2.
  EXPECT_EQ(ring.use_count(), 3) << "shared, not copied";
  ASSERT_TRUE(shown.selection.has_value());
  EXPECT_EQ(shown.selection->key, 12u);

  // The statuses without packets, and a failure's own text.
  for (const std::uint8_t status : {kSignalsAudioStopped, kSignalsOff, kSignalsAwaitingDesign,
                                    kSignalsAwaitingBlock, kSignalsStopping}) {
    // These statuses carry over with the same number, unlike a failure, which becomes the window's
    // host-unavailable status and brings its text along.
    LiveSignalsView waiting;
    waiting.status = status;
    EXPECT_EQ(live_signals_snapshot(waiting, nullptr).status, status);
    EXPECT_FALSE(live_signals_snapshot(waiting, nullptr).packet.has_value());
  }
  LiveSignalsView failed;
  failed.status = kSignalsFailed;
  failed.status_text = kSignalsStoppedText;
  EXPECT_EQ(live_signals_snapshot(failed, nullptr).status, app::kSignalsHostUnavailable);
  EXPECT_EQ(live_signals_snapshot(failed, nullptr).error_text, kSignalsStoppedText);
}

// A controller whose selection, sends and answers the test sets.
struct SignalServices final : CoordinatorServices {
  // This must equal the generation that `SetUp` gives the coordinator.
  std::uint64_t connection_generation() override { return 1; }
  editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire&,
                                                      bridge::RetainedStorage) override {
    ++submitted;
    // One counter numbers tickets of every kind, so right after a pass that sent something
    // `number` identifies that request. The tests rely on this when they file an answer under
    // `services.number`.
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<std::optional<Outcome>> take_response(
      const bridge::RequestTicket& ticket) override {
    // A ticket with no entry reads as still waiting, not as an error. Entries are not erased, so
    // asking again for the same ticket gives the same answer.
    auto found = answers.find(ticket.number);
    if (found == answers.end()) return std::optional<Outcome>();
    return std::optional<Outcome>(found->second);
  }
  editor::SessionResult<void> retransmit(const bridge::RequestTicket&) override {
    ++retransmits;
    return {};
  }
  editor::SessionResult<bridge::RequestTicket> send_observation_request() override {
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
      const bridge::RequestTicket&) override {
    // Requests of this kind stay unanswered throughout.
    return std::optional<ObservationAnswer>();
  }
  void abandon(const bridge::RequestTicket&) override {}
  bool cancel(const bridge::RequestTicket&) override {
    ++cancelled;
    return true;
  }
  void refresh_host_parameters() override {}
  editor::ResourceHandle resources() override { return budget; }
  editor::SessionResult<void> set_watch_clients(std::uint8_t count) override {
    watch_count = count;
    return {};
  }
  editor::SessionResult<void> submit_observation_intent(
      std::array<std::uint64_t, 2> words,
      const std::optional<bridge::ObservationProbe>& probe) override {
    intents.push_back(probe);
    if (probe) {
      // The comparison has to come before the assignments below, which would make it true every
      // time. The identity rises only when the probe or the source words differ, so repeating a
      // selection keeps earlier answers valid, while clearing it raises the identity each time.
      const bool same = selection.probe == probe && selection.source == words;
      selection.kind = kSelectionNewest;
      selection.probe = probe;
      selection.source = words;
      if (!same) ++selection.identity;
    } else {
      selection =
          ControllerSelection{kSelectionSession, std::nullopt, words, selection.identity + 1};
    }
    return {};
  }
  ControllerSelection observation_selection() override { return selection; }
  editor::SessionResult<bridge::RequestTicket> live_signals_send(
      const bridge::ObservationIntent& intent) override {
    sends.push_back(intent.kind.index());
    return bridge::RequestTicket{1, 1, ++number};
  }
  editor::SessionResult<LiveSignalsPoll> live_signals_poll(
      const bridge::RequestTicket& ticket) override {
    auto found = polls.find(ticket.number);
    // The default poll means no answer yet, which is what lets the retransmission test wait.
    if (found == polls.end()) return LiveSignalsPoll{};
    return found->second;
  }

  ControllerSelection selection;
  std::vector<std::optional<bridge::ObservationProbe>> intents;
  std::vector<std::size_t> sends;  // 0 read, 1 observe
  std::map<std::uint64_t, LiveSignalsPoll> polls;
  std::map<std::uint64_t, Outcome> answers;
  std::uint64_t number = 0;
  std::uint8_t watch_count = 0;
  int submitted = 0;
  int retransmits = 0;
  int cancelled = 0;
  editor::ResourceHandle budget;
};

class LiveSignalsTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    // The budget comes from the fixture's core, so the base `SetUp` has to run first.
    services.budget = core().budget;
    coordinator.connection_generation = 1;
  }
  // `at` is an offset from `t0`, not a step from the previous pass: `pass(499ms)` followed by
  // `pass(510ms)` is 11 ms apart.
  editor::SessionResult<void> pass(Instant::duration at) {
    return coordinator_pump(coordinator, services, t0 + at);
  }
  // A session open and idle, its slow status answered.
  void open_session() {
    // Each pass takes the answer filed before it and may send the next request, so
    // `services.number` names a different request at each step: first the one answered with a
    // snapshot, then the one answered with a status. Suspending requests at the end keeps the
    // coordinator's own traffic from occupying the slot that the live signals client needs.
    ASSERT_TRUE(pass(0ms));
    services.answers[services.number] = Outcome{Outcome::Snapshot{snapshot()}};
    ASSERT_TRUE(pass(1ms));
    ASSERT_TRUE(coordinator.session.has_value());
    services.answers[services.number] = Outcome{Outcome::Status{status()}};
    ASSERT_TRUE(pass(2ms));
    coordinator.requests_suspended = true;
    ASSERT_FALSE(coordinator.pending_request.sent_at);
  }
  bridge::ObservationProbe first_output() {
    // This reads the observation that the session brought, so it can be called only after
    // `open_session`.
    const synth::Patch& patch = coordinator.coherent_observation->document.state.patch;
    return probe_of({output(patch.nodes.front().id, 0)});
  }
  // The answer the processor would give for the current selection.
  std::shared_ptr<const bridge::ObservationSnapshot> answer(std::size_t packets) {
    auto made = std::make_shared<bridge::ObservationSnapshot>();
    // An answer is matched by the identity of the selection, not by the number of the request. It
    // is taken at the moment of the call, so an answer built before a selection change is out of
    // date after it. Asking for packets needs a selection with a probe.
    made->ticket = services.selection.identity;
    made->selection = services.selection.probe;
    for (std::size_t i = 0; i < packets; ++i) {
      bridge::ObservedPacket packet;
      packet.probe = *services.selection.probe;
      packet.frame = i;
      made->packets.push_back(packet);
    }
    return made;
  }
  void answer_latest(std::shared_ptr<const bridge::ObservationSnapshot> snapshot) {
    // Call this after the pass that sent the request and before the pass that should take the
    // answer; an entry filed too early belongs to an older ticket.
    services.polls[services.number] =
        LiveSignalsPoll{LiveSignalsPoll::Kind::answer, {}, {}, std::move(snapshot)};
  }

  SignalServices services;
  EditorCoordinator coordinator;
  Instant t0 = Instant{} + 100s;
};

TEST_F(LiveSignalsTest, WatchRequestsBeforeAndOnTheSession) {
  const auto probe = probe_of({output(1, 0)});
  auto early = watch_request(coordinator, services, open_pane(1, probe));
  ASSERT_FALSE(early);
  EXPECT_EQ(session_text(early.error()), kWaitingForSourceText);
  open_session();
  auto second_track = watch_request(coordinator, services,
                                    WatchRequest{1, WatchSelection{probe, 7, 1}, true, false});
  ASSERT_FALSE(second_track);
  EXPECT_EQ(session_text(second_track.error()), kOneSynthesisTrackText);
  // Unlike the registry on its own, `watch_request` checks the taps against the session's patch
  // and refuses a node that is not in it.
  auto missing = watch_request(coordinator, services, open_pane(1, probe_of({output(60000, 0)})));
  ASSERT_FALSE(missing);
  EXPECT_EQ(session_text(missing.error()), editor::kStaleHostText);

  ASSERT_TRUE(watch_request(coordinator, services, open_pane(1, first_output())));
  EXPECT_EQ(services.watch_count, 1);
  // A single intent shows that the three refused requests before it did not reach the controller.
  ASSERT_EQ(services.intents.size(), 1u);
  EXPECT_EQ(services.intents.back(), first_output());
  // Closing the last pane stops observing.
  ASSERT_TRUE(watch_request(coordinator, services, WatchRequest{1, std::nullopt, false, false}));
  EXPECT_EQ(services.watch_count, 0);
  EXPECT_EQ(services.intents.back(), std::nullopt);
}

TEST_F(LiveSignalsTest, OneRequestAtATimeRetransmittedAtHalfASecond) {
  open_session();
  ASSERT_TRUE(watch_request(coordinator, services, open_pane(1, first_output())));
  ASSERT_TRUE(pass(10ms));
  ASSERT_EQ(services.sends, (std::vector<std::size_t>{1})) << "the new selection is observed";
  const LiveSignalsClient& client = coordinator.live_signals;
  ASSERT_TRUE(client.request.has_value());
  EXPECT_EQ(client.status, kSignalsAwaitingBlock);
  // The request left at 10 ms, so 499 ms is 489 ms later and still too early, while 510 ms is
  // exactly half a second. The retransmission moves `sent_at` forward, so the next wait counts
  // from there.
  ASSERT_TRUE(pass(499ms));
  EXPECT_EQ(services.retransmits, 0);
  ASSERT_TRUE(pass(510ms));
  EXPECT_EQ(services.retransmits, 1);
  EXPECT_EQ(client.request->sent_at, t0 + 510ms);

  // Answered: its packets are shown; then reads, 33 ms after each send.
  answer_latest(answer(3));
  ASSERT_TRUE(pass(520ms));
  EXPECT_FALSE(client.request.has_value());
  EXPECT_EQ(client.status, kSignalsShowing);
  ASSERT_NE(client.ring, nullptr);
  EXPECT_EQ(client.ring->size(), 3u);
  // The first read leaves only 11 ms after the retransmission, which therefore does not restart
  // the 33 ms spacing. From 521 ms the next read is due at 554 ms: the pass at 553 ms sends
  // nothing although the previous answer is already in.
  ASSERT_TRUE(pass(521ms));
  EXPECT_EQ(services.sends, (std::vector<std::size_t>{1, 0}));
  answer_latest(answer(1));
  ASSERT_TRUE(pass(522ms));
  ASSERT_TRUE(pass(553ms));
  EXPECT_EQ(services.sends.size(), 2u);
  ASSERT_TRUE(pass(554ms));
  EXPECT_EQ(services.sends.size(), 3u);
  answer_latest(answer(1));
  ASSERT_TRUE(pass(555ms));
  // 3 + 1 + 1 packets. Each answer numbers its frames from 0 again, so packets are appended
  // without being matched by frame.
  EXPECT_EQ(client.ring->size(), 5u);

  // Nothing goes while the coordinator's own request is out.
  coordinator.requests_suspended = false;
  // Clearing these marks and times gives the coordinator something to ask at once, and its request
  // takes the slot at 556 ms. By 700 ms a read is long overdue (554 + 33 = 587 ms), so only the
  // pending request can be holding it back.
  coordinator.status_answered = false;
  coordinator.observation_answered = false;
  coordinator.next_poll_not_before.reset();
  coordinator.last_status_at.reset();
  ASSERT_TRUE(pass(556ms));
  ASSERT_TRUE(coordinator.pending_request.sent_at.has_value());
  ASSERT_TRUE(pass(700ms));
  EXPECT_EQ(services.sends.size(), 3u);

  // The ring keeps the newest 256.
  for (int i = 0; i < 20; ++i) {
    // The request is put in place by hand to skip the 33 ms wait. Its source and identity must be
    // those of the current selection, or the answer would not fit, and the pending request is
    // reset so that it does not block the client. Twenty answers of 16 packets add 320 to the 5
    // already there, well past the limit.
    coordinator.live_signals.request = LiveSignalsRequest{
        t0, {1, 1, ++services.number}, services.selection.source, services.selection.identity};
    answer_latest(answer(16));
    coordinator.pending_request = PendingRequest{};
    coordinator.requests_suspended = true;
    ASSERT_TRUE(pass(800ms + i * 1ms));
  }
  EXPECT_EQ(coordinator.live_signals.ring->size(), kLiveSignalsRingPackets);
}

// A read whose answer went with the bridge's slot to a later request is
// dropped: the shown values stay, nothing fails, the next read goes out.
TEST_F(LiveSignalsTest, AReadWhoseAnswerWentToALaterRequestIsDropped) {
  open_session();
  ASSERT_TRUE(watch_request(coordinator, services, open_pane(1, first_output())));
  ASSERT_TRUE(pass(10ms));
  const LiveSignalsClient& client = coordinator.live_signals;
  answer_latest(answer(3));
  ASSERT_TRUE(pass(11ms));
  ASSERT_EQ(client.status, kSignalsShowing);
  // 34 ms after the send at 10 ms, so a read is out and can lose its answer.
  ASSERT_TRUE(pass(44ms));
  ASSERT_TRUE(client.request.has_value());
  const std::size_t reads = services.sends.size();
  services.polls[services.number] = LiveSignalsPoll{LiveSignalsPoll::Kind::superseded, {}, {}, {}};
  ASSERT_TRUE(pass(45ms));
  EXPECT_FALSE(client.request.has_value());
  EXPECT_EQ(client.status, kSignalsShowing);
  EXPECT_TRUE(client.status_text.empty());
  ASSERT_NE(client.ring, nullptr);
  EXPECT_EQ(client.ring->size(), 3u);
  EXPECT_EQ(services.retransmits, 0);
  // The dropped read still counts for the spacing: it left at 44 ms, so the next is due at 77 ms.
  // The single packet that follows brings the ring from 3 to 4, which shows that the ring was
  // carried on and not restarted.
  ASSERT_TRUE(pass(78ms));
  EXPECT_EQ(services.sends.size(), reads + 1);
  answer_latest(answer(1));
  ASSERT_TRUE(pass(79ms));
  EXPECT_EQ(client.ring->size(), 4u);
}

TEST_F(LiveSignalsTest, AnswersThatDoNotFitAndRefusals) {
  open_session();
  ASSERT_TRUE(watch_request(coordinator, services, open_pane(1, first_output())));
  ASSERT_TRUE(pass(10ms));
  LiveSignalsClient& client = coordinator.live_signals;
  ASSERT_TRUE(client.request.has_value());

  // A new tap while the request is out: its answer is discarded.
  const auto old_answer = answer(2);
  const std::uint64_t old_request = services.number;
  const synth::Patch& patch = coordinator.coherent_observation->document.state.patch;
  // Naming the same output twice is enough to make a different probe, because tap 1 is now set as
  // well; that gives the selection a new identity.
  ASSERT_TRUE(watch_request(
      coordinator, services,
      open_pane(1, probe_of({output(patch.nodes.front().id, 0), output(patch.nodes.front().id, 0)}),
                true)));
  services.polls[old_request] = LiveSignalsPoll{LiveSignalsPoll::Kind::answer, {}, {}, old_answer};
  ASSERT_TRUE(pass(20ms));
  EXPECT_GE(services.cancelled, 1);
  EXPECT_EQ(client.ring, nullptr);
  ASSERT_TRUE(pass(60ms));
  ASSERT_TRUE(client.request.has_value());
  EXPECT_NE(services.number, old_request);

  // An answer for another source: its sentence, the ring emptied.
  auto other = std::make_shared<bridge::ObservationSnapshot>(*answer(2));
  // The packets and probe still match the selection; the identity alone is off by one, and that is
  // enough to reject the answer.
  other->ticket += 1;
  answer_latest(other);
  ASSERT_TRUE(pass(70ms));
  EXPECT_EQ(client.status, kSignalsFailed);
  EXPECT_EQ(client.status_text, kSignalsMismatchText);
  EXPECT_EQ(client.ring, nullptr);
  EXPECT_EQ(live_signals_view(coordinator, services).status_text, kSignalsMismatchText);
  // The failure stays with the live signals client and its view and does not spill into the
  // coordinator's own status line.
  EXPECT_TRUE(coordinator.status_text.find("Live signals") == std::string::npos);

  // A stopped source.
  ASSERT_TRUE(pass(110ms));
  auto stopped = std::make_shared<bridge::ObservationSnapshot>(*answer(1));
  // The answer fits the selection and even carries a packet, yet the closed flag decides the
  // outcome.
  stopped->closed = true;
  answer_latest(stopped);
  ASSERT_TRUE(pass(120ms));
  EXPECT_EQ(client.status_text, kSignalsStoppedText);

  // Unsupported holds until the selection changes.
  ASSERT_TRUE(pass(160ms));
  services.polls[services.number] =
      LiveSignalsPoll{LiveSignalsPoll::Kind::refused, bridge::EditorRefusal::unsupported, {}, {}};
  ASSERT_TRUE(pass(170ms));
  EXPECT_TRUE(client.held);
  EXPECT_EQ(client.status_text, kUnsupportedRequestText);
  const std::size_t sent = services.sends.size();
  // The last send was no later than 160 ms, so 400 ms is far past the 33 ms spacing and only the
  // hold explains the silence. Going back to the single tap changes the selection and releases it.
  ASSERT_TRUE(pass(400ms));
  EXPECT_EQ(services.sends.size(), sent);
  ASSERT_TRUE(watch_request(coordinator, services, open_pane(1, first_output(), true)));
  ASSERT_TRUE(pass(410ms));
  EXPECT_FALSE(client.held);
  EXPECT_EQ(services.sends.size(), sent + 1);

  // A design not accepted yet: the coordinator asks for a snapshot.
  services.polls[services.number] =
      LiveSignalsPoll{LiveSignalsPoll::Kind::refused, bridge::EditorRefusal::stale_host, {}, {}};
  ASSERT_TRUE(pass(420ms));
  EXPECT_EQ(client.status, kSignalsAwaitingDesign);
  EXPECT_TRUE(coordinator.refresh_requested);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
