// The hosted editor's frame, headless, against a real controller and
// processor with a host that behaves as Ardour's GUI does: a performEdit
// or a restartComponent that changes a slot's value becomes a parameter
// change in the processor's next block, carried at binary32 precision as
// Ardour keeps it, and the host marks its session modified. A producer's
// steps (a value typed in the inspector, an effect added from the strip, a
// value typed on its page, Undo) each reach the processor and the state it
// saves, and a session reopened in Ardour's order restores that state.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/editor/import.hpp"
#include "app/plugin/view/hosted_frame.hpp"
#include "app/plugin/view/view_input.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/edit/effect_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "engine/editor/session.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::host_gui_road_test {
namespace {

using namespace std::chrono_literals;
namespace host = test::vst3_host;
using synth_host::Target;
using workbench::WorkbenchIntent;

constexpr double kRate = 48000.0;
// Used both as the largest block in the setup and as the size of each block run, so no block
// exceeds what the processor was set up for.
constexpr vst3::int32 kBlock = 256;

// Looks the kind up in the catalogue and gives its key, which the strip's add menu uses in its
// widget names. A kind that is not listed gives an empty key, and the click on that name then
// finds no widget.
std::string catalogue_key(fx::EffectKindId id) {
  for (const sound::EffectKindCatalogueEntry& entry : sound::effect_kind_catalogue()) {
    if (entry.kind.id() == id) return std::string(entry.key);
  }
  return {};
}

// Compares saved states by what follows their first four bytes. A stream of four bytes or fewer
// gives an empty text.
std::string stream_text(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() < 4 ? std::string() : std::string(bytes.begin() + 4, bytes.end());
}

// The patch with every parameter that names its default left implicit.
synth::Patch without_defaults(synth::Patch patch) {
  // Works on its own copy of the patch. The loop goes over the catalogue and not over the node's
  // values, so removing a value does not disturb it.
  for (synth::NodeSpec& node : patch.nodes) {
    for (const auto& descriptor : synth::parameter_catalog_for_node(node.kind)) {
      const auto value = synth::parameter_values_get(node.parameters, descriptor.key);
      // Both sides are widened to double, which is exact for a float, so only a value equal to the
      // default is dropped. A node that names its default and one that leaves it out then compare
      // equal.
      if (value && value->widened() == static_cast<double>(descriptor.default_value)) {
        (void)synth::parameter_values_remove(node.parameters, descriptor.key);
      }
    }
  }
  return patch;
}

// Frames collect what the interface asks for in rows_, intents_ and undo_. send applies that to
// the controller or the editor session and pumps until it settles, and each pump is followed by
// host_turn, which carries the plug-in's calls back to the processor. The tests then read the
// processor's state and not the editor's view of it.
class HostGuiRoadTest : public editor_test::EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    // Installed before the controller gets the handler, so no call is missed. It only records the
    // call; host_turn acts on it later, as a host answers outside the call itself.
    frame_->on_call = [this](const host::ComponentHandler::Call& call) {
      const std::lock_guard lock(mutex_);
      calls_.push_back(call);
    };
    ASSERT_EQ(controller_->setComponentHandler(frame_.get()), vst3::kResultOk);
    // The host's copy of every value, at its own precision.
    for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) {
      // Filled for every slot before the first turn. An absent entry would read as 0, and the
      // first restart would then take each slot with another value as changed.
      shadow_[slot] = static_cast<float>(controller_->getParamNormalized(slot));
    }
    // The order is the one VST3 asks for: set up while inactive, then activate, then start
    // processing.
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, kBlock, kRate};
    ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
    ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
    ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
    // The host's clock is set first, so that now_ starts from the run loop's time.
    host().set_clock([this] { return frame_->run_loop().now(); });
    now_ = host().now();
    workbench_ = view::hosted_workbench_new();
    headless_ = ui::acceptance_headless_context_new([this](ui::Context& c) { frame(c); });
    headless_.screen = {1200.0f, 900.0f};
  }
  void TearDown() override {
    // Processing is stopped before deactivation, the reverse of SetUp, and both before the base
    // fixture takes the processor down. The null test covers a set-up that ended before there was
    // a processor.
    if (processor_ != nullptr) {
      (void)processor_->setProcessing(0);
      (void)processor_->setActive(0);
    }
    EditorHostFixture::TearDown();
  }

  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  // What the host does between two UI passes: the calls the plug-in made
  // become parameter changes of the next block, then one block runs.
  void host_turn() {
    std::vector<host::ComponentHandler::Call> calls;
    {
      // The list is swapped out and the lock released before any call is handled. The controller
      // and processor are called below, and a call they make back takes the same mutex and lands
      // in the next turn's list.
      const std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    for (const auto& call : calls) {
      using Kind = host::ComponentHandler::Kind;
      // Ids from kHostSlotCount on are not slots of the shadow copy and are passed over.
      if (call.kind == Kind::kPerformEdit && call.id < synth_host::kHostSlotCount) {
        // Ardour keeps the value as a float, turns it to the plain value of
        // its control and back, and queues it for the processor.
        const float kept = static_cast<float>(call.value);
        const double plain = controller_->normalizedParamToPlain(call.id, kept);
        const double normalized = controller_->plainParamToNormalized(call.id, plain);
        // The shadow copy is kept as a float, while the queue takes the double from the round
        // trip. Two edits of one slot in the same turn leave only the later value, as the map
        // holds one value for each slot.
        shadow_[call.id] = static_cast<float>(normalized);
        queued_[call.id] = normalized;
        modified_ = true;
      } else if (call.kind == Kind::kRestartComponent) {
        ++restarts_;
        // A value the controller now shows otherwise than the host's copy
        // is taken and sent on, and the session counts as modified.
        for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) {
          const double now = controller_->getParamNormalized(slot);
          // Compared at float precision, as the shadow copy holds it. A controller value of 0.1 as
          // a double equals a kept 0.1f here and is not sent, so rounding alone never marks the
          // session modified.
          if (static_cast<float>(now) != shadow_[slot]) {
            shadow_[slot] = static_cast<float>(now);
            queued_[slot] = static_cast<float>(now);
            modified_ = true;
          }
        }
      }
    }
    host::ProcessCall call(kBlock, kRate);
    // Each changed slot gets a queue with a single point at sample 0, so the value holds from the
    // start of the block.
    for (const auto& [id, value] : queued_) {
      vst3::int32 index = 0;
      vst3::IParamValueQueue* queue = call.input_changes().addParameterData(&id, &index);
      vst3::int32 point = 0;
      queue->addPoint(0, value, &point);
    }
    // Cleared before the block runs; a value is sent once and not repeated in later blocks.
    queued_.clear();
    // The block runs even with nothing queued, so that the processor moves on in every turn.
    EXPECT_EQ(processor_->process(&call.data(kBlock)), vst3::kResultOk);
  }

  bool pump_until(const std::function<bool()>& done, int passes = 3000) {
    // A few turns at least: the host hands a performEdit to the processor
    // only with its next block.
    for (int i = 0; i < passes; ++i) {
      // A settled editor is not believed before eight turns have run, because an edit handed to
      // the host may not have reached the processor yet. With fewer than nine passes the condition
      // is tested only at the end.
      if (i >= 8 && done()) return true;
      // One millisecond a pass, so the default limit is three simulated seconds.
      now_ += 1ms;
      auto busy = history_pump_at(host(), host(), now_);
      EXPECT_TRUE(busy) << editor_test::session_text(busy.error());
      host_turn();
    }
    return done();
  }
  // Besides the session's own edits this waits for controls still pending in the coordinator and
  // for a batch of them in flight, because a value on its way there has not reached the processor.
  bool settled() {
    return coordinator().session && !coordinator().in_flight_edit && !coordinator().queued_edit &&
           !coordinator().refresh_requested && coordinator().control_view &&
           coordinator().slot_inventory && coordinator().pending_physical_controls.empty() &&
           !coordinator().physical_batch_in_flight;
  }
  // Builds the frame's data from the coordinator each time and keeps only what the frame asked
  // for. Nothing is applied while the interface is being drawn; that waits for send.
  void frame(ui::Context& c) {
    EditorCoordinator& owner = coordinator();
    view::HostedFrameData data;
    data.sound_name = "Test sound";
    data.sample_rate = 48000;
    // Points into the coordinator's session and is valid for this frame only. Without a session
    // the pointer keeps the value it was made with.
    if (owner.session) data.session = &owner.session->sound;
    // The frame takes no edits while one is in flight or queued or the import preview is open, so
    // a test has to settle before it clicks or types.
    data.view_only = owner.in_flight_edit.has_value() || owner.queued_edit.has_value() ||
                     owner.import_preview.open;
    // A local of this frame that data.automation points to, so it must outlive the call to
    // hosted_frame.
    const std::optional<workbench::HostAutomationView> automation = host_automation_view(owner);
    data.automation = automation ? &*automation : nullptr;
    data.automation_busy = data.view_only;
    view::HostedFrameOutcome outcome = view::hosted_frame(c, *workbench_, data);
    // A discarded pass is run again, and keeping its requests would apply one click twice.
    if (!c.will_discard()) {
      for (WorkbenchIntent& intent : outcome.intents) intents_.push_back(std::move(intent));
      for (view::ViewInput& input : outcome.row_inputs) rows_.push_back(std::move(input));
      // Stays set once a frame asked for undo, until send takes it, so later frames without a
      // request do not lose it.
      undo_ = undo_ || outcome.undo;
    }
  }
  // Runs frames until the interface is at rest, so that the next click finds widgets drawn from
  // the present state.
  void settle() { ui::acceptance_settle_frames(headless_); }
  void click(std::string_view name) {
    const ui::DriverResult clicked = ui::acceptance_click_widget_center(headless_, name);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
  }
  // Clicks the field, types the text and presses Enter, which commits the value. A failure leaves
  // only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void type(std::string_view name, std::string_view text) {
    const ui::DriverResult typed = ui::acceptance_click_type_and_enter(headless_, name, text);
    ASSERT_TRUE(typed.has_value()) << typed.error();
  }

  // The view's inputs applied as the editor view applies them: a bound
  // target's gesture goes to the host, the rest to the editor session.
  void apply(view::ViewInput input) {
    ControllerCore& c = core();
    if (auto* begin = std::get_if<view::ViewInput::BeginGesture>(&input.kind)) {
      // A control bound to a slot is edited through the controller, so that the host hears of it.
      // One without a slot is unknown to the host and goes to the editor session as a private
      // gesture.
      if (controller_target_bound(c, begin->target)) {
        auto token = controller_begin_edit(c, begin->target);
        ASSERT_TRUE(token);
        // The token is kept until the gesture ends; the values that follow are matched to it by
        // target.
        gestures_.emplace_back(begin->target, *token);
        return;
      }
      auto begun = history_begin_private_gesture(host(), kObserver, begin->target);
      EXPECT_TRUE(begun) << editor_test::session_text(begun.error());
      return;
    }
    if (auto* set = std::get_if<view::ViewInput::SetValue>(&input.kind)) {
      // A value input carries no target of its own, so it is derived from the kind of value.
      const Target target = synth_host::private_update_target(set->value);
      for (auto& [held, token] : gestures_) {
        if (held == target) {
          // Each kind of value has its own type, and the controller takes a double, so whichever
          // is held is widened.
          const double value = std::visit(
              [](const auto& v) { return static_cast<double>(v.value); }, set->value.kind);
          EXPECT_TRUE(controller_perform_edit(c, token, value));
          return;
        }
      }
      // Reached when no host gesture is held for the target. The edit goes to the session under
      // the index of the target's kind and the same observer that began the private gesture.
      auto edited = history_private_edit(host(), static_cast<std::uint8_t>(target.kind.index()),
                                         kObserver, set->value);
      EXPECT_TRUE(edited) << editor_test::session_text(edited.error());
      return;
    }
    if (auto* end = std::get_if<view::ViewInput::EndGesture>(&input.kind)) {
      for (std::size_t i = 0; i < gestures_.size(); ++i) {
        if (gestures_[i].first == end->target) {
          EXPECT_TRUE(controller_end_edit(c, gestures_[i].second));
          // Erasing shifts the entries behind it, so the loop is left at once.
          gestures_.erase(gestures_.begin() + static_cast<std::ptrdiff_t>(i));
          return;
        }
      }
      (void)history_end_private_gesture(host(), kObserver, end->target);
      return;
    }
    if (auto* edit = std::get_if<view::ViewInput::Edit>(&input.kind)) {
      // Every gesture still open towards the host is ended before the edit is applied, and the
      // call below cancels the private one. A document edit therefore does not land in the middle
      // of a gesture.
      for (auto& [held, token] : gestures_) (void)controller_end_edit(c, token);
      gestures_.clear();
      auto applied =
          history_cancel_gesture_and_apply_edit(host(), kObserver, std::move(edit->edit));
      EXPECT_TRUE(applied) << editor_test::session_text(applied.error());
    }
  }
  // Everything the last frames asked for, then the pumps until it settles.
  void send() {
    // The members are emptied as they are read, so a second send does not repeat the first. Values
    // from the rows are applied before the edits made from intents, and undo comes last.
    std::vector<view::ViewInput> inputs = std::exchange(rows_, {});
    // Needs an open session, whose sound the conversion reads. The tracker is a member, so a
    // gesture may begin in one send and end in another.
    std::vector<view::ViewInput> more = view::hosted_view_inputs(
        std::exchange(intents_, {}), tracker_, &coordinator().session->sound);
    for (auto& input : more) inputs.push_back(std::move(input));
    for (auto& input : inputs) apply(std::move(input));
    if (std::exchange(undo_, false)) {
      auto can = history_can_step_history(host(), HistoryStep::kUndo);
      // An error and a plain no fail alike here.
      EXPECT_TRUE(can && *can) << "nothing to undo";
      auto undone = history_apply_document_edit(host(), DocumentEdit{QueuedEdit::Undo{}});
      EXPECT_TRUE(undone) << editor_test::session_text(undone.error());
    }
    // After this the processor holds the result and the frames show it, so tests may read either
    // one directly after send.
    EXPECT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
    settle();
  }

  // Read from the processor through the fixture and not from the coordinator, so an edit that got
  // no further than the editor does not pass.
  synth_host::State processor_state() { return direct_snapshot().document.state; }
  // Empty when the node is missing and also when the parameter is left implicit. A comparison with
  // a number fails in both cases.
  std::optional<double> patch_value(const synth_host::State& state, synth::NodeId node,
                                    synth::ParameterKind kind) {
    for (const auto& each : state.patch.nodes) {
      if (each.id != node) continue;
      const auto value =
          synth::parameter_values_get(each.parameters, synth::ParameterId::fixed(kind));
      if (value) return value->widened();
    }
    return std::nullopt;
  }
  // Empty when there is no effect document, no such node or no named value. A caller that means
  // the sound and not the text has to put the default in its place.
  std::optional<double> effect_value(const synth_host::State& state, std::uint32_t node,
                                     fx::EffectParameterId key) {
    if (!state.output_effects) return std::nullopt;
    for (const auto& each : state.output_effects->nodes) {
      if (each.id != node) continue;
      const auto found = each.parameters.find(key);
      if (found != each.parameters.end()) return found->second;
    }
    return std::nullopt;
  }
  std::vector<std::uint8_t> saved() {
    host::Ref<host::MemoryStream> stream(new host::MemoryStream());
    EXPECT_EQ(processor_->getState(stream.get()), vst3::kResultOk);
    return stream->bytes();
  }

  // The same number goes to the begin, edit, end and cancel calls of a private gesture, so all of
  // them speak for one observer.
  static constexpr std::uint64_t kObserver = 77;
  std::mutex mutex_;
  std::vector<host::ComponentHandler::Call> calls_;
  // What the host believes each slot to be. It is compared with the controller on a restart and
  // brought up to date with every value queued.
  std::map<vst3::ParamID, float> shadow_;
  // Values waiting for the next block, one for each slot.
  std::map<vst3::ParamID, double> queued_;
  // Set when host_turn takes over a value and never reset, so it answers whether anything was
  // changed since the fixture started.
  bool modified_ = false;
  bool undo_ = false;
  int restarts_ = 0;
  // Open gestures on bound controls, each with the token that the controller gave for it.
  std::vector<std::pair<Target, GestureToken>> gestures_;
  host::Ref<host::ComponentHandler> frame_ = host::make_ref<host::ComponentHandler>();
  Instant now_;
  view::HostedWorkbenchPtr workbench_;
  ui::HeadlessUi headless_;
  std::vector<WorkbenchIntent> intents_;
  std::vector<view::ViewInput> rows_;
  view::HostedGestureTracker tracker_;
};

