// The sealed sound as a value: the class that holds the compiled program and
// the output effect document by their handles, with its identity and cost.
// Both are only named here, so a record that carries a sealed sound (an edit
// transaction, a queued observation) does not parse the program and the
// effect graph; sealed_sound_document.hpp seals and measures sounds.
#pragma once

#include <cstdint>
#include <memory>
#include <tl/expected.hpp>

#include "core/digest/sha256.hpp"
#include "core/sound/authoring_error.hpp"
#include "core/storage/shared_backing.hpp"

namespace veltrane::synth {
struct Program;
// The shared, immutable program (as program.hpp defines it).
using SharedProgram = storage::SharedBacking<Program>;
}  // namespace veltrane::synth

namespace veltrane::fx {
struct EffectDocument;
}

namespace veltrane::sound {

using SharedEffectDocument = std::shared_ptr<const fx::EffectDocument>;
using SoundIdentity = digest::Sha256Digest;

// Immutable once sealed. A copy holds one more reference to the program and
// to the effect document; nothing inside is ever changed. Copies, moves and
// the destructor are in sealed_sound_document.cpp, beside the program's
// definition, which releasing a reference needs.
class SealedSoundDocument {
 public:
  SealedSoundDocument(const SealedSoundDocument& other);
  SealedSoundDocument& operator=(const SealedSoundDocument& other);
  SealedSoundDocument(SealedSoundDocument&& other) noexcept;
  SealedSoundDocument& operator=(SealedSoundDocument&& other) noexcept;
  ~SealedSoundDocument();

  const synth::SharedProgram& patch() const noexcept { return patch_; }
  const SharedEffectDocument& effects() const noexcept { return effects_; }
  // SHA-256 over the document domain and the two length-prefixed encodings.
  const SoundIdentity& identity() const noexcept { return identity_; }
  std::uint64_t byte_cost() const noexcept { return byte_cost_; }
  // False exactly when the effects equal the passthrough document.
  bool has_effects() const noexcept { return has_effects_; }

 private:
  friend tl::expected<SealedSoundDocument, AuthoringError> seal_sound_document(
      synth::SharedProgram patch, fx::EffectDocument effects);

  SealedSoundDocument(synth::SharedProgram patch, SharedEffectDocument effects,
                      const SoundIdentity& identity, std::uint64_t byte_cost,
                      bool has_effects) noexcept;

  synth::SharedProgram patch_;
  SharedEffectDocument effects_;
  SoundIdentity identity_{};
  std::uint64_t byte_cost_ = 0;
  bool has_effects_ = false;
};

}  // namespace veltrane::sound
