#include "core/codec/decode.hpp"

#include <fmt/core.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/interleaved/interleave.hpp"
#include "core/codec/source/snapshot_source.hpp"
#include "platform/fs/read_file.hpp"

namespace veltrane::codec {
namespace {

using pcm::AudioCodecError;
using Result = tl::expected<pcm::PcmBuffer, AudioCodecError>;

constexpr int kProbeBufferBytes = 65536;

// The containers and codecs this program imports; nothing else is probed or
// decoded, which keeps the attack surface of outside files small.
constexpr const char* kFormatWhitelist = "wav,aiff,flac,mp3,mov,mp4,m4a,matroska,webm,ogg,caf,aac";
constexpr const char* kCodecWhitelist =
    "pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_u16le,pcm_u16be,pcm_s24le,pcm_s24be,pcm_u24le,"
    "pcm_u24be,pcm_s32le,pcm_s32be,pcm_u32le,pcm_u32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,"
    "pcm_s64le,pcm_s64be,flac,mp3,mp3float,aac,alac,vorbis,adpcm_ima_wav,adpcm_ima_qt,adpcm_ms";

tl::unexpected<AudioCodecError> decode_error(std::string text) {
  return tl::unexpected(AudioCodecError{pcm::DecodeError{std::move(text)}});
}

std::string av_error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> buffer{};
  av_strerror(code, buffer.data(), buffer.size());
  return buffer.data();
}

class FileBytes final : public SnapshotBytes {
 public:
  explicit FileBytes(const platform::ReadOnlyFile& file) : file_(&file) {}
  tl::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                     std::span<std::byte> buffer) override {
    auto got = file_->read_at(offset, buffer);
    if (!got)
      return tl::unexpected(std::error_code(got.error().error_number, std::generic_category()));
    return *got;
  }

 private:
  const platform::ReadOnlyFile* file_;
};

class MemoryBytes final : public SnapshotBytes {
 public:
  explicit MemoryBytes(std::span<const std::byte> bytes) : bytes_(bytes) {}
  tl::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                     std::span<std::byte> buffer) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t count =
        std::min<std::size_t>(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer.data(), bytes_.data() + offset, count);
    return count;
  }

 private:
  std::span<const std::byte> bytes_;
};

// The source as FFmpeg sees it; the last source failure is kept so that the
// error FFmpeg reports can carry the source's own text.
struct IoBridge {
  SnapshotSource* source;
  std::optional<std::error_code> last_error;
};

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* bridge = static_cast<IoBridge*>(opaque);
  const auto got = bridge->source->read(
      std::span<std::byte>(reinterpret_cast<std::byte*>(buffer), static_cast<std::size_t>(size)));
  if (!got) {
    bridge->last_error = got.error();
    return AVERROR(EIO);
  }
  if (*got == 0) return AVERROR_EOF;
  return static_cast<int>(*got);
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* bridge = static_cast<IoBridge*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(bridge->source->length());
  SeekFrom from = SeekFrom::Start;
  if (whence == SEEK_CUR)
    from = SeekFrom::Current;
  else if (whence == SEEK_END)
    from = SeekFrom::End;
  else if (whence != SEEK_SET)
    return AVERROR(EINVAL);
  const auto target = bridge->source->seek(offset, from);
  if (!target) {
    bridge->last_error = target.error();
    return AVERROR(EINVAL);
  }
  return static_cast<std::int64_t>(*target);
}

