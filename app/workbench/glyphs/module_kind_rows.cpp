// The workbench rows of the node kinds, with the captions and glyph painters
// that depend on a kind's mode bytes.
#include "app/workbench/glyphs/module_kind_rows.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <numbers>

#include "app/state/shell/gui_memory_state.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

using T = synth::NodeKindTag;
using synth::Waveform;

// Accents on the dark theme.
constexpr Color32 kSource = Color32::opaque(0x2D, 0xD4, 0xBF);
constexpr Color32 kShaper = Color32::opaque(0xF5, 0x9E, 0x0B);
constexpr Color32 kModulator = Color32::opaque(0xA7, 0x8B, 0xFA);
constexpr Color32 kOutputAccent = Color32::opaque(0x34, 0xD3, 0x99);

constexpr ui::Color32 style_colour(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb), 255};
}

// Palette row styles.
constexpr ModuleRowStyle kOscillatorRow{102, style_colour(0x38BDF8)};
constexpr ModuleRowStyle kFilterRow{103, style_colour(0x34D399)};
constexpr ModuleRowStyle kSampleRow{159, style_colour(0xA78BFA)};
constexpr ModuleRowStyle kModulatorRow{177, style_colour(0xF59E0B)};
constexpr ModuleRowStyle kUtilityRow{166, style_colour(0x94A3B8)};
constexpr ModuleRowStyle kNoiseRow{114, style_colour(0xFB923C)};
constexpr ModuleRowStyle kSequencerRow{124, style_colour(0xF472B6)};
constexpr ModuleRowStyle kOutputRow{122, style_colour(0xEF6C42)};

Waveform waveform_of(std::uint8_t byte) {
  return byte <= 3 ? static_cast<Waveform>(byte) : Waveform::Sine;
}

const char* waveform_text(Waveform waveform) {
  static constexpr std::array<const char*, 4> kNames{"Sine", "Saw", "Pulse", "Triangle"};
  return kNames[static_cast<std::size_t>(waveform)];
}

// The LFO's shapes drawn as the oscillator's: option 1 is the triangle.
Waveform lfo_waveform(std::uint8_t mode) { return mode == 1 ? Waveform::Triangle : Waveform::Sine; }

std::string waveform_caption(ModuleKindWord kind) {
  return fmt::format("{} waveform", waveform_text(waveform_of(module_kind_mode(kind))));
}
std::string base_shape_caption(ModuleKindWord kind) {
  return fmt::format("{} waveform", waveform_text(waveform_of(module_kind_base_shape(kind))));
}
std::string lfo_caption(ModuleKindWord kind) {
  return fmt::format("{} waveform", waveform_text(lfo_waveform(module_kind_mode(kind))));
}
std::string partials_caption(ModuleKindWord kind) {
  return fmt::format("{} partials", module_kind_mode(kind));
}
std::string filter_caption(ModuleKindWord kind) {
  static constexpr std::array<const char*, 3> kModes{"Lowpass", "Bandpass", "Highpass"};
  const std::uint8_t mode = module_kind_mode(kind);
  return fmt::format("{} mode", kModes[mode <= 2 ? mode : 0]);
}
std::string ladder_caption(ModuleKindWord kind) {
  return fmt::format("{} mode", module_kind_mode(kind) == 1 ? "Highpass" : "Lowpass");
}

float curve_middle(const Rect& rect) { return (rect.min.y + rect.max.y) / 2.0f; }
float curve_bottom(const Rect& rect) { return rect.max.y - 2.0f; }

