#include "app/plugin/bridge/codec/control_wire.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>

#include "app/plugin/bridge/codec/record_reader.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/performance/global_control_names.hpp"
#include "core/synth_host/state/state_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

using Kind = ControlWire::Kind;

constexpr std::array<std::string_view, 6> kControlTags{"parameter", "parameter64",   "macro",
                                                       "macro64",   "output_effect", "global"};
constexpr std::array<std::string_view, 4> kModes{"automatic_new_targets", "explicit", "replace",
                                                 "replace_with_policy"};
constexpr std::array<std::string_view, 2> kPolicies{"automatic", "manual"};

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                    std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

bool is_wide(Kind kind) { return kind != Kind::parameter && kind != Kind::macro; }
bool has_key(Kind kind) {
  return kind == Kind::parameter || kind == Kind::parameter64 || kind == Kind::output_effect;
}

bool read_control_field(std::string_view raw, Kind kind, bool is_bits, ControlWire& out) {
  json::Reader reader(raw);
  bool read = false;
  if (is_bits) {
    read = wire::read_plain_unsigned(reader, is_wide(kind) ? ~std::uint64_t{0} : 0xFFFFFFFFu,
                                     out.bits);
  } else if (kind == Kind::parameter || kind == Kind::parameter64) {
    auto key = json::read<synth::ParameterKey>(reader);
    read = key.has_value();
    if (read) out.parameter = *key;
  } else if (kind == Kind::output_effect) {
    auto key = synth_host::effect_parameter_key_read_json(reader);
    read = key.has_value();
    if (read) out.effect = *key;
  } else if (kind == Kind::global) {
    auto name = reader.read_string();
    if (!name) return false;
    auto id = synth::global_control_id_from_name(*name);
    read = id.has_value();
    if (read) out.global = *id;
  } else {
    std::uint64_t id = 0;
    read = wire::read_plain_unsigned(reader, 0xFFFFFFFFu, id);
    out.macro = static_cast<std::uint32_t>(id);
  }
  return read && reader.finish().has_value();
}

bool read_targets(json::Reader& reader, std::vector<synth_host::Target>& out) {
  if (!reader.begin_array("targets")) return false;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return false;
    if (!*more) break;
    if (out.size() == kMaxSelectionTargets) return false;
    auto target = synth_host::target_read_json(reader);
    if (!target) return false;
    out.push_back(std::move(*target));
  }
  return reader.end_array({}).has_value();
}

bool read_policy(json::Reader& reader, synth_host::NewTargetPolicy& out) {
  auto name = reader.read_string();
  if (!name) return false;
  auto index = index_of(kPolicies, *name);
  if (!index) return false;
  out = static_cast<synth_host::NewTargetPolicy>(*index);
  return true;
}

// The content of `mode` from its raw text (null or absent for automatic).
bool read_bindings_content(std::size_t mode, std::optional<std::string_view> raw,
                           BindingsWire& out) {
  if (mode == 0) {
    out.mode = BindingsWire::AutomaticNewTargets{};
    return !raw || *raw == "null";
  }
  if (!raw) return false;
  json::Reader reader(*raw);
  bool read = false;
  if (mode == 1 || mode == 2) {
    std::vector<synth_host::Target> targets;
    read = read_targets(reader, targets);
    if (mode == 1) {
      out.mode = BindingsWire::Explicit{std::move(targets)};
    } else {
      out.mode = BindingsWire::Replace{std::move(targets)};
    }
  } else {
    auto next = reader.peek();
    if (!next || *next != json::Next::Object) return false;
    static constexpr std::array<std::string_view, 2> kFields{"targets", "policy"};
    BindingsWire::ReplaceWithPolicy content;
    read = wire::read_record(reader, kFields, [&](std::size_t i) {
      return i == 0 ? read_targets(reader, content.targets) : read_policy(reader, content.policy);
    });
    out.mode = std::move(content);
  }
  return read && reader.finish().has_value();
}

void write_targets(json::Writer& writer, const std::vector<synth_host::Target>& targets) {
  writer.begin_array();
  for (const auto& target : targets) (void)synth_host::target_write_json(writer, target);
  writer.end_array();
}

}  // namespace

