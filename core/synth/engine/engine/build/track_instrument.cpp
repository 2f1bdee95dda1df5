#include "core/synth/engine/engine/build/track_instrument.hpp"

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

bool instrument_spec_is_modelled(const InstrumentSpec& spec) {
  return spec.source != nullptr && spec.source->work_model() != nullptr;
}

float predicted_instrument_latency(const InstrumentSpec& spec) {
  return spec.source != nullptr ? spec.source->latency_frames() : 0.0f;
}

tl::expected<std::unique_ptr<InstrumentSource>, storage::SynthesisStorageError>
construct_track_instrument(InstrumentSpec& spec, float /*sample_rate*/,
                           const std::shared_ptr<storage::SynthesisBudget>& budget) {
  base::ensure(spec.source != nullptr, "a track instrument is constructed once");
  if (budget && spec.source->work_model() == nullptr) {
    return tl::unexpected(storage::UnsupportedInstrument{});
  }
  return std::move(spec.source);
}

}  // namespace veltrane::synth
