// The inspector's topology section through the headless driver: each kind's
// control with its label, options and limits, the function modes' order,
// the comb's lowest pitch, the spectral morph's partial text, the closed
// text of a translated field and the names of two modules' fields.
#include "app/workbench/panels/inspector/module_topology.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace module_topology_test {
namespace {

using synth::NodeKind;

// Frame function that the headless driver calls for each frame. It draws the section once per node
// and collects the returned edits in `changed`. The edits are not applied to `nodes`, so a module
// keeps its starting kind until the test replaces it.
struct TopologyScreen {
  std::vector<synth::NodeSpec> nodes;
  // Not owned. A test that sets it keeps the patch in a local variable, which has to outlive every
  // frame drawn after that.
  const synth::Patch* assets = nullptr;
  std::uint8_t language = 0;
  // Kept outside the frame function because typing into a field takes several frames, while
  // `edits` below is rebuilt in each one.
  ColdNumberDrafts drafts;
  std::vector<synth::NodeSpec> changed;

  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {400.0f, 800.0f}});
      WorkbenchFrameEdits edits;
      const kit::Catalogue catalogue = workbench_catalogue_for(language);
      const TopologyInputs inputs{catalogue, drafts, 0, edits, assets};
      for (const synth::NodeSpec& node : nodes) {
        root.scope([&](ui::Ui& section) {
          if (auto edit = draw_module_topology_section(section, inputs, node)) {
            changed.push_back(std::move(*edit));
          }
        });
      }
      // The section leaves its widget names in the frame's own edits. `names()` reads the
      // context's list, so without this copy it would find nothing from the section.
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
    });
  }
};

// The default id 11 is the number inside the expected widget names, such as "topology:11:count";
// changing it means changing those strings too.
synth::NodeSpec node_of(NodeKind kind, synth::NodeId id = 11) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

struct ModuleTopologyTest : ::testing::Test {
  // Declared before `ui`, so it is built before the driver and destroyed after it; the driver's
  // callback reaches it through `this`.
  TopologyScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });
  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  std::vector<std::string> names(std::string_view prefix) {
    std::vector<std::string> found;
    for (const ui::NamedWidgetRecord& record : ui.context->named_widgets()) {
      // `rfind` with position 0 can match at the start of the name alone, which makes this a
      // prefix test. An empty prefix matches every name.
      if (record.name.rfind(prefix, 0) == 0) found.push_back(record.name);
    }
    return found;
  }
  // Starts a case afresh: one module of this kind, no recorded edits and no typed text, then
  // frames until the screen settles. Tests that call it repeatedly rely on `changed` counting from
  // zero each time.
  void show(NodeKind kind) {
    screen.nodes = {node_of(std::move(kind))};
    screen.changed.clear();
    // An applied edit is a new revision, which clears the drafts.
    screen.drafts = {};
    ui::acceptance_settle_frames(ui);
  }
};

// The inspector offers the topology window for the kinds whose section
// draws something, and for no other.
TEST_F(ModuleTopologyTest, TheKindsWithControlsAreTheKindsThatDrawSome) {
  // The kinds that choose a bank get a patch with no banks here, instead of the null pointer that
  // `assets` holds by default.
  const synth::Patch empty;
  screen.assets = &empty;
  // Walks every tag value below the count, so a new kind is compared as soon as the count includes
  // it. The comparison works both ways: a section that draws without being announced fails, and so
  // does one announced that draws nothing.
  for (std::size_t k = 0; k < synth::kNodeKindCount; ++k) {
    const auto tag = static_cast<synth::NodeKindTag>(k);
    const NodeKind kind = synth::default_node_kind(tag);
    show(kind);
    // Every control of the section records its name.
    EXPECT_EQ(!names("").empty(), kind_has_topology_controls(kind))
        << synth::node_kind_tag_name(tag);
  }
}

