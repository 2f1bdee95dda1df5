/*
 * Turns a recorded take into the bytes of a take file and back. Encoding first scans the commands
 * for the lowest version that holds them, then writes the header and one record per command:
 * frame, sequence, command. Decoding checks size, magic, version and command count before it
 * reserves memory, reads the records through a cursor, and hands the result to
 * validate_recorded_take. Both directions use command_take_file_version, so a file marked higher
 * or lower than its commands need is refused.
 */
#include "core/synth/project/take/take_file.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <type_traits>

namespace veltrane::synth {
namespace {

constexpr std::array<std::uint8_t, 8> kTakeMagic = {0x4B, 0x5A, 0x52, 0x45, 0x43, 0x00, 0x0D, 0x0A};
constexpr std::uint32_t kWideMacroFirst = 256;

// Codec errors other than TooLarge all become InvalidFile, so callers cannot tell their causes
// apart.
RecordingError from_codec(binary::CodecError error) noexcept {
  return error == binary::CodecError::TooLarge ? RecordingError::TooLarge
                                               : RecordingError::InvalidFile;
}

// A change type without a branch of its own falls to the last one and counts as version 1. A new
// type that version 1 cannot hold therefore needs a branch here, or takes would be marked too low.
std::uint32_t modular_change_version(const ModularParamChange& change) noexcept {
  return std::visit(
      [](const auto& c) -> std::uint32_t {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, MacroChange64>) {
          return 6;
        } else if constexpr (std::is_same_v<T, ParameterChange64>) {
          return 5;
        } else if constexpr (std::is_same_v<T, GlobalControlChange> ||
                             std::is_same_v<T, GlobalControlState>) {
          return 4;
        } else if constexpr (std::is_same_v<T, MacroChange>) {
          // The id decides the version: 255 still fits version 1, 256 needs version 3.
          return c.id >= kWideMacroFirst ? 3 : 1;
        } else {
          return 1;
        }
      },
      change);
}

// Does no bounds check, so the caller must have made sure that eight bytes exist from `at`. Each
// byte is widened before its shift, which goes up to 56 bits.
std::uint64_t read_u64_le(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// Field order and widths must match the fixed offsets in decode_performance_file: version at 8,
// sample rate at 12, the two frames at 16 and 24, sequence count at 32, flags at 40, and the
// command count at 44, which ends at 52, the header size.
tl::expected<void, RecordingError> put_header(const RecordedTake& take, std::uint32_t version,
                                              binary::DocumentBuffer& out) {
  const TakeMetadata& m = take.metadata();
  const auto check = [](binary::CodecStatus status) -> tl::expected<void, RecordingError> {
    if (!status) return tl::unexpected(from_codec(status.error()));
    return {};
  };
  if (auto s = check(binary::binary_put_bytes(out, kTakeMagic)); !s) return s;
  if (auto s = check(binary::binary_put_i32(out, version)); !s) return s;
  if (auto s = check(binary::binary_put_i32(out, m.sample_rate)); !s) return s;
  if (auto s = check(binary::binary_put_i64(out, m.start_frame)); !s) return s;
  if (auto s = check(binary::binary_put_i64(out, m.end_frame)); !s) return s;
  if (auto s = check(binary::binary_put_i64(out, m.sequence_count)); !s) return s;
  if (auto s = check(binary::binary_put_i32(out, m.status_flags)); !s) return s;
  // The count comes from the command list, not from the metadata, so it equals the number of
  // records that follow.
  return check(binary::binary_put_i64(out, take.commands().size()));
}

}  // namespace

std::uint32_t command_take_file_version(const EngineCommand& command) noexcept {
  if (std::holds_alternative<MusicalTime>(command)) return 2;
  const auto* params = std::get_if<engine_command::Params>(&command);
  if (params == nullptr) return 1;
  const auto* change = std::get_if<ModularParamChange>(&params->params);
  return change != nullptr ? modular_change_version(*change) : 1;
}

// Commands that need versions 1, 5 and 3 give 5; a take without commands stays at version 1.
std::uint32_t take_file_version(const RecordedTake& take) noexcept {
  std::uint32_t version = kTakeFileVersionFirst;
  for (const RecordedCommand& c : take.commands()) {
    version = std::max(version, command_take_file_version(c.command));
  }
  return version;
}

tl::expected<void, RecordingError> encode_recorded_command(const EngineCommand& command,
                                                           binary::DocumentBuffer& out) {
  if (auto status = write_engine_command(command, out); !status) {
    return tl::unexpected(from_codec(status.error()));
  }
  return {};
}

tl::expected<EngineCommand, RecordingError> decode_recorded_command(binary::DocumentCursor& in) {
  auto command = read_engine_command(in);
  if (!command) return tl::unexpected(from_codec(command.error()));
  return *command;
}

tl::expected<std::vector<std::uint8_t>, RecordingError> encode_performance_file(
    const RecordedTake& take) {
  binary::DocumentBuffer out;
  if (auto s = put_header(take, take_file_version(take), out); !s) return tl::unexpected(s.error());
  for (const RecordedCommand& c : take.commands()) {
    if (auto s = binary::binary_put_i64(out, c.frame); !s)
      return tl::unexpected(from_codec(s.error()));
    if (auto s = binary::binary_put_i64(out, c.sequence); !s) {
      return tl::unexpected(from_codec(s.error()));
    }
    if (auto s = encode_recorded_command(c.command, out); !s) return tl::unexpected(s.error());
  }
  return out.release();
}

tl::expected<RecordedTake, RecordingError> decode_performance_file(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() > binary::kDocumentLimit) return tl::unexpected(RecordingError::TooLarge);
  // Twelve bytes cover the magic and the version, so an unknown version is reported as such even
  // when the rest of the header is cut off.
  if (bytes.size() < 12 || !std::equal(kTakeMagic.begin(), kTakeMagic.end(), bytes.begin())) {
    return tl::unexpected(RecordingError::InvalidFile);
  }
  const std::uint32_t version = read_u32_le(bytes, 8);
  if (version < kTakeFileVersionFirst || version > kTakeFileVersionLast) {
    return tl::unexpected(RecordingError::UnsupportedVersion);
  }
  if (bytes.size() < kTakeFileHeaderSize) return tl::unexpected(RecordingError::InvalidFile);
  TakeMetadata metadata;
  metadata.sample_rate = read_u32_le(bytes, 12);
  metadata.start_frame = read_u64_le(bytes, 16);
  metadata.end_frame = read_u64_le(bytes, 24);
  metadata.sequence_count = read_u64_le(bytes, 32);
  metadata.status_flags = read_u32_le(bytes, 40);
  const std::uint64_t count = read_u64_le(bytes, 44);
  if (count > kMaxTakeCommands) return tl::unexpected(RecordingError::TooLarge);
  // Ties the count to the bytes present. An 86-byte file has 34 bytes after the header, room for
  // two 17-byte records, so a count of 3 fails here. The header size check above keeps the
  // subtraction from wrapping.
  if (count > (bytes.size() - kTakeFileHeaderSize) / kMinTakeRecordSize) {
    return tl::unexpected(RecordingError::InvalidFile);
  }
  std::vector<RecordedCommand> commands;
  try {
    commands.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return tl::unexpected(RecordingError::TooLarge);
  }
  binary::DocumentCursor in(bytes.subspan(kTakeFileHeaderSize));
  // Above version 1, some command must need exactly the stated version. A file marked 5 whose
  // commands need at most 4 is refused after the loop, because the encoder would have written 4.
  bool feature_seen = version == kTakeFileVersionFirst;
  for (std::uint64_t i = 0; i < count; ++i) {
    RecordedCommand record;
    auto frame = binary::binary_take_i64(in);
    if (!frame) return tl::unexpected(RecordingError::InvalidFile);
    auto sequence = binary::binary_take_i64(in);
    if (!sequence) return tl::unexpected(RecordingError::InvalidFile);
    auto command = decode_recorded_command(in);
    if (!command) return tl::unexpected(command.error());
    const std::uint32_t needs = command_take_file_version(*command);
    if (needs > version) return tl::unexpected(RecordingError::InvalidFile);
    feature_seen = feature_seen || needs == version;
    record.frame = *frame;
    record.sequence = *sequence;
    record.command = *command;
    commands.push_back(record);
  }
  if (!in.empty() || !feature_seen) return tl::unexpected(RecordingError::InvalidFile);
  metadata.command_count = count;
  // The file stores no sealed mark, so it is set here, before validation sees the metadata.
  metadata.sealed = true;
  return validate_recorded_take(metadata, std::move(commands));
}

}  // namespace veltrane::synth
