// Field forms beyond a type's own JSON form, for records whose fields travel
// in a form of their own: a value kept as its JSON text or read from it by a
// parser of its own, a value through its own layer's functions, arrays of a
// fixed length or of at most a bound, a record's unsigned fields as an array,
// binary64 bit patterns, a constant string, names from a closed list, bounded integers, null or
// a value, records of other layers through a field list, single-member
// wrappers, externally tagged std::variants whose alternatives carry values
// and records tagged by an enumeration member, around their fields or beside
// them. Each is a codec for
// `json::field_as<Form>(...)` or for another form.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/record_fields.hpp"
#include "core/json/binding.hpp"

namespace veltrane::json::forms {

// A value kept as its JSON text, byte for byte.
struct RawText {
  static Result<std::string> read(Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    return std::string(*raw);
  }
  static void write(Writer& writer, const std::string& text) { writer.verbatim(text); }
};

// A value as the view of its JSON text inside the text being read, written
// byte for byte.
struct RawView {
  static Result<std::string_view> read(Reader& reader) { return reader.capture_raw(); }
  static void write(Writer& writer, std::string_view text) { writer.verbatim(text); }
};

// Exactly N values, each through `Element`: an array of N, nothing else.
template <class T, std::size_t N, class Element = Codec<T>>
struct FixedArray {
  static Result<std::array<T, N>> read(Reader& reader) {
    if (auto begun = reader.begin_array("array"); !begun) return tl::unexpected(begun.error());
    std::array<T, N> out{};
    auto status = [&]() -> Status {
      for (T& item : out) {
        auto more = reader.next_element();
        if (!more) return tl::unexpected(std::move(more.error()));
        if (!*more) return tl::unexpected(invalid_length(N, "array of its length"));
        auto value = Element::read(reader);
        if (!value) return tl::unexpected(std::move(value.error()));
        item = std::move(*value);
      }
      return {};
    }();
    if (auto ended = reader.end_array(std::move(status)); !ended) {
      return tl::unexpected(ended.error());
    }
    return out;
  }
  static Status write(Writer& writer, const std::array<T, N>& values) {
    writer.begin_array();
    for (const T& value : values) {
      if (auto written = detail::write_with<Element>(writer, value); !written) return written;
    }
    writer.end_array();
    return {};
  }
};

// A value read from its captured JSON text by `kParse` (an optional or
// expected of `T`), and written as the text `kPrint` gives for it.
template <class T, auto kParse, auto kPrint>
struct ParsedText {
  static Result<T> read(Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    auto value = kParse(*raw);
    if (!value) return tl::unexpected(custom_error("invalid text of its own form"));
    return T(std::move(*value));
  }
  static void write(Writer& writer, const T& value) { writer.verbatim(kPrint(value)); }
};

// A value through the reader and writer functions of its own layer: the
// reader `Result<T> kRead(Reader&)` or `Status kRead(Reader&, T&)`, the
// writer `kWrite(Writer&, const T&)` answering a Status or nothing.
template <class Read>
struct ReadTarget {};
template <class T>
struct ReadTarget<Status (*)(Reader&, T&)> {
  using Type = T;
};

template <auto kRead, auto kWrite>
struct Through {
  static auto read(Reader& reader) {
    if constexpr (std::is_invocable_v<decltype(kRead), Reader&>) {
      return kRead(reader);
    } else {
      using T = typename ReadTarget<decltype(kRead)>::Type;
      T out{};
      if (auto read = kRead(reader, out); !read) return Result<T>(tl::unexpected(read.error()));
      return Result<T>(std::move(out));
    }
  }
  template <class T>
  static Status write(Writer& writer, const T& value) {
    if constexpr (std::is_void_v<decltype(kWrite(writer, value))>) {
      kWrite(writer, value);
      return {};
    } else {
      return kWrite(writer, value);
    }
  }
};

// At most `kMax` values, each through `Element`: refused as soon as one more
// has been read; written whole, then refused when over.
template <class T, std::size_t kMax, class Element = Codec<T>>
struct BoundedList {
  static Result<std::vector<T>> read(Reader& reader) {
    if (auto begun = reader.begin_array("array"); !begun) return tl::unexpected(begun.error());
    std::vector<T> out;
    auto status = [&]() -> Status {
      for (;;) {
        auto more = reader.next_element();
        if (!more) return tl::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (out.size() == kMax) return tl::unexpected(invalid_length(kMax + 1, "shorter array"));
        auto value = Element::read(reader);
        if (!value) return tl::unexpected(std::move(value.error()));
        out.push_back(std::move(*value));
      }
    }();
    if (auto ended = reader.end_array(std::move(status)); !ended) {
      return tl::unexpected(ended.error());
    }
    return out;
  }
  static Status write(Writer& writer, const std::vector<T>& values) {
    writer.begin_array();
    for (const T& value : values) {
      if (auto written = detail::write_with<Element>(writer, value); !written) return written;
    }
    writer.end_array();
    if (values.size() > kMax) return tl::unexpected(write_error("array longer than its bound"));
    return {};
  }
};

// A record of unsigned fields (`base::RecordFields`) as the array of their
// values in field order, each within its member's range.
template <base::FieldRecord R>
struct FieldArray {
  static constexpr std::size_t kCount =
      std::tuple_size_v<std::remove_cvref_t<decltype(base::RecordFields<R>::kFields)>>;
  static Result<R> read(Reader& reader) {
    auto values = FixedArray<std::uint64_t, kCount>::read(reader);
    if (!values) return tl::unexpected(std::move(values.error()));
    R out{};
    std::size_t index = 0;
    bool within = true;
    base::for_each_field<R>([&](const auto& field) {
      using Member = typename std::remove_cvref_t<decltype(field)>::Type;
      const std::uint64_t value = (*values)[index++];
      within = within && value <= std::numeric_limits<Member>::max();
      out.*field.member = static_cast<Member>(value);
    });
    if (!within) return tl::unexpected(custom_error("a value beyond its field's range"));
    return out;
  }
  static void write(Writer& writer, const R& record) {
    writer.begin_array();
    base::for_each_field<R>(
        [&](const auto& field) { writer.unsigned_integer(record.*field.member); });
    writer.end_array();
  }
};

// A binary64 as the unsigned integer of its bit pattern.
struct Binary64Bits {
  static Result<double> read(Reader& reader) {
    auto bits = Codec<std::uint64_t>::read(reader);
    if (!bits) return tl::unexpected(std::move(bits.error()));
    return std::bit_cast<double>(*bits);
  }
  static void write(Writer& writer, double value) {
    writer.unsigned_integer(std::bit_cast<std::uint64_t>(value));
  }
};

// The one string `kText`, nothing else.
template <const std::string_view& kText>
struct Constant {
  static Result<std::string_view> read(Reader& reader) {
    auto text = reader.read_string();
    if (!text) return tl::unexpected(std::move(text.error()));
    if (*text != kText) return tl::unexpected(custom_error("invalid constant"));
    return kText;
  }
  static void write(Writer& writer, std::string_view) { writer.string(kText); }
};

// Null, nothing else: a member that holds no value.
struct Null {
  static Result<std::nullptr_t> read(Reader& reader) {
    if (auto null = reader.read_null("null"); !null) return tl::unexpected(null.error());
    return nullptr;
  }
  static void write(Writer& writer, std::nullptr_t) { writer.null(); }
};

// A value from a closed list of names, by its position; only the name itself.
template <class E, const auto& kNames>
struct NameOf {
  static Result<E> read(Reader& reader) {
    auto text = reader.read_string();
    if (!text) return tl::unexpected(std::move(text.error()));
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == *text) return static_cast<E>(i);
    }
    return tl::unexpected(custom_error("invalid name"));
  }
  static void write(Writer& writer, E value) {
    writer.string(kNames[static_cast<std::size_t>(value)]);
  }
};

