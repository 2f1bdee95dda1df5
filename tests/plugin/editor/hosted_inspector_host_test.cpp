// The hosted frame's inspector against a real controller and processor,
// paired through the test host's proxies without a window: the Parameters
// tab shows the selected module under its heading, turns to the effect's
// page while a slot of the output effects strip is selected (an edit there
// reaches the processor's state as the strip's own do), and back when the
// canvas selects a module. Also the import dialog's notices from the
// coordinator, shown in the editor's language.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/editor/import.hpp"
#include "app/plugin/view/hosted_frame.hpp"
#include "app/plugin/view/view_input.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::hosted_inspector_test {
namespace {

using namespace std::chrono_literals;
namespace host = test::vst3_host;
using workbench::WorkbenchIntent;

class HostedInspectorHostTest : public editor_test::EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    ASSERT_EQ(controller_->setComponentHandler(frame_.get()), vst3::kResultOk);
    host().set_clock([this] { return frame_->run_loop().now(); });
    now_ = host().now();
    workbench_ = view::hosted_workbench_new();
    headless_ = ui::acceptance_headless_context_new([this](ui::Context& c) { frame(c); });
    headless_.screen = {1200.0f, 900.0f};
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  bool pump_until(const std::function<bool()>& done, int passes = 3000) {
    for (int i = 0; i < passes; ++i) {
      if (done()) return true;
      now_ += 1ms;
      auto busy = history_pump_at(host(), host(), now_);
      EXPECT_TRUE(busy) << editor_test::session_text(busy.error());
    }
    return done();
  }
  bool settled() {
    return coordinator().session && !coordinator().in_flight_edit && !coordinator().queued_edit &&
           !coordinator().refresh_requested && coordinator().control_view &&
           coordinator().slot_inventory;
  }
  // One hosted frame over the coordinator's state, as the view builds it.
  void frame(ui::Context& c) {
    EditorCoordinator& owner = coordinator();
    view::HostedFrameData data;
    data.sound_name = "Test sound";
    data.sample_rate = 48000;
    if (owner.session) data.session = &owner.session->sound;
    data.view_only = owner.in_flight_edit.has_value() || owner.queued_edit.has_value() ||
                     owner.import_preview.open;
    const std::optional<workbench::HostAutomationView> automation = host_automation_view(owner);
    data.automation = automation ? &*automation : nullptr;
    data.automation_busy = data.view_only;
    view::HostedFrameOutcome outcome = view::hosted_frame(c, *workbench_, data);
    if (!c.will_discard()) {
      for (WorkbenchIntent& intent : outcome.intents) intents_.push_back(std::move(intent));
    }
  }
  void settle() { ui::acceptance_settle_frames(headless_); }
  void click(std::string_view name) {
    const ui::DriverResult clicked = ui::acceptance_click_widget_center(headless_, name);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
  }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless_, name).has_value();
  }
  // The frame's intents go to the session as the view sends them: each
  // document edit in order; the number sent.
  int send_intents() {
    view::HostedGestureTracker tracker;
    std::vector<view::ViewInput> inputs =
        view::hosted_view_inputs(std::move(intents_), tracker, &coordinator().session->sound);
    intents_.clear();
    int sent = 0;
    for (view::ViewInput& input : inputs) {
      auto* edit = std::get_if<view::ViewInput::Edit>(&input.kind);
      if (edit == nullptr) continue;
      auto applied = history_apply_document_edit(host(), std::move(edit->edit));
      EXPECT_TRUE(applied) << editor_test::session_text(applied.error());
      ++sent;
    }
    EXPECT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
    settle();
    return sent;
  }
  // The processor's own output effects, asked of it directly (the bridge
  // stays the coordinator's).
  fx::EffectDocument processor_effects() {
    const editor::HostSnapshot now = direct_snapshot();
    return now.document.state.output_effects.value_or(fx::EffectDocument{});
  }

  host::Ref<host::ComponentHandler> frame_ = host::make_ref<host::ComponentHandler>();
  Instant now_;
  view::HostedWorkbenchPtr workbench_;
  ui::HeadlessUi headless_;
  std::vector<WorkbenchIntent> intents_;
};

std::string catalogue_key(fx::EffectKindId id) {
  for (const sound::EffectKindCatalogueEntry& entry : sound::effect_kind_catalogue()) {
    if (entry.kind.id() == id) return std::string(entry.key);
  }
  return {};
}

