// Live control values of the retained editor session: the queue that
// collects them, the private batch made of them, the fence the processor
// answers with, and the later check of a delivered batch against a fresh
// picture of the host. The sound is the processor's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/plugin/editor/delivery.hpp"
#include "app/plugin/editor/queue.hpp"
#include "app/plugin/editor/snapshot.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using Update = synth_host::PrivateControlUpdate;
using synth_host::GlobalControlId;
using synth_host::Target;

// Turns success into an empty string and failure into its text, so that the case tables below can
// hold one string per row, with "" meaning accepted.
std::string text_of(const editor::SessionResult<void>& result) {
  return result ? std::string() : session_text(result.error());
}

// Covers results that carry a value. For SessionResult<void> both overloads match, and the
// language prefers the one that is not a template.
template <class T>
std::string text_of(const editor::SessionResult<T>& result) {
  return result ? std::string() : session_text(result.error());
}

// The first fractional parameter of a node.
synth::ParameterKey fractional_parameter(const synth::NodeSpec& node) {
  for (const auto& descriptor : synth::parameter_catalog_for_node(node.kind)) {
    // Integer parameters and those with an empty range are passed over, because the tests need
    // different values inside the range, such as those at 0.25 and 0.5.
    if (descriptor.scale != synth::ParameterScale::Integer &&
        descriptor.maximum > descriptor.minimum) {
      return {node.id, descriptor.key};
    }
  }
  // A default parameter id means that nothing suitable was found; node_with_fraction tests for
  // exactly this value.
  return {node.id, {}};
}

// The returned reference points into patch.nodes, so it is valid only until that vector grows or
// is replaced.
const synth::NodeSpec& node_with_fraction(const synth::Patch& patch) {
  for (const auto& node : patch.nodes) {
    if (fractional_parameter(node).parameter != synth::ParameterId{}) return node;
  }
  // Records the failure without leaving the function, since a reference must still be returned.
  // The fallback needs at least one node in the patch.
  ADD_FAILURE() << "no fractional parameter";
  return patch.nodes.front();
}

