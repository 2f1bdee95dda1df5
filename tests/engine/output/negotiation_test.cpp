/*
 * Checks how a requested device, sample rate and buffer size are matched to what a sound device
 * offers, and how failures on the way read as text. Each case scripts a FakeAudioHost with
 * devices, configurations or errors and hands it to the functions under test. A missing device or
 * a failed listing ends in an error, while a rate the device does not offer falls back to its
 * default configuration.
 */
#include <gtest/gtest.h>

#include "engine/output/output_worker.hpp"
#include "tests/audio_support/fake_audio_host.hpp"

namespace veltrane::engine::output {
namespace {

using audio::BufferSizeRange;
using audio::SampleFormat;
using audio::SupportedConfigRange;
using veltrane::test::FakeAudioHost;
using veltrane::test::FakeDeviceScript;

TEST(Negotiation, BufferFrames) {
  const struct {
    std::uint32_t requested;
    // A range of 0..0 does not limit the request, as 2048 passes unchanged. A zero minimum with a
    // real maximum does count: 16 in 0..8 gives 8, below the floor used without a range.
    std::optional<BufferSizeRange> range;
    std::uint32_t expected;
  } cases[] = {
      {0, std::nullopt, 512},
      {8, std::nullopt, 16},
      {20000, std::nullopt, 16384},
      {300, std::nullopt, 300},
      {2048, BufferSizeRange{64, 1024}, 1024},
      {32, BufferSizeRange{64, 1024}, 64},
      {0, BufferSizeRange{64, 1024}, 512},
      {2048, BufferSizeRange{0, 0}, 2048},
      {1000, BufferSizeRange{256, 128}, 256},
      {16, BufferSizeRange{256, 128}, 128},
      {16, BufferSizeRange{0, 8}, 8},
      {16, BufferSizeRange{0, 20}, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(negotiate_buffer_frames(c.requested, c.range), c.expected)
        << c.requested << " in " << (c.range ? c.range->min : 0) << ".."
        << (c.range ? c.range->max : 0);
  }
}

FakeDeviceScript named(std::string name) {
  FakeDeviceScript script;
  script.name = std::move(name);
  return script;
}

// Folds success and failure into one string for a single comparison. The success text does not
// tell which device was chosen, so a test that cares reads the name itself.
std::string device_text(
    const tl::expected<std::shared_ptr<audio::OutputDevice>, AudioDeviceError>& r) {
  return r ? std::string("found") : fmt_audio_device_error(r.error());
}

TEST(Negotiation, DeviceChoiceAndItsTexts) {
  FakeAudioHost host;
  // Nine devices, one more than the error text lists: Card 9 is left out of the message but can
  // still be found by name below.
  for (int i = 1; i <= 9; ++i) host.devices.push_back(named("Card " + std::to_string(i)));
  EXPECT_EQ(device_text(find_output_device(host, std::string("Missing"))),
            "audio device error: output device not found: Missing; available output devices: "
            "Card 1, Card 2, Card 3, Card 4, Card 5, Card 6, Card 7, Card 8");

  // Byte for byte: no trimming, no case folding, no prefix matching.
  for (const std::string& near : {std::string("card 3"), std::string("Card 3 "),
                                  std::string("Card"), std::string("Card 3\0", 7)}) {
    // The explicit length 7 keeps the trailing zero byte in the last string, which a comparison as
    // C strings would miss.
    EXPECT_NE(device_text(find_output_device(host, near)), "found") << near;
  }
  auto found = find_output_device(host, std::string("Card 9"));
  ASSERT_TRUE(found);
  EXPECT_EQ(*(*found)->name(), "Card 9");

  // Unreadable names are skipped and not listed.
  FakeAudioHost odd;
  odd.devices.push_back(FakeDeviceScript{});
  odd.devices.push_back(named("Only"));
  EXPECT_EQ(device_text(find_output_device(odd, std::string("x"))),
            "audio device error: output device not found: x; available output devices: Only");

  FakeAudioHost empty;
  EXPECT_EQ(device_text(find_output_device(empty, std::string("x"))),
            "audio device error: output device not found: x");
  empty.default_device.reset();
  EXPECT_EQ(device_text(find_output_device(empty, std::nullopt)),
            "audio device error: no default output device available");

  FakeAudioHost failing;
  // A failed listing is reported as such, not as a missing device.
  failing.list_error = "backend is down";
  EXPECT_EQ(device_text(find_output_device(failing, std::string("x"))),
            "audio device error: could not enumerate output devices: backend is down");
}

TEST(Negotiation, ConfigurationChoice) {
  FakeAudioHost host;
  FakeDeviceScript script = named("Card");
  script.default_config = {2, 48000, SampleFormat::F32, BufferSizeRange{64, 1024}};
  // 96000 lies in the second and third ranges, and the third wins because it shares two channels
  // and F32 with the default. 22050 lies only in the first, and 192000 in none.
  script.ranges = {
      {1, 8000, 48000, SampleFormat::I16, BufferSizeRange{32, 64}},
      {2, 44100, 96000, SampleFormat::I16, std::nullopt},
      {2, 88200, 96000, SampleFormat::F32, BufferSizeRange{128, 256}},
  };
  host.devices.push_back(script);
  auto device = host.default_output_device();

  auto same = choose_output_config(*device, 48000);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->sample_rate, 48000u);
  EXPECT_EQ(host.range_listings(), 0u) << "the default's own rate needs no listing";

  // The range with the default's channels and format wins over earlier ones.
  auto high = choose_output_config(*device, 96000);
  ASSERT_TRUE(high);
  EXPECT_EQ(high->sample_rate, 96000u);
  EXPECT_EQ(high->format, SampleFormat::F32);
  EXPECT_EQ(high->buffer_size, (BufferSizeRange{128, 256}));

  // Otherwise the first range containing the rate.
  auto low = choose_output_config(*device, 22050);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->channels, 1u);
  EXPECT_EQ(low->format, SampleFormat::I16);
  EXPECT_EQ(low->sample_rate, 22050u);

