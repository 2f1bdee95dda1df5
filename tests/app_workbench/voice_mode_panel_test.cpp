// The voice mode panel in a headless context: which controls each play
// mode and glide law shows, and the one change a toggle of "Monophonic"
// pushes, routed to a guarded background edit.
#include "app/workbench/panels/voice_mode_panel.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::workbench {
namespace {

using synth::GlobalControlId;

// Builds a session whose sound has the given play mode and glide law. The law is ignored when
// play_mode is 0. The play mode is set before the law, and the controls are a separate state, so
// they must be stored back into the patch before it is admitted.
sound::SoundEditSession session_with(double play_mode, double glide_law) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::GlobalControlState controls = synth::project_global_controls(patch);
  if (!synth::accept_global_control_update(controls, GlobalControlId::PlayMode, play_mode) ||
      (play_mode != 0.0 &&
       !synth::accept_global_control_update(controls, GlobalControlId::GlideMode, glide_law))) {
    throw std::runtime_error("control refused");
  }
  synth::store_global_controls(controls, patch);
  auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Draws the panel in a headless context and gathers the intents it pushes. The draw callback holds
// this, so a rig must not be copied or moved once built.
struct VoiceRig {
  sound::SoundEditSession session;
  GlobalControlsPanelState state;
  std::vector<WorkbenchIntent> intents;
  ui::HeadlessUi headless;

  explicit VoiceRig(sound::SoundEditSession s)
      : session(std::move(s)),
        headless(ui::acceptance_headless_context_new([this](ui::Context& c) { draw(c); })) {
    headless.screen = {700.0f, 700.0f};
  }
  void draw(ui::Context& c) {
    WorkbenchFrameEdits edits;
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = headless.screen;
    ui::area(c, "voice-rig", options, [&](ui::Ui& ui) {
      performance_controls_show(ui, workbench_catalogue_for(0), PanelContext{session}, state,
                                edits);
    });
    for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
      c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // Intents from a pass marked for discard are left out; the check for exactly one change then
    // counts kept passes alone.
    if (!c.will_discard()) {
      for (WorkbenchIntent& intent : edits.intents) intents.push_back(std::move(intent));
    }
  }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
};

TEST(VoiceModePanel, EachModeAndGlideLawShowsItsControls) {
  struct Case {
    const char* name;
    double play_mode;
    double glide_law;
    bool mono_rows;
    bool glide_fields;
  };
  // The glide law selector belongs to the mono rows, since it must be visible while glide is off
  // for the user to turn it on. The rise and fall fields need a law other than 0 as well.
  const Case cases[] = {
      {"polyphonic", 0.0, 0.0, false, false},
      {"mono, glide off", 1.0, 0.0, true, false},
      {"mono, linear rate", 1.0, 1.0, true, true},
      {"mono, time constant", 1.0, 2.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so neither panel state nor intents carry over from the mode before.
    VoiceRig rig(session_with(c.play_mode, c.glide_law));
    ui::acceptance_settle_frames(rig.headless);
    EXPECT_TRUE(rig.has("performance-mono"));
    EXPECT_TRUE(rig.has("performance-law"));
    for (const char* name : {"performance-priority", "performance-legato", "performance-velocity",
                             "performance-glide-application", "performance-glide-law"}) {
      EXPECT_EQ(rig.has(name), c.mono_rows) << name;
    }
    EXPECT_EQ(rig.has("performance-glide-rise"), c.glide_fields);
    EXPECT_EQ(rig.has("performance-glide-fall"), c.glide_fields);
    EXPECT_TRUE(rig.intents.empty()) << "drawing alone changes nothing";
  }
}

TEST(VoiceModePanel, TogglingMonophonicPushesOnePlayModeChange) {
  VoiceRig rig(session_with(0.0, 0.0));
  ui::acceptance_settle_frames(rig.headless);
  const auto clicked = ui::acceptance_click_widget_center(rig.headless, "performance-mono");
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
  ASSERT_EQ(rig.intents.size(), 1u);
  const auto* change = std::get_if<WorkbenchIntent::GlobalControls>(&rig.intents.front().kind);
  ASSERT_NE(change, nullptr);
  // The change is nested: the intent holds a design edit, and that edit holds a complete set of
  // global controls, not the play mode alone.
  const auto* edit = std::get_if<sound::DesignEdit::GlobalControls>(&change->edit.kind);
  ASSERT_NE(edit, nullptr);
  // The rig collects intents without applying them, so its session still shows the controls as
  // they were before the click.
  const synth::GlobalControlState before =
      synth::project_global_controls(sound::program_patch(*rig.session.current.patch()));
  for (std::uint8_t index = 0; index < synth::kGlobalControlCount; ++index) {
    const GlobalControlId id = *synth::global_control_id_from_index(index);
    // Because the edit carries the whole set, each other control must keep its old value; a wrong
    // one would be written along with the toggle.
    const double want =
        id == GlobalControlId::PlayMode ? 1.0 : synth::global_control_value(before, id);
    // The index is widened to int because a uint8_t would be printed as a character.
    EXPECT_EQ(synth::global_control_value(edit->state, id), want) << int{index};
  }
  // The application routes it to a guarded background edit.
  app::FrameOutput output;
  WorkbenchFrameEdits edits;
  // change and edit point into these intents, so they must not be used once the intents have been
  // handed on.
  edits.intents = std::move(rig.intents);
  route_workbench_intents(output, std::move(edits), 0);
  ASSERT_EQ(output.actions.size(), 1u);
  EXPECT_EQ(output.actions.front().kind(), app::AppActionKind::EditDesignInBackgroundGuarded);
}

// Laws 0 and 2 share one text, and law 1 alone has its own. Law 0 gets a note even though the
// panel hides the rise and fall fields for it.
TEST(VoiceModePanel, GlideNotesFollowTheLaw) {
  EXPECT_EQ(voice_glide_note(0.0), "A time constant is not a finite arrival time.");
  EXPECT_EQ(voice_glide_note(1.0), "Zero holds pitch in that direction.");
  EXPECT_EQ(voice_glide_note(2.0), "A time constant is not a finite arrival time.");
}

}  // namespace
}  // namespace veltrane::workbench
