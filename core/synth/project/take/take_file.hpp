// The performance take file ("KZREC\0\r\n"): a take's header and its commands
// in their binary records, written at the lowest version that holds them, so
// every take has exactly one file form.
#pragma once

#include <cstdint>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/binary/binary_document.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"

namespace veltrane::synth {

inline constexpr std::uint32_t kTakeFileVersionFirst = 1;
inline constexpr std::uint32_t kTakeFileVersionLast = 6;
inline constexpr std::size_t kTakeFileHeaderSize = 52;
// A frame, a sequence and the one-byte `Nop`.
inline constexpr std::size_t kMinTakeRecordSize = 17;

// The file version a command needs: 1 for the base set, 2 for musical time,
// 3 for a wide macro, 4 for global controls, 5 for a binary64 parameter, 6 for
// a binary64 macro.
std::uint32_t command_take_file_version(const EngineCommand& command) noexcept;
std::uint32_t take_file_version(const RecordedTake& take) noexcept;

// One command record: TooLarge past the document limit, InvalidFile for a
// value its encoder refuses.
tl::expected<void, RecordingError> encode_recorded_command(const EngineCommand& command,
                                                           binary::DocumentBuffer& out);
tl::expected<EngineCommand, RecordingError> decode_recorded_command(binary::DocumentCursor& in);

tl::expected<std::vector<std::uint8_t>, RecordingError> encode_performance_file(
    const RecordedTake& take);
// A sealed, validated take, or the first fault in the file's order of checks.
tl::expected<RecordedTake, RecordingError> decode_performance_file(
    std::span<const std::uint8_t> bytes);

}  // namespace veltrane::synth
