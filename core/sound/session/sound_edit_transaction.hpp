// An edit begun on a sound's session: the copy of what a batch of edits
// needs (the document, the identity reservations, the resource pool) and the
// token of the session it must be committed to. Records that carry a
// transaction through a queue include this alone; sound_edit_session.hpp
// begins, applies and commits them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/sound/sealed_sound_value.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::sound {

// Identifies one session; compared by identity, never by value.
struct SessionTokenTag {};
using SessionToken = std::shared_ptr<const SessionTokenTag>;
using ResourcePool = std::shared_ptr<storage::SynthesisBudget>;

struct SoundEditTransaction {
  std::string label;
  SealedSoundDocument document;
  SessionToken session_token;
  // Identity allocation during the edit advances these.
  Reservations allocations;
  Reservations base_reservations;
  std::uint64_t base_revision = 0;
  ResourcePool resource_pool;
};

}  // namespace veltrane::sound
