// The forms the bridge's records give their fields beyond their types' own
// JSON form: values carried as their own JSON text, the host's transport
// records through their checked text, arrays of a fixed length. The records
// themselves are declared through `json::Record` beside the code that uses
// them; every error becomes the payload's one refusal where the payload is
// decoded.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/binding.hpp"
#include "core/synth_host/state/transport.hpp"

namespace veltrane::plugin::bridge::wire {

// A value kept as its JSON text, byte for byte.
struct RawText {
  static json::Result<std::string> read(json::Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    return std::string(*raw);
  }
  static void write(json::Writer& writer, const std::string& text) { writer.verbatim(text); }
};

// A host transport record read from its captured text with the host's checks,
// and written as the host's compact text of it.
template <class T, auto kFrom, auto kTo, auto kText>
struct TransportText {
  static json::Result<T> read(json::Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    auto value = kFrom(*raw);
    if (!value) return tl::unexpected(json::custom_error("invalid transport record"));
    return std::move(*value);
  }
  static void write(json::Writer& writer, const T& value) { writer.verbatim(kText(kTo(value))); }
};

// Exactly N values, each through `Element`: an array of N, nothing else.
template <class T, std::size_t N, class Element = json::Codec<T>>
struct FixedArray {
  static json::Result<std::array<T, N>> read(json::Reader& reader) {
    if (auto begun = reader.begin_array("array"); !begun) return tl::unexpected(begun.error());
    std::array<T, N> out{};
    auto status = [&]() -> json::Status {
      for (T& item : out) {
        auto more = reader.next_element();
        if (!more) return tl::unexpected(std::move(more.error()));
        if (!*more) return tl::unexpected(json::invalid_length(N, "array of its length"));
        auto value = Element::read(reader);
        if (!value) return tl::unexpected(std::move(value.error()));
        item = std::move(*value);
      }
      return {};
    }();
    if (auto ended = reader.end_array(std::move(status)); !ended) {
      return tl::unexpected(ended.error());
    }
    return out;
  }
  static json::Status write(json::Writer& writer, const std::array<T, N>& values) {
    writer.begin_array();
    for (const T& value : values) {
      if (auto written = json::detail::write_with<Element>(writer, value); !written) return written;
    }
    writer.end_array();
    return {};
  }
};

using SessionText =
    TransportText<synth_host::SessionRevision, &synth_host::session_revision_from_transport,
                  &synth_host::session_revision_to_transport, &synth_host::revision_transport_json>;
using AuthoringText =
    TransportText<synth_host::AuthoringRevision, &synth_host::authoring_revision_from_transport,
                  &synth_host::authoring_revision_to_transport,
                  &synth_host::revision_transport_json>;
using StatusText =
    TransportText<synth_host::SessionStatus, &synth_host::session_status_from_transport,
                  &synth_host::session_status_to_transport, &synth_host::status_transport_json>;
using FenceText = TransportText<
    synth_host::PrivateControlFence, &synth_host::private_control_fence_from_transport,
    &synth_host::private_control_fence_to_transport, &synth_host::fence_transport_json>;

}  // namespace veltrane::plugin::bridge::wire
