// The error of sealing a sound and of editing one: an invalid edit, a stale
// transaction, or the patch's or the effects' own error.
#pragma once

#include <string>
#include <variant>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::sound {

// The error of sealing and of the editing session.
struct AuthoringError {
  // Displays "sound design: " followed by the message.
  struct Invalid {
    std::string message;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  // Only the editing session reports it; sealing never does.
  struct StaleTransaction {
    friend bool operator==(const StaleTransaction&, const StaleTransaction&) = default;
  };
  struct Patch {
    synth::PatchDocumentError error;
    friend bool operator==(const Patch&, const Patch&) = default;
  };
  struct Effects {
    fx::EffectGraphError error;
    friend bool operator==(const Effects&, const Effects&) = default;
  };

  std::variant<Invalid, StaleTransaction, Patch, Effects> kind;

  friend bool operator==(const AuthoringError&, const AuthoringError&) = default;
};

std::string fmt_authoring_error(const AuthoringError& error);

}  // namespace veltrane::sound
