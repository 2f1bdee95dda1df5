// The tuning window through the headless driver: what each kind of tuning
// shows, the edits its buttons and fields queue (guarded when built from the
// drawn tuning), the ratio texts' parsing and the key inspector's text.
#include "app/views/tuning/tuning_window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/app_action.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_views/view_rig.hpp"

namespace veltrane::app {
namespace {

using synth::Interval;
using synth::TuningSpec;
using view_test::ViewRig;

// A sound, its tuning window state and the rig that draws the window's
// contents over it.
struct TuningScreen {
  // Members are initialised in declaration order: session is admitted from patch, so patch must
  // stay above it. The rig comes last because its callback reads all the others through this.
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  sound::SoundEditSession session = admit(patch);
  TuningWindowState state;
  bool busy = false;
  // The callback holds this, so a copied or moved screen would still draw the object it came from.
  // The tests keep each screen as one local variable.
  ViewRig rig{
      [this](ui::Ui& ui, FrameOutput& output) {
        // The braces build the context afresh on each draw, so a test sets busy, patch or session
        // and the next drawn frame shows it.
        draw_tuning_window(ui, state, {session, patch, busy, kit::Language::English}, output);
      },
      {1100.0f, 1400.0f}};

  // Throws rather than asserting: this initialises a member and returns a value, while
  // GoogleTest's ASSERT macros work only in functions returning void. GoogleTest reports the
  // exception as a failed test.
  static sound::SoundEditSession admit(const synth::Patch& patch) {
    auto admitted = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!admitted) throw std::runtime_error(sound::fmt_authoring_error(admitted.error()));
    return std::move(*admitted);
  }
  // Puts another tuning on screen. The session is admitted again so that it belongs to the same
  // patch the window draws, and settling lets the window state follow the new tuning. The actions
  // are cleared last, so queued() sees just what later clicks add.
  void use(TuningSpec tuning) {
    patch.tuning = std::move(tuning);
    session = admit(patch);
    rig.settle();
    rig.actions.clear();
  }
  // The one tuning the last action sets, checking its kind and label.
  TuningSpec queued(AppActionKind kind, const std::string& label) const {
    // Exactly one action is demanded, so a test clears the list between clicks, and a click that
    // queues twice fails here instead of passing on its first action.
    if (rig.actions.size() != 1) {
      throw std::runtime_error("expected one action, not " + std::to_string(rig.actions.size()));
    }
    const AppAction& action = rig.actions.front();
    // EXPECT and exceptions share the checking here because the method returns a value: a mismatch
    // is recorded and the walk goes on, while a state with nothing to return throws.
    EXPECT_EQ(action.kind(), kind);
    const std::vector<sound::DesignEdit>* edits = nullptr;
    // Two kinds are told apart, and any other kind would be read as the guarded one, so callers
    // pass one of these two.
    if (kind == AppActionKind::EditDesignInBackground) {
      const auto& body = app_action_payload<AppActionKind::EditDesignInBackground>(action);
      EXPECT_EQ(body.label, label);
      edits = &body.edits;
    } else {
      const auto& body = app_action_payload<AppActionKind::EditDesignInBackgroundGuarded>(action);
      EXPECT_EQ(body.label, label);
      // A guarded edit names the revision it was built from. It must be that of the session on
      // screen, or the edit would not be tied to the tuning the user saw.
      EXPECT_EQ(body.base_revision, session.revision);
      edits = &body.edits;
    }
    if (edits->size() != 1) throw std::runtime_error("expected one edit");
    // get_if gives null when the edit is of another kind, and the tuning inside is tested as well
    // because it is dereferenced below.
    const auto* set = std::get_if<sound::DesignEdit::Tuning>(&edits->front().kind);
    if (set == nullptr || !set->tuning) throw std::runtime_error("expected a tuning");
    // Returned by value, so the result outlives a later clear of the actions.
    return *set->tuning;
  }
};

TuningSpec scale_tuning(std::vector<Interval> intervals, synth::KeyboardMapping mapping) {
  return TuningSpec{TuningSpec::Scale{synth::Scale{"test", std::move(intervals)}, mapping}};
}

// Twelve steps of 100 cents up to 2/1, the first two replaced.
std::vector<Interval> twelve(Interval first, Interval second) {
  std::vector<Interval> steps;
  // The unison is not listed: i runs from 1 to 11 and gives 100 to 1100 cents at indices 0 to 10,
  // and 2/1 follows as the twelfth entry at index 11.
  for (int i = 1; i < 12; ++i) steps.push_back(Interval{Interval::Cents{100.0 * i}});
  steps.push_back(Interval{Interval::Ratio{2, 1}});
  // Replaced after the list is complete, so there are twelve entries whatever the caller passes,
  // and indices 0 and 1 are the ones under test.
  steps[0] = first;
  steps[1] = second;
  return steps;
}

TEST(TuningWindow, ANewSoundShowsEqualTemperamentAndItsGenerators) {
  TuningScreen screen;
  screen.rig.settle();
  for (const char* name :
       {"tuning-transpose", "tuning-fine", "tuning-reference-enable", "tuning-scl-kbm-import",
        "tuning-scl-import", "tuning-kbm-import", "tuning-json-import", "tuning-factory",
        "tuning-divisions", "tuning-create-scale", "tuning-absolute", "tuning-inspect-key"}) {
    EXPECT_TRUE(screen.rig.has(name)) << name;
  }
  for (const char* name : {"tuning-rational", "tuning-first-key", "tuning-key-mapped"}) {
    EXPECT_FALSE(screen.rig.has(name)) << name << ": no scale or key table";
  }
  // Key 69 is the window's starting choice, and also the reference key of the equal tempered table
  // checked below.
  EXPECT_EQ(screen.state.selected_key, 69);

  // Import KBM needs a scale; the other imports queue their requests.
  screen.rig.click("tuning-kbm-import");
  screen.rig.click("tuning-scl-kbm-import");
  screen.rig.click("tuning-scl-import");
  screen.rig.click("tuning-json-import");
  // Four clicks leave three actions. Had the KBM button queued too, the count would be 4 and each
  // index below would be off by one.
  ASSERT_EQ(screen.rig.actions.size(), 3u);
  EXPECT_EQ(screen.rig.actions[0], app_action(AppActionKind::ImportScalaTuning));
  using Tag = SourceImportPayload::Tag;
  EXPECT_EQ(app_action_payload<AppActionKind::ImportSourceFile>(screen.rig.actions[1]).tag,
            Tag::ScalaScale);
  EXPECT_EQ(app_action_payload<AppActionKind::ImportSourceFile>(screen.rig.actions[2]).tag,
            Tag::TuningJson);
  // queued() accepts a single action, so the imports have to go before the next click.
  screen.rig.actions.clear();

  screen.rig.click("tuning-factory");
  // The factory tuning is the default TuningSpec. It takes nothing from the drawn tuning, so its
  // edit carries no revision.
  EXPECT_EQ(screen.queued(AppActionKind::EditDesignInBackground, "Factory tuning"), TuningSpec{});
  screen.rig.actions.clear();

  // The prepared table of equal temperament becomes 128 explicit keys.
  screen.rig.click("tuning-absolute");
  // This edit is worked out from the tuning on screen, so it is the guarded kind and queued() also
  // compares its revision.
  const TuningSpec absolute =
      screen.queued(AppActionKind::EditDesignInBackgroundGuarded, "Absolute key table");
  const auto& table = std::get<TuningSpec::KeyFrequencies>(absolute.payload);
  EXPECT_EQ(table.name, "Explicit key frequencies");
  EXPECT_EQ(table.reference_key, 69);
  // Fatal on a mismatch, since keys 69 and 81 are indexed next.
  ASSERT_EQ(table.frequencies_hz.size(), 128u);
  EXPECT_EQ(table.frequencies_hz[69], std::optional<double>(440.0));
  // Key 81 lies twelve keys above 69, one octave, so it must read 2 x 440 = 880. The comparison is
  // exact, with no rounding allowed for.
  EXPECT_EQ(table.frequencies_hz[81], std::optional<double>(880.0));
}

TEST(TuningWindow, CreateScaleBuildsEqualDivisionsWithTheDefaultMapping) {
  struct Case {
    std::size_t set;
    std::size_t divisions;
  };
  // One ordinary count, the upper limit itself, and one value beyond each end: 0 is raised to 1
  // and 5000 lowered to 4096.
  for (const Case c : {Case{12, 12}, Case{4096, 4096}, Case{0, 1}, Case{5000, 4096}}) {
    SCOPED_TRACE(c.set);
    TuningScreen screen;
    screen.state.equal_divisions = c.set;
    screen.rig.settle();
    // The test writes the state directly, past the dragger, and drawing the window is what brings
    // it into range. The button then reads the corrected value.
    EXPECT_EQ(screen.state.equal_divisions, c.divisions) << "the dragger keeps 1..4096";
    screen.rig.actions.clear();
    screen.rig.click("tuning-create-scale");
    const TuningSpec made =
        screen.queued(AppActionKind::EditDesignInBackground, "Create equal division");
    const auto& scale = std::get<TuningSpec::Scale>(made.payload);
    EXPECT_EQ(scale.scale.name, std::to_string(c.divisions) + " equal divisions");
    ASSERT_EQ(scale.scale.intervals.size(), c.divisions);
    // The octave is held as the ratio 2/1 and not as 1200 cents, which would be a different
    // Interval payload and compare unequal. With one division it is the scale's only interval.
    EXPECT_EQ(scale.scale.intervals.back(), (Interval{Interval::Ratio{2, 1}}));
    // The mapping does not follow the number of divisions: formal_octave stays 12 for 1 as for
    // 4096. The figures are spelled out below so that a change to the default itself shows up too.
    EXPECT_EQ(scale.mapping, synth::default_keyboard_mapping());
    EXPECT_EQ(scale.mapping.reference_key, 69);
    EXPECT_EQ(scale.mapping.reference_hz, 440.0);
    EXPECT_EQ(scale.mapping.middle_key, 60);
    EXPECT_EQ(scale.mapping.formal_octave, 12);
  }
}

TEST(TuningWindow, RationalToggleQueuesOneOverOneOrZeroCents) {
  TuningScreen screen;
  // One interval of each payload, so the toggle can be tried in both directions on the same scale.
  screen.use(scale_tuning(twelve(Interval{Interval::Cents{70.0}}, Interval{Interval::Ratio{9, 8}}),
                          synth::default_keyboard_mapping()));
  screen.rig.click("tuning-rational");
  TuningSpec edited = screen.queued(AppActionKind::EditDesignInBackgroundGuarded, "Scale interval");
  auto& intervals = std::get<TuningSpec::Scale>(edited.payload).scale.intervals;
  // The toggle does not convert the pitch: 70 cents becomes 1/1, and further down 9/8 becomes 0
  // cents.
  EXPECT_EQ(intervals[0], (Interval{Interval::Ratio{1, 1}}));
  EXPECT_EQ(intervals[1], (Interval{Interval::Ratio{9, 8}})) << "the others stay";

  screen.state.selected_interval = 1;
  screen.rig.settle();
  screen.rig.actions.clear();
  screen.rig.click("tuning-rational");
  // The first edit was queued but not applied to the patch, so this one starts from the drawn
  // scale again, where index 1 is still 9/8.
  edited = screen.queued(AppActionKind::EditDesignInBackgroundGuarded, "Scale interval");
  EXPECT_EQ(std::get<TuningSpec::Scale>(edited.payload).scale.intervals[1],
            (Interval{Interval::Cents{0.0}}));

  // An index beyond the scale is clamped to its last interval.
  screen.state.selected_interval = 99;
  screen.rig.settle();
  // Twelve intervals make 11 the last valid index, and the clamped value is written back to the
  // state.
  EXPECT_EQ(screen.state.selected_interval, 11u);
}

TEST(TuningWindow, RatioTextsApplyOnlyWhenBothParseAfterFocusLeaves) {
  struct Case {
    const char* numerator;
    const char* denominator;
    bool queued;
  };
  // A leading plus is accepted, but not without digits. A minus or a letter in either text must
  // hold back the whole ratio.
  for (const Case c : {Case{"3", "2", true}, Case{"3", "x", false}, Case{"+3", "2", true},
                       Case{"-3", "2", false}, Case{"+", "2", false}}) {
    SCOPED_TRACE(std::string(c.numerator) + "/" + c.denominator);
    TuningScreen screen;
    screen.use(
        scale_tuning(twelve(Interval{Interval::Ratio{5, 4}}, Interval{Interval::Ratio{9, 8}}),
                     synth::default_keyboard_mapping()));
    // Settling in use() filled both texts from the selected interval, 5/4. The typing below
    // replaces them.
    EXPECT_EQ(screen.state.numerator_text, "5");
    EXPECT_EQ(screen.state.denominator_text, "4");
    ASSERT_TRUE(
        ui::acceptance_click_and_type(screen.rig.headless, "tuning-ratio-numerator", c.numerator));
    ASSERT_TRUE(ui::acceptance_click_and_type(screen.rig.headless, "tuning-ratio-denominator",
                                              c.denominator));
    // Nothing of the typed denominator yet: the field still has the focus
    // (the numerator's own focus loss used the old denominator).
    for (const AppAction& action : screen.rig.actions) {
      // Clicking the denominator takes the focus from the numerator, which may queue an edit such
      // as 3/4. Reading each action as the guarded kind also shows that nothing else was queued.
      const auto& body = app_action_payload<AppActionKind::EditDesignInBackgroundGuarded>(action);
      const auto& set = std::get<sound::DesignEdit::Tuning>(body.edits.front().kind);
      const auto& interval = std::get<TuningSpec::Scale>(set.tuning->payload).scale.intervals[0];
      EXPECT_EQ(std::get<Interval::Ratio>(interval.payload).denominator, 4u);
    }
    // The numerator's own edit is dropped here, so that what follows comes from the denominator
    // losing the focus.
    screen.rig.actions.clear();
    // The inspector serves as another place to click: it moves the focus away and queues no action
    // of its own.
    screen.rig.click("tuning-inspect-key");
    if (c.queued) {
      const TuningSpec edited =
          screen.queued(AppActionKind::EditDesignInBackgroundGuarded, "Scale interval");
      // The patch still holds 5/4, so 3/2 can come only from the two texts. "+3" must give the
      // same interval as "3".
      EXPECT_EQ(std::get<TuningSpec::Scale>(edited.payload).scale.intervals[0],
                (Interval{Interval::Ratio{3, 2}}));
    } else {
      EXPECT_TRUE(screen.rig.actions.empty());
    }
  }
  // 2^64 - 1 is the largest term. One more gives nullopt instead of wrapping round to 0.
  EXPECT_EQ(parse_ratio_term("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_ratio_term("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_ratio_term("-"), std::nullopt);
  EXPECT_EQ(parse_ratio_term(""), std::nullopt);
  EXPECT_EQ(parse_ratio_term(" 3"), std::nullopt);
}

TEST(TuningWindow, ResizeMappingAppendsUnmappedEntriesAndShowsTheEntryEditor) {
  TuningScreen screen;
  synth::KeyboardMapping mapping = synth::default_keyboard_mapping();
  const std::vector<Interval> steps =
      twelve(Interval{Interval::Cents{100.0}}, Interval{Interval::Cents{200.0}});
  screen.use(scale_tuning(steps, mapping));
  // The size field offers 12 although the mapping itself has no entries yet.
  EXPECT_EQ(screen.state.pattern_size, 12u);
  EXPECT_FALSE(screen.rig.has("tuning-pattern-index")) << "no entries, no entry editor";
  screen.rig.click("tuning-resize-mapping");
  const TuningSpec resized =
      screen.queued(AppActionKind::EditDesignInBackgroundGuarded, "Keyboard mapping");
  const auto& degrees = std::get<TuningSpec::Scale>(resized.payload).mapping.degrees;
  ASSERT_EQ(degrees.size(), 12u);
  // New entries are unmapped, not degree 0, so growing the pattern does not by itself assign keys
  // to a degree.
  for (const auto& degree : degrees) EXPECT_EQ(degree, std::nullopt);

  // With entries the editor is shown; "Mapped" makes an entry degree 0.
  mapping.degrees = {std::nullopt, std::nullopt, std::nullopt};
  mapping.degrees[0] = 0;  // the reference key's entry must be mapped
  mapping.formal_octave = 1;
  // Set before use(), whose settling draws the window and clamps the index: three entries leave 2
  // as the last.
  screen.state.selected_mapping_entry = 5;
  screen.use(scale_tuning(steps, mapping));
  EXPECT_TRUE(screen.rig.has("tuning-pattern-index"));
  EXPECT_EQ(screen.state.selected_mapping_entry, 2u) << "clamped to the last entry";
  screen.rig.click("tuning-map-mapped");
  const TuningSpec mapped =
      screen.queued(AppActionKind::EditDesignInBackgroundGuarded, "Keyboard mapping");
  // The edit lands on the clamped entry 2, which was unmapped before the click.
  EXPECT_EQ(std::get<TuningSpec::Scale>(mapped.payload).mapping.degrees[2],
            std::optional<std::int32_t>(0));
}

TEST(TuningWindow, KeyTableMapsAKeyAt440HzAndTheInspectorReportsUnmappedKeys) {
  TuningScreen screen;
  TuningSpec::KeyFrequencies table;
  table.name = "Keys";
  // One slot for each of the 128 keys, where nullopt means the key is unmapped. Key 69 alone gets
  // a frequency.
  table.frequencies_hz.assign(128, std::nullopt);
  table.frequencies_hz[69] = 440.0;
  // Chosen before use() draws the table, so the window opens on an unmapped key and the click
  // below maps it.
  screen.state.selected_key = 71;
  screen.use(TuningSpec{table});
  EXPECT_TRUE(screen.rig.has("tuning-table-reference-key"));
  EXPECT_FALSE(screen.rig.has("tuning-key-hz")) << "key 71 is unmapped";
  screen.rig.click("tuning-key-mapped");
  const TuningSpec edited =
      screen.queued(AppActionKind::EditDesignInBackgroundGuarded, "Absolute key frequency");
  const auto& keys = std::get<TuningSpec::KeyFrequencies>(edited.payload);
  EXPECT_EQ(keys.name, "Keys");
  // A newly mapped key starts at 440 Hz, not at its equal tempered pitch, which for key 71 would
  // be about 493.88 Hz.
  EXPECT_EQ(keys.frequencies_hz[71], std::optional<double>(440.0));
  EXPECT_EQ(keys.frequencies_hz[69], std::optional<double>(440.0));

  const kit::Language en = kit::Language::English;
  EXPECT_EQ(tuning_key_inspection_text(en, 69, 440.0),
            "Source key 69 = 440.000000000000 Hz (before master controls)");
  // Twelve decimals are printed, rounded: 261.6255653005986 ends in ...5986 and becomes ...599.
  EXPECT_EQ(tuning_key_inspection_text(en, 60, 261.6255653005986),
            "Source key 60 = 261.625565300599 Hz (before master controls)");
  // An unmapped key is told by its frequency: zero and negative values both give this text.
  EXPECT_EQ(tuning_key_inspection_text(en, 70, 0.0), "Key 70 is unmapped");
  EXPECT_EQ(tuning_key_inspection_text(en, 70, -1.0), "Key 70 is unmapped");
}

TEST(TuningWindow, WhileAJobRunsTheWindowIsGreyedAndQueuesNothing) {
  TuningScreen screen;
  screen.busy = true;
  // The greyed state has to be drawn before the clicks, or they would meet the buttons of an
  // earlier frame.
  screen.rig.settle();
  for (const char* name :
       {"tuning-factory", "tuning-create-scale", "tuning-scl-import", "tuning-absolute"}) {
    screen.rig.click(name);
  }
  EXPECT_TRUE(screen.rig.actions.empty());

  // The window itself, with its viewport and the busy text.
  bool open = true;
  // This state and open are captured by reference, so both are declared before the rig that draws
  // with them.
  TuningWindowState state;
  ViewRig window([&](ui::Ui& ui, FrameOutput& output) {
    show_tuning_window(ui.ctx(), open, state,
                       {screen.session, screen.patch, true, kit::Language::English}, output);
  });
  window.settle();
  EXPECT_TRUE(window.has("tuning-window"));
  EXPECT_TRUE(window.has("tuning-viewport"));
  // The scrolling area must keep a usable height, at least 160, without growing beyond 500 in the
  // rig's default size.
  EXPECT_GE(window.rect("tuning-viewport").height(), 160.0f);
  EXPECT_LE(window.rect("tuning-viewport").height(), 500.0f);
}

}  // namespace
}  // namespace veltrane::app
