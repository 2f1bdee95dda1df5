// Any bytes: the readers of generation intents, creation requests and
// creation recipes and the description parser never crash; a record that
// reads is written again and reads back to the same value (when its numbers
// are finite, which is all JSON can carry), and a parsed description is an
// intent that writes and reads back unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sound/generation/creation.hpp"
#include "core/sound/generation/description.hpp"

namespace {

using namespace veltrane;

bool finite(const std::optional<float>& value) { return !value || std::isfinite(*value); }

bool intent_is_finite(const sound::GenerationIntent& intent) {
  bool all = std::isfinite(intent.brightness) && std::isfinite(intent.warmth) &&
             std::isfinite(intent.motion) && std::isfinite(intent.metallic) &&
             std::isfinite(intent.width) && finite(intent.attack_ms) && finite(intent.release_ms);
  if (intent.physical) {
    const auto& p = *intent.physical;
    const auto& f = p.filter;
    all = all && finite(p.envelope.decay_ms) && finite(p.envelope.sustain) && finite(f.cutoff_hz) &&
          finite(f.resonance) && finite(f.drive_db) && finite(f.key_tracking) &&
          finite(f.saturation) && finite(f.slope_db_per_octave) && finite(f.output_gain_db) &&
          finite(f.passband_compensation) && finite(p.motion_hz) &&
          finite(p.tuning.transpose_semitones) && finite(p.tuning.fine_cents) &&
          (!p.tuning.reference_hz || std::isfinite(*p.tuning.reference_hz));
  }
  for (const auto& source : intent.sources) {
    for (const auto& control : source.controls) all = all && std::isfinite(control.value);
  }
  return all;
}

bool request_is_finite(const sound::CreationRequest& request) {
  return !request.interpretation || intent_is_finite(request.interpretation->brief);
}

// Written (pretty and compact), the record reads back equal and writes the
// same bytes again. A writer refusal is only allowed for an index beyond its
// family, which the readers never produce.
template <class Record, class Write, class Read>
void check_round_trip(const Record& record, bool finite_values, Write write, Read read) {
  for (const bool compact : {false, true}) {
    const auto text = write(record, veltrane::json::WriterOptions{.compact = compact});
    if (!text) std::abort();
    const auto back = read(*text);
    if (!finite_values) continue;
    if (!back || !(*back == record)) std::abort();
    if (write(*back, veltrane::json::WriterOptions{.compact = compact}) != text) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto intent = sound::read_generation_intent(bytes)) {
    check_round_trip(*intent, intent_is_finite(*intent), sound::write_generation_intent,
                     sound::read_generation_intent);
  }
  if (const auto request = sound::read_creation_request(bytes)) {
    check_round_trip(*request, request_is_finite(*request), sound::write_creation_request,
                     sound::read_creation_request);
    // Resolving checks only; any outcome but a crash is fine.
    (void)sound::resolve_creation_intent(*request);
  }
  if (const auto recipe = sound::read_creation_recipe(bytes)) {
    check_round_trip(*recipe, request_is_finite(recipe->request), sound::write_creation_recipe,
                     sound::read_creation_recipe);
  }
  if (const auto parsed = sound::parse_sound_description(bytes)) {
    check_round_trip(*parsed, true, sound::write_generation_intent, sound::read_generation_intent);
  } else if (parsed.error().empty()) {
    std::abort();
  }
  return 0;
}