struct AvioDeleter {
  void operator()(AVIOContext* context) const {
    if (context) av_freep(&context->buffer);
    avio_context_free(&context);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerDeleter {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

// The error text, preferring the source's own when it caused the failure.
std::string failure_text(const IoBridge& bridge, int code) {
  if (bridge.last_error) return bridge.last_error->message();
  return av_error_text(code);
}

// The default track: the audio stream marked default, else the best one,
// else the first audio stream (the best-stream search passes over streams
// whose rate and layout only the decoder will learn, as in raw MP3).
int default_stream(AVFormatContext* format) {
  int first_audio = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if ((stream->disposition & AV_DISPOSITION_DEFAULT) != 0) return static_cast<int>(i);
    if (first_audio < 0) first_audio = static_cast<int>(i);
  }
  const int best = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  return best >= 0 ? best : first_audio;
}

// A frame count only when the container states it exactly: a duration from
// its headers, never one estimated from the bit rate.
std::optional<std::uint64_t> declared_frames(const AVFormatContext* format, const AVStream* stream,
                                             std::uint32_t rate) {
  if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return std::nullopt;
  if (stream->duration == AV_NOPTS_VALUE || stream->duration < 0 || rate == 0) return std::nullopt;
  const AVRational frames_per_tick =
      av_mul_q(stream->time_base, AVRational{static_cast<int>(rate), 1});
  if (frames_per_tick.den == 0) return std::nullopt;
  const std::int64_t frames =
      av_rescale_rnd(stream->duration, frames_per_tick.num, frames_per_tick.den, AV_ROUND_NEAR_INF);
  if (frames < 0 || frames == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(frames);
}

std::optional<SampleFormat> table_format(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      return SampleFormat::U8;
    case AV_SAMPLE_FMT_S16:
      return SampleFormat::S16;
    case AV_SAMPLE_FMT_S32:
      return SampleFormat::S32;
    case AV_SAMPLE_FMT_FLT:
      return SampleFormat::F32;
    case AV_SAMPLE_FMT_DBL:
      return SampleFormat::F64;
    default:
      return std::nullopt;
  }
}

class Decoding {
 public:
  // `cut_short`: the refusal of a file that ends before its declared data,
  // given once the declared counts have passed the limits.
  Decoding(SnapshotSource& source, const DecodeLimits& limits,
           std::optional<AudioCodecError> cut_short)
      : bridge_{&source, std::nullopt},
        limits_(limits),
        accumulator_(limits),
        cut_short_(std::move(cut_short)) {}

  Result run(std::string_view extension);

 private:
  tl::expected<void, AudioCodecError> open(std::string_view extension);
  tl::expected<void, AudioCodecError> drain_frames();
  tl::expected<void, AudioCodecError> add_frame(const AVFrame& frame);

  IoBridge bridge_;
  DecodeLimits limits_;
  PcmAccumulator accumulator_;
  std::unique_ptr<AVIOContext, AvioDeleter> io_;
  std::unique_ptr<AVFormatContext, FormatDeleter> format_;
  std::unique_ptr<AVCodecContext, CodecDeleter> decoder_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_{av_frame_alloc()};
  std::unique_ptr<SwrContext, ResamplerDeleter> resampler_;
  std::vector<double> wide_;  // s64 frames converted to f64
  int stream_index_ = -1;
  // The frames the container states exactly when it is opened: a stream
  // that ends before them is cut short.
  std::optional<std::uint64_t> declared_frames_;
  std::optional<AudioCodecError> cut_short_;
};

tl::expected<void, AudioCodecError> Decoding::open(std::string_view extension) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kProbeBufferBytes));
  if (!buffer) {
    return tl::unexpected(
        AudioCodecError{pcm::AllocationFailed{"audio probe buffer", kProbeBufferBytes}});
  }
  io_.reset(avio_alloc_context(buffer, kProbeBufferBytes, 0, &bridge_, read_packet, nullptr,
                               seek_source));
  if (!io_) {
    av_free(buffer);
    return tl::unexpected(
        AudioCodecError{pcm::AllocationFailed{"audio probe buffer", kProbeBufferBytes}});
  }
  io_->seekable = AVIO_SEEKABLE_NORMAL;

  AVFormatContext* format = avformat_alloc_context();
  if (!format) return decode_error("Probe failed: " + av_error_text(AVERROR(ENOMEM)));
  format->pb = io_.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->format_whitelist = av_strdup(kFormatWhitelist);
  format->codec_whitelist = av_strdup(kCodecWhitelist);
  AVDictionary* options = nullptr;
  // Gapless trimming stays off: MP4 edit lists are not applied either.
  av_dict_set(&options, "ignore_editlist", "1", 0);
  // The hint reaches the prober only as the name's extension.
  const std::string name = extension.empty() ? "snapshot" : fmt::format("snapshot.{}", extension);
  const int opened = avformat_open_input(&format, name.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return decode_error("Probe failed: " + failure_text(bridge_, opened));
  format_.reset(format);

  stream_index_ = default_stream(format);
  if (stream_index_ < 0) return decode_error("No default track");
  const AVStream* stream = format->streams[stream_index_];
  const AVCodecParameters* parameters = stream->codecpar;

  std::optional<std::uint32_t> rate;
  std::optional<std::uint64_t> channels;
  if (parameters->sample_rate > 0) rate = static_cast<std::uint32_t>(parameters->sample_rate);
  if (parameters->ch_layout.nb_channels > 0) {
    channels = static_cast<std::uint64_t>(parameters->ch_layout.nb_channels);
  }
  if (rate) {
    if (auto ok = check_rate(*rate, limits_); !ok) return ok;
  }
  if (channels) {
    if (auto ok = check_channels(*channels, limits_); !ok) return ok;
  }
  if (auto frames = declared_frames(format, stream, rate.value_or(0))) {
    if (auto ok = check_declared_frames(*frames, rate, channels, limits_); !ok) return ok;
    declared_frames_ = *frames;
  }
  if (parameters->frame_size > 0) {
    const auto per_packet = static_cast<std::uint64_t>(parameters->frame_size);
    if (auto ok = check_declared_frames(per_packet, rate, channels, limits_); !ok) return ok;
  }

  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec)
    return decode_error("Decoder creation failed: " + av_error_text(AVERROR_DECODER_NOT_FOUND));
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) return decode_error("Decoder creation failed: " + av_error_text(AVERROR(ENOMEM)));
  if (const int copied = avcodec_parameters_to_context(decoder_.get(), parameters); copied < 0) {
    return decode_error("Decoder creation failed: " + av_error_text(copied));
  }
  decoder_->pkt_timebase = stream->time_base;
  // Encoder delay and padding are kept: skipping is left to the caller.
  decoder_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  decoder_->codec_whitelist = av_strdup(kCodecWhitelist);
  decoder_->thread_count = 1;
  if (const int ready = avcodec_open2(decoder_.get(), codec, nullptr); ready < 0) {
    return decode_error("Decoder creation failed: " + av_error_text(ready));
  }
  accumulator_.set_known(rate, channels);
  return {};
}

