// The JSON form of a sound's identity reservations, as a replay binding
// carries it: per kind the highest identity already reserved (null when
// none), and the reserved legacy macro identities.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/error.hpp"
#include "core/sound/session/reservations.hpp"

namespace veltrane::json {
class Reader;
class Writer;
}  // namespace veltrane::json

namespace veltrane::sound {

struct ReservationsRecord {
  std::optional<std::uint32_t> maximum_node;
  std::optional<std::uint32_t> maximum_effect;
  std::optional<std::uint32_t> maximum_sample;
  std::optional<std::uint32_t> maximum_wavetable;
  std::optional<std::uint32_t> maximum_spectrum;
  std::vector<std::uint32_t> legacy_macros;
  std::optional<std::uint32_t> maximum_macro;
  friend bool operator==(const ReservationsRecord&, const ReservationsRecord&) = default;
};

ReservationsRecord reservations_record(const Reservations& reservations);

// The counters a record stands for; none when the record is one a restore
// refuses (a maximum of 0, a macro maximum below 8, a legacy list that is not
// strictly increasing, holds an entry above 7 or has more than 8 entries).
std::optional<Reservations> reservations_from_record(const ReservationsRecord& record);

// Every key is written, in the binding's compact form; reading refuses
// unknown keys and takes a missing optional member as null.
json::Status write_reservations_json(json::Writer& writer, const ReservationsRecord& record);
json::Result<ReservationsRecord> read_reservations_json(json::Reader& reader);

}  // namespace veltrane::sound
