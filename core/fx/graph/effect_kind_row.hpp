// What the effect graph reads of one effect kind, held in one constant row
// per kind in stored order, built from the kinds' descriptors: its name in
// documents, the first schema version that holds it, its parameter
// descriptors, how two of its settings compare, and how its unit is built.
//
// Rows are static data: reading them allocates nothing and may happen on the
// audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"

namespace veltrane::fx {

// Builds the kind's unit for its settings and a sample rate in `state`, which
// holds the row's `state_bytes`, reserved before the audio thread runs.
using EffectUnitFactory = void (*)(std::span<std::byte> state, const EffectKind& kind,
                                   float sample_rate);

struct EffectKindRow {
  EffectKindId id = EffectKindId::Input;
  std::uint8_t since = 1;  // first schema version
  std::span<const EffectParameterDescriptor> parameters = {};
  // Called with two kinds of this row's id.
  bool (*settings_equal)(const EffectKind& a, const EffectKind& b) noexcept = nullptr;
  // A unit fills these two when it lands; until then no kind has one.
  EffectUnitFactory make_unit = nullptr;
  std::size_t state_bytes = 0;
  // The name in documents, from the kind's descriptor.
  std::string_view name = {};
};

// Every row, at its kind's position.
std::span<const EffectKindRow> effect_kind_rows() noexcept;
const EffectKindRow& effect_kind_row(EffectKindId id) noexcept;

// The same kind with equal settings (by value: a NaN echo capacity matches
// nothing). Parameter values and inputs are not settings.
bool effect_kind_settings_equal(const EffectKind& a, const EffectKind& b) noexcept;

}  // namespace veltrane::fx
