/*
 * Draws the variations window and converts its form to and from a variation request. On each frame
 * with the window open, the target rows are first brought in line with the patch, then the body
 * draws the seed fields, the filtered rows and, when there is a batch, its candidates. Widgets
 * write straight into the shared form state as plain text, which build_variation_request parses
 * and may refuse. The buttons do no work here: a click appends an action to the frame output.
 * Restoring a recipe runs the other way, from a request's numbers to field texts and ticked rows.
 */
#include "app/views/variations/variations_window.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "app/views/variations/variation_form.hpp"
#include "app/views/variations/variation_ranges.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "core/json/number_text.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::app {
namespace {

// The target region is clamped to 160 before the list takes 34 off it, so the list gets at least
// 126 from the window body. The list's own floor of 120 comes into play only for a region below
// 154.
constexpr float kTargetRegionMinimum = 160.0f;
constexpr float kTargetListMinimum = 120.0f;
// With the body's row gap of 7 a change row takes 18 + 7 = 25, so four changes fill the maximum of
// 100 and a fifth makes the list scroll.
constexpr float kChangeListMaximum = 100.0f;
constexpr float kChangeRowHeight = 18.0f;

// `text` with "{name}" replaced by `value`.
std::string variation_fill(std::string_view text, std::string_view name, std::string_view value) {
  // Only the first occurrence is replaced, and a text without the field comes back unchanged. When
  // calls are chained, a later one also searches the values put in by the earlier ones.
  std::string out(text);
  std::string field("{");
  field.append(name);
  field.append("}");
  if (const std::size_t at = out.find(field); at != std::string::npos) {
    out.replace(at, field.size(), value);
  }
  return out;
}

// An unsigned decimal of at most `maximum` after trimming: digits with an
// optional leading "+".
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t maximum) {
  // " +12 " gives 12, while an empty text, a lone "+" and "++1" are refused, since just one sign
  // is taken off before the digits are checked.
  text = workbench::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // A number too large for 64 bits is reported through `error` instead of wrapping, so
  // 18446744073709551616 is refused even when `maximum` is the largest 64-bit value.
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || ptr != end || value > maximum) return std::nullopt;
  return value;
}

// One line of text in `width` (its own width when not finite), cut with an
// ellipsis; hovering it reacts.
ui::Response variation_line(ui::Ui& ui, ui::Id id, std::string_view text, ui::Color32 color,
                            float size, float width = std::numeric_limits<float>::infinity(),
                            float height = 0.0f) {
  // The space is claimed on each path, so the layout keeps its shape even when nothing is painted.
  ui::Painter painter = ui.painter();
  const ui::Fonts* fonts = painter.fonts();
  ui::Rect rect;
  if (fonts == nullptr) {
    // Without fonts the text cannot be measured: the height is estimated as 1.3 times the font
    // size, and an unbounded line gets no width.
    rect = ui.allocate({std::isfinite(width) ? width : 0.0f, std::max(height, size * 1.3f)});
  } else {
    ui::TextLayout layout;
    // One row that may break anywhere is cut at the last character that fits, not at the last
    // whole word. The wrap width is kept at 1 or more, so a zero or negative width still gives a
    // valid layout.
    if (std::isfinite(width)) {
      layout.wrap_width = std::max(width, 1.0f);
      layout.max_rows = 1;
      layout.break_anywhere = true;
    }
    const auto galley =
        ui::layout_text(*fonts, text, ui::FontId{size, "proportional"}, color, layout);
    const float shown_width = std::isfinite(width) ? width : galley->size.x;
    const float shown_height = std::max(height, galley->size.y);
    rect = ui.allocate({shown_width, shown_height});
    // A sizing pass only needs the allocation above, so it neither paints nor records the text. In
    // a normal pass a text 14 high in a line of 20 starts 3 below the top.
    if (!ui.is_sizing_pass()) {
      const float top = rect.min.y + (shown_height - galley->size.y) * 0.5f;
      // Only a cut line is clipped: a glyph may reach past its advance.
      if (std::isfinite(width)) {
        painter.with_clip_rect(rect).galley({rect.min.x, top}, galley);
      } else {
        painter.galley({rect.min.x, top}, galley);
      }
      ui::record_drawn_text(ui, text, galley->size.x, galley->elided, rect);
    }
  }
  // Senses hovering but not clicks; the caller can hang a hover text on the response, as the
  // target row does for its label.
  return ui.ctx().interact(rect, id, ui::Sense::hover());
}

