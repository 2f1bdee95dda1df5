// The effects setup's JSON text: {"buses":[{"bus":"master"|{"track":N},
// "graph":<effect document>}]}. Written compact, keys in declaration order,
// so that equal setups give equal bytes (the scene document stores them).
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/json/error.hpp"

namespace veltrane::json {
class Reader;
class Writer;
template <class T>
struct Codec;

// The bus, externally tagged: the master is the string "master" (also read
// from {"master":null}), a track bus the object {"track":N} with N a u8.
template <>
struct Codec<fx::EffectBus> {
  static tl::expected<fx::EffectBus, Error> read(Reader& reader);
  static tl::expected<void, Error> write(Writer& writer, const fx::EffectBus& bus);
};

template <>
struct Codec<fx::EffectsSetup> {
  static tl::expected<fx::EffectsSetup, Error> read(Reader& reader);
  static tl::expected<void, Error> write(Writer& writer, const fx::EffectsSetup& setup);
};

}  // namespace veltrane::json

namespace veltrane::fx {

// Writes the setup into the caller's writer, in its layout; fails only when
// the writer does.
json::Status write_effects_setup_json(json::Writer& writer, const EffectsSetup& setup);

// The compact text of the setup. A failure is `Invalid` with the writer's
// message.
EffectResult<std::string> effects_setup_json_text(const EffectsSetup& setup);
// Reads one setup (nothing but white space may follow); the bus documents
// are read as nested documents and not validated here. A failure is
// `Invalid` with the reader's message and position.
EffectResult<EffectsSetup> read_effects_setup_json(std::string_view text);

}  // namespace veltrane::fx
