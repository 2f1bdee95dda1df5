// The patch codec's node records: a node's kind, laws and authored values.
#include <optional>
#include <string>
#include <string_view>

#include "core/synth/kinds/node_kind_json.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/patch/patch_json_records.hpp"

namespace veltrane::synth {
namespace {

// Both texts tell the reader's error what was expected in place of the value found: the first for
// the outer map, the second for the map under "binary64".
constexpr std::string_view kNarrowMapExpected = "legacy physical map or one binary64 map";
constexpr std::string_view kWideMapExpected = "unique binary64 physical parameters";

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::json {

// ---- nodes ----

// A node's authored values: {"name": number, ...} in binary32, or
// {"binary64": {"name": number, ...}}; stored in key order either way.
template <>
struct Codec<ParameterValues> {
  // Collects plain entries into `narrow` until a "binary64" key supplies the whole result instead.
  // The two forms exclude each other in either order, and an empty object yields an empty binary32
  // set.
  static Result<ParameterValues> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if (*next != Next::Object) return tl::unexpected(reader.invalid_type_here(kNarrowMapExpected));
    if (auto begun = reader.begin_object(kNarrowMapExpected); !begun) {
      return tl::unexpected(std::move(begun.error()));
    }
    ParameterValues narrow;
    // Holding a value means the key was seen, even for {"binary64": {}}, so an empty wide map
    // still rules out further keys.
    std::optional<ParameterValues> wide;
    // The loop runs in a lambda so that its outcome, success or error, reaches `end_object`
    // through one exit.
    auto status = [&]() -> Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(std::move(key.error()));
        // A null key marks the end of the object.
        if (!*key) return {};
        // Tested before the key is looked at, so a second "binary64" and a plain name after the
        // first are refused alike.
        if (wide) return tl::unexpected(custom_error("mixed or duplicate binary64 map"));
        if (**key == "binary64") {
          // Covers the opposite order, where plain entries came before the wide map.
          if (!narrow.empty()) return tl::unexpected(custom_error("mixed physical precision maps"));
          auto map = read_wide_map(reader);
          if (!map) return tl::unexpected(std::move(map.error()));
          wide = std::move(*map);
          continue;
        }
        auto id = parameter_from_name(**key);
        if (!id) return tl::unexpected(custom_error(id.error().message()));
        auto value = reader.read_binary32("f32");
        if (!value) return tl::unexpected(std::move(value.error()));
        // A true result means the id already had a value. Duplicates are judged by id, after the
        // name has been resolved.
        if (parameter_values_set(narrow, *id, ParameterValue::binary32(*value))) {
          return tl::unexpected(custom_error("duplicate parameter"));
        }
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    if (wide) return *std::move(wide);
    return narrow;
  }

  static Status write(Writer& writer, const ParameterValues& values) {
    writer.begin_object();
    // The domain decides the form, not the number of entries: an empty binary64 set is written as
    // {"binary64": {}} and so reads back as binary64.
    const bool is_wide = values.domain() == ParameterDomain::Binary64;
    if (is_wide) {
      writer.key("binary64");
      writer.begin_object();
    }
    std::string name;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const ParameterId key = values.key_at(i);
      // Returning here leaves both objects open, so the text written so far is unusable and the
      // caller must discard it, as `encode_patch_json` does.
      if (!parameter_id_in_bound(key)) {
        return tl::unexpected(write_error(std::string(kIndexedParameterExceedsBound)));
      }
      // One buffer serves all the keys, so the previous name has to be cleared first.
      name.clear();
      write_parameter_name(key, name);
      writer.key(name);
      if (is_wide) {
        // `key_at(i)` and entry `i` of the active list describe the same parameter, so one index
        // serves both.
        writer.binary64(values.entries64()[i].value);
      } else {
        writer.binary32(values.entries32()[i].value);
      }
    }
    if (is_wide) writer.end_object();
    writer.end_object();
    return {};
  }

 private:
  // Reads the inner map with the same loop but no special key: a "binary64" inside it is looked up
  // as a parameter name like any other.
  static Result<ParameterValues> read_wide_map(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if (*next != Next::Object) return tl::unexpected(reader.invalid_type_here(kWideMapExpected));
    if (auto begun = reader.begin_object(kWideMapExpected); !begun) {
      return tl::unexpected(std::move(begun.error()));
    }
    // The domain is set at construction, so the set stays binary64 even when the map has no
    // entries.
    ParameterValues wide(ParameterDomain::Binary64);
    auto status = [&]() -> Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(std::move(key.error()));
        if (!*key) return {};
        auto id = parameter_from_name(**key);
        if (!id) return tl::unexpected(custom_error(id.error().message()));
        auto value = reader.read_binary64("f64");
        if (!value) return tl::unexpected(std::move(value.error()));
        // The value is stored as binary64 to match the domain of the set; true again means a
        // repeated id.
        if (parameter_values_set(wide, *id, ParameterValue::binary64(*value))) {
          return tl::unexpected(custom_error("duplicate parameter"));
        }
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    return wide;
  }
};

template <>
struct Record<NodeSpec> {
  static constexpr std::string_view kName = "NodeSpec";
  // The laws and numerics may be missing and are left out at their defaults, so a plain node shows
  // little more than its id, kind and parameters.
  static constexpr auto kFields = fields(
      field("id", &NodeSpec::id), field("kind", &NodeSpec::kind),
      field("stochastic_identity", &NodeSpec::stochastic_identity, Presence::OptionalOmitDefault),
      field("sync_filter", &NodeSpec::sync_filter, Presence::OptionalOmitDefault),
      field("phase_source_law", &NodeSpec::phase_source_law, Presence::OptionalOmitDefault),
      field("lfo_phase_law", &NodeSpec::lfo_phase_law, Presence::OptionalOmitDefault),
      field("oscillator_phase_law", &NodeSpec::oscillator_phase_law, Presence::OptionalOmitDefault),
      field("oscillator_tuning_law", &NodeSpec::oscillator_tuning_law,
            Presence::OptionalOmitDefault),
      field("oscillator_precision", &NodeSpec::oscillator_precision, Presence::OptionalOmitDefault),
      field("envelope_law", &NodeSpec::envelope_law, Presence::OptionalOmitDefault),
      field("filter_numerics", &NodeSpec::filter_numerics, Presence::OptionalOmitDefault),
      field("function_numerics", &NodeSpec::function_numerics, Presence::OptionalOmitDefault),
      field("fm_numerics", &NodeSpec::fm_numerics, Presence::OptionalOmitDefault),
      field("parameters", &NodeSpec::parameters, Presence::Optional));
};

// `Record<NodeSpec>` is defined in this source file, so other code reads and writes nodes through
// these two members. They name `RecordCodec` directly, since the generic entry would lead back
// here.
Result<NodeSpec> Codec<NodeSpec>::read(Reader& reader) {
  return RecordCodec<NodeSpec>::read(reader);
}
Status Codec<NodeSpec>::write(Writer& writer, const NodeSpec& value) {
  return RecordCodec<NodeSpec>::write(writer, value);
}

}  // namespace veltrane::json