TEST_F(HostedInspectorHostTest, ASelectedSlotShowsItsEffectsPageWhoseEditsReachTheProcessor) {
  ASSERT_TRUE(pump_until([&] { return settled(); })) << coordinator().status_text;
  settle();
  const synth::Patch patch = sound::program_patch(*coordinator().session->sound.current.patch());
  ASSERT_GE(patch.nodes.size(), 2u);
  const synth::NodeId first = patch.nodes.front().id;
  const synth::NodeId second = patch.nodes.back().id;

  // A module on the canvas: its heading and rows in the Parameters tab.
  click(fmt::format("graph-node:{}", first));
  settle();
  EXPECT_TRUE(has("workbench-module-numerics"));
  EXPECT_FALSE(has("module-numerics")) << "the program's name stays the program's";
  EXPECT_FALSE(has("effect-details-panel"));

  // An effect appended from the strip reaches the processor and is selected.
  const std::size_t effects_before = coordinator().session->sound.current.effects()->nodes.size();
  click("effect-add");
  click("effect-context-add:" + catalogue_key(fx::EffectKindId::Gain));
  ASSERT_EQ(send_intents(), 1);
  const fx::EffectDocument appended = processor_effects();
  ASSERT_EQ(appended.nodes.size(), effects_before + 1);
  const std::uint32_t effect = appended.output;
  EXPECT_EQ(appended.nodes.back().id, effect);

  // The tab shows the effect's page instead of the module's rows.
  EXPECT_TRUE(has("effect-details-panel"));
  EXPECT_TRUE(has(fmt::format("effect-param:{}:Level", effect)));
  EXPECT_FALSE(has("workbench-module-numerics"));
  EXPECT_TRUE(has("workbench-inspector"));

  // A value typed in the page is one document edit the processor takes.
  const ui::DriverResult typed = ui::acceptance_click_type_and_enter(
      headless_, fmt::format("effect-param:{}:Level", effect), "0.5");
  ASSERT_TRUE(typed.has_value()) << typed.error();
  ASSERT_EQ(send_intents(), 1);
  const fx::EffectDocument edited = processor_effects();
  const auto node = std::find_if(edited.nodes.begin(), edited.nodes.end(),
                                 [&](const fx::EffectNodeSpec& n) { return n.id == effect; });
  ASSERT_NE(node, edited.nodes.end());
  ASSERT_EQ(node->parameters.count(fx::EffectParameterId::Level), 1u);
  EXPECT_EQ(node->parameters.at(fx::EffectParameterId::Level), 0.5);

  // Another module chosen on the canvas takes the tab back.
  click(fmt::format("graph-node:{}", second));
  settle();
  EXPECT_TRUE(has("workbench-module-numerics"));
  EXPECT_FALSE(has("effect-details-panel"));
}

// Every notice the coordinator gives the open import, in English and in
// Simplified Chinese through the dialog's own lookup.
TEST(HostedImportNotices, TheCoordinatorsNoticesAreTranslated) {
  const std::vector<std::string_view> notices = {
      kHostSoundChangedText,
      kHistoryChangedText,
      kPreparationStoppedText,
      kWaitForHostSoundText,
      kImportNotOpenText,
      kWaitForSoundText,
      kNoFileDialogText,
      kMissingImportBaselineText,
      kMissingSessionText,
      editor::kStaleHostText,
      editor::kAdmissionPendingText,
      editor::kIdentitiesExhaustedText,
  };
  for (const std::string_view notice : notices) {
    EXPECT_EQ(workbench::interface_text(kit::Language::English, notice), notice);
    const std::string_view chinese =
        workbench::interface_text(kit::Language::SimplifiedChinese, notice);
    EXPECT_NE(chinese, notice) << notice;
    EXPECT_FALSE(chinese.empty()) << notice;
  }

  // Drawn: the dialog over an open import with the coordinator's notice.
  workbench::ImportView view;
  view.preparing = 0;
  view.identity = 3;
  view.notice = std::string(kHostSoundChangedText);
  workbench::ImportPanelState state;
  std::optional<kit::Language> language;
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& c) {
    if (language) app::store_interface_language(c, *language);
    (void)workbench::sound_import_dialog_show(c, view, state, nullptr);
  });
  headless.screen = {900.0f, 700.0f};
  const auto painted = [&](std::string_view text) {
    for (const ui::PaintedText& shown : ui::acceptance_painted_texts(headless)) {
      if (shown.text == text) return true;
    }
    return false;
  };
  ui::acceptance_settle_frames(headless);
  EXPECT_TRUE(painted(kHostSoundChangedText));
  language = kit::Language::SimplifiedChinese;
  ui::acceptance_settle_frames(headless);
  EXPECT_TRUE(painted("宿主声音已更改。请重新选择声音以准备新的预览。"));
  EXPECT_FALSE(painted(kHostSoundChangedText));
}

}  // namespace
}  // namespace veltrane::plugin::hosted_inspector_test
