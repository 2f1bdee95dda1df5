// Hand-written state texts shared by the host state tests: the compact form
// of a small patch, a minimal state and a state with all twelve keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::synth_host::testing {

// A one-node patch as the patch writer puts it in compact form.
inline constexpr std::string_view kPatchText =
    R"({"schema_version":46,"name":"p","nodes":[{"id":0,"kind":{"type":"output"},)"
    R"("parameters":{}}],"cables":[],"output":0,"voice":{"envelope":{"attack_ms":2.0,)"
    R"("decay_ms":80.0,"sustain":0.0,"release_ms":120.0},"velocity_amount":1.0,"gain":0.9},)"
    R"("macros":[],"quality":"x1","wavetables":[]})";

inline constexpr std::string_view kPassthroughText =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]}],)"
    R"("output":0})";

// "[e0,e1,...]" with `count` elements, the first ones given.
inline std::string list_text(std::size_t count, std::string_view fill,
                             std::initializer_list<std::string_view> first = {}) {
  std::string out = "[";
  std::size_t i = 0;
  for (const std::string_view element : first) {
    if (i++ > 0) out += ',';
    out += element;
  }
  for (; i < count; ++i) {
    if (i > 0) out += ',';
    out += fill;
  }
  return out + "]";
}

inline std::string null_bindings(std::size_t count = 1024) { return list_text(count, "null"); }
inline std::string zero_values(std::size_t count = 1024) { return list_text(count, "0"); }

inline std::string minimal_state_text() {
  return R"({"version":1,"patch":)" + std::string(kPatchText) + R"(,"bindings":)" +
         null_bindings() + R"(,"normalized_bits":)" + zero_values() + "}";
}

// Default channel rows; channel 16's bend range at 1.0 when `wide_bend`.
inline std::string channels_text(bool wide_bend) {
  constexpr std::string_view kRow = "[4602678819172646912,0,0,0,4580461061010952465]";
  constexpr std::string_view kLast = "[4602678819172646912,0,0,0,4607182418800017408]";
  std::string out = "[";
  for (int channel = 0; channel < 16; ++channel) {
    if (channel > 0) out += ',';
    out += channel == 15 && wide_bend ? kLast : kRow;
  }
  return out + "]";
}

inline constexpr std::string_view kRetiredText =
    R"([{"slot":2,"target":{"type":"output_effect","key":{"node":0,"parameter":"level"}},)"
    R"("last_active_physical_bits":4607182418800017408,)"
    R"("last_active_normalized_bits":4602678819172646912,)"
    R"("normalization":{"type":"output_effect","minimum_bits":0,)"
    R"("maximum_bits":4607182418800017408,"discrete":false}}])";

inline constexpr std::string_view kDormantText =
    R"([{"slot":3,"target":{"type":"parameter","key":{"node":0,"parameter":"cutoff"}},)"
    R"("last_active_physical_bits":4652007308841189376,"last_active_normalized_bits":0,)"
    R"("normalization":{"type":"logarithmic_parameter","minimum_bits":4626322717216342016,)"
    R"("maximum_bits":4671226772094713856,"authoring_maximum_bits":4671226772094713856}}])";

// Every key present: version 8 (manual policy; global targets; macros
// below 8; no binary64 features). Every target resolves or is remembered
// consistently, so the whole state validates.
inline std::string full_state_text() {
  return R"({"version":8,"patch":)" + std::string(kPatchText) + R"(,"bindings":)" +
         list_text(
             1024, "null",
             {R"({"type":"global","id":"gain"})", R"({"type":"global","id":"reference_hz"})"}) +
         R"(,"normalized_bits":)" + list_text(1024, "0", {"4602678819172646912"}) +
         R"(,"channels":)" + channels_text(true) + R"(,"pedals":)" +
         list_text(16, "0", {"9223372036854775808"}) + R"(,"output_effects":)" +
         std::string(kPassthroughText) + R"(,"retired_bindings":)" + std::string(kRetiredText) +
         R"(,"dormant_bindings":)" + std::string(kDormantText) +
         R"(,"absent_omissions":[{"type":"parameter","key":{"node":7,"parameter":"cutoff"}}])" +
         R"(,"allocations":{"maximum_node":9,"maximum_effect":null,"macros":[3],)"
         R"("maximum_sample":2})" +
         R"(,"new_target_policy":"manual"})";
}

// Replaces the first occurrence of `from` (which must be there).
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return "<fragment not found: " + std::string(from) + ">";
  return text.replace(at, from.size(), to);
}

}  // namespace veltrane::synth_host::testing
