// Basic VST3 types, result codes and 16-byte identifiers for Linux x86-64,
// where interfaces are not COM-compatible: result codes are small numbers and
// identifiers keep each of their four words most significant byte first.
#pragma once

#include <cstdint>
#include <cstring>

namespace veltrane::vst3 {

using int8 = char;
using char8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using tresult = std::int32_t;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16_t[128];
using FIDString = const char*;
using CString = const char*;
using TUID = char[16];
using TSize = std::int64_t;

using ParamID = std::uint32_t;
using ParamValue = double;
using SampleRate = double;
using TQuarterNotes = double;
using Sample64 = double;
using Sample32 = float;
using TSamples = std::int64_t;
using NoteExpressionValue = double;
using SpeakerArrangement = std::uint64_t;
using Speaker = std::uint64_t;
using MediaType = std::int32_t;
using BusDirection = std::int32_t;
using BusType = std::int32_t;
using IoMode = std::int32_t;
using UnitID = std::int32_t;
using ProgramListID = std::int32_t;
using CtrlNumber = std::int16_t;
using NoteExpressionTypeID = std::uint32_t;
using UCoord = std::int32_t;

inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFFu;
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

// How an identifier's four words lie in its 16 bytes: every word most
// significant byte first on Linux and macOS; on Windows the first word and
// the two halves of the second as a GUID's little-endian Data1..Data3.
enum class TuidLayout { kWordsBigEndian, kWindowsGuid };

inline constexpr TuidLayout kNativeTuidLayout = TuidLayout::kWordsBigEndian;

struct Tuid {
  char bytes[16];

  const char* data() const { return bytes; }
};

constexpr Tuid tuid_from_words(uint32 w1, uint32 w2, uint32 w3, uint32 w4,
                               TuidLayout layout = kNativeTuidLayout) {
  Tuid id{};
  const uint32 words[4] = {w1, w2, w3, w4};
  for (int word = 0; word < 4; ++word) {
    for (int byte = 0; byte < 4; ++byte) {
      id.bytes[4 * word + byte] = static_cast<char>((words[word] >> (24 - 8 * byte)) & 0xFFu);
    }
  }
  if (layout == TuidLayout::kWindowsGuid) {
    auto swap = [&id](int a, int b) {
      const char t = id.bytes[a];
      id.bytes[a] = id.bytes[b];
      id.bytes[b] = t;
    };
    swap(0, 3);
    swap(1, 2);
    swap(4, 5);
    swap(6, 7);
  }
  return id;
}

// Identifiers are compared as 16-byte values; `other` may be any 16 bytes a
// host passed.
inline bool same_tuid(const Tuid& id, const char* other) {
  return other != nullptr && std::memcmp(id.bytes, other, 16) == 0;
}

}  // namespace veltrane::vst3