// The height of a line of controls: a check box's or a field's.
float control_line_height(const ui::Ui& ui) {
  // Takes the taller of the two, so captions and fields given this height share one centre line
  // even when the body font outgrows the controls.
  return std::max(ui.style()->spacing.interact_size.y,
                  ui.ctx().fonts().row_height(ui.style()->text_styles.body));
}

// Records a scroll region under its own name.
void record_scroll_region(FrameOutput& output, std::string_view name,
                          const ui::ScrollOutput& scroll) {
  // The response is put together by hand from the visible inner rectangle, because a scroll region
  // has no response of its own here. Its other members keep their defaults, so it reports a place
  // and no interaction.
  ui::Response region;
  region.id = ui::Id::make(name);
  region.rect = scroll.inner_rect;
  region.interact_rect = scroll.inner_rect;
  record_named_widget(output, name, region);
}

void variation_caption(ui::Ui& ui, std::string_view text, float size) {
  view_label_show(ui, text, kit::kit_theme_for_ui(ui).text_muted, size);
}

void variation_row(ui::Ui& ui, float spacing, const std::function<void(ui::Ui&)>& body) {
  // The spacing is changed on the child Ui alone, so the rows drawn after this one keep the
  // caller's spacing.
  ui.scope([&](ui::Ui& line) {
    line.set_style(ui::rewrite_style(*line.style(),
                                     [&](ui::Style& s) { s.spacing.item_spacing.x = spacing; }));
    line.set_horizontal(true);
    body(line);
  });
}

// Edits `text` in place. The slot is claimed first at the full line height, then the shorter
// editor is placed in its middle: an editor 19 high in a line of 23 starts 2 below the top.
ui::Response variation_field(ui::Ui& ui, std::string_view name, std::string& text, float width,
                             FrameOutput& output) {
  ui::TextEditOptions options;
  options.id = ui::Id::make(name);
  options.desired_width = width;
  options.text_color = kit::kit_theme_for_ui(ui).text;
  options.interactive = ui.ctx().enabled();
  // Centred on the line of controls, as its caption is.
  const float height = ui.ctx().fonts().row_height(options.font) + 2.0f * options.margin_y;
  const ui::Rect room = ui.allocate({std::max(width, 0.0f), control_line_height(ui)});
  const float top = room.center().y - height / 2.0f;
  ui::Response response;
  // The extra "room" part keeps the scope's id apart from the editor's, which is made from the
  // bare name. The callback has run by the time scope returns, so `response` is filled in before
  // it is recorded.
  ui.scope(ui::Id::make(name).with("room"), {{room.min.x, top}, {room.max.x, top + height}},
           [&](ui::Ui& field) { response = ui::text_edit_singleline(field, text, options); });
  record_named_widget(output, name, response);
  return response;
}

// "{node}:{key}", the part of a row's names after their prefix.
std::string row_key_text(const VariationTargetRow& row) {
  // Names built from the node and key stay with the parameter when filtering or scrolling moves
  // its row, which a name built from the position would not.
  std::string text = std::to_string(row.node);
  text.push_back(':');
  synth::write_parameter_name(row.key, text);
  return text;
}

std::string prefixed(std::string_view prefix, std::string_view rest) {
  std::string name(prefix);
  name.append(rest);
  return name;
}

bool row_passes(const VariationTargetRow& row, const std::vector<std::string>& words) {
  // Each word must occur somewhere in the search text, in any order and also inside a longer word.
  // With no words the test holds for every row, so an empty filter shows the whole list. The words
  // must already be lower-case, as the search text is.
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
    return row.search_text.find(word) != std::string::npos;
  });
}

