#include "core/fx/runtime/studio_processor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/fx/kinds/effect_kind_list.hpp"

namespace veltrane::fx {

namespace {

struct StudioRow {
  EffectProcessorLayoutKind kind;
  std::string_view check;
};

constexpr std::array<StudioRow, 22> kStudioRows = {{
    {EffectProcessorLayoutKind::StereoDelay, "stereo delay descriptor shape"},
    {EffectProcessorLayoutKind::PatternDelay, "pattern delay descriptor shape"},
    {EffectProcessorLayoutKind::Room, "room descriptor shape"},
    {EffectProcessorLayoutKind::AcousticRoom, "acoustic room descriptor shape"},
    {EffectProcessorLayoutKind::DeEsser, "de-esser descriptor shape"},
    {EffectProcessorLayoutKind::TransientShaper, "transient shaper descriptor shape"},
    {EffectProcessorLayoutKind::StereoMotion, "stereo motion descriptor shape"},
    {EffectProcessorLayoutKind::Flanger, "flanger descriptor shape"},
    {EffectProcessorLayoutKind::StereoChorus, "stereo chorus descriptor shape"},
    {EffectProcessorLayoutKind::Saturation, "saturation descriptor shape"},
    {EffectProcessorLayoutKind::HarmonicDrive, "harmonic drive descriptor shape"},
    {EffectProcessorLayoutKind::Resonance, "resonance descriptor shape"},
    {EffectProcessorLayoutKind::Octave, "octave descriptor shape"},
    {EffectProcessorLayoutKind::StereoDetune, "stereo detune descriptor shape"},
    {EffectProcessorLayoutKind::HarmonicTremolo, "harmonic tremolo descriptor shape"},
    {EffectProcessorLayoutKind::EnvelopeFilter, "envelope filter descriptor shape"},
    {EffectProcessorLayoutKind::Limiter, "limiter descriptor shape"},
    {EffectProcessorLayoutKind::DynamicEq, "dynamic EQ descriptor shape"},
    {EffectProcessorLayoutKind::Multiband, "multiband descriptor shape"},
    {EffectProcessorLayoutKind::Expander, "expander descriptor shape"},
    {EffectProcessorLayoutKind::RotarySpeaker, "rotary speaker descriptor shape"},
    {EffectProcessorLayoutKind::StereoPhaser, "stereo phaser descriptor shape"},
}};

// A studio processor's values are the parameters of the kind it is numbered
// by; every kind that shares it has as many, and no two rows name one.
constexpr std::size_t value_count_of(EffectProcessorLayoutKind kind) {
  return kEffectKindDescriptors[static_cast<std::size_t>(kind)].parameters.size();
}
constexpr bool rows_are_consistent() {
  for (std::size_t i = 0; i < kStudioRows.size(); ++i) {
    if (kStudioRows[i].kind == EffectProcessorLayoutKind::None) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kStudioRows[j].kind == kStudioRows[i].kind) return false;
    }
  }
  for (const EffectKindDescriptor& kind : kEffectKindDescriptors) {
    for (const StudioRow& row : kStudioRows) {
      if (kind.processor == row.kind && kind.parameters.size() != value_count_of(row.kind)) {
        return false;
      }
    }
  }
  return true;
}
static_assert(rows_are_consistent());

const StudioRow& row(EffectProcessorLayoutKind kind) {
  for (const StudioRow& studio : kStudioRows) {
    if (studio.kind == kind) return studio;
  }
  base::internal_error("not a studio processor");
}

template <std::size_t N>
std::array<ZeroedLine, N> alloc_lines(std::span<const std::uint64_t, N> lengths) {
  std::array<ZeroedLine, N> lines;
  for (std::size_t i = 0; i < N; ++i) lines[i].assign(lengths[i], 0.0f);
  return lines;
}

}  // namespace

std::size_t studio_processor_value_count(EffectProcessorLayoutKind kind) noexcept {
  return value_count_of(kind);
}

void check_studio_processor_values(EffectProcessorLayoutKind kind, std::size_t count) {
  const StudioRow& studio = row(kind);
  if (count != value_count_of(kind)) base::internal_error(studio.check);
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
