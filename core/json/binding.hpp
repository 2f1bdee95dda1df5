// Record binding: a record declares its JSON form once (its fields, a
// choice's names, or a "type"-tagged variant's alternatives) and gets a
// reader and writer that follow the document rules, with every fixed error
// text, from that declaration alone.
//
//   template <> struct json::Record<Endpoint> {
//     static constexpr std::string_view kName = "Endpoint";  // "struct Endpoint"
//     static constexpr auto kFields = json::fields(
//         json::field("node", &Endpoint::node),
//         json::field("port", &Endpoint::port));
//   };
//   template <> struct json::Choice<Waveform> {  // values are positions, every one named
//     static constexpr base::EnumNames<Waveform> kNames =
//         base::enum_names<Waveform>("sine", "saw", "pulse", "triangle");
//   };
//   template <> struct json::Tagged<NodeKind> {
//     static constexpr std::string_view kName = "NodeKind";
//     static constexpr auto kPayload = &NodeKind::payload;  // omit when NodeKind is the variant
//     static constexpr auto kVariants = json::variants(
//         json::unit_variant<NodeKind::Performance>("performance", "Performance"),
//         json::struct_variant<NodeKind::Oscillator>("oscillator", "Oscillator",
//             json::field("waveform", &NodeKind::Oscillator::waveform)), ...);
//   };
//
// A tagged type may instead take the externally tagged form
// (`static constexpr TagForm kForm = json::TagForm::External;`): a unit
// variant is its tag as a string ("gain", also read from {"gain": null}), a
// struct variant an object whose one key, the tag, holds the fields
// ({"echo": {"maximum_delay_ms": 350.0}}).
//
// A record (or an externally tagged type, for its struct variants) may say
// `kObjectOnly` (no array form) and `kArrayNeedsAllFields` (an array gives
// every field); a field declared `json::field_as<Via>(...)` is read and
// written by the codec `Via` instead of its type's.
//
// Absent optional fields keep the value of the record's default constructor;
// `kOptionalOmitDefault` fields are left out by the writer when they equal it.
// A std::optional member reads JSON null as absent. Other types get their
// own `Codec<T>` specialisation with read(Reader&), read_value(const Value&)
// (needed only inside tagged records) and write(Writer&, const T&) ->
// Status or void.
//
// A hand-written codec reads through the Reader, for example a map keyed by
// names:
//   static Result<Map> read(Reader& reader) {
//     if (auto begun = reader.begin_object("a map"); !begun) return tl::unexpected(begun.error());
//     Map out;
//     auto status = [&]() -> Status {
//       for (;;) {
//         auto key = reader.next_key();           // the value follows the key
//         if (!key) return tl::unexpected(key.error());
//         if (!*key) return {};
//         auto value = json::read<float>(reader);  // or reader.skip_value()
//         if (!value) return tl::unexpected(value.error());
//         if (!out.insert(**key, *value)) return tl::unexpected(custom_error("duplicate"));
//       }
//     }();
//     if (auto ended = reader.end_object(std::move(status)); !ended) return
//     tl::unexpected(ended.error()); return out;
//   }
// Errors without a position (custom_error, missing_field, ...) get the place
// where the enclosing object or array stopped reading.
//
// Nothing here runs on the audio thread.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/enum_names.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/record_fields.hpp"
#include "core/json/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace veltrane::json {

// ---- declarations a record type provides -----------------------------------

template <class T>
struct Record;
// Declared but left undefined, so a type with no specialisation is an incomplete type and
// detail::HasChoice is simply false for it. The specialisation must be visible before the type is
// first read or written, or the check settles without it.
template <class T>
struct Choice;
// Left undefined for the same reason as Choice. detail::HasTagged looks for kName and kVariants,
// while kPayload, kForm, kTagKey, kObjectOnly and kArrayNeedsAllFields are optional and probed one
// by one.
template <class T>
struct Tagged;
// Declared early because Field names Codec<Member> as its default coder. The primary template
// below picks a form from the type itself, and a specialisation replaces that choice completely.
template <class T>
struct Codec;

enum class Presence : std::uint8_t {
  // absent: a missing_field error in an object, an invalid_length error in an array
  Required,
  Optional,             // absent: the default; always written
  OptionalOmitDefault,  // absent: the default; not written while equal to it
};

// `Via`, when given, is the field's own codec (static read(Reader&) ->
// Result<Member>, write(Writer&, const Member&) -> Status or void) in place
// of its type's: a member whose form here is not its type's everywhere.
template <class Class, class Member, class Via = void>
struct Field {
  using Coder = std::conditional_t<std::is_void_v<Via>, Codec<Member>, Via>;
  // The JSON key, also the name shown in error texts. It is only a view, so the characters must
  // outlive the declaration, as a string literal does.
  std::string_view name;
  Member Class::*member;
  // Looks only at whether the key is there. A Required std::optional member must still have its
  // key, though null is a good value for it.
  Presence presence;
  // Writer-omission rule beyond equality with the default; null for none.
  bool (*omit_when)(const Member&) = nullptr;
};

// Class and Member are deduced from the member pointer, so a declaration need not spell them out.
// A non-null omit_when works on top of any presence, but only in the writer. A Required field that
// it drops is still demanded by the reader, so the two must be chosen together.
template <class Class, class Member>
constexpr Field<Class, Member> field(std::string_view name, Member Class::*member,
                                     Presence presence = Presence::Required,
                                     bool (*omit_when)(const Member&) = nullptr) {
  return Field<Class, Member>{name, member, presence, omit_when};
}

// Via stands first because it cannot be deduced and must be given explicitly, while the other two
// come from the member pointer. This form takes no omit_when, so the member keeps its null
// default.
template <class Via, class Class, class Member>
constexpr Field<Class, Member, Via> field_as(std::string_view name, Member Class::*member,
                                             Presence presence = Presence::Required) {
  return Field<Class, Member, Via>{name, member, presence};
}

// The order of the arguments matters: it is the order in which the writer emits keys, the order of
// the elements in the array form, and the order in which missing fields are looked for.
template <class... Fields>
constexpr std::tuple<Fields...> fields(Fields... declared) {
  return std::tuple<Fields...>(declared...);
}

// A record's JSON fields from the one field list declared beside it
// (`base::RecordFields`), every field required but those named in `optional`:
//   static constexpr auto kFields = json::fields_of<TuningControls>({"reference_hz"});
template <base::FieldRecord R>
consteval auto fields_of(std::initializer_list<std::string_view> optional = {}) {
  // Checks each listed name against the record's fields. The function is consteval, so reaching
  // the throw is a compile error and a misspelt optional name cannot get into a build.
  for (std::string_view name : optional) {
    bool known = false;
    base::for_each_field<R>([&](const auto& declared) { known = known || declared.name == name; });
    if (!known) throw "an optional field is a field of the record";
  }
  // Rebuilds each base field as a JSON field with the same name and member pointer, in the same
  // order. Only Required and Optional can result; a field that needs OptionalOmitDefault, an
  // omit_when or its own codec has to be declared by hand with field or field_as.
  return std::apply(
      [&](const auto&... declared) {
        const auto presence = [&](std::string_view name) {
          for (std::string_view listed : optional) {
            if (listed == name) return Presence::Optional;
          }
          return Presence::Required;
        };
        return fields(field(declared.name, declared.member, presence(declared.name))...);
      },
      base::RecordFields<R>::kFields);
}