// An unsigned integer of at most `kMax`, held in a member of type `Int`;
// a larger one is refused both ways.
template <class Int, std::uint64_t kMax>
struct UnsignedWithin {
  static Result<Int> read(Reader& reader) {
    auto value = reader.read_unsigned(kMax, "an integer");
    if (!value) return tl::unexpected(std::move(value.error()));
    return static_cast<Int>(*value);
  }
  static Status write(Writer& writer, Int value) {
    if (static_cast<std::uint64_t>(value) > kMax) {
      return tl::unexpected(write_error("an integer beyond its bound"));
    }
    writer.unsigned_integer(value);
    return {};
  }
};

// Null, or a value through `Inner`.
template <class T, class Inner>
struct NullOr {
  static Result<std::optional<T>> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if (*next == Next::Null) {
      if (auto null = reader.read_null("null"); !null) return tl::unexpected(null.error());
      return std::optional<T>();
    }
    auto value = Inner::read(reader);
    if (!value) return tl::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }
  static Status write(Writer& writer, const std::optional<T>& value) {
    if (!value) {
      writer.null();
      return {};
    }
    return detail::write_with<Inner>(writer, *value);
  }
};

// A record through the fields of `kFields` (a `fields` list over `T`) in the
// shape its `Shape` bases give, as a `Record` declaration with those bases
// would (`ObjectOnly`, `WholeArray`, `IgnoresUnknown`), but declared where
// the record's form is used: each key once and, unless it ignores them,
// nothing else.
template <class T, const auto& kFields, class... Shape>
struct RecordOf {
  struct Declared : Shape... {};
  static Result<T> read(Reader& reader) {
    return detail::read_fields<T>(
        reader, kFields, "object", requires { Declared::kIgnoreUnknownFields; },
        requires { Declared::kArrayNeedsAllFields; }, requires { Declared::kObjectOnly; });
  }
  static Status write(Writer& writer, const T& value) {
    writer.begin_object();
    auto status = detail::write_fields(writer, value, kFields);
    writer.end_object();
    return status;
  }
};

