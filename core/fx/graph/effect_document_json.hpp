// The effect document's JSON text: the reader (with the reader's exact
// messages and positions) and the compact writer whose bytes are stable for
// equal documents, since the text feeds the sealed sound identity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_error.hpp"

namespace veltrane::fx {

// Longer texts are refused before reading and after writing.
inline constexpr std::size_t kMaxEffectDocumentBytes = 1048576;

// Reads and then checks the document; a reading error is `Invalid` with the
// reader's message and position ("... at line L column C").
EffectResult<EffectDocument> read_effect_document_json(std::string_view bytes);
// Checks the document, then writes it compactly.
EffectResult<std::string> write_effect_document_json(const EffectDocument& document);

}  // namespace veltrane::fx
