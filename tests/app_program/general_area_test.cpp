// The general acceptance area's pure parts: which module, key and value a
// fixture edits, the graph fixtures' patches, the sources fixtures' input
// files read back through the program's own readers, tuning equality, and
// the drivers' fixed records against the node catalogues.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/acceptance/areas/general.hpp"
#include "app/acceptance/areas/sources.hpp"
#include "app/acceptance/areas/topology.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "core/codec/decode.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/tuning/scale_text.hpp"
#include "engine/files/spectral_import_json.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace general_area_test {
namespace {

namespace fs = std::filesystem;
using synth::NodeKind;

// A failed lookup is recorded as a failed expectation and an empty patch is returned, so tables
// built from this helper are still constructed. The error is only formatted when the expectation
// fails, so a successful result is not asked for its error.
synth::Patch fixture_patch(std::string_view fixture) {
  auto patch = general_fixture_patch(fixture);
  EXPECT_TRUE(patch) << fixture << ": " << patch.error().debug_form();
  return patch ? *patch : synth::Patch{};
}

// The bank as its driver widens it before the general steps edit it.
synth::Patch widened(synth::Patch patch, synth::NodeId id, NodeKind kind) {
  // Only the kind of the matching module changes; its parameters, the cables and the rest of the
  // patch stay as they were. The patch is taken by value, so the caller's copy is untouched, and
  // an id that matches nothing returns the patch unchanged.
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) node.kind = kind;
  }
  return patch;
}

// Expected value for rows without a literal target: a range of 0 to 8 gives 0 + 8 * 0.625 = 5. The
// result is compared bit for bit, so the order of the operations matters as much as the formula.
float range_share(const synth::ParameterDescriptor& descriptor) {
  // Single precision throughout, as the record stores it.
  const float span = descriptor.maximum - descriptor.minimum;
  // 0.625 is 5/8 and exact in binary, so rounding can only come from the subtraction, the product
  // and the sum.
  return descriptor.minimum + span * 0.625f;
}

