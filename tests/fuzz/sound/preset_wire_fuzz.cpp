// Any bytes: the preset reader never crashes, every refusal displays a text,
// and a file that reads holds a version of 1 to 3, metadata that passes its
// rules, and embedded spans that lie inside the bytes, are each one JSON
// value and keep their limits. The summary read agrees with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/sound/preset/sound_preset.hpp"

namespace {

bool inside(std::string_view bytes, std::string_view span) {
  return span.data() >= bytes.data() && span.data() + span.size() <= bytes.data() + bytes.size();
}

bool well_formed_span(std::string_view bytes, const std::optional<std::string_view>& span) {
  return !span || (inside(bytes, *span) && veltrane::json::check_syntax(*span).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto wire = sound::decode_sound_preset_wire(bytes);
  const auto summary = sound::read_sound_preset_summary(bytes);
  if (wire.has_value() != summary.has_value()) std::abort();
  if (!wire) {
    if (sound::fmt_sound_design_error(wire.error()).empty()) std::abort();
    if (!(wire.error() == summary.error())) std::abort();
    return 0;
  }
  if (wire->version < 1 || wire->version > 3) std::abort();
  if (!sound::validate_metadata(wire->metadata)) std::abort();
  if (!(summary->metadata == wire->metadata)) std::abort();
  if (wire->patch.size() > sound::kEmbeddedPatchBytesLimit) std::abort();
  if (wire->effects && wire->effects->size() > sound::kEmbeddedEffectsBytesLimit) std::abort();
  if (wire->recipe && wire->creation) std::abort();
  if (!well_formed_span(bytes, wire->patch) || !well_formed_span(bytes, wire->recipe) ||
      !well_formed_span(bytes, wire->creation) || !well_formed_span(bytes, wire->effects) ||
      !well_formed_span(bytes, wire->replay)) {
    std::abort();
  }
  return 0;
}