// Holds a picture of the host plus working copies of its patch and effects. Tests change the
// copies to stage a case, while the session and authoring revisions still come from the untouched
// picture.
class ControlsTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first, because the snapshot is taken from the host it
    // provides.
    EditorHostFixture::SetUp();
    host_ = snapshot();
    patch_ = host_.document.state.patch;
    effects_ = host_.document.state.output_effects.value_or(fx::EffectDocument{});
  }
  // Built anew on each call, so nodes that many_parameters has added to patch_ are part of the
  // next document.
  DeliveryDocument document() {
    return DeliveryDocument{patch_, effects_, host_.document.session, host_.document.authoring};
  }
  synth::ParameterKey parameter() { return fractional_parameter(node_with_fraction(patch_)); }
  float value_in_range(double fraction) {
    const synth::NodeSpec& node = node_with_fraction(patch_);
    const auto* d = synth::parameter_descriptor_for(node.kind, parameter().parameter);
    // Interpolates linearly between the limits: with a minimum of 20 and a maximum of 100, a
    // fraction of 0.25 gives 40. The result is narrowed to float, the width that Update::Parameter
    // is given here.
    return static_cast<float>(d->minimum + fraction * (d->maximum - d->minimum));
  }
  // `count` copies of the node with a fractional parameter, each a target.
  std::vector<editor::PhysicalControl> many_parameters(std::size_t count) {
    // Must be a copy, not a reference: the push_back below can move the nodes and leave a
    // reference dangling.
    const synth::NodeSpec model = node_with_fraction(patch_);
    std::vector<editor::PhysicalControl> updates;
    for (std::size_t i = 0; i < count; ++i) {
      synth::NodeSpec copy = model;
      // Each copy gets its own id from 10000 upwards, because a target is a node and parameter
      // together and equal ids would make duplicates. The copies go at the end, so
      // node_with_fraction still finds the original first.
      copy.id = static_cast<synth::NodeId>(10000 + i);
      patch_.nodes.push_back(copy);
      updates.push_back({Update::Parameter{fractional_parameter(copy), value_in_range(0.5)}});
    }
    return updates;
  }
  // Gives a coordinator with an open session, made by applying the fixture's snapshot. The check
  // is an EXPECT because the fatal ASSERT form cannot be used in a function that returns a value;
  // callers that need the session check it themselves.
  EditorCoordinator opened() {
    EditorCoordinator coordinator;
    ScriptedBudget budget{core().budget};
    auto applied = coordinator_apply_snapshot(coordinator, budget, RequestKind::kSnapshot, host_);
    EXPECT_TRUE(applied) << text_of(applied);
    return coordinator;
  }

  // Just the budget: opening a session asks nothing else.
  struct ScriptedBudget final : CoordinatorServices {
    explicit ScriptedBudget(editor::ResourceHandle handle) : handle_(std::move(handle)) {}
    std::uint64_t connection_generation() override { return 0; }
    // From here on the stubs report success with an empty ticket or no answer, so a session opened
    // through them cannot have come from a reply.
    editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire&,
                                                        bridge::RetainedStorage) override {
      return bridge::RequestTicket{};
    }
    editor::SessionResult<std::optional<bridge::EditorOutcome>> take_response(
        const bridge::RequestTicket&) override {
      return std::optional<bridge::EditorOutcome>();
    }
    editor::SessionResult<void> retransmit(const bridge::RequestTicket&) override { return {}; }
    editor::SessionResult<bridge::RequestTicket> send_observation_request() override {
      return bridge::RequestTicket{};
    }
    editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
        const bridge::RequestTicket&) override {
      return std::optional<ObservationAnswer>();
    }
    void abandon(const bridge::RequestTicket&) override {}
    bool cancel(const bridge::RequestTicket&) override { return false; }
    void refresh_host_parameters() override {}
    // The one call with real content: it hands out the core's budget, which the constructor
    // received.
    editor::ResourceHandle resources() override { return handle_; }
    editor::ResourceHandle handle_;
  };

  editor::HostSnapshot host_;
  synth::Patch patch_;
  fx::EffectDocument effects_;
};

// Half of the control's travel, turned into a value by its descriptor. This need not be the middle
// of the numeric range, but it gives the batch test an acceptable value without writing out
// limits.
double halfway(GlobalControlId id) {
  return synth::control_value_from_position(synth::control_descriptor(id), 0.5);
}