TEST_F(ModuleTopologyTest, EachKindShowsItsControl) {
  struct Case {
    NodeKind kind;
    std::vector<std::string> widgets;
  };
  // Unison and the function generator have a count beside their choice, so two names are checked
  // for them. The comb's names follow another pattern, and its lowest pitch field carries no
  // module id.
  const Case cases[] = {
      {NodeKind{NodeKind::Oscillator{}}, {"topology:11:choice:Waveform"}},
      {NodeKind{NodeKind::Lfo{}}, {"topology:11:choice:Shape"}},
      {NodeKind{NodeKind::Filter{}}, {"topology:11:choice:Filter mode"}},
      {NodeKind{NodeKind::LadderFilter{}}, {"topology:11:choice:Ladder mode"}},
      {NodeKind{NodeKind::Math{}}, {"topology:11:choice:Operation"}},
      {NodeKind{NodeKind::Slew{}}, {"topology:11:choice:Slew mode"}},
      {NodeKind{NodeKind::Unison{synth::Waveform::Saw, 4}},
       {"topology:11:count", "topology:11:choice:Waveform"}},
      {NodeKind{NodeKind::FunctionGenerator{4, {}}},
       {"topology:11:count", "topology:11:choice:Function mode"}},
      {NodeKind{NodeKind::SpectralMorph{8, 0, {}}}, {"topology:11:choice:Interpolation"}},
      {NodeKind{NodeKind::CombResonator{40, {}}},
       {"topology-comb-mode:11", "topology-comb-minimum"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widgets.front());
    show(c.kind);
    for (const std::string& widget : c.widgets) EXPECT_TRUE(has(widget)) << widget;
  }
  show(NodeKind{NodeKind::Mixer{}});
  // The prefix has no colon, so it covers both "topology:" and the comb's "topology-comb-" names.
  EXPECT_TRUE(names("topology").empty());
}

TEST_F(ModuleTopologyTest, CountsAboveTheirMaximumAreRefused) {
  struct Case {
    NodeKind kind;
    int max;
  };
  // Each module starts at 2, away from its maximum, so typing the maximum is a real change. For
  // unison 17 has to be refused and 16 taken.
  const Case cases[] = {{NodeKind{NodeKind::Unison{{}, 2}}, 16},
                        {NodeKind{NodeKind::ColoredNoise{2}}, 32},
                        {NodeKind{NodeKind::Additive{2}}, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    show(c.kind);
    ASSERT_TRUE(
        ui::acceptance_click_type_and_enter(ui, "topology:11:count", std::to_string(c.max + 1))
            .has_value());
    // A refused count yields no edit at all; it is not clamped to the maximum, which would show up
    // here as one entry.
    EXPECT_TRUE(screen.changed.empty());
    // Drops what the refused entry left behind, so the second entry starts from the module's own
    // count.
    screen.drafts = {};
    ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "topology:11:count", std::to_string(c.max))
                    .has_value());
    ASSERT_EQ(screen.changed.size(), 1u);
    // For these three kinds the primary field is the count itself, so one accessor serves every
    // case without unpacking the payload.
    EXPECT_EQ(synth::node_kind_primary_field(screen.changed[0].kind), c.max);
  }
}

TEST_F(ModuleTopologyTest, FunctionModesListGatedFirst) {
  // Starts on OneShot so that picking Gated changes the mode and yields an edit.
  show(NodeKind{NodeKind::FunctionGenerator{4, synth::FunctionGeneratorMode::OneShot}});
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "topology:11:choice:Function mode"));
  // The rows get their names when the open list is drawn, so frames have to run between the click
  // and the lookup.
  ui::acceptance_settle_frames(ui);
  const auto gated = ui::acceptance_find_named_entry(ui, "topology:11:choice:Function mode:Gated");
  const auto one_shot =
      ui::acceptance_find_named_entry(ui, "topology:11:choice:Function mode:OneShot");
  ASSERT_TRUE(gated && one_shot);
  // Screen y grows downwards, so the smaller value is the row nearer the top.
  EXPECT_LT(gated->rect.min.y, one_shot->rect.min.y);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "topology:11:choice:Function mode:Gated"));
  ui::acceptance_settle_frames(ui);
  ASSERT_EQ(screen.changed.size(), 1u);
  EXPECT_EQ(std::get<NodeKind::FunctionGenerator>(screen.changed[0].kind.payload).mode,
            synth::FunctionGeneratorMode::Gated);
}