void wave_glyph(const ModuleGlyphCall& c, Waveform waveform) {
  draw_wave_shape_icon(c.painter, c.rect, c.accent, c.dark, waveform);
}
void oscillator_glyph(const ModuleGlyphCall& c) {
  wave_glyph(c, waveform_of(module_kind_mode(c.kind)));
}
// The oscillator's wave with the sync line near its start.
void sync_oscillator_glyph(const ModuleGlyphCall& c) {
  oscillator_glyph(c);
  const float x = c.rect.min.x + 0.16f * c.rect.width();
  c.painter.line_segment({x, c.rect.min.y + 0.08f * c.rect.height()},
                         {x, c.rect.min.y + 0.92f * c.rect.height()}, {1.6f, c.accent});
}
void unison_glyph(const ModuleGlyphCall& c) {
  wave_glyph(c, waveform_of(module_kind_base_shape(c.kind)));
}
void fm_operator_glyph(const ModuleGlyphCall& c) { wave_glyph(c, Waveform::Sine); }
void lfo_glyph(const ModuleGlyphCall& c) { wave_glyph(c, lfo_waveform(module_kind_mode(c.kind))); }
void multi_wave_glyph(const ModuleGlyphCall& c) {
  draw_four_waves_icon(c.painter, c.rect, c.accent, c.dark);
}
void wavefolder_glyph(const ModuleGlyphCall& c) {
  draw_wavefolder_icon(c.painter, c.rect, c.accent, c.dark);
}
void comb_glyph(const ModuleGlyphCall& c) { draw_comb_icon(c.painter, c.rect, c.accent, c.dark); }
void partials_glyph(const ModuleGlyphCall& c) {
  draw_partials_icon(c.painter, c.rect, c.accent, c.dark);
}

void curve_to_middle(const ModuleGlyphCall& c, std::span<const Vec2> points) {
  draw_fixed_curve_icon(c.painter, c.rect, c.accent, c.dark, points, curve_middle(c.rect));
}
void curve_to_bottom(const ModuleGlyphCall& c, std::span<const Vec2> points) {
  draw_fixed_curve_icon(c.painter, c.rect, c.accent, c.dark, points, curve_bottom(c.rect));
}

void wavetable_glyph(const ModuleGlyphCall& c) {
  static constexpr Vec2 kFrame[] = {{0.0f, 0.55f}, {0.2f, 0.15f}, {0.4f, 0.52f},
                                    {0.6f, 0.22f}, {0.8f, 0.82f}, {1.0f, 0.55f}};
  curve_to_middle(c, kFrame);
}
void constant_glyph(const ModuleGlyphCall& c) {
  static constexpr Vec2 kLevel[] = {{0.06f, 0.5f}, {0.94f, 0.5f}};
  curve_to_bottom(c, kLevel);
}
// The ADSR curve with its three inner corners marked.
void envelope_glyph(const ModuleGlyphCall& c) {
  static constexpr Vec2 kAdsr[] = {
      {0.04f, 0.88f}, {0.22f, 0.14f}, {0.44f, 0.48f}, {0.74f, 0.48f}, {0.96f, 0.88f}};
  curve_to_bottom(c, kAdsr);
  if (c.rect.height() < 20.0f) return;
  for (int i = 1; i <= 3; ++i) {
    const Vec2 corner{c.rect.min.x + kAdsr[i].x * c.rect.width(),
                      c.rect.min.y + kAdsr[i].y * c.rect.height()};
    c.painter.circle(corner, 2.1f, c.accent, {});
  }
}
void contour_glyph(const ModuleGlyphCall& c) {
  static constexpr Vec2 kContour[] = {{0.04f, 0.88f}, {0.14f, 0.88f}, {0.28f, 0.14f},
                                      {0.42f, 0.14f}, {0.58f, 0.48f}, {0.78f, 0.48f},
                                      {0.96f, 0.88f}};
  curve_to_bottom(c, kContour);
}
void trigger_delay_glyph(const ModuleGlyphCall& c) {
  static constexpr Vec2 kPulses[] = {{0.04f, 0.82f}, {0.16f, 0.82f}, {0.16f, 0.22f}, {0.3f, 0.22f},
                                     {0.3f, 0.82f},  {0.56f, 0.82f}, {0.56f, 0.22f}, {0.7f, 0.22f},
                                     {0.7f, 0.82f},  {0.96f, 0.82f}};
  curve_to_bottom(c, kPulses);
}
void noise_glyph(const ModuleGlyphCall& c) {
  static constexpr Vec2 kNoise[] = {{0.02f, 0.5f},  {0.12f, 0.18f}, {0.24f, 0.76f},
                                    {0.36f, 0.3f},  {0.48f, 0.86f}, {0.6f, 0.16f},
                                    {0.74f, 0.68f}, {0.86f, 0.24f}, {0.98f, 0.5f}};
  curve_to_middle(c, kNoise);
}
// Option 1 is the bandpass, option 2 the highpass.
void filter_glyph(const ModuleGlyphCall& c) {
  const std::uint8_t mode = module_kind_mode(c.kind);
  if (mode == 1) {
    draw_bandpass_icon(c.painter, c.rect, c.accent, c.dark);
  } else {
    draw_filter_icon(c.painter, c.rect, c.accent, c.dark, mode == 2);
  }
}
void ladder_glyph(const ModuleGlyphCall& c) {
  draw_filter_icon(c.painter, c.rect, c.accent, c.dark, module_kind_mode(c.kind) == 1);
}
void lowpass_glyph(const ModuleGlyphCall& c) {
  draw_filter_icon(c.painter, c.rect, c.accent, c.dark, false);
}
void mixer_glyph(const ModuleGlyphCall& c) { draw_mixer_icon(c.painter, c.rect, c.accent, c.dark); }
void unit_delay_glyph(const ModuleGlyphCall& c) {
  draw_unit_delay_icon(c.painter, c.rect, c.accent, c.dark);
}
// The meter pulses while audio is live.
void output_glyph(const ModuleGlyphCall& c) {
  const bool live = app::audio_live_from_memory(c.context);
  const float phase = kit::kit_animation_cycle_phase(
      1.8, c.context, ui::Id::make("vt-output-vu-pulse"), false, live);
  const float pulse = live ? 0.08f * std::sin(2.0f * std::numbers::pi_v<float> * phase) : 0.0f;
  draw_output_meter_icon(c.painter, c.rect, c.accent, c.dark, pulse);
}
void function_glyph(const ModuleGlyphCall& c) {
  draw_mseg_label_icon(c.painter, c.rect, c.accent, c.dark);
}