// Takes each fixture through the three steps of an edit: choose the module, choose its parameter,
// compute the target value. Each step works on the result of the one before, hence the fatal
// assertions between them.
TEST(GeneralAreaSelection, EveryRowOfTheEditedParameterTable) {
  struct Row {
    std::string_view fixture;
    synth::Patch patch;
    // Zero: the first module of `kind`.
    synth::NodeId node;
    // Compared as a tag, so the width of a bank or the waveform of an oscillator is not checked
    // through this field.
    synth::NodeKindTag kind;
    std::string_view key;
    // NaN: 62.5 % of the key's range.
    float target;
  };
  // NaN can't be a real target and compares unequal even to itself, so the loop below has to
  // recognise it with std::isnan.
  const float share = std::numeric_limits<float>::quiet_NaN();
  using Tag = synth::NodeKindTag;
  // The four bank rows are widened first because their keys name the last channel, step or stage.
  // The hold32 patch, for one, has no capture_gain_32 until module 7 is a bank of 32.
  const Row rows[] = {
      {"state-variable", fixture_patch("state-variable"), 0, Tag::StateVariableFilter, "quality",
       share},
      {"wavefolder", fixture_patch("wavefolder"), 0, Tag::Wavefolder, "drive", 7.125f},
      {"sync-pulse", fixture_patch("sync-pulse"), 1, Tag::SyncOscillator, "phase_mod_depth",
       0.625f},
      {"parameter-modulation", fixture_patch("parameter-modulation"), 1, Tag::Additive,
       "partial_release_curve_64", share},
      {"hold32", widened(fixture_patch("hold32"), 7, NodeKind{NodeKind::SampleHoldBank{32}}), 7,
       Tag::SampleHoldBank, "capture_gain_32", 0.625f},
      {"trigger32", widened(fixture_patch("trigger32"), 7, NodeKind{NodeKind::TriggerDelay{32}}), 7,
       Tag::TriggerDelay, "trigger_level_32", 0.625f},
      {"sequence32",
       widened(fixture_patch("sequence32"), 7, NodeKind{NodeKind::ControlSequencer{32}}), 7,
       Tag::ControlSequencer, "stage_value3_32", 0.625f},
      {"switch16", widened(fixture_patch("switch16"), 11, NodeKind{NodeKind::SequentialSwitch{16}}),
       11, Tag::SequentialSwitch, "channel_gain_16", share},
      {"init", fixture_patch("init"), 1, Tag::Oscillator, "fine", 37.25f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    const bool sync = is_sync_fixture(row.fixture);
    const bool modulation = is_modulation_fixture(row.fixture);
    // The result points into row.patch.nodes rather than at a copy, so the row has to outlive it.
    // The address comparison below relies on this too.
    auto node = select_edited_node(row.patch, row.fixture, sync, modulation);
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ((*node)->kind.tag(), row.kind);
    // Ids start at 1 in these patches' rows, which leaves 0 free to mean that the row fixes no id
    // and only the position is checked.
    if (row.node != 0) {
      EXPECT_EQ((*node)->id, row.node);
    } else {
      // Walks the modules in patch order up to the selected one, found by address, and fails if
      // one before it has the same tag. Iterating by reference is essential: the address of a copy
      // would not match.
      for (const synth::NodeSpec& earlier : row.patch.nodes) {
        if (&earlier == *node) break;
        EXPECT_NE(earlier.kind.tag(), row.kind) << "not the first of its kind";
      }
    }
    auto descriptor = select_edited_parameter(**node, row.fixture, sync, modulation);
    ASSERT_TRUE(descriptor) << descriptor.error();
    EXPECT_EQ(synth::parameter_name((*descriptor)->key), row.key);
    // The wavefolder row expects 7.125 as written, while the state-variable row holds NaN and gets
    // 62.5 % of the range of the descriptor just selected.
    const float expected = std::isnan(row.target) ? range_share(**descriptor) : row.target;
    // Comparing bit patterns leaves no tolerance: a result one rounding step away fails, and so
    // would a negative zero in place of a positive one.
    EXPECT_EQ(
        std::bit_cast<std::uint32_t>(edited_parameter_target(row.fixture, sync, **descriptor)),
        std::bit_cast<std::uint32_t>(expected));
  }
}

// Recomputes the expected parameter from the catalogue instead of naming its key, so the test
// follows the catalogue when entries are added or reordered.
TEST(GeneralAreaSelection, A64FixtureEditsTheLastEditableEntryOfItsModule) {
  for (std::string_view fixture : {"function64", "additive64", "spectral64"}) {
    SCOPED_TRACE(fixture);
    const synth::Patch patch = fixture_patch(fixture);
    auto node = select_edited_node(patch, fixture, false, false);
    ASSERT_TRUE(node) << node.error();
    const synth::NodeKindTag tag = (*node)->kind.tag();
    // The three fixtures share one loop, so this accepts any of the three module kinds and does
    // not tie a fixture to its own.
    EXPECT_TRUE(tag == synth::NodeKindTag::Additive ||
                tag == synth::NodeKindTag::FunctionGenerator ||
                tag == synth::NodeKindTag::SpectralMorph);
    auto descriptor = select_edited_parameter(**node, fixture, false, false);
    ASSERT_TRUE(descriptor) << descriptor.error();
    const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node((*node)->kind);
    const synth::ParameterDescriptor* last = nullptr;
    for (const synth::ParameterDescriptor& entry : catalogue) {
      // An entry with equal limits has only one possible value and an integer entry moves in whole
      // steps, so neither counts as editable here. Overwriting the pointer on each match leaves
      // the last one.
      if (entry.minimum != entry.maximum && entry.scale != synth::ParameterScale::Integer) {
        last = &entry;
      }
    }
    // This compares addresses, not contents: it holds only while both lookups hand out the same
    // descriptor storage, not separate copies.
    EXPECT_EQ(*descriptor, last);
  }
}

// Checks the two refusals separately, since a module can be found and still lack the wanted key.
TEST(GeneralAreaSelection, MissingModulesAndKeysAreRefusedWithTheirTexts) {
  struct Case {
    std::string_view label;
    synth::Patch patch;
    std::string_view fixture;
    // Empty means that this step must succeed and that the refusal is expected from the parameter
    // step instead.
    std::string_view node_error;
    std::string_view parameter_error;
  };
  synth::Patch empty;
  // The hold32 patch goes in without widening here, the counterpart of its row in the parameter
  // table: module selection succeeds and the key lookup fails.
  const Case cases[] = {
      // No module 1 for a sync fixture, no filter for "state-variable".
      {"no module 1", empty, "sync-saw", "no editable node", ""},
      {"no filter", fixture_patch("init"), "state-variable", "no editable node", ""},
      // The bank before its widening has no 32nd capture gain.
      {"narrow bank", fixture_patch("hold32"), "hold32", "", "no editable physical parameter"},
      {"nothing editable", empty, "init", "no editable node", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool sync = is_sync_fixture(c.fixture);
    auto node = select_edited_node(c.patch, c.fixture, sync, false);
    // Without a module there is nothing to look a parameter up in, so a case that expects a module
    // error ends here.
    if (!c.node_error.empty()) {
      ASSERT_FALSE(node);
      EXPECT_EQ(node.error(), c.node_error);
      continue;
    }
    ASSERT_TRUE(node) << node.error();
    auto descriptor = select_edited_parameter(**node, c.fixture, sync, false);
    ASSERT_FALSE(descriptor);
    EXPECT_EQ(descriptor.error(), c.parameter_error);
  }
}

TEST(GeneralAreaSelection, TheBankFixturesStartFromTheirFactorySounds) {
  // Spelling out the pair type on the first entry fixes the element type of the list; the later
  // entries can then be plain braces.
  for (const auto& [fixture, factory] :
       {std::pair<std::string_view, std::string_view>{"hold32", "sample-hold-bank"},
        {"trigger32", "trigger-delay"},
        {"sequence32", "control-sequence"}}) {
    SCOPED_TRACE(fixture);
    auto started = engine::resolve_fixture_sound(factory);
    ASSERT_TRUE(started);
    // Equality with the factory sound also shows that the bank's widening is not part of
    // general_fixture_patch; it is a separate step applied afterwards.
    EXPECT_EQ(fixture_patch(fixture), *started);
    EXPECT_TRUE(is_baseline_preview_fixture(fixture));
    EXPECT_FALSE(is_baseline_preview_fixture(factory)) << "the factory id is edited plainly";
  }
  // The id differs from hold32 in its last digit only, so a lookup by prefix would wrongly accept
  // it. The expected text includes the quotation marks that debug_form puts around the message.
  auto unknown = general_fixture_patch("hold33");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().debug_form(), "\"unknown factory or fixture: hold33\"");
}

TEST(GeneralAreaSelection, FixtureClassesAndLastControlRecords) {
  struct Case {
    std::string_view fixture;
    bool sync;
    // Empty for fixtures that have no record of a last control, such as switch16 and init.
    std::string_view record;
  };
  // The sync names probe the edges of the prefix rule: "sync" ends before the hyphen, and
  // "syncs-saw" has an s where the hyphen should be, so both are refused.
  const Case cases[] = {
      {"sync-sine", true, "sync-last-control.json"},
      {"sync-x", true, "sync-last-control.json"},
      // More than four characters, "sync" and "-": the rest may be empty.
      {"sync-", true, "sync-last-control.json"},
      {"sync", false, ""},
      {"syncs-saw", false, ""},
      {"parameter-modulation", false, "modulation-last-control.json"},
      {"wavefolder", false, "wavefolder-drive.json"},
      {"state-variable", false, "state-variable-q.json"},
      {"hold32", false, "hold-last-control.json"},
      {"trigger32", false, "trigger-last-control.json"},
      {"sequence32", false, "sequence-last-control.json"},
      {"switch16", false, ""},
      {"init", false, ""},
  };
  // Both functions see only the fixture's name. The expectations are not fatal, so one wrong row
  // does not hide the others.
  for (const Case& c : cases) {
    EXPECT_EQ(is_sync_fixture(c.fixture), c.sync) << c.fixture;
    EXPECT_EQ(last_control_record_name(c.fixture), c.record) << c.fixture;
  }
}

// Checks the parts a graph fixture replaces one by one, then shows that nothing else in the preset
// has changed.
TEST(GraphFixturePatch, ThreeModulesOnTheWarmPolyFrameAndNothingForOtherIds) {
  const synth::Patch frame = synth::build_preset_modular_warm_poly();
  struct Case {
    std::string_view fixture;
    // Only the middle module varies between the three fixtures; the sine oscillator before it and
    // the output after it are common to them.
    NodeKind second;
  };
  const Case cases[] = {
      {"graph-cv", NodeKind{NodeKind::Lfo{synth::LfoShape::Sine}}},
      {"graph-audio", NodeKind{NodeKind::Oscillator{synth::Waveform::Triangle}}},
      {"graph-feedback", NodeKind{NodeKind::UnitDelay{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto patch = graph_fixture_patch(c.fixture);
    ASSERT_TRUE(patch);
    ASSERT_EQ(patch->nodes.size(), 3u);
    EXPECT_EQ(patch->nodes[0].kind, (NodeKind{NodeKind::Oscillator{synth::Waveform::Sine}}));
    EXPECT_EQ(patch->nodes[1].kind, c.second);
    EXPECT_EQ(patch->nodes[2].kind, NodeKind{NodeKind::Output{}});
    for (std::size_t i = 0; i < 3; ++i) {
      // Ids run 1, 2, 3 in list order, so the output id 3 checked below names the last module.
      EXPECT_EQ(patch->nodes[i].id, i + 1);
      EXPECT_EQ(patch->nodes[i].parameters.size(), 0u);
    }
    EXPECT_EQ(patch->output, 3u);
    EXPECT_TRUE(patch->cables.empty());
    EXPECT_TRUE(patch->macros.empty());
    // Everything else is the preset's.
    synth::Patch rest = *patch;
    // Putting the frame's own values back into the four replaced fields lets one whole-patch
    // comparison cover all the others. A field added to the patch and its equality is then covered
    // without a change here.
    rest.nodes = frame.nodes;
    rest.output = frame.output;
    rest.cables = frame.cables;
    rest.macros = frame.macros;
    EXPECT_EQ(rest, frame);
  }
  // Near misses of the valid ids: other letter case, a trailing space, one letter too few or too
  // many, the bare stem and the empty string. Matching has to be exact.
  for (std::string_view other :
       {"Graph-cv", "graph-CV", "graph-cv ", "graph-c", "graph-audios", "graph", ""}) {
    EXPECT_FALSE(graph_fixture_patch(other)) << "[" << other << "]";
  }
}

// Gives each test its own temporary folder, so files written by one test cannot be seen by
// another.
class SourcesInputsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The helper gets a writable buffer, so the pattern is a non-const string and root_ is taken
    // from it only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "vt-sources-XXXXXX").string();
    ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
    root_ = pattern;
  }
  // Removes the folder with everything in it, so tests need not delete the files they write.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SourcesInputsTest, ThePeriodicFramesHoldTwoEqualPeriods) {
  const std::vector<float> frames = periodic_wavetable_frames();
  // Samples are interleaved left and right: 512 frames of two channels, 256 frames to a period.
  // Frame 64 on the left is therefore index 128, where the value is 0.5 - 0.1 = 0.4.
  ASSERT_EQ(frames.size(), 2u * 512u);
  // An offset of 512 values is 256 stereo frames, exactly one period. The comparison is by bits,
  // so the second period must repeat the first without any rounding drift.
  for (std::size_t i = 0; i < 256 * 2; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(frames[i]),
              std::bit_cast<std::uint32_t>(frames[i + 512]));
  }
  // Frame 64 is a quarter period: sin = 1, sin(3x) = -1.
  EXPECT_EQ(frames[128], static_cast<float>(0.5 * 1.0 + 0.1 * std::sin(3.0 * M_PI / 2.0)));
  EXPECT_EQ(frames[0], 0.0f);
  // Index 1 is the right channel of frame 0. It starts at a phase of 0.2 rather than zero, about
  // 0.0497, so swapped channels would show here.
  EXPECT_EQ(frames[1], static_cast<float>(0.25 * std::sin(0.2)));
}

// Writes the generated samples as a float WAV and decodes them again. Peaks above 1.0 survive only
// if neither the writer nor the decoder clips or rescales.
TEST_F(SourcesInputsTest, TheStereoSampleReadsBackLouderThanFullScaleOnTheLeft) {
  pcm::PcmBuffer buffer;
  buffer.layout = pcm::Stereo{};
  buffer.samples = stereo_sample_frames();
  buffer.sample_rate = 44100;
  ASSERT_EQ(buffer.samples.size(), 2u * 4096u);
  const fs::path path = root_ / "stereo.wav";
  ASSERT_TRUE(pcm::write_float_wav(path, buffer));
  auto decoded = codec::decode_audio_file(path, codec::kSampleDecodeLimits);
  ASSERT_TRUE(decoded) << pcm::fmt_audio_codec_error(decoded.error());
  EXPECT_EQ(decoded->sample_rate, 44100u);
  EXPECT_EQ(pcm::channel_count(decoded->layout), 2u);
  // Exact equality of all 8192 values. It is fatal because the loop below reads samples in pairs
  // and needs an even count.
  ASSERT_EQ(decoded->samples, buffer.samples);
  float left = 0.0f;
  float right = 0.0f;
  for (std::size_t i = 0; i < decoded->samples.size(); i += 2) {
    left = std::max(left, std::fabs(decoded->samples[i]));
    right = std::max(right, std::fabs(decoded->samples[i + 1]));
  }
  // 440 Hz at 44100 Hz passes within a hair of each crest.
  EXPECT_GT(left, 1.2499f);
  // The left peak is held between two bounds, so both clipping to 1.0 and extra gain would be
  // caught; the right channel has only an upper bound.
  EXPECT_LE(left, 1.25f);
  EXPECT_LE(right, 0.75f);
}

// Pins the start of the text literally, then reads all of it back through the importer, so both
// the layout and the numbers are covered.
TEST_F(SourcesInputsTest, TheSpectralFramesTextAndItsReading) {
  // The level in the expected text is the float 0.1 widened to double, which is why it has 17
  // significant digits. The 61 characters compared end just after the first "phase" key.
  const std::string text = spectral_frames_json();
  // Two-space indentation, keys in byte order.
  EXPECT_EQ(text.substr(0, 61),
            "[\n  [\n    {\n      \"level\": 0.10000000149011612,\n      \"phase\"");
  auto frames = engine::read_spectral_import_json(text);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 2u);
  for (std::size_t f = 0; f < 2; ++f) {
    ASSERT_EQ((*frames)[f].size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
      const synth::SpectralPartial& partial = (*frames)[f][k];
      // Ratios are the harmonic numbers 1 to 8, and level falls as 0.1 over that number. The third
      // partial of the second frame, for example, has ratio 3, level 0.1/3 and phase 0.125. Exact
      // comparison requires the text to keep every float intact.
      EXPECT_EQ(partial.ratio, static_cast<float>(k + 1));
      EXPECT_EQ(partial.level, 0.1f / static_cast<float>(k + 1));
      EXPECT_EQ(partial.phase, 0.125f * static_cast<float>(f));
    }
  }
}

