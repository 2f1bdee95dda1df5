/*
 * Turns a probe refusal into text in two forms, a sentence for display and a short name for
 * diagnostics. Both functions visit the same variant and differ just in wording; the sentence form
 * is also what fmt prints for a ProbeRefusal, through the formatter in the header.
 */
#include "core/synth/instruments/source/probe.hpp"

#include <fmt/format.h>

#include "core/base/overloaded.hpp"

namespace veltrane::synth {

std::string probe_refusal_text(const ProbeRefusal& refusal) {
  // There is one lambda per alternative and no catch-all, so a new alternative in ProbeRefusal
  // fails to compile until it gets a text here and in debug_text. The return type is spelled out
  // because std::visit needs the same type from each lambda, and a bare literal would give a const
  // char pointer where fmt::format gives a std::string.
  return std::visit(base::Overloaded{
                        [](ProbeRefusal::UnsupportedInstrument) -> std::string {
                          return "instrument does not support modular probes";
                        },
                        [](ProbeRefusal::EmptySelection) -> std::string {
                          return "select at least one graph signal or parameter";
                        },
                        [](ProbeRefusal::UnknownTap tap) -> std::string {
                          return fmt::format("graph probe address {} is unavailable", tap.index);
                        },
                        [](ProbeRefusal::VoiceUnavailable) -> std::string {
                          return "selected voice is not audible";
                        },
                        [](ProbeRefusal::AwaitingRender) -> std::string {
                          return "selected note has not rendered yet";
                        },
                        [](ProbeRefusal::ActivationExhausted) -> std::string {
                          return "voice activation identities are exhausted";
                        },
                    },
                    refusal.kind);
}

std::string debug_text(const ProbeRefusal& refusal) {
  return std::visit(
      base::Overloaded{
          [](ProbeRefusal::UnsupportedInstrument) -> std::string {
            return "UnsupportedInstrument";
          },
          [](ProbeRefusal::EmptySelection) -> std::string { return "EmptySelection"; },
          [](ProbeRefusal::UnknownTap tap) -> std::string {
            // Doubled braces are fmt's escape for a literal brace; the single pair in the middle
            // takes the index.
            return fmt::format("UnknownTap {{ index: {} }}", tap.index);
          },
          [](ProbeRefusal::VoiceUnavailable) -> std::string { return "VoiceUnavailable"; },
          [](ProbeRefusal::AwaitingRender) -> std::string { return "AwaitingRender"; },
          [](ProbeRefusal::ActivationExhausted) -> std::string { return "ActivationExhausted"; },
      },
      refusal.kind);
}

}  // namespace veltrane::synth
