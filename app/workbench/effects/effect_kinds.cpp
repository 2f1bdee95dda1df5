// The effect kind table: one row per kind in stored order.
#include "app/workbench/effects/effect_kinds.hpp"

#include <array>
#include <string>

#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/factory/factory_sounds.hpp"

namespace veltrane::workbench {
namespace {

using fx::EffectKindId;
using kit::KitIcon;
using ui::Color32;

struct EffectKindRowData {
  KitIcon icon;
  Color32 accent;
  std::string_view short_name;  // empty: the display name
};

// By kind id; the display names come from the effect kind catalogue.
constexpr std::array<EffectKindRowData, fx::kEffectKindCount> kEffectKindRows{{
    {KitIcon::Plug, Color32::opaque(120, 132, 150), ""},                   // input
    {KitIcon::VolumeHigh, Color32::opaque(98, 160, 234), ""},              // gain
    {KitIcon::SlidersVertical, Color32::opaque(92, 178, 208), ""},         // mixer
    {KitIcon::SlidersHorizontal, Color32::opaque(88, 196, 160), ""},       // equalizer
    {KitIcon::Repeat, Color32::opaque(230, 170, 80), ""},                  // echo
    {KitIcon::Broadcast, Color32::opaque(156, 132, 236), ""},              // reverb
    {KitIcon::Columns, Color32::opaque(110, 190, 230), ""},                // stereo_width
    {KitIcon::Gauge, Color32::opaque(220, 120, 110), ""},                  // linked_bus_dynamics
    {KitIcon::Gauge, Color32::opaque(232, 110, 96), ""},                   // compressor
    {KitIcon::Activity, Color32::opaque(240, 140, 70), ""},                // soft_clipper
    {KitIcon::Waveform, Color32::opaque(120, 200, 190), ""},               // chorus
    {KitIcon::Spectrum, Color32::opaque(200, 150, 230), ""},               // phaser
    {KitIcon::RepeatOnce, Color32::opaque(236, 180, 90), ""},              // stereo_delay
    {KitIcon::Layers, Color32::opaque(150, 140, 240), ""},                 // room_reverb
    {KitIcon::Mic, Color32::opaque(210, 130, 150), ""},                    // de_esser
    {KitIcon::TrendingUp, Color32::opaque(230, 200, 90), ""},              // transient_shaper
    {KitIcon::LineChart, Color32::opaque(130, 210, 150), ""},              // stereo_tremolo
    {KitIcon::ArrowRight, Color32::opaque(110, 200, 210), ""},             // auto_pan
    {KitIcon::Wand, Color32::opaque(190, 160, 240), ""},                   // flanger
    {KitIcon::Droplet, Color32::opaque(240, 120, 90), ""},                 // saturation
    {KitIcon::Waveform, Color32::opaque(100, 210, 200), ""},               // stereo_chorus
    {KitIcon::Shield, Color32::opaque(226, 96, 96), ""},                   // true_peak_limiter
    {KitIcon::BarChart, Color32::opaque(96, 200, 170), ""},                // dynamic_equalizer
    {KitIcon::Rows, Color32::opaque(232, 120, 120), "Multiband"},          // multiband_compressor
    {KitIcon::Filter, Color32::opaque(140, 200, 120), "Expander"},         // expander
    {KitIcon::Refresh, Color32::opaque(220, 170, 110), "Rotary"},          // rotary_speaker
    {KitIcon::Spectrum, Color32::opaque(180, 140, 240), "Stereo phaser"},  // stereo_phaser
    {KitIcon::Layers, Color32::opaque(130, 150, 240), ""},                 // acoustic_room
    {KitIcon::Grid, Color32::opaque(236, 190, 100), ""},                   // pattern_delay
    {KitIcon::Activity, Color32::opaque(240, 130, 80), ""},                // harmonic_drive
    {KitIcon::TuningFork, Color32::opaque(200, 120, 200), "Resonance"},    // resonance_suppressor
    {KitIcon::Music, Color32::opaque(150, 180, 220), ""},                  // octave_synth
    {KitIcon::Columns, Color32::opaque(150, 200, 220), ""},                // stereo_detune
    {KitIcon::LineChart, Color32::opaque(160, 210, 150), ""},              // harmonic_tremolo
    {KitIcon::Filter, Color32::opaque(170, 190, 130), ""},                 // envelope_filter
}};

std::array<EffectKindStyle, fx::kEffectKindCount> build_effect_kind_styles() {
  std::array<EffectKindStyle, fx::kEffectKindCount> styles{};
  for (std::size_t i = 0; i < kEffectKindRows.size(); ++i) {
    styles[i].icon = kEffectKindRows[i].icon;
    styles[i].accent = kEffectKindRows[i].accent;
  }
  for (const sound::EffectKindCatalogueEntry& entry : sound::effect_kind_catalogue()) {
    styles[static_cast<std::size_t>(entry.kind.id())].display_name = entry.display_name;
  }
  for (std::size_t i = 0; i < kEffectKindRows.size(); ++i) {
    styles[i].short_name = kEffectKindRows[i].short_name.empty() ? styles[i].display_name
                                                                 : kEffectKindRows[i].short_name;
  }
  return styles;
}

}  // namespace

const EffectKindStyle& effect_kind_style(fx::EffectKindId kind) noexcept {
  static const std::array<EffectKindStyle, fx::kEffectKindCount> styles =
      build_effect_kind_styles();
  return styles[static_cast<std::size_t>(kind)];
}

std::string_view effect_slot_display_name(const kit::Catalogue& catalogue, fx::EffectKindId kind) {
  if (kind == EffectKindId::Input) return workbench_text(catalogue, "Synth input");
  const std::string_view name = effect_kind_style(kind).display_name;
  return workbench_text(catalogue, name.empty() ? std::string_view("Effect") : name);
}

std::string_view effect_slot_short_name(const kit::Catalogue& catalogue, fx::EffectKindId kind) {
  if (kind == EffectKindId::Input) return workbench_text(catalogue, "Synth input");
  const std::string_view name = effect_kind_style(kind).short_name;
  return workbench_text(catalogue, name.empty() ? std::string_view("Effect") : name);
}

std::string effect_node_caption(const kit::Catalogue& catalogue, const fx::EffectNodeSpec& node) {
  std::string text("#");
  text.append(std::to_string(node.id));
  text.append(" ");
  text.append(effect_slot_display_name(catalogue, node.kind.id()));
  return text;
}

std::string effect_node_description(const kit::Catalogue& catalogue,
                                    const fx::EffectNodeSpec& node) {
  std::string text = effect_node_caption(catalogue, node);
  text.append(" \u00b7 ");
  text.append(std::to_string(node.inputs.size()));
  return text;
}

ui::Response effect_slot_hover_label(ui::Ui& ui, const kit::Catalogue& catalogue,
                                     fx::EffectKindId kind, std::uint32_t node) {
  std::string text(effect_slot_display_name(catalogue, kind));
  text.append(" \u00b7 #");
  text.append(std::to_string(node));
  return fixed_width_label_cell(ui, ui.id().with("effect-slot-label").with(node), text,
                                ui.max_rect().width());
}

bool effect_kind_is_dedicated(fx::EffectKindId kind) noexcept {
  const auto n = static_cast<std::uint8_t>(kind);
  return n >= static_cast<std::uint8_t>(EffectKindId::MultibandCompressor) &&
         n <= static_cast<std::uint8_t>(EffectKindId::ResonanceSuppressor);
}

}  // namespace veltrane::workbench