constexpr std::array<ModuleKindRow, synth::kNodeKindCount> kRows{{
    {.tag = T::Performance, .palette = kUtilityRow, .chinese_label = "演奏"},
    {.tag = T::Oscillator,
     .accent = kSource,
     .palette = kOscillatorRow,
     .mode_caption = waveform_caption,
     .glyph = oscillator_glyph,
     .chinese_label = "振荡器"},
    {.tag = T::SyncOscillator,
     .accent = kSource,
     .palette = kOscillatorRow,
     .mode_caption = waveform_caption,
     .glyph = sync_oscillator_glyph,
     .chinese_label = "同步振荡器"},
    {.tag = T::MultiWaveOscillator,
     .accent = kSource,
     .palette = kOscillatorRow,
     .caption = "Four waves from one phase clock",
     .glyph = multi_wave_glyph,
     .chinese_label = "多波形振荡器"},
    {.tag = T::Wavefolder,
     .accent = kShaper,
     .palette = kOscillatorRow,
     .caption = "Static wavefolder transfer",
     .glyph = wavefolder_glyph,
     .chinese_label = "波形折叠器"},
    {.tag = T::CombResonator,
     .accent = kShaper,
     .palette = kFilterRow,
     .caption = "Configured comb loop response",
     .glyph = comb_glyph,
     .chinese_label = "梳状共鸣器"},
    {.tag = T::Unison,
     .accent = kSource,
     .palette = kOscillatorRow,
     .mode_caption = base_shape_caption,
     .glyph = unison_glyph,
     .chinese_label = "齐奏"},
    {.tag = T::FmOperator,
     .accent = kSource,
     .palette = kSampleRow,
     .glyph = fm_operator_glyph,
     .chinese_label = "调频算子"},
    {.tag = T::Additive,
     .accent = kSource,
     .palette = kOscillatorRow,
     .mode_caption = partials_caption,
     .glyph = partials_glyph,
     .chinese_label = "加法合成"},
    {.tag = T::Wavetable,
     .accent = kSource,
     .palette = kOscillatorRow,
     .glyph = wavetable_glyph,
     .chinese_label = "波表"},
    {.tag = T::Lfo,
     .accent = kModulator,
     .palette = kModulatorRow,
     .mode_caption = lfo_caption,
     .glyph = lfo_glyph,
     .chinese_label = "低频振荡器"},
    {.tag = T::Envelope,
     .accent = kModulator,
     .palette = kModulatorRow,
     .caption = "ADSR envelope",
     .glyph = envelope_glyph,
     .chinese_label = "包络"},
    {.tag = T::Filter,
     .accent = kShaper,
     .palette = kFilterRow,
     .mode_caption = filter_caption,
     .glyph = filter_glyph,
     .chinese_label = "滤波器"},
    {.tag = T::StateVariableFilter,
     .accent = kShaper,
     .palette = kFilterRow,
     .caption = "Multiple filter outputs",
     .glyph = lowpass_glyph,
     .chinese_label = "状态变量滤波器"},
    {.tag = T::LadderFilter,
     .accent = kShaper,
     .palette = kFilterRow,
     .mode_caption = ladder_caption,
     .glyph = ladder_glyph,
     .chinese_label = "梯形滤波器"},
    {.tag = T::FilterBank,
     .accent = kShaper,
     .palette = kFilterRow,
     .glyph = lowpass_glyph,
     .chinese_label = "滤波器组"},
    {.tag = T::Mixer, .palette = kUtilityRow, .glyph = mixer_glyph, .chinese_label = "混音器"},
    {.tag = T::Vca, .palette = kUtilityRow, .chinese_label = "压控放大器"},
    {.tag = T::Math, .palette = kUtilityRow, .chinese_label = "运算"},
    {.tag = T::Noise,
     .accent = kSource,
     .palette = kNoiseRow,
     .glyph = noise_glyph,
     .chinese_label = "噪声"},
    {.tag = T::ColoredNoise,
     .accent = kSource,
     .palette = kNoiseRow,
     .glyph = noise_glyph,
     .chinese_label = "有色噪声"},
    {.tag = T::PhysicalNoise,
     .accent = kSource,
     .palette = kNoiseRow,
     .glyph = noise_glyph,
     .chinese_label = "物理噪声"},
    {.tag = T::SampleHold, .accent = kModulator, .palette = kNoiseRow, .chinese_label = "采样保持"},
    {.tag = T::SampleHoldBank,
     .accent = kModulator,
     .palette = kNoiseRow,
     .chinese_label = "采样保持组"},
    {.tag = T::TriggerDelay,
     .palette = kSequencerRow,
     .glyph = trigger_delay_glyph,
     .chinese_label = "触发延迟"},
    {.tag = T::Slew, .accent = kModulator, .palette = kModulatorRow, .chinese_label = "滑移"},
    {.tag = T::StepSequencer,
     .accent = kModulator,
     .palette = kSequencerRow,
     .chinese_label = "步进音序器"},
    {.tag = T::MusicalClock, .palette = kSequencerRow, .chinese_label = "音乐时钟"},
    {.tag = T::SequentialSwitch, .palette = kNoiseRow, .chinese_label = "顺序开关"},
    {.tag = T::ControlSequencer,
     .accent = kModulator,
     .palette = kSequencerRow,
     .chinese_label = "控制音序器"},
    {.tag = T::UnitDelay,
     .palette = kUtilityRow,
     .caption = "One sample of delay",
     .glyph = unit_delay_glyph,
     .chinese_label = "单位延迟"},
    {.tag = T::Constant, .palette = kUtilityRow, .glyph = constant_glyph, .chinese_label = "常量"},
    {.tag = T::Output,
     .accent = kOutputAccent,
     .palette = kOutputRow,
     .glyph = output_glyph,
     .chinese_label = "输出"},
    {.tag = T::ContourEnvelope,
     .accent = kModulator,
     .palette = kModulatorRow,
     .caption = "Delay, attack, hold, decay, sustain and release",
     .glyph = contour_glyph,
     .chinese_label = "轮廓包络"},
    {.tag = T::FunctionGenerator,
     .accent = kModulator,
     .palette = kModulatorRow,
     .caption = "Function generator \u00b7 configured curve requires a known host rate",
     .glyph = function_glyph,
     .chinese_label = "函数发生器"},
    {.tag = T::SpectralMorph,
     .accent = kSource,
     .palette = kOscillatorRow,
     .mode_caption = partials_caption,
     .glyph = partials_glyph,
     .chinese_label = "频谱变形"},
    {.tag = T::SamplePlayer,
     .accent = kSource,
     .palette = kSampleRow,
     .chinese_label = "采样播放器"},
    {.tag = T::Granular, .accent = kSource, .palette = kSampleRow, .chinese_label = "颗粒合成"},
}};

// Every row at its kind number, with its Chinese label.
constexpr bool rows_are_consistent() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].tag) != i || kRows[i].chinese_label.empty()) {
      return false;
    }
  }
  return true;
}
static_assert(rows_are_consistent());

}  // namespace

std::span<const ModuleKindRow> module_kind_rows() noexcept { return kRows; }

const ModuleKindRow* module_kind_row(std::uint8_t kind) noexcept {
  return kind < kRows.size() ? &kRows[kind] : nullptr;
}

}  // namespace veltrane::workbench
