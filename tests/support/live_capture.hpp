// A live performance captured the way the program captures one: a prepared
// output with a command recorder and a replacement recording, whose render
// source is called back to back in fixed callbacks on the calling thread (an
// unpaced device whose events fall at known callbacks), while notes arrive and
// every kind of graph replacement is committed (a program change on the
// modular track, a new source on the FM track, a new effect setup, and a new
// source together with an effect control batch). The take and the committed
// replacements are then composed into a project, encoded and decoded again.
// The result is what replay has to reproduce bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::test {

struct LiveCaptureOptions {
  // Frames per device callback.
  std::uint64_t callback_frames = 256;
  // Callbacks played; the script's events fall within the first 28.
  std::uint64_t callbacks = 48;
};

struct LiveCapture {
  std::uint32_t sample_rate = 0;
  // What the device was given, frame by frame.
  std::vector<float> left;
  std::vector<float> right;
  // The encoded project of the performance.
  std::vector<std::uint8_t> project;
  // Replacements committed and saved in the project, in order.
  std::uint64_t replacements = 0;
  // Commands in the take, and its status bits.
  std::uint64_t commands = 0;
  std::uint32_t take_status = 0;
};

// The text says which step failed.
tl::expected<LiveCapture, std::string> capture_live_performance(
    const LiveCaptureOptions& options = {});

}  // namespace veltrane::test