// Where a tagged type's tag stands: in a "type" key beside the fields, or as
// the one key around them.
enum class TagForm : std::uint8_t { Internal, External };

// Bases that give a declaration its shape in one line each:
//   template <> struct json::Record<Peer> : json::WholeArray { ... };
struct ObjectOnly {
  // Found by name through a requires expression, so inheriting this base and writing the constant
  // in the specialisation have the same effect. It serves a Record, or a Tagged type of the
  // external form; decode_variant for the internal form does not look at it.
  static constexpr bool kObjectOnly = true;
};
struct WholeArray {
  // With this an array that stops early is refused with invalid_length even when the fields left
  // out are optional. The object form is not affected and may still omit them.
  static constexpr bool kArrayNeedsAllFields = true;
};
struct ExternallyTagged {
  // Without this constant is_external is false and the type takes the internal form, with the tag
  // as a key beside the fields.
  static constexpr TagForm kForm = TagForm::External;
};
struct IgnoresUnknown {
  // Unknown keys have their values skipped instead of raising unknown_field. Only records consult
  // it: the struct variants of a tagged type refuse unknown keys in both forms.
  static constexpr bool kIgnoreUnknownFields = true;
};

// Chosen by unit_variant or struct_variant and kept as a value rather than a type. decode_variant
// and the writers test it at run time, while the external readers need it at compile time and
// reach it through the constexpr kVariants.
enum class VariantShape : std::uint8_t {
  Unit,    // no payload: other keys are ignored, no further array elements
  Struct,  // fields (possibly none: then other keys are refused)
};

// One entry of kVariants. Its position there must be the position of Alternative in the
// std::variant, since that one index serves the tag lookup, the emplace on reading and the payload
// index on writing.
template <class Alternative, class FieldTuple>
struct VariantDecl {
  using Type = Alternative;
  std::string_view tag;   // the "type" value
  std::string_view name;  // the variant name in messages ("Oscillator")
  VariantShape shape;
  // The fields in the same tuple form as a record's kFields, so variants and records share
  // read_fields, read_fields_from_value and write_fields. Empty for a unit variant.
  FieldTuple fields;
};

// Alternative appears in no argument, so it has to be given explicitly. The variant's own members,
// if it has some, are neither read nor written.
template <class Alternative>
constexpr VariantDecl<Alternative, std::tuple<>> unit_variant(std::string_view tag,
                                                              std::string_view name) {
  return {tag, name, VariantShape::Unit, std::tuple<>()};
}

// With no fields this still differs from a unit variant: other keys are refused, and in the
// external form it is written as {"tag": {}} and not as the bare tag.
template <class Alternative, class... Fields>
constexpr VariantDecl<Alternative, std::tuple<Fields...>> struct_variant(std::string_view tag,
                                                                         std::string_view name,
                                                                         Fields... declared) {
  return {tag, name, VariantShape::Struct, std::tuple<Fields...>(declared...)};
}

// A struct variant whose alternative declares its fields (and its name in
// messages) beside itself.
template <base::FieldRecord Alternative>
consteval auto struct_variant_of(std::string_view tag) {
  // Unpacks the tuple that fields_of builds and hands it to struct_variant. fields_of is called
  // with no optional names, so every field of such a variant is required.
  return std::apply(
      [&](const auto&... declared) {
        return struct_variant<Alternative>(tag, base::RecordFields<Alternative>::kName,
                                           declared...);
      },
      fields_of<Alternative>());
}

// Kept as a tuple because each declaration has its own type. The list must cover the alternatives
// in order: the writers look up a declaration by the payload's index.
template <class... Decls>
constexpr std::tuple<Decls...> variants(Decls... declared) {
  return std::tuple<Decls...>(declared...);
}

// A one-value wrapper read and written as its value (NodeId as a u32).
template <class Wrapper, auto kMember>
struct NewtypeCodec;  // defined below

// ---- entry points -----------------------------------------------------------

template <class T>
Result<T> read(Reader& reader) {
  // Goes through the Codec class rather than overloads of a function, so a specialisation for T is
  // picked up here and also for T nested in vectors, optionals and fields.
  return Codec<T>::read(reader);
}
template <class T>
Result<T> read_value(const Value& value) {
  // Reads from an already gathered Value, which has no reader behind it. Errors made on this path
  // are therefore not passed through Reader::place here; a caller holding the reader does that.
  return Codec<T>::read_value(value);
}
template <class T>
Status write(Writer& writer, const T& value);

// Reads a whole document: one value, then nothing but white space.
template <class T>
Result<T> read_document(std::string_view text);
// Writes a whole document in the document layout (no final line break).
template <class T>
Result<std::string> write_document(const T& value, WriterOptions options = {});

// ---- implementation ---------------------------------------------------------

namespace detail {

// True only if both constants exist. Merely naming Record<T>::kName for an undefined
// specialisation makes the requirement fail quietly instead of stopping the build.
template <class T>
concept HasRecord = requires {
  Record<T>::kName;
  Record<T>::kFields;
};
template <class T>
concept HasChoice = requires {
  Choice<T>::kNames;
};
template <class T>
concept HasTagged = requires {
  Tagged<T>::kName;
  Tagged<T>::kVariants;
};
// Matches std::vector with whatever allocator. A type that only behaves like a vector is not
// matched and needs its own Codec.
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// Depends on a template parameter, so a static_assert on it in the last branch of Codec fires only
// when an unsupported type is really instantiated, and not when the header is parsed.
template <class>
inline constexpr bool kAlwaysFalse = false;

// Chooses by signedness and size, not by the C++ type's name, so two distinct 8-byte signed types
// both report "i64". The result is used in error texts only.
template <class Int>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_signed_v<Int>) {
    if constexpr (sizeof(Int) == 1) return "i8";
    if constexpr (sizeof(Int) == 2) return "i16";
    if constexpr (sizeof(Int) == 4) return "i32";
    if constexpr (sizeof(Int) == 8) return "i64";
  } else {
    if constexpr (sizeof(Int) == 1) return "u8";
    if constexpr (sizeof(Int) == 2) return "u16";
    if constexpr (sizeof(Int) == 4) return "u32";
    if constexpr (sizeof(Int) == 8) return "u64";
  }
}

// Lets a codec's write return either Status or void. decltype inspects the call without running
// it; a void write counts as success, so callers have a single result type to check.
template <class C, class T>
Status write_with(Writer& writer, const T& value) {
  if constexpr (std::is_void_v<decltype(C::write(writer, value))>) {
    C::write(writer, value);
    return {};
  } else {
    return C::write(writer, value);
  }
}

// Used where only the type is known, as for vector elements, the value of an optional or a
// wrapper's inner value. Fields call write_with directly because their coder may be a Via.
template <class T>
Status write_through_codec(Writer& writer, const T& value) {
  return write_with<Codec<T>>(writer, value);
}