tl::expected<void, AudioCodecError> Decoding::add_frame(const AVFrame& frame) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const std::uint64_t channels =
      frame.ch_layout.nb_channels > 0 ? static_cast<std::uint64_t>(frame.ch_layout.nb_channels) : 0;
  DecodedBuffer buffer;
  buffer.sample_rate = frame.sample_rate > 0 ? static_cast<std::uint32_t>(frame.sample_rate) : 0;
  buffer.channels = channels;
  buffer.frames = frame.nb_samples > 0 ? static_cast<std::uint64_t>(frame.nb_samples) : 0;
  buffer.frame_capacity = buffer.frames;
  buffer.planar = av_sample_fmt_is_planar(format) != 0;
  buffer.planes = reinterpret_cast<const void* const*>(frame.extended_data);

  std::optional<SampleFormat> table = table_format(format);
  const void* wide_plane = nullptr;
  if (!table && av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_S64 && channels > 0 &&
      channels <= limits_.max_channels) {
    // 64-bit integers lie outside the table: the resampler turns them into
    // doubles (interleaved), which the table's f64 row then converts.
    if (!resampler_) {
      SwrContext* resampler = nullptr;
      // FFmpeg 5.1 declares the layouts non-const but only reads them.
      auto* layout = const_cast<AVChannelLayout*>(&frame.ch_layout);
      if (swr_alloc_set_opts2(&resampler, layout, AV_SAMPLE_FMT_DBL, frame.sample_rate, layout,
                              format, frame.sample_rate, 0, nullptr) < 0 ||
          swr_init(resampler) < 0) {
        swr_free(&resampler);
        return decode_error("Decode error: cannot convert 64-bit integer samples");
      }
      resampler_.reset(resampler);
    }
    if (buffer.frames <= limits_.max_frames && buffer.frames * channels <= limits_.max_samples) {
      wide_.resize(static_cast<std::size_t>(buffer.frames * channels));
      auto* out = reinterpret_cast<std::uint8_t*>(wide_.data());
      const int converted =
          swr_convert(resampler_.get(), &out, frame.nb_samples,
                      const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
      if (converted < 0) return decode_error("Decode error: " + av_error_text(converted));
      buffer.frames = static_cast<std::uint64_t>(converted);
    }
    table = SampleFormat::F64;
    buffer.planar = false;
    wide_plane = wide_.data();
    buffer.planes = &wide_plane;
  }
  if (!table) return decode_error("Decode error: unsupported decoded sample format");
  buffer.format = *table;
  return accumulator_.add(buffer);
}