std::vector<std::string> filter_words(std::string_view filter) {
  // "  Osc  Pitch " gives "osc" and "pitch": a run of white space ends at most one word, so no
  // empty words come out.
  const std::string lower = workbench::lower_case_text(filter);
  std::vector<std::string> words;
  std::string word;
  for (const char c : lower) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before it collects the next
      // word.
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no white space after it to push it in the loop.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

const synth::ParameterValues& node_values(const synth::Patch& patch, synth::NodeId node) {
  // Gives callers something to refer to when no node has the id. Otherwise the result refers into
  // the patch itself, so it must not be kept past a change of the patch.
  static const synth::ParameterValues kNone;
  for (const synth::NodeSpec& spec : patch.nodes) {
    if (spec.id == node) return spec.parameters;
  }
  return kNone;
}

std::string change_value_text(const synth::ParameterValue& value) {
  return synth::fmt_parameter_value(value);
}

float remaining_height(const ui::Ui& ui) {
  // Measures from below what has been laid out, plus one item gap, or from the top while nothing
  // has been. The result can be negative when the content already overflows, so callers must clamp
  // it; an unbounded height gives 400.
  const ui::Rect max = ui.max_rect();
  const ui::Rect used = ui.min_rect();
  const float top =
      used.height() > 0.0f ? used.max.y + ui.style()->spacing.item_spacing.y : max.min.y;
  const float left = max.max.y - top;
  return std::isfinite(left) ? left : 400.0f;
}

void target_list_show(ui::Ui& ui, const VariationsWindowInputs& inputs, VariationFormState& form,
                      float region, FrameOutput& output) {
  const kit::KitTheme& theme = kit::kit_theme_for_ui(ui);
  // The filter field is drawn before the filter is read, so a typed character narrows the list in
  // the same frame.
  variation_row(ui, 8.0f, [&](ui::Ui& line) {
    const float width = std::max(line.max_rect().width() * 0.4f, 180.0f);
    ui::TextEditOptions options;
    options.id = ui::Id::make("variation-filter");
    options.desired_width = width;
    options.hint = view_text(inputs.language, "Find a control");
    options.text_color = theme.text;
    options.interactive = line.ctx().enabled();
    record_named_widget(output, "variation-filter",
                        ui::text_edit_singleline(line, form.filter_text, options));
  });
  const std::vector<std::string> words = filter_words(form.filter_text);
  // Holds indices into the rows, not copies, so a tick or an edited range in a filtered list
  // reaches the stored row.
  std::vector<std::size_t> shown;
  std::vector<VariationTargetRow>& rows = form.targets.rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (row_passes(rows[i], words)) shown.push_back(i);
  }
  const float spacing = ui.style()->spacing.item_spacing.y;
  const float height = std::max(region - 34.0f, kTargetListMinimum);
  const float width = ui.max_rect().width();
  // The callback gets just the range of rows to draw, so the cost of a frame does not grow with
  // the number of rows that pass. The row step given here includes the gap and must equal the step
  // used to place the cells, or rows and scroll position drift apart.
  const ui::ScrollOutput scroll = ui::scroll_rows(
      ui, "variation-targets", {width, height}, kVariationTargetRowHeight + spacing, shown.size(),
      [&](ui::Ui& list, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
          VariationTargetRow& row = rows[shown[i]];
          // The id comes from the row's index in the full list, so it does not change as the
          // filter moves the row. The position counts from `first`: with first = 10, row 12 lies
          // two steps below the top of `list`.
          list.scope(ui::Id::make("variation-target").with(shown[i]),
                     {{list.max_rect().min.x,
                       list.max_rect().min.y +
                           static_cast<float>(i - first) * (kVariationTargetRowHeight + spacing)},
                      {list.max_rect().max.x - 10.0f,
                       list.max_rect().min.y + static_cast<float>(i - first + 1) *
                                                   (kVariationTargetRowHeight + spacing)}},
                     [&](ui::Ui& cell) {
                       const VariationTargetRowFrame frame{row, node_values(inputs.patch, row.node),
                                                           inputs.language, theme.text_muted,
                                                           theme.border};
                       const ui::Response summary = draw_variation_target_row(cell, frame, output);
                       // The drawn row answers only for its summary line. Its response is widened
                       // to the whole cell here, so the recorded widget covers the check box and
                       // fields as well.
                       ui::Response whole = summary;
                       whole.rect = cell.min_rect();
                       whole.interact_rect = cell.min_rect();
                       record_named_widget(output, "variation-target", whole);
                     });
        }
        // The cells were placed by explicit rectangles, so the space of the drawn range is claimed
        // here in one go: three rows claim three steps.
        list.allocate({width - 10.0f,
                       static_cast<float>(end - first) * (kVariationTargetRowHeight + spacing)});
      });
  record_scroll_region(output, "variation-targets", scroll);
}

