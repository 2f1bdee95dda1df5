// The oscilloscope card: the decisions first (status, checks, peak), then
// the painting in the order the card is layered.
#include "app/workbench/panels/oscilloscope.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

// Turns one block of captured stereo output into a card with a grid, two traces and short texts.
// On each call output_oscilloscope_show gets from block_age how long the block's identity has
// stood still, hands that age and the card's size to oscilloscope_view, and paints what the
// returned view allows. The only state kept between frames is the ScopeProgress record in the
// context's temporary memory. The snapshot pointer may be null, so its contents are read only once
// scope_snapshot_valid has accepted it, directly or through view.valid and view.traces.
constexpr Color32 kLeft = Color32::from_premultiplied(0x53, 0xC9, 0xD0, 0xFF);
// This is kRightLegend at about 70% opacity with the colour bytes already multiplied: 0xDC × 0xB3
// / 0xFF gives 0x9A. Change the two together, or the legend letter no longer matches its trace.
constexpr Color32 kRight = Color32::from_premultiplied(0x9A, 0x7A, 0x4A, 0xB3);
constexpr Color32 kRightLegend = Color32::from_premultiplied(0xDC, 0xAE, 0x69, 0xFF);
constexpr Color32 kActiveDot = Color32::from_premultiplied(0x34, 0xD3, 0x99, 0xFF);
constexpr Color32 kWarning = Color32::from_premultiplied(0xEB, 0x8B, 0x71, 0xFF);
constexpr Color32 kDarkBackground = Color32::from_premultiplied(0x0A, 0x0D, 0x13, 0xFF);
constexpr Color32 kDarkOutline = Color32::from_premultiplied(0x28, 0x32, 0x42, 0xFF);
// White at 12/255 opacity; premultiplied, so all four bytes are equal.
constexpr Color32 kDarkHighlight = Color32::from_premultiplied(0x0C, 0x0C, 0x0C, 0x0C);
constexpr Color32 kDarkTitle = Color32::from_premultiplied(0xC8, 0xD4, 0xE4, 0xFF);
constexpr Color32 kLightBackground = Color32::from_premultiplied(0xEF, 0xF3, 0xF8, 0xFF);

constexpr std::string_view kTooltip =
    "Actual stereo output. L is cyan, R is amber. The vertical scale stays at ±1; the waveform "
    "is never enlarged automatically.";

struct AppText {
  std::string_view key;
  std::string_view english;
  std::string_view chinese;
};
constexpr std::array<AppText, 4> kAppTexts{{
    {"scope.output", "Output monitor", "输出监测"},
    {"scope.waiting", "Waiting for audio", "等待音频"},
    {"scope.stopped", "Audio stopped", "音频已停止"},
    {"scope.stale", "No new audio", "暂无新音频"},
}};

// An unknown key comes back as its own text, so a missing entry shows on the card instead of
// failing. The view then refers to the caller's characters, not to the static table.
std::string_view app_text(const kit::Catalogue& catalogue, std::string_view key) {
  for (const AppText& text : kAppTexts) {
    if (text.key == key) return catalogue_is_chinese(catalogue) ? text.chinese : text.english;
  }
  return key;
}

// Colour × f on all four premultiplied bytes, rounded and clamped.
Color32 scope_scaled(Color32 c, float f) {
  // Scaling alpha along with the colour keeps the result a valid premultiplied colour, so a factor
  // below 1 fades it rather than darkening it. With f = 0.22 an opaque alpha of 255 becomes 56.
  const auto one = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * f + 0.5f, 0.0f, 255.0f));
  };
  return Color32::from_premultiplied(one(c.r), one(c.g), one(c.b), one(c.a));
}

// The block's identity and when it last changed, kept per scope.
struct ScopeProgress {
  // Empty while there is no valid block, which counts as an identity of its own: losing or
  // regaining the block also restarts the age.
  std::optional<std::array<std::uint64_t, 3>> key;
  double changed_at = 0.0;
};