tl::expected<void, AudioCodecError> Decoding::drain_frames() {
  while (true) {
    const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
    // A malformed frame ends this packet's output, like a malformed packet.
    if (received == AVERROR_INVALIDDATA) return {};
    if (received < 0) return decode_error("Decode error: " + av_error_text(received));
    auto added = add_frame(*frame_);
    av_frame_unref(frame_.get());
    if (!added) return added;
  }
}

Result Decoding::run(std::string_view extension) {
  if (!frame_)
    return tl::unexpected(AudioCodecError{pcm::AllocationFailed{"audio frame", sizeof(AVFrame)}});
  if (auto opened = open(extension); !opened) return tl::unexpected(opened.error());
  // A container that states more than it holds is refused, never decoded
  // as a shorter sound.
  if (cut_short_) return tl::unexpected(*cut_short_);
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!packet)
    return tl::unexpected(AudioCodecError{pcm::AllocationFailed{"audio packet", sizeof(AVPacket)}});
  while (true) {
    bridge_.last_error.reset();
    const int read = av_read_frame(format_.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return decode_error("Packet error: " + failure_text(bridge_, read));
    if (packet->stream_index != stream_index_) {
      av_packet_unref(packet.get());
      continue;
    }
    int sent = avcodec_send_packet(decoder_.get(), packet.get());
    if (sent == AVERROR(EAGAIN)) {
      // Output is waiting: take it, then the decoder accepts the packet.
      if (auto drained = drain_frames(); !drained) return tl::unexpected(drained.error());
      sent = avcodec_send_packet(decoder_.get(), packet.get());
    }
    av_packet_unref(packet.get());
    // A malformed packet is dropped and decoding goes on with the next.
    if (sent < 0 && sent != AVERROR_INVALIDDATA) {
      return decode_error("Decode error: " + av_error_text(sent));
    }
    if (auto drained = drain_frames(); !drained) return tl::unexpected(drained.error());
  }
  // Flush what the decoder still holds.
  const int flushed = avcodec_send_packet(decoder_.get(), nullptr);
  if (flushed < 0 && flushed != AVERROR_EOF)
    return decode_error("Decode error: " + av_error_text(flushed));
  if (auto drained = drain_frames(); !drained) return tl::unexpected(drained.error());
  auto decoded = accumulator_.finish();
  if (!decoded) return decoded;
  // A FLAC stream states its exact length in its own header, which the
  // container reports once it has been read; a lossless stream that decodes
  // to fewer frames lost its end. (Lossy streams drop a damaged frame and go
  // on, so their counts prove nothing.)
  if (std::string_view(format_->iformat->name) != "flac") return decoded;
  const std::optional<std::uint64_t> declared =
      declared_frames_
          ? declared_frames_
          : declared_frames(format_.get(), format_->streams[stream_index_], decoded->sample_rate);
  if (!declared) return decoded;
  const std::uint64_t channels = pcm::channel_count(decoded->layout);
  const std::uint64_t frames = channels == 0 ? 0 : decoded->samples.size() / channels;
  if (frames < *declared) {
    return decode_error(
        fmt::format("the stream ends early: {} of its {} frames were decoded", frames, *declared));
  }
  return decoded;
}