  // No range holds it: the default, without an error.
  auto none = choose_output_config(*device, 192000);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->sample_rate, 48000u);

  FakeAudioHost broken;
  FakeDeviceScript bad = named("Bad");
  // Without a default configuration there is nothing to fall back on, so this error reaches the
  // caller.
  bad.default_config_error = "format query failed";
  broken.devices.push_back(bad);
  auto failed = choose_output_config(*broken.default_output_device(), std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(fmt_audio_device_error(failed.error()),
            "audio device error: could not read the default output format: format query failed");

  FakeAudioHost unlisted;
  FakeDeviceScript quiet = named("Quiet");
  // A failed range listing is not fatal: the default is used, so the caller must read the actual
  // rate from the result.
  quiet.ranges_error = "no ranges";
  unlisted.devices.push_back(quiet);
  auto fallback = choose_output_config(*unlisted.default_output_device(), 96000);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->sample_rate, 48000u);
}

TEST(OutputErrors, DisplayTexts) {
  EXPECT_EQ(fmt_audio_device_error({StartTimeout{5000}}),
            "audio stream start timed out after 5000 ms");
  EXPECT_EQ(fmt_audio_output_error(stream_error("x")), "audio stream error: x");
  // A preparation failure carries its whole text already and gets no prefix.
  EXPECT_EQ(fmt_audio_output_error(PreparationFailure{"invalid input: y"}), "invalid input: y");
  EXPECT_EQ(output_status_text(0), std::nullopt);
  EXPECT_EQ(output_status_text(1), "audio output device is no longer available");
  EXPECT_EQ(output_status_text(2), "audio output backend reported a stream error");
}

}  // namespace
}  // namespace veltrane::engine::output
