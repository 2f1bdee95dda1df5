#include "app/plugin/bridge/codec/control_wire.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/performance/global_control_names.hpp"
#include "core/synth_host/state/state_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

using Kind = ControlWire::Kind;

constexpr auto kControlTags = base::enum_names<Kind>("parameter", "parameter64", "macro", "macro64",
                                                     "output_effect", "global");
// The selection's modes by their alternative's position.
constexpr std::array<std::string_view, 4> kModes{"automatic_new_targets", "explicit", "replace",
                                                 "replace_with_policy"};
static_assert(std::variant_size_v<decltype(BindingsWire::mode)> == kModes.size());
constexpr auto kPolicies = base::enum_names<synth_host::NewTargetPolicy>("automatic", "manual");

// The one error of a control or selection that does not read; the payload
// reports it as its refusal.
tl::unexpected<json::Error> refused(std::string_view what) {
  return tl::unexpected(json::custom_error("invalid " + std::string(what)));
}

template <class T>
json::Status checked(const json::Result<T>& read) {
  if (!read) return tl::unexpected(read.error());
  return {};
}

template <std::size_t N>
json::Result<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                   json::Result<std::string_view> name, std::string_view what) {
  if (!name) return tl::unexpected(std::move(name.error()));
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *name) return i;
  }
  return refused(what);
}

bool is_wide(Kind kind) { return kind != Kind::parameter && kind != Kind::macro; }
bool has_key(Kind kind) {
  return kind == Kind::parameter || kind == Kind::parameter64 || kind == Kind::output_effect;
}

// One field of a control from its captured text: the key or id, or the bits.
json::Status read_control_field(std::string_view raw, Kind kind, bool is_bits, ControlWire& out) {
  json::Reader reader(raw);
  json::Status read;
  if (is_bits) {
    auto bits = reader.read_unsigned(is_wide(kind) ? ~std::uint64_t{0} : 0xFFFFFFFFu, "bits");
    if (bits) out.bits = *bits;
    read = checked(bits);
  } else if (kind == Kind::parameter || kind == Kind::parameter64) {
    auto key = json::read<synth::ParameterKey>(reader);
    if (key) out.parameter = *key;
    read = checked(key);
  } else if (kind == Kind::output_effect) {
    auto key = synth_host::effect_parameter_key_read_json(reader);
    if (key) out.effect = *key;
    read = checked(key);
  } else if (kind == Kind::global) {
    auto name = reader.read_string();
    if (!name) return tl::unexpected(name.error());
    auto id = synth::global_control_id_from_name(*name);
    if (!id) return refused("global control");
    out.global = *id;
  } else {
    auto id = reader.read_unsigned(0xFFFFFFFFu, "macro");
    if (id) out.macro = static_cast<std::uint32_t>(*id);
    read = checked(id);
  }
  if (!read) return read;
  return reader.finish();
}

json::Status read_targets(json::Reader& reader, std::vector<synth_host::Target>& out) {
  if (auto begun = reader.begin_array("targets"); !begun) return begun;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    if (out.size() == kMaxSelectionTargets) return refused("selection size");
    auto target = synth_host::target_read_json(reader);
    if (!target) return tl::unexpected(target.error());
    out.push_back(std::move(*target));
  }
  return reader.end_array({});
}

