// Plug-in base, class factory and byte stream interfaces with their
// structures.
#pragma once

#include <cstddef>

#include "platform/vst3/funknown.hpp"

namespace veltrane::vst3 {

// Defines how a host discovers and creates a plug-in's classes and how state is streamed. The host
// reads the factory's class count, fetches a description per index, and passes the chosen cid to
// createInstance. The object is then bracketed by initialize and terminate. Descriptions are
// fixed-size structures filled in the caller's memory, so their layouts are asserted.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PFactoryInfo {
  static constexpr int32 kNoFlags = 0;
  static constexpr int32 kClassesDiscardable = 1;
  static constexpr int32 kLicenseCheck = 2;
  static constexpr int32 kComponentNonDiscardable = 8;
  static constexpr int32 kUnicode = 16;

  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, vendor) == 0 && offsetof(PFactoryInfo, url) == 64 &&
              offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);

inline constexpr int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;

struct PClassInfo {
  // Sixteen raw bytes, not text: they may contain zeros, so compare all 16 with memcmp, as strcmp
  // could stop early.
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cid) == 0 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);

struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};
// Starts with the same 116 bytes as PClassInfo, then adds 4 + 128 + 3 * 64 = 324 to reach 440.
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, cid) == 0 && offsetof(PClassInfo2, cardinality) == 16 &&
              offsetof(PClassInfo2, category) == 20 && offsetof(PClassInfo2, name) == 52 &&
              offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);

struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};
// Only the name, vendor and version strings are UTF-16; category and subCategories stay 8-bit. The
// wider name takes 128 bytes, moving classFlags from 116 to 180.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, cid) == 0 && offsetof(PClassInfoW, cardinality) == 16 &&
              offsetof(PClassInfoW, category) == 20 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);

// PClassInfo2::classFlags of a component class.
inline constexpr uint32 kDistributable = 1;
inline constexpr uint32 kSimpleModeSupported = 2;

inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
// The bar separates subcategories within one string.
inline constexpr const char* kInstrumentSynth = "Instrument|Synth";

class IPluginBase : public FUnknown {
 public:
  virtual tresult initialize(FUnknown* context) = 0;
  // The place to let go of references taken since initialize, including the host context.
  virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown {
 public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both ids are raw 16-byte identifiers despite the string type. On success `obj` holds a
  // reference the caller must release.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Extends the vtable at its end, so a host that knows only IPluginFactory still finds its slots
// unchanged.
class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

class IBStream : public FUnknown {
 public:
  // A read can deliver fewer bytes than asked for, so check numBytesRead before using the buffer.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  // `pos` is relative to `mode`: 16 with kIBSeekCur moves 16 bytes on from the current position.
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

// Separate from IBStream, so ask the stream for it with queryInterface and allow for its absence.
class ISizeableStream : public FUnknown {
 public:
  virtual tresult getStreamSize(int64* size) = 0;
  virtual tresult setStreamSize(int64 size) = 0;
};

}  // namespace veltrane::vst3
