// When the callbacks' times show a device playing: paced from its first
// buffer, or taking a server's queue at once and playing after a pause.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/output_callback.hpp"

namespace veltrane::engine::output {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 512;

base::HostInstant at_micros(std::uint64_t micros) {
  return base::HostInstant{100 + micros / 1000000,
                           static_cast<std::uint32_t>(micros % 1000000) * 1000};
}

struct DeliveryCase {
  std::string name;
  // Callback times in microseconds after the first; every callback takes kFrames.
  std::vector<std::uint64_t> callbacks;
  // The index of the first callback that shows the device delivering, or -1.
  int delivering_from;
};

TEST(DeliveryWatch, CallbackTimesShowWhenTheDevicePlays) {
  // One 512-frame buffer at 48 kHz lasts 10667 µs.
  const std::vector<DeliveryCase> cases = {
      {"paced from the first buffer", {0, 10667, 21333, 32000}, 2},
      {"paced, the second buffer a little early", {0, 6000, 16667}, 2},
      {"two buffers at once, then paced", {0, 20, 10687, 21353}, 3},
      {"a server queue of four, a pause, then paced", {0, 10, 20, 30, 600000, 610667}, 5},
      {"a server queue of four, paced at once", {0, 10, 20, 30, 10697, 21363}, 5},
      {"one paced callback, then the queue fills again", {0, 10667, 10677, 21344, 32011}, 4},
      {"a queue of four that the server never plays", {0, 10, 20, 30}, -1},
      {"a gap under half a buffer is still the queue filling", {0, 10, 5000, 5010}, -1},
      {"one callback alone shows nothing", {0}, -1},
  };
  for (const DeliveryCase& c : cases) {
    DeliveryWatch watch;
    int first = -1;
    for (std::size_t i = 0; i < c.callbacks.size(); ++i) {
      const bool delivering = watch_delivery(watch, at_micros(c.callbacks[i]), kFrames, kRate);
      if (delivering && first < 0) first = static_cast<int>(i);
      if (first >= 0) {
        EXPECT_TRUE(delivering) << c.name << ": once delivering, always";
      }
    }
    EXPECT_EQ(first, c.delivering_from) << c.name;
  }
}

TEST(DeliveryWatch, ARateOfZeroIsReadAsOneFramePerSecond) {
  DeliveryWatch watch;
  EXPECT_FALSE(watch_delivery(watch, at_micros(0), kFrames, 0));
  EXPECT_FALSE(watch_delivery(watch, at_micros(200000000), kFrames, 0));
  EXPECT_FALSE(watch_delivery(watch, at_micros(500000000), kFrames, 0));
  EXPECT_TRUE(watch_delivery(watch, at_micros(800000000), kFrames, 0));
}

}  // namespace
}  // namespace veltrane::engine::output
