// Any bytes as a tempo file, opened with the automation reader the program
// uses. The digests of the file, of the automation file inside it and of the
// project inside that are rewritten first, so inputs reach the envelope, the
// tempo JSON and the automation behind them. Reading never crashes and every
// refusal has its text; a file that opens holds the opened automation and
// the performance it plays, and is written back to exactly the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/sound/performance/performance_automation.hpp"
#include "core/synth/tempo_map/tempo_file.hpp"
#include "tests/fuzz/support/document_seals.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  std::vector<std::uint8_t> bytes(data, data + size);
  fuzz::reseal_tempo_file(bytes);
  static const synth::TempoFileAutomationReader reader = sound::performance_automation_reader();
  const auto read = synth::read_tempo_file(bytes, reader);
  if (!read) {
    if (synth::fmt_musical_clock_error(read.error()).empty()) std::abort();
    return 0;
  }
  if (sound::performance_entry_automation(*read) == nullptr || read->performance == nullptr) {
    std::abort();
  }
  const auto written = synth::write_tempo_file(*read);
  if (!written || *written != bytes) std::abort();
  return 0;
}
