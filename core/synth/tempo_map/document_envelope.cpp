/*
 * Packs two byte strings into one checksummed document and splits such a document again. The
 * layout is an 8-byte magic, a 4-byte version, each part after its own 8-byte length, and a
 * SHA-256 digest of all that precedes it. Writer and reader use the same offsets and must change
 * together.
 */
#include "core/synth/tempo_map/document_envelope.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/digest/sha256.hpp"

namespace veltrane::synth {
namespace {

// Least significant byte first whatever the host's order: 258 in 4 bytes is 2, 1, 0, 0. At most 8
// bytes, or the shift exceeds the value's width.
void put_envelope_le(std::uint8_t* out, std::uint64_t value, int bytes) noexcept {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t take_envelope_le(const std::uint8_t* in, int bytes) noexcept {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

tl::unexpected<MusicalTimeError> envelope_invalid() {
  return musical_time_failure({MusicalTimeError::InvalidDocument{}});
}

tl::unexpected<MusicalTimeError> envelope_too_large() {
  return musical_time_failure({MusicalTimeError::LimitExceeded{}});
}

}  // namespace

MusicalTimeResult<std::vector<std::uint8_t>> write_document_envelope(
    const DocumentMagic& magic, std::uint32_t version, std::span<const std::uint8_t> first,
    std::span<const std::uint8_t> second, std::uint64_t maximum) {
  const std::uint64_t l1 = first.size();
  const std::uint64_t l2 = second.size();
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  // Tested by subtraction, since adding first could wrap around and pass the size check below.
  if (l1 > kMaxEnvelopeFirstPart || l2 > kTop - kEnvelopeOverhead - l1) {
    return envelope_too_large();
  }
  const std::uint64_t total = l1 + l2 + kEnvelopeOverhead;
  if (total > maximum || total > std::numeric_limits<std::size_t>::max()) {
    return envelope_too_large();
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
  std::uint8_t* out = bytes.data();
  std::memcpy(out, magic.data(), magic.size());
  put_envelope_le(out + 8, version, 4);
  put_envelope_le(out + 12, l1, 8);
  // An empty span may hold a null pointer, which memcpy does not accept even for zero bytes.
  if (l1 > 0) std::memcpy(out + 20, first.data(), first.size());
  // Parts of 3 and 5 bytes put this length at 23, the second part at 31 and the digest at 36, 68
  // bytes in all.
  put_envelope_le(out + 20 + l1, l2, 8);
  if (l2 > 0) std::memcpy(out + 28 + l1, second.data(), second.size());
  const digest::Sha256Digest sum =
      digest::sha256(std::span<const std::uint8_t>(bytes.data(), bytes.size() - 32));
  std::memcpy(out + total - 32, sum.data(), sum.size());
  return bytes;
}

MusicalTimeResult<DocumentEnvelopeParts> open_document_envelope(std::span<const std::uint8_t> bytes,
                                                                const DocumentMagic& magic,
                                                                std::uint32_t version,
                                                                std::uint64_t maximum) {
  const std::uint64_t size = bytes.size();
  if (size > maximum) return envelope_too_large();
  // Must precede the digest, whose size() - 32 would wrap on a shorter input.
  if (size < kEnvelopeOverhead) return envelope_invalid();
  const digest::Sha256Digest sum = digest::sha256(bytes.first(bytes.size() - 32));
  if (!std::equal(sum.begin(), sum.end(), bytes.end() - 32) ||
      !std::equal(magic.begin(), magic.end(), bytes.begin())) {
    return envelope_invalid();
  }
  // Read only after the digest matches, so this error means an intact document of another version,
  // not a damaged one.
  if (take_envelope_le(bytes.data() + 8, 4) != version) {
    return musical_time_failure({MusicalTimeError::UnsupportedVersion{}});
  }
  const std::uint64_t l1 = take_envelope_le(bytes.data() + 12, 8);
  if (l1 > kMaxEnvelopeFirstPart) return envelope_too_large();
  // The second length and the digest are counted in the overhead, so these
  // bounds cannot wrap.
  if (l1 > size - kEnvelopeOverhead) return envelope_invalid();
  const std::uint64_t l2 = take_envelope_le(bytes.data() + 20 + l1, 8);
  // Equality, not a bound, so stray bytes between the second part and the digest are refused.
  if (l2 != size - kEnvelopeOverhead - l1) return envelope_invalid();
  // Both parts are views into the input, which must outlive them.
  return DocumentEnvelopeParts{
      bytes.subspan(20, static_cast<std::size_t>(l1)),
      bytes.subspan(static_cast<std::size_t>(28 + l1), static_cast<std::size_t>(l2))};
}

}  // namespace veltrane::synth