TEST_F(SourcesInputsTest, TheScalaTextsReadBackEqual) {
  const synth::Scale scale = tritave_scale();
  ASSERT_EQ(scale.intervals.size(), 19u);
  // The last interval of a Scala scale is the one at which it repeats. Here that is 3/1 instead of
  // the usual octave 2/1, so a reader that assumed octaves would be noticed.
  EXPECT_EQ(scale.intervals.back(), (synth::Interval{synth::Interval::Ratio{3, 1}}));
  auto scale_text = synth::write_scala_scale(scale);
  ASSERT_TRUE(scale_text);
  auto scale_back = synth::read_scala_scale(*scale_text);
  ASSERT_TRUE(scale_back);
  EXPECT_EQ(*scale_back, scale);

  const synth::KeyboardMapping mapping = reference_keyboard_mapping();
  auto mapping_text = synth::write_scala_keyboard_map(mapping);
  ASSERT_TRUE(mapping_text);
  auto mapping_back = synth::read_scala_keyboard_map(*mapping_text);
  ASSERT_TRUE(mapping_back);
  EXPECT_EQ(*mapping_back, mapping);
  // Nine decimals compared exactly: a writer that shortened the frequency to a few digits would
  // fail here.
  EXPECT_EQ(mapping_back->reference_hz, 432.123456789);
  // The value differs from the scale's 19 intervals, so a reader that filled it in from the scale
  // length would be caught.
  EXPECT_EQ(mapping_back->formal_octave, 12);
  // An empty degree list has to come back empty, not expanded into explicit entries.
  EXPECT_TRUE(mapping_back->degrees.empty());
}