void candidate_section_show(ui::Ui& ui, const VariationsWindowInputs& inputs,
                            VariationFormState& form, FrameOutput& output) {
  // The batch must not be null; the window body checks that before calling.
  const sound::VariationCandidateBatch& batch = *inputs.batch;
  const kit::KitTheme& theme = kit::kit_theme_for_ui(ui);
  const std::size_t count = batch.candidates.size();
  // An empty batch never counts as current, whatever the inputs say, so there is nothing to apply.
  const bool current = count > 0 && inputs.batch_current;
  if (!current) {
    view_label_show(ui,
                    view_text(inputs.language,
                              "The design changed. Generate again before applying a candidate."),
                    theme.warning);
  }
  // An empty batch keeps the selection at 0.
  form.selected_candidate = count == 0 ? 0 : std::min(form.selected_candidate, count - 1);
  std::vector<std::size_t> change_counts;
  change_counts.reserve(count);
  for (const sound::VariationCandidate& candidate : batch.candidates) {
    change_counts.push_back(candidate.changes.size());
  }
  // Runs after the selection was clamped to the batch and may change it. The change list further
  // down reads it afterwards, so a clicked candidate shows its changes in the same frame.
  draw_variation_candidates(ui, inputs.language, change_counts, form.selected_candidate, output);
  variation_row(ui, 8.0f, [&](ui::Ui& line) {
    kit::KitButton apply;
    apply.label = std::string(view_text(inputs.language, "Apply candidate"));
    apply.variant = kit::ButtonVariant::Primary;
    // Each begin_disabled is closed right after its own button, so the state of one button does
    // not carry over to the other.
    line.ctx().begin_disabled(!current);
    const ui::Response applied = kit::kit_button_show(line, apply);
    line.ctx().end_disabled();
    record_named_widget(output, "variation-apply", applied);
    if (applied.clicked)
      output.actions.push_back(app_action(AppActionKind::ApplyVariationCandidate));
    kit::KitButton exported;
    exported.label = std::string(view_text(inputs.language, "Export candidate preview"));
    // Depends on a pending export alone, so a batch that is no longer current can still be
    // exported while Apply is disabled.
    line.ctx().begin_disabled(inputs.export_pending);
    const ui::Response export_response = kit::kit_button_show(line, exported);
    line.ctx().end_disabled();
    record_named_widget(output, "variation-export", export_response);
    if (export_response.clicked) {
      output.actions.push_back(app_action(AppActionKind::ExportCandidatePreview));
    }
  });
  // A batch may come without its request; the caption then shows 0 for both numbers.
  const std::uint64_t seed = batch.request ? batch.request->seed : 0;
  const std::uint32_t rate = batch.request ? batch.request->sample_rate : 0;
  std::string generated(view_text(inputs.language, "Generated with seed {seed} at {rate} Hz"));
  generated = variation_fill(generated, "seed", std::to_string(seed));
  generated = variation_fill(generated, "rate", std::to_string(rate));
  variation_caption(ui, generated, 11.0f);

  std::vector<std::string> lines;
  // Guards the indexing below: the selection is a valid index only when there is at least one
  // candidate.
  if (count > 0) {
    const sound::VariationCandidate& candidate = batch.candidates[form.selected_candidate];
    for (const sound::VariationChange& change : candidate.changes) {
      // Appended piece by piece: GCC 12 at -O3 reports "literal" + std::string as
      // an overlapping copy (a false positive inside the standard string).
      std::string text = "#";
      text += std::to_string(change.key.node);
      text.push_back(' ');
      synth::write_parameter_name(change.key.parameter, text);
      text.append(": ");
      text.append(change_value_text(change.before));
      text.append(" \u2192 ");
      text.append(change_value_text(change.after));
      lines.push_back(std::move(text));
    }
    // Tells a candidate without changes from an empty batch: the first gets this sentence, the
    // second leaves the list blank.
    if (lines.empty()) {
      lines.emplace_back(
          view_text(inputs.language, "This candidate preserves the current design."));
    }
  }
  const float spacing = ui.style()->spacing.item_spacing.y;
  const float row = kChangeRowHeight + spacing;
  const float width = ui.max_rect().width();
  // At least one row high and at most 100. With rows of 25, no lines give 25, two give 50, and six
  // give 100 and scroll.
  const float height =
      std::min(kChangeListMaximum, std::max(row * static_cast<float>(lines.size()), row));
  const ui::ScrollOutput scroll =
      ui::scroll_rows(ui, "variation-changes", {width, height}, row, lines.size(),
                      [&](ui::Ui& list, std::size_t first, std::size_t end) {
                        for (std::size_t i = first; i < end; ++i) {
                          variation_line(list, list.id().with(i), lines[i], theme.text, 12.0f,
                                         width - 12.0f, kChangeRowHeight);
                        }
                      });
  record_scroll_region(output, "variation-changes", scroll);
}

}  // namespace