// A second instance opened from the saved bytes in Ardour's order: the
// component's state, the controller's, then the host's stored plain value
// of every slot replayed into the first block; its state is the saved one.
std::vector<std::uint8_t> reopen_in_ardours_order(const std::vector<std::uint8_t>& bytes,
                                                  const std::map<vst3::ParamID, double>& plain) {
  // A separate processor and controller with a context of their own, so nothing carries over from
  // the fixture's pair but the bytes and the stored values.
  host::Ref<host::HostApplication> context = host::make_ref<host::HostApplication>();
  AudioProcessor* processor = new_audio_processor();
  auto* controller =
      static_cast<EditController*>(static_cast<vst3::IEditController*>(new_edit_controller()));
  EXPECT_EQ(processor->initialize(context.get()), vst3::kResultOk);
  EXPECT_EQ(controller->initialize(context.get()), vst3::kResultOk);
  std::vector<std::uint8_t> out;
  {
    // Lives in the inner scope, so the two are disconnected before they are terminated below.
    host::Connection connection(static_cast<vst3::IConnectionPoint*>(processor),
                                static_cast<vst3::IConnectionPoint*>(controller));
    host::Ref<host::MemoryStream> a(new host::MemoryStream(bytes));
    EXPECT_EQ(processor->setState(a.get()), vst3::kResultOk);
    // The controller reads the same bytes from a stream of its own, since the processor has
    // already read the first one.
    host::Ref<host::MemoryStream> b(new host::MemoryStream(bytes));
    EXPECT_EQ(controller->setComponentState(b.get()), vst3::kResultOk);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, kBlock, kRate};
    EXPECT_EQ(processor->setupProcessing(&setup), vst3::kResultOk);
    EXPECT_EQ(processor->setActive(1), vst3::kResultOk);
    EXPECT_EQ(processor->setProcessing(1), vst3::kResultOk);
    host::ProcessCall call(kBlock, kRate);
    for (const auto& [id, value] : plain) {
      // The stored plain value passes through float before and after the conversion, the precision
      // at which the host keeps it.
      const double normalized =
          static_cast<float>(controller->plainParamToNormalized(id, static_cast<float>(value)));
      // Only a slot whose replayed value differs from the restored one is sent. When the
      // controller restored everything and the round trip through float gives the same numbers,
      // the block carries no change at all.
      if (normalized == static_cast<float>(controller->getParamNormalized(id))) continue;
      // Controller and processor are separate in VST3, so the value is given to one directly and
      // to the other with the block.
      EXPECT_EQ(controller->setParamNormalized(id, normalized), vst3::kResultOk);
      vst3::int32 index = 0;
      vst3::IParamValueQueue* queue = call.input_changes().addParameterData(&id, &index);
      vst3::int32 point = 0;
      queue->addPoint(0, normalized, &point);
    }
    // The replayed values arrive with this block, so the state must not be read before it has run.
    // A replay that altered the sound would show in the bytes returned.
    EXPECT_EQ(processor->process(&call.data(kBlock)), vst3::kResultOk);
    EXPECT_EQ(processor->setProcessing(0), vst3::kResultOk);
    EXPECT_EQ(processor->setActive(0), vst3::kResultOk);
    host::Ref<host::MemoryStream> state(new host::MemoryStream());
    EXPECT_EQ(processor->getState(state.get()), vst3::kResultOk);
    out = state->bytes();
  }
  // Both are terminated before they are released, the reverse of their making, and only after the
  // connection is gone.
  controller->terminate();
  controller->release();
  processor->terminate();
  processor->release();
  return out;
}