// Returns the seconds since the block's identity last changed, and 0 on the first call or on the
// frame of a change. If sequence 7 is first seen at 2.0 s and is still there at 2.4 s, the age is
// 0.4 s, past the 0.35 s stale limit.
double block_age(ui::Context& context, ui::Id id, const OutputScopeInput& input) {
  std::optional<std::array<std::uint64_t, 3>> key;
  if (scope_snapshot_valid(input.snapshot)) {
    key = std::array<std::uint64_t, 3>{input.snapshot->generation, input.snapshot->sequence,
                                       input.snapshot->sample_rate};
  }
  const double now = context.time();
  const ui::Id progress_id = id.with("scope-progress");
  std::optional<ScopeProgress> progress = context.memory().get_temp<ScopeProgress>(progress_id);
  if (!progress || progress->key != key) progress = ScopeProgress{key, now};
  context.memory().insert_temp(progress_id, *progress);
  return now - progress->changed_at;
}

ui::FontId scope_font(float size) { return ui::FontId{size, "proportional"}; }

void paint_grid(ui::Painter& painter, Rect plot, Color32 muted, float g) {
  for (const float q : {0.25f, 0.5f, 0.75f}) {
    // Both axes use the same fractions, so the horizontal lines stand at +0.5, 0 and -0.5 of the
    // scale, and only the zero line is heavier.
    const float x = plot.min.x * (1.0f - q) + plot.max.x * q;
    painter.line_segment({x, plot.min.y}, {x, plot.max.y}, {0.5f, scope_scaled(muted, g)});
    const float y = plot.min.y * (1.0f - q) + plot.max.y * q;
    const bool middle = std::abs(q - 0.5f) < 0.01f;
    painter.line_segment({plot.min.x, y}, {plot.max.x, y},
                         middle ? ui::Stroke{0.75f, scope_scaled(muted, 0.32f)}
                                : ui::Stroke{0.5f, scope_scaled(muted, g)});
  }
  const ui::FontId mono{10.0f, "monospace"};
  const kit::KitAnchor right_middle{kit::KitAlign::Max, kit::KitAlign::Center};
  const float x = plot.min.x - 7.0f;
  kit::kit_paint_centered_text(painter, {x, plot.min.y}, right_middle, "+1", mono, muted);
  kit::kit_paint_centered_text(painter, {x, (plot.min.y + plot.max.y) / 2.0f}, right_middle, "0",
                               mono, muted);
  kit::kit_paint_centered_text(painter, {x, plot.max.y}, right_middle, "\u22121", mono, muted);
}

void paint_channel(ui::Painter& painter, Rect plot, const std::array<float, 256>& samples,
                   Color32 color, bool dark) {
  const float middle = (plot.min.y + plot.max.y) / 2.0f;
  const float half = (plot.max.y - plot.min.y) / 2.0f;
  const auto point = [&](std::size_t i) {
    // Samples beyond full scale are flattened at the plot's edge; the card reports them through
    // the warning text, not through the trace.
    const float v = std::clamp(samples[i], -1.0f, 1.0f);
    // 256 samples span 255 gaps, so index 0 falls on the left edge and index 255 on the right.
    // Screen y grows downwards, hence the subtraction: +1 lands on the top edge.
    return Vec2{plot.min.x + (static_cast<float>(i) / 255.0f) * (plot.max.x - plot.min.x),
                middle - v * half};
  };
  // Each run of finite samples is one line, its joins shared: a sample
  // that is not a number breaks the trace there.
  std::vector<Vec2> run;
  run.reserve(samples.size());
  const auto draw_run = [&] {
    // A lone finite sample between two breaks has no segment to draw and leaves no mark.
    if (run.size() >= 2) {
      // The wide faint line goes first so that it glows behind the thin one, and because the
      // second call may move the points away.
      if (dark) painter.line(run, {3.4f, scope_scaled(color, 0.22f)});
      painter.line(std::move(run), {1.5f, color});
    }
    // After a move the vector's contents are unspecified; clearing makes it empty again for the
    // next run.
    run.clear();
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!std::isfinite(samples[i])) {
      draw_run();
      continue;
    }
    run.push_back(point(i));
  }
  // The last run has no breaking sample after it, so it must be drawn here. With all samples
  // finite this is the only drawing call.
  draw_run();
}

}  // namespace

bool scope_snapshot_valid(const audio_device::ScopeSnapshot* snapshot) {
  // The null test has to stay first, since the later terms read through the pointer.
  return snapshot != nullptr && snapshot->generation != 0 && snapshot->sequence != 0 &&
         snapshot->sample_rate >= audio_device::kScopeMinSampleRate &&
         snapshot->sample_rate <= audio_device::kScopeMaxSampleRate &&
         snapshot->layout == audio_device::kScopeLayoutPlanarStereo;
}

