/*
 * Tests the variations area from its small JSON objects up to whole create and replay runs. The
 * first tests pin the written form of parameter bits, targets and changes, then which module and
 * parameters a plan picks for a patch. The VariationsRun tests create real folders: a create run
 * plans targets, stores the request, renders candidates, exports and applies one, and writes
 * create.json, which a replay reads back. Hooks passed to the create run and edits made to copied
 * folders then break one thing at a time, and each case expects its own error text.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/acceptance/areas/variations.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program/entry/acceptance.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "core/json/value.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "tests/app_program/area_files.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using acceptance::record_text;
using acceptance::RecordLayout;
using synth::NodeKind;
using synth::ParameterId;
using synth::ParameterKind;

std::string variations_compact(const json::Value& value) {
  return record_text(value, RecordLayout::Compact);
}

// A gtest ASSERT cannot be used in a function that returns a value, so an unknown id is recorded
// as a failure and an empty patch is returned for the caller to go on with.
synth::Patch variations_fixture(std::string_view id) {
  auto patch = engine::resolve_fixture_sound(id);
  EXPECT_TRUE(patch) << id;
  return patch ? std::move(*patch) : synth::Patch{};
}

// Leaves the parameters unset, so a value read from the node is the catalogue default until a test
// sets one.
synth::NodeSpec variations_node(synth::NodeId id, NodeKind kind) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

const synth::ParameterDescriptor& variations_descriptor(const NodeKind& kind, ParameterId key) {
  const synth::ParameterDescriptor* descriptor = synth::parameter_descriptor_for(kind, key);
  EXPECT_NE(descriptor, nullptr);
  return *descriptor;
}

TEST(VariationsObjects, ParameterBitsAndTargetAndChangeObjectsAreExact) {
  // Values are written as the integer of their bit pattern, under a key that names the width: 0.5f
  // is 0x3F000000, or 1056964608. This keeps them exact where a decimal fraction might round.
  EXPECT_EQ(variations_compact(variation_value_bits_to_json(synth::ParameterValue::binary32(0.5f))),
            R"({"binary32":1056964608})");
  EXPECT_EQ(variations_compact(variation_value_bits_to_json(synth::ParameterValue::binary64(0.1))),
            R"({"binary64":4591870180066957722})");

  // The additive oscillator's partial level is linear, its envelope
  // retrigger switch integer.
  const NodeKind additive{NodeKind::Additive{64}};
  // Members are numbered from zero in code and from one in names, so member 63 is written as
  // partial_level_64 and member 0 as ..._01.
  synth::NodeSpec narrow = variations_node(3, additive);
  synth::parameter_values_set(narrow.parameters,
                              ParameterId::member(ParameterKind::PartialLevel, 63),
                              synth::ParameterValue::binary32(0.5f));
  const auto& level =
      variations_descriptor(additive, ParameterId::member(ParameterKind::PartialLevel, 63));
  const auto& retrigger = variations_descriptor(
      additive, ParameterId::member(ParameterKind::PartialEnvelopeRetrigger, 0));
  EXPECT_EQ(variations_compact(variation_target_to_json(narrow, level)),
            R"({"before_bits":{"binary32":1056964608},"integer":false,"node":3,)"
            R"("parameter":"partial_level_64"})");
  // The node has no retrigger value of its own, so the default's bits are expected. They are taken
  // from the descriptor, which keeps the test valid if the default in the catalogue changes.
  const std::uint32_t retrigger_bits = std::bit_cast<std::uint32_t>(retrigger.default_value);
  EXPECT_EQ(variations_compact(variation_target_to_json(narrow, retrigger)),
            R"({"before_bits":{"binary32":)" + std::to_string(retrigger_bits) +
                R"(},"integer":true,"node":3,"parameter":"partial_envelope_retrigger_01"})");

  // An unauthored key on a binary64 module: the default widened exactly.
  synth::NodeSpec wide = variations_node(4, additive);
  // Replacing the parameter set makes the node binary64 and empties it, so the lookup below has to
  // fall back to the default.
  wide.parameters = synth::ParameterValues(synth::ParameterDomain::Binary64);
  const synth::ParameterValue value = variation_target_value(wide, level);
  ASSERT_EQ(value.domain(), synth::ParameterDomain::Binary64);
  // The default is a float, and widening it keeps its value without restoring decimal digits: 0.1f
  // would become 0.10000000149..., not the double 0.1. The expected bits are therefore built with
  // the same conversion.
  const double widened = static_cast<double>(level.default_value);
  EXPECT_EQ(variations_compact(variation_target_to_json(wide, level)),
            R"({"before_bits":{"binary64":)" +
                std::to_string(std::bit_cast<std::uint64_t>(widened)) +
                R"(},"integer":false,"node":4,"parameter":"partial_level_64"})");

  // The two sides have different widths on purpose: each is labelled with its own. -0.0 as a
  // double has just the top bit set, 9223372036854775808, which is one more than a signed 64-bit
  // integer can hold, so the number must be written unsigned.
  const sound::VariationChange change{
      synth::ParameterKey{7, ParameterId::member(ParameterKind::TriggerWidthMs, 1)},
      synth::ParameterValue::binary32(0.5f), synth::ParameterValue::binary64(-0.0)};
  EXPECT_EQ(record_text(variation_change_to_json(change), RecordLayout::Pretty),
            "{\n  \"after_bits\": {\n    \"binary64\": 9223372036854775808\n  },\n"
            "  \"before_bits\": {\n    \"binary32\": 1056964608\n  },\n  \"node\": 7,\n"
            "  \"parameter\": \"trigger_width_02\"\n}");
}

TEST(VariationsPlan, ModuleChoiceAndTargets) {
  synth::Patch twins;
  // Two modules of the same kind tie. The higher id is placed first in the list, so the expected
  // answer of 2 shows that the lower id decides and not the position.
  twins.nodes.push_back(variations_node(5, NodeKind{NodeKind::Additive{64}}));
  twins.nodes.push_back(variations_node(2, NodeKind{NodeKind::Additive{64}}));
  ASSERT_NE(choose_variation_module(twins), nullptr);
  EXPECT_EQ(choose_variation_module(twins)->id, 2u);
  // A patch without nodes gives null, which a plan turns into its no-module error.
  EXPECT_EQ(choose_variation_module(synth::Patch{}), nullptr);

  struct Case {
    std::string_view fixture;
    std::string_view first;
    std::string_view second;
  };
  // Each row names a fixture and the two parameters its plan must choose, in that order.
  const Case cases[] = {
      {"trigger32", "trigger_delay_02", "trigger_width_02"},
      {"additive64", "partial_level_64", "partial_release_curve_64"},
      {"sync-sine", "follower_ratio", "phase_mod_depth"},
  };
  for (const Case& c : cases) {
    synth::Patch patch = variations_fixture(c.fixture);
    const synth::NodeSpec* module = choose_variation_module(patch);
    ASSERT_NE(module, nullptr) << c.fixture;
    auto plan = plan_variations_run(patch, "X2", 8000);
    ASSERT_TRUE(plan) << c.fixture << ": " << plan.error();
    // Planning writes the requested quality into the patch it is given, so the caller's patch is
    // changed by the call.
    EXPECT_EQ(patch.quality, synth::RenderQuality::X2);
    // The reported control count covers the full catalogue of the chosen module, not just the two
    // targets.
    EXPECT_EQ(plan->node_controls, synth::parameter_catalog_for_node(module->kind).size());
    ASSERT_EQ(plan->targets.size(), 2u);
    EXPECT_EQ(plan->targets[0].node, module->id) << c.fixture;
    EXPECT_EQ(plan->targets[0].name, c.first) << c.fixture;
    EXPECT_EQ(plan->targets[1].name, c.second) << c.fixture;
    ASSERT_EQ(plan->catalog.size(), 2u);
    // Catalogue entries follow the order of the targets: entry 1 describes target 1.
    EXPECT_EQ(plan->catalog[1].find("parameter")->as_string(), c.second);
  }
  // trigger32's choice is its 32-channel trigger delay.
  synth::Patch trigger = variations_fixture("trigger32");
  EXPECT_EQ(choose_variation_module(trigger)->kind, NodeKind{NodeKind::TriggerDelay{32}});
}

TEST(VariationsPlan, QualityIsCheckedBeforeTheNodeList) {
  // The patch has no nodes, so both checks would fail; getting the quality text proves which one
  // comes first.
  for (const std::string_view quality : {"x1", "X3", "X1 ", ""}) {
    synth::Patch empty;
    auto plan = plan_variations_run(empty, quality, 8000);
    ASSERT_FALSE(plan) << quality;
    EXPECT_EQ(plan.error(), kVariationsQualityText) << quality;
  }
  synth::Patch empty;
  auto plan = plan_variations_run(empty, "X4", 8000);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), kVariationsNoModuleText);
  // The quality is stored before the module is looked for, so the patch is changed even though the
  // plan fails.
  EXPECT_EQ(empty.quality, synth::RenderQuality::X4);
}

// Gives each test a new temporary folder. TearDown also runs after a failed assertion, and it
// passes an error_code so that a failed removal does not throw.
class VariationsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::new_temporary_folder("vt-variations");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

// Reduces a run to one string, so a table can compare outcomes directly. A run that passes gives
// "success", which matches none of the expected errors; an error without a text of its own, such
// as one from the file system, falls back to its debug form.
std::string variations_error(const tl::expected<json::Value, acceptance::AcceptanceError>& run) {
  if (run) return "success";
  if (const std::string* text = run.error().text()) return *text;
  return run.error().debug_form();
}

TEST_F(VariationsRun, CreateWritesEveryArtifactAndTheReplayProvesThem) {
  const fs::path folder = root_ / "created";
  // The create run makes this folder itself, so the test must not.
  auto created = acceptance_variations_create(folder, "sync-sine", 8000, "X1");
  ASSERT_TRUE(created) << variations_error(created);

  EXPECT_EQ(created->find("seed")->as_unsigned(), kVariationsSeed);
  EXPECT_EQ(created->find("widget_ids")->items().size(), 2u);
  EXPECT_EQ(test::file_contents(folder / "create.json"),
            record_text(*created, RecordLayout::Pretty));
  const std::string request_bytes = test::file_contents(folder / "request.json");
  EXPECT_EQ(created->find("request_sha256")->as_string(), acceptance::sha256_hex(request_bytes));
  // The seed reaches the request exactly, and the typed ranges are the
  // planned ones bit for bit.
  auto request = sound::decode_variation_request_json(request_bytes);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->seed, kVariationsSeed);
  EXPECT_EQ(request->candidates, kVariationsCandidates);
  EXPECT_EQ(request->sample_rate, 8000u);
  // 0.625 is 5/8 and exact in binary32, so plain equality is enough here.
  EXPECT_EQ(request->amount, 0.625f);
  synth::Patch patch = variations_fixture("sync-sine");
  // The plan is made again from a fresh copy of the fixture, independently of the create run, to
  // give values the stored request can be held against.
  auto plan = plan_variations_run(patch, "X1", 8000);
  ASSERT_TRUE(plan);
  ASSERT_EQ(request->targets.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const VariationTargetRecord& planned = plan->targets[i];
    const sound::VariationTarget& target = request->targets[i];
    EXPECT_EQ(target.key.node, planned.node);
    EXPECT_EQ(synth::parameter_name(target.key.parameter), planned.name);
    // Comparing bits catches a range that changed slightly on its way through JSON, and it also
    // tells 0.0 from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(target.minimum),
              std::bit_cast<std::uint32_t>(planned.minimum));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(target.maximum),
              std::bit_cast<std::uint32_t>(planned.maximum));
  }

  const json::Value* candidates = created->find("candidates");
  ASSERT_EQ(candidates->items().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Value& candidate = candidates->items()[i];
    const std::string stem = "candidate-" + std::to_string(i);
    EXPECT_EQ(candidate.find("index")->as_unsigned(), i);
    // Each candidate lasts four seconds: 4 * 8000 = 32000 frames. The replay's total further down
    // covers three of them, 96000 frames.
    EXPECT_EQ(candidate.find("frames")->as_unsigned(), 4u * 8000u);
    // The digests are taken from the files as read back, so the record and the stored artifacts
    // have to agree.
    EXPECT_EQ(candidate.find("patch_sha256")->as_string(),
              acceptance::sha256_hex(test::file_contents(folder / (stem + ".kzpatch"))));
    EXPECT_EQ(candidate.find("pcm_sha256")->as_string(),
              acceptance::sha256_hex(test::file_contents(folder / (stem + ".f32le"))));
    // A candidate without changes would be the original sound again, so each has to list at least
    // one.
    EXPECT_FALSE(candidate.find("changes")->items().empty());
  }
  // The background export and the harness's own WAV writer give one file.
  EXPECT_EQ(test::file_contents(folder / "exported-candidate.wav"),
            test::file_contents(folder / "candidate-2.wav"));
  // The selected candidate is the last one, index 2, the same one that was exported. The cases
  // that break the selection rely on this.
  EXPECT_EQ(test::file_contents(folder / "selected.kzpatch"),
            test::file_contents(folder / "candidate-2.kzpatch"));

  auto replayed = acceptance_variations_replay(folder);
  ASSERT_TRUE(replayed) << variations_error(replayed);
  EXPECT_EQ(replayed->find("frames")->as_unsigned(), 3u * 4u * 8000u);
  EXPECT_EQ(replayed->find("factory")->as_string(), "sync-sine");
  // The replay returns the same record it stores, just as the create run does.
  EXPECT_EQ(test::file_contents(folder / "replay.json"),
            record_text(*replayed, RecordLayout::Pretty));
}

TEST_F(VariationsRun, BadArgumentsLeaveNoFolder) {
  const struct {
    std::string_view fixture;
    std::string_view quality;
    std::string_view error;
  } cases[] = {
      {"sync-sine", "x1", kVariationsQualityText},
      {"sync-sine", "X1 ", kVariationsQualityText},
      {"nonesuch", "X1", "unknown factory or fixture: nonesuch"},
  };
  for (const auto& c : cases) {
    const fs::path folder = root_ / "refused";
    auto run = acceptance_variations_create(folder, c.fixture, 8000, c.quality);
    EXPECT_EQ(variations_error(run), c.error) << c.fixture << " " << c.quality;
    EXPECT_FALSE(fs::exists(folder));
  }
  // An existing folder fails when the folder is made.
  fs::create_directory(root_ / "taken");
  auto taken = acceptance_variations_create(root_ / "taken", "sync-sine", 8000, "X1");
  ASSERT_FALSE(taken);
  // Here the arguments are valid, so the run gets as far as making the folder and reports the file
  // system's error.
  EXPECT_NE(taken.error().debug_form().find("AlreadyExists"), std::string::npos);
}

TEST_F(VariationsRun, CreateChecksCatchWhatTheyGuard) {
  // Each case uses a hook to disturb the run at one point, and names the error of the check that
  // has to notice it.
  struct Case {
    std::string_view name;
    VariationsCreateSeams seams;
    std::string_view error;
  };
  std::vector<Case> cases;
  {
    VariationsCreateSeams seams;
    seams.after_generation = [](AppState& state) {
      synth::Patch patch = sound::program_patch(*state.sound->current.patch());
      // Switching between X1 and X2 makes sure the patch differs from the current one. Saving it
      // as a labelled edit moves the sound on while the generated candidates still belong to the
      // earlier state.
      patch.quality = patch.quality == synth::RenderQuality::X1 ? synth::RenderQuality::X2
                                                                : synth::RenderQuality::X1;
      // Inside a lambda, a failed ASSERT leaves just the lambda; the create run then goes on and
      // the error comparison fails as well.
      ASSERT_TRUE(acceptance_apply_labelled_edit(*state.sound, "Edited meanwhile", patch));
    };
    cases.push_back({"generation", std::move(seams), kVariationsGenerationChangedText});
  }
  {
    VariationsCreateSeams seams;
    seams.after_export = [](AppState&, const fs::path& exported) {
      std::string bytes = test::file_contents(exported);
      ASSERT_FALSE(bytes.empty());
      // Flipping one bit of the last byte keeps the file's length, so a comparison of sizes would
      // miss it.
      bytes.back() = static_cast<char>(bytes.back() ^ 1);
      test::overwrite_file(exported, bytes);
    };
    cases.push_back({"export", std::move(seams), kVariationsExportDiffersText});
  }
  {
    VariationsCreateSeams seams;
    // The run exports candidate 2. Choosing candidate 1 just before applying puts a different
    // patch into the sound than the one expected.
    seams.before_apply = [](AppState& state) { state.variations->form.selected_candidate = 1; };
    cases.push_back({"apply", std::move(seams), kVariationsApplyDiffersText});
  }
  for (const Case& c : cases) {
    // A folder for each case is needed because a create run fails on an existing one.
    const fs::path folder = root_ / std::string(c.name);
    auto run = acceptance_variations_create(folder, "sync-sine", 8000, "X1", c.seams);
    EXPECT_EQ(variations_error(run), c.error) << c.name;
    // The record is missing after each of these failures, so a folder that holds create.json has
    // passed the three checks.
    EXPECT_FALSE(fs::exists(folder / "create.json")) << c.name;
  }
}

TEST_F(VariationsRun, DispatcherRowsReachTheArea) {
  const fs::path folder = root_ / "dispatched";
  // The arguments are the command, the folder, the fixture, the rate and the quality. The area's
  // own quality text coming back shows that the command reached it.
  const std::vector<std::string> bad_quality{"--acceptance-variations-create", folder.string(),
                                             "sync-sine", "8000", "X3"};
  auto quality = run_acceptance_command(bad_quality);
  ASSERT_FALSE(quality);
  ASSERT_NE(quality.error().text(), nullptr);
  EXPECT_EQ(*quality.error().text(), kVariationsQualityText);
  // The rate is the dispatcher's to parse, before the area runs.
  const std::vector<std::string> bad_rate{"--acceptance-variations-create", folder.string(),
                                          "sync-sine", "8000.5", "X1"};
  auto rate = run_acceptance_command(bad_rate);
  ASSERT_FALSE(rate);
  // The fraction makes the rate no whole number. The error has the dispatcher's form instead of
  // one of the area's texts.
  EXPECT_EQ(rate.error().debug_form(), "InvalidRate(InvalidDigit)");
  EXPECT_FALSE(fs::exists(folder));
  // Neither refused create left a folder, so the replay finds nothing to read and its error names
  // the first file it needs.
  const std::vector<std::string> replay{"--acceptance-variations-replay", folder.string()};
  auto missing = run_acceptance_command(replay);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().debug_form().find("create.json"), std::string::npos);
}

// The record with `key` dropped, or set to `replacement`.
json::Value variations_edited(const json::Value& record, std::string_view key,
                              std::optional<json::Value> replacement) {
  acceptance::RecordBuilder builder;
  for (const json::Member& member : record.members()) {
    // The old entry is left out even when a replacement follows, so the key is set once. With a
    // replacement, a key the record lacked is added.
    if (member.key.as_string() != key) builder.set(member.key.as_string(), member.value);
  }
  if (replacement) builder.set(key, std::move(*replacement));
  return builder.build();
}

// Uses the same layout as a create run, so an edited record differs from the original in its
// content alone.
void variations_write_record(const fs::path& folder, const json::Value& record) {
  test::overwrite_file(folder / "create.json", record_text(record, RecordLayout::Pretty));
}

TEST_F(VariationsRun, ReplayRefusesEveryAlteredFolder) {
  // One create run serves the whole table. This folder is only copied from, and record has to
  // outlive the cases because their lambdas refer to it and to its candidates.
  const fs::path created = root_ / "created";
  auto record = acceptance_variations_create(created, "sync-sine", 8000, "X1");
  ASSERT_TRUE(record) << variations_error(record);
  const json::Value& candidates = *record->find("candidates");

  struct Case {
    std::string_view name;
    std::function<void(const fs::path&)> alter;
    std::string_view error;  // empty: the replay passes
  };
  const std::vector<Case> cases = {
      {"pcm byte",
       [](const fs::path& folder) {
         std::string bytes = test::file_contents(folder / "candidate-1.f32le");
         // One flipped bit in the middle of the audio leaves its length unchanged; the stored
         // digest has to reveal it.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
         test::overwrite_file(folder / "candidate-1.f32le", bytes);
       },
       kVariationsCaptureHashText},
      {"request space",
       [](const fs::path& folder) {
         // A trailing space does not change what the JSON means, so this is refused because the
         // digest covers the bytes and not the decoded request.
         test::overwrite_file(folder / "request.json",
                              test::file_contents(folder / "request.json") + " ");
         // Nothing after the recipe check is read.
         fs::remove(folder / "candidate-0.kzpatch");
       },
       kVariationsRecipeHashText},
      {"selected is candidate 0",
       [](const fs::path& folder) {
         // Candidate 0 is a valid patch of this very run, just not the selected one, which is
         // candidate 2.
         test::overwrite_file(folder / "selected.kzpatch",
                              test::file_contents(folder / "candidate-0.kzpatch"));
       },
       kVariationsSelectedText},
      {"last candidate dropped",
       [&](const fs::path& folder) {
         // Leaves two of the three candidates. The remaining entries still match their files, so
         // the gap shows when the list is compared with a newly generated one.
         std::vector<json::Value> kept(candidates.items().begin(), candidates.items().end() - 1);
         variations_write_record(
             folder, variations_edited(*record, "candidates", json::Value::array(kept)));
       },
       kVariationsFreshGenerationText},
      {"patch digest removed",
       [&](const fs::path& folder) {
         std::vector<json::Value> items(candidates.items().begin(), candidates.items().end());
         // A missing digest counts as a difference; it does not switch the comparison off. The
         // error is the same as for a dropped candidate.
         items[1] = variations_edited(items[1], "patch_sha256", std::nullopt);
         variations_write_record(
             folder, variations_edited(*record, "candidates", json::Value::array(items)));
       },
       kVariationsFreshGenerationText},
      {"record is an array",
       [](const fs::path& folder) { test::overwrite_file(folder / "create.json", "[]"); },
       kVariationsBaselineHashText},
      // The copied arguments, present, are judged as the create run judges
      // them.
      {"factory outside the fixtures",
       [&](const fs::path& folder) {
         // The stored name goes through the same fixture lookup as a command's argument, and the
         // error repeats it after the name of the field.
         variations_write_record(
             folder,
             variations_edited(*record, "factory", json::Value::string("../../etc/passwd")));
       },
       "create.json field factory: unknown factory or fixture: ../../etc/passwd"},
      {"unknown quality",
       [&](const fs::path& folder) {
         // Replay errors about copied arguments name the field in create.json, which tells them
         // apart from the plain quality text of a create run.
         variations_write_record(
             folder, variations_edited(*record, "quality", json::Value::string("X999")));
       },
       "create.json field quality: expected X1, X2 or X4"},
      {"rate no preview renders at",
       [&](const fs::path& folder) {
         // 4294967295 is the largest unsigned 32-bit number, so it can still be read as a rate and
         // is refused for its range.
         variations_write_record(
             folder,
             variations_edited(*record, "rate", json::Value::unsigned_integer(4294967295u)));
       },
       "create.json field rate: scene sample rate must be 8..=384kHz"},
      {"rate of another request",
       [&](const fs::path& folder) {
         // 44100 is a rate that could be rendered, so the range check lets it through; it fails
         // because request.json says 8000.
         variations_write_record(
             folder, variations_edited(*record, "rate", json::Value::unsigned_integer(44100)));
       },
       "create.json field rate: differs from the stored request's rate 8000"},
      {"copied keys removed",
       [&](const fs::path& folder) {
         // The three copied arguments may be missing altogether: the replay then passes and writes
         // them as null. Absent is accepted, wrong is not.
         json::Value edited = variations_edited(*record, "rate", std::nullopt);
         edited = variations_edited(edited, "quality", std::nullopt);
         variations_write_record(folder, variations_edited(edited, "factory", std::nullopt));
       },
       ""},
  };
  for (const Case& c : cases) {
    // The case's position in the vector names its folder. This works because c is a reference into
    // the vector; with a copy, the pointer difference would mean nothing.
    const fs::path folder = root_ / ("case-" + std::to_string(&c - cases.data()));
    fs::copy(created, folder, fs::copy_options::recursive);
    c.alter(folder);
    auto replayed = acceptance_variations_replay(folder);
    if (c.error.empty()) {
      // Checked fatally because the lookups that follow read the replayed record.
      ASSERT_TRUE(replayed) << c.name << ": " << variations_error(replayed);
      for (const std::string_view key : {"rate", "quality", "factory"}) {
        ASSERT_NE(replayed->find(key), nullptr) << key;
        EXPECT_TRUE(replayed->find(key)->is_null()) << key;
      }
      // A second replay fails creating "replay.json" and leaves it alone.
      const std::string first = test::file_contents(folder / "replay.json");
      auto again = acceptance_variations_replay(folder);
      ASSERT_FALSE(again);
      EXPECT_NE(again.error().debug_form().find("AlreadyExists"), std::string::npos);
      EXPECT_EQ(test::file_contents(folder / "replay.json"), first);
    } else {
      EXPECT_EQ(variations_error(replayed), c.error) << c.name;
      // A refused replay must leave no record, since replay.json would both claim success and
      // block the next attempt.
      EXPECT_FALSE(fs::exists(folder / "replay.json")) << c.name;
    }
  }
}

}  // namespace
}  // namespace veltrane::app