// Integers from a gathered value.
template <class Int>
Result<Int> integer_from_value(const Value& value) {
  // Failures fall in two groups below. An integer that does not fit gives invalid_value, and
  // something that is not an integer gives invalid_type; both name the wanted type.
  constexpr std::string_view kExpected = integer_type_name<Int>();
  switch (value.type()) {
    case Value::Type::Unsigned:
      // The maximum of Int is widened to 64 bits before the comparison, so nothing is cut off
      // first. For u8 the limit is 255: 255 is returned and 256 is refused.
      if (value.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return static_cast<Int>(value.as_unsigned());
      }
      return tl::unexpected(invalid_value(found_text(value), kExpected));
    case Value::Type::Signed:
      // An unsigned Int skips this block at compile time and falls to invalid_value, so -1 for a
      // u8 is an out-of-range value and not a wrong type. For i8, -128 passes and -129 is refused.
      if constexpr (std::is_signed_v<Int>) {
        if (value.as_signed() >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
          return static_cast<Int>(value.as_signed());
        }
      }
      return tl::unexpected(invalid_value(found_text(value), kExpected));
    default:
      return tl::unexpected(invalid_type(found_text(value), kExpected));
  }
}

// ---- fields -----

template <class Fields>
constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<Fields>>;

template <class Tuple, std::size_t... I>
constexpr auto field_names_impl(const Tuple& t, std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(t).name...};
}
template <class Tuple>
constexpr auto field_names(const Tuple& t) {
  return field_names_impl(t, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

// A linear search for an exact, case-sensitive match. The result names.size() means not found, so
// callers compare with the count before using it as an index.
template <class Names>
std::size_t find_name(const Names& names, std::string_view key) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  return names.size();
}

// Calls f(std::integral_constant<size_t, I>) for the runtime index i.
template <std::size_t N, class F>
auto visit_index(std::size_t i, F&& f) {
  // Turns a run-time index into a compile-time one, which std::get needs. The fold tries I = 0, 1,
  // 2 and so on, and || stops it after the match: for N = 3 and i = 1, f is called once, with
  // constant 1.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using R = decltype(f(std::integral_constant<std::size_t, 0>()));
    // The result type is taken from f applied to index 0, so f must return the same type for every
    // index, that type must be default constructible, and N must be at least 1. With i >= N, f is
    // not called and this default comes back, so callers pass only indices they have looked up.
    R result{};
    (void)((i == I ? (result = f(std::integral_constant<std::size_t, I>()), true) : false) || ...);
    return result;
  }
  (std::make_index_sequence<N>());
}

template <class Class, class Source, class Fields>
Status read_one_field(Class& out, Source& source, const Fields& declared, std::size_t index) {
  // visit_index needs at least one entry, so an empty field list is handled apart. It is never
  // reached with a matching key, but the call still has to compile for such types.
  if constexpr (kFieldCount<Fields> == 0) {
    return {};
  } else {
    return visit_index<kFieldCount<Fields>>(index, [&](auto constant) -> Status {
      const auto& f = std::get<decltype(constant)::value>(declared);
      using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
      using FieldCodec = typename std::remove_cvref_t<decltype(f)>::Coder;
      Result<Member> value;
      // One function serves both sources. The test is made at compile time, so a Via or a Codec
      // that offers only read still compiles when its record is read straight from text.
      if constexpr (std::is_same_v<Source, Reader>) {
        value = FieldCodec::read(source);
      } else {
        value = FieldCodec::read_value(source);
      }
      if (!value) return tl::unexpected(std::move(value.error()));
      // The member is replaced only after its codec succeeded. Until then it keeps what the
      // default constructor of Class gave it, which is how absent optional fields get their value.
      out.*(f.member) = std::move(*value);
      return {};
    });
  }
}

template <class Fields>
bool field_required(const Fields& declared, std::size_t index) {
  // As in read_one_field, the empty list must not reach visit_index.
  if constexpr (kFieldCount<Fields> == 0) {
    return false;
  } else {
    // Optional and OptionalOmitDefault give the same answer here, since they differ only for the
    // writer.
    return visit_index<kFieldCount<Fields>>(index, [&](auto constant) {
      return std::get<decltype(constant)::value>(declared).presence == Presence::Required;
    });
  }
}

