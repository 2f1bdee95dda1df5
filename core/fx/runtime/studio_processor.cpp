#include "core/fx/runtime/studio_processor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "core/base/internal_error.hpp"

namespace veltrane::fx {

namespace {

struct StudioRow {
  StudioProcessorKind kind;
  std::size_t values;
  std::string_view check;
};

constexpr std::array<StudioRow, kStudioProcessorCount> kStudioRows = {{
    {StudioProcessorKind::StereoDelay, 15, "stereo delay descriptor shape"},
    {StudioProcessorKind::PatternDelay, 38, "pattern delay descriptor shape"},
    {StudioProcessorKind::Room, 13, "room descriptor shape"},
    {StudioProcessorKind::AcousticRoom, 18, "acoustic room descriptor shape"},
    {StudioProcessorKind::DeEsser, 13, "de-esser descriptor shape"},
    {StudioProcessorKind::TransientShaper, 8, "transient shaper descriptor shape"},
    {StudioProcessorKind::StereoMotion, 7, "stereo motion descriptor shape"},
    {StudioProcessorKind::Flanger, 8, "flanger descriptor shape"},
    {StudioProcessorKind::StereoChorus, 15, "stereo chorus descriptor shape"},
    {StudioProcessorKind::Saturation, 8, "saturation descriptor shape"},
    {StudioProcessorKind::HarmonicDrive, 21, "harmonic drive descriptor shape"},
    {StudioProcessorKind::Resonance, 11, "resonance descriptor shape"},
    {StudioProcessorKind::Octave, 15, "octave descriptor shape"},
    {StudioProcessorKind::StereoDetune, 17, "stereo detune descriptor shape"},
    {StudioProcessorKind::HarmonicTremolo, 17, "harmonic tremolo descriptor shape"},
    {StudioProcessorKind::EnvelopeFilter, 18, "envelope filter descriptor shape"},
    {StudioProcessorKind::Limiter, 8, "limiter descriptor shape"},
    {StudioProcessorKind::DynamicEq, 13, "dynamic EQ descriptor shape"},
    {StudioProcessorKind::Multiband, 32, "multiband descriptor shape"},
    {StudioProcessorKind::Expander, 16, "expander descriptor shape"},
    {StudioProcessorKind::RotarySpeaker, 18, "rotary speaker descriptor shape"},
    {StudioProcessorKind::StereoPhaser, 16, "stereo phaser descriptor shape"},
}};

constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < kStudioRows.size(); ++i) {
    if (static_cast<std::size_t>(kStudioRows[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());

const StudioRow& row(StudioProcessorKind kind) noexcept {
  return kStudioRows[static_cast<std::size_t>(kind)];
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

std::array<ZeroedLine, 4> alloc_delay_line_quad(std::span<const std::uint64_t, 4> lengths) {
  return alloc_lines(lengths);
}

}  // namespace veltrane::fx