VariationFormState new_variation_form() { return VariationFormState{}; }

VariationRecipeSettings variation_recipe_settings(const VariationFormState& form,
                                                  synth::RenderQuality quality,
                                                  std::uint32_t sample_rate) {
  // The texts are copied as typed, without parsing, so a half-typed or invalid entry is carried
  // along instead of being refused as in build_variation_request.
  VariationRecipeSettings settings;
  settings.seed_text = form.seed_text;
  settings.amount_text = form.amount_text;
  settings.count_text = form.count_text;
  for (const VariationTargetRow& row : form.targets.rows) {
    // Range texts edited on an unticked row stay in the form but do not reach the settings.
    if (!row.selected) continue;
    settings.rows.push_back(
        VariationSettingsRow{{row.node, row.key}, row.minimum_text, row.maximum_text});
  }
  settings.quality = quality;
  settings.sample_rate = sample_rate;
  return settings;
}

void refresh_variation_form_rows(VariationFormState& form, const synth::Patch& patch,
                                 std::uint32_t sample_rate) {
  refresh_variation_target_rows(form.targets, patch.nodes, sample_rate);
}

tl::expected<sound::VariationRequest, std::string> build_variation_request(
    const VariationFormState& form, std::uint32_t sample_rate) {
  // The checks run in the order seed, amount, count, ranges and stop at the first failure, so the
  // caller gets one message at a time.
  const std::optional<std::uint64_t> seed =
      parse_unsigned_text(form.seed_text, std::numeric_limits<std::uint64_t>::max());
  if (!seed) return tl::unexpected(std::string(kSeedRefusalText));
  const std::optional<float> amount = parse_physical_number(form.amount_text);
  if (!amount) return tl::unexpected(std::string(kAmountRefusalText));
  // The limit of 255 is what makes the later cast to eight bits lossless: "300" is refused here,
  // where the cast alone would turn it into 44.
  const std::optional<std::uint64_t> count =
      parse_unsigned_text(form.count_text, std::numeric_limits<std::uint8_t>::max());
  if (!count) return tl::unexpected(std::string(kCountRefusalText));
  auto ranges = parse_variation_ranges(form.targets.rows);
  if (!ranges) return tl::unexpected(std::move(ranges.error()));
  sound::VariationRequest request;
  request.version = sound::kVariationVersion;
  request.seed = *seed;
  request.amount = *amount;
  request.candidates = static_cast<std::uint8_t>(*count);
  request.sample_rate = sample_rate;
  for (const VariationRange& range : *ranges) {
    request.targets.push_back(
        sound::VariationTarget{{range.node, range.key}, range.minimum, range.maximum});
  }
  return request;
}

