/*
 * Turns a project and its lanes into sealed bytes and back. The encoder first derives a version
 * from the lanes, and that version decides which optional bytes a target and a point carry. It
 * appends to a size-capped buffer whose failure flag sticks, then hashes what it wrote. The reader
 * checks the size and the digest before any field, bounds the lane and point counts by the bytes
 * present before reserving memory, and decodes the embedded project last. Opening a document feeds
 * the reader's result straight into the bake.
 */
#include "core/synth/automation/automation_file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/binary/binary_document.hpp"
#include "core/digest/sha256.hpp"
#include "core/synth/automation/automation_bake.hpp"

namespace veltrane::synth {
namespace automation_file_detail {

using Kind = AutomationError::Kind;

constexpr std::size_t kDigestBytes = 32;
// These values are bytes in the document, so changing one makes existing documents unreadable.
// `read_target` refuses tags above `kTagGlobal`, which must therefore stay the highest.
constexpr std::uint8_t kTagParameter = 0;
constexpr std::uint8_t kTagMacro = 1;
constexpr std::uint8_t kTagGlobal = 2;

// Appends through the capped buffer; a refusal means the document is too
// large.
class AutomationWriter {
 public:
  bool failed() const noexcept { return failed_; }
  binary::DocumentBuffer& buffer() noexcept { return buffer_; }

  // One refusal marks the writer for good, so callers may go on appending and test `failed()` once
  // per lane and at the end rather than after each field.
  void check(const binary::CodecStatus& status) noexcept {
    if (!status) failed_ = true;
  }
  void u8(std::uint8_t v) { check(binary::binary_put_u8(buffer_, v)); }
  void u32(std::uint32_t v) { check(binary::binary_put_i32(buffer_, v)); }
  void u64(std::uint64_t v) { check(binary::binary_put_i64(buffer_, v)); }
  void bytes(std::span<const std::uint8_t> data) { check(binary::binary_put_bytes(buffer_, data)); }

 private:
  binary::DocumentBuffer buffer_;
  bool failed_ = false;
};

// Little-endian fields at a place the caller has already bounds-checked.
std::uint32_t read_u32_at(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  binary::DocumentCursor cursor(bytes.subspan(at, 4));
  return *binary::binary_take_i32(cursor);
}

std::uint64_t read_u64_at(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  binary::DocumentCursor cursor(bytes.subspan(at, 8));
  return *binary::binary_take_i64(cursor);
}

// A bounded reader over the lane section.
class LaneReader {
 public:
  explicit LaneReader(std::span<const std::uint8_t> input) noexcept : rest_(input) {}

  std::size_t remaining() const noexcept { return rest_.size(); }
  // Returned by reference so that the parameter key reader can take its bytes off the same span;
  // the next field then starts right after the key.
  std::span<const std::uint8_t>& rest() noexcept { return rest_; }