// The fields of a record (or struct variant) from the text: an object with
// the field names as keys, or (unless `object_only`) an array of the values
// in declaration order.
template <class Class, class Fields>
Result<Class> read_fields(Reader& reader, const Fields& declared, std::string_view struct_text,
                          bool ignore_unknown, bool array_needs_all = false,
                          bool object_only = false) {
  constexpr std::size_t kCount = kFieldCount<Fields>;
  const auto names = field_names(declared);
  // Peeking does not commit to a form: the object branch, the array branch and the final type
  // error all start from the same place in the text.
  auto next = reader.peek();
  if (!next) return tl::unexpected(std::move(next.error()));
  // Class must be default constructible. Its values stand for the optional fields that the input
  // leaves out.
  Class out{};
  if (*next == Next::Object) {
    if (auto begun = reader.begin_object(struct_text); !begun) {
      return tl::unexpected(std::move(begun.error()));
    }
    // One slot more than there are fields, so the array is not empty when the record has none and
    // seen[index] still compiles.
    std::array<bool, kCount + 1> seen{};
    // The body runs in a lambda so that every way out of it, success or error, yields one Status
    // that then goes through end_object below. Returning directly from read_fields would skip that
    // call and lose the position for errors that have none.
    auto status = [&]() -> Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(std::move(key.error()));
        if (!*key) break;
        const std::size_t index = find_name(names, **key);
        if (index == kCount) {
          if (!ignore_unknown) {
            return tl::unexpected(unknown_field(**key, names.data(), kCount));
          }
          // The value after an unknown key must still be consumed, or the next call to next_key
          // would stand in front of a value.
          if (auto skipped = reader.skip_value(); !skipped) return skipped;
          continue;
        }
        // Checked before the value is read, so a second occurrence is refused whatever its value
        // is and cannot overwrite the first.
        if (seen[index]) return tl::unexpected(duplicate_field(names[index]));
        seen[index] = true;
        if (auto field_status = read_one_field(out, reader, declared, index); !field_status) {
          return field_status;
        }
      }
      // Runs only after the object's last key, since keys may come in any order. The first missing
      // field in declaration order is the one reported.
      for (std::size_t i = 0; i < kCount; ++i) {
        if (!seen[i] && field_required(declared, i)) {
          return tl::unexpected(missing_field(names[i]));
        }
      }
      return {};
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    return out;
  }
  // An object-only record skips this branch, and an array then gets the same invalid type error as
  // a string or a number would.
  if (*next == Next::Array && !object_only) {
    if (auto begun = reader.begin_array(struct_text); !begun) {
      return tl::unexpected(std::move(begun.error()));
    }
    auto status = [&]() -> Status {
      std::size_t given = 0;
      for (std::size_t i = 0; i < kCount; ++i) {
        // Once the array has ended, given stays behind i and the reader is not asked again. With
        // three fields, the last two optional, and a one-element array: i = 0 reads it, i = 1 asks
        // and is told there is no more, i = 2 has given = 1 and takes false without asking.
        auto more = given == i ? reader.next_element() : Result<bool>(false);
        if (!more) return tl::unexpected(std::move(more.error()));
        if (!*more) {
          // An optional field off the end keeps its default, but the loop goes on, because a
          // required field may follow. It then fails with the number of elements really given.
          if (!array_needs_all && !field_required(declared, i)) continue;
          return tl::unexpected(invalid_length(given, struct_with_elements(struct_text, kCount)));
        }
        ++given;
        if (auto field_status = read_one_field(out, reader, declared, i); !field_status) {
          return field_status;
        }
      }
      return {};
    }();
    // The loop asks for at most one element per field. What stands after the last one is left to
    // end_array, which receives the status whether or not it is an error.
    if (auto ended = reader.end_array(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    return out;
  }
  return tl::unexpected(reader.invalid_type_here(struct_text));
}

// The same from a gathered value (inside a "type"-tagged record).
template <class Class, class Fields>
Result<Class> read_fields_from_value(const Value& value, const Fields& declared,
                                     std::string_view struct_text, bool ignore_unknown,
                                     bool array_needs_all = false, bool object_only = false) {
  // Follows the rules of read_fields step by step: duplicates, unknown keys, missing fields and
  // short arrays are decided alike. A change to one of the two functions belongs in the other too,
  // or a record would behave differently inside a tagged type.
  constexpr std::size_t kCount = kFieldCount<Fields>;
  const auto names = field_names(declared);
  Class out{};
  if (value.type() == Value::Type::Object) {
    // The extra slot serves the same purpose as in read_fields.
    std::array<bool, kCount + 1> seen{};
    for (const Member& member : value.members()) {
      const std::string_view key = member.key.as_string();
      const std::size_t index = find_name(names, key);
      if (index == kCount) {
        // Nothing has to be skipped here, as the member is already a complete value.
        if (ignore_unknown) continue;
        return tl::unexpected(unknown_field(key, names.data(), kCount));
      }
      if (seen[index]) return tl::unexpected(duplicate_field(names[index]));
      seen[index] = true;
      if (auto status = read_one_field(out, member.value, declared, index); !status) {
        return tl::unexpected(std::move(status.error()));
      }
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      if (!seen[i] && field_required(declared, i)) {
        return tl::unexpected(missing_field(names[i]));
      }
    }
    return out;
  }
  if (value.type() == Value::Type::Array && !object_only) {
    const auto items = value.items();
    for (std::size_t i = 0; i < kCount; ++i) {
      // Compares with the real size, so no separate count of given elements is needed. An optional
      // field past the end keeps its default and a required one fails.
      if (i >= items.size()) {
        if (!array_needs_all && !field_required(declared, i)) continue;
        return tl::unexpected(
            invalid_length(items.size(), struct_with_elements(struct_text, kCount)));
      }
      if (auto status = read_one_field(out, items[i], declared, i); !status) {
        return tl::unexpected(std::move(status.error()));
      }
    }
    // Surplus elements are refused: three fields and four items give invalid_length with 4. This
    // runs after the fields are read, so a bad element among the first three is reported first.
    if (items.size() > kCount) {
      return tl::unexpected(invalid_length(items.size(), elements_in_sequence(kCount)));
    }
    return out;
  }
  return tl::unexpected(invalid_type(found_text(value), struct_text));
}

template <class Class, class Fields>
Status write_fields(Writer& writer, const Class& record, const Fields& declared) {
  // Starts as success and is shared by all the fields. After the first failure the remaining
  // fields return at once, so nothing is written after it and the first error is the one returned.
  Status status;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& decl) {
          if (!status) return;
          using Member = std::remove_cvref_t<decltype(record.*(decl.member))>;
          const Member& member = record.*(decl.member);
          if (decl.presence == Presence::OptionalOmitDefault) {
            if constexpr (std::equality_comparable<Member>) {
              // Built once per instantiation and compared member by member, so the default is the
              // one the reader starts from. That keeps a round trip exact: what is left out here
              // comes back with the same value.
              static const Class kDefault{};
              if (member == kDefault.*(decl.member)) return;
            } else {
              // Reached only when a field marked OptionalOmitDefault has a type without ==. It is
              // a run-time internal error, raised when such a record is written, because presence
              // is an ordinary value and not part of the field's type.
              base::internal_error("JSON field omitted at its default needs an equality");
            }
          }
          // Tested after the default rule and before the key is written. An omitted field must
          // leave nothing behind, since a key with no value would break the document.
          if (decl.omit_when != nullptr && decl.omit_when(member)) return;
          writer.key(decl.name);
          status = write_with<typename std::remove_cvref_t<decltype(decl)>::Coder>(writer, member);
        };
        (one(f), ...);
        (void)one;
      },
      declared);
  return status;
}

// Gives the expected part of error texts, for example "struct Endpoint" for a record whose kName
// is "Endpoint".
template <class T>
std::string struct_text_of() {
  return "struct " + std::string(Record<T>::kName);
}

template <class T>
constexpr bool record_ignores_unknown() {
  // The requires probe makes the constant optional: a record that does not declare it gets the
  // strict behaviour, and one that declares it false gets the same.
  if constexpr (requires { Record<T>::kIgnoreUnknownFields; }) {
    return Record<T>::kIgnoreUnknownFields;
  } else {
    return false;
  }
}

// A record whose array form must give every field, optional ones included
// (`kArrayNeedsAllFields`); others may leave optional fields off the end.
template <class T>
constexpr bool record_array_needs_all_fields() {
  if constexpr (requires { Record<T>::kArrayNeedsAllFields; }) {
    return Record<T>::kArrayNeedsAllFields;
  } else {
    return false;
  }
}

// A record read only in its object form (`kObjectOnly`).
template <class T>
constexpr bool record_object_only() {
  if constexpr (requires { Record<T>::kObjectOnly; }) {
    return Record<T>::kObjectOnly;
  } else {
    return false;
  }
}

// ---- choices -----

template <class T>
Result<T> choice_from_name(std::string_view name) {
  // The cast below takes the position for the enumerator's value, so the list must have one name
  // for each value. Adding an enumerator without a name stops the build here.
  static_assert(Choice<T>::kNames.size() == base::kEnumCount<T>,
                "a choice names every value of its enumeration");
  const auto& names = Choice<T>::kNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first match wins. With the names "sine", "saw", "pulse", "triangle", the text "pulse" is
    // found at i = 2 and gives the enumerator whose value is 2.
    if (names[i] == name) return static_cast<T>(i);
  }
  return tl::unexpected(unknown_variant(name, names.data(), names.size()));
}

template <class T>
Result<T> read_choice(Reader& reader) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(std::move(next.error()));
  if (*next == Next::String) {
    auto name = reader.read_string();
    if (!name) return tl::unexpected(std::move(name.error()));
    auto choice = choice_from_name<T>(*name);
    // choice_from_name knows only the name, not where it stood, so the reader adds the position
    // here. Errors from the reader's own calls are passed on unchanged.
    if (!choice) return tl::unexpected(reader.place(std::move(choice.error())));
    return choice;
  }
  if (*next != Next::Object) return tl::unexpected(reader.expected_value_here());
  // {"name": null}: begin_object's type check cannot fail here.
  if (auto begun = reader.begin_object(""); !begun) return tl::unexpected(begun.error());
  // The order of calls follows the text: the opening brace, the one key, its null, then the
  // closing brace. The name is resolved before the null is read, so an unknown name is reported
  // ahead of a bad value.
  auto key = reader.read_variant_key();
  if (!key) return tl::unexpected(std::move(key.error()));
  auto choice = choice_from_name<T>(*key);
  if (!choice) return tl::unexpected(reader.place(std::move(choice.error())));
  if (auto unit = reader.read_null("unit"); !unit) return tl::unexpected(std::move(unit.error()));
  if (auto closed = reader.close_variant_object(); !closed) {
    return tl::unexpected(std::move(closed.error()));
  }
  return choice;
}