// The content of `mode` from its raw text (null or absent for automatic).
json::Status read_bindings_content(std::size_t mode, std::optional<std::string_view> raw,
                                   BindingsWire& out) {
  if (mode == 0) {
    out.mode = BindingsWire::AutomaticNewTargets{};
    if (raw && *raw != "null") return refused("automatic selection");
    return {};
  }
  if (!raw) return refused("selection");
  json::Reader reader(*raw);
  json::Status read;
  if (mode == 1 || mode == 2) {
    std::vector<synth_host::Target> targets;
    read = read_targets(reader, targets);
    if (mode == 1) {
      out.mode = BindingsWire::Explicit{std::move(targets)};
    } else {
      out.mode = BindingsWire::Replace{std::move(targets)};
    }
  } else {
    // {"targets": [...], "policy": "..."} in any order, each once.
    BindingsWire::ReplaceWithPolicy content;
    bool targets_seen = false;
    bool policy_seen = false;
    if (auto next = reader.peek(); !next || *next != json::Next::Object) return refused("policy");
    if (auto begun = reader.begin_object("policy"); !begun) return begun;
    read = [&]() -> json::Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(key.error());
        if (!*key) break;
        if (**key == "targets" && !targets_seen) {
          targets_seen = true;
          if (auto targets = read_targets(reader, content.targets); !targets) return targets;
        } else if (**key == "policy" && !policy_seen) {
          policy_seen = true;
          auto policy = index_of(kPolicies, reader.read_string(), "policy");
          if (!policy) return tl::unexpected(policy.error());
          content.policy = static_cast<synth_host::NewTargetPolicy>(*policy);
        } else {
          return refused("policy");
        }
      }
      if (!targets_seen || !policy_seen) return refused("policy");
      return {};
    }();
    if (read) read = reader.end_object({});
    out.mode = std::move(content);
  }
  if (!read) return read;
  return reader.finish();
}

void write_targets(json::Writer& writer, const std::vector<synth_host::Target>& targets) {
  writer.begin_array();
  for (const auto& target : targets) (void)synth_host::target_write_json(writer, target);
  writer.end_array();
}

// The captured texts of an array of `items.size()` values, or of between
// `least` and that many when `least` is smaller.
template <std::size_t N>
json::Result<std::size_t> read_raw_items(json::Reader& reader,
                                         std::array<std::string_view, N>& items,
                                         std::size_t least) {
  if (auto begun = reader.begin_array("items"); !begun) return tl::unexpected(begun.error());
  std::size_t count = 0;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    if (count == N) return refused("item count");
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(raw.error());
    items[count++] = *raw;
  }
  if (auto ended = reader.end_array({}); !ended) return tl::unexpected(ended.error());
  if (count < least) return refused("item count");
  return count;
}

}  // namespace

json::Status control_wire_read(json::Reader& reader, ControlWire& out) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(next.error());
  std::optional<std::size_t> tag;
  std::optional<std::string_view> key_raw;
  std::optional<std::string_view> bits_raw;
  // The field texts stay valid: they are views into the payload.
  if (*next == json::Next::Array) {
    std::array<std::string_view, 3> items;
    if (auto count = read_raw_items(reader, items, 3); !count) return tl::unexpected(count.error());
    json::Reader tag_reader(items[0]);
    auto index = index_of(kControlTags, tag_reader.read_string(), "control type");
    if (!index) return tl::unexpected(index.error());
    tag = *index;
    key_raw = items[1];
    bits_raw = items[2];
  } else {
    if (*next != json::Next::Object) return refused("control");
    if (auto begun = reader.begin_object("control"); !begun) return begun;
    std::optional<std::string_view> id_raw;
    auto status = [&]() -> json::Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(key.error());
        if (!*key) return {};
        const std::string_view name = **key;
        if (name == "type") {
          if (tag) return refused("control");
          auto index = index_of(kControlTags, reader.read_string(), "control type");
          if (!index) return tl::unexpected(index.error());
          tag = *index;
          continue;
        }
        std::optional<std::string_view>* slot = name == "key"    ? &key_raw
                                                : name == "id"   ? &id_raw
                                                : name == "bits" ? &bits_raw
                                                                 : nullptr;
        if (slot == nullptr || slot->has_value()) return refused("control");
        auto raw = reader.capture_raw();
        if (!raw) return tl::unexpected(raw.error());
        *slot = *raw;
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) return ended;
    if (!tag || !bits_raw) return refused("control");
    const bool keyed = has_key(static_cast<Kind>(*tag));
    if (keyed ? (!key_raw || id_raw) : (!id_raw || key_raw)) return refused("control");
    if (!keyed) key_raw = id_raw;
  }
  out = ControlWire{};
  out.kind = static_cast<Kind>(*tag);
  if (auto key = read_control_field(*key_raw, out.kind, false, out); !key) return key;
  return read_control_field(*bits_raw, out.kind, true, out);
}