TEST_F(ControlsTest, BatchesOfPrivateControls) {
  const synth::ParameterKey key = parameter();
  const editor::PhysicalControl gain{Update::Global{GlobalControlId::Gain, 0.5}};
  const editor::PhysicalControl play_mode{Update::Global{GlobalControlId::PlayMode, 0.0}};
  // This also adds the 256 nodes to patch_, so document() contains their targets. The row with 257
  // updates adds a valid gain change, which leaves the count as its one fault.
  std::vector<editor::PhysicalControl> full = many_parameters(256);
  std::vector<editor::PhysicalControl> over = full;
  over.push_back(gain);
  struct Case {
    const char* name;
    std::vector<editor::PhysicalControl> updates;
    std::string error;
  };
  // Duplicates are judged by target, not by type or value: Macro and Macro64 for index 0 collide
  // although their values differ. The last row shows that globals may come in any order.
  const Case cases[] = {
      {"256 updates", full, ""},
      {"257 updates", over, std::string(kInvalidBatchText)},
      {"one parameter in both precisions",
       {{Update::Parameter{key, value_in_range(0.25)}},
        {Update::Parameter64{key, value_in_range(0.5)}}},
       std::string(kInvalidBatchText)},
      {"the same macro twice",
       {{Update::Macro{0, 0.5f}}, {Update::Macro64{0, 0.25}}},
       std::string(kInvalidBatchText)},
      {"global 6, its value acceptable", {play_mode}, std::string(kColdGlobalDeliveryText)},
      {"a global out of its range",
       {{Update::Global{GlobalControlId::Gain, 1.0e9}}},
       std::string(kInvalidPrivateGlobalText)},
      {"a deleted macro", {{Update::Macro{7, 0.5f}}}, std::string(kAbsentTargetText)},
      {"a parameter of a node that is gone",
       {{Update::Parameter{{4242, key.parameter}, 0.5f}}},
       std::string(kAbsentTargetText)},
      {"two globals listed out of identity order",
       {{Update::Global{GlobalControlId::Release, halfway(GlobalControlId::Release)}}, gain},
       ""},
  };
  for (const Case& c : cases) {
    auto batch = private_delivery_prepare(document(), 7, c.updates);
    EXPECT_EQ(text_of(batch), c.error) << c.name;
    // Refused rows end here, since there is no batch to look into.
    if (!batch) continue;
    // Fatal on purpose: the loop below indexes entries by the number of updates.
    ASSERT_EQ(batch->entries.size(), c.updates.size()) << c.name;
    EXPECT_EQ(batch->batch_word, 7u);
    EXPECT_EQ(batch->document, host_.document.session);
    EXPECT_EQ(batch->authoring, host_.document.authoring);
    EXPECT_FALSE(batch->closed);
    // In update order, each with its own target.
    for (std::size_t i = 0; i < c.updates.size(); ++i) {
      EXPECT_EQ(batch->entries[i].target, synth_host::private_update_target(c.updates[i]))
          << c.name << " " << i;
    }
  }
}

// The precision of a delivered value comes from the target, not from the update. The three updates
// are sent in their 32-bit or global form, and the patch or the control descriptor decides what is
// stored.
TEST_F(ControlsTest, DeliveredPrecisions) {
  const synth::ParameterKey key = parameter();
  const float value = value_in_range(0.25);
  const bool wide_parameters = patch_.target_precision == synth::NumericPrecision::Binary64;
  auto batch = private_delivery_prepare(
      document(), 0,
      std::vector<editor::PhysicalControl>{{Update::Parameter{key, value}},
                                           {Update::Macro{0, 0.5f}},
                                           {Update::Global{GlobalControlId::Gain, 0.5}}});
  ASSERT_TRUE(batch) << text_of(batch);
  // Values are compared as bit patterns. A wide target needs the float widened before the cast:
  // 0.25 is 0x3E800000 in 32 bits but 0x3FD0000000000000 in 64, so casting first would give
  // another number.
  const PrivateTargetValue expected =
      wide_parameters ? PrivateTargetValue{true, std::bit_cast<std::uint64_t>(double{value})}
                      : PrivateTargetValue{false, std::bit_cast<std::uint32_t>(value)};
  EXPECT_EQ(batch->entries[0].delivered, expected);
  // Macros follow the patch's mapping precision, which is a separate setting from the target
  // precision used for parameters.
  EXPECT_EQ(batch->entries[1].delivered.binary64,
            patch_.mapping_precision == synth::NumericPrecision::Binary64);
  EXPECT_EQ(batch->entries[2].delivered.binary64,
            synth::control_descriptor(GlobalControlId::Gain).binary64);
}