void reset_variation_form_from_recipe(VariationFormState& form, const synth::Patch& patch,
                                      const sound::VariationRequest& request,
                                      std::uint8_t candidate) {
  // Starting from a new form matters: a refresh reuses the rows of unchanged modules, so the old
  // ticks and edited ranges would otherwise survive into the restored form.
  form = new_variation_form();
  form.seed_text = std::to_string(request.seed);
  form.amount_text = json::display_binary32(request.amount);
  form.count_text = std::to_string(request.candidates);
  form.restored = true;
  form.restored_candidate = candidate;
  // The rows must exist before the targets can be matched to them; a new form has none yet.
  refresh_variation_form_rows(form, patch, request.sample_rate);
  for (VariationTargetRow& row : form.targets.rows) {
    for (const sound::VariationTarget& target : request.targets) {
      // Both node and parameter must match. A target whose module or parameter is not in the patch
      // finds no row and is dropped silently; if two targets name the same row, the later one sets
      // its range.
      if (target.key.node != row.node || !(target.key.parameter == row.key)) continue;
      row.selected = true;
      row.minimum_text = json::display_binary32(target.minimum);
      row.maximum_text = json::display_binary32(target.maximum);
    }
  }
}

std::string_view render_quality_name(synth::RenderQuality quality) {
  switch (quality) {
    case synth::RenderQuality::X1:
      return "x1";
    case synth::RenderQuality::X2:
      return "x2";
    // Leaves the switch for the final return, which also covers a value outside the enumeration,
    // so the function returns a name in each case.
    case synth::RenderQuality::X4:
      break;
  }
  return "x4";
}

std::string variation_target_summary(kit::Language language,
                                     const synth::ParameterDescriptor& descriptor,
                                     const synth::ParameterValues& values) {
  // The value starts as the descriptor's default and gives way to one set in the patch. If none is
  // set and the node keeps its values in binary64, the default is widened so that it is formatted
  // in the same domain.
  synth::ParameterValue value = synth::ParameterValue::binary32(descriptor.default_value);
  if (auto authored = synth::parameter_values_get(values, descriptor.key)) {
    value = *authored;
  } else if (values.domain() == synth::ParameterDomain::Binary64) {
    value = synth::ParameterValue::binary64(static_cast<double>(descriptor.default_value));
  }
  const std::string_view unit = parameter_unit_label(descriptor.unit, language);
  // A parameter without a unit gets a template of its own, so no empty part is left between two
  // dots. The fields are filled by name, so a translation may put them in another order.
  std::string text(view_text(language, unit.empty()
                                           ? "{param} · current {value} · {scale}"
                                           : "{param} · current {value} · {unit} · {scale}"));
  text = variation_fill(text, "param", view_text(language, descriptor.label.text()));
  text = variation_fill(text, "value", synth::fmt_parameter_value(value));
  if (!unit.empty()) text = variation_fill(text, "unit", unit);
  text = variation_fill(text, "scale", parameter_scale_label(descriptor.scale, language));
  return text;
}

// The name gives way first when the window narrows: 720 leaves it 405, and below 475 it stays at
// 160, so the line may then run past the available width.
float variation_target_name_width(float available) { return std::max(available - 315.0f, 160.0f); }