template <class T>
Result<T> read_choice_from_value(const Value& value) {
  if (value.type() == Value::Type::String) return choice_from_name<T>(value.as_string());
  if (value.type() != Value::Type::Object) {
    return tl::unexpected(invalid_type(found_text(value), "string or map"));
  }
  // A choice in object form is exactly one name. {} and an object with two keys are both refused
  // here, which also makes members()[0] below valid.
  if (value.size() != 1) return tl::unexpected(invalid_value("map", "map with a single key"));
  const Member& member = value.members()[0];
  auto choice = choice_from_name<T>(member.key.as_string());
  if (!choice) return choice;
  const Value& unit = member.value;
  // Both null and an empty object stand for no payload on this path, so {"saw": null} and {"saw":
  // {}} give the same choice.
  if (unit.is_null() || (unit.type() == Value::Type::Object && unit.size() == 0)) return choice;
  return tl::unexpected(invalid_type(found_text(unit), "unit"));
}

// ---- tagged variants -----

template <class T>
constexpr std::string_view tag_key_of() {
  // A tagged type may name another key through kTagKey. Reader, gathered-value reader and writer
  // all ask this function, so they agree on the key.
  if constexpr (requires { Tagged<T>::kTagKey; }) {
    return Tagged<T>::kTagKey;
  } else {
    return "type";
  }
}

// Without kPayload the type is itself the variant and is returned as it stands. V is deduced with
// its constness, so the readers get a reference they can emplace into and the writers a const one.
template <class T, class V>
auto& payload_of(V& value) {
  if constexpr (requires { Tagged<T>::kPayload; }) {
    return value.*(Tagged<T>::kPayload);
  } else {
    return value;
  }
}

template <class T>
constexpr std::size_t kVariantCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(Tagged<T>::kVariants)>>;

// Tags in declaration order, so that a position found here is also the index of the declaration
// and of the variant's alternative.
template <class T>
constexpr auto variant_tags() {
  return std::apply(
      [](const auto&... decl) {
        return std::array<std::string_view, sizeof...(decl)>{decl.tag...};
      },
      Tagged<T>::kVariants);
}

template <class T>
Result<std::size_t> resolve_tag(std::string_view tag) {
  // Built at compile time with static storage, so a lookup does not assemble the list again, and
  // the pointer given to unknown_variant does not refer to a local of this call.
  static constexpr auto kTags = variant_tags<T>();
  const std::size_t index = find_name(kTags, tag);
  if (index == kTags.size()) {
    return tl::unexpected(unknown_variant(tag, kTags.data(), kTags.size()));
  }
  return index;
}

template <class T>
std::string tagged_enum_text() {
  return "internally tagged enum " + std::string(Tagged<T>::kName);
}

// Decodes the variant `index` from the gathered rest of its record.
template <class T>
Result<T> decode_variant(std::size_t index, bool from_array, const Value& rest) {
  return visit_index<kVariantCount<T>>(index, [&](auto constant) -> Result<T> {
    constexpr std::size_t kIndex = decltype(constant)::value;
    const auto& decl = std::get<kIndex>(Tagged<T>::kVariants);
    using Alternative = typename std::remove_cvref_t<decltype(decl)>::Type;
    // T is made in its default state first, and the payload is then switched to the wanted
    // alternative, so members of T beside the payload keep their defaults.
    T out{};
    auto& payload = payload_of<T>(out);
    static_assert(
        std::is_same_v<std::variant_alternative_t<kIndex, std::remove_cvref_t<decltype(payload)>>,
                       Alternative>,
        "variant declarations must follow the alternatives' order");
    // Shape is tested at run time here, so both branches are compiled for each alternative. Each
    // must therefore be constructible from nothing, even one that is declared with fields.
    if (decl.shape == VariantShape::Unit) {
      // An array has no keys that could be ignored, so elements after the tag are an error:
      // ["performance", 1] leaves one element and fails with length 1. In the object form the
      // other keys are left unread.
      if (from_array && rest.size() != 0) {
        return tl::unexpected(invalid_length(rest.size(), elements_in_sequence(0)));
      }
      payload.template emplace<kIndex>();
      return out;
    }
    const std::string struct_text =
        "struct variant " + std::string(Tagged<T>::kName) + "::" + std::string(decl.name);
    // The final false refuses unknown keys. The two options after it keep their defaults, so the
    // array form is accepted and may leave optional fields off its end.
    auto alternative = read_fields_from_value<Alternative>(rest, decl.fields, struct_text, false);
    if (!alternative) return tl::unexpected(std::move(alternative.error()));
    // The payload changes only after all fields were read. On failure the half-built out is
    // dropped with the return.
    payload.template emplace<kIndex>(std::move(*alternative));
    return out;
  });
}

template <class T>
Result<T> read_tagged(Reader& reader) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(std::move(next.error()));
  const std::string expected = tagged_enum_text<T>();
  // Tested before the reader gathers anything, so a string or a number is reported against the
  // name of the tagged type.
  if (*next != Next::Object && *next != Next::Array) {
    return tl::unexpected(reader.invalid_type_here(expected));
  }
  // Receives the record without its tag. The fields cannot be decoded straight from the text,
  // because their types depend on the tag and it need not be known when they are met.
  Value rest;
  // The lambda captures nothing, since T already tells it which tags exist, so the context pointer
  // is null and the unnamed first parameter is not used.
  const Reader::TagResolver resolver{
      nullptr, [](const void*, std::string_view tag) { return resolve_tag<T>(tag); }};
  auto parts = reader.read_tagged(tag_key_of<T>(), expected, resolver, rest);
  if (!parts) return tl::unexpected(std::move(parts.error()));
  return decode_variant<T>(parts->variant, parts->from_array, rest);
}