void control_wire_write(json::Writer& writer, const ControlWire& control) {
  writer.begin_object();
  writer.key("type");
  writer.string(kControlTags[static_cast<std::size_t>(control.kind)]);
  switch (control.kind) {
    case Kind::parameter:
    case Kind::parameter64:
      writer.key("key");
      (void)json::write(writer, control.parameter);
      break;
    case Kind::output_effect:
      writer.key("key");
      (void)synth_host::effect_parameter_key_write_json(writer, control.effect);
      break;
    case Kind::macro:
    case Kind::macro64:
      writer.key("id");
      writer.unsigned_integer(control.macro);
      break;
    case Kind::global:
      writer.key("id");
      writer.string(synth::global_control_id_name(control.global));
      break;
  }
  writer.key("bits");
  writer.unsigned_integer(control.bits);
  writer.end_object();
}

json::Status control_updates_read(json::Reader& reader, std::vector<ControlWire>& out) {
  if (auto begun = reader.begin_array("updates"); !begun) return begun;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    if (out.size() == kMaxControlUpdates) return refused("update count");
    ControlWire control;
    if (auto read = control_wire_read(reader, control); !read) return read;
    out.push_back(control);
  }
  return reader.end_array({});
}

json::Status bindings_wire_read(json::Reader& reader, BindingsWire& out) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(next.error());
  std::string_view mode_raw;
  std::optional<std::string_view> content;
  if (*next == json::Next::Array) {
    std::array<std::string_view, 2> items;
    auto count = read_raw_items(reader, items, 1);
    if (!count) return tl::unexpected(count.error());
    mode_raw = items[0];
    if (*count == 2) content = items[1];
  } else {
    // {"mode": ..., "targets": ...}, the targets optional, each once.
    if (*next != json::Next::Object) return refused("selection");
    if (auto begun = reader.begin_object("bindings"); !begun) return begun;
    bool mode_seen = false;
    auto status = [&]() -> json::Status {
      for (;;) {
        auto key = reader.next_key();
        if (!key) return tl::unexpected(key.error());
        if (!*key) break;
        const bool is_mode = **key == "mode";
        if ((is_mode && mode_seen) || (!is_mode && (**key != "targets" || content))) {
          return refused("selection");
        }
        auto raw = reader.capture_raw();
        if (!raw) return tl::unexpected(raw.error());
        if (is_mode) {
          mode_seen = true;
          mode_raw = *raw;
        } else {
          content = *raw;
        }
      }
      if (!mode_seen) return refused("selection");
      return {};
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) return ended;
  }
  json::Reader mode_reader(mode_raw);
  auto mode = index_of(kModes, mode_reader.read_string(), "selection mode");
  if (!mode) return tl::unexpected(mode.error());
  return read_bindings_content(*mode, content, out);
}

json::Status bindings_wire_write(json::Writer& writer, const BindingsWire& bindings) {
  const std::size_t mode = bindings.mode.index();
  writer.begin_object();
  writer.key("mode");
  writer.string(kModes[mode]);
  bool within = true;
  if (const auto* list = std::get_if<BindingsWire::Explicit>(&bindings.mode)) {
    within = list->targets.size() <= kMaxSelectionTargets;
    writer.key("targets");
    write_targets(writer, list->targets);
  } else if (const auto* replace = std::get_if<BindingsWire::Replace>(&bindings.mode)) {
    within = replace->targets.size() <= kMaxSelectionTargets;
    writer.key("targets");
    write_targets(writer, replace->targets);
  } else if (const auto* policy = std::get_if<BindingsWire::ReplaceWithPolicy>(&bindings.mode)) {
    within = policy->targets.size() <= kMaxSelectionTargets;
    writer.key("targets");
    writer.begin_object();
    writer.key("targets");
    write_targets(writer, policy->targets);
    writer.key("policy");
    writer.string(kPolicies[static_cast<std::size_t>(policy->policy)]);
    writer.end_object();
  }
  writer.end_object();
  if (!within) return tl::unexpected(json::write_error("selection size"));
  return {};
}

