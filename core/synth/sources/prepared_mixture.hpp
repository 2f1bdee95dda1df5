// The moment20 reconstruction mixture prepared for one wavetable bank: the
// reconstruction storage, its mixture template and the Taylor workspace,
// each paid by its own reservation, which this record keeps for as long as
// any program or node resource holds it.
// Immutable once built and shared by reference count between programs.
#pragma once

#include <memory>
#include <optional>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::synth {

struct WavetableReconstructionStorage;
struct WavetableMixtureTemplate;

struct PreparedWavetableMixture {
  std::shared_ptr<const WavetableReconstructionStorage> storage;
  std::shared_ptr<const WavetableMixtureTemplate> mixture;
  std::optional<storage::SynthesisReservation> storage_reservation;
  std::optional<storage::SynthesisReservation> template_reservation;
  std::optional<storage::SynthesisReservation> taylor_reservation;
  WavetableId id = 0;
};

}  // namespace veltrane::synth
