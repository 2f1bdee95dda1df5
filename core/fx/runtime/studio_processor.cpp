#include "core/fx/runtime/studio_processor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "core/base/internal_error.hpp"

namespace veltrane::fx {

namespace {

struct StudioRow {
  std::size_t values;
  std::string_view check;
};

constexpr std::array<StudioRow, kStudioProcessorCount> kStudioRows = {{
    {15, "stereo delay descriptor shape"},
    {38, "pattern delay descriptor shape"},
    {13, "room descriptor shape"},
    {18, "acoustic room descriptor shape"},
    {13, "de-esser descriptor shape"},
    {8, "transient shaper descriptor shape"},
    {7, "stereo motion descriptor shape"},
    {8, "flanger descriptor shape"},
    {15, "stereo chorus descriptor shape"},
    {8, "saturation descriptor shape"},
    {21, "harmonic drive descriptor shape"},
    {11, "resonance descriptor shape"},
    {15, "octave descriptor shape"},
    {17, "stereo detune descriptor shape"},
    {17, "harmonic tremolo descriptor shape"},
    {18, "envelope filter descriptor shape"},
    {8, "limiter descriptor shape"},
    {13, "dynamic EQ descriptor shape"},
    {32, "multiband descriptor shape"},
    {16, "expander descriptor shape"},
    {18, "rotary speaker descriptor shape"},
    {16, "stereo phaser descriptor shape"},
}};

const StudioRow& row(StudioProcessorKind kind) noexcept {
  return kStudioRows[static_cast<std::size_t>(kind)];
}

float sanitize(float value, float fallback, float low, float high) noexcept {
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, low, high);
}

// One-pole coefficient for a time in seconds at `rate`, the time floored at
// a microsecond.
double time_coefficient(double seconds, double rate) noexcept {
  return 1.0 - std::exp(-1.0 / (std::max(seconds, 1e-6) * rate));
}

void set_coefficients(CompressorDetector& detector) noexcept {
  const double r = detector.rate;
  const CompressorSettings& s = detector.settings;
  detector.attack_coefficient = time_coefficient(s.attack_ms / 1000.0, r);
  detector.release_coefficient = time_coefficient(s.release_ms / 1000.0, r);
  detector.program_coefficient = time_coefficient(4.0 * s.release_ms / 1000.0, r);
  detector.level_coefficient = time_coefficient(0.12, r);
  detector.makeup_gain = std::pow(10.0, s.makeup_db / 20.0);
}

template <std::size_t N>
std::array<ZeroedLine, N> alloc_lines(std::span<const std::uint64_t, N> lengths) {
  std::array<ZeroedLine, N> lines;
  for (std::size_t i = 0; i < N; ++i) lines[i].assign(lengths[i], 0.0f);
  return lines;
}

}  // namespace

std::size_t studio_processor_value_count(StudioProcessorKind kind) noexcept {
  return row(kind).values;
}

std::string_view studio_processor_check_text(StudioProcessorKind kind) noexcept {
  return row(kind).check;
}

void check_studio_processor_values(StudioProcessorKind kind, std::size_t count) {
  if (count != row(kind).values) base::internal_error(row(kind).check);
}

bool effect_kinds_compatible(const EffectKind& a, const EffectKind& b) noexcept {
  const auto* echo_a = std::get_if<EchoKind>(&a.payload);
  const auto* echo_b = std::get_if<EchoKind>(&b.payload);
  if (echo_a != nullptr && echo_b != nullptr) {
    return std::bit_cast<std::uint32_t>(echo_a->maximum_delay_ms) ==
           std::bit_cast<std::uint32_t>(echo_b->maximum_delay_ms);
  }
  if (a.id() != b.id()) return false;
  if (const auto* eq = std::get_if<EqualizerKind>(&a.payload)) {
    return eq->mode == std::get<EqualizerKind>(b.payload).mode;
  }
  if (const auto* clipper = std::get_if<SoftClipperKind>(&a.payload)) {
    return clipper->mode == std::get<SoftClipperKind>(b.payload).mode;
  }
  if (const auto* expander = std::get_if<ExpanderKind>(&a.payload)) {
    return expander->lookahead == std::get<ExpanderKind>(b.payload).lookahead;
  }
  if (const auto* phaser = std::get_if<PhaserKind>(&a.payload)) {
    return phaser->stages == std::get<PhaserKind>(b.payload).stages;
  }
  return true;
}

CompressorSettings sanitize_compressor_fields(const CompressorSettings& s) noexcept {
  return {sanitize(s.threshold_db, -20.0f, -120.0f, 0.0f),
          sanitize(s.ratio, 4.0f, 1.0f, 100.0f),
          sanitize(s.attack_ms, 10.0f, 0.01f, 1000.0f),
          sanitize(s.release_ms, 120.0f, 1.0f, 5000.0f),
          sanitize(s.knee_db, 6.0f, 0.0f, 48.0f),
          sanitize(s.makeup_db, 0.0f, -24.0f, 48.0f)};
}

void sanitize_compressor_settings(CompressorDetector& detector,
                                  const CompressorSettings& settings) noexcept {
  detector.settings = sanitize_compressor_fields(settings);
  set_coefficients(detector);
}

CompressorDetector prepare_compressor_detector(double rate,
                                               const CompressorSettings& settings) noexcept {
  CompressorDetector detector;
  detector.rate = std::max(rate, 1000.0);
  detector.settings = sanitize_compressor_fields(settings);
  set_coefficients(detector);
  return detector;
}

std::uint32_t lookahead_frames(LookaheadLength length) noexcept {
  switch (length) {
    case LookaheadLength::Off:
      return 0;
    case LookaheadLength::Short:
      return 96;
    case LookaheadLength::Medium:
      return 240;
    case LookaheadLength::Long:
      return 480;
  }
  return 0;
}

LookaheadRing lookahead_ring_new(LookaheadLength length) {
  LookaheadRing ring;
  ring.frames = lookahead_frames(length);
  ring.buffer.assign(static_cast<std::size_t>(ring.frames) * 4, 0.0f);
  return ring;
}

std::array<float, 4> lookahead_ring_push(LookaheadRing& ring,
                                         const std::array<float, 4>& values) noexcept {
  if (ring.frames == 0) return values;
  std::array<float, 4> out;
  float* slot = ring.buffer.data() + static_cast<std::size_t>(ring.position) * 4;
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = slot[i];
    slot[i] = values[i];
    ring.non_zero += (values[i] != 0.0f ? 1 : 0);
    ring.non_zero -= (out[i] != 0.0f ? 1 : 0);
  }
  ring.position = ring.position + 1 == ring.frames ? 0 : ring.position + 1;
  return out;
}

std::array<ZeroedLine, 2> alloc_delay_line_pair(std::span<const std::uint64_t, 2> lengths) {
  return alloc_lines(lengths);
}
std::array<ZeroedLine, 4> alloc_delay_line_quad(std::span<const std::uint64_t, 4> lengths) {
  return alloc_lines(lengths);
}
std::array<ZeroedLine, 6> alloc_delay_line_six(std::span<const std::uint64_t, 6> lengths) {
  return alloc_lines(lengths);
}
std::array<ZeroedLine, 8> alloc_delay_line_eight(std::span<const std::uint64_t, 8> lengths) {
  return alloc_lines(lengths);
}

}  // namespace veltrane::fx
