// The payload of an import request (kind 23): which kind of source the
// sources or tuning window asked for, with the window's fields. Plain
// values, so the kind table needs nothing of the engine; the import actions
// turn it into the import job's own request.
#pragma once

#include <cstdint>
#include <string>

namespace veltrane::app {

struct SourceImportPayload {
  // The stored tag of the request.
  enum class Tag : std::uint8_t {
    Sample = 0,
    Wavetable = 1,
    Spectrum = 2,
    ScalaScale = 3,
    ScalaScaleWithMapping = 4,
    KeyboardMapping = 5,
    TuningJson = 6,
  };
  // The channel a wavetable is cut from.
  enum class Channel : std::uint8_t { Left = 0, Right = 1, Mean = 2 };

  Tag tag = Tag::ScalaScale;
  // Sample, wavetable, spectrum: replace that bank's data instead of adding
  // a bank under the identity.
  bool replace = false;
  std::uint32_t bank = 0;
  // Sample: root frequency in Hz, edge and reduction by their stored bytes.
  float root_frequency = 0.0f;
  std::uint8_t edge = 0;
  std::uint8_t reduction = 0;
  // Wavetable: samples per frame and the channel.
  std::uint64_t frame_size = 0;
  Channel channel = Channel::Left;
  // ScalaScaleWithMapping: the keyboard-mapping file beside the scale.
  std::string mapping_path;

  friend bool operator==(const SourceImportPayload&, const SourceImportPayload&) = default;
};

}  // namespace veltrane::app
