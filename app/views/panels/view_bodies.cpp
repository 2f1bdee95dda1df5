/*
 * Builds the text and draws the contents of several small cards: playback status, compiled
 * precisions, settings and version. The two information cards work in two steps, a function that
 * returns lines of text and a drawing function that shows them through view_label. The settings
 * and about bodies share fixed_width_body and place controls that the caller supplies as
 * functions. Nothing is kept between frames; the drawing works from the values passed in.
 */
#include "app/views/panels/view_bodies.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/views/panels/shell_frames.hpp"
#include "app/views/toolbar/shell_labels.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::app {
namespace {

constexpr float kBoundariesCardWidth = 340.0f;

std::string name_value(kit::Language language, std::string_view name, bool binary64) {
  return std::string(view_text(language, name)) + ": " +
         std::string(view_text(language, binary64 ? "64-bit" : "32-bit"));
}

// Fixes the content width to the available width, rows 8 apart.
void fixed_width_body(ui::Ui& ui, const std::function<void(ui::Ui&)>& content) {
  // The width is read from the parent before the child scope opens and then set as the child's
  // minimum, so short rows still span the whole body.
  const float width = ui.max_rect().width();
  ui.scope([&](ui::Ui& body) {
    body.set_style(
        ui::rewrite_style(*body.style(), [](ui::Style& s) { s.spacing.item_spacing.y = 8.0f; }));
    body.set_min_width(width);
    content(body);
  });
}

void boundaries_card_in(ui::Ui& ui, const SignalBoundaries& boundaries,
                        std::uint8_t memory_language) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // The left edge and the height come from the parent; the width is capped, so a parent 600 wide
  // gets a card 340 wide and one 250 wide gets 250.
  const ui::Rect outer = ui.max_rect();
  const ui::Rect card{outer.min,
                      {outer.min.x + std::min(outer.width(), kBoundariesCardWidth), outer.max.y}};
  float used = 0.0f;
  ui.scope(ui::Id::make("signal-boundaries-card"), card, [&](ui::Ui& body) {
    const std::vector<std::string> lines =
        signal_boundaries_lines(boundaries, view_language(memory_language));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool muted = i == 0 || i + 1 == lines.size();
      view_label(body, lines[i], muted ? theme.text_muted : theme.text, i == 0 ? 12.0f : 13.0f);
    }
    used = body.min_rect().is_valid() ? body.min_rect().height() : 0.0f;
  });
  ui.allocate({card.width(), used});
}

}  // namespace

std::vector<std::string> audio_status_lines(const PlaybackStatusView& status, bool running,
                                            kit::Language language) {
  std::vector<std::string> lines{status.status};
  // Stopped audio leaves just the status text; the counters below are not shown.
  if (!running) return lines;
  lines.emplace_back(view_text(language, "audio.running_help"));
  lines.push_back(std::to_string(status.sample_rate) + " Hz · " + std::to_string(status.voices) +
                  " / 8 voices");
  lines.push_back("Render block " + std::to_string(status.block_us[0]) + " / " +
                  std::to_string(status.block_us[1]) + " µs");
  if (status.buffer) {
    // Both counters are unsigned, so the comparison keeps the subtraction from wrapping: written
    // 400 and played 500 gives 0, not a huge number.
    const std::uint64_t buffered = status.buffer->written >= status.buffer->played
                                       ? status.buffer->written - status.buffer->played
                                       : 0;
    // Frames become milliseconds at the stream's rate: 2400 frames at 48000 Hz give 50.0. A rate
    // of 0 gives 0.0 instead of a division by zero.
    const double ms =
        status.sample_rate == 0 ? 0.0 : static_cast<double>(buffered) * 1000.0 / status.sample_rate;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", ms);
    lines.push_back("Output buffer " + std::string(text) + " ms · missed " +
                    std::to_string(status.buffer->missed) + " frames");
  }
  // With no device size or no sample rate the line is dropped, which also guards the division
  // below. Otherwise 480 latency frames at 48000 Hz read as 10.0 ms.
  if (status.device_buffer_frames != 0 && status.sample_rate != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f",
                  static_cast<double>(status.output_latency_frames) * 1000.0 / status.sample_rate);
    lines.push_back("Device buffer " + std::to_string(status.device_buffer_frames) +
                    " frames · latency " + std::string(text) + " ms");
  }
  return lines;
}