ui::Response draw_variation_target_row(ui::Ui& ui, const VariationTargetRowFrame& frame,
                                       FrameOutput& output) {
  // A reference to the stored row: the check box and both fields below write into the form
  // directly, and there is no step that copies edits back.
  VariationTargetRow& row = frame.row;
  const ui::Rect start = ui.max_rect();
  const float available = start.width();
  const std::string key = row_key_text(row);
  const kit::Language language = frame.language;
  // Every text of the line is centred on the line's height, the check box's.
  const float line_height = control_line_height(ui);
  variation_row(ui, 6.0f, [&](ui::Ui& line) {
    const std::string vary = prefixed("variation-vary:", key);
    const ui::Response ticked =
        ui::checkbox(line, ui::Id::make(vary), row.selected, view_text(language, "Vary"));
    record_named_widget(output, vary, ticked);
    // The label may be cut to the name width, so hovering it shows the full text.
    const ui::Response name =
        variation_line(line, line.id().with("name"), row.label, kit::kit_theme_for_ui(line).text,
                       12.0f, variation_target_name_width(available), line_height);
    kit::detail::hover_text_show(line.ctx(), name, row.label);
    variation_line(line, line.id().with("min-label"), view_text(language, "Min"),
                   frame.summary_color, 11.0f, std::numeric_limits<float>::infinity(), line_height);
    variation_field(line, prefixed("variation-min:", key), row.minimum_text, 76.0f, output);
    variation_line(line, line.id().with("max-label"), view_text(language, "Max"),
                   frame.summary_color, 11.0f, std::numeric_limits<float>::infinity(), line_height);
    variation_field(line, prefixed("variation-max:", key), row.maximum_text, 76.0f, output);
  });
  // A row without a descriptor has no unit, scale or default to describe, so its label is repeated
  // as the summary.
  std::string summary = row.descriptor != nullptr
                            ? variation_target_summary(language, *row.descriptor, frame.values)
                            : row.label;
  const ui::Response response =
      variation_line(ui, ui.id().with("summary"), summary, frame.summary_color, 10.5f, available);
  // The rule sits in the gap between this row and the next, clear of both.
  const float y = std::max(ui.min_rect().max.y + 3.0f, start.min.y + kVariationTargetRowHeight);
  // The rule is painted without claiming space, so it adds nothing to the row's measured size.
  if (!ui.is_sizing_pass()) {
    ui.painter().line_segment({start.min.x, y}, {start.min.x + available, y},
                              ui::Stroke{1.0f, frame.line_color.linear_multiply(0.45f)});
  }
  // Covers the summary line only; the caller sets the rectangle of the whole row.
  return response;
}

void draw_variation_form(ui::Ui& ui, kit::Language language, VariationFormState& form, bool busy,
                         FrameOutput& output) {
  // The captioned fields and the button keep their own widths.
  variation_form_row_show(ui, [&](ui::Ui& framed, float) {
    variation_row(framed, 8.0f, [&](ui::Ui& line) {
      // `text` is a reference into the form, so the loop below edits the form itself. The table is
      // rebuilt each frame and must not outlive the call.
      struct Field {
        std::string_view name;
        std::string_view caption;
        float width;
        std::string& text;
      };
      const Field fields[] = {
          {"variation-seed", "Seed", 168.0f, form.seed_text},
          {"variation-amount", "Amount (0\u20131)", 56.0f, form.amount_text},
          {"variation-count", "Candidates", 42.0f, form.count_text},
      };
      for (const Field& field : fields) {
        // The caption's id has one part more than the field's name, which keeps the two apart
        // within the line.
        variation_line(line, line.id().with(field.name).with("caption"),
                       view_text(language, field.caption), kit::kit_theme_for_ui(line).text, 11.5f,
                       std::numeric_limits<float>::infinity(), control_line_height(line));
        variation_field(line, field.name, field.text, field.width, output);
      }
      kit::KitButton generate;
      generate.label = std::string(view_text(language, "Generate from current design"));
      generate.variant = kit::ButtonVariant::Primary;
      // Only the button is disabled while work is in progress; the fields stay editable for the
      // next run.
      line.ctx().begin_disabled(busy);
      const ui::Response clicked = kit::kit_button_show(line, generate);
      line.ctx().end_disabled();
      record_named_widget(output, "variation-generate", clicked);
      // Carries no values: the action only says that the button was clicked, and the settings stay
      // in the form.
      if (clicked.clicked) output.actions.push_back(app_action(AppActionKind::GenerateVariations));
    });
  });
}

