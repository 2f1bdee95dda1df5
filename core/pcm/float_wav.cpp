/*
 * Writes a whole PCM buffer as a float WAV file: the header, then the samples in interleaved order
 * through a staging buffer, then the commit that puts the file in place. The buffer is checked in
 * full before the file is created, and a failed write ends the work without a commit. The header
 * builder also serves the block-wise writer, which calls it once with a zero size and again with
 * the real one.
 */
#include "core/pcm/float_wav.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fs/atomic_file.hpp"

namespace veltrane::pcm {
namespace {

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Low byte first whatever the host's byte order, as RIFF requires: 0x01020304 is stored as 04 03
// 02 01.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

AudioCodecError write_failure(std::string text) {
  return AudioCodecError{EncodeError{std::move(text)}};
}

// Streams the samples in interleaved order through a fixed staging buffer, so
// a planar buffer is rearranged without a second copy of the audio.
class SampleWriter {
 public:
  explicit SampleWriter(fs::AtomicFileWriter& file) : file_(file) {}

  // False only when this sample filled the buffer and the flush failed. The buffer size is a
  // multiple of 4, so no sample straddles its end.
  bool put(float value) {
    put_u32(staging_.data() + used_, std::bit_cast<std::uint32_t>(value));
    used_ += 4;
    return used_ < staging_.size() || flush();
  }

  bool flush() {
    auto written =
        file_.write(std::string_view(reinterpret_cast<const char*>(staging_.data()), used_));
    // The buffer is emptied even when the write failed, so its bytes are not retried; the first
    // error's text is the one kept.
    used_ = 0;
    if (!written && error_.empty()) error_ = written.error();
    return written.has_value();
  }

  const std::string& error() const { return error_; }

 private:
  fs::AtomicFileWriter& file_;
  std::array<std::uint8_t, 1 << 16> staging_{};
  std::size_t used_ = 0;
  std::string error_;
};

}  // namespace

std::array<std::uint8_t, kFloatWavHeaderBytes> float_wav_header(std::uint16_t channels,
                                                                std::uint32_t sample_rate,
                                                                std::uint32_t data_bytes) {
  std::array<std::uint8_t, kFloatWavHeaderBytes> header{};
  std::uint8_t* h = header.data();
  std::memcpy(h + 0, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file, so 60 of the 68 header bytes count.
  put_u32(h + 4, data_bytes + 60);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32(h + 16, 40);
  put_u16(h + 20, 0xFFFE);
  put_u16(h + 22, channels);
  put_u32(h + 24, sample_rate);
  // Bytes per second: 48000 Hz in stereo gives 384000. The callers' rate checks keep the product
  // within 32 bits.
  put_u32(h + 28, sample_rate * channels * 4u);
  put_u16(h + 32, static_cast<std::uint16_t>(channels * 4u));
  put_u16(h + 34, 32);
  // The extension that follows takes 22 bytes: 2 for the valid bits, 4 for the channel mask and 16
  // for the sub-format.
  put_u16(h + 36, 22);
  put_u16(h + 38, 32);
  put_u32(h + 40, channels == 1 ? 0x1u : 0x3u);
  static constexpr std::uint8_t kIeeeFloatSubFormat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                           0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                                           0x00, 0x38, 0x9B, 0x71};
  std::memcpy(h + 44, kIeeeFloatSubFormat, 16);
  std::memcpy(h + 60, "data", 4);
  put_u32(h + 64, data_bytes);
  return header;
}

bool float_wav_accepts(const ChannelLayout& layout, std::uint64_t sample_count,
                       std::uint32_t sample_rate) noexcept {
  const std::uint64_t channels = channel_count(layout);
  if (channels != 1 && channels != 2) return false;
  if (sample_rate == 0) return false;
  // The header holds the byte rate in 32 bits, so the highest stereo rate accepted is 536870911.
  if (std::uint64_t{sample_rate} * channels * 4 > 0xFFFFFFFFu) return false;
  // A partial frame is refused, such as 5 samples in stereo; an empty buffer passes.
  if (sample_count % channels != 0) return false;
  // The largest count, 1073741791 mono samples, makes 4294967164 data bytes and a RIFF size of
  // 4294967224, which still fits 32 bits.
  return sample_count < kFloatWavSampleLimit;
}

tl::expected<void, AudioCodecError> write_float_wav(const std::filesystem::path& path,
                                                    const PcmBuffer& buffer) {
  const std::vector<float>& samples = buffer.samples;
  bool finite = true;
  for (float sample : samples) finite = finite && std::isfinite(sample);
  if (!finite || !float_wav_accepts(buffer.layout, samples.size(), buffer.sample_rate)) {
    return tl::unexpected(AudioCodecError{InvalidInput{std::string(kFloatWavRefusal)}});
  }
  const auto channels = static_cast<std::uint16_t>(channel_count(buffer.layout));

  // The file is built beside the target and renamed over it only when
  // whole, so a failure or a kill leaves any earlier file as it was. The
  // sizes are known before the first sample, so the header is final at once.
  auto file = fs::AtomicFileWriter::create(path);
  if (!file) return tl::unexpected(write_failure(file.error()));
  const std::uint64_t data_bytes = std::uint64_t{samples.size()} * 4;
  const auto header =
      float_wav_header(channels, buffer.sample_rate, static_cast<std::uint32_t>(data_bytes));
  if (auto written = file->write(
          std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
      !written) {
    return tl::unexpected(write_failure(written.error()));
  }

  // The writer contains its 64 KiB buffer, so it is placed on the heap rather than the stack.
  auto writer = std::make_unique<SampleWriter>(*file);
  const std::size_t frames = samples.size() / channels;
  bool ok = true;
  if (buffer.arrangement == SampleArrangement::Planar && channels > 1) {
    for (std::size_t f = 0; ok && f < frames; ++f) {
      // Channel c of a planar buffer starts at c * frames: with 3 stereo frames, frame 1 takes
      // samples 1 and 4.
      for (std::size_t c = 0; ok && c < channels; ++c) ok = writer->put(samples[c * frames + f]);
    }
  } else {
    for (std::size_t i = 0; ok && i < samples.size(); ++i) ok = writer->put(samples[i]);
  }
  // The samples still staged must go out before the commit, or the file would end short of the
  // size in its header.
  if (ok) ok = writer->flush();
  if (!ok) return tl::unexpected(write_failure(writer->error()));
  if (auto committed = file->commit(); !committed) {
    return tl::unexpected(write_failure(committed.error()));
  }
  return {};
}

}  // namespace veltrane::pcm
