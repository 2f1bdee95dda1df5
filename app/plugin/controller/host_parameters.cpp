/*
 * Answers the host's queries about parameters, units, MIDI assignments and note expressions, and
 * stores the values the host writes. A parameter id belongs to an exposed slot, a per-channel
 * control or a sustain switch, and the entry points sort it into one of these before converting
 * anything. What a slot means depends on the model's bindings, so slot queries take the controller
 * lock, while the conversions of the other two are fixed rules. Text passes through a plain value
 * on its way to or from the normalized 0..1 value. A host write changes the model under the lock,
 * advances the generation and is then sent over the bridge with the lock released.
 */
#include "app/plugin/controller/host_parameters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/plugin/expression/note_expressions.hpp"
#include "app/plugin/strings/host_strings.hpp"
#include "app/workbench/text/number_text.hpp"
#include "core/json/number_text.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"

namespace veltrane::plugin {
namespace {

using synth_host::ChannelControlKind;
using synth_host::LiveControl;

// Capacity, in UTF-16 units, of the SDK's String128 text fields.
constexpr std::size_t kString128 = 128;

std::uint32_t slot_count() { return static_cast<std::uint32_t>(synth_host::kHostSlotCount); }

// The pointer carries no size, so each caller must pass a buffer of a full 128 units.
void write_text(std::string_view text, vst3::TChar* out) {
  copy_utf8_to_sdk_string16(text, out, kString128);
}

bool in_unit_range(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

// N of the slot titles: slot + 1 in at least four digits.
std::string slot_number(std::uint32_t slot) { return fmt::format("{:04}", slot + 1); }

std::string fixed(double value, int digits) { return fmt::format("{:.{}f}", value, digits); }

// Plain value of a channel control and back: bend is bipolar, the bend
// range counts semitones up to 120, the others are their own plain value.
double channel_plain(ChannelControlKind kind, double v) {
  switch (kind) {
    case ChannelControlKind::PitchBend:
      // The centre 0.5 gives 0, and the ends 0 and 1 give -1 and 1.
      return 2.0 * v - 1.0;
    case ChannelControlKind::BendRange:
      return 120.0 * v;
    default:
      return v;
  }
}
// Exact inverse in form, with no range check: a bend of 3 gives 2.0, which
// host_parameter_from_string then refuses.
double channel_normalized(ChannelControlKind kind, double plain) {
  switch (kind) {
    case ChannelControlKind::PitchBend:
      return (plain + 1.0) / 2.0;
    case ChannelControlKind::BendRange:
      return plain / 120.0;
    default:
      return plain;
  }
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  // Text of spaces alone ends here, so the search from the back below is sure to find a character.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Drops a unit typed after a number: "350 ms" gives "350". With no space inside, the search
// returns npos and substr keeps the whole word. The result is a view into the caller's text and
// must not outlive it.
std::string_view first_word(std::string_view text) {
  text = trim(text);
  return text.substr(0, text.find_first_of(" \t\n\v\f\r"));
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched and
    // no locale is involved.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The whole text as a binary64 number: an optional sign, decimal or
// exponent form, "inf" or "nan".
std::optional<double> parse_number(std::string_view text) {
  // std::from_chars takes a minus but not a leading plus, so one plus is removed here. "+5" reads
  // as 5, while "+-5" and "++5" keep theirs and fail below, as does a lone "+".
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters, so "12abc" is no number although 12 was read. A
  // value beyond binary64, such as "1e999", comes back as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool finite_as_binary32(double value) {
  // Keeps out numbers that would not fit a float, such as 1e39, as well as infinities and NaN.
  return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

bool is_retired(const ControllerModel& model, std::uint32_t slot) {
  return std::any_of(model.state.retired_bindings.begin(), model.state.retired_bindings.end(),
                     [slot](const synth_host::RetiredBinding& r) { return r.slot == slot; });
}

const synth_host::RetiredBinding* retired_of(const ControllerModel& model, std::uint32_t slot) {
  for (const auto& retired : model.state.retired_bindings) {
    if (retired.slot == slot) return &retired;
  }
  return nullptr;
}

// Null when nothing is bound at the slot. The pointer is used only while the controller lock is
// held, since it may refer into the model.
const LiveControl* bound_control(const ControllerModel& model, std::uint32_t slot) {
  return synth_host::registry_control_at(model.bindings, slot);
}

// A control with value labels: the global controls that offer choices.
const synth::ControlDescriptor* labelled_law(const LiveControl& control) {
  if (control.global != nullptr && !control.global->options.empty()) return control.global;
  return nullptr;
}

// A module parameter's plain value as the editor's own controls write it:
// the shortest decimal text, in the parameter's precision, of the first
// number that the host reading the text back gets the same value from.
// The host's value is a position, whose steps are coarser than the
// parameter's precision, so the text is the number the user set (7 cent)
// rather than the position's exact plain value (7.0001220703125 cent).
std::string module_value_text(const LiveControl& control, double plain) {
  // A binary32 parameter is narrowed first, so its shortest text is not padded with digits that
  // only binary64 can tell apart.
  const auto shown = [&](double value) {
    return control.parameter_binary64 ? workbench::format_shortest_f64(value)
                                      : workbench::format_shortest_f32(static_cast<float>(value));
  };
  if (!std::isfinite(plain)) return shown(plain);
  // 17 and 9 significant digits are enough to tell any two binary64 or binary32 values apart. The
  // loop stops one short of that, and the last line covers the rest with the value itself.
  const int most = control.parameter_binary64 ? 17 : 9;
  for (int digits = 1; digits < most; ++digits) {
    // For 7.0001220703125 the first candidate is "7"; if 7 normalizes to a position whose plain
    // value is again 7.0001220703125, the search ends there and the host shows 7.
    const std::string candidate = fmt::format("{:.{}g}", plain, digits);
    const auto read = parse_number(candidate);
    // Rounding to few digits can push a value near the top of binary64 out of range: 1.79e308
    // becomes "2e+308", which does not parse. More digits are then tried.
    if (!read) continue;
    const double back = synth_host::live_control_plain_value(
        control, synth_host::live_control_normalized_value(control, *read));
    // The comparison is exact on purpose: a candidate that lands on a neighbouring position would
    // change the value when the host reads the text back.
    if (back == plain) return shown(*read);
  }
  return shown(plain);
}

std::string bound_value_text(const LiveControl& control, double normalized) {
  // A position outside 0..1 is shown as the nearest end instead of being refused.
  const double plain =
      synth_host::live_control_plain_value(control, std::clamp(normalized, 0.0, 1.0));
  if (const auto* law = labelled_law(control)) {
    for (const auto& option : law->options) {
      // A plain value that equals no option exactly falls through to a number with the unit.
      if (option.value == plain) return std::string(option.label);
    }
    std::string text = json::display_binary64(plain);
    if (!law->unit.empty()) text += fmt::format(" {}", law->unit);
    return text;
  }
  if (control.parameter != nullptr) {
    std::string text = module_value_text(control, plain);
    const std::string_view unit = synth_host::live_control_unit_name(control);
    if (!unit.empty()) text += fmt::format(" {}", unit);
    return text;
  }
  // Controls with neither choices nor a module parameter get nine fixed decimals; only an effect
  // adds its unit here.
  std::string text = fixed(plain, 9);
  if (control.effect && !control.effect->unit.empty()) {
    text += fmt::format(" {}", control.effect->unit);
  }
  return text;
}

// Reads back what bound_value_text writes: a label or a number for a control with choices,
// otherwise a number whose unit is ignored. Nothing is returned for text that gives no acceptable
// value.
std::optional<double> bound_value_from_text(const LiveControl& control, std::string_view text) {
  if (const auto* law = labelled_law(control)) {
    const std::string wanted = ascii_lower(trim(text));
    std::optional<double> plain;
    for (const auto& option : law->options) {
      // Labels are compared with the whole trimmed text, so one of several words can match, and
      // ASCII case does not count. The first match wins.
      if (ascii_lower(option.label) == wanted) {
        plain = option.value;
        break;
      }
    }
    // Labels go first, so an option whose label is itself a number is chosen by label and not by
    // value.
    if (!plain) plain = parse_number(first_word(text));
    if (!plain || !synth::control_descriptor_accepts(*law, *plain)) return std::nullopt;
    return synth_host::live_control_normalized_value(control, *plain);
  }
  const auto plain = parse_number(first_word(text));
  // parse_number accepts "inf" and "nan", so they have to be turned away here.
  if (!plain || !std::isfinite(*plain)) return std::nullopt;
  // Module parameters skip this limit because some of them hold binary64 values.
  if (control.parameter == nullptr && !finite_as_binary32(*plain)) return std::nullopt;
  return synth_host::live_control_normalized_value(control, *plain);
}

void fill_exposed_info(const ControllerModel& model, std::uint32_t slot,
                       vst3::ParameterInfo& info) {
  const std::string number = slot_number(slot);
  info.id = slot;
  write_text(fmt::format("Control {}", number), info.shortTitle);
  // A retired slot keeps its index and id and is only hidden and made read-only, so the positions
  // of the other parameters do not shift.
  info.flags = is_retired(model, slot)
                   ? vst3::ParameterInfo::kIsReadOnly | vst3::ParameterInfo::kIsHidden
                   : vst3::ParameterInfo::kCanAutomate;
  if (const LiveControl* control = bound_control(model, slot)) {
    write_text(fmt::format("{} \u00b7 {}", number, control->label), info.title);
    write_text(synth_host::live_control_unit_name(*control), info.units);
    info.stepCount = synth_host::live_control_step_count(*control);
    info.defaultNormalizedValue = synth_host::live_control_default_normalized(*control);
    // Shifted by one because unit 0 is the root; kUnitNames has to follow the order of the target
    // kinds.
    info.unitId = synth_host::live_control_target_kind(*control) + 1;
    return;
  }
  write_text(fmt::format("Control {} (unbound)", number), info.title);
  write_text("normalized", info.units);
  info.stepCount = 0;
  info.defaultNormalizedValue = 0.0;
  // An unbound slot has no target kind and sits directly in the root unit.
  info.unitId = 0;
}

void fill_channel_info(std::uint32_t index, vst3::ParameterInfo& info) {
  // Channels are the outer step and kinds the inner one: offset 0 is the first kind of channel 0,
  // and offset kChannelControlKinds is the first kind of channel 1, titled "Channel 2".
  const std::uint32_t offset = index - synth_host::kChannelControlFirstSlot;
  const auto channel = static_cast<std::uint8_t>(offset / synth_host::kChannelControlKinds);
  const auto kind = static_cast<ChannelControlKind>(offset % synth_host::kChannelControlKinds);
  const std::string_view name = synth_host::channel_control_title(kind);
  info.id = synth_host::channel_control_parameter_id(kind, channel);
  write_text(fmt::format("Channel {} \u00b7 {}", channel + 1, name), info.title);
  write_text(name, info.shortTitle);
  write_text(synth_host::channel_control_unit(kind), info.units);
  info.stepCount = 0;
  // These are normalized values: 0.5 is a centred bend, and 2.0 / 120.0 is a bend range of 2
  // semitones under channel_plain.
  info.defaultNormalizedValue = kind == ChannelControlKind::PitchBend   ? 0.5
                                : kind == ChannelControlKind::BendRange ? 2.0 / 120.0
                                                                        : 0.0;
  // Index of "Performance and tuning" in kUnitNames.
  info.unitId = 4;
  info.flags = vst3::ParameterInfo::kCanAutomate;
}

void fill_sustain_info(std::uint32_t index, vst3::ParameterInfo& info) {
  const auto channel = static_cast<std::uint8_t>(index - synth_host::kSustainFirstSlot);
  info.id = synth_host::sustain_parameter_id(channel);
  write_text(fmt::format("Channel {} \u00b7 Sustain", channel + 1), info.title);
  write_text("Sustain", info.shortTitle);
  write_text("switch", info.units);
  // One step makes a two-state switch in VST 3, where 0 steps means a continuous parameter.
  info.stepCount = 1;
  info.defaultNormalizedValue = 0.0;
  info.unitId = 4;
  info.flags = vst3::ParameterInfo::kCanAutomate;
}

}  // namespace

// Indices run through the exposed slots, then the channel controls, then the sustain switches, and
// the branches below rely on that order.
vst3::tresult host_parameter_info(ControllerCore& core, vst3::int32 index,
                                  vst3::ParameterInfo* info) {
  if (info == nullptr || index < 0 || index >= kHostParameterCount) {
    return vst3::kInvalidArgument;
  }
  const auto position = static_cast<std::uint32_t>(index);
  // Filled apart from the caller's struct, so a failed lock leaves `*info` unchanged.
  vst3::ParameterInfo filled{};
  if (position < slot_count()) {
    // Only a slot's description depends on the model, so the other two families are answered
    // without the lock.
    auto lock = controller_lock(core);
    if (!lock) return vst3::kResultFalse;
    fill_exposed_info(core.model, position, filled);
  } else if (position < synth_host::kSustainFirstSlot) {
    fill_channel_info(position, filled);
  } else {
    fill_sustain_info(position, filled);
  }
  *info = filled;
  return vst3::kResultOk;
}

// Sustain and channel values outside 0..1 are refused, but a slot's value is clamped: 1.5 is an
// error for a sustain id and reads as 1.0 for a slot.
vst3::tresult host_parameter_string(ControllerCore& core, vst3::ParamID id, double value,
                                    vst3::TChar* string) {
  if (string == nullptr || !std::isfinite(value)) return vst3::kInvalidArgument;
  if (synth_host::sustain_from_parameter_id(id)) {
    if (!in_unit_range(value)) return vst3::kInvalidArgument;
    // The threshold is the one host_parameter_to_plain uses, so text and plain value agree on
    // which half is on.
    write_text(value >= 0.5 ? "On" : "Off", string);
    return vst3::kResultOk;
  }
  if (const auto address = synth_host::channel_control_from_parameter_id(id)) {
    if (!in_unit_range(value)) return vst3::kInvalidArgument;
    write_text(fixed(channel_plain(address->kind, value), 9), string);
    return vst3::kResultOk;
  }
  if (id >= slot_count()) return vst3::kInvalidArgument;
  std::string text;
  {
    auto lock = controller_lock(core);
    if (!lock) return vst3::kResultFalse;
    const LiveControl* control = bound_control(core.model, id);
    // The text is built while the lock still protects the control, and written to the host's
    // buffer after release.
    text = control != nullptr ? bound_value_text(*control, value)
                              : fixed(std::clamp(value, 0.0, 1.0), 6);
  }
  write_text(text, string);
  return vst3::kResultOk;
}

vst3::tresult host_parameter_from_string(ControllerCore& core, vst3::ParamID id,
                                         const vst3::TChar* string, double* value) {
  if (value == nullptr) return vst3::kInvalidArgument;
  const auto text = sdk_string16_to_utf8(string);
  if (!text) return vst3::kInvalidArgument;
  if (synth_host::sustain_from_parameter_id(id)) {
    // Just the words written in the tests below are taken, in any ASCII case; a number between,
    // such as "0.7", is refused.
    const std::string word = ascii_lower(trim(*text));
    if (word == "0" || word == "off") {
      *value = 0.0;
    } else if (word == "1" || word == "on") {
      *value = 1.0;
    } else {
      return vst3::kInvalidArgument;
    }
    return vst3::kResultOk;
  }
  if (const auto address = synth_host::channel_control_from_parameter_id(id)) {
    // The whole text must be a number, unlike for slots: a bend range of "2" gives 2/120, but "2
    // st" is refused.
    const auto plain = parse_number(trim(*text));
    if (!plain) return vst3::kInvalidArgument;
    const double normalized = channel_normalized(address->kind, *plain);
    // Also stops "nan" and "inf", which parse as numbers, and plain values past the ends, such as
    // a bend range of 121.
    if (!in_unit_range(normalized)) return vst3::kInvalidArgument;
    *value = normalized;
    return vst3::kResultOk;
  }
  if (id >= slot_count()) return vst3::kInvalidArgument;
  std::optional<double> normalized;
  {
    auto lock = controller_lock(core);
    if (!lock) return vst3::kResultFalse;
    if (const LiveControl* control = bound_control(core.model, id)) {
      normalized = bound_value_from_text(*control, *text);
    } else if (const auto plain = parse_number(first_word(*text));
               plain && finite_as_binary32(*plain)) {
      // An unbound slot takes the number as a normalized value at binary32 precision and clamps
      // it, so "350 ms" gives 1.0.
      normalized = static_cast<double>(std::clamp(static_cast<float>(*plain), 0.0f, 1.0f));
    }
  }
  // Unreadable text for a bound or an unbound slot ends here, with `*value` not written.
  if (!normalized) return vst3::kInvalidArgument;
  *value = *normalized;
  return vst3::kResultOk;
}

// There is no way to report an error, so an unknown id or a failed lock hands the input back
// unchanged. An unbound slot does the same, its plain value being its normalized one.
double host_parameter_to_plain(ControllerCore& core, vst3::ParamID id, double normalized) {
  if (synth_host::sustain_from_parameter_id(id)) return normalized >= 0.5 ? 1.0 : 0.0;
  if (const auto address = synth_host::channel_control_from_parameter_id(id)) {
    return channel_plain(address->kind, normalized);
  }
  if (id >= slot_count()) return normalized;
  auto lock = controller_lock(core);
  if (!lock) return normalized;
  const LiveControl* control = bound_control(core.model, id);
  return control != nullptr ? synth_host::live_control_host_plain_value(*control, normalized)
                            : normalized;
}

// Sustain snaps to 0 or 1 at 0.5, and channel controls are converted without a clamp. For an
// unbound slot 350 becomes 1.0, and NaN or an infinity becomes 0.0.
double host_parameter_to_normalized(ControllerCore& core, vst3::ParamID id, double plain) {
  if (synth_host::sustain_from_parameter_id(id)) return plain >= 0.5 ? 1.0 : 0.0;
  if (const auto address = synth_host::channel_control_from_parameter_id(id)) {
    return channel_normalized(address->kind, plain);
  }
  if (id >= slot_count()) return plain;
  auto lock = controller_lock(core);
  if (!lock) return plain;
  const LiveControl* control = bound_control(core.model, id);
  if (control != nullptr) return synth_host::live_control_normalized_value(*control, plain);
  // An unbound slot's plain value is its normalized value. A host that kept
  // the plain value of a control the slot no longer has (Echo's delay of 350
  // ms, after a state without the echo) would send it on as an automation
  // point outside 0..1, and the processor refuses the whole block with every
  // other change in it; held to 0..1 it costs only itself.
  return std::isfinite(plain) ? std::clamp(plain, 0.0, 1.0) : 0.0;
}

double host_parameter_normalized(ControllerCore& core, vst3::ParamID id) {
  auto lock = controller_lock(core);
  if (!lock) return 0.0;
  const synth_host::State& state = core.model.state;
  if (const auto channel = synth_host::sustain_from_parameter_id(id)) {
    // Values are stored as the bit patterns of doubles, so bit_cast gives back exactly the number
    // that was written.
    return std::bit_cast<double>(state.pedals.bits[*channel]);
  }
  if (id < slot_count()) {
    // Looked up before the ordinary slot value, so a retired slot reports the last value it had
    // while active.
    if (const auto* retired = retired_of(core.model, id)) {
      return std::bit_cast<double>(retired->last_active_normalized_bits);
    }
  }
  if (const auto address = synth_host::channel_control_from_parameter_id(id)) {
    return synth_host::channel_control_value(state.channels, address->kind, address->channel);
  }
  // An id that fits no family fails this test as well and reads as 0.0.
  if (id < state.normalized_bits.size()) return std::bit_cast<double>(state.normalized_bits[id]);
  return 0.0;
}

// Stores one value from the host. Refusals and unchanged values return before the generation moves
// or anything is sent, so both happen only for a real change.
vst3::tresult host_parameter_set_normalized(ControllerCore& core, vst3::ParamID id, double value) {
  const auto sustain = synth_host::sustain_from_parameter_id(id);
  const auto address = synth_host::channel_control_from_parameter_id(id);
  // Both lookups come first because an id past the slots is valid only if one of them recognises
  // it.
  if (id >= slot_count() && !sustain && !address) return vst3::kInvalidArgument;
  if (!in_unit_range(value)) return vst3::kInvalidArgument;
  {
    auto lock = controller_lock(core);
    if (!lock) return vst3::kResultFalse;
    ControllerModel& model = core.model;
    // A retired slot is read-only to the host, matching the flags it is listed with.
    if (id < slot_count() && is_retired(model, id)) return vst3::kResultFalse;
    // Hosts keep values at binary32 precision and hand a parameter's own
    // value back (replaying what they stored, after restartComponent): that
    // is no change. Taking it would leave the controller's value off the
    // processor's by that rounding, and the next model update would report
    // changed values that the host then marks as a modified session.
    const double current = sustain   ? std::bit_cast<double>(model.state.pedals.bits[*sustain])
                           : address ? synth_host::channel_control_value(
                                           model.state.channels, address->kind, address->channel)
                           : id < model.state.normalized_bits.size()
                               ? std::bit_cast<double>(model.state.normalized_bits[id])
                               : std::numeric_limits<double>::quiet_NaN();
    // If the model holds the double 0.1 and the host returns it rounded to a float, both sides
    // narrow to the same bits and the call ends as a success. The NaN used for an id past the
    // stored values never matches, since `value` is finite, so that id goes on to the size check
    // below.
    if (std::bit_cast<std::uint32_t>(static_cast<float>(current)) ==
        std::bit_cast<std::uint32_t>(static_cast<float>(value))) {
      return vst3::kResultOk;
    }
    if (sustain) {
      // The value is stored in full precision; the narrowing above is for the comparison alone.
      model.state.pedals.bits[*sustain] = std::bit_cast<std::uint64_t>(value);
    } else if (address) {
      if (!synth_host::channel_control_set_normalized(model.state.channels, address->kind,
                                                      address->channel, value)) {
        return vst3::kInvalidArgument;
      }
    } else {
      if (id >= model.state.normalized_bits.size()) return vst3::kInvalidArgument;
      model.state.normalized_bits[id] = std::bit_cast<std::uint64_t>(value);
      // Marked only when a control is bound; a write to an unbound slot is stored without the
      // mark.
      if (bound_control(model, id) != nullptr) model.host_written[id] = true;
      // A gesture on this slot with a host call in flight must not mirror its own value over this
      // newer one.
      gesture_mark_superseded(model.gestures, static_cast<std::uint16_t>(id));
    }
    // Advanced under the same lock as the change, so a holder of the lock sees the new value and
    // generation together.
    core.generation.fetch_add(1);
  }
  // The host hands the processor this change only with its next process
  // call; the processor holds it until then, so a save made first keeps it.
  if (core.bridge) (void)core.bridge->send_host_value(bridge::HostValue{id, value});
  // The result of the send is ignored: the model already holds the value, so the host is told the
  // write succeeded.
  return vst3::kResultOk;
}

vst3::tresult midi_controller_assignment(vst3::int32 bus, vst3::int16 channel,
                                         vst3::CtrlNumber number, vst3::ParamID* id) {
  // Only event bus 0 and the sixteen MIDI channels, counted from 0, have assignments.
  if (id == nullptr || bus != 0 || channel < 0 || channel > 15) return vst3::kResultFalse;
  const auto c = static_cast<std::uint8_t>(channel);
  // 1, 64 and 74 are MIDI controller numbers, while 128 and 129 lie past the 7-bit range and are
  // VST 3's own additions. The bend range has no entry and is reached only through its parameter.
  switch (number) {
    case 1:
      *id = synth_host::channel_control_parameter_id(ChannelControlKind::ModulationWheel, c);
      return vst3::kResultOk;
    case 64:
      *id = synth_host::sustain_parameter_id(c);
      return vst3::kResultOk;
    case 74:
      *id = synth_host::channel_control_parameter_id(ChannelControlKind::Timbre, c);
      return vst3::kResultOk;
    case 128:  // channel aftertouch
      *id = synth_host::channel_control_parameter_id(ChannelControlKind::ChannelPressure, c);
      return vst3::kResultOk;
    case 129:  // pitch bend
      *id = synth_host::channel_control_parameter_id(ChannelControlKind::PitchBend, c);
      return vst3::kResultOk;
    // Tells the host that the controller is not assigned; `*id` stays as it was.
    default:
      return vst3::kResultFalse;
  }
}

namespace {

// The position in this table is the unit id that the parameter infos refer to, so reordering the
// names would move parameters under the wrong heading.
constexpr std::string_view kUnitNames[kUnitCount] = {"Veltrane", "Modules", "Macros",
                                                     "Output effects", "Performance and tuning"};

bool note_bus_valid(vst3::int32 bus, vst3::int16 channel) {
  return bus == 0 && channel >= 0 && channel <= 15;
}

}  // namespace

// Unit ids equal their indices, so unit_info uses the same test for an index.
bool unit_exists(vst3::int32 id) noexcept { return id >= 0 && id < kUnitCount; }

vst3::tresult unit_info(vst3::int32 index, vst3::UnitInfo* info) {
  if (info == nullptr || !unit_exists(index)) return vst3::kInvalidArgument;
  vst3::UnitInfo filled{};
  filled.id = index;
  // The tree has two levels: every unit but the root hangs directly under unit 0.
  filled.parentUnitId = index == 0 ? vst3::kNoParentUnitId : 0;
  write_text(kUnitNames[index], filled.name);
  filled.programListId = vst3::kNoProgramListId;
  *info = filled;
  return vst3::kResultOk;
}

vst3::int32 note_expression_count(vst3::int32 bus, vst3::int16 channel) noexcept {
  // A bus or channel outside the valid range has no expressions, which agrees with
  // note_expression_info refusing every index there.
  return note_bus_valid(bus, channel) ? kNoteExpressionCount : 0;
}

vst3::tresult note_expression_info(vst3::int32 bus, vst3::int16 channel, vst3::int32 index,
                                   vst3::NoteExpressionTypeInfo* info) {
  if (!note_bus_valid(bus, channel) || info == nullptr || index < 0 ||
      index >= kNoteExpressionCount) {
    return vst3::kInvalidArgument;
  }
  const NoteExpressionRow& row = kNoteExpressionTable[static_cast<std::size_t>(index)];
  vst3::NoteExpressionTypeInfo filled{};
  filled.typeId = row.type_id;
  write_text(row.title, filled.title);
  write_text(row.title, filled.shortTitle);
  write_text(row.units, filled.units);
  // In VST 3, -1 here means that the expression belongs to no unit.
  filled.unitId = -1;
  // In order: default, minimum, maximum and step count, with 0 steps for a continuous value.
  filled.valueDesc = {row.default_normalized, 0.0, 1.0, 0};
  filled.associatedParameterId = vst3::kNoParamId;
  filled.flags = row.bipolar ? vst3::NoteExpressionTypeInfo::kIsBipolar
                             : vst3::NoteExpressionTypeInfo::kIsAbsolute;
  *info = filled;
  return vst3::kResultOk;
}

vst3::tresult note_expression_string(vst3::int32 bus, vst3::int16 channel,
                                     vst3::NoteExpressionTypeID id, double value,
                                     vst3::TChar* string) {
  const NoteExpressionRow* row = note_expression_row(id);
  if (!note_bus_valid(bus, channel) || string == nullptr || row == nullptr ||
      !in_unit_range(value)) {
    return vst3::kInvalidArgument;
  }
  // in_unit_range lets -0.0 through because it compares equal to 0.0; the same equality makes this
  // assignment replace it.
  if (value == 0.0) value = 0.0;  // negative zero shows as zero
  write_text(fixed(note_expression_plain_value(row->kind, value), 9), string);
  return vst3::kResultOk;
}

vst3::tresult note_expression_from_string(vst3::int32 bus, vst3::int16 channel,
                                          vst3::NoteExpressionTypeID id, const vst3::TChar* string,
                                          double* value) {
  if (!note_bus_valid(bus, channel) || value == nullptr || note_expression_row(id) == nullptr) {
    return vst3::kInvalidArgument;
  }
  const auto text = sdk_string16_to_utf8(string);
  if (!text) return vst3::kInvalidArgument;
  // As with channel controls, a unit after the number makes the text unreadable.
  const auto number = parse_number(trim(*text));
  if (!number) return vst3::kInvalidArgument;
  const NoteExpressionNormalized normalized = note_expression_value_to_sdk(id, *number);
  // The conversion decides whether the number fits this expression, and `*value` is written only
  // if it does.
  if (!normalized.accepted) return vst3::kInvalidArgument;
  *value = normalized.normalized;
  return vst3::kResultOk;
}

}  // namespace veltrane::plugin
