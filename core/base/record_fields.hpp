// A record's fields declared once, beside the record, in stored order: the
// record's name and, per field, its name and member. Every form the record
// has (binary, text) visits this one list, so a field added to the record
// and its list reaches them all in the same place of the order.
//
//   template <>
//   struct base::RecordFields<VibratoConfig> {
//     static constexpr std::string_view kName = "VibratoConfig";
//     static constexpr auto kFields = std::tuple{
//         base::Field{"rate_hz", &VibratoConfig::rate_hz},
//         base::Field{"depth_cents", &VibratoConfig::depth_cents}};
//   };
#pragma once

#include <string_view>
#include <tuple>

namespace veltrane::base {

template <class Record, class T>
struct Field {
  using Owner = Record;
  using Type = T;
  std::string_view name;
  T Record::*member;
};
template <class Record, class T>
Field(const char*, T Record::*) -> Field<Record, T>;

template <class Record>
struct RecordFields;

template <class Record>
concept FieldRecord = requires {
  RecordFields<Record>::kName;
  RecordFields<Record>::kFields;
};

// Calls `visit(field)` for each field in order.
template <FieldRecord Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, RecordFields<Record>::kFields);
}

}  // namespace veltrane::base
