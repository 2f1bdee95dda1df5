/*
 * Walks a JSON text once and keeps only its version. The first token picks the object or the array
 * form, and both store the version through the same function. Their failures come back to one
 * place, and a final check covers what follows the value.
 */
#include "core/sound/preset/preset_header.hpp"

#include "core/json/binding.hpp"
#include "core/json/deep_skip.hpp"

namespace veltrane::sound {
namespace {

constexpr std::string_view kHeaderText = "struct Header";
constexpr std::string_view kVersionKey = "version";

// Null reads as an empty optional, so it leaves the header as a missing member would.
json::Status read_header_version(json::Reader& reader, PresetHeader& header) {
  auto version = json::read<std::optional<std::uint32_t>>(reader);
  if (!version) return tl::unexpected(std::move(version.error()));
  header.version = *version;
  return {};
}

json::Status read_header_object(json::Reader& reader, PresetHeader& header) {
  if (auto begun = reader.begin_object(kHeaderText); !begun) return begun;
  // Kept apart from `header.version`, which stays empty after a null: {"version":null,"version":1}
  // is still refused as a duplicate.
  bool seen = false;
  // The members are read in a lambda so that each outcome, failure included, reaches end_object
  // below.
  auto status = [&]() -> json::Status {
    for (;;) {
      auto key = reader.next_key();
      if (!key) return tl::unexpected(std::move(key.error()));
      // No key means that the object has no more members.
      if (!*key) return {};
      if (**key != kVersionKey) {
        // Other members may hold anything, nested as deep as they like.
        if (auto skipped = json::skip_value_at_any_depth(reader); !skipped) return skipped;
        continue;
      }
      if (seen) return tl::unexpected(json::duplicate_field(kVersionKey));
      seen = true;
      if (auto read = read_header_version(reader, header); !read) return read;
    }
  }();
  return reader.end_object(std::move(status));
}

json::Status read_header_array(json::Reader& reader, PresetHeader& header) {
  if (auto begun = reader.begin_array(kHeaderText); !begun) return begun;
  auto status = [&]() -> json::Status {
    auto more = reader.next_element();
    if (!more) return tl::unexpected(std::move(more.error()));
    // An empty array is refused as too short, while [3] gives version 3 and [null] gives none.
    if (!*more) {
      return tl::unexpected(json::invalid_length(0, json::struct_with_elements(kHeaderText, 1)));
    }
    return read_header_version(reader, header);
  }();
  // A second element stands where the closing bracket should: refused.
  return reader.end_array(std::move(status));
}

}  // namespace

tl::expected<PresetHeader, json::Error> read_preset_header(std::string_view text) {
  json::Reader reader(text);
  PresetHeader header;
  auto next = reader.peek();
  if (!next) return tl::unexpected(std::move(next.error()));
  json::Status status;
  if (*next == json::Next::Object) {
    status = read_header_object(reader, header);
  } else if (*next == json::Next::Array) {
    status = read_header_array(reader, header);
  } else {
    status = tl::unexpected(reader.invalid_type_here(kHeaderText));
  }
  if (!status) return tl::unexpected(reader.place(std::move(status.error())));
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return header;
}

}  // namespace veltrane::sound