Result decode_snapshot(SnapshotBytes& bytes, std::uint64_t length, std::string_view extension,
                       const DecodeLimits& limits) {
  SnapshotSource source(bytes, length);
  // The inspection refuses malformed AIFF layouts. Its size correction is
  // not applied: FFmpeg reads the sound chunk's size as AIFF defines it
  // (offset and block-size fields included), so a corrected size would lose
  // the last frames.
  if (auto inspected = inspect_aiff(source); !inspected) return tl::unexpected(inspected.error());
  auto cut_short = inspect_wav(source);
  if (!cut_short) return tl::unexpected(cut_short.error());
  if (!*cut_short) {
    cut_short = inspect_mp3(source);
    if (!cut_short) return tl::unexpected(cut_short.error());
  }
  Decoding decoding(source, limits, std::move(*cut_short));
  return decoding.run(extension);
}

tl::unexpected<AudioCodecError> invalid_limits() {
  return tl::unexpected(AudioCodecError{pcm::InvalidInput{
      "audio decode limits must be non-zero and have an ordered sample-rate range"}});
}

}  // namespace

bool decode_limits_valid(const DecodeLimits& limits) noexcept {
  return limits.max_encoded_bytes != 0 && limits.max_channels != 0 &&
         limits.max_duration_seconds != 0 && limits.max_frames != 0 && limits.max_samples != 0 &&
         limits.min_sample_rate >= 1 && limits.min_sample_rate <= limits.max_sample_rate;
}

Result decode_audio_file(const std::filesystem::path& path, const DecodeLimits& limits) {
  if (!decode_limits_valid(limits)) return invalid_limits();
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Refuse);
  if (!file) {
    if (file.error().not_regular_file) {
      return tl::unexpected(AudioCodecError{pcm::InvalidInput{
          fmt::format("audio source '{}' is not a regular file", path.string())}});
    }
    return tl::unexpected(AudioCodecError{
        pcm::CodecIoError{std::error_code(file.error().error_number, std::generic_category())}});
  }
  if (file->size() > limits.max_encoded_bytes) {
    return tl::unexpected(AudioCodecError{
        pcm::LimitExceeded{"encoded byte count", file->size(), limits.max_encoded_bytes}});
  }
  // A hint only when the extension is valid UTF-8; checked loosely as
  // printable ASCII, which every extension the prober knows is.
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char c : extension) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      extension.clear();
      break;
    }
  }
  FileBytes bytes(*file);
  return decode_snapshot(bytes, file->size(), extension, limits);
}

Result decode_audio_bytes(std::span<const std::byte> bytes, std::string_view extension,
                          const DecodeLimits& limits) {
  if (!decode_limits_valid(limits)) return invalid_limits();
  if (bytes.size() > limits.max_encoded_bytes) {
    return tl::unexpected(AudioCodecError{
        pcm::LimitExceeded{"encoded byte count", bytes.size(), limits.max_encoded_bytes}});
  }
  MemoryBytes memory(bytes);
  return decode_snapshot(memory, bytes.size(), extension, limits);
}

}  // namespace veltrane::codec