TEST(TuningEquality, VariantsMappingsAndReferences) {
  // Builds scale tunings that differ only in the reference and the degree list, so an unequal
  // result can be traced to one of those two.
  const auto scale_tuning = [](double reference, std::vector<std::optional<std::int32_t>> degrees) {
    synth::KeyboardMapping mapping = reference_keyboard_mapping();
    mapping.reference_hz = reference;
    mapping.degrees = std::move(degrees);
    synth::TuningSpec tuning;
    tuning.payload = synth::TuningSpec::Scale{tritave_scale(), mapping};
    return tuning;
  };
  // Varies only the first key; the second stays at 440 Hz in every tuning built here.
  const auto keys = [](std::optional<double> key_0) {
    synth::TuningSpec tuning;
    tuning.payload = synth::TuningSpec::KeyFrequencies{"keys", 60, {key_0, 440.0}};
    return tuning;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view label;
    synth::TuningSpec a;
    synth::TuningSpec b;
    bool equal;
  };
  // NaN differs from itself, so two tunings built alike with a NaN reference are unequal. An
  // unmapped entry, by contrast, equals another unmapped one but not degree 0, so absence must not
  // be treated as zero.
  const Case cases[] = {
      {"equal temperament", synth::TuningSpec{}, synth::TuningSpec{}, true},
      {"same scale and map", scale_tuning(432.0, {}), scale_tuning(432.0, {}), true},
      {"NaN reference", scale_tuning(nan, {}), scale_tuning(nan, {}), false},
      {"other reference", scale_tuning(432.0, {}), scale_tuning(432.5, {}), false},
      {"unmapped entries", scale_tuning(432.0, {std::nullopt, 2}),
       scale_tuning(432.0, {std::nullopt, 2}), true},
      {"unmapped against mapped", scale_tuning(432.0, {std::nullopt}), scale_tuning(432.0, {0}),
       false},
      {"other degree", scale_tuning(432.0, {1}), scale_tuning(432.0, {2}), false},
      {"other variant", synth::TuningSpec{}, scale_tuning(432.0, {}), false},
      {"same keys", keys(220.0), keys(220.0), true},
      {"unmapped key against mapped", keys(std::nullopt), keys(220.0), false},
      {"both keys unmapped", keys(std::nullopt), keys(std::nullopt), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tunings_equal(c.a, c.b), c.equal) << c.label;
    // The swapped call checks symmetry, which matters most for the cases where just one side is
    // unmapped or holds another variant.
    EXPECT_EQ(tunings_equal(c.b, c.a), c.equal) << c.label << " (swapped)";
  }
}

