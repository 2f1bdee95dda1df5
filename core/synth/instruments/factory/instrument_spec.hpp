// What a track plays: the instrument spec the factory builds a source from.
// Kept apart from the factory so that records holding a spec (the engine's
// track specs) need neither the compiled program nor any model's runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "core/storage/shared_backing.hpp"
#include "core/synth/instruments/piano/layers.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {

struct Program;

// The modular kind: a compiled program, shared with the track's other users.
// Its special members are defined beside the program, so that code which
// only passes specs along never needs the program's definition.
struct ModularInstrumentSpec {
  ModularInstrumentSpec() noexcept;
  explicit ModularInstrumentSpec(storage::SharedBacking<Program> shared) noexcept;
  ModularInstrumentSpec(ModularInstrumentSpec&& other) noexcept;
  ModularInstrumentSpec& operator=(ModularInstrumentSpec&& other) noexcept;
  ~ModularInstrumentSpec();

  storage::SharedBacking<Program> program;
};

// The sampler kind: its settings and the stereo sample it plays, shared with
// the sample's other users.
struct SamplerInstrumentSpec {
  SamplerConfig config;
  std::shared_ptr<const StereoSamplePcm> sample;
};

// The piano kind: its settings and, for a sampled piano, the bank it plays,
// shared with the bank's other users. Without a bank the piano is modal.
struct PianoInstrumentSpec {
  PianoConfig config;
  std::optional<PianoSampleBank> bank;
};

// The model alternatives are in instrument-kind order: Modular, Subtractive,
// Additive, Fm, Pluck, Guitar, Sampler, Piano, GuitarString. A voice count
// of 0 asks for the kind's default.
struct InstrumentSpec {
  using Model =
      std::variant<ModularInstrumentSpec, SubtractiveConfig, AdditiveConfig, FmConfig, PluckConfig,
                   GuitarConfig, SamplerInstrumentSpec, PianoInstrumentSpec, GuitarStringConfig>;
  Model model;
  std::uint64_t voice_count = 0;
};

}  // namespace veltrane::synth
