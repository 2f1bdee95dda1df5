// Streams a stereo 32-bit float WAV file in blocks, into a file the caller
// created: every block is checked before any byte of it is written, so the
// file never receives non-finite samples, unequal channels or data beyond the
// RIFF size limit. The header is written at once and its sizes are patched in
// when the writer finishes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::fs {
class AtomicFileWriter;
}

namespace veltrane::pcm {

inline constexpr std::uint32_t kFloatWavMostRate = 536870911;
// 4294967160 data bytes: the RIFF size stays within 32 bits.
inline constexpr std::uint64_t kFloatWavMostFrames = 536870895;

inline constexpr std::string_view kFloatWavRateRefusal = "Float WAV requires a valid rate";
inline constexpr std::string_view kFloatWavBlockRefusal =
    "Float WAV block must be finite stereo within the RIFF size limit";

// Whether `block` more frames after `written` stay within the frame limit.
constexpr bool float_wav_frames_fit(std::uint64_t written, std::uint64_t block) noexcept {
  return written <= kFloatWavMostFrames && block <= kFloatWavMostFrames - written;
}

class FloatWavWriter {
 public:
  FloatWavWriter(FloatWavWriter&& other) noexcept;
  FloatWavWriter& operator=(FloatWavWriter&& other) noexcept;
  FloatWavWriter(const FloatWavWriter&) = delete;
  FloatWavWriter& operator=(const FloatWavWriter&) = delete;
  // A writer dropped unfinished still flushes and patches its header,
  // ignoring any failure.
  ~FloatWavWriter();

  std::uint64_t frames_written() const noexcept { return frames_; }

 private:
  struct Staging;
  FloatWavWriter(veltrane::fs::AtomicFileWriter& file, std::uint32_t rate);
  tl::expected<void, std::string> flush();
  tl::expected<void, std::string> finalise();

  friend tl::expected<FloatWavWriter, std::string> open_float_wav_writer(
      veltrane::fs::AtomicFileWriter&, std::uint32_t);
  friend tl::expected<void, std::string> write_float_wav_block(FloatWavWriter&,
                                                               std::span<const float>,
                                                               std::span<const float>);
  friend tl::expected<void, std::string> finish_float_wav_writer(FloatWavWriter);

  veltrane::fs::AtomicFileWriter* file_ = nullptr;
  std::uint32_t rate_ = 0;
  std::uint64_t frames_ = 0;
  std::unique_ptr<Staging> staging_;
};

// Refuses a rate of 0 or above 536870911 before writing anything; otherwise
// writes the 68-byte header (sizes still 0) and returns the writer.
tl::expected<FloatWavWriter, std::string> open_float_wav_writer(
    veltrane::fs::AtomicFileWriter& file, std::uint32_t rate);

// Unequal lengths, a non-finite sample or a frame count beyond the limit
// write nothing; a write failure leaves the frames before it in the file.
tl::expected<void, std::string> write_float_wav_block(FloatWavWriter& writer,
                                                      std::span<const float> left,
                                                      std::span<const float> right);

// Flushes the data and patches the RIFF and data sizes into the header.
tl::expected<void, std::string> finish_float_wav_writer(FloatWavWriter writer);

}  // namespace veltrane::pcm