OscilloscopeView oscilloscope_view(const OutputScopeInput& input, double age, float width,
                                   float height, const kit::Catalogue& catalogue) {
  OscilloscopeView view;
  view.valid = scope_snapshot_valid(input.snapshot);
  view.stale = age > kScopeStaleSeconds;
  // The margins are those of the plot rectangle in output_oscilloscope_show: 30 + 12 across and 30
  // + 22 down. Change them in both places.
  view.has_plot = width - 42.0f > 0.0f && height - 52.0f > 0.0f;
  // The order is the precedence: a stopped capture hides the other two reasons, and a missing
  // block is reported as waiting even when its age is past the stale limit.
  if (!input.active) {
    view.status = std::string(app_text(catalogue, "scope.stopped"));
  } else if (!view.valid) {
    view.status = std::string(app_text(catalogue, "scope.waiting"));
  } else if (view.stale) {
    view.status = std::string(app_text(catalogue, "scope.stale"));
  }
  if (!view.valid) return view;
  const audio_device::ScopeSnapshot& block = *input.snapshot;
  // The traces do not depend on input.active, so after a stop the last block stays drawn under the
  // status until it turns stale.
  view.traces = view.has_plot && !view.stale;
  if (width >= 140.0f) {
    const double rate = std::max<double>(block.sample_rate, 1.0);
    // At 48000 Hz the 256 frames last 5.33 ms, shown as "5.3 ms".
    view.window_length = fmt::format("{:.1f} ms", 256.0 / rate * 1000.0);
  }
  bool invalid = false;
  bool over = false;
  float peak = 0.0f;
  for (const auto* channel : {&block.left, &block.right}) {
    for (const float sample : *channel) {
      if (!std::isfinite(sample)) {
        invalid = true;
        // Skipping the sample keeps infinities and NaN out of the peak, while the scan goes on
        // through both channels.
        continue;
      }
      over = over || std::abs(sample) > 1.0f;
      peak = std::max(peak, std::abs(sample));
    }
  }
  // An invalid sample outranks an over-range one, and either replaces the peak. The warnings
  // appear at any width and for a stale block too; the peak needs 240 points and a fresh block. A
  // peak of 0.5 reads "-6.0".
  if (invalid) {
    view.warning = std::string(workbench_text(catalogue, "Invalid audio sample"));
  } else if (over) {
    view.warning = "> 0 dBFS";
  } else if (width >= 240.0f && !view.stale) {
    // A peak below the silence floor reads as -inf rather than as "-476.4".
    const std::string value = peak >= audio_device::kScopeSilenceFloor
                                  ? fmt::format("{:.1f}", 20.0 * std::log10(peak))
                                  : std::string("\u2212\u221E");
    std::string text(workbench_text(catalogue, "Peak {value} dBFS"));
    const std::size_t at = text.find("{value}");
    // 7 is the length of "{value}". A text without the placeholder is shown unchanged.
    if (at != std::string::npos) text.replace(at, 7, value);
    view.peak = std::move(text);
  }
  return view;
}