std::vector<std::string> signal_boundaries_lines(const SignalBoundaries& b,
                                                 kit::Language language) {
  std::vector<std::string> lines{std::string(view_text(language, "Compiled signal boundaries"))};
  const std::array<std::pair<std::string_view, const std::optional<bool>*>, 4> interface_rows{{
      {"Graph connections", &b.graph_connections},
      {"Effective controls", &b.effective_controls},
      {"Processor input", &b.processor_input},
      {"Processor output", &b.processor_output},
  }};
  // Rows appear in array order up to the first absent flag; with graph connections absent, none of
  // the four is shown. The waveform row is tested on its own below.
  for (const auto& [name, value] : interface_rows) {
    if (!value->has_value()) break;
    lines.push_back(name_value(language, name, **value));
  }
  if (b.oscillator_waveform) {
    lines.push_back(
        name_value(language, "Oscillator waveform before level", *b.oscillator_waveform));
  }
  lines.emplace_back(view_text(language,
                               "These are interface boundaries, not the precision of every "
                               "internal calculation. Live signals shows runtime values."));
  return lines;
}

// Lays the text out first, claims the size it came to, then paints inside the claimed rectangle,
// so wrapped text takes up its real height.
void view_label(ui::Ui& ui, std::string_view text, ui::Color32 color, float size) {
  ui::Painter painter = ui.painter();
  const ui::Fonts* fonts = painter.fonts();
  const float width = ui.max_rect().width();
  // Without fonts nothing can be measured, so one line is reserved at 1.3 times the size, 16.9 for
  // size 13, and nothing is painted. An unbounded width is claimed as 0 so that no infinite size
  // reaches the layout.
  if (fonts == nullptr) {
    ui.allocate({std::isfinite(width) ? width : 0.0f, size * 1.3f});
    return;
  }
  ui::TextLayout layout;
  if (std::isfinite(width) && width > 0.0f) layout.wrap_width = width;
  const auto galley =
      ui::layout_text(*fonts, text, ui::FontId{size, "proportional"}, color, layout);
  const ui::Rect rect = ui.allocate(galley->size);
  if (!ui.is_sizing_pass()) painter.galley(rect.min, galley);
}

void draw_audio_status_details(ui::Ui& ui, const PlaybackStatusView& status, bool running,
                               kit::Language language) {
  const ui::Color32 color = kit::kit_theme_for_ui(ui).text;
  for (const std::string& line : audio_status_lines(status, running, language)) {
    view_label(ui, line, color);
  }
}

void draw_signal_boundaries_card(ui::Ui& parent, const SignalBoundaries& boundaries,
                                 std::uint8_t memory_language) {
  parent.scope([&](ui::Ui& ui) { boundaries_card_in(ui, boundaries, memory_language); });
}

void draw_settings_body(ui::Ui& ui, const SettingsBodyCaptures& captures) {
  fixed_width_body(ui, [&](ui::Ui& body) {
    show_settings_row(body, kit::KitIcon::Monitor,
                      view_text(captures.language, "settings.appearance"), std::nullopt,
                      captures.appearance);
    kit::kit_separator_show(body);
    show_settings_row(body, static_cast<kit::KitIcon>(196),
                      kit::kit_catalog_text(captures.language, "language.label"),
                      view_text(captures.language, "settings.language_hint"),
                      captures.language_choice);
  });
}

std::string about_version_text(kit::Language language) {
  // The value is matched by name, so the catalogue text and this key must use the same
  // placeholder.
  const std::array<kit::CatalogueValue, 1> values{{{"version", kProgramVersion}}};
  return kit::catalog_format_text(view_text(language, "about.version"), values);
}

void draw_about_body(ui::Ui& ui, kit::Language language, const RowControl& control) {
  fixed_width_body(ui, [&](ui::Ui& body) {
    show_settings_row(body, static_cast<kit::KitIcon>(193), about_version_text(language),
                      std::nullopt, control);
  });
}

}  // namespace veltrane::app