// A record through its field list, as an object only.
template <class T, const auto& kFields>
using ObjectOf = RecordOf<T, kFields, ObjectOnly>;

// A record of one member, read and written as that member through `Via`.
template <class Outer, auto kMember, class Via>
struct Wrapped {
  static Result<Outer> read(Reader& reader) {
    auto inner = Via::read(reader);
    if (!inner) return tl::unexpected(std::move(inner.error()));
    Outer out{};
    out.*kMember = std::move(*inner);
    return out;
  }
  static Status write(Writer& writer, const Outer& value) {
    return detail::write_with<Via>(writer, value.*kMember);
  }
};

// One alternative of an externally tagged variant: without `Via` a unit,
// written as its tag (and read from {"tag": null} too); with it the one-key
// object {"tag": value}, the value through `Via`; with `AsNull` a unit that
// travels as null, its tag unused.
struct AsNull {};
template <class Via = void>
struct Case {
  using Coder = Via;
  std::string_view tag;
};

// A std::variant `V` externally tagged, `kCases` a tuple of one `Case` per
// alternative in the variant's order.
template <class V, const auto& kCases>
struct External {
  static constexpr std::size_t kCount = std::variant_size_v<V>;
  static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(kCases)>> == kCount,
                "one case per alternative");

  static Result<V> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if constexpr (null_case() < kCount) {
      if (*next == Next::Null) {
        if (auto null = reader.read_null("null"); !null) return tl::unexpected(null.error());
        return V(std::in_place_index<null_case()>);
      }
    }
    const bool bare = *next == Next::String;
    if (!bare) {
      if (auto begun = reader.begin_object("a variant"); !begun) {
        return tl::unexpected(begun.error());
      }
    }
    auto tag = bare ? reader.read_string() : reader.read_variant_key();
    if (!tag) return tl::unexpected(std::move(tag.error()));
    Result<V> out = tl::unexpected(custom_error("unknown variant"));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((I != null_case() && std::get<I>(kCases).tag == *tag
                  ? (out = read_case<I>(reader, bare), true)
                  : false) ||
             ...);
    }
    (std::make_index_sequence<kCount>());
    if (!out || bare) return out;
    if (auto closed = reader.close_variant_object(); !closed) {
      return tl::unexpected(closed.error());
    }
    return out;
  }

  static Status write(Writer& writer, const V& value) {
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((value.index() == I ? (status = write_case<I>(writer, value), true) : false) || ...);
    }
    (std::make_index_sequence<kCount>());
    return status;
  }

 private:
  template <std::size_t I>
  using Coder = typename std::remove_cvref_t<decltype(std::get<I>(kCases))>::Coder;

  // The position of the alternative that travels as null; kCount for none.
  static constexpr std::size_t null_case() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      std::size_t found = kCount;
      ((found = std::is_same_v<Coder<I>, AsNull> ? I : found), ...);
      return found;
    }
    (std::make_index_sequence<kCount>());
  }

  template <std::size_t I>
  static Result<V> read_case(Reader& reader, bool bare) {
    if constexpr (std::is_same_v<Coder<I>, AsNull>) {
      return tl::unexpected(custom_error("unknown variant"));
    } else if constexpr (std::is_void_v<Coder<I>>) {
      if (!bare) {
        if (auto null = reader.read_null("unit"); !null) return tl::unexpected(null.error());
      }
      return V(std::in_place_index<I>);
    } else {
      if (bare) return tl::unexpected(custom_error("a variant without its value"));
      auto value = Coder<I>::read(reader);
      if (!value) return tl::unexpected(std::move(value.error()));
      return V(std::in_place_index<I>, std::move(*value));
    }
  }

  template <std::size_t I>
  static Status write_case(Writer& writer, const V& value) {
    const std::string_view tag = std::get<I>(kCases).tag;
    if constexpr (std::is_same_v<Coder<I>, AsNull>) {
      writer.null();
      return {};
    } else if constexpr (std::is_void_v<Coder<I>>) {
      writer.string(tag);
      return {};
    } else {
      writer.begin_object();
      writer.key(tag);
      auto status = detail::write_with<Coder<I>>(writer, std::get<I>(value));
      writer.end_object();
      return status;
    }
  }
};