TEST_F(ControlsTest, FencesOfABatch) {
  const synth_host::SessionRevision queue{3, 4};
  // Differs from the first queue in its second number alone, which is enough to make it another
  // queue.
  const synth_host::SessionRevision other{3, 5};
  struct Case {
    const char* name;
    std::optional<synth_host::PrivateControlFence> stored;
    synth_host::PrivateControlFence returned;
    std::string error;
  };
  const Case cases[] = {
      {"the first", std::nullopt, {queue, 2}, ""},
      {"the same again", synth_host::PrivateControlFence{queue, 2}, {queue, 2}, ""},
      {"another of the same queue",
       synth_host::PrivateControlFence{queue, 2},
       {queue, 3},
       std::string(kConflictingFencesText)},
      {"another queue",
       synth_host::PrivateControlFence{queue, 2},
       {other, 2},
       std::string(editor::kStaleHostText)},
  };
  for (const Case& c : cases) {
    DeliveredBatch batch{{}, 1, c.stored, false};
    EXPECT_EQ(text_of(private_fence_merge(batch, c.returned)), c.error) << c.name;
    // An accepted fence is stored, and a refused one must leave the batch as it was. After {queue,
    // 2}, an answer of {queue, 3} fails and the batch still holds 2.
    const std::optional<synth_host::PrivateControlFence> kept =
        c.error.empty() ? std::optional(c.returned) : c.stored;
    EXPECT_EQ(batch.fence, kept) << c.name;
  }
}

TEST_F(ControlsTest, RecheckOfADeliveredBatch) {
  const float before = static_cast<float>(patch_.macros.at(0).value.widened());
  // Picks a value the macro does not already have, so that finding it in the host later means
  // something. Both candidates are exact in binary, so the comparison needs no tolerance.
  const float sent = before == 0.5f ? 0.25f : 0.5f;
  auto prepared = private_delivery_prepare(
      document(), 0, std::vector<editor::PhysicalControl>{{Update::Macro{0, sent}}});
  ASSERT_TRUE(prepared) << text_of(prepared);
  const synth_host::SessionRevision queue{9, 1};
  // The batch went out on connection 1 and waits for position 5 of its queue. The rows below vary
  // what the host shows against these two facts.
  const DeliveredBatch delivered{*prepared, 1, synth_host::PrivateControlFence{queue, 5}, false};
  // Makes the patch a later snapshot would show: the macro at the given value, or no macros when
  // there is none. It works on a copy, so patch_ stays the same for the next row.
  const auto holding = [&](std::optional<float> value) {
    synth::Patch patch = patch_;
    if (value) {
      patch.macros.at(0).value = synth::MappingValue::binary32(*value);
    } else {
      patch.macros.clear();
    }
    return patch;
  };
  struct Case {
    const char* name;
    std::optional<float> host_value;  // none: the macro is gone
    std::uint64_t connection;
    std::optional<synth_host::PrivateControlFence> fence;
    bool applied_before;
    std::uint32_t answer;
  };
  // One past the batch's own position 5, on the same queue, so the processor has got beyond this
  // batch.
  const synth_host::PrivateControlFence reached{queue, 6};
  // The answer is 0 while the fence is absent, behind or of another queue. Otherwise its lowest
  // bit is set: 256 is added when the batch is first found applied, and 65536 when the host holds
  // another value or has lost the target. Another connection gives plain 1, even with a matching
  // value and a reached fence.
  const Case cases[] = {
      {"another connection", sent, 2, reached, false, 1},
      {"no fence in the snapshot", sent, 1, std::nullopt, false, 0},
      {"the queue not there yet", sent, 1, synth_host::PrivateControlFence{queue, 4}, false, 0},
      {"another queue", sent, 1, synth_host::PrivateControlFence{{9, 2}, 6}, false, 0},
      {"applied", sent, 1, reached, false, 1 + 256},
      {"applied, seen before", sent, 1, reached, true, 1},
      {"the host holds another value", 0.125f, 1, reached, false, 1 + 65536},
      {"the target is gone", std::nullopt, 1, reached, false, 65537},
  };
  for (const Case& c : cases) {
    const synth::Patch patch = holding(c.host_value);
    const DeliveryDocument now{patch, effects_, host_.document.session, host_.document.authoring};
    // Each row takes its own copy, because the recheck writes to the batch it is given.
    DeliveredBatch batch = delivered;
    batch.applied = c.applied_before;
    EXPECT_EQ(private_delivery_recheck(batch, now, c.connection, c.fence), c.answer) << c.name;
  }
  DeliveredBatch sticky = delivered;
  const synth::Patch patch = holding(sent);
  const DeliveryDocument now{patch, effects_, host_.document.session, host_.document.authoring};
  // The same batch is checked twice with nothing else changed. The first call answers 257 and
  // marks the batch applied; the second therefore answers 1, so the application is announced once.
  EXPECT_EQ(private_delivery_recheck(sticky, now, 1, reached), 257u);
  EXPECT_EQ(private_delivery_recheck(sticky, now, 1, reached), 1u);
}

