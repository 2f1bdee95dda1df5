// The workbench rows of the node kinds, with the captions and glyph painters
// that depend on a kind's mode bytes.
#include "app/workbench/glyphs/module_kind_rows.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "app/state/shell/gui_memory_state.hpp"
#include "core/synth/kinds/node_kind_list.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

using T = synth::NodeKindTag;
using synth::Waveform;

// Accents on the dark theme.
constexpr Color32 kSource = Color32::opaque(0x2D, 0xD4, 0xBF);
// The light theme's accents are derived from these values, so changing one shifts both themes.
constexpr Color32 kShaper = Color32::opaque(0xF5, 0x9E, 0x0B);
constexpr Color32 kModulator = Color32::opaque(0xA7, 0x8B, 0xFA);
constexpr Color32 kOutputAccent = Color32::opaque(0x34, 0xD3, 0x99);

// Each cast keeps the low eight bits, so the shifts pick one channel apiece: 0x38BDF8 gives red
// 0x38, green 0xBD and blue 0xF8, with alpha fixed at 255. Bits above the lowest 24 are dropped.
constexpr ui::Color32 style_colour(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb), 255};
}

// Palette row styles.
constexpr ModuleRowStyle kOscillatorRow{kit::KitIcon::Waveform, style_colour(0x38BDF8)};
constexpr ModuleRowStyle kFilterRow{kit::KitIcon::Spectrum, style_colour(0x34D399)};
constexpr ModuleRowStyle kSampleRow{kit::KitIcon::Cpu, style_colour(0xA78BFA)};
constexpr ModuleRowStyle kModulatorRow{kit::KitIcon::Activity, style_colour(0xF59E0B)};
constexpr ModuleRowStyle kUtilityRow{kit::KitIcon::Cable, style_colour(0x94A3B8)};
constexpr ModuleRowStyle kNoiseRow{kit::KitIcon::Shuffle, style_colour(0xFB923C)};
constexpr ModuleRowStyle kSequencerRow{kit::KitIcon::Metronome, style_colour(0xF472B6)};
constexpr ModuleRowStyle kOutputRow{kit::KitIcon::Speaker, style_colour(0xEF6C42)};

// A kind word can carry any byte here. Values above 3 become the sine, which keeps the result
// inside the four names that waveform_text indexes.
Waveform waveform_of(std::uint8_t byte) {
  return byte <= 3 ? static_cast<Waveform>(byte) : Waveform::Sine;
}

// The index is not checked, so callers pass only what waveform_of or lfo_waveform return. The
// names have to stand in the order of the Waveform enumerators.
const char* waveform_text(Waveform waveform) {
  static constexpr std::array<const char*, 4> kNames{"Sine", "Saw", "Pulse", "Triangle"};
  return kNames[static_cast<std::size_t>(waveform)];
}

// The LFO's shapes drawn as the oscillator's: option 1 is the triangle.
Waveform lfo_waveform(std::uint8_t mode) { return mode == 1 ? Waveform::Triangle : Waveform::Sine; }

std::string waveform_caption(ModuleKindWord kind) {
  return fmt::format("{} waveform", waveform_text(waveform_of(module_kind_mode(kind))));
}
// Reads bits 16-23 of the kind word and not the mode byte. unison_glyph reads the same bits, which
// keeps a caption of this sort in step with that drawing.
std::string base_shape_caption(ModuleKindWord kind) {
  return fmt::format("{} waveform", waveform_text(waveform_of(module_kind_base_shape(kind))));
}
std::string lfo_caption(ModuleKindWord kind) {
  return fmt::format("{} waveform", waveform_text(lfo_waveform(module_kind_mode(kind))));
}
// The mode byte is the count itself, and fmt prints an 8-bit unsigned integer as a number: a kind
// word with 8 in bits 8-15 reads "8 partials".
std::string partials_caption(ModuleKindWord kind) {
  return fmt::format("{} partials", module_kind_mode(kind));
}
// A mode above 2 is captioned as the lowpass. filter_glyph treats such a mode the same way, so
// caption and drawing agree for every byte.
std::string filter_caption(ModuleKindWord kind) {
  static constexpr std::array<const char*, 3> kModes{"Lowpass", "Bandpass", "Highpass"};
  const std::uint8_t mode = module_kind_mode(kind);
  return fmt::format("{} mode", kModes[mode <= 2 ? mode : 0]);
}
// Here the highpass is mode 1, while filter_caption has it at mode 2, so the two captions cannot
// stand in for each other. ladder_glyph uses the same test.
std::string ladder_caption(ModuleKindWord kind) {
  return fmt::format("{} mode", module_kind_mode(kind) == 1 ? "Highpass" : "Lowpass");
}

