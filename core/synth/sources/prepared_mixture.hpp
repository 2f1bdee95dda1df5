// The moment20 reconstruction mixture prepared for one wavetable bank: the
// reconstruction storage, its mixture template and the Taylor workspace,
// each paid by its own reservation. The tables and templates themselves join
// this record with their builders; until then no mixture is ever built, and
// the record only carries what the program's asset queries look at.
// Immutable once built and shared by reference count between programs.
#pragma once

#include <optional>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::synth {

struct PreparedWavetableMixture {
  std::optional<storage::SynthesisReservation> storage_reservation;
  std::optional<storage::SynthesisReservation> template_reservation;
  std::optional<storage::SynthesisReservation> taylor_reservation;
  WavetableId id = 0;
};

}  // namespace veltrane::synth