TEST_F(ControlsTest, QueueingLiveControlValues) {
  EditorCoordinator coordinator = opened();
  ASSERT_TRUE(coordinator.session.has_value());
  const editor::PhysicalControl first{Update::Macro{0, 0.25f}};
  const editor::PhysicalControl second{Update::Macro64{0, 0.75}};
  ASSERT_TRUE(queue_physical_control(coordinator, first));
  // A second value for a target that is already queued replaces the first: 0.25 and then 0.75 for
  // macro 0 leave one entry, holding 0.75.
  ASSERT_TRUE(queue_physical_control(coordinator, {Update::Macro{0, 0.75f}}));
  ASSERT_EQ(coordinator.pending_physical_controls.size(), 1u);
  EXPECT_EQ(std::get<Update::Macro>(coordinator.pending_physical_controls[0].kind).value, 0.75f);
  (void)second;

  struct Case {
    const char* name;
    editor::PhysicalControl value;
    std::string error;
  };
  // PlayMode is refused and Priority accepted, so the refusal concerns that control and not
  // globals in general.
  const Case cases[] = {
      {"global 6",
       {Update::Global{GlobalControlId::PlayMode, 0.0}},
       std::string(kColdGlobalQueueText)},
      {"global 7", {Update::Global{GlobalControlId::Priority, 0.0}}, ""},
      {"a macro out of range", {Update::Macro{0, 2.0f}}, std::string(editor::kInvalidControlText)},
      {"a macro that is not there",
       {Update::Macro{5, 0.5f}},
       std::string(editor::kInvalidControlText)},
  };
  for (const Case& c : cases) {
    const auto before = coordinator.pending_physical_controls.size();
    EXPECT_EQ(text_of(queue_physical_control(coordinator, c.value)), c.error) << c.name;
    // The accepted row brings a new target, so the queue grows by one; a refused value must leave
    // no entry behind.
    EXPECT_EQ(coordinator.pending_physical_controls.size(), before + (c.error.empty() ? 1 : 0))
        << c.name;
  }

  // 256 targets queued: a 257th is refused, a new value for one of them is not.
  coordinator.pending_physical_controls.erase(coordinator.pending_physical_controls.begin() + 2,
                                              coordinator.pending_physical_controls.end());
  // Pushes straight into the queue, past the checks of queue_physical_control. Starting from the
  // two entries for macro 0 and Priority, it adds 254 with distinct node ids.
  for (std::uint32_t node = 0; coordinator.pending_physical_controls.size() < 256; ++node) {
    coordinator.pending_physical_controls.push_back(
        {Update::Parameter{{50000 + node, parameter().parameter}, 0.5f}});
  }
  EXPECT_EQ(
      text_of(queue_physical_control(coordinator, {Update::Global{GlobalControlId::Gain, 0.5}})),
      kTooManyControlsText);
  EXPECT_EQ(coordinator.pending_physical_controls.size(), 256u);
  // Works on a full queue because macro 0 is already in it. The search for an existing target must
  // therefore come before the limit is applied.
  EXPECT_EQ(text_of(queue_physical_control(coordinator, {Update::Macro{0, 0.5f}})), "");
  EXPECT_EQ(coordinator.pending_physical_controls.size(), 256u);

  // Busy while an admission is pending; no session yet, none at all.
  coordinator.reload_requested = true;
  // This value would merely replace the entry for macro 0, yet it is refused: a pending admission
  // blocks replacements too.
  EXPECT_EQ(text_of(queue_physical_control(coordinator, first)), editor::kAdmissionPendingText);
  EditorCoordinator empty;
  EXPECT_EQ(text_of(queue_physical_control(empty, first)), kMissingSessionText);
}