bool control_wire_read(json::Reader& reader, ControlWire& out) {
  auto next = reader.peek();
  if (!next) return false;
  std::optional<std::size_t> tag;
  std::optional<std::string_view> key_raw;
  std::optional<std::string_view> bits_raw;
  // The field texts stay valid: they are views into the payload.
  if (*next == json::Next::Array) {
    if (!reader.begin_array("control")) return false;
    std::array<std::string_view, 3> items;
    for (auto& item : items) {
      auto more = reader.next_element();
      if (!more || !*more || !wire::read_raw(reader, item)) return false;
    }
    auto more = reader.next_element();
    if (!more || *more || !reader.end_array({})) return false;
    json::Reader tag_reader(items[0]);
    auto name = tag_reader.read_string();
    if (!name) return false;
    tag = index_of(kControlTags, *name);
    key_raw = items[1];
    bits_raw = items[2];
  } else {
    if (*next != json::Next::Object || !reader.begin_object("control")) return false;
    bool type_seen = false;
    std::optional<std::string_view> id_raw;
    for (;;) {
      auto key = reader.next_key();
      if (!key) return false;
      if (!*key) break;
      const std::string_view name = **key;
      if (name == "type") {
        if (type_seen) return false;
        type_seen = true;
        auto text = reader.read_string();
        if (!text) return false;
        tag = index_of(kControlTags, *text);
        if (!tag) return false;
        continue;
      }
      std::optional<std::string_view>* slot = name == "key"    ? &key_raw
                                              : name == "id"   ? &id_raw
                                              : name == "bits" ? &bits_raw
                                                               : nullptr;
      if (slot == nullptr || slot->has_value()) return false;
      std::string_view raw;
      if (!wire::read_raw(reader, raw)) return false;
      *slot = raw;
    }
    if (!reader.end_object({}) || !tag || !bits_raw) return false;
    const bool keyed = has_key(static_cast<Kind>(*tag));
    if (keyed ? (!key_raw || id_raw) : (!id_raw || key_raw)) return false;
    if (!keyed) key_raw = id_raw;
  }
  if (!tag) return false;
  out = ControlWire{};
  out.kind = static_cast<Kind>(*tag);
  return read_control_field(*key_raw, out.kind, false, out) &&
         read_control_field(*bits_raw, out.kind, true, out);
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

bool control_updates_read(json::Reader& reader, std::vector<ControlWire>& out) {
  if (!reader.begin_array("updates")) return false;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return false;
    if (!*more) break;
    if (out.size() == kMaxControlUpdates) return false;
    ControlWire control;
    if (!control_wire_read(reader, control)) return false;
    out.push_back(control);
  }
  return reader.end_array({}).has_value();
}

bool bindings_wire_read(json::Reader& reader, BindingsWire& out) {
  auto next = reader.peek();
  if (!next) return false;
  std::optional<std::size_t> mode;
  std::optional<std::string_view> content;
  const auto read_mode = [&](std::string_view raw) {
    json::Reader mode_reader(raw);
    auto name = mode_reader.read_string();
    if (!name) return false;
    mode = index_of(kModes, *name);
    return mode.has_value();
  };
  if (*next == json::Next::Array) {
    if (!reader.begin_array("bindings")) return false;
    std::string_view items[2];
    std::size_t count = 0;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return false;
      if (!*more) break;
      if (count == 2 || !wire::read_raw(reader, items[count])) return false;
      ++count;
    }
    if (!reader.end_array({}) || count == 0 || !read_mode(items[0])) return false;
    if (count == 2) content = items[1];
  } else {
    static constexpr std::array<std::string_view, 2> kFields{"mode", "targets"};
    std::string_view mode_raw;
    const bool read = wire::read_record(
        reader, kFields,
        [&](std::size_t i) {
          if (i == 0) return wire::read_raw(reader, mode_raw);
          std::string_view raw;
          if (!wire::read_raw(reader, raw)) return false;
          content = raw;
          return true;
        },
        0b10);
    if (!read || !read_mode(mode_raw)) return false;
  }
  return read_bindings_content(*mode, content, out);
}

bool bindings_wire_write(json::Writer& writer, const BindingsWire& bindings) {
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
  return within;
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
