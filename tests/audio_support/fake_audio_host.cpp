/*
 * Plays scripted devices and keeps a record of each stream they are asked to build. The host
 * copies an entry of `devices` into a device object, which answers from that copy, and building a
 * stream hands a shared record with the request and both callbacks to the host. The stream and the
 * test hold the same record, so the test can call the callbacks and still read `started` and
 * `dropped` after the stream is gone.
 */
#include "tests/audio_support/fake_audio_host.hpp"

#include <thread>

namespace veltrane::test {
namespace {

class FakeStream : public audio::OutputStream {
 public:
  FakeStream(std::shared_ptr<FakeStreamRecord> record, std::optional<std::string> start_error,
             audio::StreamTiming timing)
      : record_(std::move(record)), start_error_(std::move(start_error)), timing_(timing) {}
  audio::StreamTiming timing() const override { return timing_; }
  ~FakeStream() override { record_->dropped = true; }
  tl::expected<void, audio::AudioLayerError> start() override {
    if (start_error_) return tl::unexpected(audio::AudioLayerError{*start_error_});
    record_->started = true;
    return {};
  }

 private:
  std::shared_ptr<FakeStreamRecord> record_;
  std::optional<std::string> start_error_;
  audio::StreamTiming timing_;
};

// Holds a plain reference to the host, so a device must not outlive the host that made it.
class FakeDevice : public audio::OutputDevice {
 public:
  FakeDevice(FakeAudioHost& host, FakeDeviceScript script)
      : host_(host), script_(std::move(script)) {}

  tl::expected<std::string, audio::AudioLayerError> name() const override {
    if (!script_.name) return tl::unexpected(audio::AudioLayerError{"name unavailable"});
    return *script_.name;
  }
  tl::expected<audio::StreamConfig, audio::AudioLayerError> default_output_config() const override {
    if (script_.default_config_error) {
      return tl::unexpected(audio::AudioLayerError{*script_.default_config_error});
    }
    return script_.default_config;
  }
  tl::expected<std::vector<audio::SupportedConfigRange>, audio::AudioLayerError>
  supported_output_configs() const override {
    // Counted before the error is looked at, so a listing that fails counts too.
    host_.count_range_listing();
    if (script_.ranges_error) return tl::unexpected(audio::AudioLayerError{*script_.ranges_error});
    return script_.ranges;
  }
  tl::expected<std::unique_ptr<audio::OutputStream>, audio::AudioLayerError> build_output_stream(
      const audio::StreamRequest& request, audio::DataCallback data,
      audio::ErrorCallback error) override {
    // The delay passes before the record exists, so `streams()` does not show a stream that is
    // still being built.
    std::this_thread::sleep_for(script_.build_delay);
    auto record = std::make_shared<FakeStreamRecord>();
    record->request = request;
    record->data = std::move(data);
    record->error = std::move(error);
    // Handed over only once the request and callbacks are filled in: another thread may read the
    // record as soon as it is in the list.
    host_.record(record);
    const auto& failure =
        request.buffer_frames ? script_.fixed_build_error : script_.default_build_error;
    if (failure) {
      // No stream object will exist whose destructor could set this.
      record->dropped = true;
      return tl::unexpected(audio::AudioLayerError{*failure});
    }
    return std::make_unique<FakeStream>(record, script_.start_error, script_.timing);
  }

 private:
  FakeAudioHost& host_;
  FakeDeviceScript script_;
};

}  // namespace

std::shared_ptr<audio::OutputDevice> FakeAudioHost::device(std::size_t index) {
  return std::make_shared<FakeDevice>(*this, devices.at(index));
}

std::shared_ptr<audio::OutputDevice> FakeAudioHost::default_output_device() {
  // An index past the end counts as no default device, so `at` in `device` cannot throw from here.
  if (!default_device || *default_device >= devices.size()) return nullptr;
  return device(*default_device);
}

tl::expected<std::vector<std::shared_ptr<audio::OutputDevice>>, audio::AudioLayerError>
FakeAudioHost::output_devices() {
  if (list_error) return tl::unexpected(audio::AudioLayerError{*list_error});
  std::vector<std::shared_ptr<audio::OutputDevice>> all;
  for (std::size_t i = 0; i < devices.size(); ++i) all.push_back(device(i));
  return all;
}

std::vector<std::shared_ptr<FakeStreamRecord>> FakeAudioHost::streams() const {
  std::lock_guard guard(lock_);
  return streams_;
}

void FakeAudioHost::record(std::shared_ptr<FakeStreamRecord> stream) {
  std::lock_guard guard(lock_);
  streams_.push_back(std::move(stream));
}

}  // namespace veltrane::test