  bool take(std::size_t count, const std::uint8_t** out) noexcept {
    if (rest_.size() < count) return false;
    *out = rest_.data();
    rest_ = rest_.subspan(count);
    return true;
  }
  bool u8(std::uint8_t* v) noexcept {
    const std::uint8_t* p = nullptr;
    if (!take(1, &p)) return false;
    *v = *p;
    return true;
  }
  bool u32(std::uint32_t* v) noexcept {
    const std::uint8_t* p = nullptr;
    if (!take(4, &p)) return false;
    *v = read_u32_at({p, 4}, 0);
    return true;
  }
  bool u64(std::uint64_t* v) noexcept {
    const std::uint8_t* p = nullptr;
    if (!take(8, &p)) return false;
    *v = read_u64_at({p, 8}, 0);
    return true;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

// Before version 3 there is no tag byte and the target is a parameter key, which is why `tag`
// starts as `kTagParameter`. Version 3 accepts tags 0 and 1, version 4 also 2; a global tag in a
// version 3 document is refused here.
AutomationResult<AutomationTarget> read_target(LaneReader& in, std::uint32_t version) {
  std::uint8_t tag = kTagParameter;
  if (version >= 3) {
    if (!in.u8(&tag) || tag > kTagGlobal || (tag == kTagGlobal && version < 4)) {
      return automation_fail(Kind::InvalidFile);
    }
  }
  if (tag == kTagMacro) {
    std::uint32_t id = 0;
    if (!in.u32(&id)) return automation_fail(Kind::InvalidFile);
    return AutomationTarget::macro(id);
  }
  if (tag == kTagGlobal) {
    std::uint8_t id = 0;
    if (!in.u8(&id)) return automation_fail(Kind::InvalidFile);
    const auto control = global_control_id_from_index(id);
    if (!control) return automation_fail(Kind::InvalidFile);
    return AutomationTarget::global(*control);
  }
  const auto key = read_parameter_key_binary(in.rest());
  if (!key) return automation_fail(Kind::InvalidFile);
  return AutomationTarget::parameter(*key);
}

}  // namespace automation_file_detail

using namespace automation_file_detail;

// Each version can hold what the lower ones hold, so the highest need wins: a macro lane next to a
// binary64 parameter lane gives 3, and one global lane settles on 4 without looking further. No
// lanes at all give 1.
std::uint32_t automation_document_version(std::span<const AutomationLane> lanes) noexcept {
  bool macro = false;
  bool wide = false;
  for (const AutomationLane& lane : lanes) {
    if (std::holds_alternative<AutomationTarget::Global>(lane.address.target.kind)) return 4;
    macro = macro || std::holds_alternative<AutomationTarget::Macro>(lane.address.target.kind);
    for (const AutomationPoint& point : lane.points) wide = wide || point.value.is_binary64();
  }
  if (macro) return 3;
  return wide ? 2 : 1;
}

AutomationResult<std::vector<std::uint8_t>> encode_automation_document(
    const PerformanceProject& project, std::span<const AutomationLane> lanes,
    std::uint32_t quantum) {
  const std::uint32_t version = automation_document_version(lanes);
  AutomationWriter out;
  out.bytes(kAutomationMagic);
  out.u32(version);
  out.u32(quantum);
  auto embedded = encode_performance_project(project);
  if (!embedded) return tl::unexpected(AutomationError::of_project(embedded.error()));
  out.u64(embedded->size());
  out.bytes(*embedded);
  // The project is in the buffer by now; its separate copy is freed before the lanes are written,
  // which keeps peak memory down.
  embedded->clear();
  embedded->shrink_to_fit();
  if (lanes.size() > 0xFFFFFFFFull) return automation_fail(Kind::TooLarge);
  out.u32(static_cast<std::uint32_t>(lanes.size()));
  std::vector<std::uint8_t> key_bytes;
  for (const AutomationLane& lane : lanes) {
    if (out.failed()) return automation_fail(Kind::TooLarge);
    out.u8(lane.address.track);
    out.u64(lane.address.generation);
    const AutomationTarget& target = lane.address.target;
    if (const auto* p = std::get_if<AutomationTarget::Parameter>(&target.kind)) {
      // Versions 1 and 2 have no tag byte. The macro and global branches write theirs
      // unconditionally because such a lane has already raised the version to at least 3.
      if (version >= 3) out.u8(kTagParameter);
      key_bytes.clear();
      if (!write_parameter_key_binary(p->key, key_bytes)) return automation_fail(Kind::InvalidFile);
      out.bytes(key_bytes);
    } else if (const auto* m = std::get_if<AutomationTarget::Macro>(&target.kind)) {
      out.u8(kTagMacro);
      out.u32(m->id);
    } else {
      out.u8(kTagGlobal);
      out.u8(static_cast<std::uint8_t>(std::get<AutomationTarget::Global>(target.kind).id));
    }
    if (lane.points.size() > 0xFFFFFFFFull) return automation_fail(Kind::TooLarge);
    out.u32(static_cast<std::uint32_t>(lane.points.size()));
    for (const AutomationPoint& point : lane.points) {
      out.u64(point.frame);
      // Version 1 means that no point is binary64, so narrowing the widened value back gives the
      // same binary32 value and no precision byte is needed. From version 2 on that byte, 0 or 1,
      // precedes the value.
      if (version == 1) {
        out.check(binary::binary_put_f32(out.buffer(), static_cast<float>(point.value.widened())));
      } else if (point.value.is_binary64()) {
        out.u8(1);
        out.check(binary::binary_put_f64(out.buffer(), point.value.widened()));
      } else {
        out.u8(0);
        out.check(binary::binary_put_f32(out.buffer(), static_cast<float>(point.value.widened())));
      }
      out.u8(static_cast<std::uint8_t>(point.curve));
    }
  }
  // A refused write would leave the buffer incomplete, so this test comes before the hash. The
  // digest's own 32 bytes can still hit the cap, hence the second test after them.
  if (out.failed()) return automation_fail(Kind::TooLarge);
  const auto digest = digest::sha256(out.buffer().bytes());
  out.bytes(digest);
  if (out.failed()) return automation_fail(Kind::TooLarge);
  return out.buffer().release();
}

AutomationResult<AutomationDocument> read_automation_document(
    std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  const std::size_t length = bytes.size();
  if (length > binary::kDocumentLimit) return automation_fail(Kind::TooLarge);
  if (length < kDigestBytes) return automation_fail(Kind::InvalidFile);
  const auto body = bytes.first(length - kDigestBytes);
  const auto digest = digest::sha256(body);
  if (!std::equal(digest.begin(), digest.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(body.size()))) {
    return automation_fail(Kind::InvalidFile);
  }
  // 40 is the 8-byte magic plus the 32-byte digest, and 44 adds the 4-byte version, so the version
  // read at offset 8 can't reach into the digest.
  if (length < 40 || !std::equal(kAutomationMagic.begin(), kAutomationMagic.end(), bytes.begin()) ||
      length < 44) {
    return automation_fail(Kind::InvalidFile);
  }
  const std::uint32_t version = read_u32_at(bytes, 8);
  if (version < 1 || version > kAutomationNewestVersion)
    return automation_fail(Kind::UnsupportedVersion);
  // 56 is the fixed part: magic 8, version 4, quantum 4, project length 8 and digest 32. `room` is
  // what is left for the project, the lane count and the lanes.
  if (length < 56) return automation_fail(Kind::InvalidFile);
  const std::uint64_t room = length - 56;
  const std::uint32_t quantum = read_u32_at(bytes, 12);
  const std::uint64_t project_length = read_u64_at(bytes, 16);
  // The first comparison keeps `room - project_length` from wrapping, and the 4 is the lane count
  // field. A 100-byte project without lanes makes 160 bytes in all: `room` is 104, 4 remain, and
  // the lane count sits at offset 124.
  if (project_length > room || room - project_length < 4) return automation_fail(Kind::InvalidFile);
  const auto project_bytes = bytes.subspan(24, static_cast<std::size_t>(project_length));
  const std::size_t lanes_at = 24 + static_cast<std::size_t>(project_length);
  const std::uint32_t lane_count = read_u32_at(bytes, lanes_at);
  // A lane is reckoned at 28 bytes or more, so 280 bytes of lane data admit no more than 10 lanes.
  // This ties the `reserve` below to the actual input size.
  if (lane_count > kMostAutomationLanes || lane_count > (room - project_length - 4) / 28) {
    return automation_fail(Kind::TooLarge);
  }

  LaneReader in(bytes.subspan(lanes_at + 4, body.size() - lanes_at - 4));
  std::vector<AutomationLane> lanes;
  lanes.reserve(lane_count);
  std::uint64_t points_total = 0;
  bool any_wide = false;
  bool any_macro = false;
  bool any_global = false;
  for (std::uint32_t l = 0; l < lane_count; ++l) {
    AutomationLane lane;
    if (!in.u8(&lane.address.track) || !in.u64(&lane.address.generation)) {
      return automation_fail(Kind::InvalidFile);
    }
    auto target = read_target(in, version);
    if (!target) return tl::unexpected(target.error());
    lane.address.target = *target;
    any_macro = any_macro || std::holds_alternative<AutomationTarget::Macro>(target->kind);
    any_global = any_global || std::holds_alternative<AutomationTarget::Global>(target->kind);
    std::uint32_t point_count = 0;
    if (!in.u32(&point_count)) return automation_fail(Kind::InvalidFile);
    points_total += point_count;
    // The smallest point is 13 bytes: frame 8, binary32 value 4, curve 1. With 30 bytes left, a
    // count of 3 is refused before memory is reserved for it. The total runs in 64 bits across the
    // lanes, so the 32-bit counts can't wrap it.
    if (points_total > kMostAutomationPoints || point_count > in.remaining() / 13) {
      return automation_fail(Kind::TooLarge);
    }
    lane.points.reserve(point_count);
    for (std::uint32_t i = 0; i < point_count; ++i) {
      AutomationPoint point;
      if (!in.u64(&point.frame)) return automation_fail(Kind::InvalidFile);
      std::uint8_t precision = 0;
      if (version >= 2 && (!in.u8(&precision) || precision > 1))
        return automation_fail(Kind::InvalidFile);
      if (precision == 1) {
        std::uint64_t bits = 0;
        if (!in.u64(&bits)) return automation_fail(Kind::InvalidFile);
        point.value = AutomationValue::binary64(std::bit_cast<double>(bits));
        any_wide = true;
      } else {
        std::uint32_t bits = 0;
        if (!in.u32(&bits)) return automation_fail(Kind::InvalidFile);
        point.value = AutomationValue::binary32(std::bit_cast<float>(bits));
      }
      std::uint8_t curve = 0;
      if (!in.u8(&curve) || curve > 2) return automation_fail(Kind::InvalidFile);
      point.curve = static_cast<AutomationCurve>(curve);
      lane.points.push_back(point);
    }
    lanes.push_back(std::move(lane));
  }
  if (in.remaining() != 0) return automation_fail(Kind::InvalidFile);
  // Together with the tag and precision rules above, this leaves one acceptable version per set of
  // lanes: a version 3 document whose lanes are parameters only is refused, even if all else is
  // well formed.
  if ((version == 2 && !any_wide) || (version == 3 && !any_macro) ||
      (version == 4 && !any_global)) {
    return automation_fail(Kind::InvalidFile);
  }
  if (auto checked = validate_global_automation_lanes(lanes); !checked) {
    return tl::unexpected(checked.error());
  }
  if (auto checked = validate_automation_lanes(lanes, quantum); !checked) {
    return tl::unexpected(checked.error());
  }
  auto project = decode_performance_project(project_bytes, pool);
  if (!project) return tl::unexpected(AutomationError::of_project(project.error()));
  return AutomationDocument{std::move(*project), std::move(lanes), quantum};
}

AutomationResult<AutomatedPerformance> open_automation_performance(
    std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  auto document = read_automation_document(bytes, pool);
  if (!document) return tl::unexpected(document.error());
  return build_automated_performance(document->project, std::move(document->lanes),
                                     document->quantum);
}

}  // namespace veltrane::synth
