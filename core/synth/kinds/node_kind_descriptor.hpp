// What one node kind is, written once: its names, payload shape and schema
// gate, the processor its nodes run, the work a node adds per frame, its
// entry in the add-module list, and how the workbench shows it. Each kind has
// its descriptor in a folder of its own below this one; node_kind_list.hpp
// gathers them in kind-number order, and every per-kind table of the layers
// above is built from that list at compile time.
//
// The parts that name a type of a higher layer (a processor, a work
// dimension, a descriptor byte, a glyph painter, a palette style, an asset
// bank of the patch) hold a key instead, which that layer's table maps when it
// builds its rows; the build stops on a key that layer does not know.
//
// Descriptors are constant data.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/synth/kinds/node_kind_info.hpp"

namespace veltrane::synth {

// What the kind's primary byte (see `node_kind_primary_field`) becomes in
// the processor descriptor.
enum class PrimaryUse : std::uint8_t {
  None,
  Mode,
  Law,
  Count,
  // A count that must lie in the kind's range, or the node has no shape.
  CheckedCount,
};

// How a node of the kind runs.
struct KindProcessing {
  // The `ProcessorKind` by its enumerator's name.
  std::string_view processor = {};
  // The processor run instead under binary64 numerics or signals, by key:
  // "wide", "native_fm", "precise_state_variable", "precise_ladder",
  // "native_function"; empty for none.
  std::string_view alternative = {};
  // The kind's precision class (see `node_precision_kind_class`).
  std::uint8_t precision_class = 0;
  PrimaryUse primary = PrimaryUse::None;
  // The descriptor's law and mode bytes and what the node needs before its
  // processor is built, by key; empty leaves the byte 0 / needs nothing.
  std::string_view law = {};
  std::string_view mode = {};
  std::string_view needs = {};
};

// One term of the work a node adds per voice and frame: a fixed amount, or
// the one under binary64 graph signals, plus an amount per unit of the kind's
// count. The dimension is a `GraphWorkDimension` by name; empty for no term.
struct KindWorkTerm {
  std::string_view dimension = {};
  std::uint32_t per_count = 0;
  std::uint32_t fixed = 0;
  std::uint32_t wide_fixed = 0;
};

constexpr KindWorkTerm fixed_work(std::string_view dimension, std::uint32_t amount) {
  return {dimension, 0, amount, amount};
}
constexpr KindWorkTerm counted_work(std::string_view dimension, std::uint32_t per_count = 1,
                                    std::uint32_t amount = 0) {
  return {dimension, per_count, amount, amount};
}
constexpr KindWorkTerm signal_work(std::string_view dimension, std::uint32_t narrow,
                                   std::uint32_t wide) {
  return {dimension, 0, narrow, wide};
}

inline constexpr std::size_t kKindWorkTerms = 3;

// The kind's entry in the fixed part of the add-module list.
struct KindTemplate {
  // The entry's label, a catalogue key ("Unison stack").
  std::string_view label = {};
  // The entry's place in the list, from 0.
  std::uint8_t place = 0;
  // Where the node's asset comes from: "wavetable", "spectrum" or "sample"
  // (the patch's first bank of that kind; no node without one), "none" for
  // an entry that adds no node; empty for `kind` as it is.
  std::string_view source = {};
  // The node's kind, its asset field filled in from `source`.
  NodeKind kind = {};
};

// How the workbench shows the kind, by keys its own tables map.
struct KindWorkbench {
  // The accent on the dark theme: "source", "shaper", "modulator",
  // "output"; empty for the default accent.
  std::string_view accent = {};
  // The add-module palette's row style: "oscillator", "filter", "sample",
  // "modulator", "utility", "noise", "sequencer", "output".
  std::string_view palette = {};
  // The caption when it does not depend on the mode bytes; empty for none.
  std::string_view caption = {};
  // The caption painter when it does ("waveform", "partials", ...).
  std::string_view mode_caption = {};
  // The glyph painter; empty draws the default icon.
  std::string_view glyph = {};
};

// What a new node of the kind takes in place of the stored defaults, by keys
// the editing layer maps; empty for nothing.
struct KindDefaults {
  // Its laws: "accurate_oscillator" (accurate phase, binary64 tuning),
  // "accurate_lfo", "accurate_envelope", "cubic_sync".
  std::string_view law = {};
  // Its numerics in a patch whose signals and parameters are both binary64:
  // "oscillator", "fm", "filter", "function".
  std::string_view wide_numerics = {};
};

struct NodeKindDescriptor {
  // The kind's own name: its `NodeKindTag` enumerator, its payload type and
  // the variant name of reader messages ("SyncOscillator").
  std::string_view name = {};
  // The JSON "type" ("sync_oscillator"), which is also its folder's name.
  std::string_view tag_name = {};
  PayloadShape payload = PayloadShape::Bare;
  SchemaGate schema = {};
  KindProcessing processing = {};
  std::array<KindWorkTerm, kKindWorkTerms> work = {};
  // A share of the work that follows the node's phase source law, by key
  // ("fm_phase", "wavetable_phase"); empty for none.
  std::string_view phase_work = {};
  KindTemplate module_template = {};
  KindDefaults defaults = {};
  KindWorkbench workbench = {};
};

// The position of `key` in `keys`, or `keys.size()` when it is not there:
// how a layer maps a descriptor's key to its own value at compile time.
template <std::size_t N>
constexpr std::size_t key_index(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return i;
  }
  return N;
}

// Whether `key` is empty or one of `keys`.
template <std::size_t N>
constexpr bool key_known(const std::array<std::string_view, N>& keys, std::string_view key) {
  return key.empty() || key_index(keys, key) < N;
}

// The value standing at `key` in `values`, or `none` for an empty key.
template <class Value, std::size_t N>
constexpr Value keyed_value(const std::array<std::string_view, N>& keys,
                            const std::array<Value, N>& values, std::string_view key, Value none) {
  return key.empty() ? none : values[key_index(keys, key)];
}

}  // namespace veltrane::synth
