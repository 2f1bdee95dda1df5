/*
 * Maps each sample format to its width in bytes and to a short name, with two stateless switches
 * that neither allocate nor fail.
 */
#include "platform/audio/audio_device.hpp"

namespace veltrane::audio {

// The width is per single sample, not per frame: 256 stereo frames of F32 take 256 * 2 * 4 = 2048
// bytes.
std::size_t sample_bytes(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  // Reached only by a value outside the enum.
  return 4;
}

const char* sample_format_name(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::I64:
      return "i64";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::U64:
      return "u64";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  // Keeps the result non-null for a value outside the enum.
  return "?";
}

}  // namespace veltrane::audio
