// A scriptable audio backend for tests: devices with names, configurations
// and ranges, failures and delays of each step, and streams whose callbacks
// the test calls itself with the timestamps it chooses.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_device.hpp"

namespace veltrane::test {

struct FakeStreamRecord {
  audio::StreamRequest request;
  audio::DataCallback data;
  audio::ErrorCallback error;
  std::atomic<bool> started{false};
  std::atomic<bool> dropped{false};
};

struct FakeDeviceScript {
  // None: the name cannot be read.
  std::optional<std::string> name;
  audio::StreamConfig default_config{2, 48000, audio::SampleFormat::F32, std::nullopt};
  std::optional<std::string> default_config_error;
  std::vector<audio::SupportedConfigRange> ranges;
  std::optional<std::string> ranges_error;
  // Failures of building with a fixed buffer, with the default one, and of starting.
  std::optional<std::string> fixed_build_error;
  std::optional<std::string> default_build_error;
  std::optional<std::string> start_error;
  // How long building a stream takes.
  std::chrono::milliseconds build_delay{0};
  // What a built stream settled on.
  audio::StreamTiming timing;
};

class FakeAudioHost : public audio::AudioHost {
 public:
  std::vector<FakeDeviceScript> devices;
  // Index into `devices`; none: no default device.
  std::optional<std::size_t> default_device = 0;
  std::optional<std::string> list_error;

  std::shared_ptr<audio::OutputDevice> default_output_device() override;
  tl::expected<std::vector<std::shared_ptr<audio::OutputDevice>>, audio::AudioLayerError>
  output_devices() override;

  // Every stream built so far, in order (failed builds included).
  std::vector<std::shared_ptr<FakeStreamRecord>> streams() const;
  std::size_t range_listings() const { return range_listings_.load(); }

  // Used by the fake's devices.
  void record(std::shared_ptr<FakeStreamRecord> stream);
  void count_range_listing() { ++range_listings_; }

 private:
  std::shared_ptr<audio::OutputDevice> device(std::size_t index);
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<FakeStreamRecord>> streams_;
  std::atomic<std::size_t> range_listings_{0};
};

}  // namespace veltrane::test
