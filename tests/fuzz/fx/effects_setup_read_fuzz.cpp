// Any text read as an effects setup, as a scene, a project and a snapshot
// carry it. Reading never crashes and every refusal has its text; a setup
// that reads is written compact, and that text reads back to an equal setup
// and writes the same bytes. A setup that reads is then checked and prepared
// as a project's effect replacement is (48 kHz, 256 tracks): each refusal a
// value with its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/fx/graph/effects_setup.hpp"
#include "core/fx/graph/effects_setup_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::fx;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto setup = read_effects_setup_json(text);
  if (!setup) {
    if (fmt_effect_graph_error(setup.error()).empty()) std::abort();
    return 0;
  }
  auto written = effects_setup_json_text(*setup);
  if (!written) std::abort();
  auto again = read_effects_setup_json(*written);
  if (!again || !(*again == *setup)) std::abort();
  auto rewritten = effects_setup_json_text(*again);
  if (!rewritten || *rewritten != *written) std::abort();

  const auto prepared = prepare_effects_setup(*setup, 48000.0f, 256);
  if (!prepared) {
    if (fmt_effect_graph_error(prepared.error()).empty()) std::abort();
  } else if (*prepared > kMaxEffectsSetupBytes) {
    std::abort();
  }
  return 0;
}
