/*
 * Follows a variation recipe from a saved preset back into a live session. A picked candidate is
 * encoded and loaded again, its recipe is restored under new node identities, and the bound sound
 * is varied to reproduce the saved batch. The correspondence between authored and bound nodes ties
 * these steps together, and the replay stored in a preset lets a later restore reuse the same
 * identities. Other tests cover refusals, carrying a recipe over to another candidate, and the
 * JSON form.
 */
#include "core/sound/variation/variation_recipe.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/sound/variation/replay_variation.hpp"
#include "tests/sound/variation/variation_fixture.hpp"

namespace veltrane::sound {
namespace {

using namespace variation_test;

// The targets are deliberately out of node order, 4, 1, 5, so tests can tell the authored order
// from the sorted one.
VariationRequest recipe_request() {
  return request_of({target_of(4, K::Cutoff, 300.0f, 6000.0f), target_of(1, K::Level, 0.1f, 0.9f),
                     target_of(5, K::Sustain, 0.0f, 1.0f)},
                    0.6f, 4, 99);
}

// Keeps the original batch beside the loaded preset so that draws made after a restore can be
// compared with it.
struct SavedVariation {
  VariationCandidateBatch batch;
  SoundPreset preset;  // as loaded back from its file: the recipe raw
};

// Passes the preset through encode and load rather than returning it directly, because loading is
// what leaves the recipe as raw text. The request makes four candidates, so picked must be 0 to 3;
// a larger index throws.
SavedVariation save_variation(std::size_t picked) {
  const SoundEditSession session = warm_poly_session();
  auto batch = must(generate_variation_candidate_batch(
      begin_sound_edit_transaction(session, "Vary"),
      std::make_shared<const VariationRequest>(recipe_request())));
  const VariationSelection selection = must(select_variation_candidate(batch, picked));
  const SoundPreset preset =
      must(assemble_recipe_preset(Metadata{"Varied", "", {}, false}, selection));
  const std::string file = must(encode_sound_preset(preset, preset.sound));
  return SavedVariation{std::move(batch), must(load_sound_preset(file))};
}

// A session whose counters are well above the recipe's identities.
SoundEditSession busy_session() {
  Reservations reservations = default_reservations();
  // With the node counter at 40, authored node 1 is later bound to node 40, which makes a mix-up
  // of authored and bound identities visible.
  reservations.maximum_node = 40;
  return must(
      open_sound_edit_session_in_pool(warm_poly_session().current, 0, 0, reservations, nullptr));
}

struct BoundSound {
  SoundEditSession session;
  BoundTransaction bound;
};

// The order matters: the restore is committed first, and the replay is then bound to a transaction
// begun from the committed session. A transaction from before the commit would still show the old
// sound. The tests pass fresh as true to get new identities and as false to reuse those in
// preset.replay.
BoundSound restore_into(SoundEditSession session, const SoundPreset& preset, bool fresh) {
  const BoundRecipeRestore restore = must(restore_bound_variation_recipe(
      preset.recipe, preset.replay, begin_sound_edit_transaction(session, "Restore"), fresh));
  must(commit_sound_edit_transaction(session, restore.result));
  // Later edits of the bound sound start from the session, bound to the state.
  BoundTransaction bound = must(
      bind_replay_to_transaction(restore.bound, begin_sound_edit_transaction(session, "Vary")));
  return BoundSound{std::move(session), std::move(bound)};
}

// Leaves out the parameter keys on purpose, since the same draw has different node identities in
// the saved and the bound batch. The order of candidates and changes is kept and takes part in the
// comparison.
std::vector<std::vector<double>> drawn_values(const VariationCandidateBatch& batch) {
  std::vector<std::vector<double>> out;
  for (const auto& candidate : batch.candidates) {
    std::vector<double> values;
    for (const auto& change : candidate.changes) values.push_back(change.after.widened());
    out.push_back(values);
  }
  return out;
}

TEST(VariationRecipe, VaryingTheBoundSoundReproducesTheSavedBatch) {
  const SavedVariation saved = save_variation(2);
  ASSERT_TRUE(saved.preset.recipe.present());
  // The first save comes from a batch that was never bound, so it has a recipe but no binding yet.
  EXPECT_FALSE(saved.preset.replay);
  BoundSound sound = restore_into(busy_session(), saved.preset, true);
  const auto& state = *sound.bound.state;
  EXPECT_EQ(state.correspondence.nodes.at(1), 40u);
  EXPECT_EQ(state.candidate, 2u);

  // The recipe's targets in bound identities, listed in another order.
  VariationRequest request = state.bound_request;
  // Turns the list into sustain, level, cutoff. Neither the new order nor the bound node numbers
  // may influence the draws, which have to follow the authored identities.
  std::swap(request.targets[0], request.targets[2]);
  const auto batch = must(vary_sound_through_replay(
      sound.bound, sound.bound.transaction, std::make_shared<const VariationRequest>(request)));
  EXPECT_EQ(drawn_values(batch), drawn_values(saved.batch));
  ASSERT_TRUE(batch.bound);
  // The authored request comes back in the recipe's order, although the request passed in was
  // swapped.
  EXPECT_EQ(batch.bound->authored_request.targets, recipe_request().targets);
  // The changes are ordered by authored node, so the first belongs to authored node 1 and is
  // reported under its bound identity.
  EXPECT_EQ(batch.candidates[0].changes[0].key.node, state.correspondence.nodes.at(1));
  ASSERT_TRUE(batch.candidates[0].correspondence);

  // Saving a candidate of it carries the recipe and writes the binding.
  const VariationSelection selection = must(select_variation_candidate(batch, 2));
  const BuiltVariationRecipe built = must(build_variation_recipe(selection));
  // Candidate 2 was also the one saved at the start, so the recipe must come out equal; the
  // binding is the new part.
  EXPECT_EQ(built.recipe, saved.preset.recipe);
  ASSERT_TRUE(built.replay);

  // Restoring from that binding gives the saved identities every time.
  SoundPreset bound_preset = saved.preset;
  bound_preset.replay = built.replay;
  for (int round = 0; round < 2; ++round) {
    // This session has not had its counters raised, so equal identities must come from the saved
    // binding and not from counting again.
    const BoundSound again = restore_into(warm_poly_session(), bound_preset, false);
    EXPECT_EQ(again.bound.state->bound_baseline.identity(), state.bound_baseline.identity());
    EXPECT_EQ(again.bound.state->correspondence, state.correspondence);
  }
}

// Covers two refusals: a session edited since it was bound, and a request with a parameter the
// recipe never had.
TEST(VariationRecipe, AnEditedOrForeignBoundSoundIsRefused) {
  const SavedVariation saved = save_variation(0);
  BoundSound sound = restore_into(busy_session(), saved.preset, true);
  const auto request = std::make_shared<const VariationRequest>(sound.bound.state->bound_request);

  // A rename alters no parameter, yet it is enough to make the session differ from the bound
  // baseline.
  const std::vector<DesignEdit> rename{DesignEdit{DesignEdit::Rename{"Edited"}}};
  must(commit_sound_edit_transaction(
      sound.session,
      must(apply_sound_edits(begin_sound_edit_transaction(sound.session, "Rename"), rename))));
  const auto edited = vary_sound_through_replay(
      sound.bound, begin_sound_edit_transaction(sound.session, "Vary"), request);
  ASSERT_FALSE(edited);
  EXPECT_EQ(fmt_variation_error(edited.error()),
            "variation: replay baseline changed; restore it before generating");

  VariationRequest added = *request;
  added.targets.push_back(target_of(3, K::Level, 0.0f, 1.0f));
  // Starts from a new bound sound because the first one was renamed, and its baseline error would
  // hide the one expected here.
  BoundSound fresh = restore_into(busy_session(), saved.preset, true);
  const auto outside = vary_sound_through_replay(fresh.bound, fresh.bound.transaction,
                                                 std::make_shared<const VariationRequest>(added));
  ASSERT_FALSE(outside);
  EXPECT_EQ(fmt_variation_error(outside.error()),
            "variation target ParameterKey { node: NodeId(3), parameter: Level }: parameter is "
            "outside the bound replay form");
}

TEST(VariationRecipe, SavedRecipesDecodeCarryAndRefuseAsTheySay) {
  const SavedVariation saved = save_variation(3);
  // Loading leaves the recipe undecoded, so std::get finds the raw alternative; with another one
  // it would throw.
  const auto& raw = std::get<SavedVariationRecipe::Raw>(saved.preset.recipe.state);
  EXPECT_EQ(must(saved_recipe_candidate(saved.preset.recipe)), 3u);
  EXPECT_EQ(must(saved_recipe_byte_cost(saved.preset.recipe)), 2 * raw.text.size());

  // Same request and candidate: the raw text is kept byte for byte.
  EXPECT_EQ(must(carry_saved_recipe(saved.preset.recipe, recipe_request(), 3)),
            saved.preset.recipe);
  // A different candidate index needs new text, but the baseline inside has to survive the change.
  const SavedVariationRecipe other =
      must(carry_saved_recipe(saved.preset.recipe, recipe_request(), 1));
  const VariationRecipe carried = must(decode_saved_variation_recipe(other, "Variation"));
  EXPECT_EQ(carried.candidate, 1u);
  EXPECT_EQ(carried.baseline, must(decode_variation_recipe_json(raw.text)).baseline);

  std::string newer = raw.text;
  // Position 1 is directly after the opening brace, so the text stays valid JSON and differs just
  // by an unknown first member.
  newer.insert(1, "\"future\":1,");
  const SavedVariationRecipe unknown{SavedVariationRecipe::Raw{newer}};
  const auto tolerance = saved_recipe_candidate(unknown);
  ASSERT_FALSE(tolerance);
  const std::string message = fmt_sound_design_error(tolerance.error());
  // rfind with position 0 tests for a prefix. Together with the ends_with check it leaves the
  // middle of the message open.
  EXPECT_EQ(message.rfind("preset: Variation, recipe cannot be restored by this version: unknown "
                          "field `future`",
                          0),
            0u)
      << message;
  EXPECT_TRUE(message.ends_with("; the saved sound can still be applied")) << message;

  VariationRecipe beyond = must(decode_variation_recipe_json(raw.text));
  // The index is set equal to the count: with four candidates 4 is one past the last index, 3. The
  // recipe still encodes, and the refusal comes from the restore.
  beyond.candidate = beyond.request.candidates;
  const auto refused = restore_variation_recipe(must(decoded_saved_recipe(beyond)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_sound_design_error(refused.error()),
            "preset: invalid saved recipe baseline or candidate index");
  EXPECT_TRUE(restore_recipe_patch(saved.preset.recipe));
}

TEST(VariationRecipe, JsonRoundTripsInBothFormsAndRefusesTruncations) {
  const SavedVariation saved = save_variation(1);
  VariationRecipe recipe = must(decode_saved_variation_recipe(saved.preset.recipe, "Variation"));
  // Puts quotes and braces into the effects text so that the round trip covers them.
  recipe.effects = "{\"schema_version\":1}";
  for (const bool compact : {true, false}) {
    const std::string text = must(encode_variation_recipe_json(recipe, compact));
    EXPECT_EQ(must(decode_variation_recipe_json(text)), recipe);
    EXPECT_EQ(must(encode_variation_recipe_json(must(decode_variation_recipe_json(text)), compact)),
              text);
    // Tries the empty text and then a prefix at each further 13 characters; the complete text is
    // not among them.
    for (std::size_t cut = 0; cut < text.size(); cut += 13) {
      EXPECT_FALSE(decode_variation_recipe_json(text.substr(0, cut))) << cut;
    }
  }
}

}  // namespace
}  // namespace veltrane::sound