// The two baselines that the fixed curves are filled to, in screen points with y growing
// downwards. The bottom one stays 2 points above the rectangle's lower edge.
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
  // The wave goes first so that the sync line lies on top of it.
  oscillator_glyph(c);
  // In a glyph 100 wide and 50 high the line stands 16 from the left edge and runs from 4 to 46
  // down.
  const float x = c.rect.min.x + 0.16f * c.rect.width();
  c.painter.line_segment({x, c.rect.min.y + 0.08f * c.rect.height()},
                         {x, c.rect.min.y + 0.92f * c.rect.height()}, {1.6f, c.accent});
}
void unison_glyph(const ModuleGlyphCall& c) {
  wave_glyph(c, waveform_of(module_kind_base_shape(c.kind)));
}
// The shape is fixed, so the kind word's mode byte has no effect on this glyph.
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

// Points are fractions of the glyph rectangle with y down, so 0.14 is near the top and 0.88 near
// the bottom. This variant suits curves that swing around a centre; curve_to_bottom suits levels
// that rise from a floor.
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
  // A glyph less than 20 high keeps the curve but goes without the dots, whose radius does not
  // shrink with the rectangle.
  if (c.rect.height() < 20.0f) return;
  // Indices 1 to 3 leave out the curve's two end points. The corners are scaled by hand because
  // the painter takes screen points: in a 100 by 40 rectangle at the origin, the first dot is
  // centred at (22, 5.6).
  for (int i = 1; i <= 3; ++i) {
    const Vec2 corner{c.rect.min.x + kAdsr[i].x * c.rect.width(),
                      c.rect.min.y + kAdsr[i].y * c.rect.height()};
    c.painter.circle(corner, 2.1f, c.accent, {});
  }
}
void contour_glyph(const ModuleGlyphCall& c) {
  // Unlike the plain envelope, this curve has a flat lead-in before the rise and a plateau at the
  // peak before it falls to the held level.
  static constexpr Vec2 kContour[] = {{0.04f, 0.88f}, {0.14f, 0.88f}, {0.28f, 0.14f},
                                      {0.42f, 0.14f}, {0.58f, 0.48f}, {0.78f, 0.48f},
                                      {0.96f, 0.88f}};
  curve_to_bottom(c, kContour);
}
void trigger_delay_glyph(const ModuleGlyphCall& c) {
  // Two successive points with the same x make a vertical edge, so 0.16 and 0.3 bound the first
  // pulse, and 0.56 and 0.7 the second.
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
    // The last argument selects the highpass drawing. Mode 0 and every mode above 2 pass false and
    // get the lowpass.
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
  // The live flag is used twice: it is handed to the animation clock, and it decides below whether
  // the phase has any effect.
  const bool live = app::audio_live_from_memory(c.context);
  // The id is a constant, so all output glyphs drawn in one context ask for the same animation.
  const float phase = kit::kit_animation_cycle_phase(
      1.8, c.context, ui::Id::make("vt-output-vu-pulse"), false, live);
  // The sine swings the meter by at most 0.08 either way: a phase of 0.25 gives 0.08, a phase of
  // 0.75 gives -0.08. Without live audio the value is exactly 0 and the meter is drawn at rest.
  const float pulse = live ? 0.08f * std::sin(2.0f * std::numbers::pi_v<float> * phase) : 0.0f;
  draw_output_meter_icon(c.painter, c.rect, c.accent, c.dark, pulse);
}
void function_glyph(const ModuleGlyphCall& c) {
  draw_mseg_label_icon(c.painter, c.rect, c.accent, c.dark);
}

// The accents, palette styles, captions and glyphs by the descriptors' keys.
constexpr std::array<std::string_view, 4> kAccentKeys{"source", "shaper", "modulator", "output"};
// Paired with kAccentKeys by position, as each value array below is with its keys. A new entry
// goes into both arrays at the same place, and both sizes grow with it: a list shorter than its
// stated size still compiles and leaves empty keys or default values at the end.
constexpr std::array<Color32, 4> kAccents{kSource, kShaper, kModulator, kOutputAccent};

constexpr std::array<std::string_view, 8> kPaletteKeys{
    "oscillator", "filter", "sample", "modulator", "utility", "noise", "sequencer", "output"};
// In the order of kPaletteKeys. Swapping two entries here alone would still compile and would
// exchange the icons and colours of two palette groups.
constexpr std::array<ModuleRowStyle, 8> kPalettes{kOscillatorRow, kFilterRow,  kSampleRow,
                                                  kModulatorRow,  kUtilityRow, kNoiseRow,
                                                  kSequencerRow,  kOutputRow};

using ModeCaption = std::string (*)(ModuleKindWord kind);
constexpr std::array<std::string_view, 6> kModeCaptionKeys{"waveform", "base_shape", "lfo",
                                                           "partials", "filter",     "ladder"};