void draw_variation_candidates(ui::Ui& ui, kit::Language language,
                               std::span<const std::size_t> change_counts, std::size_t& selected,
                               FrameOutput& output) {
  if (change_counts.empty()) return;
  const std::string_view shown = view_text(language, "{index} \u00b7 {count} changes");
  // One row each, the way a list of choices reads.
  for (std::size_t i = 0; i < change_counts.size(); ++i) {
    // The shown number counts from 1 and the widget name from 0, so the row that reads 1 is named
    // "variation-candidate:0".
    std::string text = variation_fill(shown, "index", std::to_string(i + 1));
    text = variation_fill(text, "count", std::to_string(change_counts[i]));
    std::string name = "variation-candidate:" + std::to_string(i);
    // The label is drawn before its click is handled, so a newly clicked row is highlighted from
    // the next frame on. Rows further down already compare with the new selection.
    const ui::Response response = ui::selectable_label(ui, ui::Id::make(name), selected == i, text);
    if (response.clicked) selected = i;
    // The name is moved away here, so this must stay its last use.
    record_named_widget_owned(output, std::move(name), response);
  }
}

void variations_window_body_show(ui::Ui& ui, const VariationsWindowInputs& inputs,
                                 VariationFormState& form, FrameOutput& output) {
  // The gap of 7 set here also enters the remaining height and the row steps of both lists, so
  // changing it moves their sizes too.
  ui.set_style(
      ui::rewrite_style(*ui.style(), [](ui::Style& s) { s.spacing.item_spacing.y = 7.0f; }));
  const kit::Language language = inputs.language;
  variation_caption(ui,
                    view_text(language,
                              "Choose the controls to vary and their physical ranges. Other "
                              "controls and sources stay fixed."),
                    11.5f);
  // Clear of the caption's descenders.
  ui.allocate({0.0f, 0.0f});
  draw_variation_form(ui, language, form, inputs.busy, output);
  // Counted before the target list is drawn, so a box ticked in this frame enters the preview in
  // the next one.
  const auto selected = static_cast<std::size_t>(
      std::count_if(form.targets.rows.begin(), form.targets.rows.end(),
                    [](const VariationTargetRow& row) { return row.selected; }));
  std::string preview(view_text(
      language, "Preview: {rate} Hz \u00b7 {quality} quality \u00b7 {count} controls selected"));
  preview = variation_fill(preview, "rate", std::to_string(inputs.sample_rate));
  preview = variation_fill(preview, "quality", render_quality_name(inputs.patch.quality));
  preview = variation_fill(preview, "count", std::to_string(selected));
  variation_caption(ui, preview, 11.0f);
  // Keeps room below the list for what follows it. A batch is tested first, so its 215 holds even
  // while busy. With 500 left and a batch the region is 285; with 300 left it would be 85 and is
  // raised to 160.
  const float reserve = inputs.batch != nullptr ? 215.0f : inputs.busy ? 28.0f : 6.0f;
  const float region = std::max(remaining_height(ui) - reserve, kTargetRegionMinimum);
  target_list_show(ui, inputs, form, region, output);
  if (inputs.busy) variation_caption(ui, view_text(language, "Preparing design\u2026"), 11.0f);
  // The section dereferences the batch, so this check must stay in front of it.
  if (inputs.batch != nullptr) candidate_section_show(ui, inputs, form, output);
}

void draw_variations_window(ui::Context& context, bool& open, const VariationsWindowInputs& inputs,
                            VariationFormState& form, FrameOutput& output) {
  if (!open) return;
  // Must come before drawing, so that the rows and their descriptors belong to the patch shown in
  // this frame. A closed window skips it and catches up when it is next drawn open.
  refresh_variation_form_rows(form, inputs.patch, inputs.sample_rate);
  const ui::Rect screen = context.screen_rect();
  const ui::Vec2 minimum{580.0f, 360.0f};
  // The size taken from the screen is held at the minimum or above: a screen of 1280 by 720 gives
  // 1216 by 624, while one 600 wide would give 536 and gets 580.
  const ViewWindowSizes sizes{
      {760.0f, 520.0f},
      minimum,
      {std::max(screen.width() - 64.0f, minimum.x), std::max(screen.height() - 96.0f, minimum.y)},
      ui::Vec2{48.0f, 64.0f}};
  const ui::Response response = view_window_show_sized(
      context, "variations-window", view_text(inputs.language, "design.variations"), sizes, open,
      [&](ui::Ui& body) { variations_window_body_show(body, inputs, form, output); });
  record_named_widget(output, "variations-window", response);
}

}  // namespace veltrane::app
