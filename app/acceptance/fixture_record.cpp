/*
 * Turns JSON values into text with sorted object keys, and reads two small records back as raw
 * JSON text. On the way out, a RecordBuilder gathers members, build sorts them into an object, and
 * record_text writes a value through write_sorted, which sorts again at each nested level. On the
 * way in, both readers share read_raw_record, which checks the record's shape but does not
 * interpret the field values. The first failure ends a read and is handed back as the result's
 * error.
 */
#include "app/acceptance/fixture_record.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrane::acceptance {
namespace {

// Recurses one level per nested array or object. Array items keep their order, since position
// carries meaning there, while object members are sorted. Keys compare as text and not as numbers,
// so "a10" comes before "a2", and "Z" (0x5A) before "a" (0x61).
void write_sorted(json::Writer& out, const json::Value& value) {
  switch (value.type()) {
    case json::Value::Type::Null:
      out.null();
      return;
    case json::Value::Type::Boolean:
      out.boolean(value.as_bool());
      return;
    case json::Value::Type::Unsigned:
      out.unsigned_integer(value.as_unsigned());
      return;
    case json::Value::Type::Signed:
      out.signed_integer(value.as_signed());
      return;
    case json::Value::Type::Float:
      out.binary64(value.as_float());
      return;
    case json::Value::Type::String:
      out.string(value.as_string());
      return;
    case json::Value::Type::Array:
      out.begin_array();
      for (const json::Value& item : value.items()) write_sorted(out, item);
      out.end_array();
      return;
    case json::Value::Type::Object: {
      // Sorting pointers leaves the const value as it was. They point into `value`, which outlives
      // this call's use of them.
      std::vector<const json::Member*> members;
      members.reserve(value.size());
      for (const json::Member& member : value.members()) members.push_back(&member);
      // The sort must be stable: with two members of the same key, an unstable one could swap them
      // and change the text.
      std::stable_sort(members.begin(), members.end(),
                       [](const json::Member* a, const json::Member* b) {
                         return a->key.as_string() < b->key.as_string();
                       });
      out.begin_object();
      for (const json::Member* member : members) {
        out.key(member->key.as_string());
        write_sorted(out, member->value);
      }
      out.end_object();
      return;
    }
  }
}

}  // namespace

std::string record_text(const json::Value& value, RecordLayout layout) {
  std::string text;
  json::WriterOptions options;
  options.compact = layout == RecordLayout::Compact;
  json::Writer out(text, options);
  write_sorted(out, value);
  return text;
}

// Searches the members set so far one by one, so a key occurs at most once in members_. A replaced
// value stays in its old slot, which has no effect on the result because build sorts.
RecordBuilder& RecordBuilder::set(std::string_view key, json::Value value) {
  for (json::Member& member : members_) {
    if (member.key.as_string() == key) {
      member.value = std::move(value);
      return *this;
    }
  }
  members_.push_back(json::Member{json::Value::string(key), std::move(value)});
  return *this;
}

json::Value RecordBuilder::build() {
  // A plain sort is enough here, as set keeps the keys unique and there are no ties whose order
  // could vary.
  std::sort(members_.begin(), members_.end(), [](const json::Member& a, const json::Member& b) {
    return a.key.as_string() < b.key.as_string();
  });
  json::Value record = json::Value::object(members_);
  // Without this, members of the finished record would turn up in the next one built with the same
  // builder.
  members_.clear();
  return record;
}

namespace {

// Reads a record of raw members: `names` in declaration order, `required`
// those that must be present. Each field's value is kept as written.
template <std::size_t N>
json::Result<std::array<std::optional<std::string>, N>> read_raw_record(
    std::string_view bytes, std::string_view record, const std::array<std::string_view, N>& names,
    const std::array<bool, N>& required) {
  std::array<std::optional<std::string>, N> fields;
  json::Reader reader(bytes);
  auto next = reader.peek();
  if (!next) return tl::unexpected(next.error());
  const std::string expected = "struct " + std::string(record);
  json::Status status;
  // Only an opening array selects the positional form. Any other value goes to begin_object, which
  // is left to judge a string or a number.
  if (*next == json::Next::Array) {
    if (auto begun = reader.begin_array(expected); !begun) return tl::unexpected(begun.error());
    std::size_t count = 0;
    // Running the loop in a lambda turns its early returns into a status, so end_array is reached
    // after a failure as well as after a success.
    status = [&]() -> json::Status {
      for (;;) {
        auto more = reader.next_element();
        if (!more) return tl::unexpected(more.error());
        if (!*more) break;
        // Tested before the capture, so `fields` is never indexed past its end. For a one-field
        // record a second element arrives with count 1 and is reported as length 2.
        if (count == N) {
          return tl::unexpected(
              json::invalid_length(count + 1, json::struct_with_elements(expected, N)));
        }
        auto raw = reader.capture_raw();
        if (!raw) return tl::unexpected(raw.error());
        fields[count++] = std::string(*raw);
      }
      // Fields after the last element given stay unset, which is an error only for a required one.
      // Thus [] is refused for a BindingArchive with length 0, but gives an Envelope with both
      // fields unset.
      for (std::size_t i = count; i < N; ++i) {
        if (required[i]) {
          return tl::unexpected(
              json::invalid_length(count, json::struct_with_elements(expected, N)));
        }
      }
      return {};
    }();
    status = reader.end_array(std::move(status));
  } else {
    if (auto begun = reader.begin_object(expected); !begun) return tl::unexpected(begun.error());
    status = [&]() -> json::Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(key.error());
        if (!*key) break;
        // N is no valid index, so it stands for a key that matches none of the names.
        std::size_t index = N;
        for (std::size_t i = 0; i < N; ++i) {
          if (**key == names[i]) index = i;
        }
        if (index == N) {
          if (auto skipped = reader.skip_value(); !skipped) return skipped;
          continue;
        }
        // Whether the slot is already filled is what marks a duplicate. Unknown keys were skipped
        // above, so repeating one of them is no error.
        if (fields[index]) return tl::unexpected(json::duplicate_field(names[index]));
        auto raw = reader.capture_raw();
        if (!raw) return tl::unexpected(raw.error());
        fields[index] = std::string(*raw);
      }
      for (std::size_t i = 0; i < N; ++i) {
        if (required[i] && !fields[i]) return tl::unexpected(json::missing_field(names[i]));
      }
      return {};
    }();
    status = reader.end_object(std::move(status));
  }
  if (!status) return tl::unexpected(status.error());
  // Reached only after the record itself was read without error, so a fault inside it is reported
  // ahead of anything that follows it.
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return fields;
}

}  // namespace

json::Result<BindingArchive> read_binding_archive(std::string_view bytes) {
  auto fields = read_raw_record<1>(bytes, "BindingArchive", {"replay"}, {true});
  if (!fields) return tl::unexpected(fields.error());
  // The inner dereference depends on `replay` being marked required above: a successful read then
  // guarantees that the slot is filled.
  return BindingArchive{std::move(*(*fields)[0])};
}

json::Result<Envelope> read_envelope(std::string_view bytes) {
  // With neither field required, {} is accepted and leaves both unset. The order of the names also
  // fixes the positions in the array form, creation first.
  auto fields = read_raw_record<2>(bytes, "Envelope", {"creation", "recipe"}, {false, false});
  if (!fields) return tl::unexpected(fields.error());
  return Envelope{std::move((*fields)[0]), std::move((*fields)[1])};
}

}  // namespace veltrane::acceptance