template <class T>
Result<T> read_tagged_from_value(const Value& value) {
  constexpr std::string_view kTagKey = tag_key_of<T>();
  if (value.type() == Value::Type::Object) {
    std::optional<std::size_t> variant;
    // Collects everything but the tag, so that decode_variant does not meet the tag as an unknown
    // field.
    std::vector<Member> others;
    others.reserve(value.size());
    for (const Member& member : value.members()) {
      if (member.key.as_string() != kTagKey) {
        others.push_back(member);
        continue;
      }
      // A second tag is refused even if it repeats the same text. Resolving each tag where it
      // stands also means that an unknown tag is reported before a problem in the fields.
      if (variant) return tl::unexpected(duplicate_field(kTagKey));
      if (member.value.type() != Value::Type::String) {
        return tl::unexpected(invalid_type(found_text(member.value), "variant identifier"));
      }
      auto index = resolve_tag<T>(member.value.as_string());
      if (!index) return tl::unexpected(std::move(index.error()));
      variant = *index;
    }
    if (!variant) return tl::unexpected(missing_field(kTagKey));
    // The whole object has been scanned by now, so the tag may stand at the front, in the middle
    // or at the end.
    return decode_variant<T>(*variant, false, Value::object(others));
  }
  if (value.type() == Value::Type::Array) {
    const auto items = value.items();
    // An empty array has no place for a tag and gets the same error as an object without one. The
    // check also makes items[0] below valid.
    if (items.empty()) return tl::unexpected(missing_field(kTagKey));
    if (items[0].type() != Value::Type::String) {
      return tl::unexpected(invalid_type(found_text(items[0]), "variant identifier"));
    }
    auto index = resolve_tag<T>(items[0].as_string());
    if (!index) return tl::unexpected(std::move(index.error()));
    // The first element is the tag and the rest are the fields in order: ["oscillator", "saw"]
    // leaves ["saw"], and "saw" becomes the first declared field.
    std::vector<Value> others(items.begin() + 1, items.end());
    return decode_variant<T>(*index, true, Value::array(others));
  }
  return tl::unexpected(invalid_type(found_text(value), tagged_enum_text<T>()));
}

template <class T>
Status write_tagged(Writer& writer, const T& value) {
  const auto& payload = payload_of<T>(value);
  // The payload's index selects the declaration, which is why variants must be declared in the
  // order of the alternatives.
  return visit_index<kVariantCount<T>>(payload.index(), [&](auto constant) -> Status {
    constexpr std::size_t kIndex = decltype(constant)::value;
    const auto& decl = std::get<kIndex>(Tagged<T>::kVariants);
    writer.begin_object();
    // The tag is written first, ahead of the fields. A field with the same name as the tag key
    // would give the object that key twice, so the declarations must avoid it.
    writer.key(tag_key_of<T>());
    writer.string(decl.tag);
    Status status;
    // A unit variant ends here with the tag as its only key, the same text as a struct variant
    // with no fields.
    if (decl.shape == VariantShape::Struct) {
      status = write_fields(writer, std::get<kIndex>(payload), decl.fields);
    }
    writer.end_object();
    return status;
  });
}

// ---- externally tagged variants -----

template <class T>
constexpr bool is_external() {
  // The form is fixed per type at compile time, so only the functions of the chosen form are
  // instantiated for it.
  if constexpr (requires { Tagged<T>::kForm; }) {
    return Tagged<T>::kForm == TagForm::External;
  } else {
    return false;
  }
}

// The struct variants of an externally tagged type follow its
// `kArrayNeedsAllFields` and `kObjectOnly`, as a record's fields do.
template <class T>
constexpr bool variant_array_needs_all_fields() {
  if constexpr (requires { Tagged<T>::kArrayNeedsAllFields; }) {
    return Tagged<T>::kArrayNeedsAllFields;
  } else {
    return false;
  }
}
template <class T>
constexpr bool variant_object_only() {
  if constexpr (requires { Tagged<T>::kObjectOnly; }) {
    return Tagged<T>::kObjectOnly;
  } else {
    return false;
  }
}

// Names the type and the variant in messages, for example "struct variant NodeKind::Oscillator".
// It uses the declared message name, not the tag.
template <class T>
std::string struct_variant_text(std::string_view name) {
  return "struct variant " + std::string(Tagged<T>::kName) + "::" + std::string(name);
}

// The variant `index` whose tag was read as a bare string.
template <class T>
Result<T> unit_from_tag(std::size_t index) {
  return visit_index<kVariantCount<T>>(index, [&](auto constant) -> Result<T> {
    constexpr std::size_t kIndex = decltype(constant)::value;
    // Decided at compile time, so a struct alternative need not be
    // constructible from nothing.
    if constexpr (std::get<kIndex>(Tagged<T>::kVariants).shape != VariantShape::Unit) {
      // A bare string has no room for fields, so a known tag of a struct variant is a type error
      // and not an unknown variant. This holds even if all its fields are optional.
      return tl::unexpected(invalid_type("unit variant", "struct variant"));
    } else {
      T out{};
      payload_of<T>(out).template emplace<kIndex>();
      return out;
    }
  });
}

template <class T>
Result<T> read_external(Reader& reader) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(std::move(next.error()));
  if (*next == Next::String) {
    // The string form: resolve the tag, then build the variant with nothing in it. Neither step
    // knows the position, so both errors are placed by the reader.
    auto tag = reader.read_string();
    if (!tag) return tl::unexpected(std::move(tag.error()));
    auto index = resolve_tag<T>(*tag);
    if (!index) return tl::unexpected(reader.place(std::move(index.error())));
    auto unit = unit_from_tag<T>(*index);
    if (!unit) return tl::unexpected(reader.place(std::move(unit.error())));
    return unit;
  }
  if (*next != Next::Object) return tl::unexpected(reader.expected_value_here());
  // Only an object can stand here, so the type check cannot fail.
  if (auto begun = reader.begin_object(""); !begun) return tl::unexpected(begun.error());
  // The tag is the key, so it is known before its value begins. The fields can then be read
  // straight from the text, with no gathered Value as in read_tagged.
  auto tag = reader.read_variant_key();
  if (!tag) return tl::unexpected(std::move(tag.error()));
  auto index = resolve_tag<T>(*tag);
  if (!index) return tl::unexpected(reader.place(std::move(index.error())));
  auto value = visit_index<kVariantCount<T>>(*index, [&](auto constant) -> Result<T> {
    constexpr std::size_t kIndex = decltype(constant)::value;
    const auto& decl = std::get<kIndex>(Tagged<T>::kVariants);
    using Alternative = typename std::remove_cvref_t<decltype(decl)>::Type;
    T out{};
    auto& payload = payload_of<T>(out);
    // A compile-time test, unlike the one in decode_variant, so read_fields is not instantiated
    // for a unit alternative and a struct alternative is only ever built from its fields.
    if constexpr (std::get<kIndex>(Tagged<T>::kVariants).shape == VariantShape::Unit) {
      if (auto unit = reader.read_null("unit"); !unit) return tl::unexpected(unit.error());
      payload.template emplace<kIndex>();
      return out;
    } else {
      auto alternative =
          read_fields<Alternative>(reader, decl.fields, struct_variant_text<T>(decl.name), false,
                                   variant_array_needs_all_fields<T>(), variant_object_only<T>());
      if (!alternative) return tl::unexpected(std::move(alternative.error()));
      payload.template emplace<kIndex>(std::move(*alternative));
      return out;
    }
  });
  // On failure the outer object is left unclosed: the error is what matters, and the reader has
  // stopped inside the value.
  if (!value) return value;
  // The closing step belongs after the value, and its failure replaces a good result, so a variant
  // followed by something unexpected is not accepted.
  if (auto closed = reader.close_variant_object(); !closed) {
    return tl::unexpected(std::move(closed.error()));
  }
  return value;
}

