// Records shaped like the patch document's, declared through the binding
// layer for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/binding.hpp"

namespace veltrane::json::testing_records {

// The enumerators count up from 0 in the order of the names in the matching Choice below.
// Inserting or moving one here without the same change there would give the later ones wrong
// names.
enum class Quality : std::uint8_t { X1, X2, X4 };
enum class Precision : std::uint8_t { LegacyF32, Binary64 };
enum class Waveform : std::uint8_t { Sine, Saw, Pulse, Triangle };
enum class CombMode : std::uint8_t { Feedback, DecayPositive, DecayNegative };

// Wraps a number in its own type, but has no object form in JSON: its codec below reads and writes
// the inner value directly.
struct NodeId {
  std::uint32_t value = 0;
  friend bool operator==(const NodeId&, const NodeId&) = default;
};

struct Endpoint {
  NodeId node;
  std::uint8_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Holds a binary32 and a binary64 field side by side, so one record exercises both widths.
struct Cable {
  Endpoint from;
  Endpoint to;
  float scale = 0;
  double offset = 0;
  friend bool operator==(const Cable&, const Cable&) = default;
};

// The initializers are the values of a freshly made Settings: the first enumerators, no identity
// and no cables. They matter most for the fields whose binding below lets the input leave them
// out.
struct Settings {
  std::uint32_t schema_version = 0;
  std::string name;
  Quality quality = Quality::X1;
  Precision precision = Precision::LegacyF32;
  std::optional<std::uint32_t> identity;
  std::vector<Cable> cables;
  friend bool operator==(const Settings&, const Settings&) = default;
};

struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};

// Has the same kind of plain field as the other records; what sets it apart is the flag in its
// Record specialization.
struct Lenient {
  std::int32_t value = 0;
  friend bool operator==(const Lenient&, const Lenient&) = default;
};

// A tagged value: the alternative held by payload decides the "type" text. The defaulted
// comparisons check the alternative first and then its fields, which lets the tests compare whole
// values.
struct Kind {
  struct Performance {
    friend bool operator==(const Performance&, const Performance&) = default;
  };
  // Holds no data, just like Performance, but is bound as a struct variant, so the two treat
  // unknown keys differently.
  struct Wavefolder {
    friend bool operator==(const Wavefolder&, const Wavefolder&) = default;
  };
  struct Oscillator {
    Waveform waveform = Waveform::Sine;
    friend bool operator==(const Oscillator&, const Oscillator&) = default;
  };
  struct Comb {
    // Sixteen bits end at 65535, so an input of 70000 is refused rather than wrapped to 4464.
    std::uint16_t minimum_frequency_hz = 0;
    CombMode mode = CombMode::Feedback;
    friend bool operator==(const Comb&, const Comb&) = default;
  };
  struct Gain {
    float level = 0;
    double wide = 0;
    // Entries are optional so that null can stand between numbers: [1, null, 0.5] gives three
    // entries, the middle one empty.
    std::vector<std::optional<double>> table;
    friend bool operator==(const Gain&, const Gain&) = default;
  };
  // A default-made Kind holds Performance, the first alternative. The variants list in the Tagged
  // specialization names the same types in the same order.
  std::variant<Performance, Wavefolder, Oscillator, Comb, Gain> payload;
  friend bool operator==(const Kind&, const Kind&) = default;
};

struct Node {
  NodeId id;
  Kind kind;
  friend bool operator==(const Node&, const Node&) = default;
};

}  // namespace veltrane::json::testing_records

