// The "Variations" window: a form that picks controls of the current sound
// with a physical range each, the seed, amount and number of candidates to
// draw, and the last generated batch with its candidates' changes. The
// window edits the form in place and queues the generate, apply and export
// actions; it changes no sound itself. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "app/views/variations/variation_targets.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr std::string_view kSeedRefusalText = "Seed must be an unsigned 64-bit integer";
inline constexpr std::string_view kAmountRefusalText = "Amount must be a number within 0..1";
inline constexpr std::string_view kCountRefusalText = "Candidate count must be within 1..8";

// The variation form the window edits; it lives as long as the program.
// Its open flag is the shell's variations window flag.
struct VariationFormState {
  // Filled from a stored recipe; cleared when the next batch arrives.
  bool restored = false;
  // The candidate to select when the batch of the restored recipe arrives.
  std::uint8_t restored_candidate = 0;
  std::string seed_text = "1";
  std::string amount_text = "0.5";
  std::string count_text = "4";
  // "Find a control".
  std::string filter_text;
  VariationTargetRows targets;
  std::size_t selected_candidate = 0;
};

// The form as a new program starts it.
VariationFormState new_variation_form();

// A selected row as a recipe snapshot keeps it.
struct VariationSettingsRow {
  synth::ParameterKey key;
  std::string minimum_text;
  std::string maximum_text;
  friend bool operator==(const VariationSettingsRow&, const VariationSettingsRow&) = default;
};

// What a generation was started from: the form's three texts, its selected
// rows, the patch's render quality and the sample rate.
struct VariationRecipeSettings {
  std::string seed_text;
  std::string amount_text;
  std::string count_text;
  std::vector<VariationSettingsRow> rows;
  synth::RenderQuality quality = synth::RenderQuality::X1;
  std::uint32_t sample_rate = 0;
  friend bool operator==(const VariationRecipeSettings&, const VariationRecipeSettings&) = default;
};

VariationRecipeSettings variation_recipe_settings(const VariationFormState& form,
                                                  synth::RenderQuality quality,
                                                  std::uint32_t sample_rate);

// Rebuilds the rows when the patch's modules changed since they were built.
void refresh_variation_form_rows(VariationFormState& form, const synth::Patch& patch,
                                 std::uint32_t sample_rate);

// The request the form describes at `sample_rate`, or the first refusal:
// the seed, the amount, the count, then the selected rows in list order.
// Every text is read trimmed of white space.
tl::expected<sound::VariationRequest, std::string> build_variation_request(
    const VariationFormState& form, std::uint32_t sample_rate);

// The form at its defaults filled from a recipe's request: its texts, the
// rows of its targets selected with the targets' bounds, the candidate to
// select once its batch arrives. Rows are built at the request's rate.
void reset_variation_form_from_recipe(VariationFormState& form, const synth::Patch& patch,
                                      const sound::VariationRequest& request,
                                      std::uint8_t candidate);

// "x1", "x2" or "x4".
std::string_view render_quality_name(synth::RenderQuality quality);

// The summary line under a target row: "{param} · current {value} · {unit}
// · {scale}", without the unit part for a parameter without one. The value
// is the node's authored one, else the descriptor's default in the node's
// precision.
std::string variation_target_summary(kit::Language language,
                                     const synth::ParameterDescriptor& descriptor,
                                     const synth::ParameterValues& values);

// The width of a target row's name box in `available` points.
float variation_target_name_width(float available);

// One target row: "Vary", the name box, "Min" and "Max" on one line, the
// summary under them and a thin line below. Returns the summary's response.
struct VariationTargetRowFrame {
  VariationTargetRow& row;
  const synth::ParameterValues& values;
  kit::Language language = kit::Language::English;
  ui::Color32 summary_color;
  ui::Color32 line_color;
};
ui::Response draw_variation_target_row(ui::Ui& ui, const VariationTargetRowFrame& frame,
                                       FrameOutput& output);

// The three fields and "Generate from current design" (kind 17), disabled
// while `busy` and recorded all the same.
void draw_variation_form(ui::Ui& ui, kit::Language language, VariationFormState& form, bool busy,
                         FrameOutput& output);

// One selectable row per candidate, "{index} · {count} changes", recorded
// as "variation-candidate:{i}"; nothing without candidates.
void draw_variation_candidates(ui::Ui& ui, kit::Language language,
                               std::span<const std::size_t> change_counts, std::size_t& selected,
                               FrameOutput& output);

// What the window reads of the frame.
struct VariationsWindowInputs {
  const synth::Patch& patch;
  // The held batch (none when there is none) and whether the session still
  // accepts it.
  const sound::VariationCandidateBatch* batch = nullptr;
  bool batch_current = false;
  // A design preparation or a preview export runs.
  bool busy = false;
  bool export_pending = false;
  std::uint32_t sample_rate = 48000;
  kit::Language language = kit::Language::English;
};

// The window's content: the form, the target list and the candidates.
void variations_window_body_show(ui::Ui& ui, const VariationsWindowInputs& inputs,
                                 VariationFormState& form, FrameOutput& output);
// The window "variations-window" while `open`; rows are refreshed first.
void draw_variations_window(ui::Context& context, bool& open, const VariationsWindowInputs& inputs,
                            VariationFormState& form, FrameOutput& output);

}  // namespace veltrane::app