TEST_F(HostGuiRoadTest, AProducersEditsReachTheProcessorSurviveReopeningAndUndo) {
  // Opening the editor changes nothing and marks nothing modified.
  const std::vector<std::uint8_t> before_open = saved();
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  settle();
  // Twenty more blocks give a late call from the plug-in time to come back as a parameter change,
  // which would set modified_ or alter the saved text.
  for (int i = 0; i < 20; ++i) host_turn();
  EXPECT_FALSE(modified_) << "opening the editor marked the session modified";
  EXPECT_EQ(stream_text(saved()), stream_text(before_open));

  const synth::Patch patch = sound::program_patch(*coordinator().session->sound.current.patch());
  // The first module stands for all; its id is part of the widget names, so with id 3 the field is
  // parameter:3:fine.
  const synth::NodeId first = patch.nodes.front().id;
  const std::string fine = fmt::format("parameter:{}:fine", first);

  // Fine tune of the first module typed in the inspector.
  click(fmt::format("graph-node:{}", first));
  // The inspector shows the chosen module only after new frames, and the field must be drawn
  // before text can be typed into it.
  settle();
  ASSERT_NO_FATAL_FAILURE(type(fine, "25"));
  send();
  // The comparison is exact and with an optional, so it fails on a missing value as well as on one
  // that lost precision on its way.
  EXPECT_EQ(patch_value(processor_state(), first, synth::ParameterKind::Fine), 25.0)
      << coordinator().status_text;

  // Echo added from the strip: the edit before it stays.
  click("effect-add");
  // This entry belongs to the menu opened by the click before it.
  click("effect-context-add:" + catalogue_key(fx::EffectKindId::Echo));
  send();
  const synth_host::State added = processor_state();
  ASSERT_TRUE(added.output_effects);
  // The added effect has become the end of the chain, so the document's output names it.
  const std::uint32_t echo = added.output_effects->output;
  EXPECT_NE(echo, 0u);
  // Adding an effect replaces the document the processor plays. The fine tune went there earlier
  // and must not be lost with the old one.
  EXPECT_EQ(patch_value(added, first, synth::ParameterKind::Fine), 25.0)
      << coordinator().status_text;
  EXPECT_EQ(coordinator().status_text.find("rejected"), std::string::npos)
      << coordinator().status_text;

  // Its Delay typed on its page reaches the processor.
  const std::optional<double> delay_before =
      effect_value(added, echo, fx::EffectParameterId::DelayMs);
  // Typed as text and read back as milliseconds. The field is named by the node's id, so it is the
  // new Echo that is edited.
  ASSERT_NO_FATAL_FAILURE(type(fmt::format("effect-param:{}:DelayMs", echo), "500"));
  send();
  const synth_host::State paged = processor_state();
  EXPECT_EQ(effect_value(paged, echo, fx::EffectParameterId::DelayMs), 500.0)
      << coordinator().status_text;
  EXPECT_EQ(patch_value(paged, first, synth::ParameterKind::Fine), 25.0);

  // Saved and reopened in Ardour's order, with the plain values Ardour
  // stored for every slot: the same state.
  const std::vector<std::uint8_t> bytes = saved();
  std::map<vst3::ParamID, double> stored;
  for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) {
    // Taken for all slots, bound or not, and rounded to float as the host stores it. These are the
    // values that the reopened instance has to reconcile with its restored state.
    stored[slot] = static_cast<float>(
        controller_->normalizedParamToPlain(slot, controller_->getParamNormalized(slot)));
  }
  EXPECT_EQ(stream_text(reopen_in_ardours_order(bytes, stored)), stream_text(bytes));

  // Undo takes the page's edit back. The host sends the slot's restored
  // value back while the undo is installed, so the document may name the
  // Echo's default delay (350 ms) that it left implicit: the same sound.
  click("workbench-undo");
  send();
  constexpr double kEchoDefaultDelay = 350.0;
  // An absent value and a named 350 count as the same on both sides, so this passes whether or not
  // the undo left the default written out.
  EXPECT_EQ(effect_value(processor_state(), echo, fx::EffectParameterId::DelayMs)
                .value_or(kEchoDefaultDelay),
            delay_before.value_or(kEchoDefaultDelay))
      << coordinator().status_text;
  // One undo takes back one step: the delay is gone, and the fine tune typed two edits earlier is
  // still there.
  EXPECT_EQ(patch_value(processor_state(), first, synth::ParameterKind::Fine), 25.0);
}

