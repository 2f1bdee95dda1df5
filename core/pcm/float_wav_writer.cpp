/*
 * Streams stereo float WAV blocks into a borrowed file: opening writes a header with zero sizes,
 * blocks are interleaved into a staging buffer, and finishing drains that buffer and rewrites the
 * header at offset 0. The file pointer doubles as the open state: moving from a writer or
 * finalising it leaves null, and a null writer refuses blocks. The file must outlive the writer,
 * and committing it is left to the caller.
 */
#include "core/pcm/float_wav_writer.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "core/pcm/float_wav.hpp"
#include "platform/fs/atomic_file.hpp"

namespace veltrane::pcm {

// Frames go out through one fixed buffer, so a file of any length costs the
// same memory.
struct FloatWavWriter::Staging {
  std::array<std::uint8_t, 1 << 16> bytes{};
  std::size_t used = 0;
};

namespace {

std::string_view staged_bytes(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

void put_float_wav_sample(std::uint8_t* at, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

bool all_finite(std::span<const float> samples) {
  bool finite = true;
  for (float sample : samples) finite = finite && std::isfinite(sample);
  return finite;
}

}  // namespace

FloatWavWriter::FloatWavWriter(veltrane::fs::AtomicFileWriter& file, std::uint32_t rate)
    : file_(&file), rate_(rate), staging_(std::make_unique<Staging>()) {}

// The source is left with a null file, so its destructor does not finalise. Returning a writer by
// value therefore patches the header only once.
FloatWavWriter::FloatWavWriter(FloatWavWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      rate_(other.rate_),
      frames_(other.frames_),
      staging_(std::move(other.staging_)) {}

FloatWavWriter& FloatWavWriter::operator=(FloatWavWriter&& other) noexcept {
  if (this != &other) {
    // A file still held is finished first, with any error dropped, because its staged frames would
    // be lost with the old buffer.
    if (file_ != nullptr) (void)finalise();
    file_ = std::exchange(other.file_, nullptr);
    rate_ = other.rate_;
    frames_ = other.frames_;
    staging_ = std::move(other.staging_);
  }
  return *this;
}

FloatWavWriter::~FloatWavWriter() {
  if (file_ != nullptr) (void)finalise();
}

tl::expected<void, std::string> FloatWavWriter::flush() {
  if (staging_->used == 0) return {};
  const std::size_t used = std::exchange(staging_->used, 0);
  return file_->write(staged_bytes(staging_->bytes.data(), used));
}

tl::expected<void, std::string> FloatWavWriter::finalise() {
  // The pointer is cleared before any write, so the destructor cannot finalise again after a
  // failure. Callers must check for null beforehand.
  veltrane::fs::AtomicFileWriter& file = *std::exchange(file_, nullptr);
  // This drains the buffer itself because flush() writes through file_, which is null by now.
  if (staging_->used != 0) {
    const std::size_t used = std::exchange(staging_->used, 0);
    if (auto written = file.write(staged_bytes(staging_->bytes.data(), used)); !written) {
      return written;
    }
  }
  // A stereo frame takes 8 bytes, so 1000 frames give 8000 data bytes.
  const auto header = float_wav_header(2, rate_, static_cast<std::uint32_t>(frames_ * 8));
  return file.write_at(0, staged_bytes(header.data(), header.size()));
}

tl::expected<FloatWavWriter, std::string> open_float_wav_writer(
    veltrane::fs::AtomicFileWriter& file, std::uint32_t rate) {
  // The upper limit keeps the byte rate, rate * 8, within its 32-bit header field.
  if (rate == 0 || rate > kFloatWavMostRate) {
    return tl::unexpected(std::string(kFloatWavRateRefusal));
  }
  const auto header = float_wav_header(2, rate, 0);
  if (auto written = file.write(staged_bytes(header.data(), header.size())); !written) {
    return tl::unexpected(std::move(written.error()));
  }
  return FloatWavWriter(file, rate);
}

tl::expected<void, std::string> write_float_wav_block(FloatWavWriter& writer,
                                                      std::span<const float> left,
                                                      std::span<const float> right) {
  // The sizes are judged before a sample is read.
  if (writer.file_ == nullptr || left.size() != right.size() ||
      !float_wav_frames_fit(writer.frames_, left.size()) || !all_finite(left) ||
      !all_finite(right)) {
    return tl::unexpected(std::string(kFloatWavBlockRefusal));
  }
  FloatWavWriter::Staging& staging = *writer.staging_;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The buffer holds exactly 8192 frames. A full one is written when the next frame needs room,
    // so it may stay staged between blocks.
    if (staging.used + 8 > staging.bytes.size()) {
      if (auto flushed = writer.flush(); !flushed) return flushed;
    }
    put_float_wav_sample(staging.bytes.data() + staging.used, left[i]);
    put_float_wav_sample(staging.bytes.data() + staging.used + 4, right[i]);
    staging.used += 8;
  }
  // Counted once the whole block is staged, so the total includes frames that have not reached the
  // file yet.
  writer.frames_ += left.size();
  return {};
}

// Taking the writer by value means the caller has to move it in, and the caller's own object then
// refuses further blocks.
tl::expected<void, std::string> finish_float_wav_writer(FloatWavWriter writer) {
  if (writer.file_ == nullptr) return tl::unexpected(std::string(kFloatWavBlockRefusal));
  return writer.finalise();
}

}  // namespace veltrane::pcm
