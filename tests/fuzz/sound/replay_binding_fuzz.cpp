// The replay binding reader: domains beyond their limits are refused while
// reading, so whatever reads keeps them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/sound/variation/replay_binding.hpp"
#include "tests/fuzz/sound/variation_readers_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::sound;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto read = decode_replay_binding_text(bytes)) {
    // Sizes equal to a limit are allowed. The remapped macros and the legacy macros are held to
    // the same limit, each list on its own.
    if (read->remap.nodes.size() > kMaxNodePairs || read->remap.effects.size() > kMaxEffectPairs ||
        read->remap.macros.size() > kMaxMacroPairs ||
        read->identities.legacy_macros.size() > kMaxMacroPairs) {
      std::abort();
    }
  }
  // Runs outside the branch because it also checks refusals, and it decodes the bytes again
  // itself. With no predicate passed, whatever writes must read back equal.
  check_reader_round_trip(
      bytes, [](std::string_view text) { return decode_replay_binding_text(text); },
      [](const ReplayBinding& binding) { return encode_replay_binding_text(binding); });
  return 0;
}
