/*
 * Converts a sound's identity counters to and from the record stored as JSON. Counters hold the
 * next free identity and the record the last reserved one, while the legacy macros change between
 * a bit mask and an ascending list. Saving converts first and then writes; loading reads first and
 * then converts, and that conversion is where the values are judged.
 */
#include "core/sound/preset/reservations_json.hpp"

#include "core/json/binding.hpp"

namespace veltrane::json {

// The quoted names are the keys in the file, so changing one stops existing files from reading.
// Only `legacy_macros` is not marked optional.
template <>
struct Record<sound::ReservationsRecord> {
  using R = sound::ReservationsRecord;
  static constexpr std::string_view kName = "Reservations";
  static constexpr auto kFields =
      fields(field("maximum_node", &R::maximum_node, Presence::Optional),
             field("maximum_effect", &R::maximum_effect, Presence::Optional),
             field("maximum_sample", &R::maximum_sample, Presence::Optional),
             field("maximum_wavetable", &R::maximum_wavetable, Presence::Optional),
             field("maximum_spectrum", &R::maximum_spectrum, Presence::Optional),
             field("legacy_macros", &R::legacy_macros),
             field("maximum_macro", &R::maximum_macro, Presence::Optional));
};

}  // namespace veltrane::json

namespace veltrane::sound {
namespace {

// A counter is the next free identity; the record holds the last reserved
// one, absent while nothing beyond the kind's floor is reserved.
std::optional<std::uint32_t> highest_below(std::uint64_t counter, std::uint64_t floor) {
  // With floor 1, counter 1 gives none and counter 5 gives 4.
  if (counter <= floor) return std::nullopt;
  // The cast keeps the value only while the counter is at most 4294967296.
  return static_cast<std::uint32_t>(counter - 1);
}

bool counter_from(const std::optional<std::uint32_t>& highest, std::uint64_t floor,
                  std::uint64_t& counter) {
  if (!highest) {
    counter = floor;
    return true;
  }
  // A maximum below the floor is one highest_below never writes: 0 for the kinds that start at 1.
  if (*highest < floor) return false;
  // Widened before adding, so the highest 32-bit identity gives 4294967296 instead of wrapping to
  // 0.
  counter = std::uint64_t{*highest} + 1;
  return true;
}

}  // namespace

ReservationsRecord reservations_record(const Reservations& reservations) {
  ReservationsRecord record;
  record.maximum_node = highest_below(reservations.maximum_node, 1);
  record.maximum_effect = highest_below(reservations.maximum_effect, 1);
  record.maximum_sample = highest_below(reservations.maximum_sample, 1);
  record.maximum_wavetable = highest_below(reservations.maximum_wavetable, 1);
  record.maximum_spectrum = highest_below(reservations.maximum_spectrum, 1);
  // Walking the bits upwards gives the ascending list that the way back demands: mask 5 becomes
  // [0, 2].
  for (std::uint32_t identity = 0; identity < kFirstCountedMacro; ++identity) {
    if ((reservations.legacy_macros >> identity) & 1u) record.legacy_macros.push_back(identity);
  }
  record.maximum_macro = highest_below(reservations.maximum_macro, kFirstCountedMacro);
  return record;
}

std::optional<Reservations> reservations_from_record(const ReservationsRecord& record) {
  Reservations out;
  // The chain stops at the first refused maximum. `out` may then be partly filled, but it is
  // dropped.
  const bool counters = counter_from(record.maximum_node, 1, out.maximum_node) &&
                        counter_from(record.maximum_effect, 1, out.maximum_effect) &&
                        counter_from(record.maximum_sample, 1, out.maximum_sample) &&
                        counter_from(record.maximum_wavetable, 1, out.maximum_wavetable) &&
                        counter_from(record.maximum_spectrum, 1, out.maximum_spectrum) &&
                        counter_from(record.maximum_macro, kFirstCountedMacro, out.maximum_macro);
  if (!counters || record.legacy_macros.size() > kFirstCountedMacro) return std::nullopt;
  for (std::size_t i = 0; i < record.legacy_macros.size(); ++i) {
    const std::uint32_t identity = record.legacy_macros[i];
    if (identity >= kFirstCountedMacro) return std::nullopt;
    // Strict order leaves exactly one list for each mask, so [2, 0] and [0, 0] are both refused.
    if (i > 0 && identity <= record.legacy_macros[i - 1]) return std::nullopt;
    // The range test above keeps the shifted bit inside the 8-bit mask: [0, 2] gives 1 | 4 = 5.
    out.legacy_macros = static_cast<std::uint8_t>(out.legacy_macros | (1u << identity));
  }
  return out;
}

json::Status write_reservations_json(json::Writer& writer, const ReservationsRecord& record) {
  return json::write(writer, record);
}

// Checks the JSON form only. A maximum of 0 passes here and is refused later by
// reservations_from_record.
json::Result<ReservationsRecord> read_reservations_json(json::Reader& reader) {
  return json::read<ReservationsRecord>(reader);
}

}  // namespace veltrane::sound
