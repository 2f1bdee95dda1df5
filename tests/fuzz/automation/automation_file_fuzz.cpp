// Any bytes as an automation file. The trailing digest is rewritten first, so
// inputs reach the structure behind it; reading never crashes, every refusal
// has a message, and a document that reads is written back to exactly the
// input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/automation/automation_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 32) {
    const auto digest = digest::sha256(std::span(bytes.data(), bytes.size() - 32));
    std::copy(digest.begin(), digest.end(), bytes.end() - 32);
  }
  const auto read = synth::read_automation_document(bytes);
  if (!read) {
    if (synth::automation_error_message(read.error()).empty()) std::abort();
    return 0;
  }
  const auto written = synth::encode_automation_document(read->project, read->lanes, read->quantum);
  if (!written || *written != bytes) std::abort();
  return 0;
}
