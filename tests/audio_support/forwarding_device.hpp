// An output device that answers as the device it wraps: a test's decorator
// derives from it and changes only the stream it builds.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_device.hpp"

namespace veltrane::test {

class ForwardingOutputDevice : public audio::OutputDevice {
 public:
  explicit ForwardingOutputDevice(std::shared_ptr<audio::OutputDevice> inner)
      : inner_(std::move(inner)) {}
  tl::expected<std::string, audio::AudioLayerError> name() const override { return inner_->name(); }
  tl::expected<audio::StreamConfig, audio::AudioLayerError> default_output_config() const override {
    return inner_->default_output_config();
  }
  tl::expected<std::vector<audio::SupportedConfigRange>, audio::AudioLayerError>
  supported_output_configs() const override {
    return inner_->supported_output_configs();
  }
  tl::expected<std::unique_ptr<audio::OutputStream>, audio::AudioLayerError> build_output_stream(
      const audio::StreamRequest& request, audio::DataCallback data,
      audio::ErrorCallback error) override {
    return inner_->build_output_stream(request, std::move(data), std::move(error));
  }

 protected:
  std::shared_ptr<audio::OutputDevice> inner_;
};

}  // namespace veltrane::test