// Each edit that changes the sound, as the editor queues it: it reaches the
// processor, the state saved after it comes back from a reopening in
// Ardour's order, and Undo gives the sound before it back.
TEST_F(HostGuiRoadTest, EachSoundEditReachesTheProcessorSurvivesReopeningAndUndoes) {
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  using sound::DesignEdit;
  using sound::EffectEdit;
  // The edits are made by a function of the present patch and effects, because ids and indices
  // depend on what the earlier cases left behind. The name serves both as the failure trace and as
  // the label of the edit.
  struct Case {
    const char* name;
    std::function<std::vector<DesignEdit>(const synth::Patch&, const fx::EffectDocument&)> edits;
  };
  // One above the highest id in use, so ids 0, 1 and 4 give 5 and an empty document gives 0.
  const auto next_effect = [](const fx::EffectDocument& effects) {
    std::uint32_t id = 0;
    for (const auto& node : effects.nodes) id = std::max(id, node.id + 1);
    return id;
  };
  // Takes the kind as the catalogue holds it and builds one from the id only if the catalogue has
  // no Echo.
  const auto echo_kind = [] {
    for (const auto& entry : sound::effect_kind_catalogue()) {
      if (entry.kind.id() == fx::EffectKindId::Echo) return entry.kind;
    }
    return fx::effect_kind(fx::EffectKindId::Echo);
  };
  // Carries the cable from the case that removes it to the case that adds it back. The lambdas
  // hold it by reference and run in the loop below, so the two cases must stay in this order.
  synth::Cable removed_cable;
  // The order is part of the test: every case works on the document left by the one before it. The
  // module removed is the one just added, and the reorder needs both effects added ahead of it.
  const Case cases[] = {
      {"module parameter",
       [](const synth::Patch& patch, const fx::EffectDocument&) {
         return std::vector<DesignEdit>{{DesignEdit::Parameter32{
             patch.nodes.back().id, synth::ParameterId::fixed(synth::ParameterKind::Pan), 0.25f}}};
       }},
      {"module add",
       [](const synth::Patch& patch, const fx::EffectDocument&) {
         // The same rule as for effects: one above the highest id, so the new module cannot
         // collide with another.
         synth::NodeId id = 0;
         for (const auto& node : patch.nodes) id = std::max(id, node.id + 1);
         return std::vector<DesignEdit>{
             {DesignEdit::AddNode{sound::default_node(id, patch.nodes.front().kind, patch)}}};
       }},
      {"module remove",
       [](const synth::Patch& patch, const fx::EffectDocument&) {
         // The highest id belongs to the module that the case before added, so the original
         // modules remain for the cases that follow.
         synth::NodeId last = 0;
         for (const auto& node : patch.nodes) last = std::max(last, node.id);
         return std::vector<DesignEdit>{{DesignEdit::RemoveNode{last}}};
       }},
      {"cable remove",
       [&](const synth::Patch& patch, const fx::EffectDocument&) {
         EXPECT_FALSE(patch.cables.empty());
         removed_cable = patch.cables.back();
         // A cable is named by its position, so with four cables the last is number 3.
         return std::vector<DesignEdit>{{DesignEdit::RemoveCable{patch.cables.size() - 1}}};
       }},
      {"cable add",
       [&](const synth::Patch&, const fx::EffectDocument&) {
         return std::vector<DesignEdit>{{DesignEdit::AddCable{removed_cable}}};
       }},
      {"cable",
       [](const synth::Patch& patch, const fx::EffectDocument&) {
         EXPECT_FALSE(patch.cables.empty());
         // Position 0 is the first cable. It gets 0.5 while its offset is passed on unchanged, so
         // only one part of the mapping differs.
         return std::vector<DesignEdit>{{DesignEdit::CableMapping{
             0, synth::MappingValue::binary32(0.5f), patch.cables.front().offset}}};
       }},
      {"macro",
       [](const synth::Patch& patch, const fx::EffectDocument&) {
         EXPECT_FALSE(patch.macros.empty());
         return std::vector<DesignEdit>{{DesignEdit::MacroValue{
             patch.macros.front().id, synth::MappingValue::binary32(0.75f)}}};
       }},
      {"effect add",
       [&](const synth::Patch&, const fx::EffectDocument& effects) {
         fx::EffectNodeSpec echo;
         echo.id = next_effect(effects);
         echo.kind = echo_kind();
         // The new effect is fed by the present output and then made the output itself, which puts
         // it at the end of the chain. The node is added first, since SetOutput names it, and both
         // edits go in one list so that one undo takes them back.
         echo.inputs.push_back(fx::EffectConnection{effects.output, 1.0});
         return std::vector<DesignEdit>{
             {DesignEdit::Effect{EffectEdit{EffectEdit::AddNode{echo}}}},
             {DesignEdit::Effect{EffectEdit{EffectEdit::SetOutput{echo.id}}}}};
       }},
      {"effect page value",
       [](const synth::Patch&, const fx::EffectDocument& effects) {
         // The output is the Echo added by the case before, so the value lands on that effect.
         return std::vector<DesignEdit>{{DesignEdit::Effect{EffectEdit{
             EffectEdit::SetParameter{effects.output, fx::EffectParameterId::Width, 0.5}}}}};
       }},
      {"second effect add",
       [&](const synth::Patch&, const fx::EffectDocument& effects) {
         // Goes behind the first Echo in the same way, which gives the reorder below two stages to
         // exchange.
         fx::EffectNodeSpec echo;
         echo.id = next_effect(effects);
         echo.kind = echo_kind();
         echo.inputs.push_back(fx::EffectConnection{effects.output, 1.0});
         return std::vector<DesignEdit>{
             {DesignEdit::Effect{EffectEdit{EffectEdit::AddNode{echo}}}},
             {DesignEdit::Effect{EffectEdit{EffectEdit::SetOutput{echo.id}}}}};
       }},
      {"effect reorder",
       [](const synth::Patch&, const fx::EffectDocument& effects) {
         const std::optional<sound::EffectChain> chain = sound::project_effect_chain_order(effects);
         // The order includes the input, which is not a stage that can be swapped, so two stages
         // make at least three entries.
         EXPECT_TRUE(chain && chain->order.size() >= 3) << "two stages after the input";
         if (!chain || chain->order.size() < 3) return std::vector<DesignEdit>{};
         const std::size_t n = chain->order.size();
         // With three entries these are positions 1 and 2; the input at 0 stays where it is.
         auto swapped =
             sound::swap_effect_chain_stages(*chain, chain->order[n - 2], chain->order[n - 1]);
         EXPECT_TRUE(swapped);
         if (!swapped) return std::vector<DesignEdit>{};
         // The swap yields a complete effect document, so it is put in whole and not as single
         // edits.
         return std::vector<DesignEdit>{
             {DesignEdit::Effect{EffectEdit{EffectEdit::ReplaceDocument{std::move(*swapped)}}}}};
       }},
      {"effect remove",
       [](const synth::Patch&, const fx::EffectDocument& effects) {
         const fx::EffectNodeSpec* last = nullptr;
         for (const auto& node : effects.nodes) {
           // Finds the node that is heard at the end; its first input is the stage before it.
           if (node.id == effects.output) last = &node;
         }
         EXPECT_TRUE(last != nullptr && !last->inputs.empty());
         // The stage before the removed one becomes the output, so the chain closes up. Its id is
         // read from the document as it was before either edit.
         return std::vector<DesignEdit>{
             {DesignEdit::Effect{EffectEdit{EffectEdit::RemoveNode{effects.output}}}},
             {DesignEdit::Effect{EffectEdit{EffectEdit::SetOutput{last->inputs.front().source}}}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const synth_host::State before = processor_state();
    // A state without effects is treated as the passthrough document, so the cases always have an
    // output to build on.
    const fx::EffectDocument effects =
        before.output_effects.value_or(fx::effect_document_passthrough());
    auto applied = history_apply_document_edit(
        host(), DocumentEdit{DocumentEdit::Design{coordinator().session->sound.revision, c.name,
                                                  c.edits(before.patch, effects)}});
    ASSERT_TRUE(applied) << editor_test::session_text(applied.error());
    ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
    const synth_host::State after = processor_state();
    // A case changes either the patch or the effects, so a difference in one of them is enough.
    // Without this check an edit that did nothing would pass all that follows.
    EXPECT_TRUE(after.patch != before.patch || after.output_effects != before.output_effects)
        << "the edit did not reach the processor: " << coordinator().status_text;

    const std::vector<std::uint8_t> bytes = saved();
    std::map<vst3::ParamID, double> stored;
    // Read while the edit is in force, so that the stored values belong to the same moment as the
    // saved bytes.
    for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) {
      stored[slot] = static_cast<float>(
          controller_->normalizedParamToPlain(slot, controller_->getParamNormalized(slot)));
    }
    EXPECT_EQ(stream_text(reopen_in_ardours_order(bytes, stored)), stream_text(bytes));

    auto undone = history_apply_document_edit(host(), DocumentEdit{QueuedEdit::Undo{}});
    ASSERT_TRUE(undone) << editor_test::session_text(undone.error());
    ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
    const synth_host::State back = processor_state();
    // The host sends the restored value back while the undo is installed,
    // so the document may name a default it left implicit: the same sound.
    EXPECT_EQ(without_defaults(back.patch), without_defaults(before.patch))
        << coordinator().status_text;
    // Only the nodes are compared here, with a missing effect document again standing for the
    // passthrough.
    EXPECT_EQ(back.output_effects.value_or(fx::effect_document_passthrough()).nodes, effects.nodes);
    // The next case starts from the edit, as a producer goes on.
    auto redone = history_apply_document_edit(host(), DocumentEdit{QueuedEdit::Redo{}});
    ASSERT_TRUE(redone) << editor_test::session_text(redone.error());
    ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  }
}

// A control withdrawn from the host in the exposure panel reaches the
// processor's bindings, comes back from a reopening in Ardour's order, and
// its Undo exposes it again.
TEST_F(HostGuiRoadTest, AnExposureChangeReachesTheProcessorSurvivesReopeningAndUndoes) {
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  const synth_host::State before = processor_state();
  const std::vector<Target> exposed = editor::exposed_targets(before);
  // One control is withdrawn, and one at least must remain for the comparison of the kept list to
  // mean anything.
  ASSERT_GE(exposed.size(), 2u);
  // All but the first, in their old order. The order matters because the lists are compared entry
  // by entry.
  const std::vector<Target> kept(exposed.begin() + 1, exposed.end());
  auto applied = history_apply_document_edit(
      host(), DocumentEdit{DocumentEdit::ExposureChange{coordinator().session->host.authoring, kept,
                                                        std::nullopt}});
  ASSERT_TRUE(applied) << editor_test::session_text(applied.error());
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  const synth_host::State after = processor_state();
  EXPECT_EQ(editor::exposed_targets(after), kept) << coordinator().status_text;
  // The controller must agree with the processor's state: the withdrawn control no longer has a
  // slot there.
  EXPECT_FALSE(controller_target_bound(core(), exposed.front()));

  const std::vector<std::uint8_t> bytes = saved();
  std::map<vst3::ParamID, double> stored;
  // Every slot is stored, the freed one too, so the reopening also shows that a value replayed for
  // it does not bring the control back.
  for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) {
    stored[slot] = static_cast<float>(
        controller_->normalizedParamToPlain(slot, controller_->getParamNormalized(slot)));
  }
  EXPECT_EQ(stream_text(reopen_in_ardours_order(bytes, stored)), stream_text(bytes));

  // Exposure has its own history and its own undo. The revision is read again, since the change
  // has moved on from the one used above.
  auto undone = history_apply_document_edit(
      host(), DocumentEdit{DocumentEdit::ExposureUndo{coordinator().session->host.authoring}});
  ASSERT_TRUE(undone) << editor_test::session_text(undone.error());
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  EXPECT_EQ(editor::exposed_targets(processor_state()), exposed) << coordinator().status_text;
  EXPECT_TRUE(controller_target_bound(core(), exposed.front()));
  // The patch is compared as it stands, defaults included, because a change of exposure must not
  // touch the sound.
  EXPECT_EQ(processor_state().patch, before.patch);
}

// A factory sound imported over the current one reaches the processor,
// comes back from a reopening in Ardour's order, and Undo gives the sound
// before it back.
TEST_F(HostGuiRoadTest, AnImportReachesTheProcessorSurvivesReopeningAndUndoes) {
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  const synth_host::State before = processor_state();
  // Each action works on the state that the one before left in the coordinator, so they run one at
  // a time and a failure is reported with its own text.
  const auto act = [&](ImportAction action) {
    auto done = history_import_preview(host(), host(), action);
    EXPECT_TRUE(done) << editor_test::session_text(done.error());
  };
  act(ImportAction{ImportAction::Open{}});
  // The preview's identity is read after Open, so the choice names the preview that is now open.
  act(ImportAction{ImportAction::ChooseFactory{coordinator().import_preview.identity, 1}});
  // The candidate is prepared by a worker, so the test pumps until the worker is gone and the view
  // has a candidate. Being settled would not do, as that does not look at the preview.
  ASSERT_TRUE(pump_until([&] {
    const ImportView view = import_preview_view(coordinator());
    return !coordinator().import_preview.worker && view.candidate != nullptr;
  })) << import_preview_view(coordinator()).notice;
  const ImportView view = import_preview_view(coordinator());
  std::vector<Target> chosen;
  // Every row offered is chosen, so the import asks for all the controls that the preview lists.
  for (const auto& row : view.rows) chosen.push_back(row.target);
  act(ImportAction{ImportAction::Apply{chosen, coordinator().import_preview.identity, false}});
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  const synth::Patch factory = sound::build_factory_sound_document(1, std::nullopt);
  // The names must differ from the start; if they were equal, the check below would pass without
  // any import.
  ASSERT_NE(before.patch.name, factory.name);
  const synth_host::State after = processor_state();
  EXPECT_EQ(after.patch.name, factory.name) << coordinator().status_text;

  const std::vector<std::uint8_t> bytes = saved();
  std::map<vst3::ParamID, double> stored;
  // Taken after the import, when the slots may stand for other controls than before it. Bytes and
  // values must come from the same sound.
  for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) {
    stored[slot] = static_cast<float>(
        controller_->normalizedParamToPlain(slot, controller_->getParamNormalized(slot)));
  }
  EXPECT_EQ(stream_text(reopen_in_ardours_order(bytes, stored)), stream_text(bytes));

  // The whole import is a single step of the sound's history and is taken back by the same undo as
  // any other edit.
  auto undone = history_apply_document_edit(host(), DocumentEdit{QueuedEdit::Undo{}});
  ASSERT_TRUE(undone) << editor_test::session_text(undone.error());
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  // Defaults are stripped from both patches, as the restored one may write out a default that the
  // earlier one left implicit.
  EXPECT_EQ(without_defaults(processor_state().patch), without_defaults(before.patch))
      << coordinator().status_text;
}

}  // namespace
}  // namespace veltrane::plugin::host_gui_road_test