TEST_F(ModuleTopologyTest, TheLowestPitchTakesWholeHertzFrom20To1000) {
  struct Case {
    const char* typed;
    int written;  // 0: refused
  };
  // Both ends of the range are accepted. 20.5 lies inside it and is still refused, which shows
  // that a fraction is not rounded to 20 or 21. The module starts at 40, so each accepted entry is
  // a change.
  const Case cases[] = {{"20", 20}, {"1000", 1000}, {"19.5", 0}, {"1001", 0}, {"20.5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    show(NodeKind{NodeKind::CombResonator{40, {}}});
    ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "topology-comb-minimum", c.typed));
    if (c.written == 0) {
      EXPECT_TRUE(screen.changed.empty());
      continue;
    }
    ASSERT_EQ(screen.changed.size(), 1u);
    EXPECT_EQ(
        std::get<NodeKind::CombResonator>(screen.changed[0].kind.payload).minimum_frequency_hz,
        c.written);
  }
}

// A patch with wavetables 2 and 5, samples 1 and 4, and spectra 6 (three
// partials a frame) and 9 (no frames).
synth::Patch asset_patch() {
  synth::Patch patch;
  // The ids leave gaps and differ from the positions in the vector: wavetable 5 stands at index 1.
  // A picker that confused the two would choose the wrong bank.
  for (const synth::WavetableId id : {2u, 5u}) {
    synth::WavetableSpec table;
    table.id = id;
    table.frames = {std::vector<float>(256, 0.0f)};
    patch.wavetables.push_back(std::move(table));
  }
  for (const synth::SampleId id : {1u, 4u}) {
    synth::SampleSpec sample;
    sample.id = id;
    patch.samples.push_back(std::move(sample));
  }
  synth::SpectrumSpec partials;
  partials.id = 6;
  // One frame of three partials; the inner vector's length is the count that the morph takes over.
  partials.frames = {std::vector<synth::SpectralPartial>(3)};
  patch.spectra.push_back(std::move(partials));
  synth::SpectrumSpec empty;
  empty.id = 9;
  patch.spectra.push_back(std::move(empty));
  return patch;
}

// A spectrum with fewer partials rebuilds the module at that count: the
// values of the partials it loses go, the others and the module's own stay.
TEST_F(ModuleTopologyTest, ASpectrumWithFewerPartialsDropsTheValuesOfTheLostOnes) {
  const synth::Patch patch = asset_patch();
  screen.assets = &patch;
  // Begins on spectrum 9, which has no frames, with eight partials, so choosing spectrum 6 takes
  // the count from 8 to 3.
  synth::NodeSpec node = node_of(NodeKind{NodeKind::SpectralMorph{8, 9, {}}});
  const auto ratio = [](std::uint8_t index) {
    return synth::ParameterId{synth::ParameterKind::PartialRatio, index};
  };
  const synth::ParameterId level = synth::ParameterId::fixed(synth::ParameterKind::Level);
  // The indices sit around the new count of 3: index 2 is the last partial kept, 3 the first one
  // lost and 7 the last of the old eight. The level belongs to the module and not to a partial.
  for (const synth::ParameterId key : {ratio(0), ratio(2), ratio(3), ratio(7), level}) {
    // Proves that the kind knows each key before the rebuild, so a value absent afterwards was
    // dropped by the rebuild.
    ASSERT_NE(synth::parameter_descriptor_for(node.kind, key), nullptr);
    synth::parameter_values_set(node.parameters, key, synth::ParameterValue::binary32(1.5f));
  }
  // Set by hand because `show()` builds a new node from the kind alone and would lose the
  // parameter values just written.
  screen.nodes = {node};
  screen.changed.clear();
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "bank-menu:Spectrum"));
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "bank-choice:Spectrum:6"));
  ui::acceptance_settle_frames(ui);
  ASSERT_EQ(screen.changed.size(), 1u);
  const synth::NodeSpec& rebuilt = screen.changed[0];
  EXPECT_EQ(std::get<NodeKind::SpectralMorph>(rebuilt.kind.payload).partials, 3);
  for (const auto& [key, kept] :
       {std::pair{ratio(0), true}, std::pair{ratio(2), true}, std::pair{ratio(3), false},
        std::pair{ratio(7), false}, std::pair{level, true}}) {
    EXPECT_EQ(synth::parameter_values_get(rebuilt.parameters, key).has_value(), kept)
        << synth::parameter_name(key);
  }
}