template <class T>
Result<T> read_external_from_value(const Value& value) {
  if (value.type() == Value::Type::String) {
    auto index = resolve_tag<T>(value.as_string());
    if (!index) return tl::unexpected(std::move(index.error()));
    return unit_from_tag<T>(*index);
  }
  if (value.type() != Value::Type::Object) {
    return tl::unexpected(invalid_type(found_text(value), "string or map"));
  }
  // The tag must be the only key, as there is no rule for choosing between two. An empty object
  // fails too.
  if (value.size() != 1) return tl::unexpected(invalid_value("map", "map with a single key"));
  const Member& member = value.members()[0];
  auto index = resolve_tag<T>(member.key.as_string());
  if (!index) return tl::unexpected(std::move(index.error()));
  return visit_index<kVariantCount<T>>(*index, [&](auto constant) -> Result<T> {
    constexpr std::size_t kIndex = decltype(constant)::value;
    const auto& decl = std::get<kIndex>(Tagged<T>::kVariants);
    using Alternative = typename std::remove_cvref_t<decltype(decl)>::Type;
    T out{};
    auto& payload = payload_of<T>(out);
    if constexpr (std::get<kIndex>(Tagged<T>::kVariants).shape == VariantShape::Unit) {
      // Only null stands for a unit variant's payload here. An empty object is refused, unlike in
      // read_choice_from_value.
      if (!member.value.is_null()) {
        return tl::unexpected(invalid_type(found_text(member.value), "unit"));
      }
      payload.template emplace<kIndex>();
      return out;
    } else {
      auto alternative = read_fields_from_value<Alternative>(
          member.value, decl.fields, struct_variant_text<T>(decl.name), false,
          variant_array_needs_all_fields<T>(), variant_object_only<T>());
      if (!alternative) return tl::unexpected(std::move(alternative.error()));
      payload.template emplace<kIndex>(std::move(*alternative));
      return out;
    }
  });
}

template <class T>
Status write_external(Writer& writer, const T& value) {
  const auto& payload = payload_of<T>(value);
  return visit_index<kVariantCount<T>>(payload.index(), [&](auto constant) -> Status {
    constexpr std::size_t kIndex = decltype(constant)::value;
    const auto& decl = std::get<kIndex>(Tagged<T>::kVariants);
    // A unit variant is written in its short form, the bare tag, though both forms can be read.
    if (decl.shape == VariantShape::Unit) {
      writer.string(decl.tag);
      return {};
    }
    writer.begin_object();
    writer.key(decl.tag);
    // Two objects are opened, the outer one for the tag and the inner one for the fields, and both
    // are closed even when a field failed. The status is kept and returned after that.
    writer.begin_object();
    Status status = write_fields(writer, std::get<kIndex>(payload), decl.fields);
    writer.end_object();
    writer.end_object();
    return status;
  });
}

}  // namespace detail

// ---- codecs -----------------------------------------------------------------

template <class T>
struct Codec {
  static Result<T> read(Reader& reader) {
    // The order of the branches matters: bool is also an integral type in C++, so it must be
    // caught before the integer branch. A type that declares more than one form takes the first
    // that matches, Record, then Choice, then Tagged.
    if constexpr (std::is_same_v<T, bool>) {
      return reader.read_bool();
    } else if constexpr (std::is_integral_v<T>) {
      constexpr std::string_view kName = detail::integer_type_name<T>();
      if constexpr (std::is_signed_v<T>) {
        // The limits of T go to the reader along with its name, so an out-of-range number fails
        // there with the right text and the cast below only narrows a value within the range asked
        // for.
        auto value =
            reader.read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), kName);
        if (!value) return tl::unexpected(std::move(value.error()));
        return static_cast<T>(*value);
      } else {
        auto value = reader.read_unsigned(std::numeric_limits<T>::max(), kName);
        if (!value) return tl::unexpected(std::move(value.error()));
        return static_cast<T>(*value);
      }
    } else if constexpr (std::is_same_v<T, float>) {
      return reader.read_binary32();
    } else if constexpr (std::is_same_v<T, double>) {
      return reader.read_binary64();
    } else if constexpr (std::is_same_v<T, std::string>) {
      auto text = reader.read_string();
      if (!text) return tl::unexpected(std::move(text.error()));
      // Makes an owned copy of the characters, so the result does not depend on the reader or on
      // the document's text.
      return std::string(*text);
    } else if constexpr (detail::IsOptional<T>::value) {
      auto next = reader.peek();
      if (!next) return tl::unexpected(std::move(next.error()));
      // Null is consumed and gives an empty optional. Any other value goes to the inner type's
      // codec, whose error then names the inner type.
      if (*next == Next::Null) {
        if (auto null = reader.read_null("unit"); !null) return tl::unexpected(null.error());
        return T();
      }
      auto inner = Codec<typename T::value_type>::read(reader);
      if (!inner) return tl::unexpected(std::move(inner.error()));
      return T(std::move(*inner));
    } else if constexpr (detail::IsVector<T>::value) {
      if (auto begun = reader.begin_array("a sequence"); !begun) {
        return tl::unexpected(std::move(begun.error()));
      }
      T out;
      // As with fields, the loop runs in a lambda so that end_array receives its status on every
      // path, errors included. One bad element fails the whole vector.
      auto status = [&]() -> Status {
        for (;;) {
          auto more = reader.next_element();
          if (!more) return tl::unexpected(std::move(more.error()));
          if (!*more) return {};
          auto element = Codec<typename T::value_type>::read(reader);
          if (!element) return tl::unexpected(std::move(element.error()));
          out.push_back(std::move(*element));
        }
      }();
      if (auto ended = reader.end_array(std::move(status)); !ended) {
        return tl::unexpected(std::move(ended.error()));
      }
      return out;
    } else if constexpr (detail::HasRecord<T>) {
      return detail::read_fields<T>(reader, Record<T>::kFields, detail::struct_text_of<T>(),
                                    detail::record_ignores_unknown<T>(),
                                    detail::record_array_needs_all_fields<T>(),
                                    detail::record_object_only<T>());
    } else if constexpr (detail::HasChoice<T>) {
      return detail::read_choice<T>(reader);
    } else if constexpr (detail::HasTagged<T>) {
      if constexpr (detail::is_external<T>()) {
        return detail::read_external<T>(reader);
      } else {
        return detail::read_tagged<T>(reader);
      }
    } else {
      static_assert(
          detail::kAlwaysFalse<T>,
          "no JSON form: declare Record<T>, Choice<T> or Tagged<T>, or specialise Codec<T>");
    }
  }

  // The same branches in the same order as read, over a gathered Value. A type whose Codec is
  // specialised must supply this function too if it is used inside an internally tagged record.
  static Result<T> read_value(const Value& value) {
    if constexpr (std::is_same_v<T, bool>) {
      if (value.type() == Value::Type::Boolean) return value.as_bool();
      return tl::unexpected(invalid_type(found_text(value), "a boolean"));
    } else if constexpr (std::is_integral_v<T>) {
      return detail::integer_from_value<T>(value);
    } else if constexpr (std::is_same_v<T, float>) {
      if (value.is_number()) return value.to_binary32();
      return tl::unexpected(invalid_type(found_text(value), "f32"));
    } else if constexpr (std::is_same_v<T, double>) {
      if (value.is_number()) return value.to_binary64();
      return tl::unexpected(invalid_type(found_text(value), "f64"));
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (value.type() == Value::Type::String) return std::string(value.as_string());
      return tl::unexpected(invalid_type(found_text(value), "a string"));
    } else if constexpr (detail::IsOptional<T>::value) {
      if (value.is_null()) return T();
      auto inner = Codec<typename T::value_type>::read_value(value);
      if (!inner) return tl::unexpected(std::move(inner.error()));
      return T(std::move(*inner));
    } else if constexpr (detail::IsVector<T>::value) {
      if (value.type() != Value::Type::Array) {
        return tl::unexpected(invalid_type(found_text(value), "a sequence"));
      }
      T out;
      // The number of elements is known here, unlike in read, so the storage is taken once.
      out.reserve(value.size());
      for (const Value& item : value.items()) {
        auto element = Codec<typename T::value_type>::read_value(item);
        if (!element) return tl::unexpected(std::move(element.error()));
        out.push_back(std::move(*element));
      }
      return out;
    } else if constexpr (detail::HasRecord<T>) {
      return detail::read_fields_from_value<T>(
          value, Record<T>::kFields, detail::struct_text_of<T>(),
          detail::record_ignores_unknown<T>(), detail::record_array_needs_all_fields<T>(),
          detail::record_object_only<T>());
    } else if constexpr (detail::HasChoice<T>) {
      return detail::read_choice_from_value<T>(value);
    } else if constexpr (detail::HasTagged<T>) {
      if constexpr (detail::is_external<T>()) {
        return detail::read_external_from_value<T>(value);
      } else {
        return detail::read_tagged_from_value<T>(value);
      }
    } else {
      static_assert(
          detail::kAlwaysFalse<T>,
          "no JSON form: declare Record<T>, Choice<T> or Tagged<T>, or specialise Codec<T>");
    }
  }

  // Mirrors the branches of read, so each form written here is one that read accepts. Scalars
  // cannot fail and fall through to the success at the end; containers return the first error of
  // their parts.
  static Status write(Writer& writer, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      writer.boolean(value);
    } else if constexpr (std::is_integral_v<T>) {
      if constexpr (std::is_signed_v<T>) {
        writer.signed_integer(value);
      } else {
        writer.unsigned_integer(value);
      }
    } else if constexpr (std::is_same_v<T, float>) {
      writer.binary32(value);
    } else if constexpr (std::is_same_v<T, double>) {
      writer.binary64(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      writer.string(value);
    } else if constexpr (detail::IsOptional<T>::value) {
      if (!value) {
        writer.null();
        // Returns at once, because the line below looks into the optional and needs it to hold a
        // value.
        return {};
      }
      return detail::write_through_codec<typename T::value_type>(writer, *value);
    } else if constexpr (detail::IsVector<T>::value) {
      writer.begin_array();
      for (const auto& element : value) {
        if (auto status = detail::write_through_codec<typename T::value_type>(writer, element);
            !status) {
          return status;
        }
      }
      writer.end_array();
    } else if constexpr (detail::HasRecord<T>) {
      writer.begin_object();
      if (auto status = detail::write_fields(writer, value, Record<T>::kFields); !status) {
        return status;
      }
      writer.end_object();
    } else if constexpr (detail::HasChoice<T>) {
      // The enumerator's value is used as the index, the reverse of the cast in choice_from_name.
      writer.string(Choice<T>::kNames[static_cast<std::size_t>(value)]);
    } else if constexpr (detail::HasTagged<T>) {
      if constexpr (detail::is_external<T>()) {
        return detail::write_external(writer, value);
      } else {
        return detail::write_tagged(writer, value);
      }
    } else {
      static_assert(
          detail::kAlwaysFalse<T>,
          "no JSON form: declare Record<T>, Choice<T> or Tagged<T>, or specialise Codec<T>");
    }
    return {};
  }
};

