// What the system knows about one node kind, held in one constant row per
// kind and indexed by kind number: its names, the shape of its payload, what
// its primary byte means, its port and parameter lists with their lane
// shapes, and its schema gate. The kind names, both catalogues, the
// structural check and the schema gates read the row; whatever else a kind
// needs is one more column here, unless it names a type of a layer above:
// the work a node adds has its row in core/synth/compile/node_cost.hpp, the
// processor it runs in core/synth/nodes/runtime/records/processor_rows.hpp.
//
// Rows are static data: reading them allocates nothing, takes no lock and may
// happen on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::synth {

enum class PayloadShape : std::uint8_t {
  Bare,    // no payload; the reader ignores extra keys
  Empty,   // a payload without fields; the reader refuses extra keys
  Fields,  // a payload with fields
};

enum class PrimaryMeaning : std::uint8_t { None, Option, Count };

// The kind's primary byte (see `node_kind_primary_field`): the one payload
// field the catalogues look at.
struct PrimaryField {
  PrimaryMeaning meaning = PrimaryMeaning::None;
  // Options: how many there are. Counts: the largest count; the smallest is 1.
  std::uint8_t limit = 0;
  // Counts: the structural check's message for a count outside 1..=limit.
  std::string_view count_message = {};
  // Reads the byte from a payload of the kind; null for `None`.
  std::uint8_t (*read)(const NodeKind::Payload&) noexcept = nullptr;

  constexpr bool count_in_range(std::uint8_t count) const noexcept {
    return count >= 1 && count <= limit;
  }
};

// How a list with one variant for a kind's first option and one for its
// other options picks by the primary byte. The two rules agree on every option
// a kind can hold and differ only for bytes beyond the last option: the port
// lists take every byte but 0 as another option, the parameter lists of
// `slew` look at bit 0 alone.
enum class ModeRule : std::uint8_t { FirstOrOthers, LowBit };

constexpr bool selects_first_mode(ModeRule rule, std::uint8_t primary) noexcept {
  return rule == ModeRule::LowBit ? (primary & 1) == 0 : primary == 0;
}

// How a list grows with the kind's count n: `head` entries, then n lanes of
// `per_lane` entries each.
struct LaneShape {
  std::uint8_t head = 0;
  std::uint8_t per_lane = 0;

  constexpr std::size_t size(std::size_t count) const noexcept { return head + per_lane * count; }
  // Where the list for `count` starts when every count has a list of its own,
  // counts 1, 2, ... one after another.
  constexpr std::size_t offset(std::size_t count) const noexcept {
    return (count - 1) * head + per_lane * (count - 1) * count / 2;
  }
};

enum class ListForm : std::uint8_t {
  Fixed,   // `list`, whatever the primary byte
  ByMode,  // `list` for the first option, `other_mode` for the others, by `rule`
  Prefix,  // `list` at the largest count; the list for n is its start
  // `list` holds one list per count 1..=limit, for kinds whose head depends
  // on the count.
  PerCount,
};

// One of a kind's lists, as the primary byte selects or sizes it.
template <class Entry>
struct ListSpec {
  ListForm form = ListForm::Fixed;
  std::span<const Entry> list = {};
  std::span<const Entry> other_mode = {};
  ModeRule rule = ModeRule::FirstOrOthers;
  LaneShape lanes = {};

  // The list for `primary`; empty for a count outside 1..=`primary_field.limit`.
  constexpr std::span<const Entry> select(const PrimaryField& primary_field,
                                          std::uint8_t primary) const noexcept {
    switch (form) {
      case ListForm::Fixed:
        return list;
      case ListForm::ByMode:
        return selects_first_mode(rule, primary) ? list : other_mode;
      case ListForm::Prefix:
        if (!primary_field.count_in_range(primary)) return {};
        return list.first(lanes.size(primary));
      case ListForm::PerCount:
        if (!primary_field.count_in_range(primary)) return {};
        return list.subspan(lanes.offset(primary), lanes.size(primary));
    }
    return {};
  }
  // Entries stored for a list of this form at the largest count `limit`.
  constexpr std::size_t stored_size(std::size_t limit) const noexcept {
    switch (form) {
      case ListForm::Prefix:
        return lanes.size(limit);
      case ListForm::PerCount:
        return lanes.offset(limit + 1);
      default:
        return list.size();
    }
  }
};

using PortListSpec = ListSpec<PortDescriptor>;
using ParameterListSpec = ListSpec<ParameterDescriptor>;

// The schema versions and per-node numeric choices that admit the kind.
struct SchemaGate {
  // The first schema version that may hold the kind.
  std::uint32_t since = 1;
  // Which per-node binary64 numerics the kind accepts.
  bool binary64_filter = false;
  bool binary64_function = false;
  bool binary64_fm = false;
  bool binary64_oscillator = false;
};

struct NodeKindInfo {
  NodeKindTag tag = NodeKindTag::Performance;
  std::string_view tag_name = {};  // the JSON "type" ("sync_oscillator")
  PayloadShape payload = PayloadShape::Bare;
  PrimaryField primary = {};
  PortListSpec inputs = {};
  PortListSpec outputs = {};
  ParameterListSpec parameters = {};
  SchemaGate schema = {};
};

// The rows in kind-number order, then the row read for a number beyond the
// last kind: no names, primary field or lists, and no schema admits it.
extern const std::array<NodeKindInfo, kNodeKindCount + 1> kNodeKindRows;

// The text that every `ParameterLabel` points into.
extern const std::string_view kParameterLabelText;

// The row of `tag`.
inline const NodeKindInfo& node_kind_info(NodeKindTag tag) noexcept {
  const auto index = static_cast<std::size_t>(tag);
  return kNodeKindRows[index < kNodeKindCount ? index : kNodeKindCount];
}

}  // namespace veltrane::synth
