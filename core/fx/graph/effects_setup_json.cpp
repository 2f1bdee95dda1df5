/*
 * Maps an effects setup to and from JSON through codecs that pull tokens from a Reader or push
 * them to a Writer. The setup codec handles the outer object and its list, and leaves the entries
 * to the generic JSON code, which the Record table tells about their two members. The functions at
 * the end wrap the codecs for whole texts and turn a JSON error into an EffectGraphError.
 * Duplicate buses and tracks beyond the track count are not noticed here; that is left to
 * validate_effects_setup_buses.
 */
#include "core/fx/graph/effects_setup_json.hpp"

#include <array>
#include <utility>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/json/binding.hpp"

namespace veltrane::json {

template <>
struct Record<fx::EffectBusSpec> {
  static constexpr std::string_view kName = "EffectBusSpec";
  // Ties each key to a member, so renaming a key changes the stored format even when the C++
  // member keeps its name.
  static constexpr auto kFields =
      fields(field("bus", &fx::EffectBusSpec::bus), field("graph", &fx::EffectBusSpec::graph));
};

namespace {

constexpr std::array<std::string_view, 2> kBusVariants{"master", "track"};
constexpr std::string_view kBusText = "enum EffectBus";

}  // namespace

tl::expected<fx::EffectBus, Error> Codec<fx::EffectBus>::read(Reader& reader) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(std::move(next.error()));
  if (*next == Next::String) {
    auto name = reader.read_string("variant identifier");
    if (!name) return tl::unexpected(std::move(name.error()));
    if (*name == "master") return fx::EffectBus::master();
    // The bare name is a known variant that lacks its index, so it gets a type error and not the
    // unknown-variant one.
    if (*name == "track") {
      return tl::unexpected(reader.place(invalid_type("unit variant", "newtype variant")));
    }
    return tl::unexpected(reader.place(unknown_variant(*name, kBusVariants.data(), 2)));
  }
  if (*next != Next::Object) return tl::unexpected(reader.invalid_type_here(kBusText));
  if (auto begun = reader.begin_object(kBusText); !begun) return tl::unexpected(begun.error());
  fx::EffectBus bus;
  // The body is a lambda so that each way out of it, good or bad, reaches end_object below with
  // its status. {"track":3} passes as one key, its number and then no second key; an empty object
  // and one with two keys are both refused.
  auto status = [&]() -> Status {
    auto key = reader.next_key();
    if (!key) return tl::unexpected(std::move(key.error()));
    if (!*key) return tl::unexpected(reader.place(invalid_type("map", kBusText)));
    if (**key == "master") {
      // The bus already stands for the master, so the null only has to be consumed.
      if (auto null = reader.read_null("unit variant"); !null) return null;
    } else if (**key == "track") {
      // The bound of 255 makes the narrowing cast below lossless.
      auto track = reader.read_unsigned(255, "u8");
      if (!track) return tl::unexpected(std::move(track.error()));
      bus = fx::EffectBus::track_bus(static_cast<std::uint8_t>(*track));
    } else {
      return tl::unexpected(reader.place(unknown_variant(**key, kBusVariants.data(), 2)));
    }
    auto more = reader.next_key();
    if (!more) return tl::unexpected(std::move(more.error()));
    if (*more) return tl::unexpected(reader.place(invalid_type("map", kBusText)));
    return {};
  }();
  if (auto ended = reader.end_object(std::move(status)); !ended) {
    return tl::unexpected(std::move(ended.error()));
  }
  return bus;
}

tl::expected<void, Error> Codec<fx::EffectBus>::write(Writer& writer, const fx::EffectBus& bus) {
  if (bus.is_master()) {
    writer.string("master");
    return {};
  }
  writer.begin_object();
  writer.key("track");
  writer.unsigned_integer(*bus.track);
  writer.end_object();
  return {};
}

tl::expected<fx::EffectsSetup, Error> Codec<fx::EffectsSetup>::read(Reader& reader) {
  constexpr std::string_view kSetupText = "struct EffectsSetup";
  if (auto begun = reader.begin_object(kSetupText); !begun) return tl::unexpected(begun.error());
  fx::EffectsSetup setup;
  bool seen = false;
  auto status = [&]() -> Status {
    for (;;) {
      auto key = reader.next_key();
      if (!key) return tl::unexpected(std::move(key.error()));
      if (!*key) break;
      if (**key != "buses") {
        constexpr std::array<std::string_view, 1> kNames{"buses"};
        return tl::unexpected(reader.place(unknown_field(**key, kNames.data(), 1)));
      }
      // A repeated key is refused before its value is read, so a second list cannot replace the
      // first.
      if (seen) return tl::unexpected(reader.place(duplicate_field("buses")));
      seen = true;
      auto buses = json::read<std::vector<fx::EffectBusSpec>>(reader);
      if (!buses) return tl::unexpected(std::move(buses.error()));
      setup.buses = std::move(*buses);
    }
    // The flag, not an empty list, tells absence: {} is an error, while {"buses":[]} is a valid
    // setup without effects.
    if (!seen) return tl::unexpected(missing_field("buses"));
    return {};
  }();
  if (auto ended = reader.end_object(std::move(status)); !ended) {
    return tl::unexpected(std::move(ended.error()));
  }
  return setup;
}

tl::expected<void, Error> Codec<fx::EffectsSetup>::write(Writer& writer,
                                                         const fx::EffectsSetup& setup) {
  writer.begin_object();
  writer.key("buses");
  writer.begin_array();
  for (const fx::EffectBusSpec& bus : setup.buses) {
    // A failed entry returns at once with the array and the object still open, so the caller must
    // discard the text written so far, as effects_setup_json_text does by returning only the
    // error.
    if (auto written = json::write(writer, bus); !written) return written;
  }
  writer.end_array();
  writer.end_object();
  return {};
}

}  // namespace veltrane::json

namespace veltrane::fx {

json::Status write_effects_setup_json(json::Writer& writer, const EffectsSetup& setup) {
  return json::Codec<EffectsSetup>::write(writer, setup);
}

EffectResult<std::string> effects_setup_json_text(const EffectsSetup& setup) {
  std::string out;
  json::Writer writer(out, json::WriterOptions{.compact = true});
  if (auto written = write_effects_setup_json(writer, setup); !written) {
    return tl::unexpected(EffectGraphError::invalid(written.error().text()));
  }
  return out;
}

EffectResult<EffectsSetup> read_effects_setup_json(std::string_view text) {
  auto setup = json::read_document<EffectsSetup>(text);
  if (!setup) return tl::unexpected(EffectGraphError::invalid(setup.error().text()));
  return std::move(*setup);
}

}  // namespace veltrane::fx