TEST_F(ModuleTopologyTest, AssetChoicesPickBanksAndASpectrumBringsItsPartials) {
  const synth::Patch patch = asset_patch();
  screen.assets = &patch;
  // Opens a bank menu and clicks one of its rows, with settled frames between, since a row can be
  // clicked once its menu is drawn. A failed ASSERT leaves just the lambda; the size check after
  // each call then ends the test.
  const auto pick = [&](const char* menu, const char* row) {
    ui::acceptance_settle_frames(ui);
    ASSERT_TRUE(ui::acceptance_click_widget_center(ui, menu)) << menu;
    ui::acceptance_settle_frames(ui);
    ASSERT_TRUE(ui::acceptance_click_widget_center(ui, row)) << row;
    ui::acceptance_settle_frames(ui);
  };
  show(NodeKind{NodeKind::Wavetable{2}});
  EXPECT_TRUE(screen.changed.empty()) << "showing picks nothing";
  pick("bank-menu:Wavetable", "bank-choice:Wavetable:5");
  ASSERT_EQ(screen.changed.size(), 1u);
  EXPECT_EQ(std::get<NodeKind::Wavetable>(screen.changed[0].kind.payload).bank, 5u);

  // Sample 1 with four grains. Picking sample 4 must replace the bank and leave the grain count at
  // 4.
  show(NodeKind{NodeKind::Granular{1, 4}});
  EXPECT_TRUE(has("topology:11:count")) << "the grains follow the sample";
  pick("bank-menu:Sample", "bank-choice:Sample:4");
  ASSERT_EQ(screen.changed.size(), 1u);
  const auto granular = std::get<NodeKind::Granular>(screen.changed[0].kind.payload);
  EXPECT_EQ(granular.sample, 4u);
  EXPECT_EQ(granular.grains, 4);

  // The two spectrum cases run in opposite directions. From 9 to 6 the count drops from 8 to 3;
  // from 6 to 9 there is no frame to count, so the 8 stays.
  show(NodeKind{NodeKind::SpectralMorph{8, 9, {}}});
  pick("bank-menu:Spectrum", "bank-choice:Spectrum:6");
  ASSERT_EQ(screen.changed.size(), 1u);
  EXPECT_EQ(std::get<NodeKind::SpectralMorph>(screen.changed[0].kind.payload).partials, 3)
      << "a bank with frames brings its partial count";
  show(NodeKind{NodeKind::SpectralMorph{8, 6, {}}});
  pick("bank-menu:Spectrum", "bank-choice:Spectrum:9");
  ASSERT_EQ(screen.changed.size(), 1u);
  EXPECT_EQ(std::get<NodeKind::SpectralMorph>(screen.changed[0].kind.payload).partials, 8)
      << "a spectrum without frames keeps the count";
}

TEST_F(ModuleTopologyTest, ATranslatedFieldKeepsItsEnglishName) {
  screen.language = 1;
  // Two modules of the same kind draw the same translated label. The id in the name keeps them
  // apart, and the English word in it lets lookups work in either language.
  screen.nodes = {node_of(NodeKind{NodeKind::Lfo{}}, 3), node_of(NodeKind{NodeKind::Lfo{}}, 4)};
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(has("topology:3:choice:Shape"));
  EXPECT_TRUE(has("topology:4:choice:Shape")) << "one label on two modules gives two names";
}

}  // namespace
}  // namespace module_topology_test
}  // namespace veltrane::workbench
