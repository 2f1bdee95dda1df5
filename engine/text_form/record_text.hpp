// The text form of a record that declares its fields beside itself
// (`base::RecordFields`): Name { field: value, ... }, each value written by
// its type.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

#include "core/base/record_fields.hpp"
#include "engine/text_form/text_names.hpp"
#include "engine/text_form/text_writer.hpp"

namespace veltrane::engine {

namespace record_text_detail {

template <class T>
inline constexpr bool kIsArray = false;
template <class T, std::size_t N>
inline constexpr bool kIsArray<std::array<T, N>> = true;

}  // namespace record_text_detail

template <base::FieldRecord R>
void write_record(TextWriter& out, const R& record);

// Floats in their shortest digits, integers, truth values, an enumeration by
// its name, an optional as None or Some(value), a fixed array as a list, a
// record by its fields, anything else by its own text form.
template <class T>
void write_field(TextWriter& out, const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    out.f32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out.f64(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_enum_v<T>) {
    out.name(text_name(value));
  } else if constexpr (std::is_integral_v<T>) {
    out.integer(value);
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    if (!value) return out.none();
    out.open_some();
    out.f64(*value);
    out.close_some();
  } else if constexpr (record_text_detail::kIsArray<T>) {
    out.open_list();
    for (const auto& element : value) {
      out.element();
      write_field(out, element);
    }
    out.close_list();
  } else if constexpr (base::FieldRecord<T>) {
    write_record(out, value);
  } else {
    write_text(out, value);
  }
}

template <base::FieldRecord R>
void write_record(TextWriter& out, const R& record) {
  out.open_record(base::RecordFields<R>::kName);
  base::for_each_field<R>([&](const auto& field) {
    out.field(field.name);
    write_field(out, record.*field.member);
  });
  out.close_record();
}

}  // namespace veltrane::engine
