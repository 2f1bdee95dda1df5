/*
 * Serializes the session, marks and slot values into a byte buffer while the controller lock is
 * held, then hashes that buffer with SipHash-1-3 after the lock is released. Words go in and come
 * out little-endian, so the byte order of the machine does not affect the result.
 */
#include "app/plugin/controller/model_fingerprint.hpp"

#include <bit>
#include <vector>

namespace veltrane::plugin {
namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575u;
  std::uint64_t v1 = 0x646f72616e646f6du;
  std::uint64_t v2 = 0x6c7967656e657261u;
  std::uint64_t v3 = 0x7465646279746573u;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  // One round per word, with the word mixed into v3 before it and v0 after it; swapping these
  // steps changes the hash.
  void absorb(std::uint64_t word) noexcept {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

std::uint64_t load_le(const std::uint8_t* bytes, std::size_t count) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

void append_word(std::vector<std::uint8_t>& out, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

}  // namespace

std::uint64_t siphash13_zero_key(std::span<const std::uint8_t> bytes) noexcept {
  SipState state;  // the key is zero, so the initial words stand as they are
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) state.absorb(load_le(bytes.data() + at, 8));
  // The tail holds at most 7 bytes, which leaves the top byte free for the length: 20 bytes give
  // two whole words, then 4 tail bytes with 20 in the top byte.
  const std::uint64_t last = load_le(bytes.data() + whole, bytes.size() - whole) |
                             (std::uint64_t{bytes.size() & 0xFFu} << 56);
  state.absorb(last);
  state.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t controller_model_fingerprint(ControllerCore& core) {
  std::vector<std::uint8_t> bytes;
  {
    auto lock = controller_lock(core);
    if (!lock) return 0;
    const ControllerModel& model = core.model;
    // The 64 covers the at most seven 8-byte words written besides marks and values.
    bytes.reserve(64 + synth_host::kHostSlotCount + 8 * model.state.normalized_bits.size());
    append_word(bytes, core.generation.load());
    // The flag keeps a missing session distinct from a session whose two words are zero.
    append_word(bytes, model.session ? 1 : 0);
    if (model.session) {
      append_word(bytes, model.session->first);
      append_word(bytes, model.session->second);
    }
    append_word(bytes, synth_host::kHostSlotCount);
    for (const bool written : model.host_written) bytes.push_back(written ? 1 : 0);
    append_word(bytes, model.state.normalized_bits.size());
    for (const std::uint64_t bits : model.state.normalized_bits) append_word(bytes, bits);
    // The controller keeps no per-effect parameter list of its own.
    append_word(bytes, 0);
  }
  return siphash13_zero_key(bytes);
}

}  // namespace veltrane::plugin