ui::Response output_oscilloscope_show(ui::Ui& ui, const OutputScopeInput& input, float width,
                                      float height) {
  ui::Context& context = ui.ctx();
  const Rect max = ui.max_rect();
  // The room left is what lies below the content already laid out, cut to the clip rectangle. When
  // nothing remains, the card shrinks to zero size.
  const Rect visible = Rect{{max.min.x, ui.min_rect().max.y}, max.max}.intersect(ui.clip_rect());
  const float shown_width =
      std::floor(std::min(width, visible.is_valid() ? std::max(visible.width(), 0.0f) : 0.0f));
  const float shown_height =
      std::floor(std::min(height, visible.is_valid() ? std::max(visible.height(), 0.0f) : 0.0f));
  const Rect rect = ui.allocate({std::max(shown_width, 0.0f), std::max(shown_height, 0.0f)});
  const ui::Id id = ui.id().with("output-oscilloscope");
  ui::Response response = context.interact(rect, id, ui::Sense::hover());
  const double age = block_age(context, id, input);
  const kit::Catalogue catalogue = workbench_catalogue(context);
  const OscilloscopeView view =
      oscilloscope_view(input, age, rect.width(), rect.height(), catalogue);
  // While it shows sound that still arrives the monitor asks for the next
  // frame; once its block is silent, or no new block came for the stale
  // time, its picture holds still and it asks for none.
  if (input.active && view.valid && !view.stale &&
      !audio_device::scope_snapshot_silent(*input.snapshot)) {
    // These frames also let the age run past the stale limit when blocks stop coming, so the stale
    // text can appear.
    context.request_repaint();
  }
  // A sizing pass still allocates the space and updates the block's age; only the painting is
  // skipped.
  if (!ui.is_sizing_pass()) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
    ui::Painter painter = ui.painter().with_clip_rect(rect);
    const float x0 = rect.min.x;
    const float y0 = rect.min.y;
    const float x1 = rect.max.x;
    const float y1 = rect.max.y;
    float g = 0.18f;
    if (theme.dark) {
      painter.rect_filled(rect, ui::CornerRadius::same(8.0f), kDarkBackground);
      painter.rect_stroke(rect, ui::CornerRadius::same(8.0f), {1.0f, kDarkOutline});
      painter.rect_filled(
          Rect::from_min_size({x0 + 1.0f, y0 + 1.0f}, {std::max(x1 - x0 - 2.0f, 0.0f), 1.5f}), {},
          kDarkHighlight);
      g = 0.22f;
    } else {
      painter.rect_filled(rect, ui::CornerRadius::same(8.0f), kLightBackground);
      painter.rect_stroke(rect, ui::CornerRadius::same(8.0f), {1.0f, theme.border});
    }
    // A 300 × 150 card gets a 258 × 98 plot.
    const Rect plot{{x0 + 30.0f, y0 + 30.0f}, {x1 - 12.0f, y1 - 22.0f}};
    if (view.has_plot) paint_grid(painter, plot, theme.text_muted, g);
    painter.circle({x0 + 14.0f, y0 + 15.0f}, 3.2f,
                   input.active ? kActiveDot : scope_scaled(theme.text_muted, 0.45f), {});
    const kit::KitAnchor top_left{kit::KitAlign::Min, kit::KitAlign::Min};
    kit::kit_paint_centered_text(painter, {x0 + 23.0f, y0 + 9.0f}, top_left,
                                 app_text(catalogue, "scope.output"), scope_font(11.5f),
                                 theme.dark ? kDarkTitle : theme.text);
    if (view.traces) {
      // The tighter clip keeps line width and glow at ±1 inside the plot. Right is painted first,
      // so left lies on top where they cross.
      ui::Painter traces = painter.with_clip_rect(plot);
      paint_channel(traces, plot, input.snapshot->right, kRight, theme.dark);
      paint_channel(traces, plot, input.snapshot->left, kLeft, theme.dark);
    }
    const kit::KitAnchor top_right{kit::KitAlign::Max, kit::KitAlign::Min};
    const kit::KitAnchor bottom_right{kit::KitAlign::Max, kit::KitAlign::Max};
    const kit::KitAnchor bottom_left{kit::KitAlign::Min, kit::KitAlign::Max};
    if (view.window_length) {
      kit::kit_paint_centered_text(painter, {plot.max.x, y0 + 9.0f}, top_right, *view.window_length,
                                   scope_font(11.0f), theme.text_muted);
    }
    if (view.warning) {
      kit::kit_paint_centered_text(painter, {plot.max.x, y1 - 5.0f}, bottom_right, *view.warning,
                                   scope_font(11.0f), kWarning);
    } else if (view.peak) {
      kit::kit_paint_centered_text(painter, {plot.max.x, y1 - 5.0f}, bottom_right, *view.peak,
                                   scope_font(11.0f), theme.text_muted);
    }
    kit::kit_paint_centered_text(painter, {x0 + 12.0f, y1 - 5.0f}, bottom_left, "L",
                                 scope_font(11.5f), kLeft);
    kit::kit_paint_centered_text(painter, {x0 + 42.0f, y1 - 5.0f}, bottom_left, "R",
                                 scope_font(11.5f), kRightLegend);
    // Painted last so that the status stays readable over the grid and any traces.
    if (view.status) {
      kit::kit_paint_centered_text(painter, plot.center(),
                                   {kit::KitAlign::Center, kit::KitAlign::Center}, *view.status,
                                   scope_font(13.0f), theme.text_muted);
    }
  }
  kit::detail::hover_text_show(context, response, workbench_text(catalogue, kTooltip));
  return response;
}

}  // namespace veltrane::workbench