// A record's form as its own codec: a `Codec<T>` specialisation declared in a
// header can define its functions with it in one source file, so a large
// record nested in a document is compiled once, not by every reader of the
// document.
template <class T>
struct RecordCodec {
  // Calls the field functions directly and not Codec<T>. A Codec<T> specialisation can therefore
  // forward to this class without ending up in itself.
  static Result<T> read(Reader& reader) {
    return detail::read_fields<T>(reader, Record<T>::kFields, detail::struct_text_of<T>(),
                                  detail::record_ignores_unknown<T>(),
                                  detail::record_array_needs_all_fields<T>(),
                                  detail::record_object_only<T>());
  }
  static Result<T> read_value(const Value& value) {
    return detail::read_fields_from_value<T>(
        value, Record<T>::kFields, detail::struct_text_of<T>(), detail::record_ignores_unknown<T>(),
        detail::record_array_needs_all_fields<T>(), detail::record_object_only<T>());
  }
  // Writes the same text as the record branch of Codec::write. The two must stay alike, or moving
  // a record to its own specialisation would change its documents.
  static Status write(Writer& writer, const T& value) {
    writer.begin_object();
    if (auto status = detail::write_fields(writer, value, Record<T>::kFields); !status) {
      return status;
    }
    writer.end_object();
    return {};
  }
};

// Adds nothing to the JSON: a wrapper around 7 is written as 7 and read back from 7. It takes
// effect for a type once its Codec specialisation derives from it or forwards to it.
template <class Wrapper, auto kMember>
struct NewtypeCodec {
  using Inner = std::remove_cvref_t<decltype(std::declval<Wrapper&>().*kMember)>;
  static Result<Wrapper> read(Reader& reader) {
    auto inner = Codec<Inner>::read(reader);
    if (!inner) return tl::unexpected(std::move(inner.error()));
    // Only the one member is set from the input. Other members of the wrapper, if there are some,
    // keep their defaults and are not written.
    Wrapper out{};
    out.*kMember = std::move(*inner);
    return out;
  }
  // Present so that a wrapper also works as a field of an internally tagged record, where values
  // are gathered first.
  static Result<Wrapper> read_value(const Value& value) {
    auto inner = Codec<Inner>::read_value(value);
    if (!inner) return tl::unexpected(std::move(inner.error()));
    Wrapper out{};
    out.*kMember = std::move(*inner);
    return out;
  }
  static Status write(Writer& writer, const Wrapper& value) {
    return detail::write_through_codec<Inner>(writer, value.*kMember);
  }
};

template <class T>
Status write(Writer& writer, const T& value) {
  return detail::write_through_codec<T>(writer, value);
}

template <class T>
Result<T> read_document(std::string_view text) {
  Reader reader(text);
  auto value = Codec<T>::read(reader);
  // The last chance to give an error a position. Errors from a bare value at the top level have no
  // enclosing object or array that could have placed them.
  if (!value) return tl::unexpected(reader.place(std::move(value.error())));
  // Checked after the value was read, so text left over after a complete value turns success into
  // an error.
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return value;
}

template <class T>
Result<std::string> write_document(const T& value, WriterOptions options) {
  // The text is built in a local string that the writer refers to. On failure the error is
  // returned alone and the partial text is dropped, so callers get a whole document or none.
  std::string out;
  Writer writer(out, options);
  if (auto status = write(writer, value); !status) return tl::unexpected(status.error());
  return out;
}

}  // namespace veltrane::json
