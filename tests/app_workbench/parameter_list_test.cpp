// The inspector's parameter list through the headless driver: the filter
// field's visibility, the segment editor of a function generator, the
// viewport of an empty list and the rows' one edit per typed entry.
#include "app/workbench/panels/parameter_list.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>

#include "app/workbench/graph/window.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace {

sound::SoundEditSession list_session() {
  // This runs as a member initialiser of ListScreen, so a refused patch throws with the authoring
  // error's text instead of dereferencing an empty result.
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Called for each headless frame. The inspector, drafts and collected intents are members so that
// they outlast a frame, while the edits are built afresh inside the call.
struct ListScreen {
  sound::SoundEditSession session = list_session();
  synth::NodeSpec node;
  ConnectionsInspectorState inspector;
  ColdNumberDrafts drafts;
  bool open = false;
  int editor_frames = 0;
  float editor_height = 40.0f;
  std::vector<WorkbenchIntent> intents;

  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {600.0f, 800.0f}});
      // The flag is written into the context's memory only while `open` is true; setting `open` to
      // false stops the write and stores nothing.
      if (open) context.memory().insert_temp(parameter_filter_open_id(root, node.id), true);
      WorkbenchFrameEdits edits;
      const PanelContext panel{session};
      const ParameterRowInputs inputs{panel, drafts,   workbench_catalogue_for(0),
                                      edits, 48000.0f, {}};
      // The callback serves as the segment editor: it counts its calls and takes a block of
      // `editor_height`, which lets a test choose how much room the rows keep.
      parameter_filter_list_show(root, inputs, inspector, node, 600.0f,
                                 [&](ui::Ui& editor, const synth::NodeSpec&, float) {
                                   ++editor_frames;
                                   editor.allocate({100.0f, editor_height});
                                   return true;
                                 });
      // The list reports its widgets through `edits`; recording them on the context lets the
      // driver find them by name.
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
      // Intents pile up over the frames, so a size of 1 later means one edit in the whole test,
      // not one per frame.
      for (WorkbenchIntent& intent : edits.intents) intents.push_back(std::move(intent));
    });
  }
};

// `screen` is declared before `ui` because the driver's callback reads it through `this`: it is
// built first and destroyed after `ui`.
struct ParameterListTest : ::testing::Test {
  ListScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });
  void SetUp() override {
    // This is a copy of the patch's first node, so a test can change its kind without touching the
    // admitted session.
    screen.node = sound::program_patch(*screen.session.current.patch()).nodes.front();
  }
  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
};

TEST_F(ParameterListTest, TheFilterFieldShowsWhileOpenOrHoldingText) {
  ui::acceptance_settle_frames(ui);
  EXPECT_FALSE(has("parameter-filter"));
  EXPECT_TRUE(has("module-parameters-viewport"));
  screen.open = true;
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(has("parameter-filter"));
  const auto typed = ui::acceptance_click_and_type(ui, "parameter-filter", "qqqq");
  ASSERT_TRUE(typed.has_value()) << typed.error();
  screen.open = false;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(has("parameter-filter")) << "kept by its text";
  EXPECT_TRUE(has("module-parameters-viewport")) << "recorded with no rows";
  // No parameter matches "qqqq". `rfind(prefix, 0)` looks only at position 0, so a result of 0
  // means the name begins with the prefix.
  for (const ui::NamedWidgetRecord& record : ui.context->named_widgets()) {
    EXPECT_NE(record.name.rfind("parameter:", 0), 0u) << record.name;
  }
}

TEST_F(ParameterListTest, AFunctionGeneratorShowsItsEditorOnlyWithoutAFilter) {
  screen.node.kind = synth::NodeKind{synth::NodeKind::FunctionGenerator{4, {}}};
  ui::acceptance_settle_frames(ui);
  EXPECT_GT(screen.editor_frames, 0);
  screen.inspector.filter_text = "level";
  ui::acceptance_settle_frames(ui);
  // The count is cleared after the list has settled with the filter, so only frames drawn under
  // the filter are counted.
  screen.editor_frames = 0;
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.editor_frames, 0);
  EXPECT_TRUE(has("module-parameters-viewport"));
  // An editor that takes all the height leaves the list none.
  screen.inspector.filter_text.clear();
  screen.editor_height = 700.0f;
  ui::acceptance_settle_frames(ui);
  const auto viewport = ui::acceptance_find_named_entry(ui, "module-parameters-viewport");
  ASSERT_TRUE(viewport.has_value());
  EXPECT_EQ(viewport->rect.height(), 0.0f);
}

TEST_F(ParameterListTest, ATypedEntryPushesOneAuthoredEdit) {
  screen.inspector.filter_text = "level";
  ui::acceptance_settle_frames(ui);
  std::string name;
  for (const ui::NamedWidgetRecord& record : ui.context->named_widgets()) {
    // There is no break, so the last matching row is the one typed into.
    if (record.name.rfind("parameter:", 0) == 0) name = record.name;
  }
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(ui::acceptance_click_and_type(ui, name, "0.125").has_value());
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(screen.intents.empty()) << "typing without leaving writes nothing";
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, name, "0.125").has_value());
  ui::acceptance_settle_frames(ui);
  ASSERT_EQ(screen.intents.size(), 1u);
  const auto& edit = std::get<WorkbenchIntent::AuthoredEdit>(screen.intents[0].kind);
  EXPECT_EQ(edit.label.rfind("Edit parameter ", 0), 0u);
  ASSERT_EQ(edit.edits.size(), 1u);
  // Nothing applies the intent here, so the session still has the revision that the edit was based
  // on.
  EXPECT_EQ(edit.base_revision, screen.session.revision);
}

}  // namespace
}  // namespace veltrane::workbench