// A record whose enumeration member `kTag` is its external tag, `kCases` one
// `Case` per value in the enumeration's order: without `Via` the value's
// bare name (also read from {"name": null}), with it {"name": record}, the
// rest of the record through `Via`.
template <class T, auto kTag, const auto& kCases>
struct TaggedBy {
  using Tag = std::remove_cvref_t<decltype(std::declval<T&>().*kTag)>;
  static constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(kCases)>>;

  static Result<T> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    const bool bare = *next == Next::String;
    if (!bare) {
      if (auto begun = reader.begin_object("a variant"); !begun) {
        return tl::unexpected(begun.error());
      }
    }
    auto tag = bare ? reader.read_string() : reader.read_variant_key();
    if (!tag) return tl::unexpected(std::move(tag.error()));
    Result<T> out = tl::unexpected(custom_error("unknown variant"));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(kCases).tag == *tag ? (out = read_case<I>(reader, bare), true) : false) ||
             ...);
    }
    (std::make_index_sequence<kCount>());
    if (!out || bare) return out;
    if (auto closed = reader.close_variant_object(); !closed) {
      return tl::unexpected(closed.error());
    }
    return out;
  }

  static Status write(Writer& writer, const T& value) {
    return detail::visit_index<kCount>(
        static_cast<std::size_t>(value.*kTag), [&](auto index) -> Status {
          constexpr std::size_t kIndex = decltype(index)::value;
          const std::string_view tag = std::get<kIndex>(kCases).tag;
          if constexpr (std::is_void_v<Coder<kIndex>>) {
            writer.string(tag);
            return {};
          } else {
            writer.begin_object();
            writer.key(tag);
            auto status = detail::write_with<Coder<kIndex>>(writer, value);
            writer.end_object();
            return status;
          }
        });
  }

 private:
  template <std::size_t I>
  using Coder = typename std::remove_cvref_t<decltype(std::get<I>(kCases))>::Coder;

  template <std::size_t I>
  static Result<T> read_case(Reader& reader, bool bare) {
    Result<T> out = T{};
    if constexpr (std::is_void_v<Coder<I>>) {
      if (!bare) {
        if (auto null = reader.read_null("unit"); !null) return tl::unexpected(null.error());
      }
    } else {
      if (bare) return tl::unexpected(custom_error("a variant without its value"));
      out = Coder<I>::read(reader);
      if (!out) return out;
    }
    (*out).*kTag = static_cast<Tag>(I);
    return out;
  }
};

// One value of a record's tag and the fields (a `fields` list over the
// record) that the record carries with that value.
template <const auto& kFields>
struct With {
  static constexpr const auto& fields = kFields;
  std::string_view tag;
};

// A record whose member `kTag` (an enumeration or a position) is named in
// the key `kKey` beside the fields of its value: an object of the tag and
// those fields in any order, each once and nothing else, or the array of
// the tag and the fields in their order (optional ones may be left off the
// end); `kCases` one `With` per value in order. Written as the object, the
// tag first.
template <class T, auto kTag, const std::string_view& kKey, const auto& kCases>
struct TagBeside {
  using Tag = std::remove_cvref_t<decltype(std::declval<T&>().*kTag)>;
  static constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(kCases)>>;