// Each driver record states counts of its module's catalogues; none may
// claim what the catalogues contradict.
TEST(DriverRecords, CountsAgainstTheCatalogues) {
  struct Case {
    std::string_view record;
    json::Value value;
    NodeKind kind;
    // True for records that carry the four port keys, which are dereferenced below without a check
    // of their own; the sequence record is compared by its controls only.
    bool ports;
  };
  const Case cases[] = {
      {"hold", hold_authoring_record(), NodeKind{NodeKind::SampleHoldBank{32}}, true},
      {"trigger", trigger_authoring_record(), NodeKind{NodeKind::TriggerDelay{32}}, true},
      {"sequence", sequence_authoring_record(), NodeKind{NodeKind::ControlSequencer{32}}, false},
      {"sync", sync_authoring_record(), NodeKind{NodeKind::SyncOscillator{synth::Waveform::Pulse}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const json::Value* controls = c.value.find("controls");
    ASSERT_NE(controls, nullptr);
    // The catalogue depends on the kind's width, so the banks in the table are built at 32 to
    // match what the records count.
    EXPECT_EQ(controls->as_unsigned(), synth::parameter_catalog_for_node(c.kind).size());
    if (!c.ports) continue;
    EXPECT_EQ(c.value.find("inputs")->as_unsigned(), synth::node_input_ports(c.kind).size());
    EXPECT_EQ(c.value.find("outputs")->as_unsigned(), synth::node_output_ports(c.kind).size());
    // The dragged ports are the bank's last ones.
    EXPECT_LT(c.value.find("input_port")->as_unsigned(), synth::node_input_ports(c.kind).size());
    // Port numbers are zero-based: with n ports, n - 1 is the highest value that passes.
    EXPECT_LT(c.value.find("output_port")->as_unsigned(), synth::node_output_ports(c.kind).size());
  }
  const json::Value sequence = sequence_authoring_record();
  EXPECT_EQ(sequence.find("steps")->as_unsigned(), synth::kMaxControlSequencerSteps);
  const json::Value hold = hold_authoring_record();
  EXPECT_EQ(hold.find("channels")->as_unsigned(), synth::kMaxSampleHoldBankChannels);
  const json::Value trigger = trigger_authoring_record();
  EXPECT_EQ(trigger.find("channels")->as_unsigned(), synth::kMaxTriggerDelayChannels);
  // The switch record is checked outside the table, for its channel count and input port alone.
  const json::Value sw = switch_authoring_record();
  EXPECT_EQ(sw.find("channels")->as_unsigned(), synth::kMaxSequentialSwitchChannels);
  EXPECT_LT(sw.find("input_port")->as_unsigned(),
            synth::node_input_ports(NodeKind{NodeKind::SequentialSwitch{16}}).size());
}

TEST(DriverRecords, TheModulationRecordMatchesItsModule) {
  const synth::Patch patch = fixture_patch("parameter-modulation");
  const synth::NodeSpec* target = nullptr;
  for (const synth::NodeSpec& node : patch.nodes) {
    // Module 1 is also the one the parameter table expects to be edited for this fixture. The
    // pointer refers into patch, which lives to the end of the test.
    if (node.id == 1) target = &node;
  }
  ASSERT_NE(target, nullptr);
  const json::Value record = modulation_authoring_record("a", "b");
  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(target->kind);
  EXPECT_EQ(record.find("controls")->as_unsigned(), catalogue.size());
  bool has_target = false;
  // Targets a route may reach: not counted in whole numbers, not a phase.
  std::size_t editable = 0;
  // One pass does two jobs: it looks for the record's target name among the module's keys and
  // counts the entries a route may reach. The name comparison is skipped once a match has been
  // found.
  for (const synth::ParameterDescriptor& entry : catalogue) {
    has_target =
        has_target || synth::parameter_name(entry.key) == record.find("target")->as_string();
    if (workbench::parameter_is_target_eligible(entry)) ++editable;
  }
  EXPECT_TRUE(has_target);
  // The count must match exactly, so a parameter that becomes eligible, or stops being so,
  // requires the record to be updated.
  EXPECT_EQ(record.find("eligible_targets")->as_unsigned(), editable);
}

}  // namespace
}  // namespace general_area_test
}  // namespace veltrane::app