std::optional<synth_host::PrivateControlUpdate> control_update_from_wire(const ControlWire& wire) {
  using Update = synth_host::PrivateControlUpdate;
  const auto narrow = [&]() { return std::bit_cast<float>(static_cast<std::uint32_t>(wire.bits)); };
  const auto wide = [&]() { return std::bit_cast<double>(wire.bits); };
  switch (wire.kind) {
    case Kind::parameter:
      if (!std::isfinite(narrow())) return std::nullopt;
      return Update{Update::Parameter{wire.parameter, narrow()}};
    case Kind::parameter64:
      if (!std::isfinite(wide())) return std::nullopt;
      return Update{Update::Parameter64{wire.parameter, wide()}};
    case Kind::macro:
      if (!std::isfinite(narrow())) return std::nullopt;
      return Update{Update::Macro{wire.macro, narrow()}};
    case Kind::macro64:
      if (!std::isfinite(wide())) return std::nullopt;
      return Update{Update::Macro64{wire.macro, wide()}};
    case Kind::output_effect:
      if (!std::isfinite(wide())) return std::nullopt;
      return Update{Update::OutputEffect{wire.effect, wide()}};
    case Kind::global: {
      // The play mode is the one cold global control: never a live update.
      if (wire.global == synth::GlobalControlId::PlayMode) return std::nullopt;
      if (!synth::control_descriptor_accepts(synth::control_descriptor(wire.global), wide())) {
        return std::nullopt;
      }
      return Update{Update::Global{wire.global, wide()}};
    }
  }
  return std::nullopt;
}

ControlWire control_update_to_wire(const synth_host::PrivateControlUpdate& update) {
  using Update = synth_host::PrivateControlUpdate;
  ControlWire wire;
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, Update::Parameter>) {
          wire.kind = Kind::parameter;
          wire.parameter = kind.key;
          wire.bits = std::bit_cast<std::uint32_t>(kind.value);
        } else if constexpr (std::is_same_v<T, Update::Parameter64>) {
          wire.kind = Kind::parameter64;
          wire.parameter = kind.key;
          wire.bits = std::bit_cast<std::uint64_t>(kind.value);
        } else if constexpr (std::is_same_v<T, Update::Macro>) {
          wire.kind = Kind::macro;
          wire.macro = kind.id;
          wire.bits = std::bit_cast<std::uint32_t>(kind.value);
        } else if constexpr (std::is_same_v<T, Update::Macro64>) {
          wire.kind = Kind::macro64;
          wire.macro = kind.id;
          wire.bits = std::bit_cast<std::uint64_t>(kind.value);
        } else if constexpr (std::is_same_v<T, Update::OutputEffect>) {
          wire.kind = Kind::output_effect;
          wire.effect = kind.key;
          wire.bits = std::bit_cast<std::uint64_t>(kind.value);
        } else {
          wire.kind = Kind::global;
          wire.global = kind.id;
          wire.bits = std::bit_cast<std::uint64_t>(kind.value);
        }
      },
      update.kind);
  return wire;
}

std::optional<synth_host::BindingSelection> bindings_selection_from_wire(const BindingsWire& wire) {
  const auto within = [](const std::vector<synth_host::Target>& targets) {
    return targets.size() <= kMaxSelectionTargets;
  };
  if (const auto* list = std::get_if<BindingsWire::Explicit>(&wire.mode)) {
    if (!within(list->targets)) return std::nullopt;
  } else if (const auto* replace = std::get_if<BindingsWire::Replace>(&wire.mode)) {
    if (!within(replace->targets)) return std::nullopt;
  } else if (const auto* policy = std::get_if<BindingsWire::ReplaceWithPolicy>(&wire.mode)) {
    if (!within(policy->targets)) return std::nullopt;
  }
  return wire;
}

}  // namespace veltrane::plugin::bridge
