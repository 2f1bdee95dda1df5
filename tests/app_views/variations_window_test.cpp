// The Variations window through the headless driver: the request the form
// builds (or the refusal it words), the target rows with their ids, filter
// and summary, and the candidate section over a real batch.
#include "app/views/variations/variations_window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_action.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/app_views/view_rig.hpp"

namespace veltrane::app {
namespace {

using view_test::ViewRig;

// A refusal is thrown because the result initialises a member, where an ASSERT cannot be used. The
// exception fails the test with the refusal's text.
sound::SoundEditSession admit(const synth::Patch& patch) {
  auto admitted = sound::admit_patch_with_default_reservations(patch, 0, 0);
  if (!admitted) throw std::runtime_error(sound::fmt_authoring_error(admitted.error()));
  return std::move(*admitted);
}

// The first continuous row of the form.
VariationTargetRow& first_continuous(VariationFormState& form) {
  // Skips integer parameters and those whose range is a single point, so the row found has room to
  // vary. The reference points into the form's rows and holds until they are rebuilt.
  for (VariationTargetRow& row : form.targets.rows) {
    if (row.descriptor != nullptr && row.descriptor->scale != synth::ParameterScale::Integer &&
        row.descriptor->minimum < row.descriptor->maximum) {
      return row;
    }
  }
  throw std::runtime_error("no continuous row");
}

// Builds the "node:parameter" text that ends the ids of a row's widgets. The name is appended
// after the node's prefix.
std::string key_text(const VariationTargetRow& row) {
  std::string text = std::to_string(row.node) + ":";
  synth::write_parameter_name(row.key, text);
  return text;
}

TEST(VariationForm, TheRequestOrTheFirstRefusal) {
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  struct Case {
    std::string seed;
    std::string amount;
    std::string count;
    std::string maximum;
    // The refusal, or empty for a request with `seed_value` and `count_value`.
    std::string refusal;
    // Both stay 0 in the refusal cases, where the loop moves on before reading them.
    std::uint64_t seed_value = 0;
    std::uint8_t count_value = 0;
  };
  const std::string u64_max = "18446744073709551615";
  // Seed and count take a leading plus, and the seed also spaces around it. An amount of 2 or a
  // count of 9 passes although the refusals speak of 0..1 and 1..8, while 256, one more than eight
  // bits hold, is refused like -1.
  const Case cases[] = {
      {"+7", "0.5", "4", "", "", 7, 4},
      {" 7 ", "0.5", "+4", "", "", 7, 4},
      {u64_max, "1", "8", "", "", 18446744073709551615u, 8},
      // Out of range for the engine, not for the form.
      {"1", "0.5", "0", "", "", 1, 0},
      {"1", "2", "9", "", "", 1, 9},
      {"-1", "0.5", "4", "", "Seed must be an unsigned 64-bit integer"},
      {"", "0.5", "4", "", "Seed must be an unsigned 64-bit integer"},
      {"18446744073709551616", "0.5", "4", "", "Seed must be an unsigned 64-bit integer"},
      {"1x", "0.5", "4", "", "Seed must be an unsigned 64-bit integer"},
      {"1", "half", "4", "", "Amount must be a number within 0..1"},
      {"1", "0.5", "256", "", "Candidate count must be within 1..8"},
      {"1", "0.5", "-1", "", "Candidate count must be within 1..8"},
      {"1", "0.5", "4", "abc", "{label}: maximum must be a physical number"},
      // The seed is read before the rows.
      {"-1", "0.5", "4", "abc", "Seed must be an unsigned 64-bit integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed + " / " + c.amount + " / " + c.count + " / " + c.maximum);
    // A new form for each case, so a bad text from one cannot cause the refusal of the next.
    VariationFormState form = new_variation_form();
    // The rows are built for 48000 and the request for 44100, which shows below that the request
    // takes its rate from the argument and not from the rows.
    refresh_variation_form_rows(form, patch, 48000);
    VariationTargetRow& row = first_continuous(form);
    // An unticked row is no target, so the bad maximum is placed in a ticked one.
    row.selected = true;
    if (!c.maximum.empty()) row.maximum_text = c.maximum;
    form.seed_text = c.seed;
    form.amount_text = c.amount;
    form.count_text = c.count;
    auto request = build_variation_request(form, 44100);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(request.has_value());
      std::string refusal = c.refusal;
      // This refusal names the row, whose label is known only once the form is built. The
      // placeholder is 7 characters long and is replaced by that label.
      if (const auto at = refusal.find("{label}"); at != std::string::npos) {
        refusal.replace(at, 7, row.label);
      }
      EXPECT_EQ(request.error(), refusal);
      // A refused request holds no value, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->version, 1u);
    EXPECT_EQ(request->seed, c.seed_value);
    EXPECT_EQ(request->candidates, c.count_value);
    EXPECT_EQ(request->sample_rate, 44100u);
    // One row was ticked, so there is one target. Fatal on a mismatch because it is indexed next.
    ASSERT_EQ(request->targets.size(), 1u);
    EXPECT_EQ(request->targets[0].key, (synth::ParameterKey{row.node, row.key}));
  }
}

TEST(VariationForm, ARecipeResetSelectsItsTargetsAndCandidate) {
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  VariationFormState form = new_variation_form();
  refresh_variation_form_rows(form, patch, 48000);
  // A copy, not a reference, because the reset below works on the form's own rows.
  const VariationTargetRow row = first_continuous(form);
  // The reset must clear this, or the filter could hide the very rows it selects.
  form.filter_text = "left over";
  sound::VariationRequest request;
  // The largest 64-bit seed shows that it is kept as an integer: a double would round it to
  // 18446744073709551616.
  request.seed = 18446744073709551615u;
  // This amount and the bounds below are exact binary fractions, so they come back from their
  // texts unchanged and the whole request can be compared at the end.
  request.amount = 0.25f;
  request.candidates = 3;
  request.sample_rate = 96000;
  request.targets.push_back({{row.node, row.key}, 0.125f, 0.5f});
  // The 2 is a candidate's index: with 3 candidates it is the last one.
  reset_variation_form_from_recipe(form, patch, request, 2);
  EXPECT_EQ(form.seed_text, "18446744073709551615");
  EXPECT_EQ(form.amount_text, "0.25");
  EXPECT_EQ(form.count_text, "3");
  EXPECT_TRUE(form.filter_text.empty());
  EXPECT_TRUE(form.restored);
  EXPECT_EQ(form.restored_candidate, 2);
  // Counting over all rows also proves that none but the recipe's target is ticked.
  std::size_t selected = 0;
  for (const VariationTargetRow& shown : form.targets.rows) {
    if (!shown.selected) continue;
    ++selected;
    EXPECT_EQ(shown.minimum_text, "0.125");
    EXPECT_EQ(shown.maximum_text, "0.5");
  }
  EXPECT_EQ(selected, 1u);
  // The reset form reads back as the recipe's request.
  auto rebuilt = build_variation_request(form, 96000);
  // The recipe's own rate is passed in again, since the form does not supply one and the
  // comparison covers it.
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(*rebuilt, request);
}

TEST(VariationTargetRowFrame, SummaryAndNameBox) {
  // A catalogue entry's label with the default, unit and scale under test.
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Copied out of the catalogue, so its default, unit and scale can be changed here without
  // touching the shared entry.
  synth::ParameterDescriptor descriptor =
      synth::parameter_catalog_for_node(patch.nodes.front().kind).front();
  const std::string label(descriptor.label.text());
  descriptor.default_value = 0.1f;
  descriptor.unit = synth::ParameterUnit::Linear;
  descriptor.scale = synth::ParameterScale::Linear;
  synth::ParameterValues wide(synth::ParameterDomain::Binary64);
  synth::ParameterValues narrow(synth::ParameterDomain::Binary32);
  // Neither set of values holds this key, so the descriptor's default is shown. The float 0.1
  // widened to 64 bits reads 0.10000000149011612, while the 32-bit domain prints the short 0.1.
  // Unit and scale are both Linear here, yet the word appears once.
  EXPECT_EQ(variation_target_summary(kit::Language::English, descriptor, wide),
            label + " \u00b7 current 0.10000000149011612 \u00b7 Linear");
  EXPECT_EQ(variation_target_summary(kit::Language::English, descriptor, narrow),
            label + " \u00b7 current 0.1 \u00b7 Linear");
  descriptor.unit = synth::ParameterUnit::Hertz;
  descriptor.scale = synth::ParameterScale::Logarithmic;
  // A stored value now takes the place of the default, and the hertz unit adds a part of its own
  // before the scale.
  synth::parameter_values_set(narrow, descriptor.key, synth::ParameterValue::binary32(440.0f));
  EXPECT_EQ(variation_target_summary(kit::Language::English, descriptor, narrow),
            label + " \u00b7 current 440 \u00b7 Hz \u00b7 Logarithmic");
  // The width is not in proportion to the room: 800 gives 485, but 400 gives 160 and not half of
  // 485.
  EXPECT_EQ(variation_target_name_width(400.0f), 160.0f);
  EXPECT_EQ(variation_target_name_width(800.0f), 485.0f);
}

struct VariationsScreen {
  // Session is admitted from patch, and the rig's callback reads every member above it, so this
  // order of declarations has to stay.
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  sound::SoundEditSession session = admit(patch);
  VariationFormState form = new_variation_form();
  // Without a batch the window is given a null pointer and shows no candidates.
  std::optional<sound::VariationCandidateBatch> batch;
  // False marks the held batch as stale, which blocks applying it but not exporting.
  bool current = true;
  bool busy = false;
  ViewRig rig{[this](ui::Ui& ui, FrameOutput& output) {
                // The body draws the form's rows, so they are brought up to date first on each
                // frame. The patch's modules do not change in these tests, so ticks and texts
                // persist from frame to frame.
                refresh_variation_form_rows(form, patch, 48000);
                variations_window_body_show(ui,
                                            {patch, batch ? &*batch : nullptr, current, busy, false,
                                             48000, kit::Language::English},
                                            form, output);
              },
              {1000.0f, 900.0f}};

  // Makes a real batch from the form, as the window's user would. It returns void so that ASSERT
  // can be used, and a failure in here leaves batch as it was.
  void generate(std::uint8_t count) {
    // A test may call this before any frame has been drawn, when the form has no rows to tick yet.
    refresh_variation_form_rows(form, patch, 48000);
    first_continuous(form).selected = true;
    form.count_text = std::to_string(count);
    auto request = build_variation_request(form, 48000);
    ASSERT_TRUE(request.has_value());
    auto made = sound::generate_variation_candidate_batch(
        sound::begin_sound_edit_transaction(session, "Apply variation"),
        std::make_shared<const sound::VariationRequest>(std::move(*request)));
    ASSERT_TRUE(made.has_value()) << sound::fmt_variation_error(made.error());
    batch = std::move(*made);
  }
  // Counts one kind over everything queued since the rig was made. The tests below do not clear
  // the list, so the numbers they expect are running totals.
  std::size_t queued(AppActionKind kind) const {
    std::size_t count = 0;
    for (const AppAction& action : rig.actions) count += action.kind() == kind ? 1 : 0;
    return count;
  }
};

TEST(VariationsWindow, TheFormsControlsAndWhatTheyQueue) {
  VariationsScreen screen;
  screen.rig.settle();
  for (const char* name : {"variation-seed", "variation-amount", "variation-count",
                           "variation-filter", "variation-generate", "variation-targets"}) {
    EXPECT_TRUE(screen.rig.has(name)) << name;
  }
  EXPECT_FALSE(screen.rig.has("variation-candidate:0")) << "no batch, no candidates";
  EXPECT_FALSE(screen.rig.has("variation-apply"));

  // Generate: queued when free, recorded but inert while busy.
  screen.rig.click("variation-generate");
  EXPECT_EQ(screen.queued(AppActionKind::GenerateVariations), 1u);
  screen.busy = true;
  // The busy state has to be drawn before the click that tests it. The button is still there, only
  // inert.
  screen.rig.settle();
  EXPECT_TRUE(screen.rig.has("variation-generate"));
  screen.rig.click("variation-generate");
  // Still the 1 from the first click: the second one added nothing.
  EXPECT_EQ(screen.queued(AppActionKind::GenerateVariations), 1u);
  screen.busy = false;

  // A row's box ticks its row; its fields carry the node and key.
  const VariationTargetRow& row = screen.form.targets.rows.front();
  // Kept as a string for the ids, which are looked up again after the filter has changed.
  const std::string key = key_text(row);
  // Draws the window as free again, so that the row's box reacts to the click.
  screen.rig.settle();
  ASSERT_TRUE(screen.rig.has("variation-vary:" + key));
  EXPECT_TRUE(screen.rig.has("variation-min:" + key));
  EXPECT_TRUE(screen.rig.has("variation-max:" + key));
  screen.rig.click("variation-vary:" + key);
  EXPECT_TRUE(screen.form.targets.rows.front().selected);

  // The filter's words must all occur in a row's search text.
  const VariationTargetRow& last = screen.form.targets.rows.back();
  screen.form.filter_text = "#" + std::to_string(last.node) + " " +
                            last.search_text.substr(last.search_text.rfind(' ') + 1);
  screen.rig.settle();
  EXPECT_TRUE(screen.rig.has("variation-vary:" + key_text(last)));
  // The filter hides the first row, although it was ticked just before: a tick does not keep a row
  // in view.
  EXPECT_FALSE(screen.rig.has("variation-vary:" + key));
  screen.form.filter_text = "no-such-control-anywhere";
  screen.rig.settle();
  EXPECT_FALSE(screen.rig.has("variation-target"));
}

TEST(VariationsWindow, CandidatesOfAHeldBatch) {
  VariationsScreen screen;
  // The batch exists before the first frame, so the candidates are there as soon as the window
  // settles.
  screen.generate(3);
  screen.rig.settle();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(screen.rig.has("variation-candidate:" + std::to_string(i))) << i;
  }
  // The ids count from 0, so three candidates end at 2.
  EXPECT_FALSE(screen.rig.has("variation-candidate:3"));
  screen.rig.click("variation-candidate:2");
  EXPECT_EQ(screen.form.selected_candidate, 2u);
  EXPECT_TRUE(screen.rig.has("variation-changes"));
  screen.rig.click("variation-apply");
  screen.rig.click("variation-export");
  // One click each, so one action each. These are the totals the stale batch is measured against.
  EXPECT_EQ(screen.queued(AppActionKind::ApplyVariationCandidate), 1u);
  EXPECT_EQ(screen.queued(AppActionKind::ExportCandidatePreview), 1u);

  // A stale batch cannot be applied; exporting it still can.
  screen.current = false;
  screen.rig.settle();
  screen.rig.click("variation-apply");
  screen.rig.click("variation-export");
  // Applying stays at 1 while exporting rises to 2, so the refusal belongs to the apply button and
  // not to the whole section.
  EXPECT_EQ(screen.queued(AppActionKind::ApplyVariationCandidate), 1u);
  EXPECT_EQ(screen.queued(AppActionKind::ExportCandidatePreview), 2u);

  // A selection past a smaller batch is clamped; an empty batch keeps 0.
  screen.form.selected_candidate = 7;
  screen.rig.settle();
  // Three candidates leave 2 as the last index, and the corrected choice is written back to the
  // form.
  EXPECT_EQ(screen.form.selected_candidate, 2u);
  // The batch is still held, with no candidates in it. There is no last index to clamp to, as an
  // unsigned 0 - 1 would wrap, so the selection has to settle at 0.
  screen.batch->candidates.clear();
  screen.rig.settle();
  EXPECT_EQ(screen.form.selected_candidate, 0u);
  EXPECT_FALSE(screen.rig.has("variation-candidate:0"));
}

}  // namespace
}  // namespace veltrane::app
