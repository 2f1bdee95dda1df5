// The JSON text of the harness's run records and the two small records its
// replays read. Records built here keep their members in ascending byte
// order of their keys whatever order they were set in; numbers take their
// shortest binary64 form and a non-finite value is written as null. The
// pretty layout indents two spaces per level with nothing after the
// closing brace; the compact one is what a run prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace veltrane::acceptance {

enum class RecordLayout { Pretty, Compact };

// The value with every object's members in byte order of their keys (a
// key given twice keeps its members in their order).
std::string record_text(const json::Value& value, RecordLayout layout);

class RecordBuilder {
 public:
  // A key set again replaces its value.
  RecordBuilder& set(std::string_view key, json::Value value);
  RecordBuilder& text(std::string_view key, std::string_view value) {
    return set(key, json::Value::string(value));
  }
  RecordBuilder& unsigned_integer(std::string_view key, std::uint64_t value) {
    return set(key, json::Value::unsigned_integer(value));
  }
  RecordBuilder& signed_integer(std::string_view key, std::int64_t value) {
    return set(key, json::Value::signed_integer(value));
  }
  RecordBuilder& boolean(std::string_view key, bool value) {
    return set(key, json::Value::boolean(value));
  }
  RecordBuilder& binary64(std::string_view key, double value) {
    return set(key, json::Value::binary64(value));
  }

  // The object, members in byte order of their keys; the builder is left
  // empty.
  json::Value build();

 private:
  std::vector<json::Member> members_;
};

// The library's replay binding, kept as its raw JSON text.
struct BindingArchive {
  std::string replay;
};

// A sound preset's creation and variation recipes, each present member
// kept as its raw JSON text.
struct Envelope {
  std::optional<std::string> creation;
  std::optional<std::string> recipe;
};

// One record (an object, or an array of the fields in declaration order)
// followed only by white space. Unknown object keys are skipped; a field
// given twice, or a missing `replay`, is an error naming it.
json::Result<BindingArchive> read_binding_archive(std::string_view bytes);
json::Result<Envelope> read_envelope(std::string_view bytes);

}  // namespace veltrane::acceptance
