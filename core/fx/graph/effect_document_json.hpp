// The effect document's JSON text: the reader (with the reader's exact
// messages and positions) and the compact writer whose bytes are stable for
// equal documents, since the text feeds the sealed sound identity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/json/error.hpp"

namespace veltrane::json {
class Reader;
class Writer;
template <class T>
struct Codec;

// The effect document nested in another document: read without the
// stand-alone size limit, trailing-text rule or validation, written with the
// document's own number layout inside the enclosing writer.
template <>
struct Codec<fx::EffectDocument> {
  static tl::expected<fx::EffectDocument, Error> read(Reader& reader);
  static tl::expected<void, Error> write(Writer& writer, const fx::EffectDocument& document);
};

}  // namespace veltrane::json

namespace veltrane::fx {

// Longer texts are refused before reading and after writing.
inline constexpr std::size_t kMaxEffectDocumentBytes = 1048576;

// Reads and then checks the document; a reading error is `Invalid` with the
// reader's message and position ("... at line L column C").
EffectResult<EffectDocument> read_effect_document_json(std::string_view bytes);
// Checks the document, then writes it compactly.
EffectResult<std::string> write_effect_document_json(const EffectDocument& document);

}  // namespace veltrane::fx
