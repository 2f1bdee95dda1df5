// Any text read as a tuning: reading never crashes; a tuning that reads
// either prepares its key table or refuses with an error value, and one that
// is written reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/synth/tuning/tuning.hpp"
#include "core/synth/tuning/tuning_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Reader reader(text);
  auto tuning = synth::deserialize_tuning_spec(reader);
  if (!tuning) return 0;
  // Preparing checks what reading does not; both outcomes are values.
  (void)synth::prepare_tuning_table(*tuning);
  std::string written;
  if (!synth::serialize_tuning_spec(*tuning, written)) return 0;
  json::Reader again_reader(written);
  auto again = synth::deserialize_tuning_spec(again_reader);
  if (!again) std::abort();
  std::string rewritten;
  if (!synth::serialize_tuning_spec(*again, rewritten) || rewritten != written) std::abort();
  return 0;
}