namespace veltrane::json {

namespace tr = testing_records;

// A name belongs to the enumerator whose value is its index, so X4, value 2, is "x4". If the array
// size were larger than the list, the rest would be empty names with no compile error. Like the
// specializations after it, this one must be declared before any code that would instantiate the
// primary template for its type.
template <>
struct Choice<tr::Quality> {
  static constexpr std::array<std::string_view, 3> kNames{"x1", "x2", "x4"};
};
template <>
struct Choice<tr::Precision> {
  static constexpr std::array<std::string_view, 2> kNames{"legacy_f32", "binary64"};
};
template <>
struct Choice<tr::Waveform> {
  static constexpr std::array<std::string_view, 4> kNames{"sine", "saw", "pulse", "triangle"};
};
template <>
struct Choice<tr::CombMode> {
  static constexpr std::array<std::string_view, 3> kNames{"feedback", "decay_positive",
                                                          "decay_negative"};
};

// Passes NodeId through as its value member, so a node's id is 3 and not {"value": 3}.
template <>
struct Codec<tr::NodeId> : NewtypeCodec<tr::NodeId, &tr::NodeId::value> {};

template <>
struct Record<tr::Endpoint> {
  static constexpr std::string_view kName = "Endpoint";
  static constexpr auto kFields =
      fields(field("node", &tr::Endpoint::node), field("port", &tr::Endpoint::port));
};

template <>
struct Record<tr::Cable> {
  static constexpr std::string_view kName = "Cable";
  static constexpr auto kFields =
      fields(field("from", &tr::Cable::from), field("to", &tr::Cable::to),
             field("scale", &tr::Cable::scale), field("offset", &tr::Cable::offset));
};

template <>
struct Record<tr::Settings> {
  static constexpr std::string_view kName = "Settings";
  // The fields given no Presence argument, schema_version, name and cables, use the same form as
  // "waveform" below, whose absence is reported as a missing field.
  static constexpr auto kFields = fields(
      field("schema_version", &tr::Settings::schema_version), field("name", &tr::Settings::name),
      field("quality", &tr::Settings::quality, Presence::Optional),
      field("precision", &tr::Settings::precision, Presence::OptionalOmitDefault),
      field("identity", &tr::Settings::identity, Presence::OptionalOmitDefault),
      field("cables", &tr::Settings::cables));
};

template <>
struct Record<tr::Empty> {
  static constexpr std::string_view kName = "Empty";
  static constexpr auto kFields = fields();
};

template <>
struct Record<tr::Lenient> {
  static constexpr std::string_view kName = "Lenient";
  // The other records here do not set this flag. It belongs to the type, so it covers each Lenient
  // that is read.
  static constexpr bool kIgnoreUnknownFields = true;
  static constexpr auto kFields = fields(field("value", &tr::Lenient::value));
};

template <>
struct Tagged<tr::Kind> {
  // This name shows up in error texts, as in "internally tagged enum Kind" and "struct variant
  // Kind::Comb".
  static constexpr std::string_view kName = "Kind";
  static constexpr auto kPayload = &tr::Kind::payload;
  // The first string of a variant is its tag in JSON, the second its name in error texts. A unit
  // variant skips unknown keys in object form, while a struct variant refuses them, even one with
  // no fields. Field order counts: it is the order in which fields are written and the one the
  // array form relies on, as in ["comb", 40, "feedback"].
  static constexpr auto kVariants = variants(
      unit_variant<tr::Kind::Performance>("performance", "Performance"),
      struct_variant<tr::Kind::Wavefolder>("wavefolder", "Wavefolder"),
      struct_variant<tr::Kind::Oscillator>("oscillator", "Oscillator",
                                           field("waveform", &tr::Kind::Oscillator::waveform)),
      struct_variant<tr::Kind::Comb>(
          "comb", "Comb", field("minimum_frequency_hz", &tr::Kind::Comb::minimum_frequency_hz),
          field("mode", &tr::Kind::Comb::mode)),
      struct_variant<tr::Kind::Gain>(
          "gain", "Gain", field("level", &tr::Kind::Gain::level),
          field("wide", &tr::Kind::Gain::wide),
          field("table", &tr::Kind::Gain::table, Presence::OptionalOmitDefault)));
};

template <>
struct Record<tr::Node> {
  static constexpr std::string_view kName = "Node";
  static constexpr auto kFields =
      fields(field("id", &tr::Node::id), field("kind", &tr::Node::kind));
};

}  // namespace veltrane::json
