// The digests that seal the performance documents, rewritten over a fuzzed
// input so that it reaches the structure behind them: the trailing SHA-256
// of a project, of an automation file and of the project inside it, and of
// a tempo file and the automation file that is its second part. A seal
// whose document does not frame where it stands is left as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/digest/sha256.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "core/synth/tempo_map/tempo_file.hpp"

namespace veltrane::fuzz {

inline std::uint64_t u64_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

inline bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The last 32 bytes become the SHA-256 of those before them.
inline void reseal_document(std::span<std::uint8_t> bytes) {
  if (bytes.size() < 32) return;
  const auto digest = digest::sha256(bytes.first(bytes.size() - 32));
  std::copy(digest.begin(), digest.end(), bytes.end() - 32);
}

// Magic, version, quantum, the project's u64 length and the project, the
// lanes, the digest.
inline void reseal_automation_file(std::span<std::uint8_t> bytes) {
  if (starts_with(bytes, synth::kAutomationMagic) && bytes.size() >= 56) {
    const std::uint64_t project = u64_at(bytes, 16);
    if (project <= bytes.size() - 56) reseal_document(bytes.subspan(24, project));
  }
  reseal_document(bytes);
}

// The envelope: magic, version, the first part after its u64 length, the
// second after its own, the digest.
inline void reseal_tempo_file(std::span<std::uint8_t> bytes) {
  if (starts_with(bytes, synth::kTempoFileMagic) && bytes.size() >= 60) {
    const std::uint64_t first = u64_at(bytes, 12);
    if (first <= bytes.size() - 60) {
      const std::size_t second_at = 28 + static_cast<std::size_t>(first);
      if (u64_at(bytes, second_at - 8) == bytes.size() - 60 - first) {
        reseal_automation_file(bytes.subspan(second_at, bytes.size() - 32 - second_at));
      }
    }
  }
  reseal_document(bytes);
}

// A performance file of any kind, picked by its magic as its reader does.
inline void reseal_performance_file(std::span<std::uint8_t> bytes) {
  if (starts_with(bytes, synth::kTempoFileMagic)) return reseal_tempo_file(bytes);
  if (starts_with(bytes, synth::kAutomationMagic)) return reseal_automation_file(bytes);
  reseal_document(bytes);
}

}  // namespace veltrane::fuzz
