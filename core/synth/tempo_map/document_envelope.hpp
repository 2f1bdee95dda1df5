// The binary document envelope: an 8-byte magic, a u32 version, two parts
// each after its u64 length, and a trailing SHA-256 of every byte before it.
// Little-endian throughout; the smallest envelope is 60 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/synth/tempo_map/musical_time_error.hpp"

namespace veltrane::synth {

using DocumentMagic = std::array<std::uint8_t, 8>;

inline constexpr std::uint64_t kEnvelopeOverhead = 60;
inline constexpr std::uint64_t kMaxEnvelopeFirstPart = 1048576;

struct DocumentEnvelopeParts {
  std::span<const std::uint8_t> first;
  std::span<const std::uint8_t> second;
};

// LimitExceeded when the first part passes 1 MiB or the whole passes
// `maximum`. Allocates the exact total once.
MusicalTimeResult<std::vector<std::uint8_t>> write_document_envelope(
    const DocumentMagic& magic, std::uint32_t version, std::span<const std::uint8_t> first,
    std::span<const std::uint8_t> second, std::uint64_t maximum);

// Checks, in order: the size against `maximum` (LimitExceeded, before any
// hashing), the 60-byte floor, the digest and magic (InvalidDocument), the
// version (UnsupportedVersion), the first part's length (LimitExceeded past
// 1 MiB, InvalidDocument past what the bytes hold), then that the second
// part's length fills the rest exactly. The parts borrow `bytes`.
MusicalTimeResult<DocumentEnvelopeParts> open_document_envelope(std::span<const std::uint8_t> bytes,
                                                                const DocumentMagic& magic,
                                                                std::uint32_t version,
                                                                std::uint64_t maximum);

}  // namespace veltrane::synth
