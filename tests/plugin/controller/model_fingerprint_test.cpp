// The model fingerprint: the hash against OpenSSL's SipHash with one
// compression and three finalization rounds, and what moves the fingerprint.
#include "app/plugin/controller/model_fingerprint.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <random>

#include "tests/plugin/controller/controller_fixture.hpp"

namespace veltrane::plugin {
namespace {

// Hashes the bytes with OpenSSL's own SipHash under a key of sixteen zero bytes, as the reference
// for siphash13_zero_key. The EVP calls must run in this order: fetch, context, init with
// parameters, update, final. The tag is then turned into an integer so that two plain numbers can
// be compared.
std::uint64_t openssl_siphash13(const std::vector<std::uint8_t>& bytes) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  unsigned char key[16] = {};
  unsigned int c_rounds = 1;
  unsigned int d_rounds = 3;
  size_t size = 8;
  // Without these parameters OpenSSL would use its defaults of two and four rounds and a 16-byte
  // tag, and the comparison would fail. The array holds pointers to the locals above, so they must
  // outlive the init call.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  EXPECT_EQ(EVP_MAC_init(context, key, sizeof key, params), 1);
  EXPECT_EQ(EVP_MAC_update(context, bytes.data(), bytes.size()), 1);
  unsigned char tag[8] = {};
  size_t written = 0;
  EXPECT_EQ(EVP_MAC_final(context, tag, &written, sizeof tag), 1);
  EXPECT_EQ(written, 8u);
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(mac);
  std::uint64_t value = 0;
  // SipHash writes its result in little-endian order, so the loop starts at the last byte, which
  // ends up on top. A tag of 01 02 followed by zeros becomes 0x0201.
  for (int i = 7; i >= 0; --i) value = (value << 8) | tag[i];
  return value;
}

TEST(ModelFingerprint, SipHashMatchesOpenSsl) {
  std::mt19937 random(7);
  // Lengths 0 to 39 cover empty input and, five times over, each possible remainder after the
  // hash's 8-byte words.
  for (std::size_t length = 0; length < 40; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    EXPECT_EQ(siphash13_zero_key(bytes), openssl_siphash13(bytes)) << length;
  }
  std::vector<std::uint8_t> large(9000, 0xA5);
  EXPECT_EQ(siphash13_zero_key(large), openssl_siphash13(large));
}

TEST(ModelFingerprint, FollowsHostWritesAndModelReplacement) {
  controller_testing::ControllerHarness first;
  controller_testing::ControllerHarness second;
  ASSERT_TRUE(first.made() && second.made());
  const std::uint64_t initial = controller_model_fingerprint(first.core());
  EXPECT_EQ(initial, controller_model_fingerprint(second.core())) << "no address or time in it";

  ASSERT_EQ(first.controller().setParamNormalized(1023, 0.5), vst3::kResultOk);
  const std::uint64_t written = controller_model_fingerprint(first.core());
  EXPECT_NE(written, initial);
  // The same write on a separate harness gives the same fingerprint, so it follows from what was
  // written and not from which instance holds it.
  ASSERT_EQ(second.controller().setParamNormalized(1023, 0.5), vst3::kResultOk);
  EXPECT_EQ(controller_model_fingerprint(second.core()), written);

  // The same values installed again still count as a new model.
  ASSERT_TRUE(controller_model_update(first.core(), first.state()));
  EXPECT_NE(controller_model_fingerprint(first.core()), written);
}

}  // namespace
}  // namespace veltrane::plugin
