// Any bytes as a performance project file. The trailing digest is rewritten
// first, so inputs reach the structure behind it; reading never crashes, a
// structure that reads is written back to exactly the input, and so is a
// project that the whole reader accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/document/project_file.hpp"
#include "core/synth/project/take/take_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 32) {
    const auto digest = digest::sha256(std::span(bytes.data(), bytes.size() - 32));
    std::copy(digest.begin(), digest.end(), bytes.end() - 32);
  }
  const auto read = synth::read_project_structure(bytes);
  if (!read) return 0;
  const auto take_file = synth::encode_performance_file(*read->take);
  if (!take_file) std::abort();
  const auto again = synth::write_project_file(
      {read->version, read->scene, *take_file, read->definitions, read->entries});
  if (!again || *again != bytes) std::abort();
  const auto project = synth::decode_performance_project(bytes);
  if (!project) {
    if (synth::fmt_performance_project_error(project.error()).empty()) std::abort();
    return 0;
  }
  const auto written = synth::encode_performance_project(*project);
  if (!written || *written != bytes) std::abort();
  return 0;
}