// In the order of kModeCaptionKeys. Each function takes the whole kind word and picks out the bits
// it needs, which lets captions that read different bytes share one pointer type.
constexpr std::array<ModeCaption, 6> kModeCaptions{waveform_caption, base_shape_caption,
                                                   lfo_caption,      partials_caption,
                                                   filter_caption,   ladder_caption};

using Glyph = void (*)(const ModuleGlyphCall& call);
constexpr std::array<std::string_view, 22> kGlyphKeys{
    "oscillator",  "sync_oscillator", "multi_wave", "wavefolder", "comb",          "unison",
    "fm_operator", "partials",        "wavetable",  "lfo",        "envelope",      "filter",
    "lowpass",     "ladder",          "mixer",      "noise",      "trigger_delay", "unit_delay",
    "constant",    "output",          "contour",    "function"};
// In the order of kGlyphKeys, five to a line here and six to a line there, so count positions and
// not columns when adding a painter.
constexpr std::array<Glyph, 22> kGlyphs{
    oscillator_glyph, sync_oscillator_glyph, multi_wave_glyph, wavefolder_glyph, comb_glyph,
    unison_glyph,     fm_operator_glyph,     partials_glyph,   wavetable_glyph,  lfo_glyph,
    envelope_glyph,   filter_glyph,          lowpass_glyph,    ladder_glyph,     mixer_glyph,
    noise_glyph,      trigger_delay_glyph,   unit_delay_glyph, constant_glyph,   output_glyph,
    contour_glyph,    function_glyph};

// Every key of the descriptors names an accent, palette style, caption or
// glyph here, and every kind has a palette style.
constexpr bool descriptor_keys_are_known() {
  // Runs over the descriptors at compile time and stops at the first key that the arrays above do
  // not hold.
  for (const synth::NodeKindDescriptor& kind : synth::kNodeKindDescriptors) {
    const synth::KindWorkbench& w = kind.workbench;
    // The palette is the one key that is also tested for being empty, because a row has no other
    // source for its palette style.
    if (w.palette.empty() || !synth::key_known(kPaletteKeys, w.palette)) return false;
    if (!synth::key_known(kAccentKeys, w.accent) ||
        !synth::key_known(kModeCaptionKeys, w.mode_caption))
      return false;
    if (!synth::key_known(kGlyphKeys, w.glyph)) return false;
  }
  return true;
}
// A misspelt or unmapped key stops the build here. Without this check it would reach the fallback
// values in rows_of_descriptors, and the module would show a default look instead.
static_assert(descriptor_keys_are_known());

// Builds the whole table at compile time by resolving each descriptor's keys to colours, styles
// and function pointers, so that drawing a module needs no string lookup.
constexpr std::array<ModuleKindRow, synth::kNodeKindCount> rows_of_descriptors() {
  std::array<ModuleKindRow, synth::kNodeKindCount> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const synth::KindWorkbench& w = synth::kNodeKindDescriptors[i].workbench;
    // The tag comes from the position and not from the descriptor. The descriptors therefore have
    // to be listed in kind-number order for a row to describe its own kind.
    rows[i].tag = static_cast<T>(i);
    // An empty accent key keeps the default colour that ModuleKindRow gives its accent; assigning
    // the lookup's fallback would overwrite it.
    if (!w.accent.empty())
      rows[i].accent = synth::keyed_value(kAccentKeys, kAccents, w.accent, Color32{});
    rows[i].palette = synth::keyed_value(kPaletteKeys, kPalettes, w.palette, ModuleRowStyle{});
    rows[i].caption = w.caption;
    // Null here tells the reader of the row to use the fixed caption.
    rows[i].mode_caption =
        synth::keyed_value<ModeCaption>(kModeCaptionKeys, kModeCaptions, w.mode_caption, nullptr);
    rows[i].glyph = synth::keyed_value<Glyph>(kGlyphKeys, kGlyphs, w.glyph, nullptr);
  }
  return rows;
}

// Static constant data, so the pointers that module_kind_row hands out stay valid for the life of
// the program and can be read without locking.
constexpr std::array<ModuleKindRow, synth::kNodeKindCount> kRows = rows_of_descriptors();

// Every row at its kind number.
constexpr bool rows_are_consistent() {
  // module_kind_row indexes by kind number and does not compare the tag, so it relies on row i
  // carrying tag i.
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].tag) != i) return false;
  }
  return true;
}
static_assert(rows_are_consistent());

}  // namespace

// The bound check makes any byte a valid argument. Callers with a number that may lie outside the
// kinds test for null, as module_row_style does before it turns to the entry's label.
const ModuleKindRow* module_kind_row(std::uint8_t kind) noexcept {
  return kind < kRows.size() ? &kRows[kind] : nullptr;
}

}  // namespace veltrane::workbench