// Each row prepares a coordinator, builds an edit and expects either an empty error or a refusal.
// The edit is made by a function because some edits read the revision of the session they are
// queued on.
TEST_F(ControlsTest, QueueingDocumentEdits) {
  const editor::HostSnapshot host = host_;
  struct Case {
    const char* name;
    std::function<void(EditorCoordinator&)> setup;
    std::function<DocumentEdit(EditorCoordinator&)> edit;
    std::string error;
  };
  const auto undo = [](EditorCoordinator&) { return DocumentEdit{QueuedEdit::Undo{}}; };
  const auto nothing = [](EditorCoordinator&) {};
  const std::string busy(editor::kAdmissionPendingText);
  const Case cases[] = {
      {"undo", nothing, undo, ""},
      {"while one is queued", [](EditorCoordinator& c) { c.queued_edit = QueuedEdit{}; }, undo,
       busy},
      {"while controls are queued",
       [](EditorCoordinator& c) {
         c.pending_physical_controls.push_back({Update::Macro{0, 0.5f}});
       },
       undo, busy},
      {"while a snapshot is awaited",
       [](EditorCoordinator& c) {
         c.pending_request = PendingRequest{Instant{}, {}, RequestKind::kSnapshot};
       },
       undo, busy},
      {"while a status poll is awaited",
       [](EditorCoordinator& c) {
         // A status poll does not block an edit, while an awaited snapshot does. The request kind
         // is the one difference between these two rows.
         c.pending_request = PendingRequest{Instant{}, {}, RequestKind::kStatus};
       },
       undo, ""},
      {"a design edit from an older revision", nothing,
       [](EditorCoordinator& c) {
         // The edit carries a revision one away from the session's own, which is enough to have it
         // refused.
         return DocumentEdit{DocumentEdit::Design{c.session->sound.revision + 1, "Set", {}}};
       },
       std::string(kSoundChangedText)},
      {"an exposure change from another authoring revision", nothing,
       [](EditorCoordinator& c) {
         synth_host::AuthoringRevision older = c.session->host.authoring;
         older.number += 1;
         return DocumentEdit{DocumentEdit::ExposureUndo{older}};
       },
       std::string(editor::kStaleHostText)},
  };
  for (const Case& c : cases) {
    // A new session per row, so that a queued edit or pending request from one case cannot block
    // the next.
    EditorCoordinator coordinator = opened();
    // Cleared after opening, so that the check at the end of the loop sees what queueing did and
    // not what opening left behind.
    coordinator.refresh_requested = false;
    c.setup(coordinator);
    const bool queued_before = coordinator.queued_edit.has_value();
    EXPECT_EQ(text_of(queue_document_edit(coordinator, c.edit(coordinator))), c.error) << c.name;
    // An edit that was already queued must still be there after a refusal, hence the value saved
    // before the call.
    EXPECT_EQ(coordinator.queued_edit.has_value(), queued_before || c.error.empty()) << c.name;
    // Accepting an edit also asks for a refresh; a refused one must not.
    EXPECT_EQ(coordinator.refresh_requested, c.error.empty()) << c.name;
  }
  EditorCoordinator empty;
  // Without a session there is no revision to compare with, and the answer is that the host is
  // still awaited.
  EXPECT_EQ(text_of(queue_document_edit(empty, DocumentEdit{QueuedEdit::Undo{}})),
            kWaitingForHostText);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
