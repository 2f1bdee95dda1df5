// The host objects the plug-in fuzz targets hand to the plug-in: interfaces
// the target owns (their counts do nothing), and a memory stream that can
// move a few bytes per call and misbehave once, as hosts' streams do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/vst3/plugin_base.hpp"

namespace veltrane::fuzz_host {

template <class Interface>
class Borrowed : public Interface {
 public:
  vst3::tresult queryInterface(const char*, void** obj) override {
    if (obj != nullptr) *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return 1; }
  vst3::uint32 release() override { return 1; }
};

// How the stream's one scripted call goes wrong.
enum class Misbehaviour : std::uint8_t {
  kFalseWithNothing,  // kResultFalse, no byte moved
  kFailure,           // kInvalidArgument, no byte moved
  kClaimsMore,        // moves the bytes, reports one more than was asked
  kOkWithNothing,     // kResultOk, no byte moved
};

class ByteStream final : public Borrowed<vst3::IBStream> {
 public:
  explicit ByteStream(std::vector<std::uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}

  // At most `cap` bytes per read or write call; 0: as many as asked.
  void set_chunk_cap(vst3::int32 cap) { cap_ = cap; }
  // The `call`-th read or write call (counted from 1) misbehaves; 0: none.
  void script(int call, Misbehaviour how) {
    scripted_call_ = call;
    how_ = how;
  }
  bool misbehaved() const { return misbehaved_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t position() const { return position_; }
  void rewind() { position_ = 0; }

  vst3::tresult read(void* buffer, vst3::int32 asked, vst3::int32* moved) override {
    if (moved != nullptr) *moved = 0;
    if (buffer == nullptr || asked < 0) return vst3::kInvalidArgument;
    if (const auto wrong = misbehave()) return *wrong;
    const std::size_t n = std::min(allowed(asked), bytes_.size() - position_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (moved != nullptr) *moved = over_claim_ ? more_than(asked) : static_cast<vst3::int32>(n);
    return vst3::kResultOk;
  }
  vst3::tresult write(void* buffer, vst3::int32 asked, vst3::int32* moved) override {
    if (moved != nullptr) *moved = 0;
    if (buffer == nullptr || asked < 0) return vst3::kInvalidArgument;
    if (const auto wrong = misbehave()) return *wrong;
    const std::size_t n = allowed(asked);
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), from, from + n);
    position_ = bytes_.size();
    if (moved != nullptr) *moved = over_claim_ ? more_than(asked) : static_cast<vst3::int32>(n);
    return vst3::kResultOk;
  }
  vst3::tresult seek(vst3::int64, vst3::int32, vst3::int64*) override {
    return vst3::kNotImplemented;
  }
  vst3::tresult tell(vst3::int64* pos) override {
    if (pos == nullptr) return vst3::kInvalidArgument;
    *pos = static_cast<vst3::int64>(position_);
    return vst3::kResultOk;
  }

 private:
  std::size_t allowed(vst3::int32 asked) const {
    return static_cast<std::size_t>(cap_ > 0 ? std::min(asked, cap_) : asked);
  }
  static vst3::int32 more_than(vst3::int32 asked) {
    return asked < std::numeric_limits<vst3::int32>::max() ? asked + 1 : -1;
  }
  // The result of a call that moves nothing, or none when the call goes on
  // (over-claiming when `over_claim_` is set).
  std::optional<vst3::tresult> misbehave() {
    over_claim_ = false;
    if (++calls_ != scripted_call_) return std::nullopt;
    misbehaved_ = true;
    switch (how_) {
      case Misbehaviour::kFalseWithNothing:
        return vst3::kResultFalse;
      case Misbehaviour::kFailure:
        return vst3::kInvalidArgument;
      case Misbehaviour::kClaimsMore:
        over_claim_ = true;
        return std::nullopt;
      case Misbehaviour::kOkWithNothing:
        break;
    }
    return vst3::kResultOk;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  vst3::int32 cap_ = 0;
  int calls_ = 0;
  int scripted_call_ = 0;
  Misbehaviour how_ = Misbehaviour::kFalseWithNothing;
  bool misbehaved_ = false;
  bool over_claim_ = false;
};

// The runtime identity of every processor the editor-serving target makes
// and of the one the seed writer asks, so that the seeds' expected
// revisions are current in the target.
inline constexpr std::uint64_t kServeRuntimeIdentity = 7;

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace veltrane::fuzz_host