  static Result<T> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if (*next == Next::Array) return read_array(reader);
    if (auto begun = reader.begin_object("a tagged record"); !begun) {
      return tl::unexpected(begun.error());
    }
    // Each member's value as its text; the tag decides how the others read.
    std::vector<std::pair<std::string, std::string_view>> members;
    auto status = [&]() -> Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(std::move(key.error()));
        if (!*key) return {};
        for (const auto& member : members) {
          if (member.first == **key) return tl::unexpected(duplicate_field(**key));
        }
        std::string name(**key);
        auto raw = reader.capture_raw();
        if (!raw) return tl::unexpected(std::move(raw.error()));
        members.emplace_back(std::move(name), *raw);
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(ended.error());
    }
    const auto tag = std::find_if(members.begin(), members.end(),
                                  [](const auto& member) { return member.first == kKey; });
    if (tag == members.end()) return tl::unexpected(missing_field(kKey));
    Reader tag_reader(tag->second);
    auto index = read_tag(tag_reader);
    if (!index) return tl::unexpected(std::move(index.error()));
    return detail::visit_index<kCount>(*index, [&](auto constant) -> Result<T> {
      constexpr std::size_t kIndex = decltype(constant)::value;
      const auto& declared = Fields<kIndex>::fields;
      const auto names = detail::field_names(declared);
      T out{};
      out.*kTag = static_cast<Tag>(kIndex);
      std::array<bool, names.size() + 1> seen{};
      for (const auto& [key, raw] : members) {
        if (key == kKey) continue;
        const std::size_t field = detail::find_name(names, key);
        if (field == names.size()) {
          return tl::unexpected(unknown_field(key, names.data(), names.size()));
        }
        seen[field] = true;
        Reader field_reader(raw);
        if (auto read = detail::read_one_field(out, field_reader, declared, field); !read) {
          return tl::unexpected(read.error());
        }
      }
      for (std::size_t field = 0; field < names.size(); ++field) {
        if (!seen[field] && detail::field_required(declared, field)) {
          return tl::unexpected(missing_field(names[field]));
        }
      }
      return out;
    });
  }

  static Status write(Writer& writer, const T& value) {
    return detail::visit_index<kCount>(
        static_cast<std::size_t>(value.*kTag), [&](auto constant) -> Status {
          constexpr std::size_t kIndex = decltype(constant)::value;
          writer.begin_object();
          writer.key(kKey);
          writer.string(std::get<kIndex>(kCases).tag);
          auto status = detail::write_fields(writer, value, Fields<kIndex>::fields);
          writer.end_object();
          return status;
        });
  }

 private:
  template <std::size_t I>
  using Fields = std::remove_cvref_t<decltype(std::get<I>(kCases))>;

  static Result<std::size_t> read_tag(Reader& reader) {
    auto text = reader.read_string("a tag");
    if (!text) return tl::unexpected(std::move(text.error()));
    std::size_t index = kCount;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index = index == kCount && std::get<I>(kCases).tag == *text ? I : index), ...);
    }
    (std::make_index_sequence<kCount>());
    if (index == kCount) return tl::unexpected(custom_error("unknown tag"));
    return index;
  }

  static Result<T> read_array(Reader& reader) {
    if (auto begun = reader.begin_array("a tagged record"); !begun) {
      return tl::unexpected(begun.error());
    }
    T out{};
    auto status = [&]() -> Status {
      auto more = reader.next_element();
      if (!more) return tl::unexpected(std::move(more.error()));
      if (!*more) return tl::unexpected(missing_field(kKey));
      auto index = read_tag(reader);
      if (!index) return tl::unexpected(std::move(index.error()));
      return detail::visit_index<kCount>(*index, [&](auto constant) -> Status {
        constexpr std::size_t kIndex = decltype(constant)::value;
        const auto& declared = Fields<kIndex>::fields;
        constexpr std::size_t kFieldCount =
            std::tuple_size_v<std::remove_cvref_t<decltype(declared)>>;
        out.*kTag = static_cast<Tag>(kIndex);
        bool ended = false;
        for (std::size_t field = 0; field < kFieldCount; ++field) {
          auto element = ended ? Result<bool>(false) : reader.next_element();
          if (!element) return tl::unexpected(std::move(element.error()));
          ended = !*element;
          if (ended) {
            if (detail::field_required(declared, field)) {
              return tl::unexpected(invalid_length(field + 1, "all of a record's fields"));
            }
            continue;
          }
          if (auto read = detail::read_one_field(out, reader, declared, field); !read) return read;
        }
        if (ended) return {};
        auto extra = reader.next_element();
        if (!extra) return tl::unexpected(std::move(extra.error()));
        if (*extra) return tl::unexpected(invalid_length(kFieldCount + 2, "no more elements"));
        return {};
      });
    }();
    if (auto ended = reader.end_array(std::move(status)); !ended) {
      return tl::unexpected(ended.error());
    }
    return out;
  }
};

// A whole document through `Via`: one value, then nothing but white space.
template <class Via>
auto read_document_as(std::string_view text) -> decltype(Via::read(std::declval<Reader&>())) {
  Reader reader(text);
  auto value = Via::read(reader);
  if (!value) return value;
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return value;
}

}  // namespace veltrane::json::forms
